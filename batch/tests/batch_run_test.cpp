// A whole batch with the product's processor and the real models: the photos of the test data, a broken
// file, a camera RAW file, a HEIF and a WebP, retouched with a preset, named by the pattern, written as
// JPEG in Adobe RGB with the location data dropped; the broken file reported, the rest written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "batch/product/LMBatchProcessor.h"
#include "batch/tests/batch_test_support.h"
#include "controls/text/UiText.h"
#include "exiftool/ExifTool.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/raw_test_files.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/ServiceId.h"
#include "metadata/display/MetadataDisplay.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;
using batchtest::BatchFolder;
using batchtest::RecordingProgress;

/// The file time of a photo set to noon of a day (UTC): the same local date in every time zone
/// within twelve hours of it.
void setFileDate(const std::string& path, int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    const auto when = std::chrono::system_clock::from_time_t(timegm(&t));
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(when));
}

struct BatchRunTest : ::testing::Test {
    BatchFolder folder;
    void SetUp() override {
        // The inference service of this test process: under the default name the run could reach a
        // service another build on this machine started, and get that build's predictions.
        setenv(AppService::kServiceIdVariable, ("lumiderma-batch-test-" + std::to_string(getpid())).c_str(),
               1);
    }
    void TearDown() override {
        // The connection threads of the shared client end before the test program does.
        AppService::Client& client = AppService::Client::shared();
        client.connection();
        client.close();
    }
};

