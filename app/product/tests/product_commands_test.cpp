// The product's command handlers in the running application, off screen: the real application object
// started as the program starts it, with its real main window, receives the command ids the menus, the
// toolbar and the accelerators send, and each command's effect is checked on the document, the windows
// and the files. Dialogs are answered through the dialog layer's automatic answers and a scripted file
// dialog provider; a stand-in person predictor replaces the models.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tinyxml.h>
#include <vector>

#include "app/product/LumidermaApp.h"
#include "app/product/tests/product_test_support.h"
#include "app/psinstall/PluginInstallDlg.h"
#include "app/savedialog/SaveOptionsDlgEx.h"
#include "batch/dialog/BatchProcessDlg.h"
#include "controls/dialogs/AboutDlg.h"
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/dialogs/TextInputDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "editor/frame/MainWnd.h"
#include "editor/history/History.h"
#include "editor/history/Snapshots.h"
#include "foundation/text/XStringConversion.h"
#include "inference/service/ServiceId.h"
#include "retouch/preset/Preset.h"
#include "windowsystem/mfc/AfxFileDialog.h"

using namespace PECTRL;
namespace fs = std::filesystem;

namespace {

/// The application as the program runs it, with the data folder given and a predictor that finds no
/// persons; its end does not end the test process.
class CommandsApp : public CLumidermaApp {
public:
    explicit CommandsApp(const fs::path& dataHome) {
        APP_FOLDER_ROOTS roots;
        roots.dataHome = dataHome.string();
        roots.programFolder = LUMIDERMA_PROGRAM_FOLDER;
        roots.changeDirectory = false;
        SetFolderRoots(roots);
        m_workThread.SetPersonPredictor(
            [this](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&, const XColorSpace&) {
                data.clear();
                if (whileAnalysing)
                    whileAnalysing();
            });
    }
    void EndProcess(int code) override { endedWith = code; }
    std::optional<int> endedWith;
    /// Runs on the work thread in each analysis of a photo, while the UI thread waits for it.
    std::function<void()> whileAnalysing;
};

/// What a modal dialog is, by its class.
std::string dialogKind(CDialog& dialog) {
    if (dynamic_cast<CMessageBox*>(&dialog))
        return "message";
    if (dynamic_cast<CAfxMessageBox*>(&dialog))
        return "file_dialog_message";
    if (dynamic_cast<CSaveOptionsDlgEx*>(&dialog))
        return "save_options";
    if (dynamic_cast<CPresetsManageDlg*>(&dialog))
        return "presets_manage";
    if (dynamic_cast<CTextInputDlg*>(&dialog))
        return "text_input";
    if (dynamic_cast<CCreatePresetDlg*>(&dialog))
        return "create_preset";
    if (dynamic_cast<CAboutDlg*>(&dialog))
        return "about";
    if (dynamic_cast<CPluginInstallDlg*>(&dialog))
        return "plugin_install";
    if (dynamic_cast<CBatchProcessDlg*>(&dialog))
        return "batch";
    return "other";
}

/// The button of a message box that changes nothing: its last one (Cancel, No or the only OK).
int harmlessAnswer(CDialog& dialog) {
    if (auto* box = dynamic_cast<CMessageBox*>(&dialog); box && !box->Buttons().empty())
        return box->Buttons().back();
    if (auto* box = dynamic_cast<CAfxMessageBox*>(&dialog))
        return AfxMessageBoxButtons(box->type()).back();
    return IDCANCEL;
}

/// A started application with its main window over a scratch data folder; every modal dialog is
/// recorded and answered from `answers` (by kind), else with the answer that changes nothing.
class ProductCommands : public ::testing::Test {
protected:
    void SetUp() override {
        producttest::useProcessRuntimeFolder();
        std::string pattern = (fs::temp_directory_path() / "lm_commands_XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::setenv(AppService::kServiceIdVariable,
                 ("lumiderma-commands-test-" + std::to_string(::getpid())).c_str(), 1);
        ::unsetenv("DISPLAY");
        // An empty presets folder: the start offers no bundled preset.
        fs::create_directories(presetsFolder());
        files = std::make_shared<ScriptedFileDialogProvider>();
        AfxSetFileDialogProvider(files);
        AfxSetDialogAutoAnswer([this](CDialog& dialog) -> std::optional<int> {
            const std::string kind = dialogKind(dialog);
            dialogs.push_back(kind);
            if (auto* box = dynamic_cast<CMessageBox*>(&dialog)) {
                std::u16string text;
                for (const CString& line : box->Lines())
                    text += line.str() + u"\n";
                messages.push_back(text);
            }
            const auto it = answers.find(kind);
            if (it == answers.end() || it->second.empty())
                return harmlessAnswer(dialog);
            const std::function<int(CDialog&)> answer = std::move(it->second.front());
            it->second.pop_front();
            return answer(dialog);
        });
        app = std::make_unique<CommandsApp>(root / "data");
        ASSERT_TRUE(app->InitInstance());
        ASSERT_NE(app->MainFrame(), nullptr);
        ASSERT_TRUE(app->MainFrame()->m_hWnd);
        dialogs.clear();
        messages.clear();
    }
    void TearDown() override {
        if (app) {
            // A photo closed first, so that the end asks nothing.
            app->Document().Close();
            app->ExitInstance();
            EXPECT_EQ(app->endedWith, 0) << "a stand-alone run ends with 0";
            app.reset();
        }
        AfxSetDialogAutoAnswer({});
        AfxSetFileDialogProvider(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path presetsFolder() const { return root / "data" / "Lumiderma" / "presets"; }
    CMainWnd& frame() { return *app->MainFrame(); }
    CImageWnd& mainImage() { return *frame().MainImageWnd(); }

    /// A command as the menus send it to the main window.
    void command(UINT id) { frame().SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    /// A click on a button of the toolbar.
    void toolbar(UINT button) {
        frame().TopPanel().SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    }
    /// The answer to the next dialog of a kind.
    void answer(const std::string& kind, std::function<int(CDialog&)> how) {
        answers[kind].push_back(std::move(how));
    }
    void answer(const std::string& kind, int id) {
        answer(kind, [id](CDialog&) { return id; });
    }
    /// A test photo copied into the scratch folder; its path.
    fs::path photo(const std::string& name) {
        const fs::path target = root / name;
        fs::copy_file(fs::path(LUMIDERMA_TEST_DATA) / name, target, fs::copy_options::overwrite_existing);
        return target;
    }
    /// Opens a photo through the Open command and the file dialog.
    void openPhoto(const std::string& name = "tulips.jpg") {
        FileDialogAnswer chosen;
        chosen.ok = true;
        chosen.paths = {photo(name).u16string()};
        files->answerFiles(chosen);
        command(APPCMD_OPEN);
        ASSERT_TRUE(app->HasImage()) << name;
        ASSERT_FALSE(frame().IsEmptyState());
    }
    /// A change of the skin details as its slider makes it: one more history record.
    void changeSkinDetails(int amount) {
        app->Params().skinDetails.smooth_amount = amount;
        app->Document().OnParamChanged(7, utf8ToUTF16(std::to_string(amount)).c_str());
    }
    /// Whether a key of the application's accelerator table runs the command.
    bool hasAccelerator(WORD id) const {
        const std::vector<ACCEL>& keys = app->Accelerators();
        return std::any_of(keys.begin(), keys.end(), [id](const ACCEL& a) { return a.cmd == id; });
    }

    fs::path root;
    std::unique_ptr<CommandsApp> app;
    std::shared_ptr<ScriptedFileDialogProvider> files;
    std::map<std::string, std::deque<std::function<int(CDialog&)>>> answers;
    std::vector<std::string> dialogs;
    std::vector<std::u16string> messages;
};

} // namespace

// The toggles of the Edit menu and the session's output options: each command flips its own state and
// the second one flips it back.
TEST_F(ProductCommands, TogglesFlipTheirStateAndBack) {
    openPhoto();
    CSkinMaskPanel& mask = frame().SkinMaskPanel();
    struct Toggle {
        UINT command;
        const char* what;
        std::function<bool()> state;
    };
    const Toggle toggles[] = {
        {APPCMD_SHOW_MASK, "the mask display", [&] { return app->Document().showMask.load(); }},
        {APPCMD_COLOR_PICK, "the colour picker", [&] { return mask.m_pickers[0].IsSelected() != 0; }},
        {APPCMD_COLOR_PICK_EXPAND, "the expanding picker",
         [&] { return mask.m_pickers[1].IsSelected() != 0; }},
        {APPCMD_COLOR_PICK_EXCLUDE, "the excluding picker",
         [&] { return mask.m_pickers[2].IsSelected() != 0; }},
        {FILTER_OPTION_DUPLICATE_LAYER, "duplicate layer",
         [&] { return app->GetFilterOption(FILTER_OPTION_DUPLICATE_LAYER); }},
        {FILTER_OPTION_SMART_FILTER, "smart filter",
         [&] { return app->GetFilterOption(FILTER_OPTION_SMART_FILTER); }},
        {FILTER_OPTION_OUTPUT_MASK, "output mask",
         [&] { return app->GetFilterOption(FILTER_OPTION_OUTPUT_MASK); }},
    };
    for (const Toggle& t : toggles) {
        const bool before = t.state();
        command(t.command);
        EXPECT_NE(t.state(), before) << t.what;
        command(t.command);
        EXPECT_EQ(t.state(), before) << t.what << " flips back";
    }
    EXPECT_TRUE(dialogs.empty());
}

// The View menu's display modes and zooms act on the display area and the main image window; the chosen
// mode is the one the settings keep. Without a photo and while the before image shows they do nothing.
TEST_F(ProductCommands, ViewAndZoomCommands) {
    CImageDisplayArea& area = frame().DisplayArea();
    command(APPCMD_VIEW_SPLIT_LEFT_RIGHT);
    EXPECT_EQ(area.GetDisplayMode(), IDA_SINGLE) << "no photo: the display area is disabled";

    openPhoto();
    struct View {
        UINT command;
        int mode;
    };
    for (const View v :
         {View{APPCMD_VIEW_SPLIT_LEFT_RIGHT, IDA_SIDE_BY_SIDE},
          View{APPCMD_VIEW_SPLIT_TOP_BOTTOM, IDA_STACKED}, View{APPCMD_VIEW_SINGLE, IDA_SINGLE},
          View{APPCMD_VIEW_SPLIT_LEFT_RIGHT, IDA_SIDE_BY_SIDE}}) {
        command(v.command);
        EXPECT_EQ(area.GetDisplayMode(), v.mode) << v.command;
        EXPECT_EQ(app->UiSettings().displayMode, v.mode) << v.command;
    }
    command(APPCMD_VIEW_NONE);
    EXPECT_EQ(area.GetDisplayMode(), IDA_SIDE_BY_SIDE) << "308 does nothing";

    struct Zoom {
        UINT command;
        int mode;
        int scale; ///< -1 smaller than before, 1 larger, 0 not compared
    };
    const Zoom zooms[] = {
        {APPCMD_ZOOM_1_1, ZOOM_ONE, 0}, {APPCMD_ZOOM_FIT, ZOOM_FIT, 0},   {APPCMD_ZOOM_IN, ZOOM_STEP, 1},
        {APPCMD_ZOOM_IN, ZOOM_STEP, 1}, {APPCMD_ZOOM_OUT, ZOOM_STEP, -1}, {APPCMD_ZOOM_FILL, ZOOM_FILL, 0},
    };
    for (const Zoom& z : zooms) {
        const double before = mainImage().GetScale();
        command(z.command);
        EXPECT_EQ(mainImage().GetZoomMode(), z.mode) << z.command;
        if (z.scale > 0) {
            EXPECT_GT(mainImage().GetScale(), before) << z.command;
        } else if (z.scale < 0) {
            EXPECT_LT(mainImage().GetScale(), before) << z.command;
        }
    }
    EXPECT_DOUBLE_EQ(mainImage().GetScale(), mainImage().GetZoomScale(ZOOM_FILL));

    // While the before image shows every command is refused.
    mainImage().ShowBefore(1);
    ASSERT_TRUE(mainImage().IsShowingBefore());
    command(APPCMD_ZOOM_1_1);
    command(APPCMD_VIEW_SINGLE);
    EXPECT_EQ(mainImage().GetZoomMode(), ZOOM_FILL);
    EXPECT_EQ(area.GetDisplayMode(), IDA_SIDE_BY_SIDE);
    mainImage().ShowBefore(0);
    command(APPCMD_ZOOM_1_1);
    EXPECT_EQ(mainImage().GetZoomMode(), ZOOM_ONE);
}

// A view chosen with the display area's bar, not the View menu, is the one the next photo opens in and the
// one the settings keep.
TEST_F(ProductCommands, TheViewChosenOnTheBarIsKept) {
    openPhoto();
    CImageDisplayArea& area = frame().DisplayArea();
    for (const int mode : {IDA_STACKED, IDA_SIDE_BY_SIDE}) {
        CIDAPanel& bar = area.Panel();
        bar.SendMessage(WM_COMMAND, MAKEWPARAM(bar.ViewButton(mode).GetDlgCtrlID(), BN_CLICKED), 0);
        ASSERT_EQ(area.GetDisplayMode(), mode);
        command(APPCMD_CLOSE);
        ASSERT_FALSE(app->HasImage());
        EXPECT_EQ(app->UiSettings().displayMode, mode);
        openPhoto(mode == IDA_STACKED ? "blossoms.jpg" : "tulips.jpg");
        EXPECT_EQ(area.GetDisplayMode(), mode) << "the next photo opens in it";
    }
    TiXmlElement settings("settings");
    ASSERT_TRUE(app->WriteSettings(&settings));
    ASSERT_NE(settings.FirstChildElement("display_mode"), nullptr);
    EXPECT_STREQ(settings.FirstChildElement("display_mode")->GetText(), "lbra");
}

// Undo and redo from the Edit menu and from their keys walk the history; nothing is before the opening
// record and nothing after the newest.
TEST_F(ProductCommands, UndoAndRedoWalkTheHistory) {
    command(APPCMD_UNDO); // no photo: nothing to undo, nothing breaks
    EXPECT_FALSE(app->HasImage());
    openPhoto();
    const int opened = app->Params().skinDetails.smooth_amount;
    changeSkinDetails(opened + 30);
    const CHistory& history = app->Document().Session().History();
    ASSERT_EQ(history.GetCount(), 2u);
    EXPECT_TRUE(hasAccelerator(APPCMD_UNDO) && hasAccelerator(APPCMD_REDO));

    // From the Edit menu (the command) and from the toolbar (its button).
    struct Step {
        UINT command;
        UINT button; ///< the toolbar's button; 0: the menu
        int64_t selection;
        int amount;
    };
    const Step steps[] = {
        {APPCMD_UNDO, 0, 0, opened},
        {APPCMD_UNDO, 0, 0, opened},
        {APPCMD_REDO, 0, 1, opened + 30},
        {APPCMD_REDO, 0, 1, opened + 30},
        {APPCMD_UNDO, CTopPanel::ID_UNDO, 0, opened},
        {APPCMD_REDO, CTopPanel::ID_REDO, 1, opened + 30},
        {APPCMD_UNDO, 0, 0, opened},
    };
    for (const Step& s : steps) {
        if (s.button)
            toolbar(s.button);
        else
            command(s.command);
        EXPECT_EQ(history.GetSelection(), s.selection) << s.command << " " << s.button;
        EXPECT_EQ(app->Params().skinDetails.smooth_amount, s.amount) << s.command << " " << s.button;
    }

    // Ctrl+Y through the application's accelerator table, as the message loop translates it.
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    MSG key{mainImage().m_hWnd, WM_KEYDOWN, 'Y', 0, 0, {}, 0};
    EXPECT_TRUE(app->PreTranslateMessage(&key));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(history.GetSelection(), 1);
    EXPECT_EQ(app->Params().skinDetails.smooth_amount, opened + 30);
}

// M enters refine mode: the refine panel takes the right column and X switches the brush target; the
// refine commands work only there and the others of the skin-mask and presets panels not at all; undo
// without a stroke changes nothing; Apply on the refine panel leaves the mode.
TEST_F(ProductCommands, RefineModeIsEnteredAndLeftWithItsCommands) {
    command(APPCMD_REFINE_MASK);
    EXPECT_FALSE(app->IsRefineMode()) << "no photo";
    openPhoto();
    command(APPCMD_REFINE_TARGET);
    EXPECT_EQ(app->Document().Refining().Target(), 1) << "outside the mode the target stays";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "left with Apply" : "left with Cancel");
        command(APPCMD_REFINE_MASK);
        ASSERT_TRUE(app->IsRefineMode());
        EXPECT_TRUE(frame().RefinePanel().IsWindowEnabled());
        EXPECT_FALSE(frame().PresetsPanel().IsWindowEnabled());
        EXPECT_TRUE(hasAccelerator(APPCMD_REFINE_TARGET));
        EXPECT_FALSE(hasAccelerator(APPCMD_SHOW_MASK)) << "X switches the target in the mode";

        CRefineMode& refine = app->Document().Refining();
        struct Toggle {
            UINT command;
            std::function<int()> state;
        };
        for (const Toggle& t :
             {Toggle{APPCMD_REFINE_TARGET, [&] { return refine.Target(); }},
              Toggle{APPCMD_SHOW_PAINTED_AREA, [&] { return int(refine.IsShowingPaintedArea()); }}}) {
            const int before = t.state();
            command(t.command);
            EXPECT_NE(t.state(), before) << t.command;
            command(t.command);
            EXPECT_EQ(t.state(), before) << t.command;
        }
        const bool maskShown = app->Document().showMask;
        command(APPCMD_SHOW_MASK);
        command(APPCMD_REFINE_MASK);
        EXPECT_EQ(app->Document().showMask.load(), maskShown) << "the skin-mask panel is disabled";
        const uint64_t records = app->Document().Session().History().GetCount();
        command(APPCMD_UNDO);
        EXPECT_TRUE(app->IsRefineMode()) << "undo without a stroke";
        EXPECT_EQ(app->Document().Session().History().GetCount(), records);

        frame().RefinePanel().SendMessage(WM_COMMAND,
                                          MAKEWPARAM(round == 0 ? SUBPANEL_APPLY : SUBPANEL_CANCEL, 0), 0);
        EXPECT_FALSE(app->IsRefineMode());
        EXPECT_TRUE(frame().PresetsPanel().IsWindowEnabled());
        EXPECT_TRUE(hasAccelerator(APPCMD_SHOW_MASK));
        EXPECT_FALSE(hasAccelerator(APPCMD_REFINE_TARGET));
    }
    EXPECT_TRUE(dialogs.empty());
}

// Open, Save, Save as and Close reach their dialogs: the file dialog with the image filters, the question
// before saving over the photo, the save options and then the file dialog; a cancelled dialog changes
// nothing, a chosen file is written.
TEST_F(ProductCommands, FileCommandsGoThroughTheirDialogs) {
    command(APPCMD_OPEN); // cancelled
    EXPECT_FALSE(app->HasImage());
    ASSERT_EQ(files->fileRequests().size(), 1u);
    EXPECT_FALSE(files->fileRequests()[0].save);
    EXPECT_FALSE(files->fileRequests()[0].filters.empty());
    EXPECT_TRUE(frame().IsEmptyState());

    openPhoto();
    const fs::path source = root / "tulips.jpg";
    const auto sourceTime = fs::last_write_time(source);
    const uintmax_t sourceSize = fs::file_size(source);
    changeSkinDetails(60);

    // Save over the photo asks first; No keeps the file, Yes writes it.
    command(APPCMD_SAVE);
    EXPECT_EQ(dialogs, std::vector<std::string>{"message"});
    EXPECT_EQ(fs::last_write_time(source), sourceTime);
    EXPECT_TRUE(app->IsModified());
    answer("message", IDYES);
    command(APPCMD_SAVE);
    EXPECT_FALSE(app->IsModified());
    EXPECT_NE(fs::file_size(source), sourceSize) << "the retouched photo was written over it";

    // Save as: the options, then the file dialog; a cancelled file dialog goes back to the options.
    dialogs.clear();
    answer("save_options", kSaveButton);
    command(APPCMD_SAVE_AS);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"save_options", "save_options"}));
    ASSERT_EQ(files->fileRequests().size(), 3u);
    const FileDialogRequest asked = files->fileRequests().back();
    EXPECT_TRUE(asked.save);
    EXPECT_EQ(asked.initialFolder, root.u16string()) << "the photo's folder";
    EXPECT_NE(asked.fileName.find(u"tulips"), std::u16string::npos);

    const fs::path copy = root / "copy.jpg";
    answer("save_options", kSaveButton);
    FileDialogAnswer chosen;
    chosen.ok = true;
    chosen.paths = {copy.u16string()};
    files->answerFiles(chosen);
    changeSkinDetails(20);
    command(APPCMD_SAVE_AS);
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(app->Document().DisplayName(), u"copy.jpg");
    EXPECT_FALSE(app->IsModified());

    // Close: a changed photo asks; Cancel keeps it, No closes without saving.
    changeSkinDetails(25);
    dialogs.clear();
    command(APPCMD_CLOSE);
    EXPECT_EQ(dialogs, std::vector<std::string>{"message"});
    EXPECT_TRUE(app->HasImage());
    answer("message", IDNO);
    command(APPCMD_CLOSE);
    EXPECT_FALSE(app->HasImage());
    EXPECT_TRUE(frame().IsEmptyState());
    EXPECT_FALSE(hasAccelerator(APPCMD_UNDO));
    command(APPCMD_SAVE_AS);
    EXPECT_EQ(dialogs.size(), 2u) << "no photo: Save as is refused";
}

