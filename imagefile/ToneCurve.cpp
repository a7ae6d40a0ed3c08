/*
 * Turns linear samples into displayed ones with a filmic curve followed by sRGB encoding.
 * buildCurves tabulates the curve and its inverse for the record's exposure and white point;
 * ApplyToneCurve then reads the tables over an image in row bands, so they must exist first and
 * stay unchanged during the pass. adjustPixelTones computes the curve directly for one pixel,
 * without tables. The cubic spline at the end is independent of this and solves for its second
 * derivatives once, when it is built.
 */
#include "imagefile/ToneCurve.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "foundation/log/XLog.h"
#include "imagefile/ImageFileBands.h"

namespace ImageFile {

namespace {

// The curve's constants are single-precision numbers; the tables are computed in double precision
// from exactly those values so that every table agrees with the single-precision readout.
constexpr double kA = 2.509999990463257;
constexpr double kB = 0.029999999329447746;
constexpr double kC = 0.5899999737739563;
constexpr double kD = 0.14000000059604645;

// Solves for the quadratic coefficient of the curve's denominator that makes the value exactly 1
// at w. It stays below kA for positive w (1.81 at w = 1), which keeps the divisor in filmicInverse
// positive for y up to 1.
double filmicShoulder(double w) {
    return ((kA * w + kB) * w - kD - kC * w) / (w * w);
}

double clampWhite(double w) {
    return std::min(std::max(w, 1.0), kMaxToneWhitePoint);
}

uint16_t round16(double v) {
    double r = detail::roundHalfAway(v * 65535.0);
    return static_cast<uint16_t>(std::clamp(r, 0.0, 65535.0));
}

} // namespace

double filmicCurve(double x, double whitePoint) {
    double e = filmicShoulder(whitePoint);
    return x * (kA * x + kB) / (x * (e * x + kC) + kD);
}

// The positive root of (kA - e y) x^2 + (kB - kC y) x - kD y = 0, the curve equation solved for x.
// The literals are the expanded discriminant: 0.3481 is kC squared, 0.56 is 4 kD and 1.4056 is 4
// kA kD.
double filmicInverse(double y, double whitePoint) {
    double e = filmicShoulder(whitePoint);
    double root = 0.3481 * y * y - 0.56 * e * y * y - 0.03539999946951866 * y + 1.4055999517440796 * y +
                  0.0008999999845400453;
    return (kC * y - kB + std::sqrt(std::max(root, 0.0))) / (2.0 * (kA - e * y));
}

double srgbEncode(double v) {
    return v >= 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v;
}

float srgbEncodeF(float v) {
    return v >= 0.0031308f ? 1.055f * std::pow(v, 0.41666666f) - 0.054999948f : 12.92f * v;
}

double srgbDecode(double t) {
    return t >= 0.0404499074826902 ? std::pow((t + 0.055) / 1.055, 2.4) : t / 12.92;
}

void ToneMapParams::buildCurves() {
    if (!linearCurve16)
        linearCurve16 = std::make_shared<std::vector<uint16_t>>(65536);
    if (!linearCurveF)
        linearCurveF = std::make_shared<std::vector<float>>(65536);
    if (!displayCurve16)
        displayCurve16 = std::make_shared<std::vector<uint16_t>>(65536);
    if (!inverseCurve16)
        inverseCurve16 = std::make_shared<std::vector<uint16_t>>(65536);
    // Tables that exist already may have another length, while ApplyToneCurve indexes them with a
    // raw 16-bit sample and checks no bounds.
    linearCurve16->resize(65536);
    linearCurveF->resize(65536);
    displayCurve16->resize(65536);
    inverseCurve16->resize(65536);

    double g = std::pow(2.0, static_cast<double>(exposureEV));
    // The white point is stated for unexposed input, so it is scaled along with it: exposureEV 1
    // and whitePoint 0.75 give g = 2 and w = 1.5, and samples from 0.75 of full scale upward come
    // out as 1.
    double w = clampWhite(static_cast<double>(whitePoint) * g);
    for (int i = 0; i < 65536; ++i) {
        double x = i * g / 65535.0;
        double y = std::min(1.0, filmicCurve(x, w));
        (*linearCurveF)[i] = static_cast<float>(y);
        (*linearCurve16)[i] = round16(y);
        (*displayCurve16)[i] = round16(srgbEncode(y));
    }
    for (int i = 0; i < 65536; ++i) {
        double y = srgbDecode(i / 65535.0);
        // Dividing by g undoes the exposure. With the numbers above, i = 65535 decodes to y = 1, x
        // comes back as about 1.5 and the entry is 0.75 of full scale, about 49151.
        double x = filmicInverse(y, w);
        (*inverseCurve16)[i] = round16(std::min(1.0, x / g));
    }
}

namespace {

/// Indices of the largest, middle and smallest of three values: the largest is the first equal to
/// the maximum; of the other two the larger is the middle one, the later one on equality.
template <typename T> void orderChannels(const T v[3], int& hi, int& mid, int& lo) {
    T m = std::max(v[0], std::max(v[1], v[2]));
    hi = v[0] == m ? 0 : (v[1] == m ? 1 : 2);
    // a and b are the two other indices in rising order, so the results stay a permutation of 0,
    // 1, 2 even with ties: (4, 9, 4) gives hi 1, mid 2, lo 0.
    int a = hi == 0 ? 1 : 0;
    int b = hi == 2 ? 1 : 2;
    if (v[a] > v[b]) {
        mid = a;
        lo = b;
    } else {
        mid = b;
        lo = a;
    }
}

uint16_t encode16(float v) {
    float e = srgbEncodeF(v) * 65535.0f;
    return static_cast<uint16_t>(std::clamp(std::nearbyint(e), 0.0f, 65535.0f));
}

} // namespace

bool ApplyToneCurve(const XImageInfo& destination, const XImageInfo& source, const ToneMapParams& params,
                    int32_t x0, int32_t y0, const void*) {
    if (destination.isEmpty() || source.isEmpty() || !params.hasCurves())
        return false;
    if (destination.bytesPerChannel() != 2 || source.bytesPerChannel() != 2 ||
        destination.channelCount() < 3 || source.channelCount() < 3)
        return false;
    if (x0 < 0 || y0 < 0 || x0 + destination.width() > source.width() ||
        y0 + destination.height() > source.height())
        return false;
    const float* lf = params.linearCurveF->data();
    const uint16_t* disp = params.displayCurve16->data();
    const uint64_t dc = destination.channelCount(), sc = source.channelCount();
    const int64_t width = destination.width();
    // The outer channels keep their curve values, so their encodings depend on the sample alone: on a
    // large area they come from a table of every sample's encoding.
    std::vector<uint16_t> outerTable;
    // The table costs 65536 encodings, so it is built only from 262144 pixels up (512 x 512). It
    // holds encode16 of linearCurveF, not displayCurve16, whose double-precision rounding can
    // differ, so both paths below give the same values.
    if (uint64_t(width) * uint64_t(destination.height()) >= (uint64_t{1} << 18)) {
        outerTable.resize(65536);
        for (size_t i = 0; i < 65536; ++i)
            outerTable[i] = encode16(lf[i]);
    }
    const uint16_t* outer = outerTable.empty() ? nullptr : outerTable.data();
    return detail::runRowBands(
        "tone curve", width, destination.height(), [&](int64_t r0, int64_t r1, uint64_t) {
            for (int64_t y = r0; y < r1; ++y) {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(source.pixelAddress(x0, y + y0));
                uint16_t* d = reinterpret_cast<uint16_t*>(destination.pixelAddress(0, y));
                for (int64_t x = 0; x < width; ++x, s += sc, d += dc) {
                    // The samples are copied first because destination and source may be the same
                    // memory, and d[hi] is stored before sv[lo] is read.
                    uint16_t sv[3] = {s[0], s[1], s[2]};
                    // Equal samples must leave here: the exponent below would be 0 / 0.
                    if (sv[0] == sv[1] && sv[1] == sv[2]) {
                        d[0] = d[1] = d[2] = disp[sv[0]];
                        continue;
                    }
                    float u[3] = {sv[0] / 65535.0f, sv[1] / 65535.0f, sv[2] / 65535.0f};
                    int hi, mid, lo;
                    orderChannels(u, hi, mid, lo);
                    float out[3];
                    out[hi] = lf[sv[hi]];
                    out[lo] = lf[sv[lo]];
                    float aMax = std::max(lf[sv[hi]], 0.00023123578f);
                    float aMin = std::max(lf[sv[lo]], 0.00023123578f);
                    float vMax = std::max(u[hi], 0.001f), vMid = std::max(u[mid], 0.001f),
                          vMin = std::max(u[lo], 0.001f);
                    // The middle channel keeps its relative log position. For inputs 0.8, 0.4 and
                    // 0.2 the middle lies halfway on a log scale, so its output is the geometric
                    // mean of the two outer outputs.
                    float gamma = std::log(aMin / aMax) / std::log(vMin / vMax);
                    out[mid] = aMax * std::pow(vMid / vMax, gamma);
                    if (outer) {
                        d[hi] = outer[sv[hi]];
                        d[lo] = outer[sv[lo]];
                        d[mid] = encode16(out[mid]);
                        continue;
                    }
                    d[0] = encode16(out[0]);
                    d[1] = encode16(out[1]);
                    d[2] = encode16(out[2]);
                }
            }
        });
}

} // namespace ImageFile

