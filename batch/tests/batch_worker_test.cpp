// The batch worker with a processor of the test's own (no models): progress, overwrite rules and the
// protection of the run's inputs, retry, refusal, photos without work, resize and rotation, failed
// folders and names, stop. The retouch itself is the end-to-end test's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "batch/tests/batch_test_support.h"
#include "controls/text/UiText.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"
#include "metadata/display/MetadataDisplay.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;
using batchtest::BatchFolder;
using batchtest::RecordingProgress;

/// Converts like the product (into the output format) and counts its calls; steps as it says.
struct FakeProcessor : IBatchEditProcessor {
    bool work = true;
    bool refuse = false;
    int stages = 2;
    int processed = 0;
    bool Process(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record, int use16Bit,
                 const XColorSpace& space, const BatchStepCallback& step,
                 const BatchProgressCallback&) override {
        ++processed;
        CImageDataInfo out(document.width(), document.height(), 3, use16Bit ? 2 : 1);
        const XColorSpace& from = record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
        if (!convertImage(document.image(), from, out.image(), space.isEmpty() ? from : space))
            return false;
        for (int i = 0; i < GetStepCount(0, 0); ++i)
            step();
        document.swap(out);
        return true;
    }
    bool ProcessToneMapped(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&, ImageFile::ToneMapParams&, int,
                           const XColorSpace&, const BatchStepCallback&,
                           const BatchProgressCallback&) override {
        return false;
    }
    bool AfterResize(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&, const std::u16string&,
                     const XColorSpace&, const BatchStepCallback&, const BatchProgressCallback&) override {
        return true;
    }
    int GetStepCount(int64_t, int64_t) override { return 3 + stages; }
    int GetExtraStepCount(int64_t, int64_t) override { return 0; }
    bool HasWork() override { return work; }
    bool Prepare(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&) override { return !refuse; }
    bool WantsToneMappedLoad() override { return false; }
    void SetMetadataModifications(const ImageFile::MetadataModifications*) override {}
};

struct WorkerTest : ::testing::Test {
    BatchFolder folder;
    CLMBatchParams params;
    FakeProcessor processor;
    BATCH_RUN run;
    RecordingProgress progress;
    batchtest::CurrentProgress current{progress};

    void SetUp() override {
        // The messages in English, as the program shows them.
        LoadLanguageFiles(utf8ToUTF16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
        params.output.folder = utf8ToUTF16(folder / "out");
        params.overwriteOption = BATCH_OVERWRITE_RENAME;
        run.processor = &processor;
    }
    void build(const std::vector<std::string>& paths) { batchtest::buildRun(run, params, paths); }
    int64_t widthOf(const std::string& path) {
        ImageFile::IMAGE_FILE_DATA record;
        return ImageFile::ReadImageInfo(record, XString::fromUTF8(path)) == 0 ? record.width : -1;
    }
    std::string out(const std::string& name) { return folder / ("out/" + name); }
};

TEST_F(WorkerTest, EveryPhotoWrittenWithItsProgress) {
    params.output.namePattern = u"IMG_##";
    params.output.format.fileType = BATCH_FORMAT_PNG;
    params.removeProcessed = true;
    std::vector<std::u16string> processedFiles;
    run.processedFile = [&](const std::u16string& path) { processedFiles.push_back(path); };
    build({folder.photo("tulips.jpg", "a.jpg"), folder.photo("astronaut.png", "b.png"),
           folder.photo("blossoms.jpg", "c.jpg")});
    EXPECT_EQ(RunBatchWorker(run, progress), 0);
    EXPECT_TRUE(progress.errors.empty()) << utf16ToUTF8(progress.errors.front());
    for (const char* name : {"IMG_01.png", "IMG_02.png", "IMG_03.png"})
        EXPECT_TRUE(fs::exists(out(name))) << name;
    EXPECT_EQ(processor.processed, 3);
    for (const BATCH_INPUT_ITEM& in : run.inputs)
        EXPECT_EQ(in.status, 1);
    EXPECT_EQ(run.writtenFolders.size(), 1u);
    EXPECT_EQ(processedFiles.size(), 3u);
    // One photo: a task of one step, then of 2 + the processor's steps, the first step, its own five.
    const std::vector<std::string> first(progress.calls.begin(), progress.calls.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{"task 1/3 1", "task 1/3 7", "step", "step", "step", "step",
                                               "step", "step"}));
    // No temporary file is left beside the outputs.
    for (const auto& entry : fs::directory_iterator(folder / "out"))
        EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
}