// Open Recent: the menu leaves out the files that are gone, and its items open the files they show.
TEST_F(ProductCommands, RecentFilesOpenTheFileTheMenuShows) {
    const fs::path kept = photo("tulips.jpg"), gone = photo("blossoms.jpg");
    app->AddToRecentFileList(kept.u16string().c_str());
    app->AddToRecentFileList(gone.u16string().c_str()); // the newest, listed first
    fs::remove(gone);
    const HMENU recent = frame().RecentMenu();
    ASSERT_NE(recent, nullptr);
    frame().SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 0);
    ASSERT_EQ(::GetMenuItemCount(recent), 1);
    EXPECT_EQ(::GetMenuItemID(recent, 0), static_cast<UINT>(APPCMD_RECENT_FIRST));
    command(APPCMD_RECENT_FIRST);
    EXPECT_TRUE(messages.empty()) << utf16ToUTF8(messages.empty() ? u"" : messages.front());
    ASSERT_TRUE(app->HasImage());
    EXPECT_EQ(app->Document().DisplayName(), u"tulips.jpg");
    command(APPCMD_RECENT_FIRST + 1); // no such item
    EXPECT_EQ(app->Document().DisplayName(), u"tulips.jpg");
}

// Photos later starts hand over while another loads are taken at once; the load under way ends as it
// would have, and the handed photos open in the order they came, each once the editor is free (its
// message loop idles). Before, a second hand-over replaced the first, which was never opened.
TEST_F(ProductCommands, PhotosHandedOverDuringALoadOpenInTurnOnceTheLoadHasEnded) {
    const fs::path handed[] = {photo("blossoms.jpg"), photo("grace_hopper.jpg")};
    std::vector<HandOver> answers;
    app->whileAnalysing = [&] {
        if (answers.empty())
            for (const fs::path& path : handed)
                answers.push_back(ForwardCommandLine(
                    app->HandOverWindow(), u"\"" + path.u16string() + u"\" -x", app->HandOverClassName()));
    };
    openPhoto("tulips.jpg");
    app->whileAnalysing = nullptr;
    EXPECT_EQ(answers, (std::vector<HandOver>{HandOver::taken, HandOver::taken}))
        << "the later starts say nothing and end";
    EXPECT_EQ(app->Document().DisplayName(), u"tulips.jpg");
    EXPECT_TRUE(frame().IsWindowEnabled());
    const auto takeWakeUp = [] {
        MSG wakeUp{};
        return ::PeekMessage(&wakeUp, nullptr, CLumidermaApp::WMT_OPEN_HANDED_OVER,
                             CLumidermaApp::WMT_OPEN_HANDED_OVER, PM_REMOVE) != 0;
    };
    while (takeWakeUp()) {
    }
    app->OnIdle(0);
    EXPECT_EQ(app->Document().DisplayName(), u"blossoms.jpg");
    // The message loop is woken to idle again for the next one.
    ASSERT_TRUE(takeWakeUp());
    app->OnIdle(0);
    EXPECT_EQ(app->Document().DisplayName(), u"grace_hopper.jpg");
    EXPECT_TRUE(messages.empty()) << utf16ToUTF8(messages.empty() ? u"" : messages.front());
}