// The white point is read from levels[3], not from whitePoint as in buildCurves, so the two fields
// must agree for the readout to match the tables. The fourth value goes through gain, curve and
// encoding but takes no part in the ordering.
void adjustPixelTones(float pixel[4], const ImageFile::ToneMapParams& params) {
    const float g = std::pow(2.0f, params.exposureEV);
    int hi, mid, lo;
    ImageFile::orderChannels(pixel, hi, mid, lo);
    float w = std::min(std::max(params.levels[3] * g, 1.0f), 7.241657257080078f);
    const float a = 2.51f, b = 0.03f, c = 0.59f, d = 0.14f;
    float e = ((a * w + b) * w - (c * w + d)) / (w * w);
    auto filmic = [&](float x) { return std::min(1.0f, (a * x + b) * x / ((e * x + c) * x + d)); };
    float m[4] = {pixel[lo] * g, pixel[mid] * g, pixel[hi] * g, pixel[3] * g};
    float j[4] = {filmic(m[0]), filmic(m[1]), filmic(m[2]), filmic(m[3])};
    if (pixel[hi] != pixel[lo]) {
        float aMax = std::max(j[2], 0.00023123578f), aMin = std::max(j[0], 0.00023123578f);
        float vMax = std::max(m[2], 0.001f), vMid = std::max(m[1], 0.001f), vMin = std::max(m[0], 0.001f);
        float gamma = std::log(aMin / aMax) / std::log(vMin / vMax);
        j[1] = aMax * std::pow(vMid / vMax, gamma);
    } else {
        j[0] = j[1] = j[2];
    }
    float out[4];
    out[lo] = j[0];
    out[mid] = j[1];
    out[hi] = j[2];
    out[3] = j[3];
    for (int i = 0; i < 4; ++i)
        pixel[i] = ImageFile::srgbEncodeF(out[i]);
}

