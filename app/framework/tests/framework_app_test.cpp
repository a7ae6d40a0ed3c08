// The framework's application object off-screen: the order of start and stop and the exit code, the
// folders, the single-instance hand-over between two processes, the command-line splitter, the busy
// progress, the title, the image caches and the accelerator rules of the pre-translation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tinyxml.h>

#include "app/framework/ZazirEditorApp.h"
#include "controls/panels/PanelHost.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "editor/browser/ImageProcessThread.h"
#include "foundation/data/XXml.h"
#include "foundation/ipc/XIPCData.h"
#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/window/InputFeed.h"

extern char** environ;

using namespace PECTRL;
namespace fs = std::filesystem;

namespace {

/// A scratch data home and the environment the framework reads, restored afterwards.
struct FrameworkScratch {
    fs::path root;
    std::string oldDataHome;
    bool hadDataHome = false;
    FrameworkScratch() {
        root = fs::temp_directory_path() /
               ("lm_framework_" + std::to_string(::getpid()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "data");
        if (const char* v = std::getenv("XDG_DATA_HOME")) {
            hadDataHome = true;
            oldDataHome = v;
        }
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    ~FrameworkScratch() {
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::u16string uniqueProduct(const char* stem) {
    return std::u16string(XString::fromUTF8(std::string(stem) + std::to_string(::getpid())).view());
}

/// Counts (and answers) the message boxes the framework shows.
struct MessageBoxCounter {
    int shown = 0;
    MessageBoxCounter() {
        AfxSetDialogAutoAnswer([this](CDialog&) -> std::optional<int> {
            ++shown;
            return IDOK;
        });
    }
    ~MessageBoxCounter() { AfxSetDialogAutoAnswer({}); }
};

/// An application that records its steps and never ends the process.
class RecordingApp : public CZazirEditorApp {
public:
    explicit RecordingApp(const std::u16string& product, const fs::path& dataHome, bool endForReal = false)
        : CZazirEditorApp(u"TESTMAKER", product.c_str(), u"", u"5.8", 0x5080000, u"lmtest", 2015),
          m_endForReal(endForReal) {
        APP_FOLDER_ROOTS roots;
        roots.dataHome = dataHome.string();
        roots.programFolder = LUMIDERMA_PROGRAM_FOLDER;
        roots.changeDirectory = false;
        SetFolderRoots(roots);
    }
    ~RecordingApp() override { thread.Stop(); }

    void InitFolders() override {
        steps.push_back("InitFolders");
        CZazirEditorApp::InitFolders();
    }
    bool InitSystem() override {
        steps.push_back("InitSystem");
        return CZazirEditorApp::InitSystem();
    }
    void LoadAccelerators() override {
        steps.push_back("LoadAccelerators");
        AddAccelerator('O', FCONTROL, 100);
        AddAccelerator('S', FALT, 209);
    }
    CImageProcessThread* GetWorkThread() override { return &thread; }
    bool StartUp() override {
        steps.push_back(thread.HasThread() ? "StartUp+thread" : "StartUp");
        LoadSettings();
        main = std::make_unique<CWnd>();
        main->CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"main", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300},
                       nullptr, 0);
        m_pMainWnd = main.get();
        return startUpResult;
    }
    int ShutDown() override {
        steps.push_back(thread.HasThread() ? "ShutDown+thread" : "ShutDown");
        m_pMainWnd = nullptr;
        main.reset();
        return shutDownCode;
    }
    bool OnCommandLine(const std::u16string& text) override {
        received.push_back(text);
        return acceptCommandLines;
    }
    void EndProcess(int code) override {
        if (m_endForReal)
            CZazirEditorApp::EndProcess(code);
        endedWith = code;
    }
    bool ReadSettings(const TiXmlElement* root) override {
        settingsRootSeen = root != nullptr;
        return true;
    }

    /// Runs `onBusyLoopMessage` for the message kBusyLoopProbe (posted to any window) as the busy loop
    /// meets it.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == kBusyLoopProbe && onBusyLoopMessage) {
            onBusyLoopMessage();
            return 1;
        }
        return CZazirEditorApp::PreTranslateMessage(msg);
    }
    static constexpr UINT kBusyLoopProbe = WM_APP + 77;
    std::function<void()> onBusyLoopMessage;

    /// Makes another window the main window (null: the one StartUp made).
    void UseMainWindow(CWnd* window) { m_pMainWnd = window ? window : main.get(); }
    /// The close is asked by a signal from now on (as WMT_CLOSE_REQUEST does).
    void CloseOnRequest() { m_closingOnRequest = true; }

    CImageProcessThread thread;
    std::unique_ptr<CWnd> main;
    std::vector<std::string> steps;
    std::vector<std::u16string> received;
    bool startUpResult = true;
    bool acceptCommandLines = true;
    bool settingsRootSeen = false;
    int shutDownCode = 0;
    std::optional<int> endedWith;

private:
    bool m_endForReal;
};

bool isOwnerOnlyFolder(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700;
}

} // namespace

