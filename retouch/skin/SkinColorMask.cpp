/*
 * Builds a 16-bit mask of how well each pixel's colour fits a box in L, C, D, and refines it with
 * body, include and exclude masks. The settings become integer bounds once; the pixel pass then
 * converts a row at a time and lets the weakest axis set each value. createSkinMask leads this
 * path and createSkinMaskRegion wraps its result as a region, which the include and exclude
 * functions can edit afterwards. In the creating functions an empty mask means failure and a mask
 * of zeros means no skin, so the two must not be mixed up. The box itself can also be turned into
 * a luma range or adjusted by a picked colour.
 */
#include "retouch/skin/SkinColorMask.h"

#include <algorithm>
#include <cmath>

#include "foundation/data/IPDataTable.h"
#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageMaskUtils.h"
#include "image/operators/XImageProcess.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/skin/SkinColorLcd.h"

namespace {

// Halves go away from zero, so limits placed evenly around 0 stay even: 2.5 gives 3 and -2.5 gives
// -3.
int64_t roundAway(double v) {
    return static_cast<int64_t>(std::llround(v));
}

// std::lround of a float of magnitude below 2^31, inline and without branches: truncation, then the
// exact fraction decides.
long lroundSkinSample(float v) {
    // The cast cuts towards 0 and leaves a fraction with the sign of v: -2.5 gives r = -2 and a
    // fraction of -0.5, hence -3.
    const long r = static_cast<long>(v);
    const float fraction = v - static_cast<float>(r);
    return r + static_cast<long>(fraction >= 0.5f) - static_cast<long>(fraction <= -0.5f);
}

// Row start of an image row in the image's own coordinates.
const uint8_t* rowOf(const XImageInfo& image, int64_t y) {
    return image.pixelAddress(0, y);
}

// One sample of a single-channel mask image on the 16-bit scale.
uint16_t maskSample16(const XImageInfo& image, int64_t x, int64_t y) {
    const uint8_t* row = rowOf(image, y);
    switch (image.pixelFormat()) {
    case XPixelFormats::Mask16:
        return reinterpret_cast<const uint16_t*>(row)[x];
    case XPixelFormats::Mask8:
        // 257 maps the 8-bit range onto the full 16-bit range: 255 * 257 = 65535.
        return static_cast<uint16_t>(row[x] * 257u);
    case XPixelFormats::MaskFloat: {
        const float v = reinterpret_cast<const float*>(row)[x];
        // The negated test also catches NaN, which reads as 0 instead of reaching lround.
        if (!(v > 0))
            return 0;
        return static_cast<uint16_t>(std::lround(std::min(1.0f, v) * 65535.0f));
    }
    default:
        return 0;
    }
}

// Channel positions of red, green and blue in a 16-bit pixel; false for other layouts.
bool colourLayout(__XPixelFormat format, int& rIdx, int& gIdx, int& bIdx, int& channels) {
    switch (format) {
    case XPixelFormats::BGR16:
        channels = 3;
        rIdx = 2;
        gIdx = 1;
        bIdx = 0;
        return true;
    case XPixelFormats::BGRA16:
        channels = 4;
        rIdx = 2;
        gIdx = 1;
        bIdx = 0;
        return true;
    case XPixelFormats::RGB16:
        channels = 3;
        rIdx = 0;
        gIdx = 1;
        bIdx = 2;
        return true;
    case XPixelFormats::RGBA16:
        channels = 4;
        rIdx = 0;
        gIdx = 1;
        bIdx = 2;
        return true;
    case XPixelFormats::Grey16:
    case XPixelFormats::Mask16:
        channels = 1;
        // All three positions name the one sample, so a grey pixel is judged as a colour with
        // equal red, green and blue.
        rIdx = gIdx = bIdx = 0;
        return true;
    default:
        return false;
    }
}

// Stands for "no skin" when no rectangle is left to cover; an empty mask would be taken for a
// failure.
XImageMask zeroPixelMask() {
    return makeFilledMask(__XRectI{0, 0, 1, 1}, XPixelFormats::Mask16, 0.0f);
}

} // namespace

