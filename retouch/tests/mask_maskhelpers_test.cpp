/*
 * Checks the helpers that make constant masks and images and the one that scales a mask about a
 * point. The tests build a mask, compare its rectangle and format, then read stored samples
 * through sampleAt to compare values. Refused input shows as an empty result, so each successful
 * case asserts that the result is not empty before touching pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "image/model/XPixelFormat.h"
#include "retouch/mask/MaskHelpers.h"

namespace {

// x and y count from the top left of the mask's own image, not from the position in its rect(). T
// must match the stored format, and indexing the row by x works because these masks have one
// sample per pixel.
template <typename T> T sampleAt(const XImageMask& m, int64_t x, int64_t y) {
    return reinterpret_cast<const T*>(m.image().pixelAddress(0, y))[x];
}

} // namespace

TEST(MaskHelpers, FilledMaskValuesPerFormat) {
    struct Case {
        __XPixelFormat format;
        float value;
        double want; // sample as stored
    };
    // Fails every comparison, so clamping by comparisons alone could let it through; the expected
    // sample is 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {XPixelFormats::Mask16, 1.5f, 65535},  {XPixelFormats::Mask16, -1.0f, 0},
        {XPixelFormats::Mask16, 0.5f, 32768}, // 32767.5 rounds to the nearest, away from zero
        {XPixelFormats::Mask16, nan, 0},       {XPixelFormats::Mask8, 0.5f, 128},
        {XPixelFormats::Mask8, 2.0f, 255},     {XPixelFormats::MaskFloat, 0.25f, 0.25},
        {XPixelFormats::MaskFloat, 3.0f, 1.0}, {XPixelFormats::MaskFloat, -0.5f, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.value);
        // The negative y shows that a mask may start outside the image; the position is kept in
        // rect() while the samples are still read from (0, 0).
        const XImageMask m = makeFilledMask({3, -2, 5, 4}, c.format, c.value);
        ASSERT_FALSE(m.isEmpty());
        EXPECT_EQ(m.rect(), (__XRectI{3, -2, 5, 4}));
        EXPECT_EQ(m.image().pixelFormat(), c.format);
        for (int64_t y = 0; y < 4; ++y) {
            for (int64_t x = 0; x < 5; ++x) {
                // The three branches meet in type float, which holds every integer up to 65535
                // exactly, so the exact comparison below is sound.
                double got = c.format == XPixelFormats::Mask16  ? sampleAt<uint16_t>(m, x, y)
                             : c.format == XPixelFormats::Mask8 ? sampleAt<uint8_t>(m, x, y)
                                                                : sampleAt<float>(m, x, y);
                ASSERT_EQ(got, c.want);
            }
        }
    }
}

// Grey16 is refused as well as BGR16: the format must be one of the mask formats. A zero or
// negative side gives an empty mask too.
TEST(MaskHelpers, FilledMaskRefusesOtherFormatsAndEmptySizes) {
    EXPECT_TRUE(makeFilledMask({0, 0, 4, 4}, XPixelFormats::BGR16, 1.0f).isEmpty());
    EXPECT_TRUE(makeFilledMask({0, 0, 4, 4}, XPixelFormats::Grey16, 1.0f).isEmpty());
    EXPECT_TRUE(makeFilledMask({0, 0, 0, 4}, XPixelFormats::Mask16, 1.0f).isEmpty());
    EXPECT_TRUE(makeFilledMask({0, 0, 4, -1}, XPixelFormats::Mask8, 1.0f).isEmpty());
}

TEST(MaskHelpers, FilledImages) {
    // 0x1FF does not fit in a byte and is stored as 0xFF, which is both its low byte and the
    // largest value.
    const XImage a = makeFilledImage8({3, 2}, 0x1FF);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.pixelFormat(), 0x80108u);
    EXPECT_EQ(a.pixelAddress(2, 1)[0], 0xFF);
    const XImage f = makeFilledImageF({2, 2}, 0.75f);
    ASSERT_FALSE(f.isEmpty());
    EXPECT_EQ(f.pixelFormat(), 0x80120u);
    EXPECT_EQ(reinterpret_cast<const float*>(f.pixelAddress(1, 1))[0], 0.75f);
    EXPECT_TRUE(makeFilledImage8({0, 2}, 1).isEmpty());
    EXPECT_TRUE(makeFilledImageF({2, -2}, 1).isEmpty());
}

// An edge at x moves to origin + (x - origin) * s and the size is multiplied by s. In the last
// case 5 + (0 - 5) * 0.8 = 1 and 10 * 0.8 = 8, hence {1, 1, 8, 8}.
TEST(MaskHelpers, ScaleMaskAboutAPoint) {
    struct Case {
        __XRectI mask;
        double s;
        __XTValue2DF origin;
        __XRectI want;
    };
    const std::vector<Case> cases = {
        {{5, 5, 10, 10}, 2, {0, 0}, {10, 10, 20, 20}},
        {{5, 5, 10, 10}, 2, {5, 5}, {5, 5, 20, 20}},
        {{0, 0, 10, 10}, 0.8, {5, 5}, {1, 1, 8, 8}},
    };
    for (const Case& c : cases) {
        const XImageMask m = makeFilledMask(c.mask, XPixelFormats::Mask16, 1.0f);
        const XImageMask scaled = scaleMask(m, {c.s, c.s}, c.origin, XIO_SCALING_BILINEAR);
        ASSERT_FALSE(scaled.isEmpty());
        EXPECT_EQ(scaled.rect(), c.want);
        EXPECT_EQ(scaled.image().pixelFormat(), XPixelFormats::Mask16);
        // Read at the centre, away from the edges where interpolation could lower the value.
        EXPECT_EQ(sampleAt<uint16_t>(scaled, c.want.width / 2, c.want.height / 2), 65535);
    }
    const XImageMask m = makeFilledMask({0, 0, 4, 4}, XPixelFormats::Mask8, 1.0f);
    // One bad factor is enough for a refusal, whether it is zero or negative and on either axis.
    EXPECT_TRUE(scaleMask(m, {0, 1}, {0, 0}, XIO_SCALING_BILINEAR).isEmpty());
    EXPECT_TRUE(scaleMask(m, {1, -1}, {0, 0}, XIO_SCALING_BILINEAR).isEmpty());
    EXPECT_TRUE(scaleMask(XImageMask(), {1, 1}, {0, 0}, XIO_SCALING_BILINEAR).isEmpty());
}
