// The JPEG writer's parallel encode: strips of MCU rows encoded apart and joined with a restart marker
// after every MCU row make the file of one encode with those markers, byte for byte, which decodes to
// exactly the samples of the encode in one piece without them, with the same header and metadata; a
// failing strip leaves the encode to one piece. The reader decodes such files in pieces to the samples
// of its decode in one piece, which serves the files it does not cut; files without such markers decode
// in bands of rows, each band skipping to its rows, to the same samples. Rows made ready strip by strip
// (the output's conversion during the save) give the file of the image made ready first.
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <optional>

#include "image/colour/XColorSpaceConverter.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/codec/JpegBands.h"
#include "imagefile/codec/jpeg_pvt.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
using Codec::jpeg_pvt::kOnePiece;
/// More MCU rows per strip than any image here has: one strip, the restart markers alone.
constexpr uint32_t kOneStrip = 1u << 20;

struct Decoded {
    bool ok = false;
    int warnings = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> samples;
};

struct CountingErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings = 0;
};

/// Every sample of the file through libjpeg, counting its warnings (a restart marker out of turn is one).
Decoded decode(const std::vector<uint8_t>& file) {
    Decoded d;
    jpeg_decompress_struct c{};
    CountingErrors errors;
    c.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = [](j_common_ptr info) {
        longjmp(reinterpret_cast<CountingErrors*>(info->err)->jump, 1);
    };
    errors.pub.emit_message = [](j_common_ptr info, int level) {
        if (level < 0)
            ++reinterpret_cast<CountingErrors*>(info->err)->warnings;
    };
    jpeg_create_decompress(&c);
    if (setjmp(errors.jump) == 0) {
        jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&c, TRUE);
        jpeg_start_decompress(&c);
        d.width = c.output_width;
        d.height = c.output_height;
        const size_t row = size_t(c.output_width) * c.output_components;
        d.samples.resize(row * c.output_height);
        while (c.output_scanline < c.output_height) {
            JSAMPROW r = &d.samples[row * c.output_scanline];
            jpeg_read_scanlines(&c, &r, 1);
        }
        jpeg_finish_decompress(&c);
        d.ok = true;
    }
    jpeg_destroy_decompress(&c);
    d.warnings = errors.warnings;
    return d;
}

/// The layout of a file: its bytes up to the scan data, the restart interval it states (0: none) and the
/// markers inside its scan data.
struct Layout {
    std::vector<uint8_t> headerWithoutDri;
    unsigned restartInterval = 0;
    std::vector<uint8_t> scanMarkers;
};

Layout layoutOf(const std::vector<uint8_t>& b) {
    Layout l;
    size_t p = 2;
    l.headerWithoutDri.assign(b.begin(), b.begin() + 2);
    while (p + 4 <= b.size() && b[p] == 0xFF) {
        const uint8_t marker = b[p + 1];
        const size_t length = size_t(b[p + 2]) << 8 | b[p + 3];
        if (marker == 0xDD)
            l.restartInterval = unsigned(b[p + 4]) << 8 | b[p + 5];
        else
            l.headerWithoutDri.insert(l.headerWithoutDri.end(), b.begin() + long(p),
                                      b.begin() + long(p + 2 + length));
        p += 2 + length;
        if (marker == 0xDA)
            break;
    }
    for (; p + 1 < b.size(); ++p)
        if (b[p] == 0xFF && b[p + 1] != 0x00)
            l.scanMarkers.push_back(b[++p]);
    return l;
}

Codec::EncodeOptions jpegOptions(int quality) {
    Codec::EncodeOptions o;
    o.container = GUID_ContainerFormatJpeg;
    o.quality = quality;
    return o;
}

