// The product's application object: its keys of "settings.xml" by their rules, and the Lumiderma program
// itself run off-screen: a later start hands its command line over and ends with 0, the settings survive
// a restart, and a killed editor leaves the settings file whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tinyxml.h>

#include "app/product/LumidermaApp.h"
#include "app/product/tests/product_test_support.h"
#include "appbase/settings/AppSettingsFiles.h"
#include "batch/records/BatchRecords.h"
#include "display/tools/BrushTool.h"
#include "editor/windows/NaviPanel.h"
#include "foundation/data/XXml.h"
#include "foundation/text/XStringConversion.h"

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
    EXPECT_EQ(back.showMask, true);
    EXPECT_EQ(back.saveDontAskOverwrite, true);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// "navi_preview_mask" is one of the keys of settings.xml: read, kept and written back in its place before
// "show_mask", 1 when absent; the navigator's mask preview starts off in every run whatever it holds.
TEST(ProductSettings, TheNavigatorsMaskPreviewKeyIsKeptButStartsNothing) {
    struct Case {
        const char* settings;
        const char* written;
    } cases[] = {
        {"<settings><navi_preview_mask>0</navi_preview_mask></settings>", "0"},
        {"<settings><navi_preview_mask>1</navi_preview_mask></settings>", "1"},
        {"<settings/>", "1"},
    };
    for (const Case& c : cases) {
        SettingsOnlyApp app;
        auto root = parseSettings(c.settings);
        ASSERT_TRUE(app.ReadSettings(root.get()));
        EXPECT_FALSE(CLumidermaNaviPanel::IsMaskPreviewOn()) << c.settings;
        TiXmlElement written("settings");
        ASSERT_TRUE(app.WriteSettings(&written));
        const TiXmlElement* key = written.FirstChildElement("navi_preview_mask");
        ASSERT_NE(key, nullptr) << c.settings;
        EXPECT_STREQ(key->GetText(), c.written) << c.settings;
        ASSERT_NE(key->NextSiblingElement(), nullptr);
        EXPECT_STREQ(key->NextSiblingElement()->Value(), "show_mask");
    }
}

