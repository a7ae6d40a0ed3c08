// A small DNG written by the test goes the whole RAW road: development through LibRaw and our
// demosaic, tone mapping, the half-size preview and the information reading.

#include <gtest/gtest.h>

#include <cmath>

#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"
#include "imagefile/tests/raw_test_files.h"

using namespace ImageFile;

class RawDngTest : public iftest::ImageFileTest {
protected:
    iftest::ExifToolScope exiftool;
    void SetUp() override {
        iftest::ImageFileTest::SetUp();
        path = XString::fromUTF8(dir.file("shot.dng"));
        ASSERT_TRUE(iftest::writeTestDng(dir.file("shot.dng"), 96, 64));
    }
    XString path;
};

TEST_F(RawDngTest, DevelopsLinearThenToneMapped) {
    IMAGE_FILE_DATA record;
    XImage linear;
    ASSERT_EQ(LoadImageFileLinear(record, linear, path, 1), kSuccess);
    EXPECT_EQ(record.isRaw, 1);
    EXPECT_TRUE(record.containerFormat == RAW_CONTAINER_ID);
    EXPECT_TRUE(record.colorSpace.isEqual(XColorSpace::workingSpace()));
    ASSERT_EQ(linear.width(), 96);
    ASSERT_EQ(linear.height(), 64);
    ASSERT_EQ(linear.bytesPerChannel(), 2u);
    // The as-shot balance is recorded (multipliers are the inverse of the neutral) and taken out of
    // the pixels: the left half keeps the camera's own ratios 0.5 : 1 : 0.8.
    EXPECT_NEAR(record.rawCapture[0] / record.rawCapture[1], 2.0, 0.01);
    EXPECT_NEAR(record.rawCapture[2] / record.rawCapture[1], 1.25, 0.01);
    const uint16_t* grey = reinterpret_cast<const uint16_t*>(linear.pixelAddress(20, 30));
    EXPECT_NEAR(double(grey[0]) / grey[1], 0.5, 0.02);
    EXPECT_NEAR(double(grey[2]) / grey[1], 0.8, 0.02);
    EXPECT_FALSE(record.preview.isEmpty()); // the half-size development stands in for a thumbnail

    XImage shown;
    ASSERT_EQ(LoadImageFile(record, shown, path, 1), kSuccess);
    ASSERT_EQ(shown.pixelFormat(), XPixelFormats::BGR16);
    const uint16_t* g = reinterpret_cast<const uint16_t*>(shown.pixelAddress(20, 30));
    EXPECT_NEAR(g[0], g[1], 0.02 * 65535); // neutral surface, neutral output
    EXPECT_NEAR(g[2], g[1], 0.02 * 65535);
    const uint16_t* red = reinterpret_cast<const uint16_t*>(shown.pixelAddress(80, 30));
    EXPECT_GT(red[2], red[1]); // B,G,R stored: red above green and blue
    EXPECT_GT(red[2], red[0]);
}

TEST_F(RawDngTest, PreviewAndInformation) {
    IMAGE_FILE_DATA record;
    XImage preview;
    const int64_t box[2] = {32, 32};
    ASSERT_EQ(LoadImageFileScaled(record, preview, path, 1, box), kSuccess);
    EXPECT_TRUE(record.containerFormat == RAW_CONTAINER_ID);
    EXPECT_LE(preview.width(), 32);
    EXPECT_EQ(preview.pixelFormat(), XPixelFormats::BGR8);

    IMAGE_FILE_DATA info;
    ASSERT_EQ(ReadImageInfo(info, path), kSuccess);
    EXPECT_EQ(info.isRaw, 1);
    EXPECT_EQ(info.width, 96);
    EXPECT_EQ(info.height, 64);
    EXPECT_TRUE(info.containerFormat == RAW_CONTAINER_ID);
    EXPECT_TRUE(info.colorSpace.isEmpty());
    EXPECT_NEAR(info.rawCapture[0] / info.rawCapture[1], 2.0, 0.01);

    RAW_INFO raw;
    ASSERT_TRUE(ReadRawInfo(path, raw));
    EXPECT_EQ(raw.width, 96u);
    EXPECT_EQ(raw.height, 64u);
}
