#pragma once
// Shared set-up of the document road's tests: a folder of their own whose "temp" is the image-file
// layer's temporary folder, the inference service of this test process, the work thread, and a host that
// records what the road showed and answers its dialogs from the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/document/LumidermaDocument.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/tests/external_tools.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/ServiceId.h"

namespace doctest {

namespace fs = std::filesystem;

/// The host of the road under test: every message, the title and the calls it counts; the dialogs answer
/// through the functions the test sets.
class RecordingHost : public IDocumentHost {
public:
    int ShowMessage(const std::u16string& text, unsigned type) override {
        if (onMessage)
            onMessage();
        messages.push_back(text);
        messageTypes.push_back(type);
        return messageAnswer;
    }
    bool AskOverwrite(const std::u16string& text, bool& dontAsk) override {
        ++overwriteQuestions;
        questions.push_back(text);
        dontAsk = checkDontAsk;
        return answerOverwrite;
    }
    bool ChooseOpenPath(const std::u16string&, std::u16string& path) override {
        path = openPath;
        return !path.empty();
    }
    int RunSaveOptionsDialog(SAVE_OPTIONS_EX& options, int32_t width, int32_t height, double,
                             int32_t) override {
        ++saveDialogs;
        return saveDialog ? saveDialog(options, width, height) : 0;
    }
    bool ChooseSavePath(int formatIndex, const std::u16string& name, const std::u16string& folder,
                        std::u16string& path) override {
        proposedNames.push_back(name);
        proposedFolders.push_back(folder);
        filterIndexes.push_back(formatIndex);
        if (savePaths.empty())
            return false;
        path = savePaths.front();
        savePaths.erase(savePaths.begin());
        return !path.empty();
    }
    bool RunCreatePresetDialog(int mode, PRESET_DIALOG_CHOICE& choice) override {
        presetDialogModes.push_back(mode);
        return presetDialog ? presetDialog(choice) : false;
    }
    void ShowEmptyState(bool empty) override { emptyStates.push_back(empty); }
    void ShowImages(CImageDataInfo* display, CImageDataInfo* source) override {
        shownDisplay = display;
        shownSource = source;
    }
    void ClearImages() override {
        ++clears;
        shownDisplay = shownSource = nullptr;
    }
    void SetTitle(const std::u16string& name, bool modified) override {
        titleName = name;
        titleModified = modified;
    }
    void Rerender() override { ++rerenders; }
    void RefreshToolbar() override { ++toolbarRefreshes; }
    void RebuildAccelerators() override { ++acceleratorRebuilds; }
    double DisplayScale() override { return displayScale; }

    std::vector<std::u16string> messages, questions, proposedNames, proposedFolders;
    std::vector<unsigned> messageTypes;
    std::vector<int> filterIndexes, presetDialogModes;
    std::vector<bool> emptyStates;
    std::u16string openPath, titleName;
    std::vector<std::u16string> savePaths;
    std::function<int(SAVE_OPTIONS_EX&, int32_t, int32_t)> saveDialog;
    std::function<bool(PRESET_DIALOG_CHOICE&)> presetDialog;
    /// Called as a message box would show, before it is recorded.
    std::function<void()> onMessage;
    bool answerOverwrite = true, checkDontAsk = false, titleModified = false;
    int overwriteQuestions = 0, saveDialogs = 0, clears = 0, rerenders = 0, toolbarRefreshes = 0,
        acceleratorRebuilds = 0;
    CImageDataInfo* shownDisplay = nullptr;
    CImageDataInfo* shownSource = nullptr;
    double displayScale = 1.0;
    /// The button every message box answers with (IDOK).
    int messageAnswer = 1;
};

/// A folder of the test's own with the image-file layer's "temp" in it, the inference service of this
/// test process and a running work thread; the document under test is the current one.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "lmdoc-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        fs::create_directories(folder / "temp");
        fs::create_directories(folder / "frdpool");
        ImageFile::Init(nullptr, utf8ToUTF16((folder / "temp").string()).c_str(), nullptr, true);
        // The inference service of this test process: under the default name the analysis could reach a
        // service another build on this machine started.
        setenv(AppService::kServiceIdVariable, ("lumiderma-doc-test-" + std::to_string(getpid())).c_str(), 1);
        ASSERT_TRUE(thread.CreateThread());
        document = std::make_unique<CLumidermaDocument>(&host, &thread);
        document->SetRefinePoolFolder((folder / "frdpool").string());
        CLumidermaDocument::SetCurrent(document.get());
    }
    void TearDown() override {
        CLumidermaDocument::SetCurrent(nullptr);
        document.reset();
        thread.Stop();
        AppService::Client& client = AppService::Client::shared();
        client.connection();
        client.close();
        ImageFile::Uninit();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    /// Copies a test photo into the folder; its path.
    std::u16string photo(const std::string& name, const std::string& as = std::string()) {
        const fs::path target = folder / (as.empty() ? name : as);
        fs::copy_file(fs::path(LUMIDERMA_TEST_DATA) / name, target, fs::copy_options::overwrite_existing);
        return utf8ToUTF16(target.string());
    }
    std::u16string path(const std::string& name) const { return utf8ToUTF16((folder / name).string()); }

    fs::path folder;
    iftest::ExifToolScope exiftool;
    RecordingHost host;
    CWorkThread thread;
    std::unique_ptr<CLumidermaDocument> document;
};

} // namespace doctest
