#include <gtest/gtest.h>

#include <cstring>

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageZoom.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;

namespace {

// The box reduction from an offset: every result is the rounded mean of its f samples, a box reaching
// past either end of the row taking the row's end sample there, for offsets before, at and past the
// row's start, odd row lengths and several channels; the result is transposed.
TEST(ImageZoom, BoxReductionRepeatsTheRowEnds) {
    struct Case {
        __XPixelFormat format;
        __XSizeI size;
        int64_t factor, offset, newWidth;
    };
    const Case cases[] = {
        {XPixelFormats::Mask16, {37, 5}, 4, 0, 10},  {XPixelFormats::Mask16, {37, 5}, 4, -9, 13},
        {XPixelFormats::Mask16, {37, 5}, 8, -24, 9}, {XPixelFormats::Mask16, {3, 2}, 16, -40, 4},
        {XPixelFormats::BGR16, {29, 3}, 2, -3, 19},  {XPixelFormats::Mask16, {41, 4}, 2, 7, 20},
    };
    for (const Case& c : cases) {
        XImage image(c.size, c.format);
        fillRandom(image, 11);
        const XImage out = image_detail::zoomOutHori(image, c.newWidth, c.factor, c.offset);
        ASSERT_EQ(out.width(), c.size.height);
        ASSERT_EQ(out.height(), c.newWidth);
        for (int64_t y = 0; y < c.size.height; ++y)
            for (int64_t n = 0; n < c.newWidth; ++n)
                for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                    double sum = 0;
                    for (int64_t i = 0; i < c.factor; ++i) {
                        const int64_t x =
                            std::clamp<int64_t>(c.offset + n * c.factor + i, 0, c.size.width - 1);
                        sum += sample(image, x, y, ch);
                    }
                    const auto want = static_cast<uint32_t>((static_cast<uint32_t>(sum) + c.factor / 2) /
                                                            static_cast<uint32_t>(c.factor));
                    ASSERT_EQ(sample(out, y, n, ch), want)
                        << "offset " << c.offset << " at " << n << "," << y;
                }
    }
}

// The enlargement into a given image writes what the allocating form returns, and refuses an image of
// another size or format.
TEST(ImageZoom, EnlargementIntoAnImageMatchesTheAllocatingForm) {
    XImage reduced(__XSizeI{9, 7}, XPixelFormats::Mask16);
    fillRandom(reduced, 4);
    const XImage whole = image_detail::zoomInHori(reduced, 33, 4, -3);
    ASSERT_FALSE(whole.isEmpty());
    XImage into(__XSizeI{7, 33}, XPixelFormats::Mask16);
    ASSERT_TRUE(image_detail::zoomInHoriInto(reduced, into, 4, -3));
    for (int64_t y = 0; y < 33; ++y)
        ASSERT_EQ(std::memcmp(whole.pixelAddress(0, y), into.pixelAddress(0, y), 7 * 2), 0) << y;
    EXPECT_FALSE(image_detail::zoomInHoriInto(reduced, XImage(__XSizeI{8, 33}, XPixelFormats::Mask16), 4, 0));
    EXPECT_FALSE(image_detail::zoomInHoriInto(reduced, XImage(__XSizeI{7, 33}, XPixelFormats::Mask8), 4, 0));
}

} // namespace