TEST(FrameworkApp, StartAndStopRunInOrderAndEndWithTheProductsCode) {
    FrameworkScratch scratch;
    const fs::path data = scratch.root / "data";
    const std::u16string product = uniqueProduct("LmOrder");
    const fs::path folder = data / XString(product).toStdString();
    fs::create_directories(folder / "temp" / "old");
    std::ofstream(folder / "temp" / "old" / "left.tmp") << "x";
    std::ofstream(folder / "cache" / "c.bin") << "x";
    {
        RecordingApp app(product, data);
        app.shutDownCode = 37;
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(app.IsStarted());
        EXPECT_TRUE(app.thread.HasThread()) << "the work thread runs from before StartUp";
        EXPECT_NE(app.HandOverWindow(), nullptr);
        EXPECT_NE(app.AcceleratorTable(), nullptr);
        EXPECT_FALSE(fs::exists(folder / "temp" / "old")) << "the temporary folder is emptied at start";
        EXPECT_TRUE(fs::is_empty(folder / "cache")) << "and so is the cache folder";
        EXPECT_TRUE(isOwnerOnlyFolder(folder)) << "the data folder is the user's own";
        EXPECT_TRUE(isOwnerOnlyFolder(folder / "temp"));
        EXPECT_TRUE(isOwnerOnlyFolder(folder / "cache"));
        EXPECT_FALSE(fs::exists(folder / "BatchPresets")) << "the product makes its preset folders";
        EXPECT_EQ(app.Folders().settingsFile, (folder / "settings.xml").string());
        std::ofstream(folder / "temp" / "during.tmp") << "x";

        app.ExitInstance();
        const std::vector<std::string> expected{"InitFolders", "InitSystem", "LoadAccelerators",
                                                "StartUp+thread", "ShutDown+thread"};
        EXPECT_EQ(app.steps, expected);
        EXPECT_FALSE(app.thread.HasThread()) << "the work thread is stopped after ShutDown";
        EXPECT_EQ(app.endedWith, 37);
        EXPECT_EQ(app.HandOverWindow(), nullptr);
        EXPECT_FALSE(fs::exists(folder / "temp" / "during.tmp"))
            << "a full start empties the folder again at exit";
        EXPECT_TRUE(fs::exists(folder / "settings.xml")) << "the settings read at start are written at exit";
    }
    {
        // A product start that fails: no started flag, nothing emptied at exit, ShutDown still runs.
        RecordingApp app(product, data);
        app.startUpResult = false;
        app.shutDownCode = -128;
        EXPECT_FALSE(app.InitInstance());
        EXPECT_FALSE(app.IsStarted());
        EXPECT_EQ(app.HandOverWindow(), nullptr);
        std::ofstream(folder / "temp" / "kept.tmp") << "x";
        app.ExitInstance();
        EXPECT_EQ(app.steps.back(), "ShutDown+thread");
        EXPECT_EQ(app.endedWith, -128);
        EXPECT_TRUE(fs::exists(folder / "temp" / "kept.tmp"));
    }
}

TEST(FrameworkApp, ShippedSettingsSeedOnlyTheFirstStart) {
    FrameworkScratch scratch;
    const fs::path program = scratch.root / "program";
    fs::create_directories(program);
    fs::create_symlink(fs::path(LUMIDERMA_PROGRAM_FOLDER) / "dict", program / "dict");
    std::ofstream(program / "settings.xml") << "<settings><shipped>1</shipped></settings>";
    const std::u16string product = uniqueProduct("LmShipped");
    const fs::path settings = scratch.root / "data" / XString(product).toStdString() / "settings.xml";
    for (int run = 0; run < 2; ++run) {
        RecordingApp app(product, scratch.root / "data");
        APP_FOLDER_ROOTS roots;
        roots.dataHome = (scratch.root / "data").string();
        roots.programFolder = program.string();
        roots.changeDirectory = false;
        app.SetFolderRoots(roots);
        app.InitFolders();
        std::unique_ptr<TiXmlElement> root(loadSettingsDocument(settings.string()));
        ASSERT_NE(root, nullptr);
        if (run == 0) {
            EXPECT_NE(root->FirstChildElement("shipped"), nullptr) << "copied into the empty data folder";
            std::ofstream(settings) << "<settings><mine>1</mine></settings>";
        } else {
            EXPECT_NE(root->FirstChildElement("mine"), nullptr) << "never overwritten later";
        }
    }
}

TEST(FrameworkApp, DamagedSettingsAreSetAsideWithAMessageAndDefaultsUsed) {
    const struct {
        const char* stem;
        const char* text;
    } damaged[] = {
        {"LmDamaged", "<settings><mainwnd_rect x=\"1\""},
        {"LmNotUtf8",
         "<settings><mainwnd_rect x=\"1\" y=\"1\" maximized=\"0\"/><f>caf\xE9 noir</f></settings>"},
    };
    for (const auto& [stem, text] : damaged) {
        SCOPED_TRACE(stem);
        FrameworkScratch scratch;
        MessageBoxCounter boxes;
        const std::u16string product = uniqueProduct(stem);
        const fs::path folder = scratch.root / "data" / XString(product).toStdString();
        fs::create_directories(folder);
        std::ofstream(folder / "settings.xml", std::ios::binary) << text;
        RecordingApp app(product, scratch.root / "data");
        ASSERT_TRUE(app.InitInstance());
        EXPECT_EQ(boxes.shown, 1);
        EXPECT_FALSE(app.settingsRootSeen) << "the product reads its defaults";
        EXPECT_TRUE(fs::exists(folder / "settings.xml.damaged"));
        EXPECT_EQ(app.SettingsState().maximized, 1);
        app.ExitInstance();
        std::unique_ptr<TiXmlElement> root(loadSettingsDocument((folder / "settings.xml").string()));
        ASSERT_NE(root, nullptr) << "a whole file is written at exit";
        EXPECT_NE(root->FirstChildElement("prev_launch_time"), nullptr);
    }
}

TEST(FrameworkApp, WebPagesWithoutAWebSiteSaySo) {
    FrameworkScratch scratch;
    const std::u16string product = uniqueProduct("LmWeb");
    RecordingApp app(product, scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.WebLinkContext().site.empty()) << "the test configuration names no web site";
    std::vector<std::u16string> texts;
    AfxSetDialogAutoAnswer([&texts](CDialog& dialog) -> std::optional<int> {
        if (auto* box = dynamic_cast<CMessageBox*>(&dialog))
            for (const CString& line : box->Lines())
                texts.push_back(line.str());
        return IDOK;
    });
    EXPECT_FALSE(app.OpenWebPage("help"));
    app.OpenHomePage();
    app.OpenContactPage();
    AfxSetDialogAutoAnswer({});
    ASSERT_EQ(texts.size(), 3u) << "help and each link of the About box answer with a message";
    for (const std::u16string& text : texts)
        EXPECT_EQ(text, GetLangString(u"IDS_MSG_NO_WEB_SITE"));
    app.ExitInstance();
}

