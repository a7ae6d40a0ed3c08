/*
 * GoogleTest cases that check pixel filling, the band dispatcher, mask bounds and cropping, mask
 * combining and mask target rectangles against hand-computed results. Most cases build small
 * images from grids of numbers, run one operation and compare the resulting rectangle or samples.
 * ScopedBandExtent is the shared setting: while such an object lives it changes how finely work is
 * cut into bands, so its scope decides which calls are affected. Several tests repeat an operation
 * under another extent, because the split must not show in the result. Band callbacks may run at
 * the same time, so what they collect is locked or atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>

#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "image/operators/XImageProcess.h"
#include "image/tests/image_test_util.h"

using namespace image_test;

namespace {

TEST(FillPixels, WritesOnlyThePixelsOfEachRow) {
    struct Case {
        __XPixelFormat format;
        int64_t width;
    };
    // 3 bytes per pixel (no pattern), 4 bytes (pattern: one 16-byte store and one pixel for width 5),
    // 6 bytes, 1 and 2 bytes.
    for (const Case c :
         {Case{XPixelFormats::RGB8, 1}, Case{XPixelFormats::RGBA8, 5}, Case{XPixelFormats::RGB16, 3},
          Case{XPixelFormats::Mask8, 37}, Case{XPixelFormats::Mask16, 9}}) {
        XImage image(__XSizeI{c.width, 3}, c.format);
        const uint64_t stride = static_cast<uint64_t>(image.stride());
        // A sentinel that does not occur in value goes into whole strides, padding included. A
        // fill that runs past the end of a row then shows up as a changed 0xEE byte.
        std::memset(image.pixels(), 0xEE, stride * 3);
        // Longer than the largest pixel tested, which has 6 bytes; just the first bytesPerPixel()
        // bytes may be used as the pattern.
        const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_TRUE(image.fillPixels(value));
        const uint64_t bpp = image.bytesPerPixel();
        for (uint64_t row = 0; row < 3; ++row)
            for (uint64_t i = 0; i < stride; ++i) {
                // For RGB16 at width 3 the first 18 bytes of a row repeat values 1 to 6, and byte
                // 18 onwards must still be 0xEE.
                const uint8_t expected = i < bpp * c.width ? value[i % bpp] : 0xEE;
                ASSERT_EQ(image.pixels()[row * stride + i], expected)
                    << std::hex << c.format << " byte " << i;
            }
    }
    // An image description without pixels has nothing to fill and must report failure.
    EXPECT_FALSE(XImageInfo().fillPixels("x"));
}

TEST(ProcessImage, BandsCoverTheClippedAreaOnce) {
    XImage image(__XSizeI{300, 200}, XPixelFormats::Mask8);
    XImage maskImage(__XSizeI{100, 100}, XPixelFormats::Mask8);
    const XImageMask mask(maskImage, __XTValue2DI{250, 150});
    std::mutex lock;
    std::vector<__XRectI> seen;
    // The mask spans x 250 to 349 and y 150 to 249, while the image ends at 300 x 200, so the area
    // left to process is 50 x 50 at (250, 150).
    const uint64_t n = _processImage(nullptr, image, __XRectI{0, 0, 300, 200}, mask, true,
                                     [&](uint64_t, const __XRectI& band) {
                                         std::lock_guard<std::mutex> g(lock);
                                         seen.push_back(band);
                                     });
    // The return value is the number of bands run. It has to match the number of callbacks before
    // the sum of heights below means anything.
    ASSERT_EQ(n, seen.size());
    int64_t rows = 0;
    for (const auto& b : seen) {
        EXPECT_EQ(b.x, 250);
        EXPECT_EQ(b.width, 50);
        rows += b.height;
    }
    EXPECT_EQ(rows, 50);
    // Column bands.
    image_detail::ScopedBandExtent columns(16);
    std::atomic<int64_t> width{0};
    // With false the area is cut along x instead of y. A width of 40 in steps of 16 gives bands of
    // 16, 16 and 8, hence three.
    EXPECT_EQ(_processImage(nullptr, image, __XRectI{10, 10, 40, 5}, XImageMask(), false,
                            [&](uint64_t, const __XRectI& band) { width += band.width; }),
              3u);
    EXPECT_EQ(width.load(), 40);
}

// Return value 0 means failure. Value 1 is returned both when one band ran and when there was
// nothing to do, so the called flag is needed to tell these two apart.
TEST(ProcessImage, ResultCodes) {
    XImage image(__XSizeI{8, 8}, XPixelFormats::Mask8);
    XImage maskImage(__XSizeI{4, 4}, XPixelFormats::Mask8);
    bool called = false;
    auto body = [&](uint64_t, const __XRectI&) { called = true; };
    // The mask starts at (20, 20), beyond the 8 x 8 image. An empty intersection counts as success
    // without work, not as an error.
    EXPECT_EQ(
        _processImage(nullptr, image, {0, 0, 8, 8}, XImageMask(maskImage, __XTValue2DI{20, 20}), true, body),
        1u);
    EXPECT_EQ(_processImage(nullptr, image, {0, 0, 0, 8}, XImageMask(), true, body), 1u);
    EXPECT_FALSE(called);
    // An empty function or an image without pixels is an error even though the requested area is
    // not empty.
    EXPECT_EQ(_processImage(nullptr, image, {0, 0, 8, 8}, XImageMask(), true, XImageBandFunction()), 0u);
    EXPECT_EQ(_processImage(nullptr, XImageInfo(), {0, 0, 8, 8}, XImageMask(), true, body), 0u);
    EXPECT_EQ(_processImage(nullptr, image, {0, 0, 8, 8}, XImageMask(), true, body), 1u); // one band
    EXPECT_TRUE(called);
    // A band that throws makes the whole call fail.
    image_detail::ScopedBandExtent rows(1);
    // One row per band gives eight bands. The exception from band 5 must not reach the caller; it
    // turns the whole result into 0.
    EXPECT_EQ(_processImage(nullptr, image, {0, 0, 8, 8}, XImageMask(), true,
                            [](uint64_t i, const __XRectI&) {
                                if (i == 5)
                                    throw std::runtime_error("broken band");
                            }),
              0u);
}

TEST(MaskBounds, ThresholdsAndDepths) {
    // Grids are indexed [row][column], so the samples lie at (2, 1) = 100, (5, 4) = 200 and (1, 2)
    // = 255. Together they span x 1 to 5 and y 1 to 4, which is {1, 1, 5, 4}.
    Grid g = constant(7, 6, 0);
    g[1][2] = 100;
    g[4][5] = 200;
    g[2][1] = 255;
    struct Case {
        double threshold;
        __XRectI expected;
    };
    // A sample counts when it is strictly above threshold times the full level. Negative and NaN
    // thresholds behave like 0, and from 1.0 upwards no sample can qualify. At 200 / 255 just the
    // 255 at (1, 2) remains, giving a 1 x 1 rectangle.
    const Case cases[] = {
        {0.0, {1, 1, 5, 4}},
        {-1.0, {1, 1, 5, 4}},
        {std::numeric_limits<double>::quiet_NaN(), {1, 1, 5, 4}},
        {100.0 / 255, {1, 2, 5, 3}}, // level 100: the 100 no longer counts
        {0.5, {1, 2, 5, 3}},
        {200.0 / 255, {1, 2, 1, 1}},
        {1.0, {0, 0, 0, 0}},
        {2.0, {0, 0, 0, 0}},
    };
    XImage m8 = makeImage(g, XPixelFormats::Mask8);
    Grid g16 = g;
    // 255 * 257 is 65535, so each 16-bit sample stands for the same fraction of full scale as its
    // 8-bit source and the same thresholds apply.
    for (auto& row : g16)
        for (auto& v : row)
            v *= 257;
    XImage m16 = makeImage(g16, XPixelFormats::Mask16, true);
    XImage mf(__XSizeI{7, 6}, XPixelFormats::MaskFloat);
    XImage md(__XSizeI{7, 6}, XPixelFormats::MaskDouble);
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 7; ++x) {
            *reinterpret_cast<float*>(mf.pixelAddress(x, y)) = static_cast<float>(g[y][x] / 255.0);
            *reinterpret_cast<double*>(md.pixelAddress(x, y)) = g[y][x] / 255.0;
        }
    for (const auto& c : cases) {
        EXPECT_EQ(getMaskImageActualBounds(m8, c.threshold), c.expected) << "8-bit " << c.threshold;
        EXPECT_EQ(getMaskImageActualBounds(m16, c.threshold), c.expected) << "16-bit " << c.threshold;
        EXPECT_EQ(getMaskImageActualBounds(md, c.threshold), c.expected) << "double " << c.threshold;
        // 100 / 255 rounded to float can land on either side of the double threshold, so a strict
        // comparison at that level has no dependable answer.
        if (c.threshold != 100.0 / 255 && c.threshold != 200.0 / 255) { // float rounding at the exact level
            EXPECT_EQ(getMaskImageActualBounds(mf, c.threshold), c.expected) << "float " << c.threshold;
        }
    }
    XImage full = makeImage(constant(5, 5, 255), XPixelFormats::Mask8);
    EXPECT_EQ(getMaskImageActualBounds(full, 1.0), (__XRectI{}));
    EXPECT_EQ(getMaskImageActualBounds(full, 0.99), (__XRectI{0, 0, 5, 5}));
    // Colour images are not masks. They give an empty rectangle even where the samples are at full
    // level.
    EXPECT_EQ(getMaskImageActualBounds(makeImage(constant(5, 5, 255), XPixelFormats::RGB8), 0.0),
              (__XRectI{}));
    // The placed variant adds the mask's origin: (1, 1) in the image becomes (11, 21).
    EXPECT_EQ(getMaskActualBounds(XImageMask(m8, __XTValue2DI{10, 20}), 0.0), (__XRectI{11, 21, 5, 4}));
    // When nothing is above the threshold the origin is kept and just the size becomes zero,
    // unlike the image variant above, which returns a default rectangle.
    EXPECT_EQ(getMaskActualBounds(XImageMask(full, __XTValue2DI{10, 20}), 1.0), (__XRectI{10, 20, 0, 0}));
}

TEST(MaskBounds, SameResultWithManyBands) {
    Grid g = constant(40, 90, 0);
    g[3][30] = 9;
    g[50][2] = 9;
    g[88][17] = 9;
    XImage m = makeImage(g, XPixelFormats::Mask8);
    const __XRectI expected{2, 3, 29, 86};
    EXPECT_EQ(getMaskImageActualBounds(m, 0.0), expected);
    // With one row per band, nearly all bands find no sample. Merging must ignore them and still
    // join x 2 to 30 and y 3 to 88 from three separate rows.
    image_detail::ScopedBandExtent rows(1);
    EXPECT_EQ(getMaskImageActualBounds(m, 0.0), expected);
}

// Cropped to its samples above 0, a placed mask reads the same everywhere when its outside reads as 0;
// with none above 0 it keeps one zero pixel at its origin (an empty mask would read as full), and a mask
// already cropped is kept as it is.
TEST(MaskBounds, CropToTheSamplesAbove0ReadsTheSame) {
    Grid inner = constant(9, 7, 0);
    // The samples lie at (3, 2), (6, 5) and (2, 4), so the box covers x 2 to 6 and y 2 to 5. The
    // value 1 on its left edge shows that the smallest 16-bit level counts too.
    inner[2][3] = 5;
    inner[5][6] = 65535;
    inner[4][2] = 1;
    struct Case {
        Grid grid;
        __XPixelFormat format;
        bool bottomUp;
        __XRectI expected; // in placed coordinates (origin 10, 20)
    };
    const Case cases[] = {
        {inner, XPixelFormats::Mask16, false, {12, 22, 5, 4}},
        {inner, XPixelFormats::Mask16, true, {12, 22, 5, 4}},
        {constant(4, 3, 0), XPixelFormats::Mask16, false, {10, 20, 1, 1}},
        {constant(4, 3, 7), XPixelFormats::Mask8, false, {10, 20, 4, 3}},
    };
    for (const Case& c : cases) {
        const XImageMask mask(makeImage(c.grid, c.format, c.bottomUp), __XTValue2DI{10, 20});
        const XImageMask cropped = cropMaskToActualBounds(mask);
        ASSERT_EQ(cropped.rect(), c.expected);
        EXPECT_EQ(cropped.image().pixelFormat(), c.format);
        // Reads a placed mask in shared coordinates with 0 outside its rectangle. Subtracting the
        // origin turns a placed position into an image position, which is what lets masks with
        // different origins be compared.
        auto at = [](const XImageMask& m, int64_t x, int64_t y) -> uint32_t {
            const __XRectI r = m.rect();
            if (x < r.x || y < r.y || x >= r.right() || y >= r.bottom())
                return 0;
            const uint8_t* p = m.image().pixelAddress(x - m.origin().x, y - m.origin().y);
            return m.image().bytesPerChannel() == 1 ? *p : *reinterpret_cast<const uint16_t*>(p);
        };
        // The range reaches at least five pixels beyond the largest mask on each side, so stray
        // samples outside either rectangle would be noticed as well.
        for (int64_t y = 15; y < 35; ++y)
            for (int64_t x = 5; x < 25; ++x)
                ASSERT_EQ(at(cropped, x, y), at(mask, x, y)) << x << ", " << y;
    }
    const XImageMask tight(makeImage(constant(3, 2, 9), XPixelFormats::Mask16), __XTValue2DI{4, 5});
    // Equal pixel addresses show that no copy was made.
    EXPECT_EQ(cropMaskToActualBounds(tight).image().pixels(), tight.image().pixels());
    EXPECT_TRUE(cropMaskToActualBounds(XImageMask()).isEmpty());
}

// Two 16-bit masks side by side with one column in common: a at (0, 0) 3 x 2, b at (2, 1) 3 x 2.
struct CombineFixture : ::testing::Test {
    XImageMask a{makeImage({{10, 20, 60000}, {30, 40, 60000}}, XPixelFormats::Mask16), __XTValue2DI{0, 0}};
    XImageMask b{makeImage({{10000, 5, 6}, {7, 8, 9}}, XPixelFormats::Mask16), __XTValue2DI{2, 1}};
};

TEST_F(CombineFixture, Modes) {
    struct Case {
        XImageMaskCombineMode mode;
        __XRectI rect;
        Grid expected;
    };
    // The rectangles meet in the single pixel (2, 1), where a holds 60000 and b holds 10000.
    // Adding gives 70000, held at 65535; subtracting gives 50000. Add and maximum cover the
    // bounding box of both masks, with 0 where neither reaches. Subtract keeps the first mask's
    // rectangle, minimum keeps the intersection, and an unknown mode yields the first mask's
    // samples.
    const Case cases[] = {
        {XImageMaskCombineAdd, {0, 0, 5, 3}, {{10, 20, 60000, 0, 0}, {30, 40, 65535, 5, 6}, {0, 0, 7, 8, 9}}},
        {XImageMaskCombineMaximum,
         {0, 0, 5, 3},
         {{10, 20, 60000, 0, 0}, {30, 40, 60000, 5, 6}, {0, 0, 7, 8, 9}}},
        {XImageMaskCombineSubtract, {0, 0, 3, 2}, {{10, 20, 60000}, {30, 40, 50000}}},
        {XImageMaskCombineMinimum, {2, 1, 1, 1}, {{10000}}},
        {static_cast<XImageMaskCombineMode>(9), {0, 0, 3, 2}, {{10, 20, 60000}, {30, 40, 60000}}},
    };
    for (const auto& c : cases) {
        const XImageMask r = combineMasks({a, b}, c.mode);
        ASSERT_FALSE(r.isEmpty()) << c.mode;
        EXPECT_EQ(r.rect(), c.rect) << c.mode;
        EXPECT_EQ(readGrid(r.image()), c.expected) << c.mode;
    }
    // The inputs are untouched.
    EXPECT_EQ(readGrid(a.image()), (Grid{{10, 20, 60000}, {30, 40, 60000}}));
}

TEST_F(CombineFixture, EdgeCases) {
    EXPECT_TRUE(combineMasks({}, XImageMaskCombineAdd).isEmpty());
    // A single mask needs no combining, so the result shares its body instead of allocating a new
    // one.
    EXPECT_TRUE(combineMasks({a}, XImageMaskCombineAdd).sameBody(a));
    XImageMask far(makeImage({{1}}, XPixelFormats::Mask16), __XTValue2DI{50, 50});
    // Minimum works on the intersection, and masks that do not touch leave none.
    EXPECT_TRUE(combineMasks({a, far}, XImageMaskCombineMinimum).isEmpty());
    // Mixed formats are a failure, not the first mask passed off as the result.
    XImageMask bytes(makeImage({{1, 2}}, XPixelFormats::Mask8), __XTValue2DI{0, 0});
    EXPECT_TRUE(combineMasks({a, bytes}, XImageMaskCombineAdd).isEmpty());
    EXPECT_TRUE(combineMasks({a, XImageMask()}, XImageMaskCombineAdd).isEmpty());
    // Allocation: the rectangle and format asked; an empty answer fails; an empty function throws.
    __XRectI asked{};
    __XPixelFormat askedFormat = 0;
    EXPECT_TRUE(combineMasks({a, b}, XImageMaskCombineMaximum, [&](const __XRectI& r, __XPixelFormat f) {
                    asked = r;
                    askedFormat = f;
                    return XImageMask();
                }).isEmpty());
    EXPECT_EQ(asked, (__XRectI{0, 0, 5, 3}));
    EXPECT_EQ(askedFormat, XPixelFormats::Mask16);
    EXPECT_THROW(combineMasks({a, b}, XImageMaskCombineAdd, XImageMaskAllocator()), std::bad_function_call);
    // Double masks have no default allocation.
    XImageMask d1(XImage(__XSizeI{2, 2}, XPixelFormats::MaskDouble), __XTValue2DI{});
    XImageMask d2(XImage(__XSizeI{2, 2}, XPixelFormats::MaskDouble), __XTValue2DI{1, 1});
    EXPECT_TRUE(combineMasks({d1, d2}, XImageMaskCombineAdd).isEmpty());
}

TEST(CombineMasks, EightBitAndFloatSaturation) {
    // Wide enough for the 16-byte vector path plus a tail.
    Grid ga = constant(21, 2, 200), gb = constant(21, 2, 100);
    XImageMask a(makeImage(ga, XPixelFormats::Mask8), __XTValue2DI{});
    XImageMask b(makeImage(gb, XPixelFormats::Mask8), __XTValue2DI{});
    // 200 + 100 stops at 255 and 100 - 200 stops at 0; neither may wrap round. Width 21 makes a
    // row one block of 16 bytes and a tail of 5, so both paths have to agree.
    EXPECT_EQ(readGrid(combineMasks({a, b}, XImageMaskCombineAdd).image()), constant(21, 2, 255));
    EXPECT_EQ(readGrid(combineMasks({b, a}, XImageMaskCombineSubtract).image()), constant(21, 2, 0));
    EXPECT_EQ(readGrid(combineMasks({a, b}, XImageMaskCombineSubtract).image()), constant(21, 2, 100));
    EXPECT_EQ(readGrid(combineMasks({a, b}, XImageMaskCombineMinimum).image()), constant(21, 2, 100));

    XImage fa(__XSizeI{3, 1}, XPixelFormats::MaskFloat), fb(__XSizeI{3, 1}, XPixelFormats::MaskFloat);
    // These values and their sums are exact in binary, so plain equality is enough. The first pair
    // adds to 1.25 and is held at 1.0; the second subtracts to -0.25 and is held at 0.
    const float va[3] = {0.75f, 0.25f, 0.5f}, vb[3] = {0.5f, 0.5f, 0.0f};
    std::memcpy(fa.pixels(), va, sizeof va);
    std::memcpy(fb.pixels(), vb, sizeof vb);
    auto values = [](const XImageMask& m) {
        std::vector<float> v(3);
        std::memcpy(v.data(), m.image().pixels(), sizeof(float) * 3);
        return v;
    };
    const XImageMask ma(fa, __XTValue2DI{}), mb(fb, __XTValue2DI{});
    EXPECT_EQ(values(combineMasks({ma, mb}, XImageMaskCombineAdd)), (std::vector<float>{1.0f, 0.75f, 0.5f}));
    EXPECT_EQ(values(combineMasks({ma, mb}, XImageMaskCombineSubtract)),
              (std::vector<float>{0.25f, 0.0f, 0.5f}));
    EXPECT_EQ(values(combineMasks({ma, mb}, XImageMaskCombineMaximum)),
              (std::vector<float>{0.75f, 0.5f, 0.5f}));
    EXPECT_EQ(values(combineMasks({ma, mb}, XImageMaskCombineMinimum)),
              (std::vector<float>{0.5f, 0.25f, 0.0f}));
}

TEST(CombineMasks, OneBandAndManyBandsAgree) {
    Grid ga(60, std::vector<uint32_t>(70)), gb(50, std::vector<uint32_t>(45));
    // Multipliers differ per axis, so a sample taken from the wrong row or column is likely to
    // change the result. The mask wraps values above 65535 into the 16-bit range.
    for (size_t y = 0; y < ga.size(); ++y)
        for (size_t x = 0; x < ga[y].size(); ++x)
            ga[y][x] = (x * 977 + y * 131) & 0xFFFF;
    for (size_t y = 0; y < gb.size(); ++y)
        for (size_t x = 0; x < gb[y].size(); ++x)
            gb[y][x] = (x * 373 + y * 1013) & 0xFFFF;
    // The negative origin and the bottom-up second mask make the band code convert between placed,
    // image and storage rows. The masks overlap in x 20 to 64 and y 30 to 62.
    XImageMask a(makeImage(ga, XPixelFormats::Mask16), __XTValue2DI{-5, 3});
    XImageMask b(makeImage(gb, XPixelFormats::Mask16, true), __XTValue2DI{20, 30});
    for (XImageMaskCombineMode mode : {XImageMaskCombineAdd, XImageMaskCombineMaximum,
                                       XImageMaskCombineSubtract, XImageMaskCombineMinimum}) {
        Grid one;
        {
            // Far more rows than the result has, so the reference comes from a single band. The
            // inner block ends this setting before the extent of 3 is put in place.
            image_detail::ScopedBandExtent all(1 << 20);
            one = readGrid(combineMasks({a, b}, mode).image());
        }
        image_detail::ScopedBandExtent rows(3);
        EXPECT_EQ(readGrid(combineMasks({a, b}, mode).image()), one) << mode;
    }
}

TEST(MaskScaling, TargetRectangle) {
    EXPECT_EQ(scaleMaskTargetRect({10, 20, 30, 40}, 1.0, 1.0, 0, 0), (__XRectI{10, 20, 30, 40}));
    // About the point (0, 0) position and size scale alike: x 10 becomes 20 and width 30 becomes
    // 60, while y 20 becomes 10 and height 40 becomes 20.
    EXPECT_EQ(scaleMaskTargetRect({10, 20, 30, 40}, 2.0, 0.5, 0, 0), (__XRectI{20, 10, 60, 20}));
    // About the mask's centre: grows evenly on both sides.
    EXPECT_EQ(scaleMaskTargetRect({10, 10, 10, 10}, 1.2, 1.2, 15, 15), (__XRectI{9, 9, 12, 12}));
    // The exact edges are 1 - 1 * 0.5 = 0.5 and 1 + 2 * 0.5 = 2. The expected 0 to 2 takes in the
    // partly covered first pixel rather than dropping it.
    EXPECT_EQ(scaleMaskTargetRect({0, 0, 3, 3}, 0.5, 0.5, 1, 1), (__XRectI{0, 0, 2, 2}));
}

} // namespace

namespace {

TEST(ProcessImage, AnOperatorRunInsideABandIsRefusedNotDeadlocked) {
    XImage image(__XSizeI{64, 64}, XPixelFormats::Mask8);
    // Large enough for the queue: small inner work would simply run on the band's own thread.
    XImage big(__XSizeI{256, 256}, XPixelFormats::Mask8);
    XImage other(__XSizeI{256, 256}, XPixelFormats::Mask8);
    std::atomic<int> innerFailures{0};
    // 64 rows in steps of 8 give the eight outer bands, and each of them tries one inner copy.
    image_detail::ScopedBandExtent rows(8);
    const uint64_t n =
        _processImage(nullptr, image, image.rect(), XImageMask(), true, [&](uint64_t, const __XRectI&) {
            // A blocking dispatch on the queue this band came from would dead-lock; it is refused.
            if (!big.copyTo(other))
                ++innerFailures;
        });
    // The refusal reaches the inner caller as a false return value. The outer call is not
    // disturbed and still reports its eight bands.
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(innerFailures.load(), 8);
}

} // namespace
