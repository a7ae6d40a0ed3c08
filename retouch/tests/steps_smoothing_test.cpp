#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/model/XImageDataProvider.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "image/operators/XLocalHistogram.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/steps/SkinSmoothing.h"
#include "retouch/steps/SkinSmoothingMasks.h"
#include "retouch/tests/steps_test_util.h"

using namespace steps_test;

namespace {

const SkinLumRange kLum{0.3, 0.8};

// Full smoothing, and a shadow lift with a hue turn: the settings several tests run.
SkinDetailsParams fullSmoothing() {
    SkinDetailsParams d;
    d.smooth_amount = 100;
    return d;
}
SkinToneParams shadowAndHue() {
    SkinToneParams t;
    t.shadow = 30;
    t.hue = 20;
    return t;
}

// skinRetouch2 with the sliders of a record section and the tone values given.
bool smooth(const RetouchJobRunner& runner, const XImageInfo& src, const XImageInfo& dst,
            const SkinDetailsParams& d, double radius, const SkinToneParams& t, const XImageMask& skin,
            const XImageMask& tone = XImageMask(), const RetouchProgress& progress = {},
            const RetouchCancel& cancel = {}) {
    return skinRetouch2(runner, src, dst, {0, 0}, true, d.smooth_amount, d.smooth_fine, d.smooth_medium,
                        d.smooth_coarse, d.smooth_balance, radius, t.brightness, t.contrast, t.shadow,
                        t.highlight, t.hue, t.saturation, kLum, XImageMask(), RowSpanMask(skin),
                        RowSpanMask(tone), progress, cancel);
}

TEST(SkinSmoothing, ReductionFactorByRadius) {
    struct Case {
        double R;
        int64_t f0, f1, f2;
    };
    const Case cases[] = {{10, 1, 1, 1}, {20, 2, 1, 1}, {40, 4, 2, 1}, {64, 4, 4, 2}, {200, 4, 4, 4}};
    for (const Case& c : cases) {
        const SR2::RADIUSES r = SR2::RADIUSES::forRadius(c.R);
        EXPECT_EQ(SR2::reductionFactor(r[0], 4000), c.f0) << c.R;
        EXPECT_EQ(SR2::reductionFactor(r[1], 4000), c.f1) << c.R;
        EXPECT_EQ(SR2::reductionFactor(r[2], 4000), c.f2) << c.R;
    }
    EXPECT_EQ(SR2::reductionFactor(16, 4000), 1);
    EXPECT_EQ(SR2::reductionFactor(31.9, 4000), 2);
    EXPECT_EQ(SR2::reductionFactor(32, 4000), 4);
    EXPECT_EQ(SR2::reductionFactor(60, 50), 1); // not below the shorter side
}

TEST(SkinSmoothing, PreparedControlsAndLumaBounds) {
    const SR2::Controls c = SR2::Controls::prepare(150, -100, 50, 250, -300, 1, 2, 3, 4, 5, 500);
    EXPECT_EQ(c.amount, 100);
    EXPECT_EQ(c.fine, 200);
    EXPECT_EQ(c.medium, 50);
    EXPECT_EQ(c.coarse, 0);
    EXPECT_EQ(c.balance, -100);
    EXPECT_EQ(c.saturation, 100);
    double lo, hi;
    SR2::widenLumRange({0.2, 0.8}, lo, hi);
    EXPECT_NEAR(lo, 0.35, 1e-12);
    EXPECT_NEAR(hi, 0.65, 1e-12);
    SR2::widenLumRange({0.5, 0.5}, lo, hi); // at least 0.15 from the middle
    EXPECT_NEAR(lo, 0.35, 1e-12);
    EXPECT_NEAR(hi, 0.65, 1e-12);
    SR2::widenLumRange({-3, 5}, lo, hi); // inside -0.5 .. 1.5
    EXPECT_NEAR(lo, -0.5, 1e-12);
    EXPECT_NEAR(hi, 1.5, 1e-12);
}

TEST(SkinSmoothing, NothingToDoIsAnExactCopy) {
    const XImage src = skinPicture(90, 70);
    const XImage dst = garbage(XImage({50, 40}, XPixelFormats::BGR16));
    SkinDetailsParams d; // smooth_amount 0
    d.smooth_fine = 40;
    ASSERT_TRUE(skinRetouch2({}, src, dst, {30, 20}, true, 0, 40, 50, 0, 0, 12, 0, 0, 0, 0, 0, 0, kLum,
                             XImageMask(), {}, {}, {}, {}));
    EXPECT_TRUE(sameBytes(dst, XImageView(src, __XRectI{30, 20, 50, 40})));
}

TEST(SkinSmoothing, BadArguments) {
    const XImage src = skinPicture(40, 40);
    const XImage dst = garbage(src), before = copyOf(dst);
    const SkinToneParams t;
    SkinDetailsParams d;
    d.smooth_amount = 50;
    EXPECT_FALSE(smooth({}, src, dst, d, 0, t, XImageMask())); // radius not above 0
    EXPECT_FALSE(skinRetouch2({}, src, dst, {1, 0}, true, 50, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, kLum, {}, {},
                              {}, {}, {})); // outside the source
    const XImage grey8({40, 40}, XPixelFormats::BGR8);
    EXPECT_FALSE(smooth({}, grey8, grey8, d, 5, t, XImageMask()));
    EXPECT_TRUE(sameBytes(dst, before));
}

// Tone of one red, green, blue triple with neutral luma weights.
std::array<uint32_t, 3> toned(std::array<uint32_t, 3> rgb, const SR2::Controls& c) {
    SR2::toneAdjust(rgb.data(), c, 0.5f, 20000, 45000);
    return rgb;
}

SR2::Controls toneOnly(int64_t brightness, int64_t contrast, int64_t hue, int64_t saturation) {
    return SR2::Controls::prepare(0, 0, 0, 0, 0, brightness, contrast, 0, 0, hue, saturation);
}

TEST(SkinTone, GreyStaysGreyAndHueTurnsByATwelfth) {
    EXPECT_EQ(SR2::hueShift(100), 5461);
    EXPECT_EQ(SR2::hueShift(-100), -5461);
    EXPECT_EQ(SR2::hueShift(50), 1365);
    EXPECT_EQ(SR2::hueShift(0), 0);
    for (uint32_t g : {0u, 1u, 12345u, 32768u, 65535u})
        for (int64_t hue : {-100, 37, 100})
            EXPECT_EQ(toned({g, g, g}, toneOnly(0, 0, hue, 0)), (std::array<uint32_t, 3>{g, g, g})) << g;
    // Saturated and mid colours: the HSL hue moves by the shift, within rounding.
    const std::array<uint32_t, 3> colours[] = {
        {50000, 30000, 20000}, {20000, 45000, 30000}, {25000, 20000, 52000}, {60000, 12000, 40000}};
    for (const auto& c : colours)
        for (int64_t hue : {-100, 100}) {
            uint32_t h0, s0, h1, s1;
            SR2::rgbToHsl16(c.data(), h0, s0);
            const auto out = toned(c, toneOnly(0, 0, hue, 0));
            SR2::rgbToHsl16(out.data(), h1, s1);
            const int64_t turned = ((static_cast<int64_t>(h1) - h0) % 65536 + 65536 + 32768) % 65536 - 32768;
            EXPECT_NEAR(turned, hue > 0 ? 5461 : -5461, 12) << c[0] << "," << c[1] << "," << c[2];
            EXPECT_NEAR(static_cast<double>(s1), s0, 40);
        }
}

TEST(SkinTone, ExtremesStayInRange) {
    // Negative contrast pulls a channel away from its overlay value; it must not wrap.
    EXPECT_EQ(toned({65535, 0, 0}, toneOnly(0, -100, 0, 0))[0], 65535u);
    const auto dark = toned({3000, 60000, 60000}, toneOnly(0, -100, 0, 0));
    EXPECT_EQ(dark[0], 0u);
    EXPECT_LE(dark[1], 65535u);
    for (int64_t b : {-100, 100})
        for (int64_t s : {-100, 100}) {
            const auto v = toned({65535, 20000, 0}, toneOnly(b, 100, 30, s));
            for (uint32_t x : v)
                EXPECT_LE(x, 65535u);
        }
    // Brightness moves the value toward the raising or lowering curve by half at most.
    EXPECT_GT(toned({30000, 30000, 30000}, toneOnly(100, 0, 0, 0))[0], 30000u);
    EXPECT_LT(toned({30000, 30000, 30000}, toneOnly(-100, 0, 0, 0))[0], 30000u);
    // Saturation -100 halves the HSL saturation.
    uint32_t h, s0, s1;
    const std::array<uint32_t, 3> warm{40000, 30000, 20000};
    SR2::rgbToHsl16(warm.data(), h, s0);
    SR2::rgbToHsl16(toned(warm, toneOnly(0, 0, 0, -100)).data(), h, s1);
    EXPECT_NEAR(static_cast<double>(s1), s0 / 2.0, 8);
}

// One-tile composite over synthetic bands: bands 0..2 hold `base`, bands 3 and 4 hold `fine`, masks 0.
// Band mask j over the tile as a 16-bit image, however it is held (whole, reduced, or whole at 8 bits).
XImageInfo maskImage(const SR2::BandMasks& masks, size_t j) {
    return masks.isPlane(j) ? masks.planes[j]->blurredRect() : masks[j];
}

XImage compositeWith(const XImage& src, uint16_t base, uint16_t fine, int64_t balance) {
    SR2::Bands bands;
    SR2::BandMasks masks;
    for (int k = 0; k < 5; ++k) {
        const uint16_t v = k < 3 ? base : fine;
        bands[k] = makeImage(src.width(), src.height(),
                             [v](int64_t, int64_t, uint16_t* c) { c[0] = c[1] = c[2] = v; });
    }
    for (int j = 0; j < 4; ++j)
        masks[j] = makeFilledImage16(src.size(), 0);
    const XImage dst(src.size(), src.pixelFormat());
    const SR2::Controls c = SR2::Controls::prepare(100, 0, 50, 0, balance, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(SR2::composite(src, dst, {0, 0}, src.rect(), XImageMask(), {}, {}, bands, masks, true, c,
                               20000, 45000));
    return dst;
}

TEST(SkinComposite, BalanceExtremes) {
    const XImage src = skinPicture(8, 8);
    // Balance +100: dark skin (base luma 0) keeps the source, bright skin (luma 1) gets the full effect.
    EXPECT_TRUE(sameBytes(compositeWith(src, 0, 30000, 100), src));
    const XImage fullBright = compositeWith(src, 65535, 30000, 0);
    EXPECT_FALSE(sameBytes(fullBright, src));
    EXPECT_LE(maxDifference(compositeWith(src, 65535, 30000, 100), fullBright), 1);
    // Balance -100: the reverse.
    EXPECT_TRUE(sameBytes(compositeWith(src, 65535, 30000, -100), src));
    EXPECT_LE(maxDifference(compositeWith(src, 0, 30000, -100), compositeWith(src, 0, 30000, 0)), 1);
}

TEST(SkinComposite, BlendMaskLimitsTheWrite) {
    const XImage src = skinPicture(20, 10);
    const XImage dst = garbage(src);
    SR2::Bands bands;
    SR2::BandMasks masks;
    const SR2::Controls c = SR2::Controls::prepare(0, 0, 0, 0, 0, 0, 0, 0, 0, 60, 0);
    const XImageMask blend(makeFilledImage16({5, 10}, 65535), __XTValue2DI{4, 0});
    ASSERT_TRUE(
        SR2::composite(src, dst, {0, 0}, src.rect(), blend, {}, {}, bands, masks, false, c, 0, 65535));
    EXPECT_EQ(sample(dst, 3, 5, 0), 0x5a5a); // outside the blend mask: not written at all
    EXPECT_EQ(sample(dst, 9, 5, 0), 0x5a5a);
    EXPECT_NE(sample(dst, 6, 5, 1), sample(src, 6, 5, 1)); // green: the hue turn keeps blue, the minimum
}

// Rows of an enlarged band hold what the whole enlargement (along the rows, then the columns) holds, for
// any stripe and column range, including the clamped taps at the reduced image's edges.
TEST(SkinSmoothing, EnlargedBandRowsMatchTheEnlargedImage) {
    const XImage reduced = makeImage(13, 11, [](int64_t x, int64_t y, uint16_t* rgb) {
        const uint32_t hash = static_cast<uint32_t>(x * 7919u ^ y * 104729u) * 2654435761u;
        rgb[0] = static_cast<uint16_t>(hash >> 16);
        rgb[1] = static_cast<uint16_t>(x * 5000 + y * 13);
        rgb[2] = (hash & 1) != 0 ? 65535 : 0; // steps the weights would overshoot without the clamp
    });
    struct Case {
        int64_t factor;
        __XTValue2DI offset;
        __XSizeI size;
    };
    const Case cases[] = {
        {4, {8, 8}, {36, 28}}, {4, {3, 5}, {49, 41}}, {2, {0, 0}, {26, 22}}, {2, {5, 1}, {21, 19}}};
    for (const Case& c : cases) {
        const XImage wide = SR2::zoomInHori(reduced, c.size.width, c.factor, c.offset.x);
        const XImage whole = SR2::zoomInHori(wide, c.size.height, c.factor, c.offset.y);
        ASSERT_FALSE(whole.isEmpty());
        const SR2::EnlargedBand band(reduced, c.factor, c.offset, c.size);
        ASSERT_TRUE(band.size() == c.size);
        std::vector<uint16_t> rows, scratch;
        const std::pair<int64_t, int64_t> spans[] = {
            {0, 1}, {0, 7}, {5, 17}, {c.size.height - 3, c.size.height}};
        for (const std::pair<int64_t, int64_t>& ys : spans)
            for (const std::pair<int64_t, int64_t>& xs : {std::pair<int64_t, int64_t>{0, c.size.width},
                                                          std::pair<int64_t, int64_t>{3, c.size.width - 2}}) {
                const int64_t n = xs.second - xs.first;
                rows.assign(static_cast<size_t>((ys.second - ys.first) * n * 3), 0x5a5a);
                band.read(ys.first, ys.second, xs.first, xs.second, rows.data(), scratch);
                for (int64_t y = ys.first; y < ys.second; ++y) {
                    const auto* expected = reinterpret_cast<const uint16_t*>(whole.pixelAddress(xs.first, y));
                    const uint16_t* got = rows.data() + (y - ys.first) * n * 3;
                    ASSERT_TRUE(std::equal(got, got + n * 3, expected))
                        << "factor " << c.factor << ", row " << y << ", columns " << xs.first;
                }
            }
    }
}

// Bands of one reduction factor share the first one's reduced Lab image: each enlarged band holds, row for
// row, the median of its own area reduced afresh (two box reductions of the Lab image over its area, the
// median at the reduced radius, enlarged from its area's grid), for processing rectangles inside the
// photo, against its far edges (ragged last boxes) and over all of it.
TEST(SkinSmoothing, BandsOfOneFactorShareTheirReduction) {
    const XImage src = skinPicture(301, 211);
    const SR2::RADIUSES radii = SR2::RADIUSES::forRadius(200);
    const RGBLabConverter& converter = RGBLabConverter::shared();
    const __XRectI whole = src.rect();
    auto ceilDiv = [](int64_t a, int64_t b) { return (a + b - 1) / b; };
    for (const __XRectI& P :
         {__XRectI{37, 29, 150, 101}, __XRectI{120, 90, 181, 121}, whole, __XRectI{3, 5, 297, 199}}) {
        XProgressUpdater updater{0, 1000, {}, {}};
        SR2::Bands bands;
        ASSERT_TRUE(SR2::buildBands(bands, src, P, radii, converter, true, updater));
        const int64_t g0 = static_cast<int64_t>(std::ceil(radii[0] / 4)) * 4;
        for (size_t i = 0; i < 3; ++i) {
            const int64_t f = SR2::reductionFactor(radii[i], 211);
            ASSERT_EQ(f, 4) << i;
            ASSERT_FALSE(bands.enlarged[i].isEmpty()) << i;
            const __XRectI A = __XRectI{P.x / f * f - 2 * f, P.y / f * f - 2 * f,
                                        ceilDiv(P.width, f) * f + 4 * f, ceilDiv(P.height, f) * f + 4 * f}
                                   .intersection(whole);
            const int64_t g = static_cast<int64_t>(std::ceil(radii[i] / static_cast<double>(f))) * f;
            const __XRectI E{A.x - g, A.y - g, A.width + 2 * g, A.height + 2 * g},
                E0{A.x - g0, A.y - g0, A.width + 2 * g0, A.height + 2 * g0};
            const __XRectI area = E.intersection(whole), labArea = E0.intersection(whole);
            const XImage lab = SR2::convertToLab(src, labArea, converter);
            const XImageView view(lab, {area.x - labArea.x, area.y - labArea.y, area.width, area.height});
            const XImage reduced = SR2::zoomOutHori(SR2::zoomOutHori(view, ceilDiv(area.width, f), f),
                                                    ceilDiv(area.height, f), f);
            XImage filtered({ceilDiv(A.width, f), ceilDiv(A.height, f)}, lab.pixelFormat());
            ASSERT_TRUE(localHistogram(reduced, filtered, {(A.x - area.x) / f, (A.y - area.y) / f},
                                       LHM_MEDIAN, 1.0 / 15, radii[i] / static_cast<double>(f), {}));
            const SR2::EnlargedBand fresh(filtered, f, {P.x - A.x, P.y - A.y}, {P.width, P.height});
            std::vector<uint16_t> got(static_cast<size_t>(P.width * P.height * 3)), want(got.size()), scratch;
            bands.enlarged[i].read(0, P.height, 0, P.width, got.data(), scratch);
            fresh.read(0, P.height, 0, P.width, want.data(), scratch);
            EXPECT_TRUE(got == want) << "band " << i << " over " << P.x << "," << P.y;
        }
    }
}

// A picture wider than two column blocks (the last one ragged), a tile rectangle inside, and its bands,
// with an enlarged band of each factor.
struct ColumnBlockPicture {
    XImage src = skinPicture(2 * SR2::kBandStripeColumns + 317, 44);
    __XRectI P = src.rect(), T{5, 3, src.width() - 11, 37};
    SR2::RADIUSES radii = SR2::RADIUSES::forRadius(36);
    XProgressUpdater updater{0, 1000, {}, {}};
    SR2::Bands bands;
    bool made = SR2::buildBands(bands, src, P, radii, RGBLabConverter::shared(), true, updater) &&
                !bands.enlarged[0].isEmpty() && !bands.enlarged[1].isEmpty();
};

// The band passes take their rows in blocks of columns: the masks (and the whole bands turned to working
// colours over the tile) equal those of the pass over whole rows followed by the blur into a separate
// image (the masks, held whole at 8 bits, within a level of 8 bits: rounded before the blur and after
// it), and the composite equals composites of parts narrower than one block, given the masks as 16-bit
// images of the same samples.
TEST(SkinSmoothing, ColumnBlocksGiveTheWholeRowForm) {
    ColumnBlockPicture picture;
    ASSERT_TRUE(picture.made);
    const XImage& src = picture.src;
    const __XRectI P = picture.P, T = picture.T;
    const SR2::RADIUSES radii = picture.radii;
    const RGBLabConverter& converter = RGBLabConverter::shared();
    XProgressUpdater& updater = picture.updater;
    SR2::Bands& bands = picture.bands;
    SR2::Bands reference = bands;
    for (size_t k = 0; k < 5; ++k)
        if (bands.enlarged[k].isEmpty())
            reference[k] = copyOf(bands[k]);
    SR2::BandMasks masks;
    ASSERT_TRUE(SR2::createMasks(bands, masks, T, radii, converter, updater));

    // The pass over whole rows, then each mask blurred into an image of its own.
    reference.toWorking = bands.toWorking;
    const retouch_detail::BandMaskRowRoutine maskRow =
        retouch_detail::bandMaskRowRoutine(retouch_detail::bestRetouchSimd());
    std::array<XImage, 3> raw;
    for (XImage& r : raw)
        r = XImage(src.size(), XPixelFormats::Mask16);
    SR2::BandRows rows(reference);
    for (int64_t y0 = 0; y0 < src.height(); y0 += SR2::kBandStripeRows) {
        const int64_t y1 = std::min(y0 + SR2::kBandStripeRows, src.height());
        rows.fill(y0, y1, 0, src.width());
        for (int64_t y = y0; y < y1; ++y) {
            retouch_detail::BandMaskRow row;
            for (size_t k = 0; k < 5; ++k)
                row.bands[k] = rows.row(k, y);
            for (size_t j = 0; j < 3; ++j)
                row.masks[j] = reinterpret_cast<uint16_t*>(raw[j].pixelAddress(0, y));
            row.width = src.width();
            row.toWorkingBands = reference.wholeBands();
            if (y >= T.y && y < T.bottom())
                row.toWorkingBegin = T.x, row.toWorkingEnd = T.right();
            maskRow(row, reference.toWorking, 0, src.width());
        }
    }
    std::array<XImageInfo, 3> wide;
    for (size_t j = 0; j < 3; ++j) {
        XImageInfo blurred;
        ASSERT_TRUE(fastGaussianBlurImage(raw[j], T, blurred, radii[j]));
        ASSERT_TRUE(masks.isPlane(j) && masks.planes[j]->isEightBitWhole()) << "mask " << j;
        wide[j] = maskImage(masks, j);
        ASSERT_TRUE(wide[j].size() == blurred.size()) << "mask " << j;
        EXPECT_LE(maxDifference(wide[j], blurred), 257) << "mask " << j;
    }
    for (size_t k = 3; k < 5; ++k)
        EXPECT_TRUE(sameBytes(XImageView(bands[k], T), XImageView(reference[k], T))) << "band " << k;

    // The composite of the whole tile against composites of parts narrower than one block.
    const SR2::Controls controls = SR2::Controls::prepare(100, 30, 60, 20, 10, 5, 10, 30, -20, 20, 10);
    const XImage whole({T.width, T.height}, src.pixelFormat()), parts({T.width, T.height}, src.pixelFormat());
    ASSERT_TRUE(SR2::composite(src, whole, {T.x, T.y}, P, XImageMask(), {}, {}, bands, masks, true, controls,
                               20000, 50000));
    for (int64_t x = 0; x < T.width; x += 300) {
        const __XRectI part{x, 0, std::min<int64_t>(300, T.width - x), T.height};
        SR2::BandMasks partMasks;
        for (size_t j = 0; j < 3; ++j)
            partMasks[j] = XImageView(wide[j], part);
        ASSERT_TRUE(SR2::composite(src, XImageView(parts, part), {T.x + x, T.y}, P, XImageMask(), {}, {},
                                   bands, partMasks, true, controls, 20000, 50000));
    }
    EXPECT_TRUE(sameBytes(whole, parts));
    EXPECT_FALSE(sameBytes(whole, XImageView(src, T)));
}

// A pixel's result does not depend on which of its neighbours the composite goes on with: under a blend
// mask of runs (empty and full rows, runs from and to the edges of the column blocks, single pixels), the
// composite is the source blended with the composite under no mask, in place as well.
TEST(SkinSmoothing, CompositeOfUsedRunsIsTheWholeOneBlended) {
    ColumnBlockPicture picture;
    ASSERT_TRUE(picture.made);
    const XImage& src = picture.src;
    const __XRectI P = picture.P, T = picture.T;
    const SR2::Bands& bands = picture.bands;
    SR2::BandMasks masks;
    ASSERT_TRUE(
        SR2::createMasks(picture.bands, masks, T, picture.radii, RGBLabConverter::shared(), picture.updater));
    const SR2::Controls controls = SR2::Controls::prepare(100, 30, 60, 20, 10, 5, 10, 30, -20, 20, 10);
    const XImage whole({T.width, T.height}, src.pixelFormat());
    ASSERT_TRUE(SR2::composite(src, whole, {T.x, T.y}, P, XImageMask(), {}, {}, bands, masks, true, controls,
                               20000, 50000));

    // The blend mask over the source, by row.
    const int64_t block = SR2::kBandStripeColumns, w = src.width();
    const XImage blendImage = makeFilledImage16(src.size(), 0);
    for (int64_t y = 0; y < src.height(); ++y) {
        uint16_t* m = reinterpret_cast<uint16_t*>(blendImage.pixelAddress(0, y));
        auto run = [&](int64_t x0, int64_t x1) {
            for (int64_t x = x0; x < x1; ++x)
                m[x] = static_cast<uint16_t>(1 + (x * 997 + y * 131) % 65535);
        };
        switch (y % 6) {
        case 0: // empty
            break;
        case 1: // full in the first rows only: the blocks below use some of their columns alone
            if (y < 8)
                run(0, w);
            break;
        case 2: // from a block's edge (tile columns) into the next block
            run(T.x + block, T.x + block + 171);
            break;
        case 3: // to a block's edge, and to the tile's end
            run(T.x + 300, T.x + block);
            run(T.x + 2 * block + 9, w);
            break;
        case 4: // single pixels, the tile's first and last among them
            for (int64_t x = T.x; x < T.right(); x += 37)
                run(x, x + 1);
            run(T.right() - 1, T.right());
            break;
        default: // a run across two blocks' edge, odd length
            run(T.x + block - 13, T.x + block + 8);
            break;
        }
    }
    const XImageMask blend(blendImage, __XTValue2DI{0, 0});
    const XImage out({T.width, T.height}, src.pixelFormat());
    ASSERT_TRUE(
        SR2::composite(src, out, {T.x, T.y}, P, blend, {}, {}, bands, masks, true, controls, 20000, 50000));
    const XImage inPlace = copyOf(src);
    ASSERT_TRUE(SR2::composite(inPlace, XImageView(inPlace, T), {T.x, T.y}, P, blend, {}, {}, bands, masks,
                               true, controls, 20000, 50000));
    const XImage expected({T.width, T.height}, src.pixelFormat());
    const int64_t channels = static_cast<int64_t>(src.channelCount());
    for (int64_t y = 0; y < T.height; ++y) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(src.pixelAddress(T.x, T.y + y));
        const uint16_t* c = reinterpret_cast<const uint16_t*>(whole.pixelAddress(0, y));
        const uint16_t* m = reinterpret_cast<const uint16_t*>(blendImage.pixelAddress(T.x, T.y + y));
        uint16_t* e = reinterpret_cast<uint16_t*>(expected.pixelAddress(0, y));
        for (int64_t x = 0; x < T.width; ++x)
            for (int64_t k = 0; k < channels; ++k)
                e[x * channels + k] = static_cast<uint16_t>(
                    k < 3 ? retouch_detail::blend16(s[x * channels + k], c[x * channels + k], m[x])
                          : s[x * channels + k]);
    }
    EXPECT_TRUE(sameBytes(out, expected));
    EXPECT_TRUE(sameBytes(XImageView(inPlace, T), expected));
    EXPECT_FALSE(sameBytes(expected, XImageView(src, T)));
}

// The smoothing reads its skin and tone masks' outside as 0: the masks cropped to their samples above 0
// give the same pixels.
TEST(SkinSmoothing, MasksCroppedToTheirSamplesAbove0GiveTheSamePixels) {
    const XImage src = skinPicture(150, 120);
    const XImage skin = makeFilledImage16({150, 120}, 0), tone = makeFilledImage16({150, 120}, 0);
    for (int64_t y = 30; y < 90; ++y)
        for (int64_t x = 40; x < 110; ++x) {
            *reinterpret_cast<uint16_t*>(skin.pixelAddress(x, y)) = static_cast<uint16_t>(600 * (x - 39));
            *reinterpret_cast<uint16_t*>(tone.pixelAddress(x - 20, y + 15)) =
                static_cast<uint16_t>(500 * (y - 29));
        }
    const XImageMask skinMask(skin, __XTValue2DI{0, 0}), toneMask(tone, __XTValue2DI{0, 0});
    const XImageMask skinPart = cropMaskToActualBounds(skinMask), tonePart = cropMaskToActualBounds(toneMask);
    ASSERT_EQ(skinPart.rect(), (__XRectI{40, 30, 70, 60}));
    ASSERT_EQ(tonePart.rect(), (__XRectI{20, 45, 70, 60}));
    const SkinDetailsParams d = fullSmoothing();
    const SkinToneParams t = shadowAndHue();
    const XImage full(src.size(), src.pixelFormat()), cropped(src.size(), src.pixelFormat());
    ASSERT_TRUE(smooth({}, src, full, d, 24, t, skinMask, toneMask));
    ASSERT_TRUE(smooth({}, src, cropped, d, 24, t, skinPart, tonePart));
    EXPECT_TRUE(sameBytes(full, cropped));
    EXPECT_FALSE(sameBytes(full, src));
}

// Over its own source the smoothing gives what a separate destination gets from one tile (a tile edge
// asked for is not taken then: a later tile would read what an earlier one wrote), and leaves the source
// outside the destination as it was.
TEST(SkinSmoothing, InPlaceEqualsASeparateDestination) {
    const XImage src = skinPicture(150, 120);
    const SkinDetailsParams d = fullSmoothing();
    const SkinToneParams t = shadowAndHue();
    for (const double radius : {12.0, 40.0})
        for (const __XRectI rect : {src.rect(), __XRectI{20, 10, 100, 90}}) {
            const XImage separate({rect.width, rect.height}, src.pixelFormat());
            ASSERT_TRUE(skinRetouch2(edgeRunner(0), src, separate, {rect.x, rect.y}, true, d.smooth_amount, 0,
                                     0, 0, 0, radius, 0, 0, t.shadow, 0, t.hue, 0, kLum, XImageMask(), {}, {},
                                     {}, {}));
            const XImage own = copyOf(src);
            const XImageView view(own, rect);
            ASSERT_TRUE(skinRetouch2(edgeRunner(48), own, view, {rect.x, rect.y}, true, d.smooth_amount, 0, 0,
                                     0, 0, radius, 0, 0, t.shadow, 0, t.hue, 0, kLum, XImageMask(), {}, {},
                                     {}, {}));
            EXPECT_TRUE(sameBytes(view, separate)) << radius << ", " << rect.width;
            EXPECT_FALSE(sameBytes(view, XImageView(src, rect)));
            for (int64_t y = 0; y < src.height(); ++y)
                for (int64_t x = 0; x < src.width(); ++x)
                    if (x < rect.x || y < rect.y || x >= rect.right() || y >= rect.bottom()) {
                        ASSERT_EQ(sample(own, x, y, 1), sample(src, x, y, 1)) << x << ", " << y;
                    }
        }
}

// Over a picture whose smoothing holds band masks reduced (factors 16 and 8, the third whole), made in
// stripes of rows with a shorter last one, and the two finest bands made with each stripe from the Lab
// image, the smoothing gives the pixels of the whole-image form that the kept bands of a view take (whole
// bands, whole masks) within a few 16-bit steps (the finest bands' blur starts its recursion elsewhere),
// and the same pixels over its own source.
TEST(SkinSmoothing, StripedMasksAndFineBandsGiveTheWholeImagesPixels) {
    const XImage src = skinPicture(2400, 1210);
    const SkinDetailsParams d = fullSmoothing();
    const SkinToneParams t = shadowAndHue();
    const double radius = 300;
    ASSERT_EQ(smoothBlurFactor(radius), 16);
    ASSERT_EQ(smoothBlurFactor(radius / 2), 8);
    ASSERT_EQ(smoothBlurFactor(0.3 * radius), 1);
    auto run = [&](const XImageInfo& from, const XImageInfo& to, SR2::BandCache* cache) {
        return skinRetouch2(edgeRunner(0), from, to, {0, 0}, true, d.smooth_amount, 20, 40, 10, 0, radius, 0,
                            0, t.shadow, 0, t.hue, 0, kLum, XImageMask(), {}, {}, {}, {}, cache);
    };
    const XImage striped(src.size(), src.pixelFormat()), whole(src.size(), src.pixelFormat());
    SR2::BandCache cache;
    ASSERT_TRUE(run(src, striped, nullptr));
    ASSERT_TRUE(run(src, whole, &cache));
    EXPECT_FALSE(cache.isEmpty());
    EXPECT_LE(maxDifference(striped, whole), 16);
    EXPECT_FALSE(sameBytes(striped, src));
    const XImage own = copyOf(src);
    ASSERT_TRUE(run(own, own, nullptr));
    EXPECT_TRUE(sameBytes(own, striped));
}

// The two finest bands made a stripe at a time over the columns their readers take give, at those columns,
// the bands made over whole rows: columns inside the band, against its left or right edge, a single one,
// columns that move from stripe to stripe (the rows carried from one stripe to the next hold other
// columns), stripes with none at all, a band narrower than the blurs' run-on, a processing rectangle
// inside the Lab image's. Stripes made for the band masks alone hold the coarser band's rows and no
// finest band. (The columns read come out within a 16-bit step of the whole rows' samples, and rarely
// off by that: the blurs' recursion along the rows starts elsewhere.)
TEST(SkinSmoothing, FineBandStripesOverTheColumnsReadGiveTheWholeRowsBands) {
    using Spans = std::vector<std::array<int64_t, 2>>;
    struct Case {
        const char* name;
        __XSizeI size;
        __XRectI inLab; // the processing rectangle inside the Lab image (the source's whole)
        double radius;  // the smoothing's: the bands' are 0.05 and 0.02 of it
        int64_t stripeRows;
        int64_t first, end, move; // the band columns row y reads: [first, end) moved by y * move / 4
        int64_t top, bottom;      // the band rows that read any
    };
    const Case cases[] = {
        {"inside", {300, 160}, {0, 0, 300, 160}, 140, 32, 90, 170, 0, 0, 160},
        {"moving", {300, 170}, {12, 9, 270, 150}, 140, 40, 40, 120, 3, 0, 150},
        {"left edge", {260, 120}, {0, 0, 260, 120}, 200, 32, 0, 30, 0, 0, 120},
        {"right edge", {260, 120}, {0, 0, 260, 120}, 200, 32, 150, 260, 1, 0, 120},
        {"one column", {200, 100}, {5, 5, 190, 90}, 60, 25, 77, 78, 0, 0, 90},
        {"some stripes", {240, 150}, {0, 0, 240, 150}, 140, 32, 50, 60, 0, 70, 90},
        {"narrow", {23, 90}, {0, 0, 23, 90}, 140, 32, 6, 9, 0, 0, 90},
    };
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (const Case& c : cases) {
        const XImage src = skinPicture(c.size.width, c.size.height);
        const __XRectI& in = c.inLab;
        auto used = std::make_shared<Spans>();
        for (int64_t y = 0; y < in.height; ++y)
            used->push_back(y < c.top || y >= c.bottom
                                ? std::array<int64_t, 2>{0, 0}
                                : std::array<int64_t, 2>{c.first + y * c.move / 4,
                                                         std::min(in.width, c.end + y * c.move / 4)});
        // The stripes made three ways: over whole rows, over the columns read, for the masks alone.
        std::array<SR2::Bands, 3> ways;
        for (size_t w = 0; w < ways.size(); ++w) {
            ways[w].labSource = SR2::Bands::LabSource{src,
                                                      &converter,
                                                      src.rect(),
                                                      in,
                                                      {0.05 * c.radius, 0.02 * c.radius},
                                                      XImage(),
                                                      0,
                                                      0,
                                                      w == 1 ? used : nullptr};
            ways[w].startStripes();
        }
        int64_t read = 0, off = 0;
        for (int64_t y0 = 0; y0 < in.height; y0 += c.stripeRows) {
            const int64_t y1 = std::min(y0 + c.stripeRows, in.height);
            for (size_t w = 0; w < ways.size(); ++w)
                ASSERT_TRUE(ways[w].makeStripe(y0, y1, w != 2)) << c.name;
            EXPECT_TRUE(ways[2][4].isEmpty());
            std::array<SR2::BandRows, 3> rows{SR2::BandRows(ways[0]), SR2::BandRows(ways[1]),
                                              SR2::BandRows(ways[2])};
            for (SR2::BandRows& r : rows)
                r.fill(y0, y1, 0, in.width);
            for (int64_t y = y0; y < y1; ++y) {
                const std::array<int64_t, 2> span = (*used)[static_cast<size_t>(y)];
                // The masks' stripes: the coarser band of every column, as the whole rows hold it.
                ASSERT_TRUE(
                    std::equal(rows[2].row(3, y), rows[2].row(3, y) + 3 * in.width, rows[0].row(3, y)))
                    << c.name << ", row " << y;
                for (int64_t x = span[0]; x < span[1]; ++x)
                    for (size_t k = 3; k < 5; ++k)
                        for (int64_t ch = 0; ch < 3; ++ch) {
                            const int d =
                                std::abs(rows[1].row(k, y)[3 * x + ch] - rows[0].row(k, y)[3 * x + ch]);
                            ASSERT_LE(d, 1) << c.name << ", band " << k << " at " << x << ", " << y;
                            ++read;
                            off += d;
                        }
            }
        }
        EXPECT_GT(read, 0) << c.name;
        EXPECT_LT(off * 1000, read) << c.name;
    }
    // A table of another row count than the rectangle's names every column.
    SR2::Bands::LabSource odd;
    odd.inLab = {0, 0, 50, 10};
    odd.used = std::make_shared<Spans>(3, std::array<int64_t, 2>{5, 6});
    EXPECT_EQ(odd.usedSpan(0, 10, 0), (std::array<int64_t, 2>{0, 50}));
}

// A stripe made after the one above it (its first Lab rows carried over, the columns beside them made)
// holds exactly the stripe made afresh, for the masks (one band, over the Lab rows) and for the composite
// (the coarser band over a copy of the rows): columns read that widen and narrow down the picture, and
// memory that held other bytes each way.
TEST(SkinSmoothing, StripesOverCarriedRowsEqualStripesMadeAfresh) {
    const XImage src = skinPicture(420, 700);
    const __XRectI in{10, 6, 400, 690};
    auto used = std::make_shared<std::vector<std::array<int64_t, 2>>>();
    for (int64_t y = 0; y < in.height; ++y) {
        const int64_t widen = y < 400 ? y / 4 : (700 - y) / 4;
        used->push_back({std::max<int64_t>(0, 150 - widen), std::min<int64_t>(in.width, 190 + widen)});
    }
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (const bool finest : {false, true}) {
        std::array<SR2::Bands, 2> ways;
        for (SR2::Bands& way : ways) {
            way.labSource =
                SR2::Bands::LabSource{src, &converter, src.rect(), in, {7.0, 2.8}, XImage(), 0, 0, used};
            way.startStripes();
        }
        for (int64_t y0 = 0; y0 < in.height; y0 += 128) {
            const int64_t y1 = std::min(y0 + 128, in.height);
            image_buffer_pool::fillTakenBuffers(0x5A);
            const bool carried = ways[0].makeStripe(y0, y1, finest, 20);
            ways[1].startStripes();
            image_buffer_pool::fillTakenBuffers(0xA5);
            const bool afresh = ways[1].makeStripe(y0, y1, finest, 20);
            image_buffer_pool::fillTakenBuffers(-1);
            ASSERT_TRUE(carried && afresh);
            ASSERT_EQ(ways[0].stripeLeft, ways[1].stripeLeft);
            for (size_t k = 3; k < (finest ? 5u : 4u); ++k) {
                const XImageInfo &a = ways[0][k], &b = ways[1][k];
                ASSERT_EQ(a.size(), b.size());
                for (int64_t y = 0; y < a.height(); ++y)
                    ASSERT_TRUE(std::equal(retouch_detail::row16(a, y),
                                           retouch_detail::row16(a, y) + 3 * a.width(),
                                           retouch_detail::row16(b, y)))
                        << (finest ? "composite" : "masks") << ", band " << k << ", row " << y0 + y;
            }
        }
    }
}

// A picture whose shorter side is below the radius (the coarsest band then is not reduced) while the
// band masks would be held reduced is smoothed all the same.
TEST(SkinSmoothing, ShorterSideBelowTheRadius) {
    const XImage src = skinPicture(60, 700), out(src.size(), src.pixelFormat());
    ASSERT_GT(StripedSmoothBlur::factorFor(src.size(), 140), 1);
    ASSERT_TRUE(smooth({}, src, out, fullSmoothing(), 140, shadowAndHue(), XImageMask()));
    EXPECT_FALSE(sameBytes(out, src));
}

// A picture of which the composite reads some columns in some rows.
struct ReadColumns {
    const char* name;
    __XSizeI size;
    int64_t first, end, top, bottom; // the columns each of the rows [top, bottom) reads

