// The TIFF writer's strips compressed apart on the band runner: the file is byte for byte the one libtiff
// writes when it is handed the strips one after the other (depths, channel counts, LZW and ZIP with and
// without the predictor, odd sizes, a short last strip; the whole save with its metadata and thumbnail
// page), LZW's also that of the rows one by one, and it reads back to the rows written. The reader's strips
// read in bands, each through a handle of its own: the samples libtiff reads row by row, for every codec and
// the layouts the reader widens or inverts; a damaged strip in a later band fails the decode.
#include <cstdint>
#include <string>
#include <vector>

#include <memory>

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

// How the rows reach libtiff: strips compressed apart, strips handed whole one after the other in the
// file, or the rows one by one (libtiff's road before the strips were compressed apart).
enum class Road { apart, inTurn, rowByRow };

// The file libtiff makes of the rows in that layout.
std::vector<uint8_t> writeFile(const std::string& path, const tiff_pvt::StripLayout& l,
                               const std::vector<uint8_t>& rows, Road road) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return {};
    bool ok = tiff_pvt::setStripTags(tif, l);
    const size_t rowBytes = static_cast<size_t>(l.rowBytes());
    const tiff_pvt::RowSource source = [&](uint32_t y, uint8_t* row) {
        memcpy(row, rows.data() + y * rowBytes, rowBytes);
    };
    if (road == Road::rowByRow) {
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; ok && y < l.height; ++y) {
            source(y, row.data());
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
    } else if (road == Road::inTurn) {
        tiff_pvt::ScopedStripsInTurn scope;
        ok = ok && tiff_pvt::writeStrips(tif, l, source);
    } else {
        ok = ok && tiff_pvt::writeStrips(tif, l, source);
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

TEST(TiffStrips, CompressedApartTheBytesAreLibtiffsOwn) {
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
        const std::vector<uint8_t> inTurn = writeFile(dir.file("in-turn.tif"), l, rows, Road::inTurn);
        const std::vector<uint8_t> apart = writeFile(dir.file("apart.tif"), l, rows, Road::apart);
        ASSERT_FALSE(inTurn.empty());
        EXPECT_TRUE(apart == inTurn) << "sizes " << apart.size() << " and " << inTurn.size();
        EXPECT_TRUE(readRows(dir.file("apart.tif"), l) == rows);
        // LZW codes a strip the same whatever pieces its rows come in: the bytes of the rows one by one.
        if (c.compression == COMPRESSION_LZW) {
            EXPECT_TRUE(apart == writeFile(dir.file("row-by-row.tif"), l, rows, Road::rowByRow));
        }
    }
}

class TiffStripsSave : public ImageFileTest {};

// The whole file of a save (resolution, profile, EXIF directory, text items, thumbnail page), for each
// depth and compression, with strips compressed apart and handed to libtiff in turn.
TEST_F(TiffStripsSave, TheSavedFileIsTheOneOfStripsInTurn) {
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
                tiff_pvt::ScopedStripsInTurn scope;
                ASSERT_EQ(Codec::encodeImage(image, o, reference), kSuccess);
            }
            ASSERT_EQ(Codec::encodeImage(image, o, apart), kSuccess);
            const std::vector<uint8_t> bytes = readAll(apart);
            EXPECT_GT(bytes.size(), 1000u);
            EXPECT_TRUE(bytes == readAll(reference));
        }
}

namespace {

struct ReadCase {
    uint16_t photometric, samples, bits, compression;
    uint32_t rowsPerStrip;
    uint16_t extraSample = 0xFFFF;
};

// A file of that kind, 401 x 353 (several bands of whole strips, the last strip short), and its samples
// as libtiff reads them row by row.
std::vector<uint8_t> writeReadFile(const std::string& path, const ReadCase& c,
                                   std::vector<uint8_t>& samples) {
    const tiff_pvt::StripLayout l =
        layoutOf(401, 353, c.rowsPerStrip, c.samples, c.bits, c.compression, false);
    TiffSpec spec;
    spec.width = l.width;
    spec.height = l.height;
    spec.samples = c.samples;
    spec.bits = c.bits;
    spec.photometric = c.photometric;
    spec.compression = c.compression;
    spec.predictor = c.compression == COMPRESSION_ADOBE_DEFLATE || c.compression == COMPRESSION_LZW;
    spec.extraSample = c.extraSample;
    spec.rowsPerStrip = c.rowsPerStrip;
    spec.data = makeRows(l);
    if (!writeTiff(path, spec))
        return {};
    samples = readRows(path, l);
    return readAll(path);
}

// The frame the TIFF decoder gives of the bytes, or an empty one (width 0) when it fails.
Codec::Frame decodeTiff(const std::vector<uint8_t>& bytes, bool preferBGR) {
    Codec::Frame frame;
    std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(bytes.data(), bytes.size());
    if (!decoder || decoder->open(bytes.data(), bytes.size()) != kSuccess ||
        decoder->decode(frame, preferBGR, 1) != kSuccess)
        return {};
    return frame;
}

} // namespace