TEST(FrameworkApp, AKilledWriterLeavesAWholeSettingsFile) {
    FrameworkScratch scratch;
    const std::string path = (scratch.root / "settings.xml").string();
    APP_SETTINGS_STATE state;
    state.product = "Lumiderma";
    state.version = "5.8";
    state.savedRect = SETTINGS_RECT{10, 20, 810, 620};
    const auto bulk = [](TiXmlElement* root) {
        for (int i = 0; i < 4000; ++i)
            root->LinkEndChild(newXmlTextElementFromStdString(std::string(64, 'a' + i % 26), "filler"));
    };
    ASSERT_TRUE(saveAppSettings(path, state, bulk));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                saveAppSettings(path, state, bulk);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 17 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::unique_ptr<TiXmlElement> root(loadSettingsDocument(path));
        ASSERT_NE(root, nullptr) << "round " << round;
        int fillers = 0;
        for (const TiXmlElement* e = root->FirstChildElement("filler"); e;
             e = e->NextSiblingElement("filler"))
            ++fillers;
        EXPECT_EQ(fillers, 4000) << "round " << round;
    }
}

// ---- the single-instance hand-over between two processes ----

namespace {

/// Runs this test program as one of the child tests below (the later start by default) with the
/// product and line given, its standard error into `errors` when given; its process.
pid_t spawnChild(const std::u16string& product, const std::string& line,
                 const char* test = "FrameworkHandOverChild.LaterStart", const char* errors = nullptr) {
    ::setenv("LM_HANDOVER_PRODUCT", XString(product).utf8(), 1);
    ::setenv("LM_HANDOVER_LINE", line.c_str(), 1);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = std::string("--gtest_filter=") + test;
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (errors)
        posix_spawn_file_actions_addopen(&actions, 2, errors, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::unsetenv("LM_HANDOVER_PRODUCT");
    ::unsetenv("LM_HANDOVER_LINE");
    return spawned == 0 ? child : -1;
}

/// Runs the later start and returns its exit status (below). The first instance in this process
/// serves the hand-over on this thread while the child runs, unless `serve` is false: then this
/// thread stands for a running instance that hangs.
int runLaterStart(const std::u16string& product, const std::string& line, bool serve = true) {
    const pid_t child = spawnChild(product, line);
    if (child < 0)
        return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (serve)
            PumpWaitingMessages();
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -2;
        }
        WaitMessageTimeout(5);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

/// Runs the later start while the first instance waits for a job (its UI thread in the busy loop, the
/// main window disabled for the job) that ends with the later start; returns its exit status (below).
int runLaterStartDuringAJob(RecordingApp& first, const std::u16string& product, const std::string& line) {
    const pid_t child = spawnChild(product, line);
    if (child < 0)
        return -1;
    int status = 0;
    first.BeginProgress(1);
    std::thread job([&] {
        ::waitpid(child, &status, 0);
        first.EndProgress();
    });
    first.WaitForProgress(0);
    job.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

} // namespace

TEST(FrameworkHandOverChild, LaterStart) {
    const char* product = std::getenv("LM_HANDOVER_PRODUCT");
    const char* line = std::getenv("LM_HANDOVER_LINE");
    if (!product || !line)
        GTEST_SKIP() << "run by FrameworkHandOver as the later start";
    MessageBoxCounter boxes;
    RecordingApp app(std::u16string(XString::fromUTF8(product).view()), std::getenv("XDG_DATA_HOME"), true);
    std::u16string commandLine(XString::fromUTF8(line).view());
    app.m_lpCmdLine = commandLine.data();
    const BOOL started = app.InitInstance();
    // The later start never reaches its own start step: it hands over (or tells) and ends. Its exit
    // status says what it did: 0 handed over silently, 3 showed the already-running message, 4 said
    // that the running instance does not answer (and ends as failed), 9 started as the instance.
    app.shutDownCode = started ? 9 : !boxes.shown ? 0 : app.ExitCode() == 1 ? 4 : 3;
    app.ExitInstance();
}

TEST(FrameworkHandOverChild, Holder) {
    const char* product = std::getenv("LM_HANDOVER_PRODUCT");
    if (!product)
        GTEST_SKIP() << "run by FrameworkHandOver as a running instance";
    RecordingApp app(std::u16string(XString::fromUTF8(product).view()), std::getenv("XDG_DATA_HOME"), true);
    if (!app.InitInstance())
        ::_exit(5);
    for (;;) { // serves hand-overs until it is killed
        PumpWaitingMessages();
        WaitMessageTimeout(100);
    }
}

TEST(FrameworkHandOver, ALaterStartHandsItsLineToTheRunningInstanceAndEnds) {
    FrameworkScratch scratch;
    MessageBoxCounter boxes;
    const std::u16string product = uniqueProduct("LmHandOver");
    RecordingApp first(product, scratch.root / "data");
    ASSERT_TRUE(first.InitInstance());

    EXPECT_EQ(runLaterStart(product, "\"/photos/my portrait.jpg\" -x b"), 0);
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0], u"\"/photos/my portrait.jpg\" -x b");

    EXPECT_EQ(runLaterStart(product, ""), 0) << "an empty line is asked about too";
    ASSERT_EQ(first.received.size(), 2u);
    EXPECT_EQ(first.received[1], u"");