void adjustPixelTones16(const uint16_t in[3], uint16_t out[3], const ImageFile::ToneMapParams& params) {
    float p[4] = {in[0] / 65535.0f, in[1] / 65535.0f, in[2] / 65535.0f, 0.0f};
    adjustPixelTones(p, params);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<uint16_t>(std::clamp(std::nearbyint(p[i] * 65535.0f), 0.0f, 65535.0f));
}

CubicSpline::CubicSpline(const std::pair<double, double>* knots, size_t count) {
    if (!build(knots, count))
        throw std::runtime_error("");
}

// The knots are checked before any member changes, so a refused call leaves the earlier spline in
// place.
bool CubicSpline::build(const std::pair<double, double>* knots, size_t count) {
    if (!knots || count < 2)
        return false;
    for (size_t i = 1; i < count; ++i)
        if (!(knots[i].first > knots[i - 1].first))
            return false;
    const size_t n = count;
    std::vector<double> h(n - 1), m(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i)
        h[i] = knots[i + 1].first - knots[i].first;
    if (n > 2) {
        // Tridiagonal system for the inner second derivatives (the outer ones are 0): forward
        // elimination, then back substitution.
        size_t k = n - 2;
        std::vector<double> diag(k), upper(k), rhs(k);
        for (size_t r = 0; r < k; ++r) {
            size_t i = r + 1;
            // Row r belongs to knot i = r + 1. The diagonal exceeds the sum of its neighbours, so
            // the elimination needs no pivoting. The knots of makeHighlightCurve give a single row
            // with diag 2 and rhs -7.2, hence m[1] = -3.6.
            diag[r] = 2.0 * (h[i - 1] + h[i]);
            upper[r] = h[i];
            rhs[r] = 6.0 * ((knots[i + 1].second - knots[i].second) / h[i] -
                            (knots[i].second - knots[i - 1].second) / h[i - 1]);
        }
        for (size_t r = 1; r < k; ++r) {
            double f = h[r] / diag[r - 1]; // the lower entry of row r is h[(r + 1) - 1]
            diag[r] -= f * upper[r - 1];
            rhs[r] -= f * rhs[r - 1];
        }
        m[k] = rhs[k - 1] / diag[k - 1];
        for (size_t r = k - 1; r-- > 0;)
            m[r + 1] = (rhs[r] - upper[r] * m[r + 2]) / diag[r];
    }
    _knots.assign(knots, knots + count);
    _segments.clear();
    for (size_t i = 0; i + 1 < n; ++i) {
        double yi = knots[i].second, yn = knots[i + 1].second;
        _segments.push_back({knots[i].first, yi, (yn - yi) / h[i] - (2.0 * m[i] + m[i + 1]) * h[i] / 6.0,
                             m[i] / 2.0, (m[i + 1] - m[i]) / (6.0 * h[i])});
    }
    return true;
}

double CubicSpline::evaluate(double x) const {
    if (_segments.empty())
        return 0.0;
    size_t i = _segments.size() - 1;
    // Searching downward makes x at an inner knot use the piece that starts there; x before the
    // first knot stops at piece 0 with a negative t.
    while (i > 0 && _segments[i].x > x)
        --i;
    const Segment& s = _segments[i];
    double t = x - s.x;
    return s.y + s.b * t + s.c * t * t + s.d * t * t * t;
}

// The pieces are 1.9 t - 1.2 t^3 and 0.8 + t - 1.8 t^2 + 1.2 t^3. The slope falls from 1.9 at 0 to
// 0.1 at 1, so the curve rises throughout and stays within 0..1.
CubicSpline makeHighlightCurve() {
    static const std::pair<double, double> knots[3] = {{0.0, 0.0}, {0.5, 0.8}, {1.0, 1.0}};
    return CubicSpline(knots, 3);
}
