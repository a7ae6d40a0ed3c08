#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/model/XImageView.h"
#include "image/operators/XImageBands.h"
#include "retouch/mask/MaskHelpers.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RedYellowReduction.h"
#include "retouch/tests/steps_test_util.h"

using namespace steps_test;

namespace {

XImageMask fullMask(const XImageInfo& image) {
    return XImageMask(makeFilledImage16(image.size(), 65535), __XTValue2DI{0, 0});
}

RedYellowStats statsOf(const XImageInfo& image) {
    CImageDataInfo record;
    record.setImage(image);
    return estimateSkinColorStats(record, SkinMaskParams(), 5, XImageMask());
}

TEST(RedYellow, AmountZeroIsAnExactCopy) {
    const XImage src = skinPicture(96, 80);
    const XImage dst = garbage(XImage({60, 50}, XPixelFormats::BGR16));
    ASSERT_TRUE(reduceSkinRedYellow({}, src, dst, {20, 10}, 0, 100, 100, 100, 100, RedYellowStats(), 30, 8,
                                    fullMask(src), {}, {}));
    EXPECT_TRUE(sameBytes(dst, XImageView(src, __XRectI{20, 10, 60, 50})));
    // Amount set but every strength 0: a copy too.
    const XImage dst2 = garbage(src);
    ASSERT_TRUE(reduceSkinRedYellow({}, src, dst2, {0, 0}, 100, 0, 0, 0, 0, RedYellowStats(), 0, 8,
                                    fullMask(src), {}, {}));
    EXPECT_TRUE(sameBytes(dst2, src));
}

// Over its own source (a view of it as the destination) the step gives what a separate destination gets
// from one tile, and leaves the source outside the view as it was; a tile edge asked for is not taken then.
TEST(RedYellow, InPlaceEqualsASeparateDestination) {
    const XImage src = skinPicture(120, 90);
    const RedYellowStats stats = statsOf(src);
    const XImage partImage({80, 60}, XPixelFormats::Mask16);
    for (int64_t y = 0; y < partImage.height(); ++y)
        for (int64_t x = 0; x < partImage.width(); ++x)
            reinterpret_cast<uint16_t*>(partImage.pixelAddress(x, y))[0] =
                static_cast<uint16_t>((x * 811 + y * 1201) % 65536);
    const XImageMask part(partImage, __XTValue2DI{10, 5});
    for (const XImageMask& skin : {fullMask(src), part})
        for (const __XRectI rect : {src.rect(), __XRectI{10, 10, 100, 70}}) {
            const XImage separate({rect.width, rect.height}, src.pixelFormat());
            ASSERT_TRUE(reduceSkinRedYellow(edgeRunner(0), src, separate, {rect.x, rect.y}, 100, 100, 50, 100,
                                            40, stats, 0, 12, skin, {}, {}));
            const XImage own = copyOf(src);
            const XImageView view(own, rect);
            ASSERT_TRUE(reduceSkinRedYellow(edgeRunner(32), own, view, {rect.x, rect.y}, 100, 100, 50, 100,
                                            40, stats, 0, 12, skin, {}, {}));
            EXPECT_TRUE(sameBytes(view, separate)) << rect.width;
            EXPECT_FALSE(sameBytes(view, XImageView(src, rect)));
            for (int64_t y = 0; y < src.height(); ++y)
                for (int64_t x = 0; x < src.width(); ++x)
                    if (x < rect.x || y < rect.y || x >= rect.right() || y >= rect.bottom()) {
                        ASSERT_EQ(sample(own, x, y, 1), sample(src, x, y, 1)) << x << ", " << y;
                    }
        }
}

TEST(RedYellow, BadArgumentsLeaveTheDestination) {
    const XImage src = skinPicture(40, 40);
    const XImage dst = garbage(src);
    const XImage before = copyOf(dst);
    EXPECT_FALSE(
        reduceSkinRedYellow({}, src, dst, {0, 0}, 50, 100, 50, 100, 0, {}, 0, 8, XImageMask(), {}, {}));
    EXPECT_FALSE(
        reduceSkinRedYellow({}, src, dst, {1, 0}, 50, 100, 50, 100, 0, {}, 0, 8, fullMask(src), {}, {}));
    EXPECT_FALSE(
        reduceSkinRedYellow({}, src, dst, {-1, 0}, 50, 100, 50, 100, 0, {}, 0, 8, fullMask(src), {}, {}));
    EXPECT_TRUE(sameBytes(dst, before));
}

TEST(RedYellow, BalanceMovesTheReference) {
    const RedYellowStats base;
    const RedYellowStats red = balancedRedYellowStats(base, -100);
    EXPECT_NEAR(red.lab.v1 - base.lab.v1, 4.330127, 1e-6);
    EXPECT_NEAR(red.lab.v2 - base.lab.v2, -2.5, 1e-9);
    const RedYellowStats yellow = balancedRedYellowStats(base, 100);
    EXPECT_DOUBLE_EQ(yellow.lab.v1, base.lab.v1);
    EXPECT_NEAR(yellow.lab.v2 - base.lab.v2, 5, 1e-12);
    const RedYellowStats same = balancedRedYellowStats(base, 0);
    EXPECT_DOUBLE_EQ(same.lab.v1, base.lab.v1);
    EXPECT_DOUBLE_EQ(same.lab.v2, base.lab.v2);
}

TEST(RedYellow, BrightnessWeightEnds) {
    const uint32_t ref = RSRY::referenceLuma(RedYellowStats().lab);
    EXPECT_GT(ref, 20000u);
    EXPECT_LT(ref, 50000u);
    EXPECT_EQ(RSRY::brightnessWeight(ref / 2, ref), 65535u);
    EXPECT_EQ(RSRY::brightnessWeight(2 * ref, ref), 0u);
    EXPECT_EQ(RSRY::brightnessWeight(65535, ref), 0u);
    const uint32_t mid = RSRY::brightnessWeight(ref, ref);
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, 65535u);
}