/// The file in strips of `rows` MCU rows against the file of one strip and the one-piece file: the same
/// bytes as the one strip, the samples of the one piece without a warning, the header of the one piece
/// apart from the restart interval, and a restart marker after each MCU row, numbered 0..7 in turn.
void expectStripsMatchOnePiece(const XImage& image, const Codec::EncodeOptions& options, uint32_t rows) {
    std::vector<uint8_t> whole, single, strips;
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, options, kOnePiece, whole), kSuccess);
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, options, kOneStrip, single), kSuccess);
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, options, rows, strips), kSuccess);
    EXPECT_TRUE(strips == single);
    const Decoded a = decode(whole), b = decode(strips);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(b.warnings, 0);
    EXPECT_EQ(b.width, uint32_t(image.width()));
    EXPECT_EQ(b.height, uint32_t(image.height()));
    EXPECT_TRUE(a.samples == b.samples);

    const Layout one = layoutOf(whole), cut = layoutOf(strips);
    EXPECT_EQ(one.restartInterval, 0u);
    EXPECT_EQ(one.headerWithoutDri, cut.headerWithoutDri);
    // 4:2:0: MCUs of 16 x 16 pixels.
    EXPECT_EQ(cut.restartInterval, (uint32_t(image.width()) + 15) / 16);
    std::vector<uint8_t> markers;
    for (uint32_t i = 0; i + 1 < (uint32_t(image.height()) + 15) / 16; ++i)
        markers.push_back(static_cast<uint8_t>(JPEG_RST0 + i % 8));
    markers.push_back(JPEG_EOI);
    EXPECT_EQ(cut.scanMarkers, markers);
}

class JpegStrips : public ImageFileTest {};
} // namespace

TEST_F(JpegStrips, JoinIntoTheFileOfOneEncodeWithARestartPerRow) {
    const struct {
        int64_t width, height;
        uint32_t rows; // MCU rows per strip
        bool wide;
        int quality;
    } cases[] = {
        {37, 23, 1, false, 90},  // neither side a whole number of MCUs
        {97, 160, 1, false, 98}, // more strips than restart marker numbers
        {250, 77, 3, true, 100}, // 16-bit samples; a last strip of two MCU rows, the last partial
        {1, 40, 1, false, 75},   // one pixel wide
        {333, 48, 2, false, 5},  // height a multiple of the MCU; a last strip of one MCU row
        {64, 329, 3, true, 50},  // strips starting at every marker number; one row into a last MCU row
        {40, 300, 9, false, 92}, // strips of more rows than marker numbers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rows " +
                     std::to_string(c.rows));
        expectStripsMatchOnePiece(makePicture(c.width, c.height, c.wide), jpegOptions(c.quality), c.rows);
    }
}

TEST_F(JpegStrips, CarryTheProfileResolutionAndMetadataBlocks) {
    Codec::EncodeOptions o = jpegOptions(92);
    o.icc = XColorSpace::builtIn(1).iccData();
    o.dpi = 300;
    o.resolutionUnit = 3;
    o.exifBlock = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    o.iptc = {0x1C, 0x02, 0x78, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    const XImage image = makePicture(120, 90, false);
    expectStripsMatchOnePiece(image, o, 2);

    std::vector<uint8_t> strips;
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, o, 2, strips), kSuccess);
    std::unique_ptr<Codec::Decoder> reader = Codec::findDecoder(strips.data(), strips.size());
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->open(strips.data(), strips.size()), kSuccess);
    EXPECT_EQ(reader->info().icc, o.icc);
    EXPECT_EQ(std::vector<uint8_t>(reader->info().tiffBlock.begin(), reader->info().tiffBlock.end()),
              o.exifBlock);
    EXPECT_EQ(reader->info().iptc, o.iptc);
    EXPECT_NEAR(reader->info().dpiX, 300, 0.5);
    Codec::Frame frame;
    ASSERT_EQ(reader->decode(frame, true, 1), kSuccess);
    EXPECT_EQ(frame.width, 120u);
    EXPECT_EQ(frame.height, 90u);
}