// The folders the editor keeps between runs (last open folder, browser history) come back from
// settings.xml byte for byte, whatever their names hold.
TEST(ProductSettings, FolderNamesOfEveryKindSurviveTheSettingsFile) {
    const fs::path root = fs::temp_directory_path() / ("lm_product_names_" + std::to_string(::getpid()));
    const std::vector<std::string> names = {"UPPER.DIR", "Mixed.Case.Dots",          "with  spaces ",
                                            "noext",     "Caf\xC3\xA9 \xE6\x97\xA5", "latin1\xE9\xFF",
                                            "a&b<c>\"d'"};
    std::vector<std::u16string> folders;
    for (const std::string& name : names) {
        fs::create_directories(root / name);
        folders.push_back(utf8ToUTF16((root / name).string()));
    }
    const std::string file = (root / "settings.xml").string();
    APP_SETTINGS_STATE state;
    for (const std::u16string& last : folders) {
        SettingsOnlyApp app;
        app.UiSettings().lastOpenPath = last;
        app.UiSettings().browserFolders = folders;
        ASSERT_TRUE(saveAppSettings(file, state, [&](TiXmlElement* r) { app.WriteSettings(r); }));
        SettingsOnlyApp other;
        loadAppSettings(
            file, state, 1920, 1080, [](const SETTINGS_RECT& r) { return r; },
            [&](const TiXmlElement* r) { other.ReadSettings(r); });
        EXPECT_EQ(utf16ToUTF8(other.UiSettings().lastOpenPath), utf16ToUTF8(last));
        EXPECT_EQ(other.UiSettings().browserFolders, folders);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

// ---- the program ----

namespace {

/// Runs Lumiderma off screen with its own data and runtime folders; this process shares the runtime
/// folder so that it can see the program's windows.
struct ProgramRun : ::testing::Test {
    fs::path root;
    std::vector<pid_t> started;
    void SetUp() override {
        root = fs::temp_directory_path() / ("lm_program_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(root / "data");
        producttest::useProcessRuntimeFolder();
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

    pid_t start(const std::vector<std::string>& arguments, const char* errorFile = nullptr,
                const fs::path& folder = LUMIDERMA_PROGRAM_FOLDER) {
        std::string program = (folder / "Lumiderma").string();
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (errorFile)
            posix_spawn_file_actions_addopen(&actions, 2, errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        started.push_back(pid);
        return pid;
    }
    /// The exit status, or -1 when it did not end in time (then it is killed); `peakKb` is the peak
    /// resident size of the program.
    int waitFor(pid_t pid, int seconds, long* peakKb = nullptr) {
        std::erase(started, pid);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        struct rusage usage {};
        while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (peakKb)
            *peakKb = usage.ru_maxrss;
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
    /// Waits for the editor's message box and answers it; false when none showed in time.
    static bool closeMessageBox(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const HWND box = FindWindow(u"LmDialog", nullptr))
                return PostMessage(box, WM_CLOSE, 0, 0);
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

// Hostile files in the presets folder and a hostile "settings.xml" cost the editor's start nothing: it
// starts, logs why each file was not read, sets the settings aside and says so, and ends
// with 0, in little memory.
TEST_F(ProgramRun, HostilePresetsAndSettingsAtStart) {
    const fs::path data = root / "data" / "Lumiderma";
    fs::create_directories(data / "presets");
    auto repeated = [](const std::string& piece, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const std::string good = "<lumiderma_preset><id>5D2B7E90-3C4A-4F18-9B6D-7E1A2C3F4B85</id>"
                             "<skin_details>1</skin_details><filter_param><version>3</version>"
                             "<skin_details enable=\"true\"><smooth_amount>40</smooth_amount></skin_details>"
                             "</filter_param></lumiderma_preset>";
    std::string attributes = "<lumiderma_preset";
    for (int i = 0; i < 60000; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    struct Hostile {
        const char* file;
        std::string text;
        const char* reason;
    } hostile[] = {
        {"hidden.lmpreset", "<lumiderma_preset><?pi > ?>" + repeated("<e>", 200000),
         "nests elements deeper than 256"},
        {"attributes.lmpreset", attributes + "/>", "has an element with more than 256 attributes"},
        {"elements.lmpreset", "<lumiderma_preset>" + repeated("<e/>", 250000) + "</lumiderma_preset>",
         "has more than 200000 elements"},
        {"big.lmpreset", "<lumiderma_preset>", "is 104857600 bytes, more than the 1048576 bytes"},
        {"numbers.lmpreset",
         "<lumiderma_preset><id>6E3C8FA1-4D5B-4029-AC7E-8F2B3D4E5C96</id><skin_details>1</skin_details>"
         "<filter_param><version>3</version><skin_details enable=\"true\"><smooth_amount>12abc"
         "</smooth_amount></skin_details></filter_param></lumiderma_preset>",
         "\"smooth_amount\" holds \"12abc\""},
    };
    for (const Hostile& h : hostile)
        std::ofstream(data / "presets" / h.file, std::ios::binary) << h.text;
    fs::resize_file(data / "presets" / "big.lmpreset", 100u << 20);
    std::ofstream(data / "presets" / "good.lmpreset") << good;
    std::ofstream(settingsFile()) << "<settings><?x >" << repeated("<e>", 200000) << "</settings>";

    const std::string log = (root / "editor.log").string();
    const pid_t editor = start({}, log.c_str());
    ASSERT_GT(editor, 0);
    // The editor says that the settings were set aside in a message box, which is answered here.
    EXPECT_TRUE(closeMessageBox(120)) << "the set-aside settings are said";
    ASSERT_TRUE(waitForInstance(120)) << "the editor starts";
    ASSERT_TRUE(closeEditor());
    long peakKb = 0;
    EXPECT_EQ(waitFor(editor, 120, &peakKb), 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const Hostile& h : hostile)
        EXPECT_NE(text.find(h.reason), std::string::npos) << h.file << "\n" << text;
    EXPECT_NE(text.find("settings.xml\" nests elements deeper than 256"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(data / "settings.xml.damaged"));
    std::unique_ptr<TiXmlElement> saved(loadSettingsDocument(settingsFile().string()));
    EXPECT_NE(saved, nullptr) << "the editor wrote settings of its own";
    std::printf("editor start and end with hostile files: peak %ld MB\n", peakKb / 1024);
    EXPECT_LT(peakKb / 1024, 300);
}

// A damaged model file is said at the start, naming the file: the editor would otherwise open every
// photo as if it showed nobody. It starts all the same and ends with 0.
TEST_F(ProgramRun, DamagedModelIsSaidAtStart) {
    // The program folder as built, the editor itself copied (it finds its files beside itself) and
    // one byte of the person model changed.
    const fs::path program = root / "program";
    fs::create_directories(program);
    for (const auto& e : fs::directory_iterator(LUMIDERMA_PROGRAM_FOLDER)) {
        const fs::path to = program / e.path().filename();
        if (e.path().filename() == "Lumiderma")
            fs::copy_file(e.path(), to);
        else if (e.path().filename() != "md1.bin")
            fs::create_symlink(e.path(), to);
    }
    std::ifstream in(fs::path(LUMIDERMA_PROGRAM_FOLDER) / "md1.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    bytes[bytes.size() / 2] ^= 0x10;
    std::ofstream(program / "md1.bin", std::ios::binary) << bytes;

    const std::string log = (root / "editor.log").string();
    const pid_t editor = start({}, log.c_str(), program);
    ASSERT_GT(editor, 0);
    EXPECT_TRUE(closeMessageBox(120)) << "the damaged model is said in a message box";
    ASSERT_TRUE(waitForInstance(120)) << "the editor starts";
    ASSERT_TRUE(closeEditor());
    EXPECT_EQ(waitFor(editor, 120), 0);
    std::ifstream logIn(log);
    const std::string text((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("md1.bin is damaged"), std::string::npos) << text;
}