TEST(RedYellow, ReferenceFromTheSkinAndFallback) {
    // A uniform skin-coloured picture measures its own colour.
    const XImage skin = makeImage(64, 64, [](int64_t, int64_t, uint16_t* c) {
        c[0] = 50000, c[1] = 40000, c[2] = 35000; // L 69, C 7.8, D 37: inside the box
    });
    const RedYellowStats s = statsOf(skin);
    EXPECT_GT(s.lab.v0, 50);
    EXPECT_GT(s.lab.v1, 5); // warm: positive a*
    EXPECT_GT(s.lab.v2, 5); // and positive b*
    // Nothing skin-coloured: the default colour.
    const XImage blue =
        makeImage(64, 64, [](int64_t, int64_t, uint16_t* c) { c[0] = 1000, c[1] = 2000, c[2] = 60000; });
    const RedYellowStats d = statsOf(blue);
    EXPECT_DOUBLE_EQ(d.lab.v0, 55);
    EXPECT_DOUBLE_EQ(d.lab.v1, -17.67766952966369);
}

TEST(RedYellow, RedBlotchesMoveTowardTheReference) {
    const XImage src = skinPicture(120, 90);
    const RedYellowStats stats = statsOf(src);
    const XImage dst(src.size(), src.pixelFormat());
    ASSERT_TRUE(
        reduceSkinRedYellow({}, src, dst, {0, 0}, 100, 100, 50, 100, 0, stats, 0, 12, fullMask(src), {}, {}));
    // Inside a blotch (x 0..22, y 0..16 is one) the red excess over green shrinks.
    int64_t before = 0, after = 0;
    for (int64_t y = 2; y < 15; ++y)
        for (int64_t x = 2; x < 20; ++x) {
            before += sample(src, x, y, 2) - sample(src, x, y, 1);
            after += sample(dst, x, y, 2) - sample(dst, x, y, 1);
        }
    EXPECT_LT(after, before * 9 / 10);
}

TEST(RedYellow, FlatSkinOfAnyLightnessComesOutUnchanged) {
    // A flat skin colour measured as its own reference holds no red or yellow excess: every treatment
    // at full strength leaves it as it was, also for skin brighter than L* 50 (once darkened to 50).
    struct Case {
        uint16_t blue, green, red;
    } cases[] = {{22000, 26000, 34000}, {30000, 34000, 42000}, {50000, 40000, 35000}, {46000, 52000, 60000}};
    for (const Case& c : cases) {
        const XImage src = makeImage(
            48, 40, [&](int64_t, int64_t, uint16_t* p) { p[0] = c.blue, p[1] = c.green, p[2] = c.red; });
        const RedYellowStats stats = statsOf(src);
        const XImage dst(src.size(), src.pixelFormat());
        ASSERT_TRUE(reduceSkinRedYellow({}, src, dst, {0, 0}, 100, 100, 100, 100, 100, stats, 0, 8,
                                        fullMask(src), {}, {}));
        EXPECT_LE(maxDifference(src, dst), 96) << "red " << c.red << " L* " << stats.lab.v0;
    }
}

