// The product's application object: its keys of "settings.xml" by their rules, and the Lumiderma program
// itself run off-screen: a later start hands its command line over and ends with 0, the settings survive
// a restart, and a killed editor leaves the settings file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tinyxml.h>

#include "app/product/LumidermaApp.h"
#include "batch/records/BatchRecords.h"
#include "display/tools/BrushTool.h"
#include "foundation/data/XXml.h"
#include "platform/ipc/LocalSocket.h"

extern char** environ;

using namespace PECTRL;
namespace fs = std::filesystem;

namespace {

/// The application with its tools, without a start.
class SettingsOnlyApp : public CLumidermaApp {
public:
    SettingsOnlyApp() { CreateImageTools(); }
};

std::unique_ptr<TiXmlElement> parseSettings(const std::string& text) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    return std::unique_ptr<TiXmlElement>(document.RootElement() ? document.RootElement()->Clone()->ToElement()
                                                                : nullptr);
}

const char* childText(const TiXmlElement* root, const char* name) {
    const TiXmlElement* e = root->FirstChildElement(name);
    return e && e->GetText() ? e->GetText() : "";
}

} // namespace

// The product's batch dialog offers only the edit mode, without the basic-edit and metadata sections.
TEST(ProductSettings, TheApplicationHidesTheBatchSectionsItDoesNotOffer) {
    setBatchFeatureMask(0);
    SettingsOnlyApp app;
    EXPECT_EQ(getBatchFeatureMask(), BATCH_NO_MODE_CHOICE | BATCH_NO_BASIC_EDIT | BATCH_NO_METADATA);
}

TEST(ProductSettings, KeysAreReadByTheirRules) {
    SettingsOnlyApp app;
    EXPECT_EQ(app.UiSettings().displayMode, LM_DISPLAY_LBRA);
    auto root = parseSettings("<settings><bottom_panel_height>500</bottom_panel_height>"
                              "<right_panel_width>10</right_panel_width><mask_color>GREEN</mask_color>"
                              "<subpanel_expanded><skin_tone>0</skin_tone></subpanel_expanded>"
                              "<refine_brush><brush><size>400</size><opacity>0</opacity></brush>"
                              "<eraser><size>7</size></eraser></refine_brush></settings>");
    ASSERT_TRUE(app.ReadSettings(root.get()));
    const LM_UI_SETTINGS& ui = app.UiSettings();
    EXPECT_EQ(ui.bottomPanelHeight, 200);
    EXPECT_EQ(ui.rightPanelWidth, 295);
    EXPECT_EQ(ui.displayMode, LM_DISPLAY_SIMPLE) << "a file without the key gives the simple mode";
    EXPECT_EQ(ui.maskColor, LM_MASK_GREEN);
    EXPECT_FALSE(ui.subPanelExpanded[5]);
    EXPECT_TRUE(ui.subPanelExpanded[1]);
    ASSERT_EQ(ui.browserFolders.size(), 1u) << "no folders: the last open folder is the one entry";
    EXPECT_EQ(ui.browserFolders[0], ui.lastOpenPath);
    app.RefineBrush()->UseBrush();
    EXPECT_EQ(app.RefineBrush()->GetSettings().size, 100);
    EXPECT_EQ(app.RefineBrush()->GetSettings().opacity, 0);
    app.RefineBrush()->UseEraser();
    EXPECT_EQ(app.RefineBrush()->GetSettings().size, 7);

    // An unknown colour keeps the one before; a text where a number belongs keeps the default.
    auto second = parseSettings("<settings><mask_color>purple</mask_color><display_mode>ubda</display_mode>"
                                "<bottom_panel_height>tall</bottom_panel_height></settings>");
    app.ReadSettings(second.get());
    EXPECT_EQ(app.UiSettings().maskColor, LM_MASK_GREEN);
    EXPECT_EQ(app.UiSettings().displayMode, LM_DISPLAY_UBDA);
    EXPECT_EQ(app.UiSettings().bottomPanelHeight, 120);

    EXPECT_FALSE(app.ReadSettings(nullptr)) << "no file: defaults only";
    EXPECT_EQ(app.UiSettings().displayMode, LM_DISPLAY_SIMPLE);
}