    first.acceptCommandLines = false;
    EXPECT_EQ(runLaterStart(product, "/photos/other.jpg"), 3)
        << "a refusal shows the already-running message";
    EXPECT_EQ(first.received.size(), 3u);

    first.acceptCommandLines = true;
    first.main->EnableWindow(0);
    EXPECT_EQ(runLaterStart(product, "/photos/third.jpg"), 3) << "refused while a modal dialog is open";
    EXPECT_EQ(first.received.size(), 3u) << "the product is not even asked";
    first.main->EnableWindow(1);

    EXPECT_EQ(boxes.shown, 0) << "the running instance shows nothing";
    first.ExitInstance();
}

// A job's wait disables the main window for the job alone: a line handed over meanwhile is taken (the
// product keeps it for the job's end). A job that runs under a dialog leaves the dialog's refusal.
TEST(FrameworkHandOver, ALineHandedOverDuringAJobIsTakenUnlessADialogIsOpen) {
    FrameworkScratch scratch;
    MessageBoxCounter boxes;
    const std::u16string product = uniqueProduct("LmHandOverBusy");
    RecordingApp first(product, scratch.root / "data");
    ASSERT_TRUE(first.InitInstance());
    EXPECT_EQ(runLaterStartDuringAJob(first, product, "/photos/during.jpg"), 0) << "taken silently";
    EXPECT_EQ(first.received, std::vector<std::u16string>{u"/photos/during.jpg"});
    EXPECT_TRUE(first.main->IsWindowEnabled()) << "the job's end frees the main window";

    first.main->EnableWindow(0);
    EXPECT_EQ(runLaterStartDuringAJob(first, product, "/photos/under-dialog.jpg"), 3)
        << "a job under a dialog: refused with the already-running message";
    EXPECT_EQ(first.received.size(), 1u) << "the product is not even asked";
    EXPECT_EQ(boxes.shown, 0) << "the running instance shows nothing";
    first.ExitInstance();
}

TEST(FrameworkHandOver, ARunningInstanceThatDoesNotAnswerIsToldOrReplaced) {
    FrameworkScratch scratch;
    MessageBoxCounter boxes;
    {
        // Its UI thread hangs (its process answers questions about its windows, but the hand-over
        // waits on that thread).
        const std::u16string product = uniqueProduct("LmHungUi");
        RecordingApp first(product, scratch.root / "data");
        ASSERT_TRUE(first.InitInstance());
        EXPECT_EQ(runLaterStart(product, "/photos/a.jpg", false), 4)
            << "a running instance that does not answer is named as such";
        PumpWaitingMessages(); // the late hand-over finds its block gone
        EXPECT_TRUE(first.received.empty());
        first.ExitInstance();
    }
    // The whole process is stopped: nothing of it answers.
    const std::u16string product = uniqueProduct("LmStopped");
    const pid_t holder = spawnChild(product, "", "FrameworkHandOverChild.Holder");
    ASSERT_GT(holder, 0);
    const std::u16string window = u"msgwnd_" + product + u"_startup";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!FindWindowEx(HWND_MESSAGE, nullptr, window.c_str(), window.c_str()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(holder, SIGSTOP);
    EXPECT_EQ(runLaterStart(product, "/photos/b.jpg"), 4);
    // Once it is gone its lock is free: the next start takes its place.
    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(runLaterStart(product, "/photos/c.jpg"), 9) << "the start after a dead instance runs";
    EXPECT_EQ(boxes.shown, 0);
}

// An instance that is ending has taken its hand-over window away but holds its lock until its process
// has ended: a later start meanwhile waits for the lock and takes its place. Before, it said at once
// that the program is already running.
TEST(FrameworkHandOver, ALaterStartWhileTheInstanceEndsTakesItsPlace) {
    FrameworkScratch scratch;
    MessageBoxCounter boxes;
    const std::u16string product = uniqueProduct("LmEnding");
    RecordingApp first(product, scratch.root / "data");
    ASSERT_TRUE(first.InitInstance());
    // The end's first step: the hand-over window goes.
    const std::u16string window = u"msgwnd_" + product + u"_startup";
    ASSERT_TRUE(DestroyWindow(FindWindowEx(HWND_MESSAGE, nullptr, window.c_str(), window.c_str())));
    const std::string errors = (scratch.root / "later-start.txt").string();
    const pid_t child =
        spawnChild(product, "/photos/a.jpg", "FrameworkHandOverChild.LaterStart", errors.c_str());
    ASSERT_GT(child, 0);
    // Once the later start waits, this instance's end goes on and lets the lock go.
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::ifstream said(errors);
        const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
        if (text.find("no hand-over window; waiting for it") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    first.ExitInstance();
    if (ended == 0)
        ::waitpid(child, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -3, 9) << "the later start runs as the instance";
    EXPECT_EQ(boxes.shown, 0);
}

TEST(FrameworkHandOver, OnlyTheSameUsersProcessesAreAccepted) {
    EXPECT_TRUE(acceptHandOverPeer(::geteuid()));
    EXPECT_FALSE(acceptHandOverPeer(::geteuid() + 1));
    EXPECT_FALSE(acceptHandOverPeer(static_cast<uid_t>(-1)));
}

TEST(FrameworkHandOver, TheReceiverIgnoresBadRequests) {
    FrameworkScratch scratch;
    const std::u16string product = uniqueProduct("LmBadHandOver");
    RecordingApp first(product, scratch.root / "data");
    ASSERT_TRUE(first.InitInstance());
    const HWND window = first.HandOverWindow();
    // No block, index 0, a size too small for a status: nothing reaches the product.
    EXPECT_EQ(SendMessage(window, CZazirEditorApp::WM_HANDOVER_COMMAND_LINE, 7, 40), 0);
    EXPECT_EQ(SendMessage(window, CZazirEditorApp::WM_HANDOVER_COMMAND_LINE, 0, 40), 0);
    EXPECT_EQ(SendMessage(window, CZazirEditorApp::WM_HANDOVER_COMMAND_LINE, 1, 2), 0);
    EXPECT_TRUE(first.received.empty());
    // A block held by someone else moves the next hand-over to the next index.
    XIPCData held = XIPCData::create(XString(first.HandOverClassName() + u"_1"), 16, false);
    ASSERT_TRUE(held);
    EXPECT_EQ(ForwardCommandLine(window, u"/a/b.jpg", first.HandOverClassName()), HandOver::taken);
    ASSERT_EQ(first.received.size(), 1u);
    EXPECT_EQ(first.received[0], u"/a/b.jpg");
    first.ExitInstance();
}

// ---- the command-line splitter ----

TEST(FrameworkCommandLine, SplitsTokensAndPaths) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> tokens, paths;
    };
    const Case cases[] = {
        {u"", {}, {}},
        {u"   ", {}, {}},
        {u"\"/photos/my portrait.jpg\" -x b",
         {u"/photos/my portrait.jpg", u"-x", u"b"},
         {u"/photos/my portrait.jpg"}},
        {u"\"/a.jpg", {u"/a.jpg"}, {u"/a.jpg"}}, // a lone quote is skipped
        {u"\"a\"b", {u"a", u"b"}, {}},
        {u"x\"y\" z", {u"x\"y\"", u"z"}, {}}, // quotes inside a plain token belong to it
        {u"\"\" /p/q", {u"/p/q"}, {u"/p/q"}}, // empty tokens are dropped
        {u"photo.jpg", {u"photo.jpg"}, {}},
        // The sender's escaped quotes inside a quoted argument; other backslashes stay as they are.
        {u"\"/p/say \\\"hi\\\".jpg\" x", {u"/p/say \"hi\".jpg", u"x"}, {u"/p/say \"hi\".jpg"}},
        {u"\"/p/a\\b c.jpg\"", {u"/p/a\\b c.jpg"}, {u"/p/a\\b c.jpg"}},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> tokens{u"stale"}, paths{u"stale"};
        EXPECT_EQ(splitCommandLine(tokens, paths, c.text), static_cast<int>(c.tokens.size()));
        EXPECT_EQ(tokens, c.tokens) << XString(c.text).utf8();
        EXPECT_EQ(paths, c.paths) << XString(c.text).utf8();
    }
    // What a later start joins, the running editor splits back into the same arguments.
    std::string program = "Lumiderma", quoted = "/p/say \"hi\" now.jpg", plain = "/p/a|b.jpg";
    char* argv[] = {program.data(), quoted.data(), plain.data(), nullptr};
    std::vector<std::u16string> tokens, paths;
    ASSERT_EQ(splitCommandLine(tokens, paths, AfxJoinCommandLine(3, argv)), 2);
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"/p/say \"hi\" now.jpg", u"/p/a|b.jpg"}));
}

