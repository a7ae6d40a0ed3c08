/*
 * Converts images to 16-bit BGR and fills the record of curve tables that goes with them.
 * ToneMapImage balances the channels of a linear RAW image, treats clipped highlights, converts
 * camera colours through an inverted matrix and takes the exposure from a preview if there is one;
 * ToneMapInWorkingSpace applies two lookup tables instead. Both then measure a luminance
 * histogram, derive tone points from it and end with buildCurves, which needs exposureEV and
 * whitePoint set. Both leave output and params alone when they return false. The pixel passes run
 * in row bands that write separate rows or slots.
 */
#include "imagefile/ToneMap.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "foundation/data/IPDataTable.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/operators/XImageOperatorScaling.h"
#include "imagefile/ImageFileBands.h"

namespace ImageFile {

// ---------------------------------------------------------------- ColorMatrix

ColorMatrix ColorMatrix::make(uint64_t rows, uint64_t cols, const double* values) {
    ColorMatrix r;
    // A shape of more than 16 values, or without rows or columns, gives the default-constructed
    // matrix. The largest square is therefore 4 x 4, which bounds the recursion in determinant.
    if (rows * cols > 16 || rows == 0 || cols == 0)
        return r;
    r.rows = rows;
    r.cols = cols;
    if (values)
        std::memcpy(r.m, values, sizeof(double) * rows * cols);
    return r;
}

ColorMatrix ColorMatrix::multiply(const ColorMatrix& b) const {
    if (empty() || b.empty() || cols != b.rows || rows * b.cols > 16)
        return {};
    ColorMatrix r = make(rows, b.cols, nullptr);
    for (uint64_t i = 0; i < rows; ++i)
        for (uint64_t j = 0; j < b.cols; ++j) {
            double s = 0;
            for (uint64_t k = 0; k < cols; ++k)
                s += at(i, k) * b.at(k, j);
            r.at(i, j) = s;
        }
    return r;
}

ColorMatrix ColorMatrix::transpose() const {
    if (empty())
        return {};
    ColorMatrix r = make(cols, rows, nullptr);
    for (uint64_t i = 0; i < rows; ++i)
        for (uint64_t j = 0; j < cols; ++j)
            r.at(j, i) = at(i, j);
    return r;
}

ColorMatrix ColorMatrix::normalizeRows() const {
    ColorMatrix r = *this;
    for (uint64_t i = 0; i < rows; ++i) {
        double s = 0;
        for (uint64_t j = 0; j < cols; ++j)
            s += at(i, j);
        // A row that sums to 0 cannot be scaled to 1 and is left as it is; a row (2, 1, 1) becomes
        // (0.5, 0.25, 0.25).
        if (s == 0)
            continue;
        for (uint64_t j = 0; j < cols; ++j)
            r.at(i, j) /= s;
    }
    return r;
}

namespace {
ColorMatrix minor(const ColorMatrix& a, uint64_t row, uint64_t col) {
    ColorMatrix r = ColorMatrix::make(a.rows - 1, a.cols - 1, nullptr);
    uint64_t ri = 0;
    for (uint64_t i = 0; i < a.rows; ++i) {
        if (i == row)
            continue;
        uint64_t rj = 0;
        for (uint64_t j = 0; j < a.cols; ++j) {
            if (j == col)
                continue;
            r.at(ri, rj++) = a.at(i, j);
        }
        ++ri;
    }
    return r;
}
} // namespace

double ColorMatrix::determinant() const {
    if (empty() || rows != cols)
        return 0;
    if (rows == 1)
        return m[0];
    if (rows == 2)
        return m[0] * m[3] - m[1] * m[2];
    double d = 0;
    for (uint64_t i = 0; i < cols; ++i)
        d += ((i % 2) ? -1.0 : 1.0) * at(0, i) * minor(*this, 0, i).determinant();
    return d;
}

ColorMatrix ColorMatrix::invert() const {
    if (empty())
        return {};
    // determinant gives 0 for a matrix that is not square. A square one below the 1e-9 limit falls
    // through to the last case, where the determinant of inner is det squared, so the result is
    // the default matrix and no division by a tiny number takes place.
    double det = determinant();
    if (rows == cols && std::fabs(det) >= 1e-9) {
        ColorMatrix r = make(rows, cols, nullptr);
        if (rows == 1) {
            r.m[0] = 1.0 / det;
            return r;
        }
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < cols; ++j)
                r.at(i, j) = (((i + j) % 2) ? -1.0 : 1.0) * minor(*this, j, i).determinant() / det;
        return r;
    }
    ColorMatrix t = transpose();
    // A wide matrix gets its right inverse, A^T (A A^T)^-1: a 2 x 3 gives a 3 x 2.
    if (rows < cols) {
        ColorMatrix inner = multiply(t);
        if (std::fabs(inner.determinant()) < 1e-9)
            return {};
        return t.multiply(inner.invert());
    }
    // A tall matrix gets its least-squares left inverse, (A^T A)^-1 A^T: the 4 x 3 matrix of a
    // four-channel camera becomes 3 x 4. inner is square and its determinant has passed the limit,
    // so its own invert ends in the square branch.
    ColorMatrix inner = t.multiply(*this);
    if (std::fabs(inner.determinant()) < 1e-9)
        return {};
    return inner.invert().multiply(t);
}

