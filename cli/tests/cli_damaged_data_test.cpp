// LumidermaCL with JPEG data whose damage libjpeg reports only on some roads: a bit flipped in the
// entropy-coded data that libjpeg warns of reading the bytes from a file and not reading them whole from
// memory, alone and as the strip of a TIFF, and a TIFF strip that starts with a harmless warning (an
// APP0 of JFIF revision 2.01) and is cut at half. Each case's exit code and message; the harmless
// warning alone is no refusal. Then files that ask for more work than their pixels (thousands of scans,
// a strip listed hundreds of times, a tile listed up to a million times with the last beyond the file's
// end, 200,000 segments, a WebP of 15000 x 15000 in 38 bytes, a PNG of 240 MP whose last checksum is
// wrong), WebPs whose headers contradict each other, intact photos with bytes around their data (a PNG
// without IEND, junk straight after a JPEG's start marker), and kinds and layouts not supported
// (lossless and two-component JPEGs, an old-style JPEG TIFF of a lossless stream, TIFF layouts, an
// animated WebP): exit code, message, and refusals within 2 CPU-s and 300 MB.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_test_support.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile/tests/external_tools.h"

namespace {

namespace fs = std::filesystem;
using cltest::RunResult;
using damaged::Bytes;

/// A photo of the test's folder, the exit code and the messages its run gives.
struct Case {
    const char* name;
    const char* photo;
    int code;
    std::vector<const char*> messages;
};

struct DamagedData : cltest::RunFolderTest {
    /// Runs every case; a refusal within 2 CPU-s and 300 MB when `bounded`.
    void expectResults(const std::vector<Case>& cases, bool bounded) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const RunResult r = run({"/f", c.photo, "/p", "all_on.lmpreset", "/o", "out/a.jpg"});
            std::printf("%-48s exit %d  %.2f s CPU  %ld MB\n", c.name, r.code, r.cpuSeconds, r.peakKb / 1024);
            EXPECT_EQ(r.code, c.code) << r.log;
            for (const char* m : c.messages)
                EXPECT_NE(r.log.find(m), std::string::npos) << m << " not in:\n" << r.log;
            EXPECT_EQ(fs::exists(cwd + "/out/a.jpg"), c.code == 0);
            if (bounded && c.code != 0) {
                EXPECT_LT(r.cpuSeconds, 2.0);
                EXPECT_LT(r.peakKb, 300 * 1024);
            }
            fs::remove(cwd + "/out/a.jpg");
        }
    }
};

TEST_F(DamagedData, EveryRoadRefusesTheDamageLibjpegWarnsOfAndAHarmlessWarningAloneIsNone) {
    const std::string in = cwd + "/in/";
    const Bytes portrait = damaged::readBytes(LUMIDERMA_TEST_DATA "/grace_hopper.jpg");
    ASSERT_EQ(iftest::jpegDamageWarnings(portrait), 0);
    const Bytes flipped = iftest::silentFlip(portrait);
    ASSERT_FALSE(flipped.empty()) << "no flip that only a read from a file warns of";
    damaged::writeBytes(in + "flip.jpg", flipped);
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "flip.tif", flipped, 512, 600));
    // The JFIF block's revision made 2.01: libjpeg warns that it does not know it, and reads on.
    Bytes jfif = portrait;
    ASSERT_EQ(std::string(jfif.begin() + 6, jfif.begin() + 11), std::string("JFIF\0", 5));
    jfif[11] = 2;
    jfif[12] = 1;
    damaged::writeBytes(in + "jfif201.jpg", jfif);
    const Bytes half(jfif.begin(), jfif.begin() + long(jfif.size() / 2));
    damaged::writeBytes(in + "jfif201_half.jpg", half);
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "jfif201.tif", jfif, 512, 600));
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "jfif201_half.tif", half, 512, 600));
    ASSERT_TRUE(damaged::writeJpegInTiff(
        in + "half.tif", Bytes(portrait.begin(), portrait.begin() + long(portrait.size() / 2)), 512, 600));
    // The same strip with its tables apart, as libtiff writes them: whole, and cut at half.
    const auto [tables, strip] = damaged::splitJpegTables(jfif);
    ASSERT_FALSE(tables.empty());
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "tables.tif", strip, 512, 600, tables));
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "tables_half.tif",
                                         Bytes(strip.begin(), strip.begin() + long(strip.size() / 2)), 512,
                                         600, tables));

    expectResults(
        {
            {"JPEG, one bit flipped", "in/flip.jpg", 4, {"damaged or cut short", "bad Huffman code"}},
            {"the same as the strip of a TIFF",
             "in/flip.tif",
             4,
             {"damaged or cut short", "bad Huffman code"}},
            {"JPEG with a JFIF 2.01 block", "in/jfif201.jpg", 0, {"Saved"}},
            {"the same cut at half", "in/jfif201_half.jpg", 4, {"damaged or cut short"}},
            {"TIFF strip with a JFIF 2.01 block", "in/jfif201.tif", 0, {"Saved"}},
            {"the same cut at half", "in/jfif201_half.tif", 4, {"damaged or cut short", "Premature end"}},
            {"TIFF strip cut at half", "in/half.tif", 4, {"damaged or cut short"}},
            {"TIFF strip with a JFIF 2.01 block, tables apart", "in/tables.tif", 0, {"Saved"}},
            {"the same cut at half", "in/tables_half.tif", 4, {"damaged or cut short", "Premature end"}},
        },
        false);
}

