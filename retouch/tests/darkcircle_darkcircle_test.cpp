#include <gtest/gtest.h>

#include <random>

#include "image/model/XImageView.h"

#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/darkcircle/DarkCircleReduction.h"
#include "retouch_test_util.h"

using namespace retouch_test;
using namespace Sibyls;

namespace {

constexpr RGB16 kDark{38000, 27000, 23000};
constexpr RGB16 kEye{9000, 8000, 8000};

double lightness(const RGB16& c) {
    return darkCircleLab(c.r / 65535.0, c.g / 65535.0, c.b / 65535.0)[0];
}

/// A 400 x 400 face: skin, a dark band under an eye, the eye above it; one person whose eye-bag result
/// covers the band with some skin around it.
struct EyeBagScene {
    CImageDataInfo image;
    PREDICTED_PERSON person;
    EyeBagScene() {
        image = makeBGR16(400, 400, [](int64_t x, int64_t y) {
            if (x >= 150 && x < 250 && y >= 160 && y < 185)
                return kEye;
            if (x >= 150 && x < 250 && y >= 200 && y < 230)
                return kDark;
            return kSkin;
        });
        person.detection = detectionResult(0.25, 0.25, 0.5, 0.5);
        person.eyeBagRegions = {areaResult({140, 190, 120, 50}, {400, 400})};
        person.pairedFeatures = {areaResult({150, 160, 100, 25}, {400, 400}),
                                 areaResult({20, 20, 30, 10}, {400, 400})};
    }
};

} // namespace

TEST(DarkCircleDetection, NormalisedSizeAndMaskCounting) {
    // 16384 samples at least half on inside a 100 x 80 working rectangle: k = 2.
    EXPECT_EQ(darkCircleNormalisedSize(16384, {0, 0, 100, 80}), (__XSizeI{200, 160}));
    EXPECT_EQ(darkCircleNormalisedSize(65536, {7, 9, 33, 21}), (__XSizeI{33, 21}));
    XImageMask m = filledMask({10, 10, 128, 128}, 32768);
    EXPECT_EQ(countMaskedPixels(m, {}, 32768), 16384u);
    EXPECT_EQ(countMaskedPixels(m, {0, 0, 20, 20}, 32768), 100u);
    EXPECT_EQ(countMaskedPixels(m, {0, 0, 5, 5}, 32768), 0u);
    EXPECT_EQ(countMaskedPixels(m, {}, 32769), 0u);
}

TEST(DarkCircleDetection, FinalMaskIsRescaledToFullScale) {
    XImageMask m = filledMask({0, 0, 8, 2}, 16384);
    reinterpret_cast<uint16_t*>(m.image().pixelAddress(0, 1))[3] = 32768;
    reinterpret_cast<uint16_t*>(m.image().pixelAddress(0, 1))[4] = 0;
    ASSERT_TRUE(rescaleMaskToFull(m));
    EXPECT_EQ(maskAt(m, 3, 1), 65535);
    EXPECT_EQ(maskAt(m, 0, 0), 32768); // 32767.5 rounds to even
    EXPECT_EQ(maskAt(m, 4, 1), 0);
}

TEST(DarkCircleDetection, SegmentsAndThresholdOfTwoModes) {
    // Two well separated luma modes: 3000 pixels at level 60, 1000 at level 200.
    LevelSums sums;
    sums.entries[60].count = 3000;
    sums.entries[200].count = 1000;
    sums.totalCount = 4000;
    const LevelHistogram h = makeLevelHistogram(sums);
    EXPECT_EQ(h.firstLevel, 60);
    EXPECT_EQ(h.span, 141);
    const std::vector<LevelSegment> segments = segmentLevelHistogram(h, 0.2f);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(static_cast<double>(segments[0].peakLevel), 60, 1);
    EXPECT_NEAR(static_cast<double>(segments[1].peakLevel), 200, 1);
    EXPECT_EQ(segments[1].start + segments[1].count, 201); // the last segment ends at the last level
    // One level only: span 1 and no segment; the threshold then starts from the first level.
    LevelSums one;
    one.entries[90].count = 50;
    one.totalCount = 50;
    const LevelHistogram h1 = makeLevelHistogram(one);
    EXPECT_EQ(h1.span, 1);
    EXPECT_TRUE(segmentLevelHistogram(h1, 0.2f).empty());
    EXPECT_EQ(darkCircleThresholdLevel(h1, {}, h1, {}), 90);
    // Ring modes: the first whose last level lies above the region's peak sets the threshold.
    EXPECT_EQ(darkCircleThresholdLevel(h, segments, h, segments), segments[0].start + segments[0].count - 1);
    EXPECT_EQ(darkCircleThresholdLevel(h, segments, h, {segments[1]}), 200);
    // No ring mode above the peak: the region's peak itself.
    EXPECT_NEAR(static_cast<double>(darkCircleThresholdLevel(h, segments, h, {})), 60, 1);
}