// Brings the box to the integer scale of lcdOfPixel, so that pixels are compared without floating
// point: 100 units of L are 65535 steps, one unit of C or D is 163.835 steps. A tolerance of 50
// adds 9830 steps (15 units) on each side of L and 819 steps (5 units) on each side of C and D. A
// scale changed here must change in lcdOfPixel too.
LcdSkinMaskParams LcdSkinMaskParams::fromParams(const SkinMaskParams& p) {
    LcdSkinMaskParams m;
    m.Llow = roundAway(p.lcd_ll * 65535.0 / 100.0);
    m.Lhigh = roundAway(p.lcd_lh * 65535.0 / 100.0);
    m.Clow = roundAway(p.lcd_cl * 163.835);
    m.Chigh = roundAway(p.lcd_ch * 163.835);
    m.Dlow = roundAway(p.lcd_dl * 163.835);
    m.Dhigh = roundAway(p.lcd_dh * 163.835);
    const double t = p.tolerance * 0.01;
    const int64_t tL = roundAway(t * 0.3 * 65535.0);
    const int64_t tC = roundAway(t * 10.0 * 163.835);
    m.tLlow = m.tLhigh = tL;
    m.tClow = m.tChigh = m.tDlow = m.tDhigh = tC;
    m.LlowOuter = m.Llow - tL;
    m.LhighOuter = m.Lhigh + tL;
    m.ClowOuter = m.Clow - tC;
    m.ChighOuter = m.Chigh + tC;
    m.DlowOuter = m.Dlow - tC;
    m.DhighOuter = m.Dhigh + tC;
    // The integer division drops the fraction: an opacity of 50 gives 32767.
    m.opacity16 = static_cast<int64_t>(p.opacity) * 65535 / 100;
    return m;
}

// Gives 65535 from lo to hi, a linear ramp in the tolerance zones and 0 beyond them. It expects LO
// = lo - wlo and HI = hi + whi. With lo = 1000, wlo = 100 and LO = 900, v = 950 gives 50 * 65535 /
// 100 = 32767 and v = 900 gives 0.
int64_t lcdAxisMembership(int64_t v, int64_t lo, int64_t hi, int64_t LO, int64_t HI, int64_t wlo,
                          int64_t whi) {
    // The ramps are tested first; with a zero width their zone is empty, so there is no division by 0.
    if (LO <= v && v < lo)
        return (v - LO) * 65535 / wlo;
    if (hi < v && v <= HI)
        return (HI - v) * 65535 / whi;
    if (lo <= v && v <= hi)
        return 65535;
    return 0;
}

// Decodes the channels by table, forms XYZ relative to the white, looks up the Lab curve at the
// rounded 16-bit index and turns the a, b plane by 45 degrees. lcdRowScalar, the reference of the
// vector forms, takes its values from here, so a change in the arithmetic has to be repeated in
// those forms.
void lcdOfPixel(uint16_t red, uint16_t green, uint16_t blue, const skincolor::LabTables& t, int64_t& L16,
                int64_t& C16, int64_t& D16) {
    const float R = t.workingToLinear[red] / 65535.0f;
    const float G = t.workingToLinear[green] / 65535.0f;
    const float B = t.workingToLinear[blue] / 65535.0f;
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float v =
            (R * t.toXYZ[i][0] + G * t.toXYZ[i][1] + B * t.toXYZ[i][2]) * t.invWhite[i] * 65535.0f;
        // Rounding can push the white a hair past the table's end.
        const long k = std::clamp(lroundSkinSample(v), 0L, 65535L);
        f[i] = t.labF[k];
    }
    const float L = std::clamp(116.0f * f[1] - 16.0f, 0.0f, 100.0f);
    // With a and b held within 200 of 0, C16 and D16 stay below 46341 in magnitude, so
    // lcdRowScalar can store them as int32_t without loss.
    const float a = std::clamp(500.0f * (f[0] - f[1]), -200.0f, 200.0f);
    const float b = std::clamp(200.0f * (f[1] - f[2]), -200.0f, 200.0f);
    L16 = lroundSkinSample(L * 655.35f);
    C16 = lroundSkinSample((a - b) * 0.70710677f * 163.835f);
    D16 = lroundSkinSample((a + b) * 0.70710677f * 163.835f);
}

