// JPEG files that ask for more work than their pixels (thousands of progressive scans, in a file or in
// the strips of a TIFF, one strip listed many times, one tile listed 65,536 times with the last beyond
// the file's end, many application segments), intact photos with bytes around their data (junk
// between header segments or straight after the start marker, no end marker after whole data, bytes
// before a strip's end marker) and
// intact streams of kinds libjpeg does not decode: each case's result through the decoder table, beside
// the damage that stays refused.
#include "imagefile/codec/Codec.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using damaged::Bytes;
using damaged::progressiveScans;

namespace {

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
    const Bytes grey704 = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 10));
    const Bytes colour2112 = damaged::jpegWithScans(3, damaged::progressiveScans(3, 1, 10));
    const Bytes grey128 = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 1));
    const Bytes grey64 = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 0));
    const Bytes grey64Small = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 0), 16);
    const Bytes colourBands =
        damaged::jpegWithScans(3, damaged::progressiveScans(3, 8, 1)); // 3 x (2 + 8 x 2) scans, 36 passes
    Bytes simple;
    ASSERT_TRUE(iftest::writeJpeg(dir.file("p.jpg"), 64, 64, 3, damaged::gradient(3), 90, {}, true));
    simple = damaged::readBytes(dir.file("p.jpg"));
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"grey, 704 scans", grey704, kUnsupported},
        {"the same without its end marker", damaged::withoutEnd(grey704), kUnsupported},
        {"colour, 2112 scans", colour2112, kUnsupported},
        {"grey, 128 scans of one coefficient refined once", grey128, kUnsupported},
        {"grey, 64 scans of one coefficient", grey64, kSuccess},
        {"colour, bands of 8 coefficients refined once", colourBands, kSuccess},
        {"libjpeg's own progression", simple, kSuccess},
        {"TIFF, one strip of 704 scans listed 300 times", damaged::greyTiffOfOneStrip(grey704, 64, 64, 300),
         kUnsupported},
        {"TIFF, one strip of 128 scans listed 500 times", damaged::greyTiffOfOneStrip(grey128, 64, 64, 500),
         kUnsupported},
        {"TIFF, one strip of 64 scans", damaged::greyTiffOfOneStrip(grey64, 64, 64, 1), kSuccess},
        {"TIFF, 65,536 tiles of one stream of 64 scans, the last beyond the end",
         damaged::greyTiffOfOneTileLastBeyond(grey64Small, 16, 256, 256), kDecodeFailed},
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
    ASSERT_TRUE(iftest::writeJpeg(dir.file("e.jpg"), 64, 64, 3, damaged::gradient(3), 90, exif));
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
    const Bytes file = damaged::inserted(photo, 2, segments);

    std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(file.data(), file.size());
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->open(file.data(), file.size()), kSuccess);
    EXPECT_EQ(decoder->info().icc, icc);
    EXPECT_EQ(Bytes(decoder->info().tiffBlock.begin(), decoder->info().tiffBlock.end()), exif);
    EXPECT_EQ(decoder->info().iptc, iptcRecord);
    EXPECT_EQ(decodeBytes(file).second, decodeBytes(photo).second);
}