    /// The table of the columns each row reads, for Bands::LabSource::used.
    std::shared_ptr<std::vector<std::array<int64_t, 2>>> table() const {
        auto used = std::make_shared<std::vector<std::array<int64_t, 2>>>(static_cast<size_t>(size.height));
        for (int64_t y = top; y < bottom; ++y)
            (*used)[static_cast<size_t>(y)] = {first, end};
        return used;
    }
};

// Band masks made where the composite reads (within three times the largest radius of its pixels, 0
// further away) give, at the pixels it reads, the masks made over the whole picture within a few 16-bit
// steps (the blurs' single-precision recursion carries a rounding of the other samples along), or, held at
// 8 bits, within one 8-bit level (such a step can turn a rounding): pixels in the middle, against the left
// or the right edge, in some rows alone, of a narrow picture.
TEST(SkinSmoothing, BandMasksMadeWhereReadGiveTheWholeMasks) {
    const ReadColumns cases[] = {
        {"middle", {1100, 250}, 520, 560, 0, 250},      {"left edge", {1000, 250}, 0, 30, 0, 250},
        {"right edge", {1000, 250}, 970, 1000, 0, 250}, {"some rows", {300, 1000}, 100, 200, 800, 850},
        {"narrow", {150, 600}, 10, 20, 0, 600},
    };
    const double radius = 140;
    const SR2::RADIUSES radii = SR2::RADIUSES::forRadius(radius);
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (const ReadColumns& c : cases) {
        const XImage src = skinPicture(c.size.width, c.size.height);
        const __XRectI P = src.rect();
        const auto used = c.table();
        std::array<std::array<XImageInfo, 3>, 2> made;
        for (size_t w = 0; w < 2; ++w) {
            SR2::Bands bands;
            SR2::BandMasks masks;
            XProgressUpdater updater{0, 1000, {}, {}};
            ASSERT_TRUE(SR2::buildBands(bands, src, P, radii, converter, true, updater)) << c.name;
            ASSERT_TRUE(bands.fromLab(3)) << c.name;
            if (w == 1)
                bands.labSource.used = used;
            ASSERT_TRUE(SR2::createMasks(bands, masks, P, radii, converter, updater)) << c.name;
            ASSERT_TRUE(SR2::makeMasksWhole(masks));
            for (size_t j = 0; j < 3; ++j) {
                // Reduced masks are made whole; those held whole at 8 bits stay so.
                ASSERT_EQ(masks.isPlane(j), j > 0) << c.name << ", mask " << j;
                made[w][j] = maskImage(masks, j);
                ASSERT_TRUE(made[w][j].size() == c.size) << c.name << ", mask " << j;
            }
        }
        for (size_t j = 0; j < 3; ++j)
            for (int64_t y = c.top; y < c.bottom; ++y)
                for (int64_t x = c.first; x < c.end; ++x)
                    ASSERT_LE(std::abs(sample(made[1][j], x, y, 0) - sample(made[0][j], x, y, 0)),
                              j > 0 ? 257 : 4)
                        << c.name << ", mask " << j << " at " << x << ", " << y;
    }
}

// The band masks made where the composite reads are 0 in every other sample before they are blurred: none
// of their samples depends on what their memory held before, whether a stripe makes columns in the middle
// (0 on both sides), against an edge (0 on one side), or none at all.
TEST(SkinSmoothing, BandMasksMadeWhereReadDoNotReadTheirOldMemory) {
    const ReadColumns cases[] = {
        {"middle", {1900, 200}, 930, 970, 0, 200},
        {"right edge", {1200, 200}, 1150, 1200, 0, 200},
        // (wide enough for stripes of fewer rows than the picture's, the first one far from those read)
        {"some rows", {2800, 1300}, 100, 200, 1250, 1300},
    };
    const SR2::RADIUSES radii = SR2::RADIUSES::forRadius(140);
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (const ReadColumns& c : cases) {
        const XImage src = skinPicture(c.size.width, c.size.height);
        const auto used = c.table();
        std::array<std::array<XImage, 3>, 2> made;
        for (const int fill : {-1, 0x5A}) {
            image_buffer_pool::fillTakenBuffers(fill);
            SR2::Bands bands;
            SR2::BandMasks masks;
            XProgressUpdater updater{0, 1000, {}, {}};
            bool ok =
                SR2::buildBands(bands, src, src.rect(), radii, converter, true, updater) && bands.fromLab(3);
            if (ok) {
                bands.labSource.used = used;
                ok = SR2::createMasks(bands, masks, src.rect(), radii, converter, updater) &&
                     SR2::makeMasksWhole(masks);
            }
            image_buffer_pool::fillTakenBuffers(-1);
            ASSERT_TRUE(ok) << c.name;
            for (size_t j = 0; j < 3; ++j) {
                const XImageInfo mask = maskImage(masks, j);
                made[fill < 0 ? 0 : 1][j] = XImage(mask.size(), mask.pixelFormat());
                ASSERT_TRUE(mask.copyTo(made[fill < 0 ? 0 : 1][j]));
            }
        }
        for (size_t j = 0; j < 3; ++j)
            for (int64_t y = 0; y < c.size.height; ++y)
                ASSERT_TRUE(std::equal(retouch_detail::row16(made[0][j], y),
                                       retouch_detail::row16(made[0][j], y) + c.size.width,
                                       retouch_detail::row16(made[1][j], y)))
                    << c.name << ", mask " << j << ", row " << y;
    }
}

// Skin and tone masks over parts of the picture (one against its left edge, one against its right), with
// and without a blend mask over another part: the two finest bands, made with each stripe over the columns
// the composite reads, give the whole-image form's pixels as closely as over the whole picture, and the
// same pixels over the picture's own pixels.
TEST(SkinSmoothing, PartMasksOverStripedFineBandsGiveTheWholeImagesPixels) {
    const XImage src = skinPicture(420, 560);
    const double radius = 140;
    ASSERT_GT(StripedSmoothBlur::factorFor(src.size(), radius), 1);
    const XImage skin = makeFilledImage16({420, 560}, 0), tone = makeFilledImage16({420, 560}, 0);
    for (int64_t y = 0; y < 560; ++y)
        for (int64_t x = 0; x < 420; ++x) {
            if ((x - 40) * (x - 40) + (y - 250) * (y - 250) < 200 * 200)
                *reinterpret_cast<uint16_t*>(skin.pixelAddress(x, y)) = static_cast<uint16_t>(200 * (x + 1));
            if (x >= 240 + y / 4 && y >= 60 && y < 520)
                *reinterpret_cast<uint16_t*>(tone.pixelAddress(x, y)) = static_cast<uint16_t>(100 * (y + 1));
        }
    const XImageMask skinMask(skin, __XTValue2DI{0, 0}), toneMask(tone, __XTValue2DI{0, 0});
    const XImage blend = makeFilledImage16({250, 400}, 40000);
    for (const XImageMask& blendMask : {XImageMask(), XImageMask(blend, __XTValue2DI{20, 50})}) {
        auto run = [&](const XImageInfo& from, const XImageInfo& to, SR2::BandCache* cache) {
            return skinRetouch2(edgeRunner(0), from, to, {0, 0}, true, 100, 20, 40, 10, 0, radius, 0, 0, 30,
                                0, 20, 0, kLum, blendMask, RowSpanMask(skinMask), RowSpanMask(toneMask), {},
                                {}, cache);
        };
        // (Outside the blend mask the destination keeps its pixels.)
        const XImage striped = copyOf(src), whole = copyOf(src);
        SR2::BandCache cache;
        ASSERT_TRUE(run(src, striped, nullptr));
        ASSERT_TRUE(run(src, whole, &cache));
        EXPECT_FALSE(cache.isEmpty());
        EXPECT_LE(maxDifference(striped, whole), 16) << blendMask.isEmpty();
        EXPECT_FALSE(sameBytes(striped, src));
        // Over its own source, whose rows above each stripe the composite has written by then.
        const XImage own = copyOf(src);
        ASSERT_TRUE(run(own, own, nullptr));
        EXPECT_TRUE(sameBytes(own, striped)) << blendMask.isEmpty();
    }
}

// The Lab rows, the band masks and the composite run in bands (the last two in row bands cut into column
// blocks): one band of all rows, bands of one row, of a few rows and of an odd count of rows give the same
// pixels, over a picture wider than two blocks (the last one ragged) and of an odd height, with the two
// finest bands made in stripes and without.
TEST(SkinSmoothing, BandSplitsGiveTheSamePixels) {
    const SkinDetailsParams d = fullSmoothing();
    const SkinToneParams t = shadowAndHue();
    struct Picture {
        int64_t width, height;
        double radius;
    };
    for (const Picture& p : {Picture{2 * SR2::kBandStripeColumns + 317, 75, 36},
                             Picture{SR2::kBandStripeColumns + 211, 600, 200}}) {
        SCOPED_TRACE(testing::Message() << p.width << " x " << p.height << " at " << p.radius);
        const XImage src = skinPicture(p.width, p.height);
        // The larger radius holds the coarse bands and masks reduced and makes the finest bands in stripes.
        const bool stripes = p.radius > 100;
        if (stripes) {
            ASSERT_GT(StripedSmoothBlur::factorFor(src.size(), p.radius), 1);
            ASSERT_GT(SR2::reductionFactor(0.3 * p.radius, std::min(p.width, p.height)), 1);
        }
        auto run = [&](const XImageInfo& to) {
            return skinRetouch2(edgeRunner(0), src, to, {0, 0}, true, d.smooth_amount, 20, 40, 10, 0,
                                p.radius, 0, 0, t.shadow, 0, t.hue, 0, kLum, XImageMask(), {}, {}, {}, {});
        };
        const XImage one(src.size(), src.pixelFormat());
        {
            image_detail::ScopedBandExtent whole(1 << 20);
            ASSERT_TRUE(run(one));
        }
        EXPECT_FALSE(sameBytes(one, src));
        for (const uint64_t extent : {1u, 3u, 16u, 37u}) {
            if (stripes && extent == 1)
                continue; // as many bands as rows: long, and the small picture has shown it
            image_detail::ScopedBandExtent rows(extent);
            const XImage split(src.size(), src.pixelFormat());
            ASSERT_TRUE(run(split));
            EXPECT_TRUE(sameBytes(one, split)) << extent << " rows a band";
        }
    }
}

TEST(SkinSmoothing, TilesAgreeWithOneTile) {
    const XImage src = skinPicture(150, 120);
    const SkinDetailsParams d = fullSmoothing();
    const SkinToneParams t = shadowAndHue();
    const XImage whole(src.size(), src.pixelFormat()), tiled(src.size(), src.pixelFormat());
    for (double radius : {12.0, 40.0}) {
        ASSERT_TRUE(smooth(edgeRunner(0), src, whole, d, radius, t, XImageMask()));
        ASSERT_TRUE(smooth(edgeRunner(48), src, tiled, d, radius, t, XImageMask()));
        EXPECT_FALSE(sameBytes(whole, src));
        // Each tile sees a margin of ceil(R) = 4 sigma of the largest band; what differs is the
        // recursive filters' start-up at the tile border.
        EXPECT_LE(maxDifference(whole, tiled), 160) << radius; // 0.25 % of full scale
    }
}

TEST(SkinSmoothing, ProgressAndCancel) {
    const XImage src = skinPicture(100, 80);
    const XImage dst = garbage(src);
    SkinDetailsParams d;
    d.smooth_amount = 80;
    std::vector<uint64_t> done;
    uint64_t total = 0;
    ASSERT_TRUE(smooth(edgeRunner(40), src, dst, d, 8, SkinToneParams(), XImageMask(), XImageMask(),
                       [&](uint64_t v, uint64_t t) { done.push_back(v), total = t; }));
    const size_t tiles = makeTileRects(40, 100, 80).size();
    EXPECT_EQ(total, 12 * tiles);
    EXPECT_EQ(done.back(), total);
    // Only hue: no bands, one step per tile.
    SkinToneParams hue;
    hue.hue = 40;
    d.smooth_amount = 0;
    ASSERT_TRUE(smooth(edgeRunner(40), src, dst, d, 8, hue, XImageMask(), XImageMask(),
                       [&](uint64_t, uint64_t t) { total = t; }));
    EXPECT_EQ(total, tiles);
    // A cancel during the second tile: false, the first tile written, the last not.
    const XImage dst2 = garbage(src);
    d.smooth_amount = 80;
    int asked = 0;
    EXPECT_FALSE(smooth(edgeRunner(40), src, dst2, d, 8, SkinToneParams(), XImageMask(), XImageMask(), {},
                        [&] { return ++asked > 13; }));
    EXPECT_NE(sample(dst2, 5, 5, 0), 0x5a5a);
    EXPECT_EQ(sample(dst2, 99, 79, 0), 0x5a5a);
}

std::string gStepLog;
void keepStepLog(const char* line, size_t length) {
    gStepLog.append(line, length);
}

// A band that fails inside a tile fails the step, and the step names the tile in one line.
TEST(SkinSmoothing, ABandFailureFailsTheStepNamingTheTile) {
    const XImage src = skinPicture(100, 80);
    const XImage dst = garbage(src);
    SkinDetailsParams d;
    d.smooth_amount = 80;
    gStepLog.clear();
    const XLogSink previous = setLogSink(&keepStepLog);
    bool ok;
    {
        image_detail::ScopedBandFailure failing;
        ok = smooth(edgeRunner(40), src, dst, d, 8, SkinToneParams(), XImageMask());
    }
    setLogSink(previous);
    EXPECT_FALSE(ok);
    EXPECT_NE(gStepLog.find("skin smoothing: the tile (0, 0, 40 x 40) failed"), std::string::npos)
        << gStepLog;
}

double boxMean(const XImageInfo& img, int64_t x, int64_t y, int r) {
    double s = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            s += sample(img, x + dx, y + dy, 1);
    return s / ((2 * r + 1) * (2 * r + 1));
}

// Mean squared green detail over the pixels where the mask is at least `level`: the pixel minus its
// 3 x 3 mean (the finest scale), and the 3 x 3 mean minus the 13 x 13 mean (blotches and pores).
std::pair<double, double> detailVariance(const XImageInfo& img, const XImageMask& mask, uint16_t level) {
    const MaskRowReader reader(mask, 0);
    double fine = 0, mid = 0;
    int64_t n = 0;
    for (int64_t y = 6; y + 6 < img.height(); ++y)
        for (int64_t x = 6; x + 6 < img.width(); ++x) {
            if (reader.at(x, y) < level)
                continue;
            const double m1 = boxMean(img, x, y, 1);
            const double d = sample(img, x, y, 1) - m1, e = m1 - boxMean(img, x, y, 6);
            fine += d * d;
            mid += e * e;
            ++n;
        }
    return {n ? fine / static_cast<double>(n) : 0, n ? mid / static_cast<double>(n) : 0};
}

TEST(SkinSmoothing, AstronautPortrait) {
    const XImage photo = readPNG16(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());
    // The skin-colour mask of the record's default box over the face.
    const SkinMaskParams params;
    const XImageMask skin =
        createLcdSkinMask(photo, {165, 60, 130, 140}, LcdSkinMaskParams::fromParams(params), XImageMask());
    ASSERT_FALSE(skin.isEmpty());
    ASSERT_GT(skin.rect().width, 50);
    // Default record, smoothing switched on at full amount; R = retouch radius of portrait size 50.
    SkinDetailsParams d;
    d.smooth_amount = 100;
    const double R = d.portrait_size * 0.01 * 512 / 7;
    const XImage out(photo.size(), photo.pixelFormat());
    ASSERT_TRUE(smooth({}, photo, out, d, R, SkinToneParams(), skin));
    // The defaults keep the finest texture (smooth_fine 0 puts it back) and halve the medium detail;
    // the face's features inside the mask keep theirs, so the skin as a whole loses about a quarter.
    const auto before = detailVariance(photo, skin, 60000), after = detailVariance(out, skin, 60000);
    EXPECT_LT(after.first, before.first * 0.8) << before.first << " -> " << after.first;
    EXPECT_LT(after.second, before.second * 0.8) << before.second << " -> " << after.second;
    // Eyes, hair, background: every pixel outside the skin mask is unchanged.
    const MaskRowReader reader(skin, 0);
    int64_t outside = 0, changed = 0;
    for (int64_t y = 0; y < photo.height(); ++y)
        for (int64_t x = 0; x < photo.width(); ++x)
            if (reader.at(x, y) == 0) {
                ++outside;
                for (int c = 0; c < 3; ++c)
                    changed += sample(out, x, y, c) != sample(photo, x, y, c);
            }
    EXPECT_GT(outside, 200000);
    EXPECT_EQ(changed, 0);
}

} // namespace

