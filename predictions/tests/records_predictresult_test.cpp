/*
 * Pins down how a prediction's box and soft mask are carried from mask pixels to image pixels. The
 * maskResult helper builds a result with a uniformly filled mask, so expected rectangles and
 * values can be worked out by hand. The rectangle tests cover position, margin, scaling and
 * clipping, and a table of bad inputs must give empty answers. The curve tests fix the contrast
 * step alone before the last test runs placing, resizing and curve together through scaleMask.
 */
#include <gtest/gtest.h>

#include "image/model/XImage.h"
#include "predictions/PredictResult.h"

using namespace Sibyls;

namespace {

/// A parsing-style result: box in mask pixels of a 16-bit mask of the given size, filled with `value`.
PredictResult maskResult(double x, double y, double w, double h, __XSizeI maskSize, __XRectI sourceRegion,
                         __XSizeI sourceSize, uint16_t value = 65535, double score = 0.9) {
    // The box counts in mask pixels, while sourceRegion and sourceSize count in image pixels; the
    // ratio of sourceRegion to maskSize is the scale between the two.
    auto body = std::make_shared<__PredictResultObj>();
    body->classId = 0;
    body->score = score;
    body->x = x;
    body->y = y;
    body->width = w;
    body->height = h;
    body->mask =
        XImageView(makeFilledImage16(maskSize, value), __XRectI{0, 0, maskSize.width, maskSize.height});
    body->sourceRegion = sourceRegion;
    body->sourceSize = sourceSize;
    return PredictResult(std::move(body));
}

} // namespace

TEST(PredictResult, HandlesShareBodiesAndMovesEmptyTheSource) {
    PredictResult a = PredictResult::make();
    PredictResult b = a;
    EXPECT_TRUE(b.sameBody(a));
    PredictResult c = std::move(a);
    EXPECT_TRUE(a.isEmpty()); // NOLINT(bugprone-use-after-move): moving leaves the handle empty
    EXPECT_TRUE(c.sameBody(b));

    PREDICTED_PERSONS_DATA data;
    data.persons.resize(2);
    data.unassignedBody.push_back(c);
    data.unassignedOther.push_back(c);
    data.clear();
    EXPECT_TRUE(data.persons.empty() && data.unassignedBody.empty() && data.unassignedOther.empty());
}

TEST(PredictResult, ExpandedMaskRectOnPixelBordersAndWithMargins) {
    // Mask 100 x 50 over a source region of 200 x 100 at (40, 20) of a 400 x 300 image: 2 pixels per mask
    // pixel.
    const PredictResult result = maskResult(10, 5, 20, 10, {100, 50}, {40, 20, 200, 100}, {400, 300});
    // With margin 0 and scale 1 the corner maps to x = 10 * 2 + 40 = 60 and y = 5 * 2 + 20 = 30,
    // and the size doubles.
    MASK_RECTS rects = result.expandedMaskRect(0, 1, 1);
    EXPECT_EQ(rects.maskRect, (__XRectI{10, 5, 20, 10}));
    EXPECT_EQ(rects.imageRect, (__XRectI{60, 30, 40, 20}));

    // Margin 0.5 adds half the box size on each side, so 20 x 10 at (10, 5) becomes 40 x 20 at (0,
    // 0). In the image that is 80 x 40 at (40, 20), which the scale 0.5 halves.
    rects = result.expandedMaskRect(0.5, 0.5, 0.5);
    EXPECT_EQ(rects.maskRect, (__XRectI{0, 0, 40, 20}));
    EXPECT_EQ(rects.imageRect, (__XRectI{20, 10, 40, 20}));

    // Clipped by the image's far edge: mask columns 50..100 map to 360..460, the image ends at 400.
    const PredictResult edge = maskResult(50, 40, 50, 10, {100, 50}, {260, 200, 200, 100}, {400, 300});
    rects = edge.expandedMaskRect(0, 1, 1);
    EXPECT_EQ(rects.maskRect, (__XRectI{50, 40, 50, 10}));
    EXPECT_EQ(rects.imageRect, (__XRectI{360, 280, 40, 20}));
}