TEST(RedYellow, ReferenceIgnoresStubbleAndHighlights) {
    // Skin with a quarter of dark, grey stubble pixels and a few bright highlights: the reference is
    // the skin's colour, not a mean pulled darker and greyer.
    const XImage skin =
        makeImage(64, 64, [](int64_t, int64_t, uint16_t* c) { c[0] = 30000, c[1] = 34000, c[2] = 42000; });
    const XImage mixed = makeImage(64, 64, [](int64_t x, int64_t y, uint16_t* c) {
        if ((x + 2 * y) % 4 == 0)
            c[0] = 12000, c[1] = 12500, c[2] = 14000; // stubble
        else if ((x * 7 + y) % 23 == 0)
            c[0] = 56000, c[1] = 58000, c[2] = 60000; // highlight
        else
            c[0] = 30000, c[1] = 34000, c[2] = 42000;
    });
    const RedYellowStats clean = statsOf(skin), measured = statsOf(mixed);
    EXPECT_NEAR(measured.lab.v0, clean.lab.v0, 1.0);
    EXPECT_NEAR(measured.lab.v1, clean.lab.v1, 1.0);
    EXPECT_NEAR(measured.lab.v2, clean.lab.v2, 1.0);
}

TEST(RedYellow, GreyPixelsAreNotTurnedTowardTheReference) {
    // A greyish patch (stubble) in warm skin: its low b* made it look "red"; it keeps its colour.
    const XImage src = makeImage(64, 64, [](int64_t x, int64_t y, uint16_t* c) {
        if (x >= 24 && x < 40 && y >= 24 && y < 40)
            c[0] = 26000, c[1] = 27000, c[2] = 29000;
        else
            c[0] = 30000, c[1] = 34000, c[2] = 42000;
    });
    const RedYellowStats stats = statsOf(src);
    const XImage dst(src.size(), src.pixelFormat());
    ASSERT_TRUE(
        reduceSkinRedYellow({}, src, dst, {0, 0}, 100, 100, 0, 0, 0, stats, 0, 8, fullMask(src), {}, {}));
    EXPECT_LE(maxDifference(XImageView(src, __XRectI{28, 28, 8, 8}), XImageView(dst, __XRectI{28, 28, 8, 8})),
              1200);
}

TEST(RedYellow, TilesAgreeWithOneTile) {
    const XImage src = skinPicture(150, 110);
    const RedYellowStats stats = statsOf(src);
    const XImage whole(src.size(), src.pixelFormat()), tiled(src.size(), src.pixelFormat());
    ASSERT_TRUE(reduceSkinRedYellow(edgeRunner(0), src, whole, {0, 0}, 80, 100, 60, 100, 40, stats, 0, 10,
                                    fullMask(src), {}, {}));
    ASSERT_TRUE(reduceSkinRedYellow(edgeRunner(32), src, tiled, {0, 0}, 80, 100, 60, 100, 40, stats, 0, 10,
                                    fullMask(src), {}, {}));
    // The blurred weights and the neighbourhood colour see a margin of ceil(radius) = 4 sigma around each
    // tile.
    EXPECT_LE(maxDifference(whole, tiled), 64);
}

// The correction pass lends each band's blocks of plane rows on to the next band: bands of a few rows,
// each starting on blocks another band filled, give the pixels of one band of all rows. With a round skin
// region each block of rows works only the columns its mask reaches, and these change with the bands'
// rows: the pixels stay the same, and outside the region they are the source's. At a radius whose spread
// planes are held reduced, bands of whole boxes of the reduction reduce their own rows, others leave them to
// a run of their own: the same pixels either way.
TEST(RedYellow, BandsOfAFewRowsGiveTheOneBandsPixels) {
    const XImage src = skinPicture(130, 100);
    const RedYellowStats stats = statsOf(src);
    const XImage discImage(src.size(), XPixelFormats::Mask16);
    for (int64_t y = 0; y < src.height(); ++y)
        for (int64_t x = 0; x < src.width(); ++x) {
            const double d = std::hypot(static_cast<double>(x - 70), static_cast<double>(y - 48));
            reinterpret_cast<uint16_t*>(discImage.pixelAddress(x, y))[0] =
                static_cast<uint16_t>(std::clamp((36.0 - d) * 6000.0, 0.0, 65535.0));
        }
    const XImageMask disc(discImage, __XTValue2DI{0, 0});
    for (const double radius : {10.0, 140.0})
        for (const XImageMask& skin : {fullMask(src), disc}) {
            const XImage one = garbage(src), many = garbage(src);
            {
                image_detail::ScopedBandExtent whole(1000);
                ASSERT_TRUE(reduceSkinRedYellow({}, src, one, {0, 0}, 80, 100, 60, 100, 40, stats, 0, radius,
                                                skin, {}, {}));
            }
            for (const uint64_t extent : {3u, 7u, 16u, 40u}) {
                image_detail::ScopedBandExtent few(extent);
                ASSERT_TRUE(reduceSkinRedYellow({}, src, many, {0, 0}, 80, 100, 60, 100, 40, stats, 0, radius,
                                                skin, {}, {}));
                EXPECT_TRUE(sameBytes(one, many)) << extent << " rows a band, radius " << radius;
            }
            EXPECT_FALSE(sameBytes(one, src));
            const MaskRowReader reader(skin, 0);
            for (int64_t y = 0; y < src.height(); ++y)
                for (int64_t x = 0; x < src.width(); ++x)
                    if (reader.at(x, y) == 0) {
                        for (int k = 0; k < 3; ++k)
                            ASSERT_EQ(sample(one, x, y, k), sample(src, x, y, k)) << x << ", " << y;
                    }
        }
}