TEST_F(JpegStrips, TheSaveCutsLargeImagesOnly) {
    // Saved through the image-file layer, as the programs save.
    const struct {
        int64_t width, height;
        bool strips;
    } cases[] = {{1024, 512, true}, {400, 300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const XImage image = makePicture(c.width, c.height, false);
        SAVE_OPTIONS o;
        o.quality = 90;
        o.embedThumbnail = false;
        ASSERT_EQ(SaveImageFile(image, METADATA{}, o, dir.xfile("s.jpg"), XString()), kSuccess);
        const std::vector<uint8_t> saved = readAll(dir.file("s.jpg"));
        EXPECT_EQ(layoutOf(saved).restartInterval != 0, c.strips);
        std::vector<uint8_t> whole;
        ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, jpegOptions(90), kOnePiece, whole), kSuccess);
        const Decoded a = decode(whole), b = decode(saved);
        ASSERT_TRUE(a.ok && b.ok);
        EXPECT_EQ(b.warnings, 0);
        EXPECT_TRUE(a.samples == b.samples);
    }
}

TEST_F(JpegStrips, AFailingStripLeavesTheEncodeToOnePiece) {
    // A strip that fails (as one the band runner refuses would): the file of the encode in one piece.
    const XImage image = makePicture(1024, 512, false);
    std::vector<uint8_t> whole, out;
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, jpegOptions(90), kOnePiece, whole), kSuccess);
    image_detail::ScopedBandFailure failing;
    EXPECT_EQ(Codec::jpeg_pvt::encodeInStrips(image, jpegOptions(90), 4, out), kSuccess);
    EXPECT_TRUE(out == whole);
}

namespace {
/// A file written by libjpeg itself from 8-bit samples (R,G,B, grey, or C,M,Y,K made of the picture): the
/// first component sampled `h` x `v` times the others, a restart marker every `restart` MCUs (0: none),
/// progressive or arithmetic-coded when asked, of Y,Cb,Cr or of R,G,B (`model`; for four components
/// C,M,Y,K or Y,Cb,Cr,K).
std::vector<uint8_t> libjpegFile(const XImage& image, int components, int h, int v, unsigned restart,
                                 bool progressive = false, J_COLOR_SPACE model = JCS_YCbCr,
                                 bool arithmetic = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = JDIMENSION(image.width());
    c.image_height = JDIMENSION(image.height());
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    if ((components == 3 && model != JCS_YCbCr) || components == 4)
        jpeg_set_colorspace(&c, model);
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_set_quality(&c, 90, TRUE);
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    c.restart_interval = restart;
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> grey(size_t(image.width())), cmyk(size_t(image.width()) * 4);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = image.pixelAddress(0, c.next_scanline);
        if (components == 1) {
            for (size_t x = 0; x < grey.size(); ++x)
                grey[x] = row[3 * x + 1];
            row = grey.data();
        } else if (components == 4) {
            for (size_t x = 0; x < grey.size(); ++x) {
                for (int k = 0; k < 3; ++k)
                    cmyk[4 * x + size_t(k)] = static_cast<uint8_t>(255 - row[3 * x + 2 - size_t(k)]);
                cmyk[4 * x + 3] = static_cast<uint8_t>(x * 3 + c.next_scanline);
            }
            row = cmyk.data();
        }
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> file(memory, memory + size);
    free(memory);
    return file;
}

/// The frame's samples, rows packed.
std::vector<uint8_t> samplesOf(const Codec::Frame& frame, int components) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < frame.height; ++y)
        out.insert(out.end(), frame.row(y), frame.row(y) + size_t(frame.width) * components);
    return out;
}

class JpegPieces : public ImageFileTest {};
} // namespace