namespace retouch_detail {

LcdRowRoutine lcdRowRoutine(RetouchSimd simd) {
    return routineOfForm(simd, lcdRowScalar, lcdRowSse41, lcdRowAvx2);
}

void lcdRowScalar(const LcdRow& row, const skincolor::LabTables& t, int64_t x0, int64_t x1) {
    for (int64_t x = x0; x < x1; ++x) {
        const uint16_t* p = row.pixels + x * row.channels;
        int64_t L, C, D;
        lcdOfPixel(p[row.red], p[row.green], p[row.blue], t, L, C, D);
        row.L[x] = static_cast<int32_t>(L);
        row.C[x] = static_cast<int32_t>(C);
        row.D[x] = static_cast<int32_t>(D);
    }
}

} // namespace retouch_detail

namespace {

// The skin-mask value of a pixel of L16, C16, D16 with the weight o (not 0).
uint16_t lcdSkinMaskValueOfAxes(int64_t L, int64_t C, int64_t D, const LcdSkinMaskParams& p, int64_t o,
                                const skincolor::LabTables& t) {
    // The smallest membership decides the result, so the first axis that gives 0 ends the work.
    const int64_t mL = lcdAxisMembership(L, p.Llow, p.Lhigh, p.LlowOuter, p.LhighOuter, p.tLlow, p.tLhigh);
    if (mL == 0)
        return 0;
    const int64_t mC = lcdAxisMembership(C, p.Clow, p.Chigh, p.ClowOuter, p.ChighOuter, p.tClow, p.tChigh);
    if (mC == 0)
        return 0;
    const int64_t mD = lcdAxisMembership(D, p.Dlow, p.Dhigh, p.DlowOuter, p.DhighOuter, p.tDlow, p.tDhigh);
    if (mD == 0)
        return 0;
    // Memberships of 65535, 40000 and 20000 give w = 20000, which the membership table then
    // reshapes. Adding 32767 before the division rounds to nearest, and a table value of 65535
    // returns exactly o.
    const int64_t w = std::min({mL, mC, mD});
    return static_cast<uint16_t>((o * t.membership[w] + 32767) / 65535);
}

} // namespace

uint16_t lcdSkinMaskValue(uint16_t red, uint16_t green, uint16_t blue, const LcdSkinMaskParams& p, int64_t o,
                          const skincolor::LabTables& t) {
    if (o == 0)
        return 0;
    int64_t L, C, D;
    lcdOfPixel(red, green, blue, t, L, C, D);
    return lcdSkinMaskValueOfAxes(L, C, D, p, o, t);
}

// Computes the luma of two colours: the low and the high lightness of the box, both combined with
// the centre of its C and D ranges. Each is taken back through Lab and XYZ to encoded working RGB,
// where the luma weights are applied.
SkinLumRange getSkinLumRange(const SkinColorBox& box, const skincolor::LabTables& t) {
    const double cm = (box[2] + box[3]) / 2, dm = (box[4] + box[5]) / 2;
    // The same turn back to a and b as in skincolor::abFromCD.
    const float a = static_cast<float>((cm + dm) * 0.7071067811865476);
    const float b = static_cast<float>((dm - cm) * 0.7071067811865476);
    auto lumaOf = [&](double lightness) {
        const float L = static_cast<float>(lightness);
        // fy is (L + 16) / 116, and a / 500 and b / 200 shift it to fx and fz, which reverses the
        // last steps of lcdOfPixel.
        const float fy = L * 0.00862069f + 0.13793103f;
        const float fx = fy + a * 0.002f;
        const float fz = fy - b * 0.005f;
        auto inv = [](float f) {
            const float c = f * f * f;
            return c > 0.008856452f ? c : f * 0.12841855f - 0.017712904f;
        };
        float xyz[3] = {inv(fx), L > 8 ? fy * fy * fy : L * 0.0011070565f, inv(fz)};
        for (int i = 0; i < 3; ++i)
            xyz[i] = std::clamp(xyz[i] * t.white[i], 0.0f, 1.0f);
        int64_t rgb[3];
        for (int i = 0; i < 3; ++i) {
            const float v = t.fromXYZ[i][0] * xyz[0] + t.fromXYZ[i][1] * xyz[1] + t.fromXYZ[i][2] * xyz[2];
            // A colour of the box can lie outside the working space; the clamp keeps the table
            // index within 0 .. 65535.
            rgb[i] = t.linearToWorking[std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)];
        }
        // The weights add up to 32768, so the shift by 15 divides by their sum and white stays
        // 65535; the 16384 rounds to nearest.
        const int64_t luma = (9798 * rgb[0] + 19235 * rgb[1] + 3735 * rgb[2] + 16384) >> 15;
        return luma / 65535.0;
    };
    return {lumaOf(box[0]), lumaOf(box[1])};
}