TEST(DarkCircleDetection, SyntheticEyeBagGivesSkinReference) {
    EyeBagScene scene;
    PREDICTED_PERSON noBags = scene.person;
    noBags.eyeBagRegions.clear();
    const std::vector<DarkCircleInfo> infos = getDarkCircleInfos(scene.image.image(), {scene.person, noBags});
    ASSERT_EQ(infos.size(), 1u);
    const DarkCircleInfo& info = infos[0];
    EXPECT_DOUBLE_EQ(info.radius, 40); // max(400 x 0.5, 400 x 0.5) / 5
    // Blurred with radius 20 and grown by it; the largest sample is full scale.
    EXPECT_EQ(info.mask.rect(), (__XRectI{120, 170, 160, 90}));
    EXPECT_EQ(maskAt(info.mask, 200, 215), 65535);
    // The reference colour is the skin around the bag, not the dark band.
    const double skinL = lightness(kSkin), darkL = lightness(kDark);
    EXPECT_LT(std::abs(info.labL - skinL), std::abs(info.labL - darkL));
    EXPECT_GT(info.labL, darkL + 0.5 * (skinL - darkL));
    EXPECT_GT(info.labA, 0); // skin is warm
}

TEST(DarkCircleReduction, LightensTheBagAndNeverDarkens) {
    EyeBagScene scene;
    const std::vector<DarkCircleInfo> infos = getDarkCircleInfos(scene.image.image(), {scene.person});
    ASSERT_EQ(infos.size(), 1u);
    const XImageMask skin = filledMask({0, 0, 400, 400}, 65535);
    CImageDataInfo out(400, 400, 3, 2);
    ASSERT_TRUE(reduceDarkCircles({}, scene.image.image(), out.image(), {0, 0}, infos, 1.0f, skin));
    EXPECT_GT(px(out.image(), 200, 215, 2), kDark.r + 5000);
    for (int64_t y = 0; y < 400; ++y)
        for (int64_t x = 0; x < 400; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_GE(px(out.image(), x, y, c), px(scene.image.image(), x, y, c));
}

TEST(DarkCircleReduction, NoDarkeningOnNoiseWithAnyReference) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 65535);
    const CImageDataInfo src = makeBGR16(64, 48, [&](int64_t, int64_t) {
        return RGB16{static_cast<uint16_t>(value(rng)), static_cast<uint16_t>(value(rng)),
                     static_cast<uint16_t>(value(rng))};
    });
    std::vector<DarkCircleInfo> infos;
    for (double L : {5.0, 50.0, 95.0})
        infos.push_back({filledMask({4 + static_cast<int64_t>(L) / 5, 3, 40, 30}, 50000), L, 10, -5, 20});
    const XImageMask skin = filledMask({2, 2, 60, 40}, 40000);
    CImageDataInfo out(50, 40, 3, 2);
    ASSERT_TRUE(reduceDarkCircles({}, src.image(), out.image(), {10, 5}, infos, 3.0f, skin)); // 3 acts as 1
    int changed = 0;
    for (int64_t y = 0; y < 40; ++y)
        for (int64_t x = 0; x < 50; ++x)
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(px(out.image(), x, y, c), px(src.image(), x + 10, y + 5, c));
                changed += px(out.image(), x, y, c) != px(src.image(), x + 10, y + 5, c);
            }
    EXPECT_GT(changed, 100);
}

