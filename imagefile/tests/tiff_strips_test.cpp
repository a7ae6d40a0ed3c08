// The TIFF writer's strips compressed apart on the band runner: the file is byte for byte the one libtiff
// writes when it is handed the rows one by one (depths, channel counts, LZW and ZIP with and without the
// predictor, odd sizes, a short last strip; the whole save with its metadata and thumbnail page), and it
// reads back to the rows written.
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/codec/Codec.h"
#include "imagefile/codec/tiff_pvt.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;
namespace tiff_pvt = ImageFile::Codec::tiff_pvt;

namespace {

// Rows of a picture with smooth runs, edges and noise, in the file's sample order.
std::vector<uint8_t> makeRows(const tiff_pvt::StripLayout& l) {
    std::vector<uint8_t> rows(static_cast<size_t>(l.rowBytes() * l.height));
    uint32_t noise = 12345;
    const uint32_t n = l.width * l.samples;
    for (uint32_t y = 0; y < l.height; ++y)
        for (uint32_t i = 0; i < n; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const uint32_t x = i / l.samples, c = i % l.samples;
            uint32_t v = (x * (c + 2) + y * 3) % 4096 * 16 + (noise >> 28);
            if ((x / 17 + y / 13) % 5 == 0)
                v = 40000 + c * 700; // flat patches
            const size_t at = size_t(y) * n + i;
            if (l.bits == 16)
                reinterpret_cast<uint16_t*>(rows.data())[at] = static_cast<uint16_t>(v);
            else
                rows[at] = static_cast<uint8_t>(v >> 8);
        }
    return rows;
}

// The file libtiff makes of the rows in that layout: through the strips compressed apart, or handed the
// rows one by one.
std::vector<uint8_t> writeFile(const std::string& path, const tiff_pvt::StripLayout& l,
                               const std::vector<uint8_t>& rows, bool rowByRow) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    tiff_pvt::setStripTags(tif, l);
    const size_t rowBytes = static_cast<size_t>(l.rowBytes());
    const tiff_pvt::RowSource source = [&](uint32_t y, uint8_t* row) {
        memcpy(row, rows.data() + y * rowBytes, rowBytes);
    };
    bool ok;
    if (rowByRow) {
        tiff_pvt::ScopedRowByRowStrips scope;
        ok = tiff_pvt::writeStrips(tif, l, source);
    } else {
        ok = tiff_pvt::writeStrips(tif, l, source);
    }
    TIFFClose(tif);
    return ok ? readAll(path) : std::vector<uint8_t>{};
}

// The rows libtiff reads back from the file.
std::vector<uint8_t> readRows(const std::string& path, const tiff_pvt::StripLayout& l) {
    std::vector<uint8_t> rows(static_cast<size_t>(l.rowBytes() * l.height));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return {};
    for (uint32_t y = 0; y < l.height; ++y)
        if (TIFFReadScanline(tif, rows.data() + y * l.rowBytes(), y, 0) < 0)
            rows.clear();
    TIFFClose(tif);
    return rows;
}

tiff_pvt::StripLayout layoutOf(uint32_t w, uint32_t h, uint32_t rowsPerStrip, uint16_t samples, uint16_t bits,
                               uint16_t compression, bool predictor) {
    tiff_pvt::StripLayout l;
    l.width = w;
    l.height = h;
    l.rowsPerStrip = rowsPerStrip;
    l.samples = samples;
    l.bits = bits;
    l.compression = compression;
    l.predictor = predictor;
    return l;
}

} // namespace

