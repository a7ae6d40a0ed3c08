// JPEG files that ask for more work than their pixels (thousands of progressive scans, in a file or in
// the strips of a TIFF, one strip listed many times, many application segments) and intact photos with
// bytes around their data (junk between header segments, no end marker after whole data, bytes before a
// strip's end marker): each case's result through the decoder table, beside the damage that stays refused.
#include <jpeglib.h>

#include <cstring>

#include "imagefile/codec/Codec.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using damaged::Bytes;

namespace {

/// A 64 x 64 picture of a gradient, grey or R,G,B.
std::vector<uint8_t> gradient(int components) {
    std::vector<uint8_t> d(size_t(64) * 64 * size_t(components));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 7 + i / 192 * 3);
    return d;
}

/// A 64 x 64 JPEG of `components` components written by libjpeg with the scans given (none: one
/// sequential scan), the file's bytes.
Bytes encode(int components, const std::vector<jpeg_scan_info>& scans) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = c.image_height = 64;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> pixels = gradient(components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(c.next_scanline) * 64 * size_t(components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(memory, memory + size);
    free(memory);
    return out;
}

/// Progressive scans of every component: one coefficient a scan (`band` 1) or bands of `band`
/// coefficients, each first sent `approximation` bits short and then refined bit by bit.
std::vector<jpeg_scan_info> progressiveScans(int components, int band, int approximation) {
    std::vector<jpeg_scan_info> scans;
    auto add = [&](int component, int first, int last) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = component;
        s.Ss = first;
        s.Se = last;
        s.Al = approximation;
        scans.push_back(s);
        for (int bit = approximation; bit > 0; --bit) {
            s.Ah = bit;
            s.Al = bit - 1;
            scans.push_back(s);
        }
    };
    for (int i = 0; i < components; ++i)
        add(i, 0, 0);
    for (int k = 1; k < 64; k += band)
        for (int i = 0; i < components; ++i)
            add(i, k, std::min(63, k + band - 1));
    return scans;
}

Bytes withoutEnd(const Bytes& b) {
    return Bytes(b.begin(), b.end() - 2);
}

/// The bytes with `what` put in at `at`.
Bytes inserted(const Bytes& b, size_t at, const Bytes& what) {
    Bytes out(b.begin(), b.begin() + long(at));
    out.insert(out.end(), what.begin(), what.end());
    out.insert(out.end(), b.begin() + long(at), b.end());
    return out;
}

/// Where the first segment of `marker` starts (0 when there is none before the scan).
size_t segmentAt(const Bytes& b, uint8_t marker) {
    for (size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF;) {
        if (b[i + 1] == marker)
            return i;
        if (b[i + 1] == 0xDA)
            break;
        i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
    }
    return 0;
}

