/*
 * Checks scaling on image records and on placed mask regions. The record half resizes a
 * flat-coloured RGBA image at several quality numbers and looks for swapped channels, then pins
 * which scaling method a quality number selects. The region half checks that the rectangle scales
 * together with its mask, about the image origin or about a given point.
 */
#include <gtest/gtest.h>

#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;

namespace {

TEST(ImageDataInfo, ResizeKeepsChannelOrder) {
    CImageDataInfo rgba;
    ASSERT_TRUE(rgba.allocate(__XSizeI{8, 6}, XPixelFormats::RGBA8, false));
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 8; ++x) {
            setSample(rgba.image(), x, y, 0, 250); // red
            setSample(rgba.image(), x, y, 1, 10);
            setSample(rgba.image(), x, y, 2, 20);
            setSample(rgba.image(), x, y, 3, 255);
        }
    // The image is one flat colour, so whichever filter a quality selects must return the exact
    // values, and a red and blue swap would show as 20 in channel 0. Quality 7 maps to nearest, as
    // 0 does.
    for (int32_t quality : {0, 1, 4, 6, 7}) {
        CImageDataInfo resized;
        ASSERT_TRUE(rgba.resizeTo(resized, 4, 3, quality)) << quality;
        EXPECT_EQ(resized.pixelFormat(), XPixelFormats::RGBA8);
        EXPECT_EQ(resized.width(), 4);
        EXPECT_EQ(resized.height(), 3);
        EXPECT_EQ(sample(resized.image(), 2, 1, 0), 250); // red still red
        EXPECT_EQ(sample(resized.image(), 2, 1, 2), 20);
    }
    EXPECT_EQ(CImageDataInfo::scalingMethodForQuality(0), XIO_SCALING_NEAREST);
    EXPECT_EQ(CImageDataInfo::scalingMethodForQuality(3), XIO_SCALING_BILINEAR);
    EXPECT_EQ(CImageDataInfo::scalingMethodForQuality(5), XIO_SCALING_BILINEAR_AREA);
    EXPECT_EQ(CImageDataInfo::scalingMethodForQuality(6), XIO_SCALING_LANCZOS_AREA);
    EXPECT_EQ(CImageDataInfo::scalingMethodForQuality(7), XIO_SCALING_NEAREST);
    CImageDataInfo empty, out;
    EXPECT_FALSE(empty.resizeTo(out, 4, 3, 1));
}

TEST(SelectedRegion, ScaleUniform) {
    CSelectedRegion region, scaled;
    ASSERT_TRUE(region.Create(11, 7, 9, 5, 65535));
    ASSERT_TRUE(CSelectedRegion::ScaleUniform(region, scaled, 0.5, 4));
    // Halving columns 11 to 20 and rows 7 to 12 gives 5.5 to 10 and 3.5 to 6, which widens to
    // whole pixels as 5 to 10 and 3 to 6.
    EXPECT_EQ(scaled.rect(), (__XRectI{5, 3, 5, 3}));
    EXPECT_EQ(scaled.mask().pixelFormat(), XPixelFormats::Mask16);
    EXPECT_GT(sample(scaled.mask().image(), 2, 1, 0), 60000);
    CSelectedRegion about;
    // The region's own corner is the fixed point, so only the width doubles, 9 to 18; scaled about
    // the origin, x would move to 22.
    ASSERT_TRUE(region.scale(about, __XSizeF{2, 1}, __XTValue2DF{11, 7}, XIO_SCALING_NEAREST));
    EXPECT_EQ(about.rect(), (__XRectI{11, 7, 18, 5}));
    EXPECT_FALSE(region.scale(about, __XSizeF{0, 1}, __XTValue2DF{0, 0}, XIO_SCALING_NEAREST));
}

} // namespace