bool isValidImageData(const XImageInfo& image, bool dataRequired) {
    if (image.isEmpty() || image.width() <= 0 || image.height() <= 0)
        return false;
    const uint64_t ch = image.channelCount(), bpc = image.bytesPerChannel();
    if ((ch != 1 && ch != 3 && ch != 4) || bpc == 0)
        return false;
    if (uint64_t(std::llabs(image.stride())) < ch * bpc * uint64_t(image.width()))
        return false;
    return !dataRequired || image.pixels() != nullptr;
}

// ---------------------------------------------------------------- histogram

namespace {

bool isValid16(const XImageInfo& image, bool threeOnly) {
    if (image.isEmpty() || image.width() <= 0 || image.height() <= 0 || !image.pixels())
        return false;
    uint64_t ch = image.channelCount(), bpc = image.bytesPerChannel();
    if (bpc != 2 || (threeOnly ? ch != 3 : (ch != 3 && ch != 4)))
        return false;
    return uint64_t(std::llabs(image.stride())) >= bpc * ch * uint64_t(image.width());
}

/// Runs body(firstRow, endRow, slot) over at most `slots` row ranges through the band runner.
bool runRowSlots(const char* name, int64_t width, int64_t height, uint64_t slots,
                 const std::function<void(int64_t, int64_t, uint64_t)>& body) {
    // There are no more slots than rows, so no range is empty: 10 rows in 8 slots start at 0, 1,
    // 2, 3, 5, 6, 7 and 8. The ranges join without gaps because the end of one is computed like
    // the start of the next.
    slots = std::max<uint64_t>(1, std::min<uint64_t>(slots, uint64_t(height)));
    std::vector<__XRectI> bands;
    for (uint64_t i = 0; i < slots; ++i) {
        const int64_t r0 = int64_t(i) * height / int64_t(slots),
                      r1 = int64_t(i + 1) * height / int64_t(slots);
        bands.push_back({0, r0, width, r1 - r0});
    }
    return image_detail::runBands(name, bands, [&](uint64_t i, const __XRectI& band) {
        body(band.y, band.bottom(), i);
        return true;
    });
}

} // namespace

bool ImageHistogram::compute(const XImageInfo& image, LuminanceRule rule, bool bgr) {
    if (!isValid16(image, true))
        return false;
    const uint64_t slots = 8;
    // A private histogram per slot spares the bands any locking. An image of fewer than 8 rows
    // leaves some of them unallocated, which the sum below skips.
    std::vector<std::vector<uint32_t>> partial(slots);
    const int64_t width = image.width();
    bool ok =
        runRowSlots("histogram", width, image.height(), slots, [&](int64_t r0, int64_t r1, uint64_t slot) {
            std::vector<uint32_t>& h = partial[slot];
            h.assign(4 * 65536, 0);
            for (int64_t y = r0; y < r1; ++y) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y));
                for (int64_t x = 0; x < width; ++x, p += 3) {
                    uint32_t r = bgr ? p[2] : p[0], g = p[1], b = bgr ? p[0] : p[2];
                    // The integer weights add up to 65536 and 32768, and half the divisor is added
                    // for rounding. The largest sum, 65536 * 65535 + 32768 = 4294934528, still
                    // fits 32 bits.
                    uint32_t l = rule == LuminanceRule::proZazir
                                     ? (18876 * r + 46654 * g + 6 * b + 32768) / 65536
                                     : (9798 * r + 19235 * g + 3735 * b + 16384) / 32768;
                    ++h[r];
                    ++h[65536 + g];
                    ++h[2 * 65536 + b];
                    ++h[3 * 65536 + std::min<uint32_t>(l, 65535)];
                }
            }
        });
    if (!ok)
        return false;
    bins.assign(4 * 65536, 0);
    for (const auto& h : partial)
        if (!h.empty())
            for (size_t i = 0; i < bins.size(); ++i)
                bins[i] += h[i];
    // first and last stay -1 if the channel has no filled bin. largest is the highest count found
    // in one bin, not a sample value.
    for (int c = 0; c < 4; ++c) {
        const uint32_t* ch = channel(c);
        first[c] = last[c] = -1;
        largest[c] = 0;
        for (int i = 0; i < 65536; ++i) {
            if (!ch[i])
                continue;
            if (first[c] < 0)
                first[c] = i;
            last[c] = i;
            largest[c] = std::max(largest[c], ch[i]);
        }
    }
    pixelCount = static_cast<uint32_t>(image.width() * image.height());
    return true;
}