void put16le(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void put32le(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

/// A grey TIFF of `strips` strips of `rowsPerStrip` rows, every strip the one JPEG stream given (at one
/// offset, as a hostile file lists it).
Bytes greyTiffOfOneStrip(const Bytes& jpeg, uint32_t width, uint32_t rowsPerStrip, uint32_t strips) {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const uint32_t stream = uint32_t(b.size());
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    if (b.size() % 2)
        b.push_back(0);
    const uint32_t offsets = uint32_t(b.size());
    for (uint32_t i = 0; i < strips; ++i)
        put32le(b, stream);
    const uint32_t counts = uint32_t(b.size());
    for (uint32_t i = 0; i < strips; ++i)
        put32le(b, uint32_t(jpeg.size()));
    const uint32_t directory = uint32_t(b.size());
    b[4] = uint8_t(directory);
    b[5] = uint8_t(directory >> 8);
    b[6] = uint8_t(directory >> 16);
    b[7] = uint8_t(directory >> 24);
    const uint32_t entries[][4] = {{256, 4, 1, width},
                                   {257, 4, 1, rowsPerStrip * strips},
                                   {258, 3, 1, 8},
                                   {259, 3, 1, COMPRESSION_JPEG},
                                   {262, 3, 1, 1},
                                   {273, 4, strips, strips > 1 ? offsets : stream},
                                   {277, 3, 1, 1},
                                   {278, 4, 1, rowsPerStrip},
                                   {279, 4, strips, strips > 1 ? counts : uint32_t(jpeg.size())}};
    put16le(b, std::size(entries));
    for (const auto& e : entries) {
        put16le(b, e[0]);
        put16le(b, e[1]);
        put32le(b, e[2]);
        put32le(b, e[3]);
    }
    put32le(b, 0);
    return b;
}

/// The result of opening and decoding the bytes through the decoder table, and the frame's samples.
std::pair<int32_t, std::vector<uint8_t>> decodeBytes(const Bytes& b) {
    std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(b.data(), b.size());
    if (!decoder)
        return {kNoDecoder, {}};
    if (int32_t c = decoder->open(b.data(), b.size()))
        return {c, {}};
    Codec::Frame frame;
    const int32_t c = decoder->decode(frame, false, 1);
    std::vector<uint8_t> samples;
    if (c == kSuccess)
        for (uint32_t y = 0; y < frame.height; ++y)
            samples.insert(samples.end(), frame.row(y),
                           frame.row(y) + size_t(frame.width) * Codec::layoutBits(frame.layout) / 8);
    return {c, samples};
}

class JpegLimits : public iftest::ImageFileTest {};

} // namespace

TEST_F(JpegLimits, ManyScansAreRefusedWithTheirReasonAndRealProgressionsRead) {
    // One coefficient a scan, each refined bit by bit: 704 scans of grey, 2112 of colour, as a hostile
    // file has them; one coefficient a scan refined once: 128 scans (under the count) walking the
    // coefficients 128 times; one coefficient a scan without refinement: 64 (the most a photo is read with).
    const Bytes grey704 = encode(1, progressiveScans(1, 1, 10));
    const Bytes colour2112 = encode(3, progressiveScans(3, 1, 10));
    const Bytes grey128 = encode(1, progressiveScans(1, 1, 1));
    const Bytes grey64 = encode(1, progressiveScans(1, 1, 0));
    const Bytes colourBands = encode(3, progressiveScans(3, 8, 1)); // 3 x (2 + 8 x 2) scans, 36 passes
    Bytes simple;
    ASSERT_TRUE(iftest::writeJpeg(dir.file("p.jpg"), 64, 64, 3, gradient(3), 90, {}, true));
    simple = damaged::readBytes(dir.file("p.jpg"));
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"grey, 704 scans", grey704, kUnsupported},
        {"the same without its end marker", withoutEnd(grey704), kUnsupported},
        {"colour, 2112 scans", colour2112, kUnsupported},
        {"grey, 128 scans of one coefficient refined once", grey128, kUnsupported},
        {"grey, 64 scans of one coefficient", grey64, kSuccess},
        {"colour, bands of 8 coefficients refined once", colourBands, kSuccess},
        {"libjpeg's own progression", simple, kSuccess},
        {"TIFF, one strip of 704 scans listed 300 times", greyTiffOfOneStrip(grey704, 64, 64, 300),
         kUnsupported},
        {"TIFF, one strip of 128 scans listed 500 times", greyTiffOfOneStrip(grey128, 64, 64, 500),
         kUnsupported},
        {"TIFF, one strip of 64 scans", greyTiffOfOneStrip(grey64, 64, 64, 1), kSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBytes(c.file).first, c.code);
    }
}

TEST_F(JpegLimits, ManySegmentsReadInTimeAndTheKeptOnesStayWhole) {
    // 200,000 empty APP1 segments before an intact photo with EXIF, an ICC profile in three APP2 chunks
    // (out of turn) and IPTC: libjpeg's list of saved markers, walked for every new one, took minutes.
    const std::vector<uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(iftest::writeJpeg(dir.file("e.jpg"), 64, 64, 3, gradient(3), 90, exif));
    const Bytes photo = damaged::readBytes(dir.file("e.jpg"));
    Bytes icc(300);
    for (size_t i = 0; i < icc.size(); ++i)
        icc[i] = static_cast<uint8_t>(i * 13);
    Bytes segments;
    for (int i = 0; i < 200000; ++i)
        segments.insert(segments.end(), {0xFF, 0xE1, 0x00, 0x02});
    for (const int chunk : {2, 1, 3}) {
        Bytes s = {0xFF, 0xE2,           0, 0, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E',
                   0,    uint8_t(chunk), 3};
        s.insert(s.end(), icc.begin() + (chunk - 1) * 100, icc.begin() + chunk * 100);
        s[3] = uint8_t(s.size() - 2);
        segments.insert(segments.end(), s.begin(), s.end());
    }
    const Bytes iptcRecord = {0x1C, 0x02, 0x78, 0x00, 0x02, 'h', 'i'};
    Bytes app13 = {0xFF, 0xED, 0, 0};
    for (const char ch : std::string("Photoshop 3.0", 14))
        app13.push_back(uint8_t(ch));
    app13.insert(app13.end(), {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, uint8_t(iptcRecord.size())});
    app13.insert(app13.end(), iptcRecord.begin(), iptcRecord.end());
    app13.push_back(0);
    app13[3] = uint8_t(app13.size() - 2);
    segments.insert(segments.end(), app13.begin(), app13.end());
    const Bytes file = inserted(photo, 2, segments);

    std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(file.data(), file.size());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->open(file.data(), file.size()), kSuccess);
    EXPECT_EQ(decoder->info().icc, icc);
    EXPECT_EQ(decoder->info().tiffBlock, exif);
    EXPECT_EQ(decoder->info().iptc, iptcRecord);
    EXPECT_EQ(decodeBytes(file).second, decodeBytes(photo).second);
}

