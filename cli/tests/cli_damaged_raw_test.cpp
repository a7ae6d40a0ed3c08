// LumidermaCL with camera files LibRaw finds damaged or whose directories are bad, DNGs of lossless JPEG
// tiles whole and damaged (pieces cut, streams that do not give their samples), layouts LibRaw's decoder
// reads wrong, and HEIF grids that list one tile in many cells: each case's exit code and message, the
// output written only when the photo is retouched, LibRaw's own reports kept off the terminal, and a DNG
// refused for its raw data within 1 CPU-s. The files are made here from small DNGs libtiff writes and a
// tile libheif encodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli_test_support.h"
#include "imagefile/tests/damaged_photo_files.h"

namespace {

namespace fs = std::filesystem;
using cltest::RunResult;
using damaged::Bytes;

struct DamagedRaw : cltest::RunFolderTest {};

TEST_F(DamagedRaw, EachCaseHasItsCodeAndMessage) {
    const std::string in = cwd + "/in/";
    const Bytes dng = damaged::mosaicDng(home / "camera.dng", 128, 97, false);
    ASSERT_FALSE(dng.empty());
    ASSERT_EQ(dng[0], 'I');
    damaged::writeBytes(in + "camera.dng", dng);
    // DNG version 0.0.0.0: LibRaw reads the mosaic as a plain TIFF's, finds samples beyond its bits and
    // goes on with what it has.
    Bytes version0 = dng;
    const size_t version = damaged::tiffEntry(version0, 0xC612);
    ASSERT_NE(version, 0u);
    std::fill_n(version0.begin() + long(version + 8), 4, 0);
    damaged::writeBytes(in + "version0.dng", version0);
    // The first directory beyond the file's end.
    Bytes far = dng;
    std::fill_n(far.begin() + 4, 3, 0xFF);
    far[4] = 0xF0;
    damaged::writeBytes(in + "far_directory.dng", far);
    damaged::writeBytes(in + "far_directory.tif", far);
    // The first entry of no TIFF type.
    Bytes badType = dng;
    const size_t first = damaged::tiffDirectory(badType) + 2;
    badType[first + 2] = badType[first + 3] = 0;
    damaged::writeBytes(in + "bad_type.dng", badType);
    // Compression 7 (lossless JPEG) over the plain samples: LibRaw's decoder finds no JPEG stream and
    // stops without a word, having written nothing into its buffer.
    Bytes notJpeg = dng;
    const size_t compression = damaged::tiffEntry(notJpeg, 0x0103);
    ASSERT_NE(compression, 0u);
    notJpeg[compression + 8] = 7;
    damaged::writeBytes(in + "not_jpeg.dng", notJpeg);
    // A DNG of 16 lossless JPEG tiles, as converters write them, whole and damaged: cut where a tile
    // starts, in half (the tiles of the lower half gone) and at a tenth, cut inside a tile, cut after its
    // directory (no tile left), the coded data of every tile garbled (their headers kept), and the header
    // of one tile garbled.
    const Bytes lossless = damaged::losslessDng(home / "lossless.dng", 128);
    ASSERT_FALSE(lossless.empty());
    damaged::writeBytes(in + "lossless.dng", lossless);
    const std::vector<size_t> tiles = damaged::losslessPieces(lossless);
    ASSERT_EQ(tiles.size(), 16u);
    auto cut = [&lossless](size_t bytes) { return Bytes(lossless.begin(), lossless.begin() + long(bytes)); };
    auto tileFrom = [&tiles](size_t bytes) { return *std::lower_bound(tiles.begin(), tiles.end(), bytes); };
    damaged::writeBytes(in + "lossless_half.dng", cut(tileFrom(lossless.size() / 2)));
    damaged::writeBytes(in + "lossless_tenth.dng", cut(tileFrom(lossless.size() / 10)));
    damaged::writeBytes(in + "lossless_inside.dng", cut((tiles[8] + tiles[9]) / 2));
    damaged::writeBytes(in + "lossless_directory.dng", cut(tiles[0]));
    Bytes garbled = lossless;
    uint32_t noise = 12345;
    for (size_t i = tiles[0]; i + 1 < garbled.size(); ++i) {
        if (garbled[i] != 0xFF || garbled[i + 1] != 0xDA)
            continue;
        size_t at = i + 2 + (size_t(garbled[i + 2]) << 8 | garbled[i + 3]);
        for (; at + 1 < garbled.size() && !(lossless[at] == 0xFF && lossless[at + 1] == 0xD9); ++at)
            garbled[at] = uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
        i = at;
    }
    damaged::writeBytes(in + "lossless_garbled.dng", garbled);
    Bytes badHeader = lossless;
    badHeader[tiles[5] + 2] = badHeader[tiles[5] + 3] = 0;
    damaged::writeBytes(in + "lossless_bad_header.dng", badHeader);
    // DNGs of lossless JPEG whose pieces lie in the file but whose streams do not give their samples,
    // and intact layouts LibRaw's decoder reads wrong: two-component tiles two across, four-component
    // tiles four across, and plain 16-bit tiles, which it cannot unpack.
    iftest::LosslessLayout oneStrip;
    oneStrip.tileWidth = 0;
    oneStrip.rowsPerStrip = 128;
    oneStrip.directoryFirst = false;
    const Bytes strip = damaged::losslessDng(home / "strip.dng", 128, oneStrip);
    ASSERT_FALSE(strip.empty());
    std::vector<std::string> names;
    for (const damaged::NamedFile& f : damaged::damagedLosslessDngs(strip, lossless)) {
        names.push_back(f.name);
        damaged::writeBytes(in + "walk" + std::to_string(names.size()) + ".dng", f.bytes);
    }
    iftest::LosslessLayout twoAcross, fourAcross;
    twoAcross.tileWidth = twoAcross.tileLength = 64;
    fourAcross.components = 4;
    damaged::writeBytes(in + "two_across.dng", damaged::losslessDng(home / "two.dng", 128, twoAcross));
    damaged::writeBytes(in + "four_across.dng", damaged::losslessDng(home / "four.dng", 128, fourAcross));
    {
        std::vector<uint16_t> samples(128 * 128, 2000);
        const float neutral[3] = {0.5f, 1.0f, 0.7f};
        ASSERT_TRUE(
            iftest::writeTiledMosaicDng(in + "plain_tiles.dng", 128, 128, samples, neutral, 16383, 32));
    }
    // HEIF grids of one 64 x 64 tile in every cell: 10 x 10, and 3 x 3 cut to 160 x 150.
    damaged::HeifTile tile;
    ASSERT_TRUE(damaged::encodeHeifTile(home.path.string(), 64, tile));
    const Bytes repeated = damaged::gridHeif(tile, 10, 10, 640, 640, 640, 640);
    damaged::writeBytes(in + "one_tile_100.heic", repeated);
    damaged::writeBytes(in + "one_tile_cut.heic", damaged::gridHeif(tile, 3, 3, 160, 150, 160, 150));

    struct Case {
        std::string name;
        std::string photo;
        int code;
        std::string message;
        bool early = false; ///< refused for its raw data, before anything else is started
    };
    std::vector<Case> cases = {
        {"DNG as written", "in/camera.dng", 0, "Saved"},
        {"DNG version 0 with samples beyond its bits", "in/version0.dng", 4,
         "version0.dng: the photo is damaged or cut short"},
        {"DNG whose first directory is at 0xfffffff0", "in/far_directory.dng", 4,
         "the photo is damaged or cut short"},
        {"the same bytes as a TIFF", "in/far_directory.tif", 4, "the photo is damaged or cut short"},
        {"DNG whose first entry has type 0", "in/bad_type.dng", 4, "the photo is damaged or cut short"},
        {"DNG whose lossless JPEG data is plain samples", "in/not_jpeg.dng", 4,
         "not_jpeg.dng: the photo is damaged or cut short", true},
        {"DNG of lossless JPEG tiles", "in/lossless.dng", 0, "Saved"},
        {"the same cut in half, where a tile starts", "in/lossless_half.dng", 4,
         "lossless_half.dng: the photo is damaged or cut short", true},
        {"the same cut at a tenth, where a tile starts", "in/lossless_tenth.dng", 4,
         "lossless_tenth.dng: the photo is damaged or cut short", true},
        {"the same cut inside a tile", "in/lossless_inside.dng", 4,
         "lossless_inside.dng: the photo is damaged or cut short", true},
        {"the same cut after its directory", "in/lossless_directory.dng", 4,
         "lossless_directory.dng: the photo is damaged or cut short", true},
        {"the same, its tiles' data garbled", "in/lossless_garbled.dng", 4,
         "lossless_garbled.dng: the photo is damaged or cut short", true},
        {"the same, one tile's header garbled", "in/lossless_bad_header.dng", 4,
         "lossless_bad_header.dng: the photo is damaged or cut short", true},
        {"HEIF grid of one tile in 100 cells", "in/one_tile_100.heic", 0, "Saved"},
        {"HEIF grid of one tile in 9 cells, cut", "in/one_tile_cut.heic", 0, "Saved"},
        {"two-component lossless JPEG tiles two across", "in/two_across.dng", 4,
         "two_across.dng: a kind of photo that is not supported", true},
        {"four-component lossless JPEG tiles four across", "in/four_across.dng", 4,
         "four_across.dng: a kind of photo that is not supported", true},
        {"plain 16-bit tiles", "in/plain_tiles.dng", 4,
         "plain_tiles.dng: a kind of photo that is not supported", true},
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string file = "walk" + std::to_string(i + 1) + ".dng";
        cases.push_back({names[i], "in/" + file, 4, file + ": the photo is damaged or cut short", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({"/f", c.photo, "/p", "all_on.lmpreset", "/o", "out/a.tif", "/of", "tiff"});
        std::printf("%-50s exit %d  %.2f s wall  %.2f s CPU  %ld MB\n", c.name.c_str(), r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        // A DNG refused for its raw data is refused before the service, exiftool and the photo's reading
        // start.
        if (c.early) {
            EXPECT_LT(r.cpuSeconds, 1.0);
        }
        // LibRaw's own report ("data corrupted at ...") is not printed; the program's message says it.
        EXPECT_EQ(r.log.find("data corrupted"), std::string::npos) << r.log;
        // A camera file with nothing exiftool can copy is saved without a word about the metadata.
        if (c.code == 0) {
            EXPECT_EQ(r.log.find("[WRN]"), std::string::npos) << r.log;
        }
        EXPECT_EQ(fs::exists(cwd + "/out/a.tif"), c.code == 0);
        fs::remove(cwd + "/out/a.tif");
    }
}

} // namespace
