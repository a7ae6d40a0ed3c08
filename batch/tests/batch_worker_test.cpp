// The batch worker with a processor of the test's own (no models): progress, overwrite rules and the
// protection of the run's inputs, retry, refusal, photos without work, resize and rotation, failed
// folders and names, stop. The retouch itself is the end-to-end test's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "batch/tests/batch_test_support.h"
#include "controls/text/UiText.h"
#include "image/model/XImageDataProvider.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"
#include "metadata/display/MetadataDisplay.h"

namespace {

using namespace PECTRL;
namespace fs = std::filesystem;
using batchtest::BatchFolder;
using batchtest::RecordingProgress;

/// Converts like the product (into the output format) and counts its calls; steps as it says. Several
/// photos may be processed at once, as with the product's processor.
struct FakeProcessor : IBatchEditProcessor {
    bool work = true;
    bool refuse = false;
    bool concurrent = true;
    int stages = 2;
    std::atomic<int> processed{0};
    /// Called at the start of every Process with the photo's source path (from the photo's thread).
    std::function<void(const std::u16string&)> entered;
    /// Called at the end of every successful Process, once the photo as loaded has been freed.
    std::function<void()> left;
    bool Process(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record, int use16Bit,
                 const XColorSpace& space, const BatchStepCallback& step,
                 const BatchProgressCallback&) override {
        if (entered)
            entered(std::u16string(record.filePath.view()));
        ++processed;
        {
            CImageDataInfo out(document.width(), document.height(), 3, use16Bit ? 2 : 1);
            const XColorSpace& from =
                record.colorSpace.isEmpty() ? XColorSpace::builtIn(0) : record.colorSpace;
            if (!convertImage(document.image(), from, out.image(), space.isEmpty() ? from : space))
                return false;
            for (int i = 0; i < GetStepCount(0, 0); ++i)
                step();
            document.swap(out);
        }
        if (left)
            left();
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
    bool AllowsConcurrentPhotos() override { return concurrent; }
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

/// File names as users have them: the photo is read from its own path and every output is written.
TEST_F(WorkerTest, FileNamesOfEveryKind) {
    struct Case {
        const char* source; // the name in "in"
        const char* output; // the output's name (pattern "*", PNG)
    } cases[] = {
        {"IMG_1234.JPG", "IMG_1234.png"},
        {"Mixed.JpEg", "Mixed.png"},
        {"with  spaces .jpg", "with  spaces .png"},
        {"several.dots.in.it.Jpg", "several.dots.in.it.png"},
        {"noextension", "noextension.png"},
        {"Caf\xC3\xA9 \xC3\xBC\xE6\x97\xA5.jpg", "Caf\xC3\xA9 \xC3\xBC\xE6\x97\xA5.png"},
        {"latin1\xE9\xFF.JPG", "latin1\xE9\xFF.png"}, // bytes that are not UTF-8
    };
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_PNG;
    std::vector<std::string> paths;
    for (const Case& c : cases)
        paths.push_back(folder.photo("tulips.jpg", c.source));
    build(paths);
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(utf16ToUTF8(batchInputPath(run.inputs[i])), paths[i]) << cases[i].source;
    EXPECT_EQ(RunBatchWorker(run, progress), 0);
    for (const std::u16string& error : progress.errors)
        ADD_FAILURE() << utf16ToUTF8(error);
    for (const Case& c : cases)
        EXPECT_TRUE(fs::exists(out(c.output))) << c.output;
    EXPECT_EQ(processor.processed, int(std::size(cases)));

    // Rename/copy mode keeps the name and writes the lower-case extension beside the sources.
    params.mode = BATCH_MODE_RENAME;
    params.output.toSourceFolder = true;
    params.output.namePattern = u"*_copy";
    build(paths);
    EXPECT_EQ(RunBatchWorker(run, progress), 0);
    EXPECT_TRUE(fs::exists(folder / "in/IMG_1234_copy.jpg"));
    EXPECT_TRUE(fs::exists(folder / "in/latin1\xE9\xFF_copy.jpg"));
    EXPECT_TRUE(fs::exists(folder / "in/noextension_copy"));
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

/// The photos of a run that the fake processor holds up: the first waits in Process until the others
/// named have entered theirs (or a bound of time has passed), then runs `then`.
/// The tasks the dialog was told to begin, in order ("task 2/5"), without their step counts.
std::vector<std::string> tasksBegun(const RecordingProgress& progress) {
    std::vector<std::string> tasks;
    for (const std::string& call : progress.calls)
        if (call.rfind("task ", 0) == 0)
            tasks.push_back(call.substr(0, call.find(' ', 5)));
    return tasks;
}

struct ProcessGate {
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::u16string> entered;
    bool overlapped = false; ///< the others entered while the first was in Process

    void attach(FakeProcessor& processor, const std::string& first, std::vector<std::string> others,
                std::function<void()> then = nullptr) {
        processor.entered = [this, first = utf8ToUTF16(first), others, then](const std::u16string& path) {
            std::unique_lock<std::mutex> hold(lock);
            entered.insert(path);
            changed.notify_all();
            if (path != first)
                return;
            const auto all = [&] {
                for (const std::string& other : others)
                    if (!entered.count(utf8ToUTF16(other)))
                        return false;
                return true;
            };
            // Bounded only so that a worker that takes one photo at a time fails instead of hanging.
            overlapped = changed.wait_for(hold, std::chrono::seconds(60), all);
            if (then)
                then();
        };
    }
};

TEST_F(WorkerTest, PhotosOverlapAndAreReportedInOrder) {
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_PNG;
    const std::string a = folder.photo("tulips.jpg", "a.jpg");
    const std::string broken = folder / "in/b.jpg";
    std::ofstream(broken) << "\xFF\xD8\xFF\xE0 this is no photo";
    const std::string c = folder.photo("blossoms.jpg", "c.jpg");
    const std::string missing = folder.photo("astronaut.png", "d.png");
    const std::string e = folder.photo("grace_hopper.jpg", "e.jpg");
    build({a, broken, c, missing, e});
    fs::remove(missing);
    run.photosInFlight = 3;
    // The first photo is processed only once the third and the fifth are processed too: the photos
    // behind a broken and a missing file go on while the first is under way.
    ProcessGate gate;
    gate.attach(processor, a, {c, e});
    RunBatchWorker(run, progress);
    EXPECT_TRUE(gate.overlapped) << "the photos were not worked on at once";

    // Errors in the order of the photos, each with its own file; the others written.
    ASSERT_EQ(progress.errors.size(), 2u);
    EXPECT_EQ(progress.errors[0].rfind(utf8ToUTF16(broken) + u": ", 0), 0u)
        << utf16ToUTF8(progress.errors[0]);
    EXPECT_EQ(progress.errors[1].rfind(utf8ToUTF16(missing) + u": ", 0), 0u)
        << utf16ToUTF8(progress.errors[1]);
    const std::vector<int> status = {run.inputs[0].status, run.inputs[1].status, run.inputs[2].status,
                                     run.inputs[3].status, run.inputs[4].status};
    EXPECT_EQ(status, (std::vector<int>{1, 0, 1, 0, 1}));
    for (const char* name : {"a.png", "c.png", "e.png"})
        EXPECT_GT(widthOf(out(name)), 0) << name;
    EXPECT_EQ(run.written, 3);
    EXPECT_EQ(run.failed, 2);
    // The dialog shows one photo after the other: the tasks begin in order, and every step falls
    // between its own photo's tasks.
    EXPECT_EQ(tasksBegun(progress),
              (std::vector<std::string>{"task 1/5", "task 1/5", "task 2/5", "task 2/5", "task 3/5",
                                        "task 3/5", "task 4/5", "task 4/5", "task 5/5", "task 5/5"}));
    std::vector<size_t> steps; // steps after each photo's second task
    for (const std::string& call : progress.calls) {
        if (call.rfind("task ", 0) == 0)
            steps.push_back(0);
        else if (call == "step")
            ++steps.back();
    }
    // A photo: the load step, the processor's five and the one after the resize; a failed load: its
    // load step only.
    EXPECT_EQ(steps, (std::vector<size_t>{0, 7, 0, 1, 0, 7, 0, 1, 0, 7}));
}

// A photo that only waits to write makes room: two in flight, the second done while the first is
// processed, and the third is taken up beside them (the first is processed only once the third is).
TEST_F(WorkerTest, APhotoWaitingToWriteMakesRoomForTheNext) {
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_BMP;
    std::vector<std::string> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        photos.push_back(folder.photo("tulips.jpg", name));
    build(photos);
    run.photosInFlight = 2;
    ProcessGate gate;
    gate.attach(processor, photos[0], {photos[2]});
    RunBatchWorker(run, progress);
    EXPECT_TRUE(gate.overlapped) << "the photo waiting to write held its place";
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(run.written, 4);
    EXPECT_EQ(tasksBegun(progress),
              (std::vector<std::string>{"task 1/4", "task 1/4", "task 2/4", "task 2/4", "task 3/4",
                                        "task 3/4", "task 4/4", "task 4/4"}));
}

TEST_F(WorkerTest, StopWhilePhotosAreInFlight) {
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_JPEG;
    const std::string a = folder.photo("tulips.jpg", "a.jpg");
    const std::string b = folder.photo("blossoms.jpg", "b.jpg");
    const std::string c = folder.photo("grace_hopper.jpg", "c.jpg");
    build({a, b, c, folder.photo("astronaut.png", "d.png")});
    run.photosInFlight = 3;
    // Stop comes while the first photo is processed and the next two are under way beside it.
    ProcessGate gate;
    gate.attach(processor, a, {b, c}, [this] {
        std::lock_guard<std::mutex> hold(progress.lock);
        progress.cancelAfterTasks = 0;
    });
    RunBatchWorker(run, progress);
    EXPECT_TRUE(gate.overlapped) << "the photos were not worked on at once";

    // The photo under way is finished and written whole; those behind it write nothing, are not
    // reported and stay pending for another pass.
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(run.written, 1);
    const std::vector<int> status = {run.inputs[0].status, run.inputs[1].status, run.inputs[2].status,
                                     run.inputs[3].status};
    EXPECT_EQ(status, (std::vector<int>{1, 0, 0, 0}));
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder / "out"))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"a.jpg"}) << "a partial or a dropped photo's file";
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(ImageFile::LoadImageFile(record, image, XString::fromUTF8(out("a.jpg")), 1), 0);
    EXPECT_EQ(image.width(), uint64_t(run.inputs[0].width));
    // The dialog never showed the dropped photos.
    EXPECT_EQ(std::count_if(progress.calls.begin(), progress.calls.end(),
                            [](const std::string& call) {
                                return call.rfind("task 1/", 0) != 0 && call.rfind("task ", 0) == 0;
                            }),
              0);

