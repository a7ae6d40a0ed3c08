#pragma once
// Helpers of the batch tests: a scratch folder with the image-file layer started on it, a progress
// dialog stand-in that records the worker's calls, and runs built from photo paths.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "batch/naming/OutputNaming.h"
#include "batch/worker/BatchWorker.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/tests/external_tools.h"

namespace batchtest {

namespace fs = std::filesystem;

/// A fresh folder (removed afterwards) whose "temp" is the image-file layer's temporary folder.
struct BatchFolder {
    fs::path path;
    iftest::ExifToolScope exiftool;
    BatchFolder() {
        std::string pattern = (fs::temp_directory_path() / "lmbatch-XXXXXX").string();
        path = mkdtemp(pattern.data());
        fs::create_directories(path / "temp");
        fs::create_directories(path / "in");
        const std::u16string temp = utf8ToUTF16((path / "temp").string());
        ImageFile::Init(nullptr, temp.c_str(), nullptr, true);
    }
    ~BatchFolder() {
        ImageFile::Uninit();
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    /// Copies a test photo into "in" under a name; its path.
    std::string photo(const std::string& testFile, const std::string& name) const {
        const std::string target = (path / "in" / name).string();
        fs::copy_file(std::string(LUMIDERMA_TEST_DATA) + "/" + testFile, target,
                      fs::copy_options::overwrite_existing);
        return target;
    }
};

/// The progress dialog stand-in: counts and keeps what the worker told it; cancels after so many tasks.
struct RecordingProgress : PECTRL::IBatchProgress {
    std::mutex lock;
    std::vector<std::string> calls; ///< "task n/count steps", "step", "item n/count", "progress d/t"
    std::vector<std::u16string> errors;
    int tasks = 0; ///< photos begun (a photo's second BeginTask does not count)
    int lastIndex = 0;
    int cancelAfterTasks = -1;
    bool keepProgress = false; ///< also record SetItemProgress calls (many come from the render)

    bool IsCancelled() override {
        std::lock_guard<std::mutex> hold(lock);
        return cancelAfterTasks >= 0 && tasks >= cancelAfterTasks;
    }
    void BeginTask(int index, int count, int steps, const std::u16string&) override {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back("task " + std::to_string(index) + "/" + std::to_string(count) + " " +
                        std::to_string(steps));
        if (index != lastIndex)
            ++tasks;
        lastIndex = index;
    }
    void StepTask() override {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back("step");
    }
    void SetItemProgress(uint64_t done, uint64_t total) override {
        std::lock_guard<std::mutex> hold(lock);
        if (keepProgress || (done == 1 && total == 1))
            calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    }
    void BeginItem(int index, int count, const std::u16string&) override {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back("item " + std::to_string(index) + "/" + std::to_string(count));
        if (index != lastIndex)
            ++tasks;
        lastIndex = index;
    }
    void AddError(const std::u16string& text) override {
        std::lock_guard<std::mutex> hold(lock);
        errors.push_back(text);
    }
    /// Number of recorded calls equal to `call`.
    size_t count(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        return size_t(std::count(calls.begin(), calls.end(), call));
    }
};

/// Publishes a progress stand-in as the run's progress dialog while it lives.
struct CurrentProgress {
    explicit CurrentProgress(PECTRL::IBatchProgress& progress) { PECTRL::setCurrentBatchProgress(&progress); }
    ~CurrentProgress() { PECTRL::setCurrentBatchProgress(nullptr); }
};

/// The records of a run over photo paths, each read as the file list reads it (all must be readable).
inline void buildRun(PECTRL::BATCH_RUN& run, const PECTRL::CBatchParams& params,
                     const std::vector<std::string>& paths) {
    std::vector<PECTRL::BATCH_FILE> files;
    for (const std::string& path : paths) {
        PECTRL::BATCH_FILE file;
        if (!PECTRL::ReadBatchFile(utf8ToUTF16(path), file)) {
            // A file the list cannot read (a broken photo): listed with what its name says.
            file = PECTRL::BATCH_FILE();
            file.path = utf8ToUTF16(path);
        }
        files.push_back(file);
    }
    run.params = &params;
    PECTRL::BuildBatchRecords(params, files, run.inputs, run.outputs);
}

} // namespace batchtest