TEST(RedYellow, MaskLimitsTheWorkAndProgressCounts) {
    const XImage src = skinPicture(100, 80);
    const XImage dst = garbage(src);
    // The mask covers only the left half.
    const XImageMask half(makeFilledImage16({50, 80}, 65535), __XTValue2DI{0, 0});
    std::vector<uint64_t> done;
    uint64_t total = 0;
    ASSERT_TRUE(reduceSkinRedYellow(edgeRunner(40), src, dst, {0, 0}, 100, 100, 60, 100, 0, statsOf(src), 0,
                                    8, half, [&](uint64_t d, uint64_t t) { done.push_back(d), total = t; },
                                    {}));
    EXPECT_TRUE(
        sameBytes(XImageView(dst, __XRectI{50, 0, 50, 80}), XImageView(src, __XRectI{50, 0, 50, 80})));
    EXPECT_FALSE(sameBytes(XImageView(dst, __XRectI{0, 0, 50, 80}), XImageView(src, __XRectI{0, 0, 50, 80})));
    const size_t tiles = makeTileRects(40, 100, 80).size();
    EXPECT_EQ(total, 3 * tiles);
    EXPECT_EQ(done.back(), total);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
}

TEST(RedYellow, CancelStopsAfterATile) {
    const XImage src = skinPicture(100, 80);
    const XImage dst = garbage(src);
    int asked = 0;
    EXPECT_FALSE(reduceSkinRedYellow(edgeRunner(40), src, dst, {0, 0}, 100, 100, 60, 100, 0, statsOf(src), 0,
                                     8, fullMask(src), {}, [&] { return ++asked > 4; }));
    // The first tile is finished; the last one was never started.
    EXPECT_NE(sample(dst, 10, 10, 0), 0x5a5a);
    EXPECT_EQ(sample(dst, 99, 79, 0), 0x5a5a);
}

// Yellowish skin with light and dark stripes a pixel or two wide: the correction moves the colour of the
// skin as a whole and keeps each stripe's own colour difference, so the stripes of lightness do not turn
// into stripes of colour.
TEST(RedYellow, LightnessTextureDoesNotBecomeColourTexture) {
    const skincolor::LabTables& t = skincolor::processLabTables();
    ASSERT_TRUE(t.complete());
    auto stripeL = [](int64_t x) { return (x / 2) % 2 == 0 ? 52.0f : 74.0f; };
    const XImage src = makeImage(64, 48, [&](int64_t x, int64_t, uint16_t* rgb) {
        skincolor::workingOfLab(t, stripeL(x), 12.0f, 30.0f, rgb);
    });
    RedYellowStats stats;
    stats.lab = {70.0, 12.0, 16.0};
    const XImage dst(src.size(), src.pixelFormat());
    ASSERT_TRUE(
        reduceSkinRedYellow({}, src, dst, {0, 0}, 100, 100, 0, 100, 0, stats, 0, 8, fullMask(src), {}, {}));
    double shift[2] = {0, 0}, count[2] = {0, 0};
    for (int64_t y = 16; y < 32; ++y)
        for (int64_t x = 16; x < 48; ++x) {
            float L0, a0, b0, L1, a1, b1;
            skincolor::labOfPixel(t, sample(src, x, y, 2), sample(src, x, y, 1), sample(src, x, y, 0), L0, a0,
                                  b0);
            skincolor::labOfPixel(t, sample(dst, x, y, 2), sample(dst, x, y, 1), sample(dst, x, y, 0), L1, a1,
                                  b1);
            const int dark = stripeL(x) < 60 ? 1 : 0;
            shift[dark] += b1 - b0;
            count[dark] += 1;
        }
    const double light = shift[0] / count[0], dark = shift[1] / count[1];
    EXPECT_LT(light, -3.0) << "the yellow is reduced";
    EXPECT_LT(dark, -3.0);
    EXPECT_NEAR(light, dark, 0.6) << "dark and light stripes shift alike";
}

} // namespace