    // Another pass takes up the photos left.
    progress.cancelAfterTasks = -1;
    processor.entered = nullptr;
    RunBatchWorker(run, progress);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        EXPECT_GT(widthOf(out(name)), 0) << name;
}

TEST_F(WorkerTest, NamesANumberApartAreSettledInOrder) {
    // Outputs "same.png" and "same(1).png" beside an existing "same.png": one photo after the other,
    // the first becomes "same(1).png" and the second, finding it, "same(1)(1).png". Photos in flight
    // together must not both settle on "same(1).png".
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_PNG;
    params.overwriteOption = BATCH_OVERWRITE_RENAME;
    fs::create_directories(folder / "out");
    CImageDataInfo small(10, 10, 3, 1);
    ImageFile::SAVE_OPTIONS png;
    png.containerFormat = ImageFile::GUID_ContainerFormatPng;
    ASSERT_EQ(ImageFile::SaveImageFile(small, ImageFile::METADATA(), png, XString::fromUTF8(out("same.png")),
                                       XString()),
              0);
    const std::string first = folder.photo("tulips.jpg", "same.jpg");
    const std::string second = folder.photo("grace_hopper.jpg", "same(1).jpg");
    build({first, second});
    RunBatchWorker(run, progress);
    EXPECT_TRUE(progress.errors.empty());
    EXPECT_EQ(widthOf(out("same.png")), 10);
    EXPECT_EQ(widthOf(out("same(1).png")), run.inputs[0].width);
    EXPECT_EQ(widthOf(out("same(1)(1).png")), run.inputs[1].width);
}