// ---- busy progress, title, caches ----

TEST(FrameworkProgress, StepsAreClampedAndNeverGoBack) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmProgress"), scratch.root / "data");
    app.BeginProgress(0);
    EXPECT_EQ(app.CurrentProgress()->total.load(), 1u);
    app.BeginProgress(100000);
    EXPECT_EQ(app.CurrentProgress()->total.load(), 65535u);
    app.BeginProgress(4);
    EXPECT_EQ(app.SetProgressPos(10), 3u);
    EXPECT_EQ(app.SetProgressPos(1), 3u);
    app.BeginProgress(3);
    EXPECT_EQ(stepProgressCallback(), 1u);
    EXPECT_EQ(stepProgressCallback(), 2u);
    EXPECT_EQ(stepProgressCallback(), 2u);
    setProgressCallback(5, 9);
    EXPECT_EQ(app.CurrentProgress()->StepPart(), 5u);
    EXPECT_EQ(app.CurrentProgress()->StepAll(), 9u);
    auto old = app.CurrentProgress();
    app.BeginProgress(2);
    app.EndProgress();
    EXPECT_TRUE(app.CurrentProgress()->done.load());
    EXPECT_FALSE(old->done.load()) << "a replaced object is left to its holders";
}

TEST(FrameworkProgress, AJobWithinItsGraceTimeNeverDisablesTheMainWindow) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmGrace"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    bool disabledSeen = false;
    app.BeginProgress(1);
    std::thread quick([&app] { app.EndProgress(); });
    app.WaitForProgress(60000);
    quick.join();
    disabledSeen = !app.main->IsWindowEnabled();
    EXPECT_FALSE(disabledSeen);

    // A job that outlasts its grace time runs the busy loop with the main window disabled meanwhile.
    app.BeginProgress(2);
    std::atomic<bool> sawDisabled{false};
    const HWND main = app.main->GetSafeHwnd();
    std::thread slow([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sawDisabled = !IsWindowEnabled(main);
        app.EndProgress();
    });
    app.WaitForProgress(10);
    slow.join();
    EXPECT_TRUE(sawDisabled.load());
    EXPECT_TRUE(app.main->IsWindowEnabled()) << "enabled again after the loop";
    app.ExitInstance();
}