// N makes a snapshot of the current record and selects it; the snapshot panel's remove button takes the
// selected one away, and nothing without a selection.
TEST_F(ProductCommands, SnapshotCommands) {
    openPhoto();
    const CSnapshotList& snapshots = app->Document().Session().Snapshots();
    command(APPCMD_CREATE_SNAPSHOT);
    changeSkinDetails(app->Params().skinDetails.smooth_amount + 10);
    command(APPCMD_CREATE_SNAPSHOT);
    ASSERT_EQ(snapshots.GetCount(), 2u);
    EXPECT_EQ(snapshots.GetSelection(), 1);
    struct Step {
        int64_t select; ///< the row clicked first; -1 none
        uint64_t left;
    };
    for (const Step s : {Step{-1, 1}, Step{-1, 1}, Step{0, 0}}) {
        if (s.select >= 0) {
            ASSERT_TRUE(
                app->Document().ApplySnapshot(static_cast<uint64_t>(s.select))); // as a click on its row
        }
        command(APPCMD_DELETE_SNAPSHOT);
        EXPECT_EQ(snapshots.GetCount(), s.left);
    }
}

// Renaming a snapshot runs the text input dialog itself: its caption, its 50-character limit for what
// is typed, and a name another snapshot has refused with an exclamation box and asked again.
TEST_F(ProductCommands, SnapshotRenameRunsItsDialog) {
    openPhoto();
    command(APPCMD_CREATE_SNAPSHOT);
    changeSkinDetails(app->Params().skinDetails.smooth_amount + 10);
    command(APPCMD_CREATE_SNAPSHOT);
    const CSnapshotList& snapshots = app->Document().Session().Snapshots();
    ASSERT_EQ(snapshots.GetCount(), 2u);
    const std::u16string taken = snapshots.GetAt(0)->name;
    std::vector<std::u16string> captions, initials;
    // Types the text into the dialog's field key by key, as the user does, and presses OK.
    auto typed = [&](const std::u16string& text) {
        return [&captions, &initials, text](CDialog& dialog) {
            auto& input = dynamic_cast<CTextInputDlg&>(dialog);
            captions.push_back(input.GetWindowText().str());
            initials.push_back(input.Edit().GetWindowText().str());
            input.Edit().SetSel(0, -1);
            input.Edit().Clear();
            for (const char16_t c : text)
                input.Edit().SendMessage(WM_CHAR, c, 0);
            return IDOK;
        };
    };
    std::vector<std::u16string> icons;
    auto noted = [&icons](CDialog& dialog) {
        icons.push_back(dynamic_cast<CMessageBox&>(dialog).IconName());
        return IDOK;
    };
    answer("text_input", typed(taken));
    answer("message", noted);
    answer("text_input", typed(std::u16string(60, u'x')));
    ASSERT_TRUE(app->Document().Session().RenameSnapshot(1));

    const std::u16string caption = GetLangString(u"IDS_SNAPSHOTPANEL_SNAPSHOT_NAME");
    EXPECT_EQ(captions, (std::vector<std::u16string>{caption, caption}));
    EXPECT_EQ(initials[1], taken) << "asked again with the refused name";
    EXPECT_EQ(icons, std::vector<std::u16string>{u"icon_msg_warning"}) << "the duplicate name's box";
    EXPECT_EQ(snapshots.GetAt(1)->name, std::u16string(50, u'x')) << "the field takes 50 characters";

    // OK on the unchanged name is a cancel: nothing changes and nothing is said.
    answer("text_input", [](CDialog&) { return IDOK; });
    EXPECT_FALSE(app->Document().Session().RenameSnapshot(1));
    EXPECT_EQ(icons.size(), 1u);
    EXPECT_EQ(snapshots.GetAt(1)->name, std::u16string(50, u'x'));
}

