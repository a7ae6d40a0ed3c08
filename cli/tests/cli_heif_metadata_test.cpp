// LumidermaCL on a HEIC that heif-enc made of a camera's JPEG: the JPEG and the TIFF it writes keep every
// tag of the camera's first directory, EXIF, GPS, XMP and maker notes with the value the JPEG holds.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_test_support.h"
#include "imagefile/tests/camera_photo.h"

namespace {

namespace fs = std::filesystem;

struct HeifMetadata : cltest::RunFolderTest {
    iftest::ExifToolScope exiftool;
};

TEST_F(HeifMetadata, JpegAndTiffOutputsKeepTheCamerasTags) {
    const std::string jpeg = cwd + "/in/camera.jpg", heic = cwd + "/in/camera.heic";
    fs::copy_file(LUMIDERMA_TEST_DATA "/tulips.jpg", jpeg);
    fs::copy_file(LUMIDERMA_TEST_DATA "/../presets/default.lmpreset", cwd + "/default.lmpreset");
    std::string answer;
    ASSERT_TRUE(iftest::tagAsCamera(jpeg, answer)) << answer;
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "60", jpeg, "-o", heic}));
    const iftest::Listing camera = iftest::listOwnTags(jpeg);
    for (const char* format : {"jpeg", "tiff"}) {
        SCOPED_TRACE(format);
        const std::string output = std::string("out/camera.") + (format[0] == 'j' ? "jpg" : "tif");
        const cltest::RunResult r =
            run({"/f", "in/camera.heic", "/p", "default.lmpreset", "/o", output, "/of", format});
        ASSERT_EQ(r.code, 0) << r.log;
        EXPECT_EQ(iftest::cameraFactsLost(iftest::listOwnTags(cwd + "/" + output), camera), "");
    }
}

} // namespace
