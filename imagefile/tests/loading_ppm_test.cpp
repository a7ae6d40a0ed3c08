// The loading entry points choose by name and content; the binary PPM reader and its hostile headers.

#include <gtest/gtest.h>

#include <string>

#include "imagefile/ImageLoading.h"
#include "imagefile/PpmReader.h"
#include "imagefile/tests/imagefile_test_util.h"

using namespace ImageFile;

namespace {

std::vector<uint8_t> ppm(const std::string& header, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> out(header.begin(), header.end());
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

/// 3 x 2 pixels: red, green, blue / white, black, grey.
const std::vector<uint8_t> kSix = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};

} // namespace

class LoadingTest : public iftest::ImageFileTest {};

TEST_F(LoadingTest, P6NamedJpgLoadsAsPpmTopRowFirst) {
    const std::string file = dir.file("picture.jpg");
    iftest::writeAll(file, ppm("P6\n3 2\n255\n", kSix));
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(file), 1), kSuccess);
    EXPECT_TRUE(record.containerFormat == PPM_CONTAINER_ID);
    EXPECT_EQ(record.pixelFormat, Codec::PixelLayout::bgr24);
    EXPECT_TRUE(record.colorSpace.isEqual(XColorSpace::builtIn(0)));
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGR8);
    const uint8_t* red = image.pixelAddress(0, 0);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(image.pixelAddress(2, 1)[0], 128);
    ASSERT_EQ(LoadImageFileLinear(record, image, XString::fromUTF8(file), 0), kSuccess);
    EXPECT_EQ(image.pixelAddress(0, 0)[0], 255); // R,G,B order asked
    EXPECT_EQ(record.pixelFormat, Codec::PixelLayout::rgb24);
}

TEST_F(LoadingTest, CommentsAreSkipped) {
    const std::string file = dir.file("c.ppm");
    iftest::writeAll(file, ppm("P6\n# made by a test\n# second line\n3 2\n# after the height\n255\n", kSix));
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(file), 1), kSuccess);
    EXPECT_EQ(image.width(), 3);
}

TEST(PpmHeaders, HostileHeadersAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"maxval 65535", ppm("P6\n3 2\n65535\n", std::vector<uint8_t>(36, 1))},
        {"one sample byte short", ppm("P6\n3 2\n255\n", std::vector<uint8_t>(17, 1))},
        {"one sample byte long", ppm("P6\n3 2\n255\n", std::vector<uint8_t>(19, 1))},
        {"negative width", ppm("P6\n-3 2\n255\n", std::vector<uint8_t>(18, 1))},
        {"signed height", ppm("P6\n3 +2\n255\n", std::vector<uint8_t>(18, 1))},
        {"zero width", ppm("P6\n0 2\n255\n", {})},
        {"no digits", ppm("P6\nab 2\n255\n", std::vector<uint8_t>(18, 1))},
        // 1431655766 x 1 x 3 wraps a 32-bit product to 2: a 2-byte body must not pass.
        {"size product wraps", ppm("P6\n1431655766 1\n255\n", {7, 7})},
        {"field longer than ten bytes", ppm("P6\n00000000003 2\n255\n", std::vector<uint8_t>(18, 1))},
        {"ends inside the header", ppm("P6\n3 2\n25", {})},
        {"ends inside a comment", ppm("P6\n# no end", {})},
        {"comment then end", ppm("P6\n3 2\n255\n# trailing", {})},
        {"only the signature", ppm("P6", {})},
        {"not P6", ppm("P3\n3 2\n255\n", std::vector<uint8_t>(18, 1))},
    };
    for (const Case& c : cases) {
        XImage image;
        EXPECT_EQ(readPPMBytes(c.bytes.data(), c.bytes.size(), image, 1), kUnsupported) << c.what;
        EXPECT_TRUE(image.isEmpty()) << c.what;
    }
}

TEST_F(LoadingTest, ScaledLoadsRaiseTheBoxToSixteen) {
    const std::string file = dir.file("wide.ppm");
    iftest::writeAll(file, ppm("P6\n40 20\n255\n", std::vector<uint8_t>(40 * 20 * 3, 90)));
    IMAGE_FILE_DATA record;
    XImage image;
    const int64_t box[2] = {8, 8};
    ASSERT_EQ(LoadImageFileScaled(record, image, XString::fromUTF8(file), 1, box), kSuccess);
    EXPECT_EQ(image.width(), 16);
    EXPECT_EQ(image.height(), 8);
    EXPECT_EQ(box[0], 8); // the caller's box is not changed
    EXPECT_EQ(record.width, 16);
}

TEST_F(LoadingTest, JpegNamedPpmGoesToTheCodecLayer) {
    const std::string file = dir.file("photo.ppm");
    ASSERT_TRUE(iftest::writeJpeg(file, 8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 100)));
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(file), 1), kSuccess);
    EXPECT_TRUE(record.containerFormat == GUID_ContainerFormatJpeg);
    EXPECT_EQ(image.width(), 8);
}

TEST_F(LoadingTest, EmptyPathsAndMissingFiles) {
    IMAGE_FILE_DATA record;
    XImage image;
    const int64_t box[2] = {64, 64};
    EXPECT_EQ(LoadImageFile(record, image, XString(), 1), kBadArgument);
    EXPECT_EQ(LoadImageFileLinear(record, image, XString(), 1), kBadArgument);
    EXPECT_EQ(LoadImageFileScaled(record, image, XString(), 1, box), kBadArgument);
    EXPECT_EQ(ReadImageInfo(record, XString::fromUTF8("")), kBadArgument);
    EXPECT_EQ(LoadImageFile(record, image, XString::fromUTF8(dir.file("none.png")), 1), kNotAccessible);
    // RAW by name: a file LibRaw cannot develop gives 4; its information reads as 0 with no RAW facts.
    const std::string raw = dir.file("broken.nef");
    iftest::writeAll(raw, std::vector<uint8_t>(4096, 0x11));
    EXPECT_EQ(LoadImageFile(record, image, XString::fromUTF8(raw), 1), kUnsupported);
    EXPECT_EQ(LoadImageFileScaled(record, image, XString::fromUTF8(raw), 1, box), kNoDecoder);
    EXPECT_EQ(ReadImageInfo(record, XString::fromUTF8(raw)), kSuccess);
    EXPECT_EQ(record.isRaw, 0);
    EXPECT_TRUE(record.containerFormat.isNull());
}

TEST_F(LoadingTest, InformationWithoutPixels) {
    const std::string file = dir.file("info.png");
    iftest::PngSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.rows.assign(3, std::vector<uint8_t>(15, 40));
    ASSERT_TRUE(iftest::writePng(file, spec));
    IMAGE_FILE_DATA record;
    ASSERT_EQ(ReadImageInfo(record, XString::fromUTF8(file)), kSuccess);
    EXPECT_EQ(record.width, 5);
    EXPECT_EQ(record.height, 3);
    EXPECT_TRUE(record.containerFormat == GUID_ContainerFormatPng);
    EXPECT_NE(record.fileTime, 0u);
}