// The batch and plug-in install dialogs are the application's for the program's life: a second
// opening shows what the first left (the batch list's photos; the installer's folder and tick).
TEST_F(ProductCommands, BatchAndInstallDialogsKeepTheirStateBetweenOpenings) {
    const fs::path first = photo("tulips.jpg"), second = photo("grace_hopper.jpg");
    const fs::path folder = root / "plugins";
    fs::create_directories(folder);
    answer("batch", [&](CDialog& dialog) {
        auto& batch = dynamic_cast<CBatchProcessDlg&>(dialog);
        batch.FileList().AddFiles({first.u16string(), second.u16string()});
        return IDCANCEL;
    });
    size_t listed = 0;
    answer("batch", [&](CDialog& dialog) {
        listed = size_t(dynamic_cast<CBatchProcessDlg&>(dialog).FileList().GetCount());
        return IDCANCEL;
    });
    command(APPCMD_BATCH);
    toolbar(CTopPanel::ID_BATCH);
    EXPECT_EQ(listed, 2u) << "the photos collected before the dialog was closed";

    answer("plugin_install", [&](CDialog& dialog) {
        auto& install = dynamic_cast<CPluginInstallDlg&>(dialog);
        install.m_folder.SetWindowText(folder.u16string().c_str());
        install.m_createShortcut.SendMessage(BM_CLICK, 0, 0);
        return IDCANCEL;
    });
    std::string shown;
    bool ticked = true, installable = false;
    answer("plugin_install", [&](CDialog& dialog) {
        auto& install = dynamic_cast<CPluginInstallDlg&>(dialog);
        shown = install.m_folder.GetWindowText().utf8();
        ticked = install.m_createShortcut.GetCheck() == BST_CHECKED;
        installable = install.m_install.IsWindowEnabled();
        return IDCANCEL;
    });
    command(APPCMD_INSTALL_PLUGIN);
    toolbar(CTopPanel::ID_PLUGIN);
    EXPECT_EQ(shown, folder.string());
    EXPECT_FALSE(ticked) << "the unticked shortcut choice";
    EXPECT_TRUE(installable) << "the folder check runs again at the opening";
}