TEST_F(BatchRunTest, PhotosOfEveryKindRetouchedNamedAndReported) {
    AppService::Client::shared().connect();
    // The inputs: the test photos, a HEIF, a WebP, a RAW file and a broken JPEG.
    std::vector<std::string> paths;
    for (const char* name :
         {"astronaut.png", "astronaut_dim.jpg", "astronaut_warm.jpg", "blossoms.jpg", "grace_hopper.jpg",
          "grace_hopper_cool.jpg", "grace_hopper_large.jpg", "tulips.jpg"})
        paths.push_back(folder.photo(name, name));
    const std::string heic = folder / "in/astronaut.heic";
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "90", folder / "in/astronaut.png", "-o", heic}));
    paths.push_back(heic);
    const std::string webp = folder / "in/hopper.webp";
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-q", "90", folder / "in/grace_hopper.jpg", "-o", webp}));
    paths.push_back(webp);
    const std::string raw = folder / "in/shot.dng";
    ASSERT_TRUE(iftest::writeTestDng(raw, 640, 480));
    paths.push_back(raw);
    const std::string broken = folder / "in/broken.jpg";
    std::ofstream(broken) << "\xFF\xD8\xFF\xE0 this is no photo";
    paths.push_back(broken);
    // Capture times: one photo's from its EXIF data with its author and position, the others' from the
    // file time. That photo also has a thumbnail and an orientation in XMP, as photo managers write them.
    const std::string tulips = folder / "in/tulips.jpg";
    ASSERT_TRUE(
        iftest::runTool({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2023:05:06 07:08:09",
                         "-Artist=Ann Example", "-GPSLatitude=48.2", "-GPSLatitudeRef=N",
                         "-XMP-drone-dji:Latitude=48.2", "-XMP-iptcExt:RecDeviceSerialNumber=RD-9",
                         "-XMP-xmp:ThumbnailImage<=" + std::string(LUMIDERMA_TEST_DATA "/tulips.jpg"),
                         "-XMP-tiff:Orientation=Rotate 90 CW", tulips}));
    for (const std::string& path : paths)
        if (path != tulips)
            setFileDate(path, 2021, 6, 15);

    CLMBatchParams params;
    params.output.folder = utf8ToUTF16(folder / "out");
    params.output.namePattern = u"*_$Y_###";
    params.output.numberingStart = 5;
    params.output.format.fileType = BATCH_FORMAT_JPEG;
    params.output.format.quality = 90;
    params.output.format.colorSpaceName = std::u16string(XColorSpace::builtIn(1).description().view());
    params.output.format.removeMetadata = 8;
    params.overwriteOption = BATCH_OVERWRITE_RENAME;

    CLMBatchProcessor processor;
    CPreset preset;
    ASSERT_TRUE(preset.LoadFromFile(utf8ToUTF16(LUMIDERMA_TEST_DATA "/all_on.lmpreset"), false));
    selectBatchAdjustments(processor.param, &preset, LumidermaParam());
    ASSERT_TRUE(processor.HasWork());

    BATCH_RUN run;
    run.processor = &processor;
    batchtest::buildRun(run, params, paths);
    RecordingProgress progress;
    batchtest::CurrentProgress current(progress);
    RunBatchWorker(run, progress);

    // The summary: one error, for the broken file; every other photo handled and written.
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_EQ(progress.errors[0].rfind(utf8ToUTF16(broken) + u": ", 0), 0u)
        << utf16ToUTF8(progress.errors[0]);
    size_t handled = 0;
    for (const BATCH_INPUT_ITEM& in : run.inputs)
        handled += in.status;
    EXPECT_EQ(handled, paths.size() - 1);
    EXPECT_EQ(run.inputs.back().status, 0);
    EXPECT_EQ(run.writtenFolders.size(), 1u);

    const std::vector<std::string> expected = {"astronaut_2021_005.jpg",
                                               "astronaut_dim_2021_006.jpg",
                                               "astronaut_warm_2021_007.jpg",
                                               "blossoms_2021_008.jpg",
                                               "grace_hopper_2021_009.jpg",
                                               "grace_hopper_cool_2021_010.jpg",
                                               "grace_hopper_large_2021_011.jpg",
                                               "tulips_2023_012.jpg",
                                               "astronaut_2021_013.jpg",
                                               "hopper_2021_014.jpg",
                                               "shot_2021_015.jpg"};
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder / "out"))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(written, sorted);

    // Each output: a JPEG of its source's size in Adobe RGB.
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        const std::string output = folder / ("out/" + expected[i]);
        ImageFile::IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString::fromUTF8(output), 1), 0) << output;
        EXPECT_EQ(record.width, run.inputs[i].width) << output;
        EXPECT_EQ(record.height, run.inputs[i].height) << output;
        EXPECT_EQ(record.colorSpace.descriptionText(), XColorSpace::builtIn(1).descriptionText()) << output;
    }
    // Metadata copied but for the location.
    ImageFile::IMAGE_FILE_DATA record;
    ASSERT_EQ(ImageFile::ReadImageInfo(record, XString::fromUTF8(folder / "out/tulips_2023_012.jpg")), 0);
    ImageFile::METADATA_DISPLAY display;
    ImageFile::buildDisplayInfo(record, display, true);
    EXPECT_EQ(display.tags[315], u"Ann Example");
    EXPECT_EQ(display.tags.count(2), 0u) << "GPS latitude kept";
    // A position under a name no list knows goes with the location; the camera's serial number stays.
    std::string listing;
    ASSERT_TRUE(ImageFile::ExifToolRun({"-a", "-G1", "-s", folder / "out/tulips_2023_012.jpg"}, &listing));
    EXPECT_EQ(listing.find("XMP-drone-dji"), std::string::npos) << listing;
    EXPECT_NE(listing.find("RecDeviceSerialNumber"), std::string::npos) << listing;
    // No picture of the photo as it was; the XMP orientation says what the output is.
    const iftest::Listing tags = iftest::parseListing(listing);
    EXPECT_EQ(tags.count("XMP-xmp:ThumbnailImage"), 0u) << listing;
    EXPECT_EQ(tags.count("XMP-tiff:Orientation") ? tags.at("XMP-tiff:Orientation") : "",
              "Horizontal (normal)");
    // No temporary file anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
}