// Over its own source (the destination a view of the source's pixels) the step gives what a separate
// destination gets: blocks that overlap and lie near each other read the pixels as they were, not those a
// block before wrote.
TEST(DarkCircleReduction, InPlaceEqualsASeparateDestination) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(20000, 45000);
    const CImageDataInfo src = makeBGR16(90, 70, [&](int64_t, int64_t) {
        return RGB16{static_cast<uint16_t>(value(rng)), static_cast<uint16_t>(value(rng)),
                     static_cast<uint16_t>(value(rng))};
    });
    const std::vector<DarkCircleInfo> infos{{filledMask({10, 8, 40, 30}, 60000), 70, 10, -5, 40},
                                            {filledMask({30, 20, 40, 30}, 50000), 60, 5, 5, 60},
                                            {filledMask({72, 40, 12, 12}, 65535), 80, 0, 0, 30}};
    const XImageMask skin = filledMask({0, 0, 90, 70}, 65535);
    for (const __XRectI rect : {__XRectI{0, 0, 90, 70}, __XRectI{5, 4, 80, 60}}) {
        CImageDataInfo separate(rect.width, rect.height, 3, 2);
        ASSERT_TRUE(
            reduceDarkCircles({}, src.image(), separate.image(), {rect.x, rect.y}, infos, 1.0f, skin));
        CImageDataInfo own(90, 70, 3, 2);
        ASSERT_TRUE(src.image().copyRectTo(src.image().rect(), own.image(), {0, 0}));
        const XImageView view(own.image(), rect);
        ASSERT_TRUE(reduceDarkCircles({}, own.image(), view, {rect.x, rect.y}, infos, 1.0f, skin));
        int64_t differing = 0, changed = 0;
        for (int64_t y = 0; y < rect.height; ++y)
            for (int64_t x = 0; x < rect.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    differing += px(view, x, y, c) != px(separate.image(), x, y, c);
                    changed += px(view, x, y, c) != px(src.image(), x + rect.x, y + rect.y, c);
                }
        EXPECT_EQ(differing, 0) << rect.width;
        EXPECT_GT(changed, 1000);
    }
}

TEST(DarkCircleReduction, EdgeCases) {
    const CImageDataInfo src = makeBGR16(32, 32, [](int64_t x, int64_t) {
        return RGB16{static_cast<uint16_t>(x * 1000), 20000, 30000};
    });
    const XImageMask skin = filledMask({0, 0, 32, 32}, 65535);
    std::vector<DarkCircleInfo> infos{{filledMask({4, 4, 10, 10}, 65535), 90, 0, 0, 10}};
    auto sameAsSource = [&](const CImageDataInfo& out) {
        for (int64_t y = 0; y < 32; ++y)
            for (int64_t x = 0; x < 32; ++x)
                for (int c = 0; c < 3; ++c)
                    if (px(out.image(), x, y, c) != px(src.image(), x, y, c))
                        return false;
        return true;
    };
    CImageDataInfo out(32, 32, 3, 2);
    EXPECT_TRUE(reduceDarkCircles({}, src.image(), out.image(), {0, 0}, infos, 0.0f, skin));
    EXPECT_TRUE(sameAsSource(out));
    EXPECT_TRUE(reduceDarkCircles({}, src.image(), out.image(), {0, 0}, {}, 1.0f, skin));
    EXPECT_TRUE(sameAsSource(out));
    // A region outside the skin mask: no block, no change.
    EXPECT_TRUE(reduceDarkCircles({}, src.image(), out.image(), {0, 0}, infos, 1.0f,
                                  filledMask({20, 20, 5, 5}, 65535)));
    EXPECT_TRUE(sameAsSource(out));
    // An empty skin mask or a rectangle outside the source: false, destination untouched.
    CImageDataInfo untouched(32, 32, 3, 2);
    const uint16_t marker[3] = {1, 2, 3};
    untouched.image().fillPixels(marker);
    EXPECT_FALSE(reduceDarkCircles({}, src.image(), untouched.image(), {0, 0}, infos, 1.0f, XImageMask()));
    EXPECT_FALSE(reduceDarkCircles({}, src.image(), untouched.image(), {1, 0}, infos, 1.0f, skin));
    EXPECT_EQ(px(untouched.image(), 5, 5, 0), 1);
    // With both masks full and amount 1 a pixel becomes max(D, S - Bl + colour): brighter here.
    EXPECT_TRUE(reduceDarkCircles({}, src.image(), out.image(), {0, 0}, infos, 1.0f, skin));
    EXPECT_GT(px(out.image(), 8, 8, 1), 50000);
    EXPECT_EQ(px(out.image(), 20, 20, 1), 20000);
}

TEST(DarkCircleReduction, ScaleMaskUniform) {
    const DarkCircleInfo info{filledMask({10, 20, 40, 30}, 65535), 50, 1, 2, 30};
    const DarkCircleInfo half = scaleMaskUniform(info, 0.5);
    EXPECT_EQ(half.mask.rect(), (__XRectI{5, 10, 20, 15}));
    EXPECT_DOUBLE_EQ(half.radius, 15);
    EXPECT_EQ(half.labB, 2);
    const DarkCircleInfo none = scaleMaskUniform(DarkCircleInfo{{}, 50, 1, 2, 30}, 0.5);
    EXPECT_DOUBLE_EQ(none.radius, 30);
}
