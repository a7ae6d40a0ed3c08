// RAW development through LibRaw with our demosaic: a synthetic Bayer mosaic develops to the
// expected linear colours; the white balance comes back out; capture values and failures.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imagefile/RawDevelop.h"
#include "imagefile/tests/imagefile_test_util.h"

namespace {

/// A 12-bit RGGB mosaic of four flat quadrants.
std::vector<uint16_t> quadrants(int w, int h, const uint16_t colours[4][3], unsigned black) {
    std::vector<uint16_t> m(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The index counts quadrants row by row: the lower half adds 2 and the right half adds
            // 1, so with 160 x 120 the pixel (100, 70) takes colours[3]. The test's sampling loop
            // relies on this order.
            const uint16_t* c = colours[(y >= h / 2) * 2 + (x >= w / 2)];
            // Even rows alternate red and green, odd rows green and blue; each site keeps just
            // that one channel of its quadrant's colour.
            int ch = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            // Black is added on top of the colour, so the largest sample here is 3800 + 64 = 3864,
            // still below the 12-bit limit of 4095.
            m[size_t(y) * w + x] = static_cast<uint16_t>(c[ch] + black);
        }
    return m;
}

} // namespace

class RawDevelopTest : public iftest::ImageFileTest {};

TEST_F(RawDevelopTest, SyntheticMosaicDevelopsToItsColours) {
    const int w = 160, h = 120;
    const unsigned black = 64;
    const uint16_t colours[4][3] = {
        {3000, 1500, 400}, {200, 2200, 3400}, {1000, 1000, 1000}, {3800, 3800, 100}};
    std::vector<uint16_t> mosaic = quadrants(w, h, colours, black);
    // The run counter is read first because the check needs the increase, not a total that earlier
    // developments may have raised.
    uint64_t runs = ImageFile::RawDemosaicRuns();
    XImage image;
    ImageFile::RAW_INFO info;
    ASSERT_TRUE(ImageFile::DevelopBayerMosaic(mosaic.data(), w, h, 0x94, 12, black, image, info));
    EXPECT_EQ(ImageFile::RawDemosaicRuns(), runs + 1); // our demosaic replaced LibRaw's
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    ASSERT_EQ(image.channelCount(), 3u);
    ASSERT_EQ(image.bytesPerChannel(), 2u);
    EXPECT_EQ(info.width, uint32_t(w));
    EXPECT_EQ(info.height, uint32_t(h));

    // Linear output: the sample above black scaled by 65535 over the saturation LibRaw used. Take
    // the scale from one known sample and require every quadrant to follow it.
    const uint16_t* ref = reinterpret_cast<const uint16_t*>(image.pixelAddress(w / 4, h * 3 / 4));
    // This pixel lies in quadrant 2, whose channels are all 1000, so its middle channel divided by
    // 1000 gives output units per input unit.
    double scale = ref[1] / 1000.0;
    // Without this floor an all-black image would give scale 0 and pass every comparison below.
    ASSERT_GT(scale, 0.5);
    for (int q = 0; q < 4; ++q) {
        int cx = (q % 2) ? w * 3 / 4 : w / 4, cy = (q / 2) ? h * 3 / 4 : h / 4;
        // Samples stay within 8 pixels of the quadrant's centre, away from the borders where
        // demosaicing mixes neighbouring colours. All coordinates are even, so they fall on red
        // sites and green and blue are interpolated.
        for (int dy = -8; dy <= 8; dy += 4)
            for (int dx = -8; dx <= 8; dx += 4) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(image.pixelAddress(cx + dx, cy + dy));
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(p[c], std::min(65535.0, colours[q][c] * scale),
                                0.01 * colours[q][c] * scale + 3)
                        << "quadrant " << q << " channel " << c;
            }
    }
}

TEST(RawUndoPreMul, DividesTheBalanceOutAndSaturates) {
    uint16_t img[2][4] = {{1000, 2000, 1333, 9}, {40000, 40000, 40000, 9}};
    // The zero multiplier belongs to the fourth slot, outside the three channels passed, so it
    // must neither fail the call nor alter the 9s.
    const float mul[4] = {1.0f, 0.5f, 0.75f, 0.0f};
    ASSERT_TRUE(ImageFile::undoPreMulSamples(img, 2, 1, 3, mul));
    EXPECT_EQ(img[0][0], 1000);
    EXPECT_EQ(img[0][1], 4000);
    // 1333 / 0.75 is 1777.3, stored as 1777.
    EXPECT_EQ(img[0][2], 1777);
    EXPECT_EQ(img[0][3], 9);
    // 40000 / 0.5 is 80000, which must clamp to 65535 rather than wrap.
    EXPECT_EQ(img[1][1], 65535);
    uint16_t keep[1][4] = {{10, 20, 30, 40}};
    // A zero among the channels in use cannot be divided out: the call returns false and the
    // samples stay as they were.
    const float zero[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    EXPECT_FALSE(ImageFile::undoPreMulSamples(keep, 1, 1, 3, zero));
    EXPECT_EQ(keep[0][1], 20);
}

TEST_F(RawDevelopTest, UnreadableFilesFail) {
    std::string junk = dir.file("junk.nef");
    iftest::writeAll(junk, std::vector<uint8_t>(1000, 0x42));
    ImageFile::RAW_INFO info;
    // An arbitrary marker value, so that a failed read which still wrote to the record would show.
    info.width = 77;
    EXPECT_FALSE(ImageFile::ReadRawInfo(XString::fromUTF8(junk), info));
    EXPECT_EQ(info.width, 77u); // left as passed
    XString out = XString::fromUTF8("unchanged");
    EXPECT_FALSE(ImageFile::DevelopRawFile(out, XString::fromUTF8(junk), XString::fromUTF8(dir.path), info));
    EXPECT_EQ(out.utf8(), std::string("unchanged"));
    EXPECT_FALSE(ImageFile::DevelopRawFile(out, XString::fromUTF8(dir.file("missing.nef")),
                                           XString::fromUTF8(dir.path), info));
    EXPECT_FALSE(ImageFile::ExtractRawPreview(out, XString::fromUTF8(junk), XString::fromUTF8(dir.path)));
}

TEST(RawPreviewColourSpace, AdobeRgbAnswers) {
    // An uncalibrated colour space is decided by the interop index; a number as the value, an
    // array around the object or unparsable text all answer false.
    struct Case {
        const char* json;
        bool adobe;
    } cases[] = {
        {R"j({"ColorSpace":"Adobe RGB"})j", true},
        {R"j({"ColorSpace":"Uncalibrated","InteropIndex":"R03 - DCF option file (Adobe RGB)"})j", true},
        {R"j({"ColorSpace":"Uncalibrated","InteropIndex":"R98 - DCF basic file (sRGB)"})j", false},
        {R"j({"ColorSpace":"sRGB"})j", false},
        {R"j({"ColorSpace":1})j", false},
        {R"j([{"ColorSpace":"Adobe RGB"}])j", false},
        {"not json", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ImageFile::isAdobeRgbAnswer(c.json), c.adobe) << c.json;
}