/// The bytes of a file.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(BatchRunTest, PhotosInFlightWriteWhatOneAfterTheOtherWrites) {
    // The retouch of photos worked on at once (they share the service, the exiftool bridge, the colour
    // transforms and the dispatch pools) gives the bytes the photos get one after the other, in 8-bit
    // JPEG and in 16-bit TIFF with all treatments on.
    AppService::Client::shared().connect();
    std::vector<std::string> paths;
    for (const char* name :
         {"astronaut.png", "grace_hopper.jpg", "astronaut_warm.jpg", "grace_hopper_large.jpg", "tulips.jpg"})
        paths.push_back(folder.photo(name, name));
    CLMBatchProcessor processor;
    CPreset preset;
    ASSERT_TRUE(preset.LoadFromFile(utf8ToUTF16(LUMIDERMA_TEST_DATA "/all_on.lmpreset"), false));
    selectBatchAdjustments(processor.param, &preset, LumidermaParam());
    const std::pair<int32_t, bool> formats[] = {{BATCH_FORMAT_JPEG, false}, {BATCH_FORMAT_TIFF, true}};
    for (const auto& [type, use16Bit] : formats) {
        std::vector<std::string> outputs[2];
        for (int inFlight : {1, 3}) {
            CLMBatchParams params;
            const std::string out = folder / ("out" + std::to_string(type) + "_" + std::to_string(inFlight));
            params.output.folder = utf8ToUTF16(out);
            params.output.namePattern = u"*";
            params.output.format.fileType = type;
            params.output.format.use16Bit = use16Bit;
            params.output.format.quality = 90;
            BATCH_RUN run;
            run.processor = &processor;
            run.photosInFlight = inFlight;
            batchtest::buildRun(run, params, paths);
            RecordingProgress progress;
            batchtest::CurrentProgress current(progress);
            RunBatchWorker(run, progress);
            EXPECT_TRUE(progress.errors.empty()) << utf16ToUTF8(progress.errors.front());
            EXPECT_EQ(run.written, int(paths.size()));
            for (const BATCH_OUTPUT_ITEM& item : run.outputs)
                outputs[inFlight == 1 ? 0 : 1].push_back(fileBytes(utf16ToUTF8(batchOutputPath(item))));
        }
        ASSERT_EQ(outputs[0].size(), paths.size());
        ASSERT_EQ(outputs[1].size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_FALSE(outputs[0][i].empty()) << paths[i];
            EXPECT_TRUE(outputs[0][i] == outputs[1][i]) << paths[i] << " differs, format " << type;
        }
    }
}

} // namespace

// A photo whose metadata cannot be carried over (every write of exiftool hangs: no output, no processor
// time) is reported failed with the reason, is not counted written, and leaves nothing in the folder.
TEST_F(BatchRunTest, APhotoWhoseMetadataCannotBeCarriedOverFailsWithTheReason) {
    AppService::Client::shared().connect();
    const std::string photo = folder.photo("tulips.jpg", "tulips.jpg");
    ASSERT_TRUE(iftest::runTool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Dawn", photo}));
    iftest::ExifToolScope exiftool;
    const std::string standIn = folder / "hangs-on-writes";
    ASSERT_TRUE(exiftool_test::writeStandIn(standIn, exiftool_test::kWritesHang));
    exiftool.use(standIn);

    CLMBatchProcessor processor;
    CPreset preset;
    ASSERT_TRUE(preset.LoadFromFile(utf8ToUTF16(LUMIDERMA_TEST_DATA "/all_on.lmpreset"), false));
    selectBatchAdjustments(processor.param, &preset, LumidermaParam());
    CLMBatchParams params;
    params.output.folder = utf8ToUTF16(folder / "out");
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_JPEG;
    BATCH_RUN run;
    run.processor = &processor;
    batchtest::buildRun(run, params, {photo});
    RecordingProgress progress;
    batchtest::CurrentProgress current(progress);
    RunBatchWorker(run, progress);

    const std::u16string reason = ImageErrorToMessage(ImageFile::kMetadataFailed, false);
    ASSERT_FALSE(reason.empty());
    ASSERT_EQ(progress.errors.size(), 1u);
    const std::u16string& error = progress.errors[0];
    EXPECT_TRUE(error.size() > reason.size() &&
                error.compare(error.size() - reason.size(), reason.size(), reason) == 0)
        << utf16ToUTF8(error);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.inputs[0].status, 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder / "out"))
        ADD_FAILURE() << "written: " << entry.path();
}