TEST_F(JpegPieces, DecodeToTheSamplesOfTheDecodeInOnePiece) {
    const struct {
        const char* name;
        int64_t width, height;
        int components, h, v;
        unsigned restart; // MCUs; 0: the writer's file, a marker per MCU row
        uint32_t pieceRows;
        J_COLOR_SPACE model = JCS_YCbCr;
        bool blocks = false; // the writer's file with a profile and metadata blocks
    } cases[] = {
        {"writer 4:2:0, pieces of one row", 37, 23, 3, 2, 2, 0, 1},
        {"writer 4:2:0 with a profile and metadata", 120, 90, 3, 2, 2, 0, 2, JCS_YCbCr, true},
        {"writer 4:2:0, markers renumbered", 97, 170, 3, 2, 2, 0, 3},
        {"4:2:0, markers every 5 MCUs of 7 a row", 112, 200, 3, 2, 2, 5, 4},
        {"4:4:4, markers every two rows", 70, 90, 3, 1, 1, 18, 2},
        {"4:2:2, a marker every row", 50, 41, 3, 2, 1, 4, 1},
        {"4:4:0, a marker every row", 50, 70, 3, 1, 2, 7, 2},
        {"grey, markers every three rows", 45, 60, 1, 1, 1, 18, 3},
        {"R,G,B (Adobe marker), a marker every row", 40, 40, 3, 1, 1, 5, 2, JCS_RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XImage image = makePicture(c.width, c.height, false);
        std::vector<uint8_t> file;
        Codec::EncodeOptions options = jpegOptions(95);
        if (c.blocks) {
            options.icc = XColorSpace::builtIn(1).iccData();
            options.exifBlock.assign(60000, 0x11);
            options.iptc = {0x1C, 0x02, 0x78, 0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
        }
        if (c.restart == 0)
            ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(image, options, kOneStrip, file), kSuccess);
        else
            file = libjpegFile(image, c.components, c.h, c.v, c.restart, false, c.model);
        const Decoded whole = decode(file);
        ASSERT_TRUE(whole.ok);
        Codec::Frame frame;
        ASSERT_EQ(Codec::jpeg_pvt::decodeInPieces(file.data(), file.size(), false, c.pieceRows, frame),
                  kSuccess);
        EXPECT_EQ(frame.width, uint32_t(c.width));
        EXPECT_EQ(frame.height, uint32_t(c.height));
        EXPECT_TRUE(samplesOf(frame, c.components) == whole.samples);
    }
}

TEST_F(JpegPieces, TheReaderDecodesLargeFilesInPiecesAndKeepsTheRest) {
    // Through the reader, as the loads go: every file gives the samples of libjpeg's decode in one
    // piece, B,G,R as asked; the pieces take those with markers at row starts only.
    const XImage large = makePicture(1024, 512, false);
    std::vector<uint8_t> saved;
    ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(large, jpegOptions(90), 0, saved), kSuccess);
    std::vector<uint8_t> outOfTurn = saved;
    const Layout layout = layoutOf(outOfTurn);
    ASSERT_GT(layout.scanMarkers.size(), 3u);
    for (size_t p = outOfTurn.size() - 3; p > 0; --p)
        if (outOfTurn[p] == 0xFF && outOfTurn[p + 1] == JPEG_RST0 + 2) {
            outOfTurn[p + 1] = JPEG_RST0 + 5;
            break;
        }
    // A marker out of turn is damage libjpeg warns of (it resynchronises and fills rows with grey): the
    // pieces leave it to the decode in one piece, which refuses it.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        bool pieces;
        int32_t code = kSuccess;
    } cases[] = {
        {"the writer's large file", saved, true},
        {"no markers", libjpegFile(large, 3, 2, 2, 0), false},
        {"a marker out of turn", outOfTurn, false, kDecodeFailed},
        {"progressive with markers", libjpegFile(large, 3, 2, 2, 64, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Codec::Frame pieces;
        EXPECT_EQ(Codec::jpeg_pvt::decodeInPieces(c.file.data(), c.file.size(), true, 0, pieces),
                  c.pieces ? kSuccess : kUnsupported);
        std::unique_ptr<Codec::Decoder> reader = Codec::findDecoder(c.file.data(), c.file.size());
        ASSERT_TRUE(reader);
        ASSERT_EQ(reader->open(c.file.data(), c.file.size()), kSuccess);
        Codec::Frame frame;
        ASSERT_EQ(reader->decode(frame, true, 1), c.code);
        if (c.code != kSuccess)
            continue;
        const Decoded whole = decode(c.file);
        ASSERT_TRUE(whole.ok);
        std::vector<uint8_t> bgr = samplesOf(frame, 3);
        for (size_t i = 0; i < bgr.size(); i += 3)
            std::swap(bgr[i], bgr[i + 2]);
        EXPECT_TRUE(bgr == whole.samples);
    }
    // A piece that fails: the decode in one piece.
    {
        image_detail::ScopedBandFailure failing;
        Codec::Frame pieces;
        EXPECT_EQ(Codec::jpeg_pvt::decodeInPieces(saved.data(), saved.size(), false, 0, pieces),
                  kUnsupported);
        std::unique_ptr<Codec::Decoder> reader = Codec::findDecoder(saved.data(), saved.size());
        ASSERT_EQ(reader->open(saved.data(), saved.size()), kSuccess);
        Codec::Frame frame;
        ASSERT_EQ(reader->decode(frame, false, 1), kSuccess);
        EXPECT_TRUE(samplesOf(frame, 3) == decode(saved).samples);
    }
    // Cut short inside its intervals, the file is refused as before.
    const std::vector<uint8_t> cut(saved.begin(), saved.begin() + long(saved.size() / 2));
    std::unique_ptr<Codec::Decoder> reader = Codec::findDecoder(cut.data(), cut.size());
    ASSERT_EQ(reader->open(cut.data(), cut.size()), kSuccess);
    Codec::Frame frame;
    EXPECT_EQ(reader->decode(frame, true, 1), kDecodeFailed);
}

namespace {
/// The 16-bit picture in the working space and its transform into Adobe RGB (1998), as a retouch's
/// output takes it.
struct PendingPicture {
    XImage source;
    XColorSpaceConverter converter;
    PendingPicture(int64_t width, int64_t height)
        : source(makePicture(width, height, true)),
          converter(XColorSpaceConverter::get(XColorSpace::workingSpace(), XColorSpace::builtIn(1), false)) {}
    /// The 8-bit output converted whole, before any encode.
    XImage converted() const {
        XImage out(__XSizeI{source.width(), source.height()}, XPixelFormats::BGR8);
        EXPECT_TRUE(source.convertWithConverter(out, converter));
        return out;
    }
    /// An 8-bit output of the same size whose samples are not made yet (a pattern no conversion gives).
    XImage unconverted() const {
        XImage out(__XSizeI{source.width(), source.height()}, XPixelFormats::BGR8);
        for (int64_t y = 0; y < out.height(); ++y)
            std::memset(out.pixelAddress(0, y), 0xA5, size_t(out.width()) * 3);
        return out;
    }
};

/// An EXIF block made of every sample of the image: a header completed before the last row is made
/// differs.
std::vector<uint8_t> digestBlock(const XImageInfo& image) {
    std::vector<uint8_t> block = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint64_t h = 1469598103934665603ull;
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* row = image.pixelAddress(0, y);
        for (int64_t i = 0; i < image.width() * 3; ++i)
            h = (h ^ row[i]) * 1099511628211ull;
    }
    for (int i = 0; i < 8; ++i)
        block[10 + i] = static_cast<uint8_t>(h >> (8 * i));
    return block;
}
} // namespace