// The band cache keeps the tiles of one grid: a tile of another grid over a kept one replaces it, tiles
// beside it stay; a tile asked for again with other radii is another tile.
TEST(SkinSmoothing, BandCacheKeepsOneTileGrid) {
    using Key = SR2::BandCache::TileKey;
    const SR2::RADIUSES radii = SR2::RADIUSES::forRadius(20);
    const Key left{{0, 0, 140, 120}, {0, 0, 100, 100}, radii, true};
    const Key right{{60, 0, 140, 120}, {40, 0, 100, 100}, radii, true};
    const Key wide{{0, 0, 240, 120}, {0, 0, 200, 100}, radii, true};
    SR2::BandCache cache;
    cache.keep(left, {}, {});
    cache.keep(right, {}, {});
    EXPECT_NE(cache.find(left), nullptr);
    EXPECT_NE(cache.find(right), nullptr);
    EXPECT_EQ(cache.find(Key{left.processing, left.tile, SR2::RADIUSES::forRadius(21), true}), nullptr);
    cache.keep(wide, {}, {});
    EXPECT_EQ(cache.find(left), nullptr);
    EXPECT_EQ(cache.find(right), nullptr);
    EXPECT_NE(cache.find(wide), nullptr);
    EXPECT_EQ(cache.builds(), 3u);
    cache.clear();
    EXPECT_TRUE(cache.isEmpty());
}