TEST_F(JpegLimits, BytesAroundThePicturesDataAreReadAndDamageToItRefused) {
    const Bytes baseline = damaged::jpegWithScans(3, {});
    const Bytes progressive = damaged::jpegWithScans(3, damaged::progressiveScans(3, 8, 1));
    const auto whole = decodeBytes(baseline), wholeProgressive = decodeBytes(progressive);
    ASSERT_EQ(whole.first, kSuccess);
    ASSERT_EQ(wholeProgressive.first, kSuccess);
    const size_t dqt = damaged::segmentAt(baseline, 0xDB), app0End = 2 + 2 + 16;
    ASSERT_NE(dqt, 0u);
    ASSERT_EQ(damaged::segmentAt(baseline, 0xE0), 2u);
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x10, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    // The strip of a TIFF: the stream with its tables, or apart in the JPEGTables field.
    const auto split = damaged::splitJpegTables(baseline);
    const Bytes& tables = split.first;
    const Bytes& stream = split.second;
    ASSERT_FALSE(tables.empty());
    auto tiff = [&](const Bytes& strip, bool apart) {
        const std::string path = dir.file("s.tif");
        EXPECT_TRUE(damaged::writeJpegInTiff(path, strip, 64, 64, apart ? tables : Bytes{}));
        return damaged::readBytes(path);
    };
    auto beforeEnd = [](const Bytes& b, const Bytes& junk) {
        return damaged::inserted(b, b.size() - 2, junk);
    };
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
        {"a junk byte before DQT", damaged::inserted(baseline, dqt, {0x00}), kSuccess, false},
        {"100 zero bytes straight after the start marker", damaged::inserted(baseline, 2, Bytes(100, 0)),
         kSuccess, false},
        {"16 junk bytes before an APP1",
         damaged::inserted(baseline, app0End, damaged::inserted(exif, 0, Bytes(16, 0))), kSuccess, false},
        {"a fill byte and 4 junk bytes before DQT",
         damaged::inserted(baseline, dqt, {0xFF, 0x00, 0x00, 0x00, 0x00}), kSuccess, false},
        {"no end marker", damaged::withoutEnd(baseline), kSuccess, false},
        {"progressive, no end marker", damaged::withoutEnd(progressive), kSuccess, false},
        {"cut at half", half, kDecodeFailed, false},
        {"cut at half, an end marker after", damaged::firstHalfClosed(baseline), kDecodeFailed, false},
        {"progressive, two scans and no end marker", twoScans, kDecodeFailed, false},
        {"TIFF strip without its end marker", tiff(damaged::withoutEnd(baseline), false), kSuccess, true},
        {"the same, tables apart", tiff(damaged::withoutEnd(stream), true), kSuccess, true},
        // Bytes left before the end marker are what garbled data leaves too (the decoder fell out of step
        // and ended early, without a word): damage, in a file and in a strip.
        {"16 bytes before the end marker", beforeEnd(baseline, Bytes(16, 0x7F)), kDecodeFailed, false},
        {"TIFF strip with 16 bytes before its end marker", tiff(beforeEnd(baseline, Bytes(16, 0x7F)), false),
         kDecodeFailed, true},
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

TEST_F(JpegLimits, TiffLayoutsTheRgbaReaderHasNoRoadForAreNotSupported) {
    // Separate planes of JPEG-compressed YCbCr subsampled 2 x 2 (as tiffcp -c jpeg -p separate writes
    // them) and CMYK of 16 bits through JPEG: libtiff's RGBA reader has no road for either; the same
    // files with planes not subsampled and 8-bit CMYK are read.
    const Bytes planes = damaged::libtiffJpeg(dir.file("planes.tif"), PHOTOMETRIC_YCBCR, 3, true);
    const Bytes cmyk = damaged::libtiffJpeg(dir.file("cmyk.tif"), PHOTOMETRIC_SEPARATED, 4, false);
    ASSERT_FALSE(planes.empty());
    ASSERT_FALSE(cmyk.empty());
    Bytes subsampled = planes, cmyk16 = cmyk;
    damaged::setTiffShorts(subsampled, TIFFTAG_YCBCRSUBSAMPLING, 2);
    damaged::setTiffShorts(cmyk16, TIFFTAG_BITSPERSAMPLE, 16);
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"YCbCr in separate planes", planes, kSuccess},
        {"the same subsampled 2 x 2", subsampled, kUnsupported},
        {"CMYK", cmyk, kSuccess},
        {"CMYK of 16 bits", cmyk16, kUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBytes(c.file).first, c.code);
    }
}

TEST_F(JpegLimits, KindsLibjpegDoesNotDecodeAreNotSupportedAndDamageStaysDamage) {
    // Streams of kinds libjpeg does not decode, made from a baseline one by their frame headers (the
    // decoder stops there, before any scan): lossless (SOF3), hierarchical (SOF5, alone and after its DHP
    // segment), JPEG-LS (SOF55), samples of 12 bits, two components (which libjpeg writes without naming
    // colours); the lossless one as the strip of an old-style JPEG TIFF too. Beside them the baseline
    // stream and its old-style TIFF are read, and an unknown marker for a frame header and an old-style
    // strip cut at half stay damage.
    const Bytes baseline = damaged::jpegWithScans(3, {});
    const size_t sof = damaged::segmentAt(baseline, 0xC0);
    ASSERT_NE(sof, 0u);
    auto withFrame = [&](uint8_t marker, uint8_t precision) {
        Bytes b = baseline;
        b[sof + 1] = marker;
        b[sof + 4] = precision;
        return b;
    };
    Bytes hierarchy(baseline.begin() + long(sof),
                    baseline.begin() + long(sof + 2 + (size_t(baseline[sof + 2]) << 8 | baseline[sof + 3])));
    hierarchy[1] = 0xDE; // DHP: a frame header's fields
    const Bytes half(baseline.begin(), baseline.begin() + long(baseline.size() / 2));
    const struct {
        const char* name;
        Bytes file;
        int32_t code;
    } cases[] = {
        {"baseline", baseline, kSuccess},
        {"lossless", withFrame(0xC3, 8), kUnsupported},
        {"hierarchical", withFrame(0xC5, 8), kUnsupported},
        {"hierarchical after its DHP segment", damaged::inserted(withFrame(0xC5, 8), sof, hierarchy),
         kUnsupported},
        {"JPEG-LS", withFrame(0xF7, 8), kUnsupported},
        {"extended, 12-bit samples", withFrame(0xC1, 12), kUnsupported},
        {"two components", damaged::jpegWithScans(2, {}), kUnsupported},
        {"an unknown marker for the frame header", withFrame(0xF0, 8), kDecodeFailed},
        {"old-style JPEG TIFF", damaged::oldStyleJpegTiff(baseline, 64, 64), kSuccess},
        {"old-style JPEG TIFF of the lossless stream", damaged::oldStyleJpegTiff(withFrame(0xC3, 8), 64, 64),
         kUnsupported},
        {"old-style JPEG TIFF cut at half", damaged::oldStyleJpegTiff(half, 64, 64), kDecodeFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeBytes(c.file).first, c.code);
    }
}