TEST(TiffStrips, ReadInBandsTheSamplesAreLibtiffsRowByRow) {
    ScratchFolder dir;
    const ReadCase cases[] = {
        {PHOTOMETRIC_RGB, 3, 16, COMPRESSION_NONE, 7},
        {PHOTOMETRIC_RGB, 3, 16, COMPRESSION_ADOBE_DEFLATE, 7},
        {PHOTOMETRIC_RGB, 3, 16, COMPRESSION_LZW, 1},
        {PHOTOMETRIC_RGB, 3, 8, COMPRESSION_PACKBITS, 16},
        {PHOTOMETRIC_RGB, 3, 8, COMPRESSION_JPEG, 16},
        {PHOTOMETRIC_RGB, 4, 8, COMPRESSION_ADOBE_DEFLATE, 5, EXTRASAMPLE_UNASSALPHA},
        {PHOTOMETRIC_RGB, 4, 16, COMPRESSION_NONE, 352, EXTRASAMPLE_UNASSALPHA},
        {PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_ADOBE_DEFLATE, 9},
        // Widened to R,G,B,A and inverted on the way: the bands' own staging rows.
        {PHOTOMETRIC_MINISBLACK, 2, 16, COMPRESSION_LZW, 4, EXTRASAMPLE_UNASSALPHA},
        {PHOTOMETRIC_MINISWHITE, 1, 8, COMPRESSION_NONE, 3},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "photometric " << c.photometric << ", " << c.samples << " x " << c.bits
                     << " bits, compression " << c.compression << ", rows per strip " << c.rowsPerStrip);
        std::vector<uint8_t> samples;
        const std::vector<uint8_t> bytes = writeReadFile(dir.file("read.tif"), c, samples);
        ASSERT_FALSE(bytes.empty());
        ASSERT_FALSE(samples.empty());
        const size_t bytesPerSample = c.bits / 8, fileRow = 401 * c.samples * bytesPerSample;
        for (const bool bgr : {false, true}) {
            const Codec::Frame frame = decodeTiff(bytes, bgr);
            ASSERT_EQ(frame.width, 401u);
            ASSERT_EQ(frame.height, 353u);
            size_t wrong = 0;
            for (uint32_t y = 0; y < 353; ++y)
                for (uint32_t x = 0; x < 401; ++x) {
                    const uint8_t* file = samples.data() + y * fileRow + x * c.samples * bytesPerSample;
                    auto sample = [&](const uint8_t* p, int i) {
                        return bytesPerSample == 2 ? uint32_t(reinterpret_cast<const uint16_t*>(p)[i]) : p[i];
                    };
                    // What the pixel holds: R,G,B(,A) of the file, grey spread over three and inverted where
                    // white is zero.
                    uint32_t want[4];
                    const bool grey = c.photometric != PHOTOMETRIC_RGB;
                    for (int i = 0; i < 3; ++i)
                        want[i] = sample(file, grey ? 0 : i);
                    want[3] = c.samples == 4 ? sample(file, 3) : c.samples == 2 ? sample(file, 1) : 0;
                    if (c.photometric == PHOTOMETRIC_MINISWHITE)
                        want[0] = 255 - want[0];
                    if (bgr && !grey)
                        std::swap(want[0], want[2]);
                    const unsigned channels = grey && c.samples == 1 ? 1 : c.samples == 2 ? 4 : c.samples;
                    const uint8_t* got = frame.row(y) + x * channels * bytesPerSample;
                    for (unsigned i = 0; i < channels; ++i)
                        if (sample(got, static_cast<int>(i)) != want[i])
                            ++wrong;
                }
            EXPECT_EQ(wrong, 0u) << (bgr ? "B,G,R" : "R,G,B");
        }
    }
}

TEST(TiffStrips, ADamagedStripInALaterBandFailsTheDecode) {
    ScratchFolder dir;
    std::vector<uint8_t> samples;
    const std::string path = dir.file("damaged.tif");
    std::vector<uint8_t> bytes =
        writeReadFile(path, {PHOTOMETRIC_RGB, 3, 16, COMPRESSION_ADOBE_DEFLATE, 7}, samples);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(decodeTiff(bytes, true).width, 401u);
    // The zlib header of a strip near the end spoilt.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_TRUE(tif);
    const uint32_t strip = TIFFNumberOfStrips(tif) - 3;
    const uint64_t offset = TIFFGetStrileOffset(tif, strip);
    TIFFClose(tif);
    ASSERT_LT(offset + 2, bytes.size());
    bytes[offset] = bytes[offset + 1] = 0xFF;
    EXPECT_EQ(decodeTiff(bytes, true).width, 0u);
}