// The busy loop ends before its job when the program goes: at a quit (a close by a signal before the main
// window was there posts one), which stays queued for the message loop, and when the main window goes with
// its progress window; the main window's state and the job are left to the waiter.
TEST(FrameworkProgress, TheBusyLoopEndsWhenTheProgramGoes) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmBusyEnd"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    for (const bool quit : {true, false}) {
        CWnd main;
        ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"main",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
        app.UseMainWindow(&main);
        app.BeginProgress(1);
        app.onBusyLoopMessage = [&] {
            if (quit)
                PostQuitMessage(3);
            else
                main.DestroyWindow();
        };
        main.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
        app.RunBusyLoop();
        EXPECT_FALSE(app.CurrentProgress()->done.load()) << quit;
        EXPECT_EQ(app.ProgressWindow(), nullptr) << quit;
        if (quit) {
            MSG msg;
            ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
            EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT)) << "the quit is left to the message loop";
            EXPECT_EQ(msg.wParam, 3u);
            EXPECT_TRUE(main.IsWindowEnabled());
        }
        app.UseMainWindow(nullptr);
        if (main.GetSafeHwnd())
            main.DestroyWindow();
    }
    app.EndProgress();
    app.ExitInstance();
}

// The busy loop gives the windows back as it found them: a main window that took input takes it again,
// one that a modal dialog had disabled stays disabled under the dialog.
TEST(FrameworkProgress, TheBusyLoopGivesTheMainWindowBackAsItFoundIt) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmBusyBack"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    const HWND main = app.main->GetSafeHwnd();
    for (const bool enabledBefore : {true, false}) {
        EnableWindow(main, enabledBefore ? 1 : 0);
        app.BeginProgress(1);
        bool disabledDuring = false;
        app.onBusyLoopMessage = [&] {
            disabledDuring = !IsWindowEnabled(main);
            app.EndProgress();
        };
        app.main->PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
        app.RunBusyLoop();
        EXPECT_TRUE(disabledDuring) << enabledBefore;
        EXPECT_EQ(IsWindowEnabled(main) != 0, enabledBefore) << enabledBefore;
    }
    EnableWindow(main, 1);
    app.ExitInstance();
}

namespace {

/// A popup that counts the close requests it gets and ends its modal loop on the first.
class ClosingPopup : public CWnd {
public:
    int closes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            ++closes;
            EndModalLoop(IDCANCEL);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

/// A window that counts the close requests it gets, and stays.
class CloseCounter : public CWnd {
public:
    int closes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

/// How many WM_CLOSE messages for `window` wait in the queue (taken out).
int takeCloses(HWND window) {
    MSG msg;
    int n = 0;
    while (PeekMessage(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE))
        ++n;
    return n;
}

} // namespace

// The main window's close waits while the main window takes no input, however the close came: during a job's
// busy wait (a save's render) it is held and posted again once the main window is free; under a modal dialog
// a close the user asked goes to the dialog and is dropped, while a signal's close closes the dialog and is
// held for after it.
TEST(FrameworkClose, ACloseWaitsWhileAJobOrADialogHoldsTheMainWindow) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmCloseHeld"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    const HWND main = app.main->GetSafeHwnd();
    takeCloses(main); // the queue may hold closes for an earlier test's window of the same handle
    EXPECT_FALSE(app.HoldsClose(true)) << "a main window that takes input closes at once";

    // During a job's busy wait over the free main window: a job that must finish (a save) holds the close,
    // one that the close cancels (an open) does not.
    app.BeginProgress(1);
    bool heldDuring = false, heldForCancellable = true;
    app.onBusyLoopMessage = [&] {
        heldForCancellable = app.HoldsClose(false);
        heldDuring = app.HoldsClose(true);
        app.EndProgress();
    };
    app.main->PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
    app.WaitForProgress(0);
    EXPECT_FALSE(heldForCancellable);
    EXPECT_TRUE(heldDuring);
    EXPECT_TRUE(app.IsCloseHeld());
    EXPECT_TRUE(IsWindowEnabled(main));
    app.OnIdle(0);
    EXPECT_FALSE(app.IsCloseHeld());
    EXPECT_EQ(takeCloses(main), 1) << "the held close is asked again once the job has ended";

    // Under a modal dialog: the user's close and a signal's.
    for (const bool bySignal : {false, true}) {
        ClosingPopup dialog;
        ASSERT_TRUE(dialog.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"dialog", WS_POPUP | WS_CAPTION,
                                    RECT{10, 10, 200, 100}, app.main.get(), 0));
        if (bySignal)
            app.CloseOnRequest();
        bool held = false, closeHeld = false;
        // The modal loop's first message asks for the close; a dialog that did not close on it is ended by
        // the second.
        dialog.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
        const INT_PTR result = ::RunModalLoop(dialog.GetSafeHwnd(), [&](MSG& msg) {
            if (msg.message != RecordingApp::kBusyLoopProbe)
                return app.PreTranslateMessage(&msg) != 0;
            if (!held) {
                held = app.HoldsClose(false);
                closeHeld = app.IsCloseHeld();
                dialog.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
            } else {
                ::EndModalLoop(dialog.GetSafeHwnd(), IDOK);
            }
            return true;
        });
        EXPECT_TRUE(held) << bySignal;
        EXPECT_EQ(closeHeld, bySignal);
        EXPECT_EQ(dialog.closes, bySignal ? 1 : 0);
        EXPECT_EQ(result, bySignal ? IDCANCEL : IDOK);
        EXPECT_TRUE(IsWindowEnabled(main));
        app.OnIdle(0);
        EXPECT_EQ(takeCloses(main), bySignal ? 1 : 0)
            << "only a signal's close is asked again after the dialog";
        dialog.DestroyWindow();
    }
    app.ExitInstance();
}

