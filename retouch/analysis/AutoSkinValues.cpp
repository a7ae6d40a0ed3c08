/*
 * Measures skin colour in a photo and turns it into a box of lightness and chroma limits plus a
 * portrait size. With faces, each crop region and its mask are brought to about 65536 pixels, and
 * pixels well inside the mask are counted in a lightness histogram and a chroma grid. Trimmed
 * lightness limits and the connected area around the chroma peak widen extremes shared by all
 * faces, which become one box after the loop. The fallback without faces keeps the default box and
 * judges only the portrait size from a tiny thumbnail. Both paths measure pixels through the same
 * tables and conversion.
 */
#include "retouch/analysis/AutoSkinValues.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "retouch/skin/SkinColorTables.h"

namespace {

// Bins are 2 units wide, so 50 of them cover L from 0 up to 100.
constexpr int kLightBins = 50;
// Cells are 2 x 2 units: 50 columns span C from -50 to 50, and 45 rows span D from -10 to 80. The
// offsets in the counting and box code must match these ranges.
constexpr int kChromaCols = 50, kChromaRows = 45;
// About 3 % of the 65536 pixels to which a face is normalised.
constexpr uint64_t kMinAccepted = 2048;

struct Lcd {
    float L, C, D;
};

/// L, C, D of a working-space pixel through the data pack's linearising curve and the converter.
Lcd lcdOf(uint16_t red, uint16_t green, uint16_t blue, const skincolor::LabTables& t) {
    // Without a curve in the tables the sample is taken as already linear.
    auto lin = [&](uint16_t v) { return (t.workingToLinear ? t.workingToLinear[v] : v) / 65535.0f; };
    const float R = lin(red), G = lin(green), B = lin(blue);
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float v =
            (R * t.toXYZ[i][0] + G * t.toXYZ[i][1] + B * t.toXYZ[i][2]) * t.invWhite[i] * 65535.0f;
        // The clamp keeps the index inside 0..65535 for colours brighter than white or with a
        // negative component.
        const long k = std::clamp(std::lround(v), 0L, 65535L);
        f[i] = t.labF ? t.labF[k] : std::cbrt(static_cast<float>(k) / 65535.0f);
    }
    // With the cube-root fallback, black gives f = 0 and 116 * 0 - 16 = -16, which the clamp lifts
    // to 0.
    const float L = std::clamp(116.0f * f[1] - 16.0f, 0.0f, 100.0f);
    const float a = std::clamp(500.0f * (f[0] - f[1]), -200.0f, 200.0f);
    const float b = std::clamp(200.0f * (f[1] - f[2]), -200.0f, 200.0f);
    // C and D are the Lab axes a and b turned by 45 degrees. For a = 15, b = 20: C = -3.5 and D =
    // 24.7, so D grows as a and b rise together and C shows their imbalance.
    return {L, 0.70710677f * (a - b), 0.70710677f * (a + b)};
}

Lcd lcdAt(const XImageInfo& image, int64_t x, int64_t y, const skincolor::LabTables& t) {
    // Samples lie in memory as B, G, R, so red is p[2]. The image must have at least three 16-bit
    // channels, which the callers check beforehand.
    const auto* p = reinterpret_cast<const uint16_t*>(image.pixelAddress(x, y));
    return lcdOf(p[2], p[1], p[0], t);
}

int64_t roundHalfAway(double v) {
    return static_cast<int64_t>(std::llround(v));
}

/// The eroded face mask: 65535 where the whole (2o + 1)^2 window of M lies above 49151.
std::vector<uint8_t> innerMask(const XImageInfo& m, int64_t o) {
    const int64_t w = m.width(), h = m.height();
    // Holds 0 or 1 per pixel. Positions closer than o to an edge stay 0, because their window
    // would reach outside the mask.
    std::vector<uint8_t> inner(static_cast<size_t>(w * h), 0);
    // Horizontal run test first, then vertical, so the window test costs O(1) per position.
    std::vector<uint8_t> rowOk(static_cast<size_t>(w * h), 0);
    for (int64_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(m.pixelAddress(0, y));
        int64_t run = 0;
        std::vector<int64_t> runEnd(static_cast<size_t>(w));
        for (int64_t x = 0; x < w; ++x) {
            // Counts the consecutive passing pixels that end at x; one failing pixel resets it.
            run = row[x] > 49151 ? run + 1 : 0;
            runEnd[static_cast<size_t>(x)] = run;
        }
        // The window of x ends at x + o, so it passes when the run ending there is at least 2o + 1
        // long. With o = 1 and pixels 4, 5, 6 passing, the run at 6 is 3 and position 5 is
        // accepted.
        for (int64_t x = o; x < w - o; ++x)
            rowOk[static_cast<size_t>(y * w + x)] = runEnd[static_cast<size_t>(x + o)] >= 2 * o + 1;
    }
    // The same test down the columns of rowOk: 2o + 1 passing rows in a stack make up the full
    // square window.
    for (int64_t x = o; x < w - o; ++x) {
        int64_t run = 0;
        std::vector<int64_t> runEnd(static_cast<size_t>(h));
        for (int64_t y = 0; y < h; ++y) {
            run = rowOk[static_cast<size_t>(y * w + x)] ? run + 1 : 0;
            runEnd[static_cast<size_t>(y)] = run;
        }
        for (int64_t y = o; y < h - o; ++y)
            inner[static_cast<size_t>(y * w + x)] = runEnd[static_cast<size_t>(y + o)] >= 2 * o + 1;
    }
    return inner;
}

} // namespace

