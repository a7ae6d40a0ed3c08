// A small DNG written by the test goes the whole RAW road: development through LibRaw and our
// demosaic, tone mapping, the half-size preview and the information reading.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "image/operators/XImageBands.h"
#include "imagefile/AmazeDemosaic.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/tests/damaged_photo_files.h"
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

/// The largest difference between two 16-bit images' samples; -1 when their sizes or formats differ.
int largestDifference(const XImage& a, const XImage& b) {
    if (a.width() != b.width() || a.height() != b.height() || !(a.pixelFormat() == b.pixelFormat()) ||
        a.bytesPerChannel() != 2)
        return -1;
    int largest = 0;
    const size_t samples = size_t(a.width()) * a.channelCount();
    for (int64_t y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const uint16_t*>(a.pixelAddress(0, y));
        const auto* q = reinterpret_cast<const uint16_t*>(b.pixelAddress(0, y));
        for (size_t i = 0; i < samples; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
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

// A DNG of lossless JPEG tiles, as converters write them, develops to the pixels of the same samples
// stored plain; the same file whose pieces LibRaw's decoder would skip or read short without a word (cut
// where a tile starts, a tile whose header is garbled, a tile listed beyond the end, and the streams that
// do not give the samples of their strip or tile) is refused as damaged.
TEST_F(RawDngTest, LosslessJpegTilesDevelopAsPlainSamplesAndMissingTilesAreDamage) {
    const uint32_t side = 128;
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(500 + (i * 37 + i / side * 11) % 200 * 60);
    ASSERT_TRUE(iftest::writeMosaicDng(dir.file("plain.dng"), side, side, samples, neutral, 16383));
    ASSERT_TRUE(iftest::writeLosslessDng(dir.file("tiles.dng"), side, side, samples, neutral, 16383, 32));
    XImage plain, tiles;
    RAW_INFO info;
    ASSERT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("plain.dng")), plain, info), kSuccess);
    ASSERT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("tiles.dng")), tiles, info), kSuccess);
    EXPECT_TRUE(samePixels(plain, tiles));

    const damaged::Bytes bytes = damaged::readBytes(dir.file("tiles.dng"));
    const std::vector<size_t> starts = damaged::losslessPieces(bytes);
    ASSERT_EQ(starts.size(), 16u);
    std::vector<uint8_t> far = bytes;
    damaged::setTiffValue(far, 324, 15, 0x7FFFFFF0); // the last tile's offset
    std::vector<uint8_t> badHeader = bytes;
    badHeader[starts[5] + 2] = badHeader[starts[5] + 3] = 0;
    iftest::LosslessLayout oneStrip;
    oneStrip.tileWidth = 0;
    oneStrip.rowsPerStrip = side;
    oneStrip.directoryFirst = false;
    const damaged::Bytes strip = damaged::losslessDng(dir.file("strip.dng"), side, oneStrip);
    ASSERT_EQ(damaged::losslessPieces(strip).size(), 1u);
    std::vector<damaged::NamedFile> damagedFiles = {
        {"cut where the ninth tile starts",
         std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(starts[8]))},
        {"the last tile listed beyond the end", far},
        {"the sixth tile's header garbled", badHeader},
    };
    for (damaged::NamedFile& f : damaged::damagedLosslessDngs(strip, bytes))
        damagedFiles.push_back(std::move(f));
    for (const damaged::NamedFile& c : damagedFiles) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.bytes, bytes);
        damaged::writeBytes(dir.file("damaged.dng"), c.bytes);
        XImage image;
        EXPECT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("damaged.dng")), image, info), kDecodeFailed);
    }
}

// Lossless JPEG DNGs in the layouts writers use develop to the samples stored plain: tiles of one, two or
// four components, one tile across, one strip or several, restart markers. The layouts LibRaw's decoder
// reads wrong without a word (tiles of two components exactly two across and of four exactly four across,
// whose rows it stretches) and plain 16-bit tiles, which it cannot unpack, are not supported.
TEST_F(RawDngTest, LosslessJpegLayoutsDevelopAsPlainSamplesOrAreNotSupported) {
    const uint32_t side = 128;
    ASSERT_FALSE(damaged::mosaicDng(dir.file("plain.dng"), side, 0, false).empty());
    XImage plain;
    RAW_INFO info;
    ASSERT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("plain.dng")), plain, info), kSuccess);
    auto layout = [](uint32_t tileWidth, uint32_t tileLength, uint32_t rowsPerStrip, uint32_t components,
                     uint32_t restartRows) {
        return iftest::LosslessLayout{tileWidth, tileLength, rowsPerStrip, components, restartRows};
    };
    const struct {
        const char* name;
        iftest::LosslessLayout layout;
        int32_t code;
    } cases[] = {
        {"one-component tiles", layout(32, 32, 0, 1, 0), kSuccess},
        {"two-component tiles", layout(32, 32, 0, 2, 0), kSuccess},
        {"four-component tiles eight across", layout(16, 16, 0, 4, 0), kSuccess},
        {"one two-component tile across", layout(128, 32, 0, 2, 0), kSuccess},
        {"one tile", layout(128, 128, 0, 2, 0), kSuccess},
        {"tiles with a restart marker every 4 rows", layout(32, 32, 0, 2, 4), kSuccess},
        {"one strip", layout(0, 0, 128, 2, 0), kSuccess},
        {"one strip with a restart marker every 8 rows", layout(0, 0, 128, 2, 8), kSuccess},
        {"strips of 32 rows", layout(0, 0, 32, 2, 0), kSuccess},
        {"strips of 48 rows, the last of 32", layout(0, 0, 48, 1, 0), kSuccess},
        {"two-component tiles two across", layout(64, 64, 0, 2, 0), kUnsupported},
        {"four-component tiles four across", layout(32, 32, 0, 4, 0), kUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(damaged::losslessDng(dir.file("layout.dng"), side, c.layout).empty());
        XImage image;
        EXPECT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("layout.dng")), image, info), c.code);
        if (c.code == kSuccess) {
            const int difference = largestDifference(image, plain);
            EXPECT_TRUE(difference >= 0 && difference <= 3) << difference;
        }
    }
    {
        SCOPED_TRACE("plain 16-bit tiles");
        std::vector<uint16_t> samples(size_t(side) * side);
        for (uint32_t i = 0; i < samples.size(); ++i)
            samples[i] = uint16_t(500 + (i * 37 + i / side * 11) % 200 * 60);
        const float neutral[3] = {0.5f, 1.0f, 0.7f};
        ASSERT_TRUE(iftest::writeTiledMosaicDng(dir.file("plain_tiles.dng"), side, side, samples, neutral,
                                                16383, 32));
        XImage image;
        EXPECT_EQ(DevelopRawImage(XString::fromUTF8(dir.file("plain_tiles.dng")), image, info), kUnsupported);
    }
}
