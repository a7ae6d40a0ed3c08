// EXIF orientation on load, and turning files on disk by tag or by re-encoding.
#include <functional>

#include "imagefile/FileRotation.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
constexpr uint32_t SW = 6, SH = 4; // stored size
uint8_t storedValue(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(10 * y + x);
}

// The stored pixel that shows at displayed (X, Y) for an orientation.
std::pair<uint32_t, uint32_t> source(int o, uint32_t X, uint32_t Y) {
    switch (o) {
    case 2:
        return {SW - 1 - X, Y};
    case 3:
        return {SW - 1 - X, SH - 1 - Y};
    case 4:
        return {X, SH - 1 - Y};
    case 5:
        return {Y, X};
    case 6:
        return {Y, SH - 1 - X};
    case 7:
        return {SW - 1 - Y, SH - 1 - X};
    case 8:
        return {SW - 1 - Y, X};
    default:
        return {X, Y};
    }
}

std::vector<uint8_t> exifWithOrientation(uint16_t o) {
    MetaItemMap ifd;
    ifd[274] = MetaItem::makeShort(o);
    return Codec::buildTiffStructure(ifd, {}, {}, {});
}

class Orientation : public ImageFileTest {};
} // namespace

TEST_F(Orientation, EveryTiffOrientationComesOutUpright) {
    for (uint16_t o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        TiffSpec s;
        s.width = SW;
        s.height = SH;
        s.samples = 1;
        s.photometric = PHOTOMETRIC_MINISBLACK;
        s.orientation = o;
        for (uint32_t y = 0; y < SH; ++y)
            for (uint32_t x = 0; x < SW; ++x)
                s.data.push_back(storedValue(x, y));
        ASSERT_TRUE(writeTiff(dir.file("o.tif"), s));
        IMAGE_FILE_DATA rec;
        XImage img;
        ASSERT_EQ(LoadWicImage(rec, img, dir.xfile("o.tif"), 1), kSuccess);
        const bool swapped = o >= 5;
        ASSERT_EQ(img.width(), swapped ? SH : SW);
        ASSERT_EQ(img.height(), swapped ? SW : SH);
        for (uint32_t Y = 0; Y < img.height(); ++Y)
            for (uint32_t X = 0; X < img.width(); ++X) {
                auto [x, y] = source(o, X, Y);
                ASSERT_EQ(img.pixelAddress(X, Y)[0], storedValue(x, y)) << X << "," << Y;
            }
        uint32_t tag = 0;
        ASSERT_TRUE(rec.metadata.ifd->at(274).firstUInt(tag));
        EXPECT_EQ(tag, 1u); // the record no longer asks for a turn
    }
}

TEST_F(Orientation, JpegOrientationSixIsUpright) {
    // Stored 32 x 16: left half red, right half blue. Shown upright it is 16 x 32, red on top.
    std::vector<uint8_t> d;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            if (x < 16)
                d.insert(d.end(), {255, 0, 0});
            else
                d.insert(d.end(), {0, 0, 255});
        }
    ASSERT_TRUE(writeJpeg(dir.file("six.jpg"), 32, 16, 3, d, 95, exifWithOrientation(6)));
    IMAGE_FILE_DATA rec;
    XImage img;
    ASSERT_EQ(LoadWicImage(rec, img, dir.xfile("six.jpg"), 1), kSuccess);
    ASSERT_EQ(img.width(), 16);
    ASSERT_EQ(img.height(), 32);
    EXPECT_GT(img.pixelAddress(8, 4)[2], 200); // red on top
    EXPECT_LT(img.pixelAddress(8, 4)[0], 50);
    EXPECT_GT(img.pixelAddress(8, 28)[0], 200); // blue below
}

TEST_F(Orientation, JpegRotationRewritesOnlyTheTag) {
    std::vector<uint8_t> d(64 * 48 * 3);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 7);
    ASSERT_TRUE(writeJpeg(dir.file("r.jpg"), 64, 48, 3, d, 90, exifWithOrientation(1)));
    std::vector<uint8_t> before = readAll(dir.file("r.jpg"));
    ASSERT_EQ(RotateImageFile(dir.xfile("r.jpg"), kTurnClockwise), kSuccess);
    std::vector<uint8_t> after = readAll(dir.file("r.jpg"));
    ASSERT_EQ(before.size(), after.size());
    size_t differing = 0;
    for (size_t i = 0; i < before.size(); ++i)
        differing += before[i] != after[i];
    EXPECT_EQ(differing, 1u); // the low byte of the orientation value, nothing else
    OpenedDecoder opened;
    XGUID c = GUID_NULL;
    ASSERT_EQ(OpenWicDecoder(dir.xfile("r.jpg"), opened, c), kSuccess);
    EXPECT_EQ(opened.decoder->info().orientation, 6);
    // Turning four times brings the tag back round.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RotateImageFile(dir.xfile("r.jpg"), kTurnClockwise), kSuccess);
    EXPECT_EQ(readAll(dir.file("r.jpg")), before);
}