std::array<float, 3> autoSkinLcd(uint16_t red, uint16_t green, uint16_t blue) {
    const Lcd p = lcdOf(red, green, blue, skincolor::processLabTables());
    return {p.L, p.C, p.D};
}

void finishLightnessBox(double low, double high, double& lo, double& hi) {
    // The limits come first, then widening upwards, then downwards if the ceiling got in the way.
    // For 60..70, hi becomes 98 and lo drops to 48.
    hi = std::min(98.0, high);
    lo = std::max(5.0, low);
    if (hi - lo < 50) {
        hi = std::min(98.0, lo + 50);
        if (hi - lo < 50)
            lo = std::max(5.0, hi - 50);
    }
    // The cap gives up the dark end and keeps the bright one: 10..96 becomes 21..96.
    if (hi - lo > 75)
        lo = hi - 75;
}

bool estimateAutoSkinValues(AutoSkinValues& values, const std::vector<Sibyls::PREDICTED_PERSON>& persons,
                            const XImageInfo& image) {
    if (persons.empty() || image.isEmpty() || image.bytesPerChannel() != 2 || image.channelCount() < 3)
        return false;
    const skincolor::LabTables& tables = skincolor::processLabTables();
    const int64_t W = image.width(), H = image.height();
    // Each low starts at its range's top and each high at its bottom, so the first measured face
    // replaces them and later faces can only widen the box.
    double lightLow = 100, lightHigh = 0;
    double cLow = 50, cHigh = -50, dLow = 80, dHigh = -10;
    bool found = false;
    int64_t largestEdge = 0;

    for (const Sibyls::PREDICTED_PERSON& person : persons) {
        const Sibyls::PredictResult& f = person.cropRegion;
        if (f.isEmpty())
            continue;
        const __XRectI R = f.expandedMaskRect(0, 1, 1).imageRect;
        // Taken before the checks below, so a face that is skipped later still counts towards the
        // portrait size, provided another face is measured.
        largestEdge = std::max({largestEdge, R.width, R.height});
        if (R.isEmpty())
            continue;
        double sx = 1, sy = 1;
        // Bringing each face to about 65536 pixels gives the fixed pixel counts below the same
        // weight for small and large faces. A 512 x 512 region gives k = 0.5; the factors are then
        // adjusted so that the whole image scales to whole pixels.
        if (R.width * R.height != 65536) {
            const double k = std::sqrt(65536.0 / static_cast<double>(R.width * R.height));
            sx = std::ceil(k * static_cast<double>(W)) / static_cast<double>(W);
            sy = std::ceil(k * static_cast<double>(H)) / static_cast<double>(H);
        }
        const XImageMask M = f.scaleMask(0, sx, sy);
        if (M.isEmpty())
            continue;
        const XImageInfo maskImage = M.image();
        const int64_t mw = maskImage.width(), mh = maskImage.height();
        const XImageInfo faceRect = XImageView(image, R.intersection(image.rect()));
        if (faceRect.isEmpty())
            continue;
        XImageInfo crop = faceRect;
        // The crop must have the mask's size, since both are read with the same x and y.
        if (faceRect.width() != mw || faceRect.height() != mh) {
            XImage resized(__XSizeI{mw, mh}, image.pixelFormat(), image.stride() < 0);
            if (resized.isEmpty() || !faceRect.scaleTo(resized, XIO_SCALING_BILINEAR_AREA))
                continue;
            crop = resized;
        }
        // The margin is 2.5 % of the longer side: 256 gives 6.4, so o = 6 and a 13 x 13 window. It
        // keeps hair and background along the mask's outline out of the counts.
        const int64_t o = std::max<int64_t>(1, roundHalfAway(0.025 * static_cast<double>(std::max(mw, mh))));
        const std::vector<uint8_t> inner = innerMask(maskImage, o);

        uint32_t light[kLightBins] = {};
        XImage chroma = makeFilledImage16(__XSizeI{kChromaCols, kChromaRows}, 0);
        if (chroma.isEmpty())
            return false;
        auto cell = [&](const XImageInfo& img, int64_t col, int64_t row) -> uint16_t& {
            return reinterpret_cast<uint16_t*>(img.pixelAddress(0, row))[col];
        };
        uint64_t accepted = 0;
        for (int64_t y = 0; y < mh; ++y)
            for (int64_t x = 0; x < mw; ++x) {
                if (!inner[static_cast<size_t>(y * mw + x)])
                    continue;
                const Lcd p = lcdAt(crop, x, y, tables);
                // Written as a negated range test so that a NaN, which fails every comparison, is
                // rejected too.
                if (!(p.L >= 10 && p.L <= 98 && std::fabs(p.C) <= 50 && p.D >= -10 && p.D <= 80))
                    continue;
                // L = 71.9 goes to bin 35, and the largest accepted value, 98, to the last bin,
                // 49.
                const int bin = static_cast<int>(std::floor(p.L)) / 2;
                light[bin] = std::min<uint32_t>(65535, light[bin] + 1);
                // The clamp matters at the top end only: C = 50 gives 50 and is put into column
                // 49, just as D = 80 goes into row 44.
                const int64_t col =
                    std::clamp<int64_t>(static_cast<int64_t>(std::floor((p.C + 50) / 2)), 0, 49);
                const int64_t row =
                    std::clamp<int64_t>(static_cast<int64_t>(std::floor((p.D + 10) / 2)), 0, 44);
                uint16_t& c = cell(chroma, col, row);
                // Stops at the 16-bit maximum; wrapping to 0 would make the fullest cell look
                // empty.
                if (c < 65535)
                    ++c;
                ++accepted;
            }
        XImageInfo smoothed;
        // The blur serves only to find the peak, so that a single noisy cell does not win; the
        // region below is grown on the raw counts.
        if (!fastGaussianBlurImage(chroma, chroma.rect(), smoothed, 3))
            return false;
        int64_t peakCol = 0, peakRow = 0;
        uint16_t peak = 0;
        bool havePeak = false;
        for (int64_t row = 0; row < kChromaRows; ++row)
            for (int64_t col = 0; col < kChromaCols; ++col) {
                const uint16_t v = cell(smoothed, col, row);
                // The strict comparison gives a tie to the first cell in row order.
                if (!havePeak || v > peak) {
                    peak = v;
                    peakCol = col;
                    peakRow = row;
                    havePeak = true;
                }
            }
        if (accepted < kMinAccepted)
            continue;

        // Both starting values are replaced, because at least 2048 pixels were counted and each
        // loop stops long before that.
        int lower = 0, upper = 98;
        uint64_t sum = 0;
        for (int i = 0; i < kLightBins; ++i) {
            sum += light[i];
            // Ignores the darkest 127 pixels. With 100 in bin 15 and 60 in bin 16, the sum passes
            // 127 at bin 16 and lower is 32.
            if (sum > 127) {
                lower = 2 * i;
                break;
            }
        }
        sum = 0;
        for (int i = kLightBins - 1; i >= 0; --i) {
            sum += light[i];
            // Only the three brightest pixels are ignored here; the result is the lower edge of
            // the bin.
            if (sum > 3) {
                upper = 2 * i;
                break;
            }
        }
        lightLow = std::min(lightLow, static_cast<double>(lower));
        lightHigh = std::max(lightHigh, static_cast<double>(upper));

        // The chroma region: cells 4-connected to the peak through counted cells.
        if (cell(chroma, peakCol, peakRow) != 0) {
            std::vector<uint8_t> seen(kChromaCols * kChromaRows, 0);
            std::deque<std::pair<int64_t, int64_t>> queue{{peakCol, peakRow}};
            seen[static_cast<size_t>(peakRow * kChromaCols + peakCol)] = 1;
            int64_t x0 = peakCol, x1 = peakCol, y0 = peakRow, y1 = peakRow;
            while (!queue.empty()) {
                const auto [cx, cy] = queue.front();
                queue.pop_front();
                x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
                const int64_t next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[0] >= kChromaCols || n[1] < 0 || n[1] >= kChromaRows)
                        continue;
                    uint8_t& s = seen[static_cast<size_t>(n[1] * kChromaCols + n[0])];
                    if (s || cell(chroma, n[0], n[1]) == 0)
                        continue;
                    // Marked when queued, not when taken out, so no cell enters the queue twice.
                    s = 1;
                    queue.emplace_back(n[0], n[1]);
                }
            }
            // Cell indices turn back into C and D, with + 1 to reach the far edge of the last
            // cell. Columns 22 to 27 give -6..6, rows 10 to 19 give 10..30.
            cLow = std::min(cLow, static_cast<double>(2 * x0 - 50));
            cHigh = std::max(cHigh, static_cast<double>(2 * (x1 + 1) - 50));
            dLow = std::min(dLow, static_cast<double>(2 * y0 - 10));
            dHigh = std::max(dHigh, static_cast<double>(2 * (y1 + 1) - 10));
        }
        found = true;
    }
    if (!found)
        return false;
    double lo = 0, hi = 0;
    finishLightnessBox(lightLow, lightHigh, lo, hi);
    values.lcd_ll = lo;
    values.lcd_lh = hi;
    // A face whose peak cell had no count leaves the chroma box inverted (low above high); such a box
    // would select nothing, so the record keeps its chroma values then.
    if (cLow <= cHigh && dLow <= dHigh) {
        values.lcd_cl = cLow;
        values.lcd_ch = cHigh;
        values.lcd_dl = dLow;
        values.lcd_dh = dHigh;
    }
    // A face edge of 1000 in a 6000 x 4000 photo gives 1000 * 120 / 4000 = 30.
    values.portrait_size = static_cast<int>(std::clamp<int64_t>(
        roundHalfAway(static_cast<double>(largestEdge) * 120 / static_cast<double>(std::min(W, H))), 10,
        100));
    return true;
}