TEST_F(JpegStrips, RowsMadeReadyStripByStripGiveTheFileOfAReadyImage) {
    // Each strip converts its rows of the 16-bit picture just before it encodes them, and the header
    // (here an EXIF block made of every sample) comes once all are made: the bytes of the encode of the
    // picture converted first.
    const struct {
        int64_t width, height;
        uint32_t rows; // MCU rows per strip
        bool failing;  // a strip fails: the encode in one piece
    } cases[] = {
        {37, 23, 1, false},          // two strips, neither side a whole number of MCUs
        {97, 170, 3, false},         // several strips, the last partial
        {64, 5, 1, false},           // fewer rows than one MCU row: one strip
        {40, 300, kOneStrip, false}, // one strip
        {50, 60, kOnePiece, false},  // the encode in one piece
        {120, 90, 1, true},          // a strip fails after others converted their rows
        {1024, 512, 0, false},       // the writer's own strips
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rows " +
                     std::to_string(c.rows));
        const PendingPicture picture(c.width, c.height);
        const XImage ready = picture.converted();
        Codec::EncodeOptions plain = jpegOptions(93);
        plain.exifBlock = digestBlock(ready);
        std::vector<uint8_t> expected, fused;
        ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(ready, plain, c.failing ? kOnePiece : c.rows, expected),
                  kSuccess);

        const XImage output = picture.unconverted();
        Codec::EncodeOptions o = jpegOptions(93);
        std::atomic<int> prepared{0};
        o.prepareRows = [&](int64_t first, int64_t end) {
            ++prepared;
            return convertImageRows(picture.source, output, picture.converter, first, end);
        };
        o.completeHeader = [&output](Codec::EncodeOptions& header) {
            header.exifBlock = digestBlock(output);
            return int32_t(kSuccess);
        };
        std::optional<image_detail::ScopedBandFailure> failing;
        if (c.failing)
            failing.emplace();
        ASSERT_EQ(Codec::jpeg_pvt::encodeInStrips(output, o, c.rows, fused), kSuccess);
        EXPECT_TRUE(fused == expected);
        EXPECT_GE(prepared, 1);
    }
}