TEST_F(Orientation, TiffWithOrientationEightTurnedClockwiseGetsOne) {
    TiffSpec s;
    s.width = SW;
    s.height = SH;
    s.samples = 1;
    s.photometric = PHOTOMETRIC_MINISBLACK;
    s.orientation = 8;
    for (uint32_t y = 0; y < SH; ++y)
        for (uint32_t x = 0; x < SW; ++x)
            s.data.push_back(storedValue(x, y));
    ASSERT_TRUE(writeTiff(dir.file("r.tif"), s));
    ASSERT_EQ(RotateImageFile(dir.xfile("r.tif"), kTurnClockwise), kSuccess);
    OpenedDecoder opened;
    XGUID c = GUID_NULL;
    ASSERT_EQ(OpenWicDecoder(dir.xfile("r.tif"), opened, c), kSuccess);
    EXPECT_EQ(opened.decoder->info().orientation, 1);
}

TEST_F(Orientation, PngAndTaglessJpegAreReencodedTurned) {
    PngSpec s{SW, SH, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
    for (uint32_t y = 0; y < SH; ++y) {
        std::vector<uint8_t> r;
        for (uint32_t x = 0; x < SW; ++x)
            r.insert(r.end(), {storedValue(x, y), 0, 0});
        s.rows.push_back(r);
    }
    ASSERT_TRUE(writePng(dir.file("r.png"), s));
    ASSERT_EQ(RotateImageFile(dir.xfile("r.png"), kTurnCounterClockwise), kSuccess);
    IMAGE_FILE_DATA rec;
    XImage img;
    ASSERT_EQ(LoadWicImage(rec, img, dir.xfile("r.png"), 1), kSuccess);
    ASSERT_EQ(img.width(), SH);
    ASSERT_EQ(img.height(), SW);
    for (uint32_t Y = 0; Y < SW; ++Y)
        for (uint32_t X = 0; X < SH; ++X) {
            auto [x, y] = source(8, X, Y); // a counter-clockwise turn shows what orientation 8 shows
            ASSERT_EQ(img.pixelAddress(X, Y)[2], storedValue(x, y));
        }
    // A JPEG without an EXIF block cannot take a tag: it is decoded, turned and saved again.
    std::vector<uint8_t> d(32 * 16 * 3, 128);
    ASSERT_TRUE(writeJpeg(dir.file("plain.jpg"), 32, 16, 3, d, 90));
    ASSERT_EQ(RotateImageFile(dir.xfile("plain.jpg"), kTurnClockwise), kSuccess);
    ASSERT_EQ(LoadWicImage(rec, img, dir.xfile("plain.jpg"), 1), kSuccess);
    EXPECT_EQ(img.width(), 16);
    EXPECT_EQ(img.height(), 32);
}

TEST_F(Orientation, RotationArgumentCodes) {
    writeAll(dir.file("zazir.jpeg1"), {1});
    writeAll(dir.file("zazir"), {1});
    writeAll(dir.file("zazir.xyz"), {1});
    EXPECT_EQ(RotateImageFile(dir.xfile("zazir.jpeg1"), 3), kUnsupported);
    EXPECT_EQ(RotateImageFile(dir.xfile("zazir"), 3), kNoDecoder);
    EXPECT_EQ(RotateImageFile(dir.xfile("zazir.xyz"), 3), kUnsupported);
    EXPECT_EQ(RotateImageFile(XString(), 3), kBadArgument);
    EXPECT_EQ(RotateImageFile(dir.xfile("missing.jpg"), 3), kNotAccessible);
}

TEST(OrientationTable, NewOrientation) {
    const uint8_t expect[8][4] = {{2, 4, 8, 6}, {1, 3, 5, 7}, {4, 2, 6, 8}, {3, 1, 7, 5},
                                  {6, 8, 4, 2}, {5, 7, 1, 3}, {8, 6, 2, 4}, {7, 5, 3, 1}};
    for (uint16_t o = 1; o <= 8; ++o)
        for (int op = 0; op < 4; ++op)
            EXPECT_EQ(newOrientation(o, op), expect[o - 1][op]);
    EXPECT_EQ(newOrientation(0, 3), 1);
    EXPECT_EQ(newOrientation(9, 0), 1);
    EXPECT_EQ(newOrientation(6, 4), 1);
}

// A photo whose fourth channel holds transparency is turned with it: a PNG, BMP or untagged TIFF written
// again with its alpha, at its depth; a tagged TIFF by its tag.
TEST_F(Orientation, TransparencyIsTurnedWithThePhoto) {
    auto pngRows = [](int depth) {
        PngSpec s{SW, SH, PNG_COLOR_TYPE_RGB_ALPHA, depth, {}, {}, {}, {}, 0};
        for (uint32_t y = 0; y < SH; ++y) {
            std::vector<uint8_t> r;
            for (uint32_t x = 0; x < SW; ++x)
                for (uint32_t v : {uint32_t(storedValue(x, y)), 20 * x, 30 * y, 40 * x + 7 * y}) {
                    if (depth == 16)
                        r.push_back(static_cast<uint8_t>(v + x)); // high byte first
                    r.push_back(static_cast<uint8_t>(v));
                }
            s.rows.push_back(r);
        }
        return s;
    };
    TiffSpec tiff;
    tiff.width = SW;
    tiff.height = SH;
    tiff.samples = 4;
    tiff.extraSample = EXTRASAMPLE_UNASSALPHA;
    std::vector<uint8_t> bmpRows;
    for (uint32_t y = 0; y < SH; ++y)
        for (uint32_t x = 0; x < SW; ++x)
            for (uint8_t v : {uint8_t(30 * y), uint8_t(20 * x), storedValue(x, y), uint8_t(40 * x + 7 * y)}) {
                tiff.data.push_back(v);
                bmpRows.push_back(v);
            }
    PngSpec palette{SW, SH, PNG_COLOR_TYPE_PALETTE, 8, {}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0, 128},
                    {}, 0};
    for (uint32_t y = 0; y < SH; ++y) {
        std::vector<uint8_t> r;
        for (uint32_t x = 0; x < SW; ++x)
            r.push_back(static_cast<uint8_t>((x + y) % 3));
        palette.rows.push_back(r);
    }
    TiffSpec untagged = tiff;
    untagged.orientation = 0; // libtiff refuses the value: the file has no orientation tag
    TiffSpec deep = untagged;
    deep.bits = 16;
    deep.data.clear();
    for (size_t i = 0; i < tiff.data.size(); ++i) {
        const uint16_t v = static_cast<uint16_t>(tiff.data[i] * 257 + i % 7);
        deep.data.insert(deep.data.end(), reinterpret_cast<const uint8_t*>(&v),
                         reinterpret_cast<const uint8_t*>(&v) + 2);
    }
    const struct {
        const char* name;
        std::function<bool(const std::string&)> write;
    } cases[] = {
        {"alpha.png", [&](const std::string& p) { return writePng(p, pngRows(8)); }},
        {"alpha16.png", [&](const std::string& p) { return writePng(p, pngRows(16)); }},
        {"palette.png", [&](const std::string& p) { return writePng(p, palette); }},
        {"tagged.tif", [&](const std::string& p) { return writeTiff(p, tiff); }},
        {"untagged.tif", [&](const std::string& p) { return writeTiff(p, untagged); }},
        {"untagged16.tif", [&](const std::string& p) { return writeTiff(p, deep); }},
        {"alpha.bmp",
         [&](const std::string& p) {
             writeAll(p, makeBmp(SW, SH, 32, bmpRows, {}, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
             return true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(c.write(path));
        IMAGE_FILE_DATA rec;
        XImage before, after;
        ASSERT_EQ(LoadWicImage(rec, before, dir.xfile(c.name), 1), kSuccess);
        ASSERT_EQ(before.channelCount(), 4u);
        ASSERT_EQ(before.width(), SW);
        ASSERT_EQ(RotateImageFile(dir.xfile(c.name), kTurnCounterClockwise), kSuccess);
        ASSERT_EQ(LoadWicImage(rec, after, dir.xfile(c.name), 1), kSuccess);
        ASSERT_EQ(after.channelCount(), 4u);
        ASSERT_EQ(after.bytesPerChannel(), before.bytesPerChannel());
        ASSERT_EQ(after.width(), SH);
        ASSERT_EQ(after.height(), SW);
        const size_t pixel = 4 * before.bytesPerChannel();
        for (uint32_t Y = 0; Y < SW; ++Y)
            for (uint32_t X = 0; X < SH; ++X) {
                auto [x, y] = source(8, X, Y);
                ASSERT_EQ(memcmp(after.pixelAddress(X, Y), before.pixelAddress(x, y), pixel), 0)
                    << X << "," << Y;
            }
    }
}