TEST(TiffStrips, CompressedApartTheBytesAreLibtiffsRowByRow) {
    ScratchFolder dir;
    struct Case {
        uint32_t width, height, rowsPerStrip;
        uint16_t samples, bits, compression;
        bool predictor;
    };
    const Case cases[] = {
        // Odd sizes with a short last strip (131 = 13 x 10 + 1), for each depth, channel count and codec.
        {163, 131, 10, 3, 8, COMPRESSION_ADOBE_DEFLATE, true},
        {163, 131, 10, 3, 16, COMPRESSION_ADOBE_DEFLATE, true},
        {163, 131, 10, 4, 8, COMPRESSION_ADOBE_DEFLATE, true},
        {163, 131, 10, 4, 16, COMPRESSION_ADOBE_DEFLATE, true},
        {163, 131, 10, 3, 16, COMPRESSION_ADOBE_DEFLATE, false},
        {163, 131, 10, 4, 8, COMPRESSION_ADOBE_DEFLATE, false},
        {163, 131, 10, 3, 8, COMPRESSION_LZW, true},
        {163, 131, 10, 3, 16, COMPRESSION_LZW, true},
        {163, 131, 10, 4, 16, COMPRESSION_LZW, false},
        {163, 131, 10, 4, 8, COMPRESSION_LZW, false},
        // Strips larger than libtiff's output buffer grows at once, one row per strip, two strips.
        {1001, 97, 40, 3, 16, COMPRESSION_ADOBE_DEFLATE, true},
        {1001, 97, 40, 3, 16, COMPRESSION_LZW, true},
        {257, 63, 1, 3, 8, COMPRESSION_ADOBE_DEFLATE, true},
        {257, 63, 62, 3, 16, COMPRESSION_ADOBE_DEFLATE, true},
    };
    for (const Case& c : cases) {
        const tiff_pvt::StripLayout l =
            layoutOf(c.width, c.height, c.rowsPerStrip, c.samples, c.bits, c.compression, c.predictor);
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " rows per strip " << c.rowsPerStrip << ", "
                     << c.samples << " x " << c.bits << " bits, compression " << c.compression
                     << (c.predictor ? " with" : " without") << " predictor");
        const std::vector<uint8_t> rows = makeRows(l);
        const std::vector<uint8_t> reference = writeFile(dir.file("reference.tif"), l, rows, true);
        const std::vector<uint8_t> apart = writeFile(dir.file("apart.tif"), l, rows, false);
        ASSERT_FALSE(reference.empty());
        EXPECT_TRUE(apart == reference) << "sizes " << apart.size() << " and " << reference.size();
        EXPECT_TRUE(readRows(dir.file("apart.tif"), l) == rows);
    }
}

class TiffStripsSave : public ImageFileTest {};

// The whole file of a save (resolution, profile, EXIF directory, text items, thumbnail page), for each
// depth and compression, with strips compressed apart and row by row.
TEST_F(TiffStripsSave, TheSavedFileIsTheOneOfRowByRowWrites) {
    Codec::EncodeOptions o;
    o.container = GUID_ContainerFormatTiff;
    o.icc = std::vector<uint8_t>(600, 7);
    o.dpi = 300;
    o.resolution = 300;
    o.tiffIfd0[305] = MetaItem::makeAscii("strips test");
    o.tiffExif[40962] = MetaItem::makeLong(301);
    o.tiffExif[40963] = MetaItem::makeLong(457);
    o.thumbnail = makePicture(160, 120, false);
    for (const bool wide : {false, true})
        for (const int32_t compression : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << (wide ? 16 : 8) << " bits, compression " << compression);
            // 457 rows: several strips of 256 KiB at either depth, the last one short.
            const XImage image = makePicture(301, 457, wide);
            o.tiffCompression = compression;
            const std::string reference = dir.file("reference.tif"), apart = dir.file("apart.tif");
            {
                tiff_pvt::ScopedRowByRowStrips scope;
                ASSERT_EQ(Codec::encodeImage(image, o, reference), kSuccess);
            }
            ASSERT_EQ(Codec::encodeImage(image, o, apart), kSuccess);
            const std::vector<uint8_t> bytes = readAll(apart);
            EXPECT_GT(bytes.size(), 1000u);
            EXPECT_TRUE(bytes == readAll(reference));
        }
}