TEST_F(WorkerTest, OverwriteRules) {
    struct Case {
        int option;
        std::vector<std::string> written; // files in "out" afterwards
        int handled;                      // inputs with status 1
        int replacedWidth;                // width of "same.png" afterwards
        int writtenCount, skippedCount;   // as the end of the run tells them
    } cases[] = {
        {BATCH_OVERWRITE_RENAME, {"same(1).png", "same(2).png", "same.png"}, 2, 10, 2, 0},
        {BATCH_OVERWRITE_ASK, {"same(1).png", "same(2).png", "same.png"}, 2, 10, 2, 0},
        {BATCH_OVERWRITE_SKIP, {"same.png"}, 2, 10, 0, 2},
        {BATCH_OVERWRITE_REPLACE, {"same.png"}, 2, 500, 2, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(folder / "out");
        fs::create_directories(folder / "out");
        // An existing output, read-only: overwriting replaces it all the same.
        {
            CImageDataInfo small(10, 10, 3, 1);
            ImageFile::SAVE_OPTIONS png;
            png.containerFormat = ImageFile::GUID_ContainerFormatPng;
            ASSERT_EQ(ImageFile::SaveImageFile(small, ImageFile::METADATA(), png,
                                               XString::fromUTF8(out("same.png")), XString()),
                      0);
        }
        chmod(out("same.png").c_str(), 0444);
        params.overwriteOption = c.option;
        params.output.namePattern = u"same";
        params.output.format.fileType = BATCH_FORMAT_PNG;
        run = BATCH_RUN();
        run.processor = &processor;
        build({folder.photo("tulips.jpg", "a.jpg"), folder.photo("blossoms.jpg", "b.jpg")});
        RunBatchWorker(run, progress);
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(folder / "out"))
            written.push_back(entry.path().filename().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << c.option;
        int handled = 0;
        for (const BATCH_INPUT_ITEM& in : run.inputs)
            handled += in.status;
        EXPECT_EQ(handled, c.handled) << c.option;
        EXPECT_EQ(widthOf(out("same.png")), c.replacedWidth) << c.option;
        EXPECT_EQ(run.written, c.writtenCount) << c.option;
        EXPECT_EQ(run.skipped, c.skippedCount) << c.option;
        EXPECT_EQ(run.failed, 0) << c.option;
        EXPECT_EQ(run.keptInputs, 0) << c.option;
        EXPECT_EQ(CountOutputsThatAreInputs(run.inputs, run.outputs), 0u) << c.option;
    }
}

TEST_F(WorkerTest, AnInputOfTheRunIsNeverOverwritten) {
    // Outputs next to the sources under their own names and format, "overwrite" chosen: the photos stay.
    params.output.toSourceFolder = true;
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_JPEG;
    params.overwriteOption = BATCH_OVERWRITE_REPLACE;
    const std::string a = folder.photo("tulips.jpg", "a.jpg");
    // Another name of the same file is caught as well.
    fs::create_symlink(a, folder / "in/link.jpg");
    params.output.namePattern = u"*";
    const auto before = fs::file_size(a);
    const auto time = fs::last_write_time(a);
    build({a});
    run.outputs[0].name = u"link";
    EXPECT_EQ(CountOutputsThatAreInputs(run.inputs, run.outputs), 1u) << "the dialog warns before the run";
    RunBatchWorker(run, progress);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(run.written, 1);
    EXPECT_EQ(run.keptInputs, 1) << "the end of the run says the source was kept";
    EXPECT_NE(BatchRunSummary(run).find(u"\n"), std::u16string::npos);
    EXPECT_EQ(fs::file_size(a), before);
    EXPECT_EQ(fs::last_write_time(a), time);
    EXPECT_TRUE(fs::exists(folder / "in/link(1).jpg"));
}

TEST_F(WorkerTest, RetryHandlesOnlyWhatFailed) {
    params.output.namePattern = u"*";
    const std::string missing = folder.photo("tulips.jpg", "gone.jpg");
    build({folder.photo("astronaut.png", "a.png"), missing, folder.photo("blossoms.jpg", "c.jpg")});
    fs::rename(missing, folder / "aside.jpg");
    RunBatchWorker(run, progress);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_EQ(progress.errors[0].rfind(utf8ToUTF16(missing) + u": ", 0), 0u)
        << utf16ToUTF8(progress.errors[0]);
    EXPECT_EQ(run.inputs[1].status, 0);
    EXPECT_EQ(processor.processed, 2);

    fs::rename(folder / "aside.jpg", missing);
    progress.calls.clear();
    progress.errors.clear();
    RunBatchWorker(run, progress);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(processor.processed, 3);
    EXPECT_EQ(run.inputs[1].status, 1);
    // The photos handled before only fill their task.
    EXPECT_EQ(progress.calls[0], "task 1/3 1");
    EXPECT_EQ(progress.calls[1], "progress 1/1");
    EXPECT_EQ(progress.calls.back(), "progress 1/1");
    EXPECT_TRUE(fs::exists(out("gone.jpg")));
}

TEST_F(WorkerTest, RefusedAndWorklessPhotos) {
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_TIFF;
    params.output.format.use16Bit = true;
    processor.refuse = true;
    build({folder.photo("tulips.jpg", "a.jpg")});
    RunBatchWorker(run, progress);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(run.inputs[0].status, 1);
    EXPECT_EQ(run.refusedItems.size(), 1u);
    EXPECT_TRUE(run.writtenFolders.empty());
    EXPECT_FALSE(fs::exists(out("a.tif")));

    // Nothing to do: converted into the output format without the processor.
    processor.refuse = false;
    processor.work = false;
    run = BATCH_RUN();
    run.processor = &processor;
    build({folder.photo("astronaut.png", "b.png")});
    RunBatchWorker(run, progress);
    EXPECT_EQ(processor.processed, 0);
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString::fromUTF8(out("b.tif")), 1), 0);
    EXPECT_EQ(image.bytesPerChannel(), 2u);
    EXPECT_EQ(image.channelCount(), 3u);
}