__XSizeI autoSkinThumbnailSize(int64_t width, int64_t height) {
    // Both sides must be above zero. For 6000 x 4500 the factor is 0.002, giving 12 x 9, and the
    // even 12 becomes 13 so that there is a true middle pixel.
    const double s = 9.0 / static_cast<double>(std::min(width, height));
    auto side = [&](int64_t v) {
        int64_t n = roundHalfAway(s * static_cast<double>(v));
        return n % 2 == 0 ? n + 1 : n;
    };
    return {side(width), side(height)};
}

AutoSkinValues& estimateAutoSkinValuesNoFace(AutoSkinValues& values, const XImageInfo& image) {
    // Reset first, so the early returns below leave the defaults.
    values = AutoSkinValues();
    if (image.isEmpty() || image.bytesPerChannel() != 2 || image.channelCount() < 3)
        return values;
    const __XSizeI size = autoSkinThumbnailSize(image.width(), image.height());
    XImage thumb(size, image.pixelFormat(), image.stride() < 0);
    if (thumb.isEmpty() || !image.scaleTo(thumb, XIO_SCALING_BILINEAR_AREA))
        return values;
    const skincolor::LabTables& tables = skincolor::processLabTables();
    const int64_t row = size.height / 2, mid = size.width / 2;
    auto skinLike = [](const Lcd& p) {
        // The same limits as the default box in AutoSkinValues.
        return std::fabs(p.C) <= 10 && p.D >= 5 && p.D <= 45 && p.L >= 20 && p.L <= 90;
    };
    const Lcd* reference = nullptr;
    Lcd samples[3];
    bool colourful = false;
    for (int i = 0; i < 3; ++i) {
        samples[i] = lcdAt(thumb, std::clamp<int64_t>(mid - 1 + i, 0, size.width - 1), row, tables);
        // Notes whether any of the three centre pixels departs from neutral grey; this picks the
        // size when none of them looks like skin.
        colourful =
            colourful || std::fabs(samples[i].C) >= 0.0078125f || std::fabs(samples[i].D) >= 0.0078125f;
        // Among skin-like centre pixels the one with the highest D becomes the reference.
        if (skinLike(samples[i]) && (!reference || samples[i].D > reference->D))
            reference = &samples[i];
    }
    if (!reference) {
        values.portrait_size = colourful ? 25 : 50;
        return values;
    }
    int64_t n = 0;
    for (int64_t x = 0; x < size.width; ++x) {
        const Lcd p = lcdAt(thumb, x, row, tables);
        // Counts similar pixels over the whole row, whether or not they touch the centre.
        if (skinLike(p) && std::fabs(p.L - reference->L) < 40 && std::fabs(p.C - reference->C) < 5 &&
            std::fabs(p.D - reference->D) < 10)
            ++n;
    }
    // Small counts are treated as 3, which gives a size of 33.
    if (n < 4)
        n = 3;
    // The count is set against 9, the thumbnail's shorter side: 5 pixels give 56, and 9 or more
    // give 100.
    values.portrait_size =
        static_cast<int>(std::min<int64_t>(100, roundHalfAway(static_cast<double>(n) * 100 / 9)));
    return values;
}