bool reduceToPixelBudget(XImage& destination, const XImageInfo& source, uint64_t budget) {
    if (source.isEmpty() || source.width() <= 0 || source.height() <= 0)
        return false;
    const double pixels = double(source.width()) * double(source.height());
    // An image up to 6.25 % over the budget is copied unscaled (139264 pixels for a budget of
    // 131072). A larger one shrinks both sides by the same factor: 6000 x 4000 gives s = 0.0739
    // and 443 x 296, or 131128 pixels.
    if (pixels > 1.0625 * double(budget)) {
        double s = std::sqrt(double(budget) / pixels);
        int64_t w = std::max<int64_t>(1, int64_t(detail::roundHalfAway(source.width() * s)));
        int64_t h = std::max<int64_t>(1, int64_t(detail::roundHalfAway(source.height() * s)));
        XImage out(__XSizeI{w, h}, source.pixelFormat());
        if (out.isEmpty() || !source.scaleTo(out, scalingMethodForQuality(5)))
            return false;
        destination = std::move(out);
        return true;
    }
    XImage out(source.size(), source.pixelFormat());
    if (out.isEmpty() || !source.copyTo(out))
        return false;
    destination = std::move(out);
    return true;
}

// ---------------------------------------------------------------- tone points

void computeTonePoints(ToneMapParams& params, const ImageHistogram& histogram, double gain, double black,
                       double white) {
    const uint32_t* h = histogram.channel(3);
    params.levels[0] = static_cast<float>(black);
    params.levels[1] = static_cast<float>(std::max(histogram.first[3], 0) / 65535.0);
    params.levels[2] = static_cast<float>(std::max(histogram.last[3], 0) / 65535.0);
    params.levels[3] = static_cast<float>(white);
    const double c = detail::roundHalfAway(histogram.pixelCount / 256.0);

    // Geometric means of about the darkest and brightest 1/256 of the pixels (whole bins); an empty
    // run of bins never ends the walk, so the mean is always over counted pixels.
    double count = h[0], logSum = h[0] * std::log(1.0 / 65535.0);
    // Bin 0 was counted beforehand with the logarithm of bin 1, because log(0) is infinite. For
    // 131128 pixels c is 512: the walk takes whole bins until at least that many pixels are in.
    for (int i = 1; i < 65536 && (count == 0 || count < c); ++i) {
        count += h[i];
        logSum += h[i] * std::log(i / 65535.0);
    }
    const double dark = count > 0 ? std::exp(logSum / count) : 1.0 / 65535.0;
    count = 0;
    logSum = 0;
    for (int i = 65535; i >= 0 && (count == 0 || count < c); --i) {
        count += h[i];
        logSum += h[i] * std::log(std::max(i, 1) / 65535.0);
    }
    const double bright = count > 0 ? std::exp(logSum / count) : 1.0;

    // The gain is raised where needed so that the bright mean reaches at least 1: gain 1 and
    // bright 0.5 give g = 2. brightG then serves as the white point, cut at the curve's maximum.
    const double g = std::max(gain, 1.0 / bright);
    const double darkG = dark * g, brightG = bright * g;
    const double w = std::min(std::max(brightG, 1.0), kMaxToneWhitePoint);
    const double lo = srgbEncode(filmicCurve(darkG, w)), hi = srgbEncode(filmicCurve(brightG, w));
    // The targets are placed between displayed values and then taken back to linear input: a dark
    // end shown at 0.1 and a bright one at 1.0 give 0.145, 0.55 and 0.955.
    const double targets[3] = {lo + 0.05 * (hi - lo), (lo + hi) / 2, lo + 0.95 * (hi - lo)};
    for (int i = 0; i < 3; ++i) {
        double y = srgbDecode(targets[i]);
        params.tonePoints[i] = static_cast<float>(filmicInverse(y, w) / g);
    }
    params.tonePoints[3] = 1.0f;
}

// Reads the levels and tone points that computeTonePoints writes, so it must run after it. Values
// below 1e-6, zero included, come out as -6.
void computeLogLevels(ToneMapParams& params) {
    for (int i = 0; i < 4; ++i) {
        params.logLevels[i] = static_cast<float>(std::log10(std::max<double>(params.levels[i], 1e-6)));
        params.logTonePoints[i] =
            static_cast<float>(std::log10(std::max<double>(params.tonePoints[i], 1e-6)));
    }
}

// Finds the first exposure, in steps of 0.01 EV, at which the displayed value of j reaches q. The
// white point grows with the gain, so input 1.0 keeps showing as 1 throughout. The result is never
// negative: if j already shows as bright as q, or either is NaN, it is 0.
float matchExposureEV(float q, float j) {
    auto filmicF = [](float x, float w) {
        float e = ((2.51f * w + 0.03f) * w - 0.14f - 0.59f * w) / (w * w);
        return x * (2.51f * x + 0.03f) / (x * (e * x + 0.59f) + 0.14f);
    };
    if (!(q > srgbEncodeF(filmicF(j, 1.0f))))
        return 0.0f;
    // The search is bounded: with j = 0 (or a preview brighter than any exposure can reach) no EV
    // satisfies the test.
    for (int step = 1; step <= int(kMaxMatchEV * 100); ++step) {
        float ev = step * 0.01f;
        float g = std::pow(2.0f, ev);
        if (srgbEncodeF(filmicF(j * g, g)) >= q)
            return ev;
    }
    return kMaxMatchEV;
}