SkinLumRange getSkinLumRange(const SkinColorBox& box, const RGBLabConverter& converter) {
    // These tables are made from the caller's converter for this one call; if one is missing, the
    // result is a default range and a logged error.
    const skincolor::LabTables tables = skincolor::makeLabTables(
        converter, dataPackCurve16(IPDataSlot::linearToWorking), dataPackCurve16(IPDataSlot::workingToLinear),
        dataPackCurve16(IPDataSlot::skinMembership));
    if (!tables.complete()) {
        logMessage(XLogLevel::error, "", "skin luma range: the data pack tables are missing");
        return {};
    }
    return getSkinLumRange(box, tables);
}

namespace {

/// createLcdSkinMask, each value also at most the 16-bit `limit` mask's (0 where the limit has no sample;
/// no limit when it is empty). Where the limit is 0 the pixel's colour is not looked at.
XImageMask lcdSkinMaskWithin(const XImageInfo& image, const __XRectI& rect, const LcdSkinMaskParams& params,
                             const XImageMask& restrictMask, const XImageMask& limit,
                             const skincolor::LabTables& tables) {
    int rIdx, gIdx, bIdx, channels;
    if (image.isEmpty() || !colourLayout(image.pixelFormat(), rIdx, gIdx, bIdx, channels)) {
        logMessage(XLogLevel::error, "", "skin mask: the image is not a 16-bit image (format 0x%x)",
                   image.isEmpty() ? 0u : image.pixelFormat());
        return {};
    }
    // restrictMask shrinks the rectangle of the result, but the limit does not: pixels outside the
    // limit stay in the result as zeros.
    __XRectI clip = rect.intersection(image.rect());
    if (!restrictMask.isEmpty())
        clip = clip.intersection(restrictMask.rect());
    // Having no pixel to look at is a valid outcome, unlike the empty masks this function returns
    // for a wrong format or a failed allocation.
    if (clip.isEmpty())
        return zeroPixelMask();

    // Every sample of the clip is written below.
    XImage maskImage({clip.width, clip.height}, XPixelFormats::Mask16);
    if (maskImage.isEmpty())
        return {};
    // The mask is placed around maskImage before the pass fills it and is returned afterwards, so
    // both have to refer to the same pixels.
    XImageMask result(maskImage, __XTValue2DI{clip.x, clip.y});

    const XImageInfo restrictImage = restrictMask.image();
    const __XTValue2DI restrictOrigin = restrictMask.origin();
    const XImageInfo limitImage = limit.image();
    const __XRectI limitRect = limit.isEmpty() ? __XRectI{} : limit.rect();
    const retouch_detail::LcdRowRoutine lcdOfRow =
        retouch_detail::lcdRowRoutine(retouch_detail::bestRetouchSimd());
    const uint64_t ran =
        _processImage(nullptr, image, clip, XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            // L, C, D of a band row, indexed from the band's left edge.
            std::vector<int32_t> axes(static_cast<size_t>(3 * band.width));
            // One buffer per band holds three rows, for L, C and D in turn, and is overwritten by
            // each row of the band.
            retouch_detail::LcdRow row;
            row.channels = channels;
            row.red = rIdx;
            row.green = gIdx;
            row.blue = bIdx;
            row.L = axes.data();
            row.C = row.L + band.width;
            row.D = row.C + band.width;
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                const uint16_t* src = reinterpret_cast<const uint16_t*>(rowOf(image, y));
                uint16_t* dst = reinterpret_cast<uint16_t*>(maskImage.pixelAddress(0, y - clip.y));
                // The columns whose colour is looked at: with a limit, from its first to its last sample
                // above 0 in the row.
                int64_t x0 = band.x, x1 = band.right();
                const uint16_t* cap = nullptr;
                if (!limit.isEmpty()) {
                    x0 = std::max(x0, limitRect.x), x1 = std::min(x1, limitRect.right());
                    // Where the limit has no sample in this row, an empty span at band.x makes the
                    // second fill below clear the whole row.
                    if (x1 <= x0 || y < limitRect.y || y >= limitRect.bottom()) {
                        x0 = x1 = band.x;
                    } else {
                        // Moving the row start back by limitRect.x lets cap be indexed by the
                        // image column x. The cast needs a Mask16 limit, which createSkinMask
                        // checks before it passes one.
                        cap = reinterpret_cast<const uint16_t*>(rowOf(limitImage, y - limitRect.y)) -
                              limitRect.x;
                        // Trimming the zeros at both ends saves colour conversions: in a band from
                        // 100 to 200 whose limit is above 0 only from 130 to 170, just that span
                        // is converted. Zeros inside the span are handled by the pixel loop.
                        while (x0 < x1 && cap[x0] == 0)
                            ++x0;
                        while (x1 > x0 && cap[x1 - 1] == 0)
                            --x1;
                    }
                    std::fill(dst + (band.x - clip.x), dst + (x0 - clip.x), uint16_t{0});
                    std::fill(dst + (x1 - clip.x), dst + (band.right() - clip.x), uint16_t{0});
                }
                if (x1 <= x0)
                    continue;
                // The routine uses one index for the pixels and the three outputs, so the pixel
                // pointer and the column range are both shifted by band.x.
                row.pixels = src + band.x * channels;
                lcdOfRow(row, tables, x0 - band.x, x1 - band.x);
                for (int64_t x = x0; x < x1; ++x) {
                    int64_t o = params.opacity16;
                    // restrictMask is a gate: a value above 0 leaves the full opacity, whereas the
                    // limit caps the result itself.
                    if (!restrictImage.isEmpty() &&
                        maskSample16(restrictImage, x - restrictOrigin.x, y - restrictOrigin.y) == 0)
                        o = 0;
                    if (cap && cap[x] == 0)
                        o = 0;
                    const int64_t i = x - band.x;
                    const uint16_t v =
                        o == 0 ? 0 : lcdSkinMaskValueOfAxes(row.L[i], row.C[i], row.D[i], params, o, tables);
                    dst[x - clip.x] = cap ? std::min(v, cap[x]) : v;
                }
            }
        });
    // A count of 0 bands is taken as a failed pass, so the unfilled mask is not handed out.
    return ran == 0 ? XImageMask() : result;
}

} // namespace

