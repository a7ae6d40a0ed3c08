// A small DNG written by the test goes the whole RAW road: development through LibRaw and our
// demosaic, tone mapping, the half-size preview and the information reading.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/operators/XImageBands.h"
#include "imagefile/AmazeDemosaic.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/WicDecoding.h"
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

namespace {

bool sameItems(const std::optional<MetaItemMap>& a, const std::optional<MetaItemMap>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    for (auto i = a->begin(), j = b->begin(); i != a->end(); ++i, ++j)
        if (i->first != j->first || i->second.type != j->second.type || i->second.count != j->second.count ||
            i->second.data != j->second.data)
            return false;
    return true;
}

bool samePixels(const XImage& a, const XImage& b) {
    if (a.width() != b.width() || a.height() != b.height() || !(a.pixelFormat() == b.pixelFormat()))
        return false;
    const size_t row = size_t(a.width()) * a.channelCount() * a.bytesPerChannel();
    for (int64_t y = 0; y < a.height(); ++y)
        if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), row) != 0)
            return false;
    return true;
}

} // namespace

// The linear load develops in memory and reads the camera's tags beside the development: pixels and
// record are those of the development's TIFF (tags copied by exiftool) read back.
TEST_F(RawDngTest, LinearLoadEqualsTheDevelopedTiffReadBack) {
    XString tiff;
    RAW_INFO info;
    ASSERT_TRUE(DevelopRawFile(tiff, path, XString::fromUTF8(dir.path), info));
    IMAGE_FILE_DATA viaTiff;
    XImage tiffPixels;
    ASSERT_EQ(LoadWicImage(viaTiff, tiffPixels, tiff, 0), kSuccess);

    IMAGE_FILE_DATA record;
    XImage linear;
    ASSERT_EQ(LoadImageFileLinear(record, linear, path, 1), kSuccess);
    EXPECT_TRUE(samePixels(linear, tiffPixels));
    EXPECT_EQ(record.width, viaTiff.width);
    EXPECT_EQ(record.height, viaTiff.height);
    EXPECT_TRUE(record.pixelFormat == viaTiff.pixelFormat);
    EXPECT_EQ(record.tiffCompression, viaTiff.tiffCompression);
    EXPECT_EQ(record.frameIndexReset, viaTiff.frameIndexReset);
    EXPECT_EQ(record.dpi, viaTiff.dpi);
    EXPECT_EQ(record.resolutionUnit, viaTiff.resolutionUnit);
    EXPECT_EQ(record.hasAlpha, viaTiff.hasAlpha);
    EXPECT_EQ(record.isHdr, viaTiff.isHdr);
    EXPECT_TRUE(sameItems(record.metadata.ifd, viaTiff.metadata.ifd));
    EXPECT_TRUE(sameItems(record.metadata.exif, viaTiff.metadata.exif));
    EXPECT_TRUE(sameItems(record.metadata.gps, viaTiff.metadata.gps));
    EXPECT_TRUE(record.metadata.iptc == viaTiff.metadata.iptc);
    EXPECT_TRUE(record.metadata.xmp == viaTiff.metadata.xmp);
    // The camera's own tags made it (the exiftool copy ran).
    ASSERT_TRUE(record.metadata.ifd.has_value());
    EXPECT_TRUE(record.metadata.ifd->count(315)); // Artist
    EXPECT_TRUE(record.metadata.ifd->count(271)); // Make
}

// Tiles, bands and threads change nothing: a noisy photo-like mosaic whose size is no multiple of the
// tile's interior develops and tone maps to the same pixels as one tile over the whole image with every
// pass on the calling thread.
TEST_F(RawDngTest, TiledParallelDevelopmentEqualsWholeImageOnOneThread) {
    const uint32_t w = 1001, h = 707;
    const float neutral[3] = {0.55f, 1.0f, 0.7f};
    std::mt19937 random(26);
    std::normal_distribution<float> noise(0.0f, 12.0f);
    std::vector<uint16_t> samples(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const double scene = 0.5 + 0.45 * std::sin(x * 0.05 + c) * std::cos(y * 0.031) +
                                 (((x / 37 + y / 23) % 2) ? 0.3 : 0.0); // edges, and highlights past white
            const double v = 3400.0 * scene * neutral[c] + noise(random);
            samples[size_t(y) * w + x] = uint16_t(std::clamp(v, 0.0, 4095.0));
        }
    ASSERT_TRUE(iftest::writeMosaicDng(dir.file("photo.dng"), w, h, samples, neutral, 4095));
    const XString photo = XString::fromUTF8(dir.file("photo.dng"));

    IMAGE_FILE_DATA record;
    XImage tiledLinear, tiledShown, wholeLinear, wholeShown;
    ASSERT_EQ(LoadImageFileLinear(record, tiledLinear, photo, 1), kSuccess);
    ASSERT_EQ(LoadImageFile(record, tiledShown, photo, 1), kSuccess);
    {
        ScopedDemosaicTiles oneTile(int(std::max(w, h)) + 32, false);
        image_detail::ScopedBandExtent oneBand(h);
        ASSERT_EQ(LoadImageFileLinear(record, wholeLinear, photo, 1), kSuccess);
        ASSERT_EQ(LoadImageFile(record, wholeShown, photo, 1), kSuccess);
    }
    EXPECT_TRUE(samePixels(tiledLinear, wholeLinear));
    EXPECT_TRUE(samePixels(tiledShown, wholeShown));
}
