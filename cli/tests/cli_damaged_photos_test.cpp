// LumidermaCL with photos whose data is damaged where a decoder can only warn, HEIF grids that lie about
// their size or decode one tile thousands of times, photos wider than a JPEG holds, and camera files cut
// short: each case's exit code and message, refusals within 2 CPU-s and 300 MB measured on the child.
// The photos are made here from the test data and small files the libraries write.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_test_support.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile/tests/raw_test_files.h"

namespace {

namespace fs = std::filesystem;
using cltest::RunResult;
using damaged::Bytes;

struct DamagedPhotos : cltest::RunFolderTest {};

TEST_F(DamagedPhotos, EachCaseHasItsCodeMessageAndBounds) {
    const std::string in = cwd + "/in/";
    const Bytes portrait = damaged::readBytes(LUMIDERMA_TEST_DATA "/grace_hopper.jpg");
    // Baseline JPEG data cut in half and closed with an end marker: alone, with a restart marker at every
    // MCU row (decoded in pieces), and as the strip of a JPEG-compressed TIFF.
    damaged::writeBytes(in + "half.jpg", damaged::firstHalfClosed(portrait));
    ASSERT_TRUE(iftest::runTool({"jpegtran", "-restart", "1", "-outfile", in + "restarts.jpg",
                                 LUMIDERMA_TEST_DATA "/grace_hopper.jpg"}));
    damaged::writeBytes(in + "restarts_half.jpg",
                        damaged::firstHalfClosed(damaged::readBytes(in + "restarts.jpg")));
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "jpeg.tif", portrait, 512, 600));
    ASSERT_TRUE(damaged::writeJpegInTiff(in + "jpeg_half.tif", damaged::firstHalfClosed(portrait), 512, 600));
    // A JPEG frame of 65535 x 65535.
    Bytes huge = portrait;
    const size_t field = damaged::jpegSizeField(huge);
    ASSERT_NE(field, 0u);
    std::fill_n(huge.begin() + long(field), 4, 0xFF);
    damaged::writeBytes(in + "65535.jpg", huge);
    // HEIF grids of one 64 x 64 tile.
    damaged::HeifTile tile;
    ASSERT_TRUE(damaged::encodeHeifTile(home.path.string(), 64, tile));
    damaged::writeBytes(in + "grid.heic", damaged::gridHeif(tile, 2, 2, 128, 128, 128, 128));
    damaged::writeBytes(in + "grid_ispe.heic", damaged::gridHeif(tile, 40, 40, 2560, 2560, 720, 720));
    damaged::writeBytes(in + "grid_short.heic", damaged::gridHeif(tile, 2, 2, 2560, 2560, 2560, 2560));
    const Bytes bomb = damaged::gridHeif(tile, 120, 120, 7680, 7680, 7680, 7680);
    damaged::writeBytes(in + "grid_bomb.heic", bomb);
    Bytes heif = damaged::readBytes(home / "tile.heic");
    ASSERT_TRUE(damaged::heifStates(heif, 65535, 65535));
    damaged::writeBytes(in + "65535.heic", heif);
    // Wider than a JPEG holds.
    iftest::PngSpec wide{65536, 8, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
    for (uint32_t y = 0; y < wide.height; ++y) {
        std::vector<uint8_t> row(size_t(wide.width) * 3);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i / 3 * 7 + y * 20);
        wide.rows.push_back(row);
    }
    ASSERT_TRUE(iftest::writePng(in + "wide.png", wide));
    // A PPM has no size reader: it is measured once loaded, still before the retouch.
    std::string ppm = "P6\n65536 4\n255\n";
    ppm.resize(ppm.size() + size_t(65536) * 4 * 3, '\x60');
    damaged::writeBytes(in + "wide.ppm", Bytes(ppm.begin(), ppm.end()));
    // Camera files cut short: in the mosaic, and in the directory LibRaw reads first.
    const Bytes dng = damaged::mosaicDng(home / "camera.dng", 256, 0, true);
    ASSERT_FALSE(dng.empty());
    damaged::writeBytes(in + "cut_mosaic.dng", Bytes(dng.begin(), dng.begin() + long(dng.size() * 2 / 3)));
    damaged::writeBytes(in + "cut_header.dng", Bytes(dng.begin(), dng.begin() + 300));

    struct Case {
        const char* name;
        const char* photo;
        int code;
        const char* message;
        const char* output = "out/a.jpg";
        std::vector<std::string> more = {};
    };
    const Case cases[] = {
        {"baseline JPEG, first half and an end marker", "in/half.jpg", 4, "damaged or cut short"},
        {"the same with restart markers", "in/restarts_half.jpg", 4, "damaged or cut short"},
        {"JPEG-compressed TIFF", "in/jpeg.tif", 0, "Saved"},
        {"the same, its strip cut in half", "in/jpeg_half.tif", 4, "damaged or cut short"},
        {"JPEG of 65535 x 65535", "in/65535.jpg", 4, "too large"},
        {"HEIF grid of 2 x 2 tiles", "in/grid.heic", 0, "Saved"},
        {"HEIF grid, size box 720 x 720 over 40 x 40 tiles", "in/grid_ispe.heic", 4, "damaged or cut short"},
        {"HEIF grid, 2 x 2 tiles short of its size", "in/grid_short.heic", 4, "damaged or cut short"},
        {"HEIF grid of one tile 14400 times", "in/grid_bomb.heic", 4, "too large"},
        {"HEIF of 65535 x 65535", "in/65535.heic", 4, "too large"},
        {"65536 pixels wide to JPEG", "in/wide.png", 6, "more than a JPEG holds (65500 pixels a side)"},
        {"PPM 65536 pixels wide to JPEG", "in/wide.ppm", 6, "more than a JPEG holds (65500 pixels a side)"},
        {"65536 pixels wide to TIFF", "in/wide.png", 0, "Saved", "out/a.tif", {"/of", "tiff"}},
        {"DNG cut in its mosaic", "in/cut_mosaic.dng", 4, "cannot load the photo"},
        {"DNG cut in its directory", "in/cut_header.dng", 4, "cannot load the photo"},
    };
    std::printf("HEIF grid bomb: %zu bytes\n", bomb.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"/f", c.photo, "/p", "all_on.lmpreset", "/o", c.output};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const RunResult r = run(args);
        std::printf("%-50s exit %d  %.2f s wall  %.2f s CPU  %ld MB\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        EXPECT_EQ(r.code, c.code) << r.log;
        EXPECT_NE(r.log.find(c.message), std::string::npos) << r.log;
        EXPECT_EQ(fs::exists(cwd + "/" + c.output), c.code == 0);
        if (c.code != 0) {
            EXPECT_LT(r.cpuSeconds, 2.0);
            EXPECT_LT(r.peakKb, 300 * 1024);
        }
        fs::remove(cwd + "/" + c.output);
    }
}

} // namespace