XImageMask createLcdSkinMask(const XImageInfo& image, const __XRectI& rect, const LcdSkinMaskParams& params,
                             const XImageMask& restrictMask, const skincolor::LabTables& tables) {
    return lcdSkinMaskWithin(image, rect, params, restrictMask, XImageMask(), tables);
}

XImageMask createLcdSkinMask(const XImageInfo& image, const __XRectI& rect, const LcdSkinMaskParams& params,
                             const XImageMask& restrictMask) {
    const skincolor::LabTables& tables = skincolor::processLabTables();
    if (!tables.complete()) {
        logMessage(XLogLevel::error, "", "skin mask: the data pack tables are missing");
        return {};
    }
    return createLcdSkinMask(image, rect, params, restrictMask, tables);
}

// Applies the body in one of two ways: a Mask16 body goes into the pixel pass as a cap, a body of
// another format is combined with the finished skin mask by a minimum. Without restrict_to_body,
// or with an empty body, the skin mask is returned as it was made.
XImageMask createSkinMask(const XImageInfo& image, int64_t left, int64_t top, int64_t right, int64_t bottom,
                          const SkinMaskParams& params, const XImageMask& bodyMask,
                          const XImageMask& restrictMask) {
    const LcdSkinMaskParams lcd = LcdSkinMaskParams::fromParams(params);
    const __XRectI rect{left, top, right - left, bottom - top};
    const bool limited = params.restrict_to_body && !bodyMask.isEmpty();
    // A 16-bit body limits the mask in the same pass, and no colour is looked at where the body is 0.
    const bool inPass = limited && bodyMask.image().pixelFormat() == XPixelFormats::Mask16;
    XImageMask skin;
    if (inPass) {
        const skincolor::LabTables& tables = skincolor::processLabTables();
        if (!tables.complete()) {
            logMessage(XLogLevel::error, "", "skin mask: the data pack tables are missing");
            return {};
        }
        skin = lcdSkinMaskWithin(image, rect, lcd, restrictMask, bodyMask, tables);
    } else {
        skin = createLcdSkinMask(image, rect, lcd, restrictMask);
    }
    if (skin.isEmpty() || !limited)
        return skin;
    // The limited mask covers the union of both rectangles, zero where either mask is absent: skin away
    // from every body is no skin at all (a rectangle that misses the body keeps a mask of zeros, never an
    // empty mask, which would read as "no limit").
    const __XRectI a = skin.rect(), b = bodyMask.rect();
    // Skin at 0 .. 100 and a body at 60 .. 160 give an area of 0 .. 160, in which only 60 .. 100
    // can hold values above 0.
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const __XRectI area{l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
    // When the body lies within the skin rectangle, the union is that rectangle, and the pass has
    // already written the zeros around the body.
    if (inPass && area == a)
        return skin;
    const XImageMask zeros = makeFilledMask(area, skin.image().pixelFormat(), 0.0f);
    if (zeros.isEmpty())
        return {};
    // The values were capped in the pass, so they only need copying onto the larger area of zeros.
    if (inPass)
        return XImage::copyMaskInRect(skin, a, zeros) ? zeros : XImageMask();
    // The minimum limits the skin to the body, and the maximum with zeros then spreads it over the
    // whole area without changing a value.
    const XImageMask overlap = combineMasks({skin, bodyMask}, XImageMaskCombineMinimum);
    return overlap.isEmpty() ? zeros : combineMasks({zeros, overlap}, XImageMaskCombineMaximum);
}

bool createSkinMaskRegion(CSelectedRegion& region, const CImageDataInfo& source, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, const SkinMaskParams& params,
                          const XImageMask& bodyMask, const XImageMask& restrictMask) {
    const XImageMask mask =
        createSkinMask(source.image(), left, top, right, bottom, params, bodyMask, restrictMask);
    if (mask.isEmpty())
        return false;
    CSelectedRegion filled = CSelectedRegion::FromMask(mask, false);
    if (!filled.mask().hasImage())
        return false;
    // Assigned only after both checks, so the caller's region keeps its content when the result is
    // false.
    region = filled;
    return true;
}

bool applyIncludeExcludeMasks(CSelectedRegion& newRegion, const CImageDataInfo& source, int32_t left,
                              int32_t top, int32_t right, int32_t bottom, const CSelectedRegion& current,
                              const std::vector<XImageMask>& includes,
                              const std::vector<XImageMask>& excludes) {
    // Without an image the size stays 0 x 0, which leaves nothing to cover below and ends in
    // false.
    const __XSizeI sourceSize = source.hasImage() ? __XSizeI{source.width(), source.height()} : __XSizeI{};
    // right and bottom are widened before the subtraction, so the extents cannot overflow 32 bits.
    const XImageMask edited =
        applyIncludeExcludeToMask(sourceSize, {left, top, int64_t{right} - left, int64_t{bottom} - top},
                                  current.placedMask(), includes, excludes);
    // The mask is also empty when no include or exclude meets the area, so false does not always
    // signal an error; newRegion has not been touched at this point.
    if (edited.isEmpty())
        return false;
    CImageDataInfo record;
    if (!record.setImage(edited.image()))
        return false;
    return CSelectedRegion::SetMaskImage(newRegion, edited.origin(), record, true);
}

namespace {

/// A refine mask and whether it raises (include) or lowers (exclude) the skin mask.
struct RefineEntry {
    XImageMask mask;
    bool add;
};

/// Applies the entries, the last first, to the 16-bit mask `out` placed at `bounds`: an include raises a
/// value to its own, an exclude lowers it to 65535 minus its own. False when a band fails.
bool applyRefineEntries(const XImageInfo& out, const __XRectI& bounds,
                        const std::vector<RefineEntry>& entries) {
    // The pass runs in the output's own coordinates, which start at 0, 0; bandAbs moves each band
    // by bounds into image coordinates, where the refine masks are placed.
    const uint64_t bands =
        _processImage(nullptr, out, out.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            const __XRectI bandAbs{band.x + bounds.x, band.y + bounds.y, band.width, band.height};
            // Includes come first in the list, so walking it backwards applies them last.
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                const __XRectI area = bandAbs.intersection(it->mask.rect());
                if (area.isEmpty())
                    continue;
                const XImageInfo m = it->mask.image();
                const __XTValue2DI mo = it->mask.origin();
                for (int64_t y = area.y; y < area.bottom(); ++y) {
                    uint16_t* dst = reinterpret_cast<uint16_t*>(out.pixelAddress(0, y - bounds.y));
                    for (int64_t x = area.x; x < area.right(); ++x) {
                        const uint16_t v = maskSample16(m, x - mo.x, y - mo.y);
                        uint16_t& d = dst[x - bounds.x];
                        // With d = 40000, an exclude of 65535 lowers it to 0 and an include of
                        // 50000 then raises it to 50000; in the other order the pixel would end at
                        // 0. A partial exclude of 20000 caps d at 45535.
                        d = it->add ? std::max(d, v)
                                    : std::min<uint16_t>(d, static_cast<uint16_t>(65535 - v));
                    }
                }
            }
        });
    return bands != 0;
}

} // namespace