// The busy bar takes the activation when a question before the job goes: Alt+F4 (the window layer's system
// close) or a close box there is the main window's close, and the bar stays up until its job has ended.
TEST(FrameworkClose, AClosingOfTheBusyBarIsTheMainWindowsClose) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmBarClose"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    for (const bool systemClose : {true, false}) {
        CloseCounter main;
        ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"main",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr, 0));
        app.UseMainWindow(&main);
        app.BeginProgress(1);
        int step = 0;
        bool barStayed = false;
        app.onBusyLoopMessage = [&] {
            if (step++ == 0) {
                if (const HWND bar = app.ProgressWindow())
                    ::PostMessage(bar, systemClose ? WM_SYSCOMMAND : WM_CLOSE, systemClose ? SC_CLOSE : 0, 0);
                main.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
                return;
            }
            barStayed = app.ProgressWindow() != nullptr;
            app.EndProgress();
        };
        main.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
        app.RunBusyLoop();
        PumpWaitingMessages();
        EXPECT_TRUE(barStayed) << systemClose;
        EXPECT_TRUE(app.CurrentProgress()->done.load()) << systemClose << ": the loop waited for the job";
        EXPECT_EQ(main.closes, 1) << systemClose;
        app.UseMainWindow(nullptr);
        main.DestroyWindow();
    }
    app.ExitInstance();
}

// The busy progress sits over the main window's central pane: the centre view of a main window laid
// out by a panel host, between its docked panels; a main window of another kind is its own pane.
TEST(FrameworkProgress, TheCentralPaneIsThePanelHostsCentreView) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmPane"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.GetCentralPane(), app.main->GetSafeHwnd());

    CPanelHost host;
    ASSERT_TRUE(host.Create(WS_OVERLAPPEDWINDOW, RECT{0, 0, 800, 600}, nullptr, 0));
    app.UseMainWindow(&host);
    EXPECT_EQ(app.GetCentralPane(), host.GetSafeHwnd()) << "no centre view yet";
    CWnd centre;
    ASSERT_TRUE(centre.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"centre", WS_CHILD | WS_VISIBLE,
                                RECT{200, 100, 600, 500}, &host, 1008));
    ASSERT_TRUE(host.AddCenterView(&centre, u"main"));
    EXPECT_EQ(app.GetCentralPane(), centre.GetSafeHwnd());
    app.UseMainWindow(nullptr);
    host.DestroyWindow();
    app.ExitInstance();
}

// The busy bar lies over the central pane: 20 pixels high and 15 in from its sides at 96 DPI, both scaled
// and rounded at other DPIs, with half the spare height (rounded toward zero) above it; and the busy loop
// shows it there.
TEST(FrameworkProgress, TheBusyBarIsCentredInsideTheCentralPane) {
    struct Case {
        RECT pane;
        UINT dpi;
        RECT bar;
    } cases[] = {
        {{200, 100, 600, 500}, 96, {215, 290, 585, 310}},
        {{200, 100, 600, 501}, 96, {215, 290, 585, 310}}, // an odd spare pixel goes below
        {{0, 0, 1000, 600}, 144, {23, 285, 977, 315}},    // 22.5 and 30
        {{0, 0, 1000, 600}, 120, {19, 287, 981, 312}},    // 18.75 and 25
        {{-50, -40, 350, -25}, 96, {-35, -42, 335, -22}}, // 15 high: -5 spare, 2 (toward zero) above
    };
    for (const Case& c : cases) {
        const RECT bar = busyBarRect(c.pane, c.dpi);
        EXPECT_EQ(bar, c.bar) << c.pane.left << "," << c.pane.top << " at " << c.dpi;
    }

    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmBusyBar"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    CPanelHost host;
    ASSERT_TRUE(host.Create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 800, 600}, nullptr, 0));
    CWnd centre;
    ASSERT_TRUE(centre.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"centre", WS_CHILD | WS_VISIBLE,
                                RECT{200, 100, 600, 500}, &host, 1008));
    ASSERT_TRUE(host.AddCenterView(&centre, u"main"));
    app.UseMainWindow(&host);
    RECT pane{}, shown{};
    ::GetWindowRect(centre.GetSafeHwnd(), &pane);
    // The job ends from inside the busy loop, once the bar is up: a posted message that reads the bar's
    // place is dispatched by the loop.
    app.BeginProgress(1);
    app.onBusyLoopMessage = [&] {
        if (const HWND bar = app.ProgressWindow())
            ::GetWindowRect(bar, &shown);
        app.EndProgress();
    };
    host.PostMessage(RecordingApp::kBusyLoopProbe, 0, 0);
    app.RunBusyLoop();
    EXPECT_EQ(shown, busyBarRect(pane, GetDpiForWindow(host.GetSafeHwnd())));
    app.UseMainWindow(nullptr);
    host.DestroyWindow();
    app.ExitInstance();
}

// Without its language files the program cannot say anything in its own words: it says so in a
// message box of fixed words, naming the folder, before it ends.
TEST(FrameworkApp, MissingLanguageFilesAreSaidInAMessageBoxBeforeTheEnd) {
    FrameworkScratch scratch;
    const fs::path program = scratch.root / "program";
    fs::create_directories(program);
    std::vector<std::string> texts;
    AfxSetDialogAutoAnswer([&texts](CDialog& dialog) -> std::optional<int> {
        if (auto* box = dynamic_cast<CAfxMessageBox*>(&dialog))
            texts.push_back(XString(std::u16string_view(box->text().str())).toStdString());
        else
            texts.push_back("another dialog");
        return IDOK;
    });
    RecordingApp app(uniqueProduct("LmNoLanguage"), scratch.root / "data");
    APP_FOLDER_ROOTS roots;
    roots.dataHome = (scratch.root / "data").string();
    roots.programFolder = program.string();
    roots.changeDirectory = false;
    app.SetFolderRoots(roots);
    EXPECT_FALSE(app.InitInstance());
    AfxSetDialogAutoAnswer({});
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find((program / "dict").string()), std::string::npos) << texts[0];
    EXPECT_TRUE(std::none_of(app.steps.begin(), app.steps.end(), [](const std::string& step) {
        return step.rfind("StartUp", 0) == 0;
    })) << "nothing starts after it";
    app.ExitInstance();
}