TEST_F(JpegStrips, TheSaveOfAPendingConversionWritesTheBytesOfTheConvertedImage) {
    // Through the image-file layer with its thumbnail and metadata: a JPEG converted strip by strip and
    // the other saves converted first give the files of the output converted before the save.
    const PendingPicture picture(1024, 512);
    const XImage ready = picture.converted();
    const ImageFile::OUTPUT_CONVERSION conversion{picture.source, picture.converter};
    for (const XGUID& container : {GUID_ContainerFormatJpeg, GUID_ContainerFormatTiff}) {
        SAVE_OPTIONS o;
        o.containerFormat = container;
        o.quality = 90;
        o.colorSpace = XColorSpace::builtIn(1);
        ASSERT_EQ(SaveImageFile(ready, METADATA{}, o, dir.xfile("plain"), XString()), kSuccess);
        const XImage output = picture.unconverted();
        ASSERT_EQ(SaveImageFile(output, conversion, METADATA{}, o, dir.xfile("fused"), XString()), kSuccess);
        EXPECT_TRUE(readAll(dir.file("plain")) == readAll(dir.file("fused")));
    }
    // A conversion that does not fit the image, or that fails: no file, an existing one unchanged.
    const std::vector<uint8_t> before = readAll(dir.file("fused"));
    SAVE_OPTIONS o;
    const XImage small(__XSizeI{16, 16}, XPixelFormats::BGR8);
    EXPECT_EQ(SaveImageFile(small, conversion, METADATA{}, o, dir.xfile("fused"), XString()), kBadArgument);
    const XImage floats(__XSizeI{1024, 512}, XPixelFormats::RGBAFloat);
    const ImageFile::OUTPUT_CONVERSION unusable{floats, picture.converter};
    EXPECT_EQ(SaveImageFile(picture.unconverted(), unusable, METADATA{}, o, dir.xfile("fused"), XString()),
              kWriteFailed);
    EXPECT_TRUE(readAll(dir.file("fused")) == before);
}