// Image buffers one photo freed are kept for the next (within the run's limit: one 16-bit image of its
// largest photo for each photo in flight), and go back to the system when the run ends, also when it was
// stopped.
TEST_F(WorkerTest, ImageBuffersKeptBetweenPhotosGoBackAtTheEnd) {
    image_buffer_pool::release();
    image_buffer_pool::give(image_buffer_pool::take(image_buffer_pool::kMinimumBytes),
                            image_buffer_pool::kMinimumBytes);
    const bool keeps = image_buffer_pool::release() > 0; // not in sanitizer builds
    params.output.namePattern = u"*";
    params.output.format.fileType = BATCH_FORMAT_BMP;
    const std::string large = "grace_hopper_large.jpg"; // 1536 x 1800: its images are kept
    std::vector<std::pair<uint64_t, uint64_t>> seen;    // kept bytes and limit as each photo's work began
    std::mutex lock;
    processor.entered = [&](const std::u16string&) {
        std::lock_guard<std::mutex> hold(lock);
        seen.emplace_back(image_buffer_pool::keptBytes(), image_buffer_pool::keptLimit());
    };
    std::vector<uint64_t> keptAtEnd; // kept bytes as each photo's processing ended
    processor.left = [&] {
        std::lock_guard<std::mutex> hold(lock);
        keptAtEnd.push_back(image_buffer_pool::keptBytes());
    };
    // 0 is the worker's default: one photo after the other.
    const struct {
        int inFlight, cancelAfterTasks;
        size_t processed;
        uint64_t atOnce;
    } cases[] = {{1, -1, 2, 1}, {1, 1, 1, 1}, {2, -1, 2, 2}, {0, -1, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inFlight << " in flight, stop after " << c.cancelAfterTasks);
        run = BATCH_RUN();
        run.processor = &processor;
        run.photosInFlight = c.inFlight;
        params.output.folder = utf8ToUTF16(folder / ("out" + std::to_string(&c - cases)));
        build({folder.photo(large, "a.jpg"), folder.photo(large, "b.jpg")});
        seen.clear();
        keptAtEnd.clear();
        progress.tasks = 0;
        progress.lastIndex = 0;
        progress.cancelAfterTasks = c.cancelAfterTasks;
        RunBatchWorker(run, progress);
        ASSERT_EQ(seen.size(), c.processed);
        const uint64_t limit = uint64_t(1536) * 1800 * 6 * c.atOnce;
        for (const auto& [kept, seenLimit] : seen)
            EXPECT_EQ(seenLimit, limit);
        ASSERT_EQ(keptAtEnd.size(), c.processed);
        for (uint64_t kept : keptAtEnd)
            EXPECT_LE(kept, limit);
        if (keeps && c.atOnce == 1 && c.processed > 1) {
            EXPECT_GT(keptAtEnd[0], 0u); // the first photo as loaded, kept for the second's load
        }
        EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
        EXPECT_EQ(image_buffer_pool::keptLimit(), image_buffer_pool::kMaximumKeptBytes);
    }
    EXPECT_TRUE(progress.errors.empty());
}