// The commands that run a dialog of their own open it, and Quit asks the main window to close.
TEST_F(ProductCommands, DialogCommandsOpenTheirDialogs) {
    openPhoto(); // the presets' commands follow their panel, which a photo enables
    struct Case {
        UINT command;
        UINT button; ///< the toolbar's button of the command; 0: none
        const char* dialog;
    };
    for (const Case c :
         {Case{APPCMD_ABOUT, CTopPanel::ID_ABOUT, "about"}, Case{APPCMD_HELP, CTopPanel::ID_HELP, "message"},
          Case{APPCMD_INSTALL_PLUGIN, CTopPanel::ID_PLUGIN, "plugin_install"},
          Case{APPCMD_BATCH, CTopPanel::ID_BATCH, "batch"},
          Case{APPCMD_MANAGE_PRESETS, 0, "presets_manage"}}) {
        dialogs.clear();
        command(c.command);
        EXPECT_EQ(dialogs, std::vector<std::string>{c.dialog}) << c.command;
        if (c.button) {
            dialogs.clear();
            toolbar(c.button);
            EXPECT_EQ(dialogs, std::vector<std::string>{c.dialog}) << "the toolbar's " << c.button;
        }
    }
    EXPECT_TRUE(fs::is_regular_file(root / "data" / "Lumiderma" / "batch.xml"))
        << "the batch dialog's settings";

    // The host's OK and Cancel do nothing outside a session; Quit asks the main window to close.
    MSG posted{};
    command(APPCMD_SESSION_OK);
    command(APPCMD_SESSION_CANCEL);
    EXPECT_FALSE(PeekMessage(&posted, frame().m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    command(APPCMD_QUIT);
    EXPECT_TRUE(PeekMessage(&posted, frame().m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

// The presets commands: P creates a preset from the current record through the name and the sections
// dialogs, F5 takes the record back to where it started.
TEST_F(ProductCommands, PresetCommandsCreateAndReset) {
    openPhoto();
    EXPECT_FALSE(frame().PresetsPanel().ApplyButton().IsWindowEnabled()) << "no presets yet";
    answer("text_input", [](CDialog& dialog) {
        static_cast<CTextInputDlg&>(dialog).Edit().SetWindowText(u"Mine");
        return IDOK;
    });
    answer("create_preset", [](CDialog& dialog) {
        auto& sections = static_cast<CCreatePresetDlg&>(dialog);
        if (!sections.OkButton().IsWindowEnabled()) {
            sections.Box(1).SetCheck(BST_CHECKED);
            sections.SendMessage(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        }
        return IDOK;
    });
    command(APPCMD_CREATE_PRESET);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"text_input", "create_preset"}));
    EXPECT_TRUE(fs::is_regular_file(presetsFolder() / "Mine.lmpreset"));
    EXPECT_FALSE(app->presets->FindByName(u"Mine").isNullID());
    EXPECT_TRUE(frame().PresetsPanel().ApplyButton().IsWindowEnabled());

    const int opened = app->Params().skinDetails.smooth_amount;
    changeSkinDetails(opened + 45);
    const uint64_t records = app->Document().Session().History().GetCount();
    command(APPCMD_RESET_ADJUSTMENTS);
    EXPECT_EQ(app->Params().skinDetails.smooth_amount, LumidermaParam().skinDetails.smooth_amount);
    EXPECT_EQ(app->Document().Session().History().GetCount(), records + 1) << "the reset is a history record";
}

namespace {

/// Selects the rows of the manage dialog's list as a click does.
void selectRows(CPresetsManageDlg& dialog, std::initializer_list<int> rows) {
    CListCtrl& list = dialog.List();
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemState(row, 0, LVIS_SELECTED);
    for (int row : rows) {
        list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        list.SetSelectionMark(row);
    }
    NMHDR header{list.m_hWnd, CPresetsManageDlg::IDC_LIST, LVN_ITEMCHANGED};
    dialog.SendMessage(WM_NOTIFY, CPresetsManageDlg::IDC_LIST, reinterpret_cast<LPARAM>(&header));
}

void click(CDialog& dialog, UINT id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// The presets manage dialog, from the Edit menu and from the presets panel's button: Import opens the
// open dialog with the presets' filter and adds the chosen file as a preset of its own (the panel's
// apply button follows); Export of one preset opens the save dialog with the preset's name and writes a
// copy with a new id there; a cancelled dialog does nothing.
TEST_F(ProductCommands, PresetsImportAndExportThroughTheirFileDialogs) {
    openPhoto();
    const fs::path incoming = root / "incoming", outgoing = root / "outgoing";
    fs::create_directories(incoming);
    fs::create_directories(outgoing);
    const std::string sourceId = "5D2B7E90-3C4A-4F18-9B6D-7E1A2C3F4B85"; // the id in the test preset
    constexpr DWORD kImportFlags = OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    constexpr DWORD kExportFlags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;
    struct Route {
        const char* name;
        std::function<void()> open;
        std::u16string preset; ///< the name the imported preset gets
    };
    const Route routes[] = {
        {"the Edit menu", [&] { command(APPCMD_MANAGE_PRESETS); }, u"Soft"},
        {"the presets panel",
         [&] {
             frame().PresetsPanel().SendMessage(WM_COMMAND,
                                                MAKEWPARAM(CFixedPresetPanel::IDC_MANAGE, BN_CLICKED), 0);
         },
         u"Warm"},
    };
    size_t presets = 0;
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        const std::string name = utf16ToUTF8(r.preset);
        fs::copy_file(fs::path(LUMIDERMA_TEST_DATA) / "all_on.lmpreset", incoming / (name + ".lmpreset"));
        const size_t requestsBefore = files->fileRequests().size();
        int rowsAfterImport = -1;
        answer("presets_manage", [&](CDialog& dialog) {
            auto& manage = static_cast<CPresetsManageDlg&>(dialog);
            click(manage, CPresetsManageDlg::IDC_IMPORT); // cancelled
            FileDialogAnswer chosen;
            chosen.ok = true;
            chosen.paths = {(incoming / (name + ".lmpreset")).u16string()};
            files->answerFiles(chosen);
            click(manage, CPresetsManageDlg::IDC_IMPORT);
            rowsAfterImport = manage.List().GetItemCount();
            // Export the imported preset: cancelled, then into the outgoing folder.
            const UniqueID imported = app->presets->FindByName(r.preset);
            for (int row = 0; row < manage.List().GetItemCount(); ++row)
                if (manage.List().GetItemText(row, 1) == CString(r.preset.c_str()))
                    selectRows(manage, {row});
            click(manage, CPresetsManageDlg::IDC_EXPORT);
            FileDialogAnswer target;
            target.ok = true;
            target.paths = {(outgoing / ("shared-" + name + ".lmpreset")).u16string()};
            files->answerFiles(target);
            click(manage, CPresetsManageDlg::IDC_EXPORT);
            EXPECT_FALSE(imported.isNullID());
            return IDCANCEL;
        });
        messages.clear();
        r.open();
        ++presets;

        // Import: cancelled once, then the file chosen.
        const std::vector<FileDialogRequest> requests = files->fileRequests();
        ASSERT_EQ(requests.size(), requestsBefore + 4);
        for (size_t i = requestsBefore; i < requestsBefore + 2; ++i) {
            const FileDialogRequest& import = requests[i];
            EXPECT_FALSE(import.save);
            EXPECT_EQ(import.filters, (std::vector<std::pair<std::u16string, std::u16string>>{
                                          {u"Preset (*.lmpreset)", u"*.lmpreset"}}));
            EXPECT_EQ(import.flags & kImportFlags, kImportFlags);
        }
        EXPECT_EQ(rowsAfterImport, static_cast<int>(presets)) << "the list shows the imported preset";
        EXPECT_EQ(app->presets->map.size(), presets);
        const fs::path imported = presetsFolder() / (name + ".lmpreset");
        ASSERT_TRUE(fs::is_regular_file(imported));
        EXPECT_EQ(fileText(imported).find(sourceId), std::string::npos)
            << "an imported copy has an id of its own";
        EXPECT_TRUE(frame().PresetsPanel().ApplyButton().IsWindowEnabled());

        // Export: the save dialog proposes the preset's name with the same filter; the copy is written.
        for (size_t i = requestsBefore + 2; i < requestsBefore + 4; ++i) {
            const FileDialogRequest& exported = requests[i];
            EXPECT_TRUE(exported.save);
            EXPECT_EQ(exported.fileName, r.preset);
            EXPECT_EQ(exported.filters, requests[requestsBefore].filters);
            EXPECT_EQ(exported.flags & kExportFlags, kExportFlags);
        }
        const fs::path copy = outgoing / ("shared-" + name + ".lmpreset");
        ASSERT_TRUE(fs::is_regular_file(copy));
        const UniqueID id = app->presets->FindByName(r.preset);
        EXPECT_EQ(fileText(copy).find(id.string().toStdString()), std::string::npos)
            << "the copy gets a new id";
        EXPECT_EQ(messages.size(), 1u) << "one information box: the export";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(outgoing), fs::directory_iterator()), 2);

    // Deleting every preset leaves the panel's apply button off again.
    answer("presets_manage", [](CDialog& dialog) {
        auto& manage = static_cast<CPresetsManageDlg&>(dialog);
        selectRows(manage, {0, 1});
        click(manage, CPresetsManageDlg::IDC_DELETE);
        return IDCANCEL;
    });
    answer("message", IDYES);
    command(APPCMD_MANAGE_PRESETS);
    EXPECT_TRUE(app->presets->map.empty());
    EXPECT_FALSE(fs::exists(presetsFolder() / "Soft.lmpreset"));
    EXPECT_FALSE(frame().PresetsPanel().ApplyButton().IsWindowEnabled());
}

// An export into a folder that does not exist is asked again by the file dialog; cancelled then, it writes
// nothing and reports no failed export.
TEST_F(ProductCommands, ExportIntoAMissingFolderIsAskedAgain) {
    openPhoto();
    std::unique_ptr<CAdjustmentPreset> preset = app->presets->NewPreset();
    preset->SetName(u"Plain");
    ASSERT_TRUE(app->AddPreset(preset));
    answer("presets_manage", [this](CDialog& dialog) {
        auto& manage = static_cast<CPresetsManageDlg&>(dialog);
        selectRows(manage, {0});
        FileDialogAnswer target;
        target.ok = true;
        target.paths = {(root / "missing" / "Plain.lmpreset").u16string()};
        files->answerFiles(target);
        click(manage, CPresetsManageDlg::IDC_EXPORT);
        return IDCANCEL;
    });
    command(APPCMD_MANAGE_PRESETS);
    EXPECT_EQ(files->fileRequests().size(), 3u) << "the open, the export, the export asked again";
    EXPECT_EQ(dialogs, (std::vector<std::string>{"presets_manage", "file_dialog_message"}));
    EXPECT_TRUE(messages.empty()) << "no failed export is reported";
    EXPECT_FALSE(fs::exists(root / "missing"));
}

// Export with several presets selected asks for a folder instead of a file and writes each preset there;
// cancelled, it writes nothing.
TEST_F(ProductCommands, ExportOfSeveralPresetsAsksForAFolder) {
    openPhoto();
    for (const char16_t* name : {u"First", u"Second"}) {
        std::unique_ptr<CAdjustmentPreset> preset = app->presets->NewPreset();
        preset->SetName(name);
        ASSERT_TRUE(app->AddPreset(preset));
    }
    const fs::path outgoing = root / "outgoing";
    fs::create_directories(outgoing);
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen ? "a folder chosen" : "cancelled");
        if (chosen)
            files->answerFolder(FolderDialogAnswer{true, outgoing.u16string()});
        answer("presets_manage", [](CDialog& dialog) {
            auto& manage = static_cast<CPresetsManageDlg&>(dialog);
            selectRows(manage, {0, 1});
            click(manage, CPresetsManageDlg::IDC_EXPORT);
            return IDCANCEL;
        });
        messages.clear();
        command(APPCMD_MANAGE_PRESETS);
        EXPECT_EQ(files->folderRequests().size(), chosen ? 2u : 1u);
        EXPECT_TRUE(files->fileRequests().size() == 1u) << "no file dialog but the photo's";
        EXPECT_EQ(fs::exists(outgoing / "First.lmpreset"), chosen);
        EXPECT_EQ(fs::exists(outgoing / "Second.lmpreset"), chosen);
        EXPECT_EQ(messages.size(), chosen ? 1u : 0u) << "the information box of the export";
    }
}
