// The install dialog as the user meets it: the folder check as the edit changes, the folder chooser,
// the shortcut choice, the install through LumidermaCL with its message, what a reopening shows, and
// the layout.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/psinstall/PluginInstallDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "foundation/text/XString.h"
#include "windowsystem/mfc/AfxFileDialog.h"

using PECTRL::CPluginInstallDlg;
namespace fs = std::filesystem;

namespace {

std::u16string u16(const std::string& s) {
    return std::u16string(XString::fromUTF8(s).view());
}

struct InstallDialogFixture : ::testing::Test {
    fs::path root;
    std::shared_ptr<ScriptedFileDialogProvider> scripted;
    std::vector<std::string> boxes;

    void SetUp() override {
        PECTRL::LoadLanguageFiles(u16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
        std::string pattern = (fs::temp_directory_path() / "lminstalldlg-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        fs::create_directories(root / "plugins");
        // A runtime folder of the test's own: LumidermaCL runs elsewhere on the machine do not hold its
        // run lock.
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::unsetenv("LUMIDERMA_RUNTIME_DIR");
        scripted = std::make_shared<ScriptedFileDialogProvider>();
        AfxSetFileDialogProvider(scripted);
    }
    void TearDown() override {
        AfxSetFileDialogProvider(nullptr);
        AfxSetDialogAutoAnswer({});
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string at(const char* name) const { return (root / name).string(); }

    /// Runs the dialog modally: `act` plays the user inside it; message boxes are answered with OK and
    /// their texts kept.
    INT_PTR run(CPluginInstallDlg& dlg, std::function<void(CPluginInstallDlg&)> act) {
        AfxSetDialogAutoAnswer([this, &dlg, act](CDialog& d) -> std::optional<int> {
            if (auto* box = dynamic_cast<PECTRL::CMessageBox*>(&d)) {
                // The library's message box over the dialog, with OK and the information icon.
                EXPECT_EQ(::GetWindow(box->m_hWnd, GW_OWNER), dlg.m_hWnd);
                EXPECT_EQ(box->Buttons(), std::vector<int>{IDOK});
                EXPECT_EQ(std::u16string(box->IconName()), u"icon_msg_info");
                std::string text;
                for (const CString& line : box->Lines())
                    text += (text.empty() ? "" : "\n") + line.utf8();
                boxes.push_back(text);
                return IDOK;
            }
            if (&d != &dlg)
                return std::nullopt;
            act(dlg);
            return IDCANCEL;
        });
        return dlg.DoModal();
    }
};

void type(CPluginInstallDlg& dlg, const std::string& text) {
    dlg.m_folder.SetWindowText(u16(text).c_str());
}

void click(CWnd& button) {
    button.SendMessage(BM_CLICK);
}

std::string lang(const char16_t* key) {
    return XString(std::u16string_view(PECTRL::GetLangString(key))).toStdString();
}

} // namespace

TEST_F(InstallDialogFixture, FolderCheckChooserShortcutsAndInstall) {
    CPluginInstallDlg dlg("Lumiderma", LUMIDERMA_PROGRAM_FOLDER "/Lumiderma");
    FolderDialogAnswer chosen;
    chosen.ok = true;
    chosen.path = u16(at("plugins"));
    scripted->answerFolder(chosen);

    const INT_PTR result = run(dlg, [&](CPluginInstallDlg& d) {
        EXPECT_EQ(d.GetWindowText().utf8(), lang(u"IDS_PLUGININSTALLDLG_TITLE"));
        EXPECT_FALSE(d.m_install.IsWindowEnabled()) << "no folder yet";
        EXPECT_EQ(d.m_createShortcut.GetCheck(), BST_CHECKED);

        struct Case {
            std::string text;
            std::string folder;
            bool enabled;
            bool notWritableNote; ///< the note that says why Install is off
        } cases[] = {
            {at("plugins") + "/", at("plugins"), true, false}, // the trailing separator is dropped
            {std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict", std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict",
             false, false}, // inside the program's folder
            {at("missing"), at("missing"), false, false},
            {"/proc", "/proc", false, true},             // no one can write there: the note says so
            {at("plugins"), at("plugins"), true, false}, // and goes again with a writable folder
        };
        EXPECT_FALSE(d.m_notWritable.GetStyle() & WS_VISIBLE);
        EXPECT_EQ(d.m_notWritable.GetWindowText().utf8(), lang(u"IDS_PLUGININSTALLDLG_FOLDER_NOT_WRITABLE"));
        for (const Case& c : cases) {
            type(d, c.text);
            EXPECT_EQ(d.installer().folder(), c.folder) << c.text;
            EXPECT_EQ(bool(d.m_install.IsWindowEnabled()), c.enabled) << c.text;
            EXPECT_EQ((d.m_notWritable.GetStyle() & WS_VISIBLE) != 0, c.notWritableNote) << c.text;
        }

        // The chooser starts at the computer's top level (the stored folder is gone) and its answer
        // goes through the edit.
        type(d, at("missing"));
        click(d.m_browse);
        ASSERT_EQ(scripted->folderRequests().size(), 1u);
        EXPECT_EQ(scripted->folderRequests()[0].initialFolder, kComputerFolder);
        EXPECT_EQ(XString(std::u16string_view(scripted->folderRequests()[0].title)).toStdString(),
                  lang(u"IDS_PLUGININSTALLDLG_TEXT_PATH"));
        EXPECT_EQ(d.m_folder.GetWindowText().utf8(), at("plugins"));
        EXPECT_TRUE(d.m_install.IsWindowEnabled());

        // Links by default, copies once unticked.
        click(d.m_install);
        EXPECT_TRUE(fs::is_symlink(root / "plugins" / "Lumiderma.lnk"));
        click(d.m_createShortcut);
        EXPECT_FALSE(d.installer().createShortcuts);
        click(d.m_install);
        EXPECT_TRUE(fs::is_regular_file(root / "plugins" / "Lumiderma.8bf"));
        EXPECT_TRUE(fs::is_regular_file(root / "plugins" / "LumidermaHelper.8bi"));

        // The folder vanishes after the check: the install fails and says so.
        fs::remove_all(root / "plugins");
        click(d.m_install);
    });
    EXPECT_EQ(result, IDCANCEL);
    const std::string success = lang(u"IDS_MSG_INSTALL_PLUGIN_SUCCESS"),
                      fail = lang(u"IDS_MSG_INSTALL_PLUGIN_FAIL");
    EXPECT_EQ(boxes, (std::vector<std::string>{success, success, fail}));

    // Reopened: the last folder and tick come back and the button's state is computed again.
    fs::create_directories(root / "plugins");
    run(dlg, [&](CPluginInstallDlg& d) {
        EXPECT_EQ(d.m_folder.GetWindowText().utf8(), at("plugins"));
        EXPECT_EQ(d.m_createShortcut.GetCheck(), BST_UNCHECKED);
        EXPECT_TRUE(d.m_install.IsWindowEnabled());
    });
    fs::remove_all(root / "plugins");
    run(dlg, [&](CPluginInstallDlg& d) { EXPECT_FALSE(d.m_install.IsWindowEnabled()); });
}

// The client area is what the contents need; the rows do not overlap and the buttons sit at the right.
TEST_F(InstallDialogFixture, LayoutFitsTheContents) {
    CPluginInstallDlg dlg("Lumiderma", LUMIDERMA_PROGRAM_FOLDER "/Lumiderma");
    run(dlg, [&](CPluginInstallDlg& d) {
        CRect client;
        d.GetClientRect(&client);
        EXPECT_EQ(client.Width(), d.neededClientSize().cx);
        EXPECT_EQ(client.Height(), d.neededClientSize().cy);
        EXPECT_GE(client.Width(), 300);
        auto place = [&](CWnd& w) {
            CRect r;
            w.GetWindowRect(&r);
            d.ScreenToClient(&r);
            return r;
        };
        const CRect path = place(d.m_textPath), example = place(d.m_textExample), edit = place(d.m_folder),
                    browse = place(d.m_browse), check = place(d.m_createShortcut),
                    install = place(d.m_install);
        EXPECT_LE(path.bottom, example.top);
        EXPECT_LE(example.bottom, edit.top);
        EXPECT_EQ(edit.top, browse.top);
        EXPECT_LT(edit.right, browse.left);
        EXPECT_LT(browse.bottom, check.top);
        EXPECT_LT(check.bottom, install.top);
        EXPECT_EQ(install.right, browse.right) << "both right-aligned to the content";
        const CRect note = place(d.m_notWritable);
        EXPECT_LT(install.bottom, note.top);
        EXPECT_EQ(note.right, install.right);
        EXPECT_LE(note.bottom, client.bottom);
        EXPECT_GT(install.Width(), 0);
        EXPECT_GT(edit.Width(), 0);
    });
}