// ---------------------------------------------------------------- RAW tone mapping

namespace {

// The groups of three sum to about 0.9642, 1 and 0.8251, the D50 white, which is what linear (1,
// 1, 1) becomes. The matrix below carries that on to about 0.9504, 1 and 1.0887, the D65 white.
constexpr double kProZazirToXyz[9] = {0.7976404428482056,
                                      0.1351940631866455,
                                      0.03135059401392937,
                                      0.2880277633666992,
                                      0.7118865847587585,
                                      0.00008565736061427742,
                                      0,
                                      0,
                                      0.8251373767852783};
constexpr double kBradfordD50ToD65[9] = {0.9555766, -0.0230393, 0.0631636,  -0.0282895, 1.0099416,
                                         0.0210077, 0.0122982,  -0.0204830, 1.3299098};

} // namespace

ColorMatrix rawBradfordD50ToD65() {
    return ColorMatrix::make(3, 3, kBradfordD50ToD65);
}

ColorMatrix rawProZazirToXyz() {
    return ColorMatrix::make(3, 3, kProZazirToXyz);
}

namespace {

/// The constants of the RAW conversion's per-pixel pass, held by value so the pass keeps them in
/// registers.
struct RawConvert {
    // reconstruct needs three channels and a ratio grid, rollOff only the grid, so a four-channel
    // image with clipped samples is rolled off without being rebuilt.
    bool reconstruct = false;
    bool rollOff = false;
    int gw = 0, gh = 0;
    int64_t W = 0, H = 0;
    __XPixelFormat ratioFormat = XPixelFormats::RGBFloat;
    // Borrowed from the grid vectors in ToneMapImage, which must stay unchanged until the pass has
    // ended. Entry j holds, per cell, the ratio of the channels to channel j.
    const float* ratioGrid[4] = {};
    double gains[4] = {1, 1, 1, 1};
    double outRows[3][4] = {};
};

/// Every sample / 65535 in double precision, looked up rather than divided.
const double* unitOfSample() {
    static const std::vector<double> table = [] {
        std::vector<double> t(65536);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = double(i) / 65535.0;
        return t;
    }();
    return table.data();
}

/// One row of the conversion of an N-channel linear image (highlights reconstructed and rolled off,
/// balance, camera to ProZazir) into B,G,R; lo and hi take the row's extreme outputs.
template <int N>
void convertRawRow(const RawConvert& k, const CubicSpline& highlight, const uint16_t* p, uint16_t* o,
                   int64_t y, uint16_t& lo, uint16_t& hi) {
    const double* unitOf = unitOfSample();
    const int64_t W = k.W;
    for (int64_t x = 0; x < W; ++x, p += N, o += 3) {
        double v[N], mean = 0, low = 1e9;
        for (int c = 0; c < N; ++c) {
            v[c] = unitOf[p[c]];
            mean += v[c];
            low = std::min(low, v[c]);
        }
        mean /= N;
        double rec[N];
        for (int c = 0; c < N; ++c)
            rec[c] = v[c];
        if (N == 3 && k.reconstruct) {
            // Maps pixel centres to cell coordinates in which cell centres lie at whole numbers:
            // with W = 4800 and 24 cells of 200 pixels, x = 100 gives 0.0025, the middle of cell
            // 0. Pixels at the left border reach almost -0.5.
            double gx = (x + 0.5) * k.gw / double(W) - 0.5, gy = (y + 0.5) * k.gh / double(k.H) - 0.5;
            for (int j = 0; j < 3; ++j) {
                if (v[j] < 0.8)
                    continue;
                // The grid is mirrored at its edges, never wrapped round: a cell on the far side of the
                // photo says nothing about the colour here.
                float r[4];
                sampleBilinear({k.gw, k.gh}, k.ratioFormat, int64_t(k.gw) * N * int64_t(sizeof(float)),
                               k.ratioGrid[j], {gx, gy}, r, nullptr);
                double est = 0;
                int cnt = 0;
                for (int m = 0; m < 3; ++m) {
                    if (m == j)
                        continue;
                    // r[m] is channel m over channel j, so dividing by it predicts channel j: v[m]
                    // = 0.6 at a ratio of 0.5 gives 1.2. A zero ratio falls back on the sample
                    // itself.
                    est += r[m] != 0 ? v[m] / r[m] : v[j];
                    ++cnt;
                }
                est /= cnt;
                // The estimate fades in with weight 1 - t^2: none at 0.8, 0.75 at 0.9 and all of
                // it at 1.0, so there is no step at the threshold. The max keeps the estimate from
                // darkening a sample, and rec may exceed 1 until it is cut after the gains.
                double t = (1.0 - v[j]) / 0.2;
                rec[j] = (1 - t * t) * std::max(est, v[j]) + t * t * v[j];
            }
        }
        double u[N];
        for (int c = 0; c < N; ++c)
            u[c] = std::min(1.0, rec[c] * k.gains[c]);
        // Without a weight (J = 0) the roll-off leaves u exactly as it is.
        if (k.rollOff && mean > 0.5) {
            // J grows from 0 at mean 0.5 through 0.25 at 0.75 to 1 at full scale. h is shared by
            // the channels, so the pixel turns neutral towards white. mean and low come from the
            // samples before reconstruction and balance.
            double J = (2 * mean - 1) * (2 * mean - 1);
            double h = highlight.evaluate(low);
            for (int c = 0; c < N; ++c)
                u[c] = h * J + u[c] * (1 - J);
        }
        uint16_t s[3];
        for (int i = 0; i < 3; ++i) {
            double acc = 0;
            for (int c = 0; c < N; ++c)
                acc += k.outRows[i][c] * u[c];
            s[i] = static_cast<uint16_t>(std::clamp(detail::roundHalfAway(acc * 65535.0), 0.0, 65535.0));
        }
        o[2] = s[0];
        o[1] = s[1];
        o[0] = s[2];
        lo = std::min({lo, s[0], s[1], s[2]});
        hi = std::max({hi, s[0], s[1], s[2]});
    }
}

} // namespace