TEST(ProductSettings, WrittenKeysReadBackTheSame) {
    const fs::path folder = fs::temp_directory_path() / ("lm_product_" + std::to_string(::getpid()));
    fs::create_directories(folder / "a");
    SettingsOnlyApp app;
    LM_UI_SETTINGS& ui = app.UiSettings();
    ui.lastOpenPath = std::u16string(XString::fromUTF8(folder.string()).view());
    ui.displayMode = LM_DISPLAY_UBDA;
    ui.docks = {true, false, true, false};
    ui.bottomPanelHeight = 150;
    ui.rightPanelWidth = 333;
    ui.subPanelExpanded = {true, false, true, false, true, false};
    ui.browserFolders = {u"/x/y", u"/z"};
    ui.naviPreviewMask = false;
    ui.showMask = true;
    ui.maskColor = LM_MASK_BLACK;
    ui.saveDontAskOverwrite = true;
    TiXmlElement root("settings");
    ASSERT_TRUE(app.WriteSettings(&root));
    EXPECT_STREQ(childText(&root, "mask_color"), "black");
    EXPECT_STREQ(childText(&root, "display_mode"), "ubda");

    SettingsOnlyApp other;
    ASSERT_TRUE(other.ReadSettings(&root));
    const LM_UI_SETTINGS& back = other.UiSettings();
    EXPECT_EQ(back.lastOpenPath, ui.lastOpenPath);
    EXPECT_EQ(back.displayMode, ui.displayMode);
    EXPECT_EQ(back.docks, ui.docks);
    EXPECT_EQ(back.bottomPanelHeight, 150);
    EXPECT_EQ(back.rightPanelWidth, 333);
    EXPECT_EQ(std::vector<bool>(back.subPanelExpanded.begin() + 1, back.subPanelExpanded.end()),
              std::vector<bool>(ui.subPanelExpanded.begin() + 1, ui.subPanelExpanded.end()));
    EXPECT_EQ(back.browserFolders, ui.browserFolders);
    EXPECT_EQ(back.naviPreviewMask, false);
    EXPECT_EQ(back.showMask, true);
    EXPECT_EQ(back.saveDontAskOverwrite, true);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// ---- the program ----

namespace {

/// The runtime folder the programs of this test process meet in. It lives as long as the process: the
/// window layer keeps this process's slot in it once taken.
struct ProgramRuntimeFolder {
    fs::path path = fs::temp_directory_path() / ("lm_program_run_" + std::to_string(::getpid()));
    ProgramRuntimeFolder() {
        fs::create_directories(path);
        ::chmod(path.c_str(), 0700);
    }
    ~ProgramRuntimeFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

/// Runs Lumiderma off screen with its own data and runtime folders; this process shares the runtime
/// folder so that it can see the program's windows.
struct ProgramRun : ::testing::Test {
    fs::path root;
    std::vector<pid_t> started;
    void SetUp() override {
        static ProgramRuntimeFolder runtime;
        root = fs::temp_directory_path() / ("lm_program_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "data");
        ::setenv(localsocket::kRuntimeFolderVariable, runtime.path.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        ::unsetenv("DISPLAY");
    }
    void TearDown() override {
        // A failed step leaves no editor behind.
        for (pid_t pid : started)
            if (::kill(pid, 0) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path settingsFile() const { return root / "data" / "Lumiderma" / "settings.xml"; }

    pid_t start(const std::vector<std::string>& arguments) {
        std::string program = (fs::path(LUMIDERMA_PROGRAM_FOLDER) / "Lumiderma").string();
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        started.push_back(pid);
        return pid;
    }
    /// The exit status, or -1 when it did not end in time (then it is killed).
    int waitFor(pid_t pid, int seconds) {
        std::erase(started, pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
    /// Waits until the running instance takes hand-overs (its hand-over window exists).
    static bool waitForInstance(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (FindWindowEx(HWND_MESSAGE, nullptr, u"msgwnd_Lumiderma_startup", u"msgwnd_Lumiderma_startup"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    /// Asks the running editor to close its main window.
    static bool closeEditor() {
        const HWND main = FindWindow(u"Lumiderma", nullptr);
        return main && PostMessage(main, WM_CLOSE, 0, 0);
    }
};

} // namespace

TEST_F(ProgramRun, ALaterStartHandsOverAndEndsWithZero) {
    const pid_t first = start({});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitForInstance(120));
    // No photo: the hand-over itself, not an open, is what this run is about.
    const pid_t second = start({"-x"});
    EXPECT_EQ(waitFor(second, 120), 0);
    int status = 0;
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0) << "the first instance goes on";
    ASSERT_TRUE(closeEditor());
    EXPECT_EQ(waitFor(first, 120), 0) << "a standalone run ends with 0";
}

TEST_F(ProgramRun, SettingsSurviveARestartAndAKill) {
    fs::create_directories(settingsFile().parent_path());
    std::ofstream(settingsFile())
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><settings>"
           "<bottom_panel_height>150</bottom_panel_height><mask_color>blue</mask_color>"
           "<save_quality>77</save_quality><browser_folders><folder>/a/b</folder>"
           "</browser_folders></settings>";
    for (int run = 0; run < 2; ++run) {
        const pid_t editor = start({});
        ASSERT_GT(editor, 0);
        ASSERT_TRUE(waitForInstance(120));
        ASSERT_TRUE(closeEditor());
        ASSERT_EQ(waitFor(editor, 120), 0);
        std::unique_ptr<TiXmlElement> saved(loadSettingsDocument(settingsFile().string()));
        ASSERT_NE(saved, nullptr) << "run " << run;
        EXPECT_STREQ(childText(saved.get(), "bottom_panel_height"), "150");
        EXPECT_STREQ(childText(saved.get(), "mask_color"), "blue");
        EXPECT_STREQ(childText(saved.get(), "save_quality"), "77");
        const TiXmlElement* folders = saved->FirstChildElement("browser_folders");
        ASSERT_NE(folders, nullptr);
        EXPECT_STREQ(childText(folders, "folder"), "/a/b");
        EXPECT_NE(saved->FirstChildElement("mainwnd_rect"), nullptr);
    }
    const pid_t editor = start({});
    ASSERT_TRUE(waitForInstance(120));
    ::kill(editor, SIGKILL);
    waitFor(editor, 30);
    std::unique_ptr<TiXmlElement> after(loadSettingsDocument(settingsFile().string()));
    ASSERT_NE(after, nullptr) << "a killed editor leaves the last whole file";
    EXPECT_STREQ(childText(after.get(), "mask_color"), "blue");
    // The next start after the kill is a normal one.
    const pid_t next = start({});
    ASSERT_TRUE(waitForInstance(120));
    ASSERT_TRUE(closeEditor());
    EXPECT_EQ(waitFor(next, 120), 0);
}