XImageMask applyIncludeExcludeToMask(const __XSizeI& sourceSize, const __XRectI& maskRect,
                                     const XImageMask& current, const std::vector<XImageMask>& includes,
                                     const std::vector<XImageMask>& excludes) {
    // The result is a new mask and current is left as it is. An empty result covers three cases
    // that the caller cannot tell apart: nothing to apply, no area left, or a failure.
    if (includes.empty() && excludes.empty())
        return {};
    __XRectI clip{};
    if (!maskRect.isEmpty() && sourceSize.width > 0 && sourceSize.height > 0)
        clip = maskRect.intersection({0, 0, sourceSize.width, sourceSize.height});

    std::vector<RefineEntry> entries;
    __XRectI bounds = current.isEmpty() ? __XRectI{} : current.rect();
    for (const XImageMask& inc : includes) {
        if (inc.isEmpty())
            continue;
        // Only the part inside the clip may grow bounds: with a clip of 0 .. 120, current at 0 ..
        // 100 and an include at 80 .. 150, the overlap 80 .. 120 makes bounds 0 .. 120.
        const __XRectI overlap = inc.rect().intersection(clip);
        if (overlap.isEmpty())
            continue;
        if (bounds.isEmpty()) {
            bounds = overlap;
        } else {
            const int64_t l = std::min(bounds.x, overlap.x), t = std::min(bounds.y, overlap.y);
            const int64_t r = std::max(bounds.right(), overlap.right()),
                          b = std::max(bounds.bottom(), overlap.bottom());
            bounds = {l, t, r - l, b - t};
        }
        // Includes have to be added before the excludes, because applyRefineEntries walks the list
        // backwards and relies on that order to let includes win.
        entries.push_back({inc, true});
    }
    bounds = bounds.intersection(clip);
    // Without a current mask and without an include in the clip, there is nothing that an exclude
    // could lower.
    if (bounds.isEmpty())
        return {};
    // Exclude masks only lower values; they never grow the result.
    for (const XImageMask& exc : excludes)
        if (!exc.isEmpty() && !exc.rect().intersection(bounds).isEmpty())
            entries.push_back({exc, false});
    if (entries.empty())
        return {};

    // Starting from zeros makes the parts that an include adds outside current begin as no skin.
    XImageMask result = makeFilledMask(bounds, XPixelFormats::Mask16, 0.0f);
    if (result.isEmpty())
        return {};
    if (!current.isEmpty() && current.image().pixelFormat() == XPixelFormats::Mask16 &&
        !XImage::copyMaskInRect(current, bounds, result))
        return {};
    if (!current.isEmpty() && current.image().pixelFormat() != XPixelFormats::Mask16) {
        logMessage(XLogLevel::error, "", "skin mask: the current skin mask is not a 16-bit mask");
        return {};
    }

    return applyRefineEntries(result.image(), bounds, entries) ? result : XImageMask();
}