bool ToneMapImage(XImage& output, ToneMapParams& params, const XImageInfo& source, int32_t,
                  const double rawCapture[16], const XImageInfo& preview,
                  const XColorSpace& previewColorSpace, const std::function<bool(double)>*) {
    if (!rawCapture || !isValid16(source, false))
        return false;
    const int n = static_cast<int>(source.channelCount());
    // rawCapture starts with four white balance multipliers, followed by n rows of three that take
    // XYZ to the camera channels. The fourth multiplier is read only for four-channel images.
    const double* wb = rawCapture;
    const double* camXyz = rawCapture + 4;
    if (!(std::fabs(camXyz[0]) > 1e-9 || std::fabs(camXyz[1]) > 1e-9 || std::fabs(camXyz[2]) > 1e-9))
        return false;
    // Dividing by the smallest multiplier leaves gains of 1 or more: (512, 256, 384) gives (2, 1,
    // 1.5). A zero or negative multiplier in a used channel is refused.
    double m = wb[0];
    for (int c = 1; c < n; ++c)
        m = std::min(m, wb[c]);
    if (m <= 1e-9)
        return false;
    double gains[4] = {1, 1, 1, 1};
    for (int c = 0; c < n; ++c)
        gains[c] = wb[c] / m;

    const int64_t W = source.width(), H = source.height();
    // One slot per band: the bands of an area are the same on every call.
    const uint64_t slots = std::max<uint64_t>(1, detail::countRowBands(W, H));

    // Maxima per channel.
    std::vector<std::array<uint16_t, 4>> tileMaxima(slots, {0, 0, 0, 0});
    bool ok = detail::runRowBands("tone map maxima", W, H, [&](int64_t r0, int64_t r1, uint64_t slot) {
        // A band writes only the entry of its slot, so the maxima need no lock and are joined
        // after the pass.
        auto& mx = tileMaxima[slot % slots];
        for (int64_t y = r0; y < r1; ++y) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(source.pixelAddress(0, y));
            for (int64_t x = 0; x < W; ++x, p += n)
                for (int c = 0; c < n; ++c)
                    mx[c] = std::max(mx[c], p[c]);
        }
    });
    if (!ok)
        return false;
    uint16_t maxima[4] = {0, 0, 0, 0};
    for (uint64_t s = 0; s < slots; ++s)
        for (int c = 0; c < n; ++c)
            maxima[c] = std::max(maxima[c], tileMaxima[s][c]);
    bool clipped = false;
    for (int c = 0; c < n; ++c)
        clipped = clipped || maxima[c] == 65535;
    // K is the brightest value after balance. Dividing the gains by it keeps that value within 1
    // instead of cutting it, and without a preview K returns later as exposure: red 40000 at gain
    // 2 beside clipped green at gain 1 gives K = 1.22, gains 1.64 and 0.82, and 0.29 EV.
    double K = 0;
    for (int c = 0; c < n; ++c)
        K = std::max(K, maxima[c] * gains[c] / 65535.0);
    if (K > 1) {
        for (int c = 0; c < n; ++c)
            gains[c] /= K;
    } else {
        K = 1;
    }

    // Channel-ratio grid for the highlight reconstruction.
    std::vector<std::vector<float>> ratioGrid;
    int gw = 0, gh = 0;
    // Without a sample at 65535 the grid stays empty, which turns off both highlight steps. The
    // shorter side gets 16 cells: 6000 x 4000 gives 24 x 16 cells of 250 x 250 pixels, with
    // minCount 500.
    if (clipped) {
        if (W < H) {
            gw = 16;
            gh = int(detail::roundHalfAway(16.0 * double(H) / double(W)));
        } else {
            gh = 16;
            gw = int(detail::roundHalfAway(16.0 * double(W) / double(H)));
        }
        gw = std::max(gw, 1);
        gh = std::max(gh, 1);
        const double sx = double(W) / gw, sy = double(H) / gh;
        const double minCount = std::max(16.0, detail::roundHalfAway(sx * sy * 0.008));
        // grid[k] holds for a cell the n ratios of channel l to channel k. -1 marks a ratio that
        // was not measured, which cannot be mistaken for a real one, as those are at least 0.
        std::vector<std::vector<float>> grid(n, std::vector<float>(size_t(gw) * gh * n, -1.0f));
        // One band per row of cells, its rectangle the image rows the cells read: the band runner weighs
        // the work by what is read, not by the few cells written.
        std::vector<__XRectI> cellRows;
        for (int gy = 0; gy < gh; ++gy) {
            const int64_t ya = int64_t(detail::roundHalfAway(gy * sy));
            const int64_t yb = std::min<int64_t>(H - 1, int64_t(detail::roundHalfAway((gy + 1) * sy)));
            cellRows.push_back({0, ya, W, std::max<int64_t>(yb - ya, 1)});
        }
        ok = image_detail::runBands("tone map ratios", cellRows, [&](uint64_t cellRow, const __XRectI&) {
            for (int64_t gy = int64_t(cellRow); gy < int64_t(cellRow) + 1; ++gy)
                for (int gx = 0; gx < gw; ++gx) {
                    double sum[4][4] = {}, cnt[4][4] = {};
                    int64_t xa = int64_t(detail::roundHalfAway(gx * sx));
                    int64_t xb = std::min<int64_t>(W - 1, int64_t(detail::roundHalfAway((gx + 1) * sx)));
                    int64_t ya = int64_t(detail::roundHalfAway(gy * sy));
                    int64_t yb = std::min<int64_t>(H - 1, int64_t(detail::roundHalfAway((gy + 1) * sy)));
                    for (int64_t y = ya; y < yb; ++y) {
                        const uint16_t* p = reinterpret_cast<const uint16_t*>(source.pixelAddress(xa, y));
                        for (int64_t x = xa; x < xb; ++x, p += n)
                            for (int k = 0; k < n; ++k) {
                                // 52428 is 0.8 of 65535, the level from which convertRawRow
                                // rebuilds a sample, so the ratios come from similarly bright
                                // pixels. Clipped samples are left out on both sides because their
                                // true value is unknown.
                                if (!(p[k] > 52428 && p[k] < 65535))
                                    continue;
                                for (int l = 0; l < n; ++l) {
                                    if (l == k || p[l] == 65535)
                                        continue;
                                    cnt[k][l] += 1;
                                    sum[k][l] += double(p[l]) / double(p[k]);
                                }
                            }
                    }
                    for (int k = 0; k < n; ++k)
                        for (int l = 0; l < n; ++l) {
                            float v =
                                l == k ? 1.0f : (cnt[k][l] < minCount ? -1.0f : float(sum[k][l] / cnt[k][l]));
                            grid[k][(size_t(gy) * gw + gx) * n + l] = v;
                        }
                }
            return true;
        });
        if (!ok)
            return false;
        ratioGrid = grid;
        for (int k = 0; k < n; ++k)
            for (int l = 0; l < n; ++l)
                for (int gy = 0; gy < gh; ++gy)
                    for (int gx = 0; gx < gw; ++gx) {
                        // Gaps are filled from the measured cells in grid, not from ratioGrid, so
                        // filled values do not feed further ones and the order of the cells does
                        // not matter.
                        float& cell = ratioGrid[k][(size_t(gy) * gw + gx) * n + l];
                        if (cell >= 0)
                            continue;
                        double s = 0, ws = 0;
                        for (int yy = 0; yy < gh; ++yy)
                            for (int xx = 0; xx < gw; ++xx) {
                                float v = grid[k][(size_t(yy) * gw + xx) * n + l];
                                if (v < 0)
                                    continue;
                                double d = std::sqrt(double((xx - gx) * (xx - gx) + (yy - gy) * (yy - gy)));
                                // d is a distance in cells: a direct neighbour counts about 0.94,
                                // a cell 16 cells away 0.25.
                                double w = ((d - 32.0) / 32.0) * ((d - 32.0) / 32.0);
                                s += w * v;
                                ws += w;
                            }
                        // With no measured cell at all the ratio is that of a neutral colour:
                        // there v[l] * gains[l] equals v[k] * gains[k], so l / k is gains[k] /
                        // gains[l].
                        cell = ws > 0 ? float(s / ws) : float(gains[k] / gains[l]);
                    }
    }

    // Camera to ProZazir.
    ColorMatrix P = rawProZazirToXyz(), B = rawBradfordD50ToD65();
    ColorMatrix C = ColorMatrix::make(uint64_t(n), 3, camXyz);
    // C * B * P takes output colours to camera channels. Making its rows sum to 1 sends white (1,
    // 1, 1) to equal camera values, so after the inversion a balanced grey stays grey.
    ColorMatrix M = C.multiply(B.multiply(P)).normalizeRows().invert();
    if (M.empty() || M.rows != 3 || M.cols != uint64_t(n))
        return false;

    XImage out(source.size(), XPixelFormats::BGR16);
    if (out.isEmpty())
        return false;
    std::vector<uint16_t> tileMin(slots, 0), tileMax(slots, 0);
    const bool reconstruct = !ratioGrid.empty() && n == 3;
    const __XPixelFormat ratioFormat = n == 4 ? XPixelFormats::RGBAFloat : XPixelFormats::RGBFloat;
    const bool rollOff = !ratioGrid.empty();
    double outRows[3][4] = {};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < n; ++c)
            outRows[i][c] = M.at(uint64_t(i), uint64_t(c));
    RawConvert convert;
    convert.reconstruct = reconstruct;
    convert.rollOff = rollOff;
    convert.gw = gw;
    convert.gh = gh;
    convert.W = W;
    convert.H = H;
    convert.ratioFormat = ratioFormat;
    for (int c = 0; c < n; ++c) {
        convert.gains[c] = gains[c];
        for (int i = 0; i < 3; ++i)
            convert.outRows[i][c] = outRows[i][c];
    }
    for (size_t j = 0; j < ratioGrid.size() && j < 4; ++j)
        convert.ratioGrid[j] = ratioGrid[j].data();
    ok = detail::runRowBands("tone map convert", W, H, [&](int64_t r0, int64_t r1, uint64_t slot) {
        const CubicSpline highlight = makeHighlightCurve();
        uint16_t lo = 65535, hi = 0;
        for (int64_t y = r0; y < r1; ++y) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(source.pixelAddress(0, y));
            uint16_t* o = reinterpret_cast<uint16_t*>(out.pixelAddress(0, y));
            if (n == 4)
                convertRawRow<4>(convert, highlight, p, o, y, lo, hi);
            else
                convertRawRow<3>(convert, highlight, p, o, y, lo, hi);
        }
        tileMin[slot % slots] = lo;
        tileMax[slot % slots] = std::max(tileMax[slot % slots], hi);
    });
    if (!ok)
        return false;
    // The extremes come from the full-size output, not from the reduced copy used for the
    // histogram, where scaling can lose single extreme pixels.
    const uint16_t black = *std::min_element(tileMin.begin(), tileMin.end());
    const uint16_t white = *std::max_element(tileMax.begin(), tileMax.end());

    XImage reduced;
    if (!reduceToPixelBudget(reduced, out, 131072))
        return false;
    ImageHistogram hist;
    if (!hist.compute(reduced, LuminanceRule::proZazir, true))
        return false;

    if (isValidImageData(preview, true)) {
        XImage small;
        if (!reduceToPixelBudget(small, preview, 131072))
            return false;
        XImage working(small.size(), XPixelFormats::BGR16);
        if (working.isEmpty())
            return false;
        const XColorSpace& from = previewColorSpace.isEmpty() ? XColorSpace::builtIn(0) : previewColorSpace;
        if (!convertImage(small, from, working, XColorSpace::workingSpace()))
            return false;
        ImageHistogram ph;
        if (!ph.compute(working, LuminanceRule::videoLuma, true))
            return false;
        // q is the middle between the preview's darkest and brightest luminance bins: 1000 and
        // 64000 give 0.496. a is the share of preview pixels up to q, and j the RAW level that
        // reaches the same share, so the two pictures are compared by rank, not pixel by pixel.
        // The exposure found replaces the K that came from the gains.
        float q = float((ph.first[3] + ph.last[3]) * 0.5 / 65535.0);
        double running = 0, a = 0;
        for (int i = 0; i < 65536; ++i) {
            running += ph.channel(3)[i];
            if (i / 65535.0 >= q) {
                a = running / ph.pixelCount;
                break;
            }
        }
        float j = 0;
        running = 0;
        for (int i = 0; i < 65536; ++i) {
            running += hist.channel(3)[i];
            if (running / hist.pixelCount >= a) {
                j = float(i / 65535.0);
                break;
            }
        }
        K = std::pow(2.0f, matchExposureEV(q, j));
    }

    // The order matters: computeTonePoints sets the levels and tone points that computeLogLevels
    // reads, and buildCurves needs exposureEV and whitePoint. levels[3] and whitePoint both come
    // from white, which adjustPixelTones relies on.
    params.fromWorkingSpace = 0;
    params.exposureEV = static_cast<float>(std::log2(K));
    params.blackPoint = black / 65535.0f;
    params.whitePoint = white / 65535.0f;
    computeTonePoints(params, hist, K, black / 65535.0, white / 65535.0);
    computeLogLevels(params);
    params.buildCurves();
    output = std::move(out);
    return true;
}