TEST_F(WorkerTest, ResizeRotationAndTheSizeCheck) {
    params.output.namePattern = u"*";
    params.resizeOn = true;
    params.resize.mode = 1;
    params.resize.unit = 0;
    params.resize.value1 = 100;
    params.rotateFlipOn = true;
    params.rotation = 1;
    params.flip = 1;
    build({folder.photo("grace_hopper.jpg", "g.jpg"), folder.photo("tulips.jpg", "t.jpg")});
    run.inputs[1].width = 499; // a listed size the loaded photo does not have
    RunBatchWorker(run, progress);
    ImageFile::IMAGE_FILE_DATA record;
    ASSERT_EQ(ImageFile::ReadImageInfo(record, XString::fromUTF8(out("g.jpg"))), 0);
    // 512 x 600 turned a quarter: 600 x 512, long edge 100: 100 x 85.
    EXPECT_EQ(record.width, 100);
    EXPECT_EQ(record.height, 85);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_NE(progress.errors[0].find(u"t.jpg: "), std::u16string::npos);
    EXPECT_FALSE(fs::exists(out("t.jpg")));
    // Steps of the first photo: 2, rotation, flip, the processor's 5, resize.
    EXPECT_EQ(progress.calls[1], "task 1/2 10");

    // A target of billions of pixels (9999 % of both sides) is refused before its memory is asked for.
    params.rotateFlipOn = false;
    params.resize.mode = 0;
    params.resize.unit = 3;
    params.resize.value1 = 9999;
    params.resize.value2 = 9999;
    build({folder.photo("grace_hopper.jpg", "huge.jpg")});
    progress.errors.clear();
    RunBatchWorker(run, progress);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_NE(progress.errors[0].find(u"huge.jpg: "), std::u16string::npos);
    EXPECT_NE(progress.errors[0].find(u"51195 x 59994"), std::u16string::npos)
        << utf16ToUTF8(progress.errors[0]);
    EXPECT_FALSE(fs::exists(out("huge.jpg")));
}

TEST_F(WorkerTest, FolderAndNameFailuresAndStop) {
    params.output.namePattern = u"*";
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    params.output.folder = utf8ToUTF16(folder / "blocker/out");
    build({folder.photo("tulips.jpg", "a.jpg"), folder.photo("blossoms.jpg", "b.jpg")});
    RunBatchWorker(run, progress);
    ASSERT_EQ(progress.errors.size(), 2u);
    EXPECT_EQ(progress.errors[0],
              utf8ToUTF16(folder / "blocker/out") + u": Failed to create output directory");

    // A name the tokens made unusable: reported, nothing written anywhere.
    progress.errors.clear();
    params.output.folder = utf8ToUTF16(folder / "out");
    run = BATCH_RUN();
    run.processor = &processor;
    build({folder.photo("tulips.jpg", "what?.jpg")});
    RunBatchWorker(run, progress);
    ASSERT_EQ(progress.errors.size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "out"));

    // Stop after the first photo: the second is not begun.
    progress.errors.clear();
    progress.tasks = 0;
    progress.lastIndex = 0;
    progress.cancelAfterTasks = 1;
    run = BATCH_RUN();
    run.processor = &processor;
    build({folder.photo("tulips.jpg", "a.jpg"), folder.photo("blossoms.jpg", "b.jpg")});
    RunBatchWorker(run, progress);
    EXPECT_EQ(run.inputs[0].status, 1);
    EXPECT_EQ(run.inputs[1].status, 0);
    EXPECT_FALSE(fs::exists(out("b.jpg")));
}

TEST_F(WorkerTest, MetadataModificationsOnlyWhereTheFormatTakesThem) {
    params.output.namePattern = u"*";
    params.metadataOn = true;
    params.metadataMods.text(1)->enabled = 1;
    params.metadataMods.text(1)->setText(u"Ann Example");
    const std::pair<int32_t, const char*> cases[] = {{BATCH_FORMAT_JPEG, "task 1/1 8"},
                                                     {BATCH_FORMAT_PNG, "task 1/1 7"}};
    for (const auto& [type, task] : cases) {
        params.output.format.fileType = type;
        run = BATCH_RUN();
        run.processor = &processor;
        progress.calls.clear();
        build({folder.photo("tulips.jpg", "a.jpg")});
        RunBatchWorker(run, progress);
        EXPECT_TRUE(progress.errors.empty());
        EXPECT_EQ(progress.calls.at(1), task);
    }
    ImageFile::IMAGE_FILE_DATA record;
    ASSERT_EQ(ImageFile::ReadImageInfo(record, XString::fromUTF8(out("a.jpg"))), 0);
    ImageFile::METADATA_DISPLAY display;
    ImageFile::buildDisplayInfo(record, display, true);
    EXPECT_EQ(display.tags[315], u"Ann Example");
}

} // namespace