// Writes into the mask's own pixels, so whoever else uses that pixel block sees the lowered values
// too. When no exclude meets the mask the result is true, whereas applyIncludeExcludeToMask
// returns an empty mask if it finds no entry.
bool excludeMasksInPlace(const XImageMask& mask, const std::vector<XImageMask>& excludes) {
    if (mask.isEmpty() || mask.image().pixelFormat() != XPixelFormats::Mask16)
        return false;
    std::vector<RefineEntry> entries;
    for (const XImageMask& exc : excludes)
        if (!exc.isEmpty() && !exc.rect().intersection(mask.rect()).isEmpty())
            entries.push_back({exc, false});
    return entries.empty() || applyRefineEntries(mask.image(), mask.rect(), entries);
}

// Box and picked hold a low and a high value for each of three axes; widths holds the smallest and
// the largest allowed width in the same two places. Adding stretches the box towards the picked
// range on each axis, while removing cuts it back only where the smallest share is lost.
SkinColorBox clampSkinColorRange(const SkinColorBox& box, const SkinColorBox& picked,
                                 const SkinColorBox& widths, bool add) {
    SkinColorBox out = box;
    if (add) {
        for (int axis = 0; axis < 3; ++axis) {
            double& lo = out[2 * axis];
            double& hi = out[2 * axis + 1];
            const double maxWidth = widths[2 * axis + 1];
            // The largest width is kept by pulling in the opposite end: a box of 40 .. 60, a
            // picked range of 30 .. 35 and a largest width of 25 give 30 .. 55.
            if (lo >= picked[2 * axis]) {
                lo = picked[2 * axis];
                hi = std::min(hi, lo + maxWidth);
            } else if (hi <= picked[2 * axis + 1]) {
                hi = picked[2 * axis + 1];
                lo = std::max(lo, hi - maxWidth);
            }
        }
        return out;
    }
    // A picked range that misses the box on one axis shares no colour with it, so the box stays as
    // it is; ranges that only touch count as a miss.
    for (int axis = 0; axis < 3; ++axis)
        if (box[2 * axis] >= picked[2 * axis + 1] || box[2 * axis + 1] <= picked[2 * axis])
            return box;
    double ratio[3];
    double largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const double centre = (box[2 * axis] + box[2 * axis + 1]) / 2;
        const double pickedCentre = (picked[2 * axis] + picked[2 * axis + 1]) / 2;
        // The distance between the centres as a share of the box width: a box of 20 .. 60 and a
        // picked range of 50 .. 54 give 12 / 40 = 0.3. The largest share marks the axis where the
        // picked colour lies furthest out.
        ratio[axis] = std::fabs(centre - pickedCentre) / (box[2 * axis + 1] - box[2 * axis]);
        largest = std::max(largest, ratio[axis]);
    }
    for (int axis = 0; axis < 3; ++axis) {
        // The exact comparison works because largest is a copy of one of the ratios; axes that tie
        // are all cut.
        if (ratio[axis] != largest)
            continue;
        double& lo = out[2 * axis];
        double& hi = out[2 * axis + 1];
        const double minWidth = widths[2 * axis];
        const double centre = (box[2 * axis] + box[2 * axis + 1]) / 2;
        const double pickedCentre = (picked[2 * axis] + picked[2 * axis + 1]) / 2;
        // The end on the picked side moves to the near edge of the picked range, so 20 .. 60 with
        // 50 .. 54 picked becomes 20 .. 50. The smallest width takes precedence: if it is 35, hi
        // stops at 55 and the picked range stays inside.
        if (centre >= pickedCentre)
            lo = std::min(hi - minWidth, picked[2 * axis + 1]);
        else
            hi = std::max(lo + minWidth, picked[2 * axis]);
    }
    return out;
}