// ---------------------------------------------------------------- working-space tone mapping

namespace {
std::mutex gTableLock;
ToneTableProvider& tableProvider() {
    static ToneTableProvider provider;
    return provider;
}
} // namespace

void SetToneTableProvider(ToneTableProvider provider) {
    std::lock_guard<std::mutex> lock(gTableLock);
    tableProvider() = std::move(provider);
}

bool ToneMapInWorkingSpace(XImage& output, ToneMapParams& params, const XImageInfo& source,
                           const XColorSpace& sourceSpace, int32_t hdr, ImageHistogram*) {
    if (source.isEmpty())
        return false;
    XImage work(source.size(), XPixelFormats::BGR16);
    if (work.isEmpty() || !convertImage(source, sourceSpace, work, XColorSpace::workingSpace()))
        return false;
    if (!isValid16(work, true))
        return false;
    ToneTableProvider provider;
    {
        // The provider is copied under the lock and called after its release, so a slow provider
        // does not hold up other callers, and one that installs a new provider does not deadlock.
        std::lock_guard<std::mutex> lock(gTableLock);
        provider = tableProvider();
    }
    // The data pack's tables unless a caller installed its own source.
    const PCD_CURVE32 second = hdr ? PCD_CURVE32_TONE_MAP_HIGH_RANGE : PCD_CURVE32_TONE_MAP_STANDARD;
    // Both tables are indexed directly by 16-bit samples, so they must hold 65536 floats that stay
    // valid until the pass has ended.
    const float* t1 = provider ? provider(dataPackId(PCD_CURVE32_TONE_MAP_LINEAR))
                               : dataPackCurveF(IPDataSlot::toneMapLinear);
    const float* t2 =
        provider ? provider(dataPackId(second)) : dataPackCurveF(slotOfDataPackId(dataPackId(second)));
    if (!t1 || !t2)
        return false;
    XImage out(work.size(), work.pixelFormat());
    if (out.isEmpty())
        return false;
    const int64_t W = work.width();
    auto to16 = [](float v) {
        return static_cast<uint16_t>(std::clamp(std::nearbyint(v * 65535.0f), 0.0f, 65535.0f));
    };
    bool ok = detail::runRowBands(
        "tone map working space", W, work.height(), [&](int64_t r0, int64_t r1, uint64_t) {
            for (int64_t y = r0; y < r1; ++y) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(work.pixelAddress(0, y));
                uint16_t* o = reinterpret_cast<uint16_t*>(out.pixelAddress(0, y));
                for (int64_t x = 0; x < W; ++x, p += 3, o += 3) {
                    float v[3] = {t1[p[0]], t1[p[1]], t1[p[2]]};
                    float mx = std::max({v[0], v[1], v[2]}), mn = std::min({v[0], v[1], v[2]});
                    // The test is on table values, not samples, because equal values would make
                    // gamma divide by log(1) = 0.
                    if (mn == mx) {
                        o[0] = o[1] = o[2] = to16(t2[p[0]]);
                        continue;
                    }
                    int hi = v[0] == mx ? 0 : (v[1] == mx ? 1 : 2);
                    int a = hi == 0 ? 1 : 0, b = hi == 2 ? 1 : 2;
                    int mid = v[a] > v[b] ? a : b, lo = mid == a ? b : a;
                    float res[3];
                    res[hi] = t2[p[hi]];
                    res[lo] = t2[p[lo]];
                    float aMax = std::max(t2[p[hi]], 3.5504243e-5f),
                          aMin = std::max(t2[p[lo]], 3.5504243e-5f);
                    float vMax = std::max(v[hi], 7.629510e-6f), vMid = std::max(v[mid], 7.629510e-6f),
                          vMin = std::max(v[lo], 7.629510e-6f);
                    // The middle channel is placed between the outer t2 values as it lies between
                    // the outer t1 values on a log scale. The floors above keep log(0) out.
                    float gamma = std::log(aMin / aMax) / std::log(vMin / vMax);
                    res[mid] = aMax * std::pow(vMid / vMax, gamma);
                    for (int c = 0; c < 3; ++c)
                        o[c] = to16(res[c]);
                }
            }
        });
    if (!ok)
        return false;
    ImageHistogram hist;
    if (!hist.compute(out, LuminanceRule::videoLuma, true))
        return false;
    params.fromWorkingSpace = 1;
    // 2^2.8563 is about 7.2417, so in high range the scaled white point meets kMaxToneWhitePoint;
    // otherwise it is 2. These values describe the curve in params, while the pixels of out have
    // gone through t1 and t2 only.
    params.exposureEV = hdr ? 2.8563199043273926f : 1.0f;
    params.blackPoint = 0;
    params.whitePoint = 1.0f;
    computeTonePoints(params, hist, std::pow(2.0, double(params.exposureEV)), 0.0, 1.0);
    computeLogLevels(params);
    params.buildCurves();
    output = std::move(out);
    return true;
}

} // namespace ImageFile