TEST_F(DamagedData, LimitsBytesAroundTheDataAndLayoutsHaveTheirTrueResult) {
    const std::string in = cwd + "/in/";
    const Bytes portrait = damaged::readBytes(LUMIDERMA_TEST_DATA "/grace_hopper.jpg");
    const Bytes scans = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 10)); // 704 scans
    damaged::writeBytes(in + "scans.jpg", damaged::withoutEnd(scans));
    damaged::writeBytes(in + "strips.tif", damaged::greyTiffOfOneStrip(scans, 64, 64, 1000));
    // 16 x 16 tiles of 64 scans, every one the same stream, the last listed beyond the file's end.
    const Bytes tile = damaged::jpegWithScans(1, damaged::progressiveScans(1, 1, 0), 16);
    damaged::writeBytes(in + "tiles.tif", damaged::greyTiffOfOneTileLastBeyond(tile, 16, 256, 256));
    damaged::writeBytes(in + "more_tiles.tif", damaged::greyTiffOfOneTileLastBeyond(tile, 16, 987, 987));
    Bytes segments;
    for (int i = 0; i < 200000; ++i)
        segments.insert(segments.end(), {0xFF, 0xE1, 0x00, 0x02});
    damaged::writeBytes(in + "segments.jpg", damaged::inserted(portrait, 2, segments));
    const size_t dqt = damaged::segmentAt(portrait, 0xDB);
    ASSERT_NE(dqt, 0u);
    damaged::writeBytes(in + "junk.jpg", damaged::inserted(portrait, dqt, {0x00}));
    damaged::writeBytes(in + "zeros.jpg", damaged::inserted(portrait, 2, Bytes(100, 0)));
    damaged::writeBytes(in + "open.jpg", damaged::withoutEnd(portrait));
    const auto [tables, strip] = damaged::splitJpegTables(portrait);
    ASSERT_FALSE(tables.empty());
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "open.tif", damaged::withoutEnd(strip), 512, 600, tables));
    Bytes planes = damaged::libtiffJpeg(home / "planes.tif", PHOTOMETRIC_YCBCR, 3, true);
    ASSERT_FALSE(planes.empty());
    damaged::setTiffShorts(planes, TIFFTAG_YCBCRSUBSAMPLING, 2);
    damaged::writeBytes(in + "planes.tif", planes);
    damaged::writeBytes(in + "flat.webp", damaged::flatLosslessWebp(15000, 15000));
    const Bytes frame = damaged::flatLosslessWebp(300, 200);
    damaged::writeBytes(in + "canvas.webp", damaged::extendedWebp(301, 200, {frame}, false));
    Bytes riffShort = frame;
    riffShort[4] -= 2;
    damaged::writeBytes(in + "riff.webp", riffShort);
    damaged::writeBytes(in + "animation.webp", damaged::extendedWebp(300, 200, {frame, frame}, true));
    damaged::writeBytes(in + "checksum.png", damaged::flatPng(16000, 15000, true));
    damaged::writeBytes(in + "wide.png", damaged::flatPng(ImageFile::Codec::kMaxDimension + 1, 2));
    damaged::writeBytes(in + "open.png", damaged::withoutIend(damaged::readBytes(cltest::kPortrait)));
    const size_t sof = damaged::segmentAt(portrait, 0xC0);
    ASSERT_NE(sof, 0u);
    Bytes lossless = portrait;
    lossless[sof + 1] = 0xC3;
    damaged::writeBytes(in + "lossless.jpg", lossless);
    damaged::writeBytes(in + "lossless.tif", damaged::oldStyleJpegTiff(lossless, 512, 600));
    damaged::writeBytes(in + "old.tif", damaged::oldStyleJpegTiff(portrait, 512, 600));
    damaged::writeBytes(in + "two.jpg", damaged::jpegWithScans(2, {}));

    expectResults(
        {
            {"progressive JPEG of 704 scans, no end marker",
             "in/scans.jpg",
             4,
             {"not supported", "704 scans, beyond the 256"}},
            {"TIFF of 1000 strips, each that one", "in/strips.tif", 4, {"not supported", "704 scans"}},
            {"TIFF of 65,536 tiles of 64 scans, the last beyond the end",
             "in/tiles.tif",
             4,
             {"the photo is damaged or cut short", "tile 65536 of 65536"}},
            {"the same with 974,169 tiles",
             "in/more_tiles.tif",
             4,
             {"the photo is damaged or cut short", "tile 974169 of 974169"}},
            {"200,000 empty APP1 segments before the portrait", "in/segments.jpg", 0, {"Saved"}},
            {"a junk byte before DQT", "in/junk.jpg", 0, {"Saved", "1 extraneous bytes before marker 0xdb"}},
            {"100 zero bytes straight after the start marker",
             "in/zeros.jpg",
             0,
             {"Saved", "100 extraneous bytes before marker 0xe0"}},
            {"no end marker", "in/open.jpg", 0, {"Saved", "no end marker"}},
            {"TIFF strip without its end marker, tables apart", "in/open.tif", 0, {"Saved"}},
            {"TIFF of JPEG YCbCr planes subsampled 2 x 2",
             "in/planes.tif",
             4,
             {"not supported", "can not handle image"}},
            {"flat lossless WebP of 15000 x 15000 in 38 bytes", "in/flat.webp", 4, {"too large"}},
            {"WebP whose VP8X canvas is a pixel wider than its frame",
             "in/canvas.webp",
             4,
             {"damaged or cut short", "sizes or chunks that do not agree"}},
            {"WebP whose RIFF size leaves its frame no room",
             "in/riff.webp",
             4,
             {"damaged or cut short", "sizes or chunks that do not agree"}},
            {"animated WebP", "in/animation.webp", 4, {"not supported", "an animation"}},
            {"flat PNG of 240 MP, its last IDAT's checksum wrong",
             "in/checksum.png",
             4,
             {"damaged or cut short", "IDAT: CRC error"}},
            {"PNG one pixel wider than the limit", "in/wide.png", 4, {"too large"}},
            {"PNG without IEND", "in/open.png", 0, {"Saved", "without its IEND"}},
            {"lossless JPEG", "in/lossless.jpg", 4, {"not supported", "lossless"}},
            {"JPEG of two components", "in/two.jpg", 4, {"not supported", "2 components"}},
            {"old-style JPEG TIFF", "in/old.tif", 0, {"Saved"}},
            {"old-style JPEG TIFF of a lossless stream", "in/lossless.tif", 4, {"not supported", "lossless"}},
        },
        true);
}