TEST(FrameworkTitle, NamesTheDocumentAndItsState) {
    FrameworkScratch scratch;
    RecordingApp app(u"Lumiderma", scratch.root / "data");
    LoadLanguageFiles(
        (std::u16string(XString::fromUTF8(LUMIDERMA_PROGRAM_FOLDER).view()) + u"/dict").c_str());
    EXPECT_EQ(app.ComposeTitle(u"", false), u"Lumiderma 5.8[64-bit]");
    EXPECT_EQ(app.ComposeTitle(u"/photos/portrait.jpg", true), u"Lumiderma 5.8[64-bit] - portrait.jpg*");
    EXPECT_EQ(app.ComposeTitle(u"/photos/portrait.jpg", false), u"Lumiderma 5.8[64-bit] - portrait.jpg");
    EXPECT_EQ(app.LoadSkinImage(2, u"x"), nullptr);
    EXPECT_EQ(app.LoadSkinImage(0, nullptr), nullptr);
    app.LoadResources();
    EXPECT_EQ(GetSkinImageCache(), &app.SkinCache());
    EXPECT_EQ(GetIconImageCache(), &app.IconCache());
    app.FreeResources();
    EXPECT_EQ(GetSkinImageCache(), nullptr);
    EXPECT_EQ(GetIconImageCache(), nullptr);
}

// ---- pre-translation ----

TEST(FrameworkPreTranslate, AcceleratorsKeepOutOfEditControlsHeldButtonsAndDisabledWindows) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmKeys"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    const HWND main = app.main->GetSafeHwnd();
    const HWND plain =
        CreateWindowEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, main, 1, nullptr);
    const HWND edit = CreateWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE, 0, 30, 50, 20, main, 2, nullptr);
    ASSERT_TRUE(plain && edit);
    struct Case {
        const char* what;
        HWND window;
        UINT message;
        WPARAM key;
        std::vector<int> held;
        bool mainEnabled;
        BOOL fires;
    };
    const Case cases[] = {
        {"Ctrl+O in a plain window", plain, WM_KEYDOWN, 'O', {VK_CONTROL}, true, 1},
        {"Ctrl+O in an edit control", edit, WM_KEYDOWN, 'O', {VK_CONTROL}, true, 0},
        {"Alt+S in an edit control", edit, WM_SYSKEYDOWN, 'S', {VK_MENU}, true, 1},
        {"Ctrl+O with the left button held", plain, WM_KEYDOWN, 'O', {VK_CONTROL, VK_LBUTTON}, true, 0},
        {"Ctrl+O with the second extra button held",
         plain,
         WM_KEYDOWN,
         'O',
         {VK_CONTROL, VK_XBUTTON2},
         true,
         0},
        {"Ctrl+O while the main window is disabled", plain, WM_KEYDOWN, 'O', {VK_CONTROL}, false, 0},
        {"O alone", plain, WM_KEYDOWN, 'O', {}, true, 0},
    };
    for (const Case& c : cases) {
        BYTE keys[256] = {};
        for (int k : c.held)
            keys[k] = 0x80;
        SetKeyboardState(keys);
        EnableWindow(main, c.mainEnabled ? 1 : 0);
        MSG msg{};
        msg.hwnd = c.window;
        msg.message = c.message;
        msg.wParam = c.key;
        EXPECT_EQ(app.PreTranslateMessage(&msg), c.fires) << c.what;
    }
    BYTE none[256] = {};
    SetKeyboardState(none);
    EnableWindow(main, 1);
    app.ExitInstance();
}

namespace {

/// A child that records the wheel messages its pre-translation is offered, and takes them when asked.
class WheelRecorder : public CWnd {
public:
    explicit WheelRecorder(BOOL takes) : m_takes(takes) {}
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_MOUSEWHEEL)
            return 0;
        seen.push_back(msg->hwnd);
        return m_takes;
    }
    std::vector<HWND> seen;

private:
    BOOL m_takes;
};

} // namespace

// A wheel turned while another window has the focus: the window it was addressed to is offered it
// first; when that one leaves it alone, a copy addressed to the window under the pointer goes through
// that window's pre-translation chain.
TEST(FrameworkPreTranslate, TheWheelReachesTheWindowUnderThePointer) {
    FrameworkScratch scratch;
    RecordingApp app(uniqueProduct("LmWheel"), scratch.root / "data");
    ASSERT_TRUE(app.InitInstance());
    app.main->ShowWindow(SW_SHOW);
    WheelRecorder focused(0), under(1);
    ASSERT_TRUE(focused.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 100, 100},
                                 app.main.get(), 1));
    ASSERT_TRUE(under.CreateEx(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, RECT{150, 0, 250, 100},
                               app.main.get(), 2));
    auto pointAt = [&](CWnd& window) {
        POINT p{10, 10};
        ::ClientToScreen(window.m_hWnd, &p);
        FeedMouseMove(p);
    };
    auto wheel = [&] {
        MSG msg{};
        msg.hwnd = focused.m_hWnd;
        msg.message = WM_MOUSEWHEEL;
        msg.wParam = MAKEWPARAM(0, 120);
        return app.PreTranslateMessage(&msg);
    };

    pointAt(under);
    EXPECT_TRUE(wheel());
    EXPECT_EQ(focused.seen, std::vector<HWND>{focused.m_hWnd});
    EXPECT_EQ(under.seen, std::vector<HWND>{under.m_hWnd}) << "the copy is addressed to the window under it";

    // Over the window it was addressed to: no copy.
    focused.seen.clear();
    under.seen.clear();
    pointAt(focused);
    EXPECT_FALSE(wheel());
    EXPECT_EQ(focused.seen.size(), 1u);
    EXPECT_TRUE(under.seen.empty());
    focused.DestroyWindow();
    under.DestroyWindow();
    app.ExitInstance();
}