namespace {
/// The reader's decode of the file (in bands when asked, else in one piece): its result and samples.
std::pair<int32_t, std::vector<uint8_t>> readerDecode(const std::vector<uint8_t>& file, bool bands,
                                                      bool bgr) {
    const Codec::ScopedJpegBands scope(bands);
    std::unique_ptr<Codec::Decoder> reader = Codec::findDecoder(file.data(), file.size());
    if (!reader || reader->open(file.data(), file.size()) != kSuccess)
        return {kDecodeFailed, {}};
    Codec::Frame frame;
    const int32_t code = reader->decode(frame, bgr, 1);
    return {code, code == kSuccess ? samplesOf(frame, frame.layout == Codec::PixelLayout::gray8 ? 1 : 3)
                                   : std::vector<uint8_t>{}};
}
} // namespace

TEST_F(JpegPieces, BandsStartWhereTheyAllTakeAsLong) {
    // A band decodes its rows at a cost of 1 a row after skipping the rows above at `share` a row: the
    // bands' costs differ by little more than an aligned step, and every start is aligned and inside.
    const struct {
        uint64_t height, align;
        double share;
        unsigned bands;
        size_t count;
    } cases[] = {
        {4000, 8, 0.55, 4, 4}, {4000, 16, 0.58, 3, 3}, {3001, 8, 0.4, 2, 2},
        {4000, 8, 0.0, 4, 4},  {24, 8, 0.0, 4, 3},     {7, 8, 0.5, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " rows, share " + std::to_string(c.share));
        const std::vector<uint64_t> starts = Codec::jpeg_pvt::bandStarts(c.height, c.align, c.share, c.bands);
        ASSERT_EQ(starts.size(), c.count);
        EXPECT_EQ(starts[0], 0u);
        double lowest = 1e18, highest = 0;
        for (size_t i = 0; i < starts.size(); ++i) {
            const uint64_t end = i + 1 < starts.size() ? starts[i + 1] : c.height;
            ASSERT_LT(starts[i], end);
            EXPECT_EQ(starts[i] % c.align, 0u);
            const double cost = c.share * double(starts[i]) + double(end - starts[i]);
            lowest = std::min(lowest, cost);
            highest = std::max(highest, cost);
        }
        if (c.height >= 1000) {
            EXPECT_LE(highest - lowest, 2.0 * double(c.align));
        }
    }
}