// A warning is printed once, however often the run comes upon it: the size check reads a photo's header
// before the load and the load reads it again. Junk straight after a JPEG's start marker, and a HEIF whose
// Exif item cannot be read here (junk that heif-enc carried over from its JPEG's APP1 segment).
TEST_F(DamagedData, EachWarningIsPrintedOnce) {
    const Bytes portrait = damaged::readBytes(LUMIDERMA_TEST_DATA "/grace_hopper.jpg");
    damaged::writeBytes(cwd + "/in/zeros.jpg", damaged::inserted(portrait, 2, Bytes(100, 0)));
    Bytes exif = {0xFF, 0xE1, 0x00, 0x30, 'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(), 40, 0x5A);
    damaged::writeBytes(home / "junk_exif.jpg", damaged::inserted(portrait, 2, exif));
    ASSERT_TRUE(
        iftest::runTool({"heif-enc", "-q", "60", home / "junk_exif.jpg", "-o", cwd + "/in/junk_exif.heic"}));
    const struct {
        const char* photo;
        const char* warning;
    } cases[] = {
        {"in/zeros.jpg", "100 extraneous bytes before marker 0xe0"},
        {"in/junk_exif.heic", "its tags go through exiftool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photo);
        const RunResult r = run({"/f", c.photo, "/p", "all_on.lmpreset", "/o", "out/a.jpg"});
        EXPECT_EQ(r.code, 0) << r.log;
        const size_t first = r.log.find(c.warning);
        ASSERT_NE(first, std::string::npos) << r.log;
        EXPECT_EQ(r.log.find(c.warning, first + 1), std::string::npos) << r.log;
    }
}

} // namespace
