// The batch dialog on a real X display (Xvfb), driven by xdotool as a user would: Add folder (the folder
// chooser answers with a folder of testdata photos), a batch preset chosen in the preset list, Start.
// The progress dialog comes up, and every photo is written under the preset's naming into its folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch/product/BatchDlg.h"
#include "batch/records/BatchRecords.h"
#include "controls/dialogs/MultiTaskProgressDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/xlib/tests/display_driving.h"

namespace {

namespace fs = std::filesystem;
using namespace PECTRL;

void settle() {
    displaytest::settle(mfctest::pumpTranslated);
}

bool drive(std::vector<std::string> commands) {
    return displaytest::drive(std::move(commands), mfctest::pumpTranslated, std::chrono::milliseconds(5));
}

/// xdotool: move to the centre of a window and click.
std::vector<std::string> clickOn(CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    const CPoint c = r.CenterPoint();
    return {"mousemove", "--sync", std::to_string(c.x), std::to_string(c.y), "click", "1"};
}

std::u16string u16(const fs::path& p) {
    return utf8ToUTF16(p.string());
}

TEST(BatchDialogOnDisplay, AddFolderChoosePresetAndStartWritesEveryPhoto) {
    AfxRegisterControlClasses();
    LoadLanguageFiles(utf8ToUTF16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
    setBatchFeatureMask(7);

    const fs::path root = fs::temp_directory_path() / ("batch-display-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path input = root / "photos", output = root / "out", presets = root / "BatchPresets";
    fs::create_directories(input);
    fs::create_directories(presets);
    fs::create_directories(root / "temp");
    ImageFile::Init(nullptr, u16(root / "temp").c_str(), nullptr, true);
    const std::vector<std::string> photos = {"blossoms.jpg", "grace_hopper.jpg", "tulips.jpg"};
    for (const std::string& name : photos)
        fs::copy_file(fs::path(LUMIDERMA_TEST_DATA) / name, input / name);

    auto chooser = std::make_shared<ScriptedFileDialogProvider>();
    chooser->answerFolder({true, u16(input)});
    AfxSetFileDialogProvider(chooser);
    std::vector<std::u16string> modalTitles;
    AfxSetDialogAutoAnswer([&](CDialog& dialog) -> std::optional<int> {
        if (dynamic_cast<CMultiTaskProgressDlg*>(&dialog))
            modalTitles.push_back(dialog.GetWindowText().str());
        // The end-of-run summary.
        if (dynamic_cast<CMessageBox*>(&dialog))
            return IDOK;
        return std::nullopt;
    });

    // The editor's current settings retouch nothing here, so each photo is converted to the preset's
    // output format (the retouch itself is the batch run tests' part).
    LumidermaParam nothing;
    nothing.sectionFlags = 0;
    CBatchDlg dialog(nullptr, BATCH_PAGE_APP{nullptr, &nothing, nullptr});
    dialog.LoadBatchPresets(u16(presets));
    {
        // A preset "Web PNG": numbered PNG files in the output folder, no folder window afterwards.
        CLMBatchParams& p = dialog.LMParams();
        p.output.folder = u16(output);
        p.output.namePattern = u"web_###";
        p.output.numberingStart = 7;
        p.output.format.fileType = BATCH_FORMAT_PNG;
        p.showFolderAfterBatch = false;
        ASSERT_EQ(dialog.PresetsManager().CreatePresetFile(u"Web PNG", nullptr), 1);
        // The dialog itself starts elsewhere: choosing the preset has to bring these back.
        p.output.folder.clear();
        p.output.namePattern = u"*";
        p.output.format.fileType = BATCH_FORMAT_JPEG;
    }
    ASSERT_TRUE(dialog.Create(IDD_BASE_DIALOG_RESIZABLE, nullptr));
    CRect laidOut;
    dialog.GetWindowRect(&laidOut);
    dialog.ShowWindow(SW_SHOW);
    settle();
    CRect shown;
    dialog.GetWindowRect(&shown);
    EXPECT_EQ(shown, laidOut) << "the dialog appears where and as large as it laid itself out";
    EXPECT_FALSE(dialog.StartButton().IsWindowEnabled()) << "no photos and no output folder yet";
    ASSERT_EQ(dialog.PresetList().GetCount(), 2) << "<Custom> and the preset";

    // Add folder.
    ASSERT_TRUE(drive(clickOn(dialog.AddFolderButton())));
    ASSERT_EQ(chooser->folderRequests().size(), 1u) << "the folder chooser was asked";
    EXPECT_EQ(dialog.FileList().GetCount(), 3);
    EXPECT_EQ(dialog.Params().lastInputFolder, u16(input));
    CString status;
    dialog.StatusLine().GetWindowText(status);
    EXPECT_NE(status.str().find(u"3"), std::u16string::npos) << "the status line counts the photos";

    // Choose the preset: open the list and pick its second entry with the keyboard (one chain: the open
    // list runs its own loop until it closes).
    std::vector<std::string> choose = clickOn(dialog.PresetList());
    choose.insert(choose.end(), {"sleep", "0.3", "key", "--delay", "80", "Down", "Return"});
    ASSERT_TRUE(drive(choose));
    EXPECT_EQ(dialog.PresetList().GetCurSel(), 1);
    EXPECT_EQ(dialog.Params().output.folder, u16(output));
    EXPECT_EQ(dialog.Params().output.namePattern, u"web_###");
    CString example;
    dialog.ExampleEdit().GetWindowText(example);
    EXPECT_EQ(example.str(), u"web_007.png");
    EXPECT_TRUE(dialog.StartButton().IsWindowEnabled());

    // Start, with the preset's output folder in place.
    fs::create_directories(output);
    ASSERT_TRUE(drive(clickOn(dialog.StartButton())));
    settle();
    ASSERT_EQ(modalTitles.size(), 1u) << "the progress dialog showed the run";
    EXPECT_EQ(modalTitles[0], GetLangString(u"IDS_BATCHDLG_PROCESSING"));
    for (const char* name : {"web_007.png", "web_008.png", "web_009.png"})
        EXPECT_TRUE(fs::is_regular_file(output / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 3);
    EXPECT_EQ(dialog.FileList().GetCount(), 3) << "processed photos stay unless asked otherwise";

    dialog.DestroyWindow();
    settle();
    AfxSetDialogAutoAnswer(nullptr);
    AfxSetFileDialogProvider(nullptr);
    ImageFile::Uninit();
    fs::remove_all(root);
}

} // namespace