TEST(PredictResult, RefusedRectsAreAllZero) {
    const __XRectI zero{};
    struct Case {
        const char* what;
        PredictResult result;
        double margin, sx, sy;
    };
    // Each maskResult row spoils a single input of an otherwise accepted call, so a failure points
    // at one check.
    const Case cases[] = {
        {"empty handle", PredictResult(), 0, 1, 1},
        {"no mask", PredictResult::make(), 0, 1, 1},
        {"score 0", maskResult(1, 1, 2, 2, {10, 10}, {0, 0, 10, 10}, {10, 10}, 65535, 0.0), 0, 1, 1},
        {"zero width", maskResult(1, 1, 0, 2, {10, 10}, {0, 0, 10, 10}, {10, 10}), 0, 1, 1},
        {"margin above 1", maskResult(1, 1, 2, 2, {10, 10}, {0, 0, 10, 10}, {10, 10}), 1.5, 1, 1},
        {"negative scale", maskResult(1, 1, 2, 2, {10, 10}, {0, 0, 10, 10}, {10, 10}), 0, -1, 1},
        {"source region outside the image", maskResult(1, 1, 2, 2, {10, 10}, {50, 50, 10, 10}, {10, 10}), 0,
         1, 1},
    };
    for (const Case& c : cases) {
        const MASK_RECTS rects = c.result.expandedMaskRect(c.margin, c.sx, c.sy);
        EXPECT_EQ(rects.maskRect, zero) << c.what;
        EXPECT_EQ(rects.imageRect, zero) << c.what;
        EXPECT_TRUE(c.result.scaleMask(c.margin, c.sx, c.sy).isEmpty()) << c.what;
    }
}

TEST(PredictResult, ContrastCurveValues) {
    EXPECT_EQ(PredictResult::contrastValue(0), 0);
    // The expected values fit a logistic curve, 65535 / (1 + exp(-24 * (v / 65535 - 0.75))). For
    // 58981, which is 0.9 of the range, the exponent is -3.6 and the result 0.9734 * 65535 =
    // 63792.
    EXPECT_NEAR(PredictResult::contrastValue(39321), 1743, 1);
    EXPECT_NEAR(PredictResult::contrastValue(58981), 63792, 1);
    EXPECT_NEAR(PredictResult::contrastValue(65535), 65373, 1);
    EXPECT_NEAR(PredictResult::contrastValue(49151), 32767, 2);
}

// The curve over a mask gives every 16-bit value what the value's own curve gives, in every row of a mask
// of odd size.
TEST(PredictResult, ContrastCurveOverAMaskTakesEveryValuesCurve) {
    // 257 * 255 = 65535 pixels, so y * 257 + x gives each pixel its own value from 0 to 65534.
    XImage mask({257, 255}, XPixelFormats::Mask16);
    ASSERT_FALSE(mask.isEmpty());
    for (int64_t y = 0; y < 255; ++y)
        for (int64_t x = 0; x < 257; ++x)
            reinterpret_cast<uint16_t*>(mask.pixelAddress(0, y))[x] = static_cast<uint16_t>(y * 257 + x);
    ASSERT_TRUE(PredictResult::maskContrastCurve(mask));
    for (int64_t y = 0; y < 255; ++y)
        for (int64_t x = 0; x < 257; ++x)
            ASSERT_EQ(reinterpret_cast<const uint16_t*>(mask.pixelAddress(0, y))[x],
                      PredictResult::contrastValue(static_cast<uint16_t>(y * 257 + x)))
                << x << "," << y;
    EXPECT_FALSE(PredictResult::maskContrastCurve(XImage({4, 4}, XPixelFormats::Mask8)));
}

TEST(PredictResult, ScaleMaskResizesPlacesAndSteepens) {
    const PredictResult result = maskResult(10, 5, 20, 10, {100, 50}, {40, 20, 200, 100}, {400, 300}, 58981);
    const XImageMask mask = result.scaleMask(0, 1, 1);
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_EQ(mask.rect(), (__XRectI{60, 30, 40, 20}));
    const XImageInfo image = mask.image();
    EXPECT_EQ(image.pixelFormat(), XPixelFormats::Mask16);
    // A uniform mask stays uniform when resized, so corners and centre must all show the curve's
    // value for 58981.
    for (int64_t y : {0, 10, 19})
        for (int64_t x : {0, 20, 39})
            EXPECT_NEAR(*reinterpret_cast<uint16_t*>(image.pixelAddress(x, y)), 63792, 1) << x << "," << y;
}