TEST_F(JpegLimits, BytesAroundThePicturesDataAreReadAndDamageToItRefused) {
    const Bytes baseline = encode(3, {});
    const Bytes progressive = encode(3, progressiveScans(3, 8, 1));
    const auto whole = decodeBytes(baseline), wholeProgressive = decodeBytes(progressive);
    ASSERT_EQ(whole.first, kSuccess);
    ASSERT_EQ(wholeProgressive.first, kSuccess);
    const size_t dqt = segmentAt(baseline, 0xDB), app0End = 2 + 2 + 16;
    ASSERT_NE(dqt, 0u);
    ASSERT_EQ(segmentAt(baseline, 0xE0), 2u);
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // The strip of a TIFF: the stream with its tables, or apart in the JPEGTables field.
    const auto [tables, stream] = damaged::splitJpegTables(baseline);
    ASSERT_FALSE(tables.empty());
    auto tiff = [&](const Bytes& strip, bool apart) {
        const std::string path = dir.file("s.tif");
        EXPECT_TRUE(damaged::writeJpegInTiff(path, strip, 64, 64, apart ? tables : Bytes{}));
        return damaged::readBytes(path);
    };
    auto beforeEnd = [](const Bytes& b, const Bytes& junk) { return inserted(b, b.size() - 2, junk); };
    const Bytes half = Bytes(baseline.begin(), baseline.begin() + long(baseline.size() / 2));
    // The first scans of the progressive file and no end marker.
    const Bytes twoScans = [&] {
        Bytes b = progressive;
        int scans = 0;
        for (size_t i = 2; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xDA && ++scans > 2) {
                b.resize(i);
                break;
            }
        return b;
    }();
    const auto tiffWhole = decodeBytes(tiff(baseline, false));
    ASSERT_EQ(tiffWhole.first, kSuccess);
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
        bool tiff;
    } cases[] = {
        {"a junk byte before DQT", inserted(baseline, dqt, {0x00}), kSuccess, false},
        {"16 junk bytes before an APP1", inserted(baseline, app0End, inserted(exif, 0, Bytes(16, 0))),
         kSuccess, false},
        {"a fill byte and 4 junk bytes before DQT", inserted(baseline, dqt, {0xFF, 0x00, 0x00, 0x00, 0x00}),
         kSuccess, false},
        {"no end marker", withoutEnd(baseline), kSuccess, false},
        {"progressive, no end marker", withoutEnd(progressive), kSuccess, false},
        {"cut at half", half, kDecodeFailed, false},
        {"cut at half, an end marker after", damaged::firstHalfClosed(baseline), kDecodeFailed, false},
        {"progressive, two scans and no end marker", twoScans, kDecodeFailed, false},
        {"TIFF strip without its end marker", tiff(withoutEnd(baseline), false), kSuccess, true},
        {"the same, tables apart", tiff(withoutEnd(stream), true), kSuccess, true},
        {"TIFF strip with 16 bytes before its end marker", tiff(beforeEnd(baseline, Bytes(16, 0x7F)), false),
         kSuccess, true},
        {"the same, tables apart", tiff(beforeEnd(stream, Bytes(16, 0x7F)), true), kSuccess, true},
        {"TIFF strip cut at half", tiff(half, false), kDecodeFailed, true},
        {"the same, tables apart",
         tiff(Bytes(stream.begin(), stream.begin() + long(stream.size() / 2)), true), kDecodeFailed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decodeBytes(c.file);
        EXPECT_EQ(r.first, c.code);
        if (c.code == kSuccess) {
            EXPECT_TRUE(r.second == (c.tiff ? tiffWhole.second : whole.second) ||
                        r.second == wholeProgressive.second);
        }
    }
}