TEST_F(JpegPieces, BandsDecodeToTheSamplesOfTheDecodeInOnePiece) {
    const struct {
        const char* name;
        int64_t width, height;
        int components, h, v;
        unsigned bands;
        J_COLOR_SPACE model = JCS_YCbCr;
        unsigned restart = 0;
    } cases[] = {
        {"4:4:4", 160, 120, 3, 1, 1, 3},
        {"4:2:0, odd sides", 97, 171, 3, 2, 2, 4},
        {"4:2:0, a band per MCU row", 50, 64, 3, 2, 2, 4},
        {"4:2:2, odd sides", 61, 83, 3, 2, 1, 3},
        {"4:4:0", 70, 99, 3, 1, 2, 3},
        {"4:1:1", 90, 75, 3, 4, 1, 3},
        {"luma sampled 1 x 4", 60, 150, 3, 1, 4, 3},
        {"luma sampled 3 x 2", 77, 101, 3, 3, 2, 3},
        {"4:2:0, three MCU rows", 40, 48, 3, 2, 2, 3},
        {"4:4:4, two MCU rows and a part", 33, 19, 3, 1, 1, 3},
        {"grey, odd sides", 45, 77, 1, 1, 1, 5},
        {"R,G,B (Adobe marker)", 40, 56, 3, 1, 1, 3, JCS_RGB},
        {"C,M,Y,K", 48, 50, 4, 1, 1, 3, JCS_CMYK},
        {"Y,Cb,Cr,K 4:2:0", 51, 70, 4, 2, 2, 2, JCS_YCCK},
        {"4:2:0, markers every 5 MCUs, not at row starts", 112, 120, 3, 2, 2, 3, JCS_YCbCr, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const XImage image = makePicture(c.width, c.height, false);
        const std::vector<uint8_t> file =
            libjpegFile(image, c.components, c.h, c.v, c.restart, false, c.model);
        // Bands of equal heights (small files skip at nearly the cost of a decode, and the heights chosen
        // for that would leave few bands), each band's decoder alone (every band skips to its rows) and
        // going on into the bands after its own.
        for (const bool bgr : {false, true}) {
            SCOPED_TRACE(bgr ? "B,G,R, decoders going on" : "R,G,B, every band skipping");
            const auto whole = readerDecode(file, false, bgr);
            ASSERT_EQ(whole.first, kSuccess);
            Codec::Frame frame;
            ASSERT_EQ(
                Codec::jpeg_pvt::decodeInBands(file.data(), file.size(), bgr, {c.bands, 0.0, bgr}, frame),
                kSuccess);
            EXPECT_EQ(frame.width, uint32_t(c.width));
            EXPECT_EQ(frame.height, uint32_t(c.height));
            EXPECT_TRUE(samplesOf(frame, c.components == 1 ? 1 : 3) == whole.second);
        }
    }
}

TEST_F(JpegPieces, BandsLeaveOtherAndDamagedFilesToTheDecodeInOnePiece) {
    // Through the reader with bands asked for and without: the same result and samples. Files the bands
    // do not take, and files whose fault a band meets, are decoded in one piece, which reports the fault
    // (a file cut short or one libjpeg warns of, reading it from a file, is refused).
    const XImage image = makePicture(256, 192, false);
    const std::vector<uint8_t> good = libjpegFile(image, 3, 2, 2, 0);
    // Bytes changed in the middle of the scan data decode to other coefficients and leave bytes over
    // before the end marker, which the decoder of the last rows finds; a marker there is a fault libjpeg
    // warns of at once.
    std::vector<uint8_t> garbled = good, damaged = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i)
        garbled[i] = static_cast<uint8_t>(i * 37 % 255);
    damaged[good.size() / 2] = 0xFF;
    damaged[good.size() / 2 + 1] = JPEG_RST0 + 3;
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() * 2 / 3));
    // A bad Huffman code that libjpeg-turbo warns of only while few bytes are in its buffer.
    const std::vector<uint8_t> flipped = iftest::silentFlip(good);
    ASSERT_FALSE(flipped.empty());
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        int32_t code;
        bool bands; // decodeInBands takes it
    } cases[] = {
        {"whole", good, kSuccess, true},
        {"garbled in the middle", garbled, kDecodeFailed, false},
        {"a marker in the middle", damaged, kDecodeFailed, false},
        {"cut short in the middle", cut, kDecodeFailed, false},
        {"one bit flipped", flipped, kDecodeFailed, false},
        {"progressive", libjpegFile(image, 3, 2, 2, 0, true), kSuccess, false},
        {"arithmetic-coded", libjpegFile(image, 3, 2, 2, 0, false, JCS_YCbCr, true), kSuccess, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Codec::Frame frame;
        EXPECT_EQ(Codec::jpeg_pvt::decodeInBands(c.file.data(), c.file.size(), true, {3, 0.0, false}, frame),
                  c.bands ? kSuccess : kUnsupported);
        const auto one = readerDecode(c.file, false, true);
        const auto banded = readerDecode(c.file, true, true);
        EXPECT_EQ(one.first, c.code);
        EXPECT_EQ(banded.first, c.code);
        EXPECT_TRUE(banded.second == one.second);
    }
    // A band that fails: the decode in one piece.
    image_detail::ScopedBandFailure failing;
    Codec::Frame frame;
    EXPECT_EQ(Codec::jpeg_pvt::decodeInBands(good.data(), good.size(), false, {3, 0.0, false}, frame),
              kUnsupported);
}
