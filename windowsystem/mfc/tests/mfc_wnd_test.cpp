// Message maps, binding window objects, reflection, the pre-translation chain, threads with
// their own queues and the application's profile settings.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

// Shared record of handler calls, in call order. The tests compare the whole vector, so an extra
// call fails as surely as a missing one, and each step that is checked starts from a cleared log.
// It has no lock: the window handlers that write to it run on the test's thread, while Worker
// keeps its own counters.
std::vector<std::string> g_log;

// Supplies the base entries of the map lookup. DerivedWnd replaces one of them, WM_USER + 1, and
// reaches the others through the chain of maps.
class BaseWnd : public CWnd {
public:
    // The result 11 differs from the derived handler's 22, so the value SendMessage returns tells
    // which of the two ran.
    LRESULT OnUser(WPARAM, LPARAM) {
        g_log.push_back("base:USER");
        return 11;
    }
    void OnSizeMsg(UINT type, int cx, int cy) {
        g_log.push_back("size:" + std::to_string(type) + ":" + std::to_string(cx) + "x" + std::to_string(cy));
    }
    // Returning 0 lets creation go on; -1 would make CreateEx fail.
    int OnCreateMsg(CREATESTRUCT* cs) {
        g_log.push_back("create:" + CString(cs->lpszName).utf8());
        return 0;
    }
    // Default() passes the message on and returns its result. Returning 0 here instead would stop
    // the window's creation.
    LRESULT OnNcCreate(WPARAM, LPARAM) {
        g_log.push_back("nccreate");
        return Default();
    }
    void OnOpen() { g_log.push_back("command:100"); }
    void OnEditChange() { g_log.push_back("parent:EN_CHANGE"); }
    void OnEditUpdate() { g_log.push_back("parent:EN_UPDATE"); }
    // Last call the object gets for its window. It only logs and deletes nothing, because the test
    // keeps the object on its stack.
    void PostNcDestroy() override { g_log.push_back("postncdestroy"); }
    DECLARE_MESSAGE_MAP()
};

// The control entries are bound to id 5, the id the test gives its edit, so notifications from
// other children do not match them.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
afx::onMessage(WM_NCCREATE, &BaseWnd::OnNcCreate), afx::onCreate(&BaseWnd::OnCreateMsg),
    afx::onMessage(WM_USER + 1, &BaseWnd::OnUser), afx::onSize(&BaseWnd::OnSizeMsg),
    afx::onCommand(100, &BaseWnd::OnOpen), afx::onControl(EN_CHANGE, 5, &BaseWnd::OnEditChange),
    afx::onControl(EN_UPDATE, 5, &BaseWnd::OnEditUpdate),
    END_MESSAGE_MAP()

        class DerivedWnd : public BaseWnd {
public:
    // Not virtual: it wins over BaseWnd::OnUser only because the derived map is searched before
    // the base map.
    LRESULT OnUser(WPARAM, LPARAM) {
        g_log.push_back("derived:USER");
        return 22;
    }
    // What is written through result becomes the return value of SendMessage(WM_NOTIFY), hence the
    // 5 the test expects.
    void OnClick(NMHDR* nm, LRESULT* result) {
        g_log.push_back("notify:" + std::to_string(nm->idFrom));
        *result = 5;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
afx::onMessage(WM_USER + 1, &DerivedWnd::OnUser), afx::onNotify(NM_CLICK, 7, &DerivedWnd::OnClick),
    END_MESSAGE_MAP()

    /// An edit that handles its own EN_CHANGE but lets its parent see it too, and keeps EN_UPDATE.
    class ReflectingEdit : public CEdit {
public:
    // Returning 0 means the notification is not finished here, so the parent's handler for it runs
    // next.
    BOOL OnChange() {
        g_log.push_back("edit:EN_CHANGE");
        return 0;
    }
    // The plain reflected form has no result to return: handling EN_UPDATE ends it, and
    // BaseWnd::OnEditUpdate is not called.
    void OnUpdate() { g_log.push_back("edit:EN_UPDATE"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ReflectingEdit, CEdit)
afx::onControlReflectEx(EN_CHANGE, &ReflectingEdit::OnChange),
    afx::onControlReflect(EN_UPDATE, &ReflectingEdit::OnUpdate), END_MESSAGE_MAP()

} // namespace

TEST(MessageMap, EntriesBaseMapsReflectionAndBinding) {
    g_log.clear();
    DerivedWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    // The object was bound before the window's first message.
    EXPECT_EQ(g_log, (std::vector<std::string>{"nccreate", "create:Main", "size:0:300x200"}));
    g_log.clear();
    EXPECT_EQ(wnd.SendMessage(WM_USER + 1), 22) << "the derived class's entry first";
    EXPECT_EQ(wnd.SendMessage(WM_COMMAND, MAKEWPARAM(100, 0)), 1) << "a menu command";
    // The high word is 1 for an accelerator and 0 for a menu. Both reach the same entry, which is
    // why "command:100" is logged twice.
    wnd.SendMessage(WM_COMMAND, MAKEWPARAM(100, 1)); // an accelerator
    NMHDR nm;
    nm.idFrom = 7;
    nm.code = NM_CLICK;
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 7, reinterpret_cast<LPARAM>(&nm)), 5);
    nm.idFrom = 8;
    EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 8, reinterpret_cast<LPARAM>(&nm)), 0) << "another id: no entry";
    EXPECT_EQ(g_log, (std::vector<std::string>{"derived:USER", "command:100", "command:100", "notify:7"}));
    g_log.clear();

    // Reflection: the edit sees its notifications first; EN_UPDATE stays with it, EN_CHANGE goes on.
    ReflectingEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE, CRect(10, 10, 100, 30), &wnd, 5));
    // One typed character raises EN_UPDATE and then EN_CHANGE. The missing "parent:EN_UPDATE" in
    // the expected log is what shows that reflection kept it.
    edit.SendMessage(WM_CHAR, u'a');
    EXPECT_EQ(g_log, (std::vector<std::string>{"edit:EN_UPDATE", "edit:EN_CHANGE", "parent:EN_CHANGE"}));

    // Temporary objects stand for windows without one and go with the idle processing.
    HWND raw = CreateWindowEx(0, WC_STATIC, u"raw", WS_CHILD, 0, 0, 10, 10, wnd.m_hWnd, 9, nullptr);
    // No object was attached to this handle, so FromHandle makes a temporary one. The permanent
    // lookup still finds nothing, while GetDlgItem returns the same temporary object.
    CWnd* temp = CWnd::FromHandle(raw);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    EXPECT_EQ(wnd.GetDlgItem(9), temp);
    EXPECT_EQ(wnd.GetDlgItem(5), &edit);
    // The temp pointer must not be used after this call; only the raw handle is still good to
    // test.
    AfxFreeTemporaryObjects();
    EXPECT_TRUE(IsWindow(raw)) << "freeing a temporary object leaves its window";

    // Destroying the window unbinds the object first and tells it.
    g_log.clear();
    // The edit is a child of this window, so its window goes too and its m_hWnd is cleared. It
    // logs nothing itself, which leaves the one entry from wnd.
    wnd.DestroyWindow();
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    EXPECT_EQ(edit.m_hWnd, nullptr);
    EXPECT_EQ(g_log, (std::vector<std::string>{"postncdestroy"}));

    // An object destroyed first takes its window with it.
    auto owned = std::make_unique<CWnd>();
    owned->CreateEx(0, nullptr, u"Owned", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
    // The handle is copied out first, because the object that holds it is gone after reset().
    HWND h = owned->m_hWnd;
    owned.reset();
    EXPECT_FALSE(IsWindow(h));
}

namespace {

/// A window that records its PreTranslateMessage calls and takes the message when told.
class Translating : public CWnd {
public:
    Translating(std::string n, bool take = false) : name(std::move(n)), takes(take) {}
    // Logs before deciding, so the window that takes a message is also in the visited list. Only
    // WM_KEYDOWN can be taken; a WM_CHAR passes through the same window.
    BOOL PreTranslateMessage(MSG* msg) override {
        g_log.push_back(name);
        return takes && msg->message == WM_KEYDOWN ? 1 : 0;
    }
    std::string name;
    bool takes;
};

} // namespace

TEST(PreTranslate, TheChainWalksFromTheWindowToItsTopLevelOwner) {
    g_log.clear();
    Translating main("main"), panel("panel", true), button("button"), popup("popup");
    main.CreateEx(0, nullptr, u"", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 300), nullptr, 0);
    panel.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 200), &main, 1);
    button.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 20), &panel, 2);
    popup.CreateEx(0, nullptr, u"", WS_POPUP, CRect(0, 0, 50, 50), &main, 0);
    // The walk includes the stop window and ends early when a window takes the message. For
    // WM_KEYDOWN from the button, the button declines, the panel takes it and main is not asked,
    // giving 1 and {"button", "panel"}.
    struct Case {
        HWND from, stop;
        UINT message;
        BOOL handled;
        std::vector<std::string> visited;
    } cases[] = {
        {button.m_hWnd, main.m_hWnd, WM_CHAR, 0, {"button", "panel", "main"}},
        {button.m_hWnd, main.m_hWnd, WM_KEYDOWN, 1, {"button", "panel"}},
        {button.m_hWnd, panel.m_hWnd, WM_CHAR, 0, {"button", "panel"}},
        {popup.m_hWnd, main.m_hWnd, WM_CHAR, 0, {"popup", "main"}}, // a popup's parent is its owner
    };
    for (const Case& c : cases) {
        MSG msg{};
        msg.hwnd = c.from;
        msg.message = c.message;
        EXPECT_EQ(CWnd::WalkPreTranslateTree(c.stop, &msg), c.handled);
        EXPECT_EQ(g_log, c.visited);
        g_log.clear();
    }
    main.DestroyWindow();
}

namespace {

constexpr UINT kJob = WM_APP + 1;

// The counters are atomic because the test reads idles while the thread runs. The jobs vector is
// plain, so it may be read only after WaitForExit has succeeded.
class Worker : public CWinThread {
public:
    // The tests keep workers on the stack, so the thread must not delete its object when it ends.
    Worker() { m_bAutoDelete = 0; }
    // A result of 0 skips the message loop and goes straight to ExitInstance. The start flag must
    // therefore be set before CreateThread.
    BOOL InitInstance() override {
        inits++;
        return start;
    }
    // The base's result is returned so that the quit message's code, 7, ends up in m_nExitCode.
    int ExitInstance() override {
        exits++;
        return CWinThread::ExitInstance();
    }
    // A count of 0 marks the start of an idle period, so idles counts periods rather than calls.
    // Returning 0 asks for no more idle calls, and the thread then waits for a message.
    BOOL OnIdle(LONG count) override {
        if (count == 0)
            idles++;
        CWinThread::OnIdle(count);
        return 0;
    }
    // Job 3 ends the loop. PostQuitMessage acts on the calling thread, so it has to be called here
    // and not from the test.
    void OnJob(WPARAM w, LPARAM) {
        jobs.push_back(static_cast<int>(w));
        if (w == 3)
            PostQuitMessage(7);
    }
    BOOL start = 1;
    std::atomic<int> inits{0}, exits{0}, idles{0};
    std::vector<int> jobs;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Worker, CWinThread)
afx::onThreadMessage(kJob, &Worker::OnJob), END_MESSAGE_MAP()

} // namespace

TEST(WinThread, OwnQueueThreadMessagesAndExitCode) {
    Worker worker;
    ASSERT_TRUE(worker.CreateThread());
    // The queue exists when CreateThread returns: posting at once works.
    EXPECT_TRUE(worker.PostThreadMessage(kJob, 1, 0));
    // With its queue empty the thread idles before the next messages come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Jobs 2 and 3 are held back until the worker has idled, which shows that a waiting thread
    // wakes for new messages. The deadline keeps a worker that does not idle from hanging the
    // test.
    while (worker.idles.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (WPARAM i = 2; i <= 3; ++i)
        EXPECT_TRUE(worker.PostThreadMessage(kJob, i, 0));
    ASSERT_TRUE(worker.WaitForExit(5000));
    EXPECT_EQ(worker.jobs, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(worker.m_nExitCode, 7) << "the quit message's code";
    EXPECT_EQ(worker.inits.load(), 1);
    EXPECT_EQ(worker.exits.load(), 1);
    EXPECT_GE(worker.idles.load(), 1);
    EXPECT_FALSE(worker.PostThreadMessage(kJob, 4, 0)) << "an ended thread has no queue";

    Worker refusing;
    refusing.start = 0;
    ASSERT_TRUE(refusing.CreateThread());
    ASSERT_TRUE(refusing.WaitForExit(5000));
    EXPECT_EQ(refusing.exits.load(), 1) << "ExitInstance runs after a failed InitInstance";
    EXPECT_TRUE(refusing.jobs.empty());
}

namespace {

// Gives each test an empty data directory of its own by pointing XDG_DATA_HOME at it, so that
// profile files do not mix with the user's or with another test's.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/lm-profile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied at once, since the setenv below may invalidate the pointer from getenv. hadOld
        // keeps an unset variable apart from an empty one, so TearDown can restore either.
        saved = old ? old : "";
        hadOld = old != nullptr;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(root);
    }
    std::string root, saved;
    bool hadOld = false;
};

/// An application whose main window closes as soon as the loop runs.
class ClosingApp : public CWinApp {
public:
    // This name selects the profile's directory, LmProfileApp under the data home. The key passed
    // to SetRegistryKey does not appear in that path.
    ClosingApp() : CWinApp(u"LmProfileApp") {}
    BOOL InitInstance() override {
        SetRegistryKey(u"Lumiderma");
        LoadStdProfileSettings(3);
        auto* w = new CWnd;
        w->CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0);
        m_pMainWnd = w;
        // mainWindow owns the window object; m_pMainWnd only points to it.
        mainWindow.reset(w);
        // Posted rather than sent, so the close is handled once the loop runs and not inside
        // InitInstance.
        w->PostMessage(WM_CLOSE);
        commandLine = m_lpCmdLine ? CString(m_lpCmdLine).utf8() : "";
        return 1;
    }
    std::unique_ptr<CWnd> mainWindow;
    std::string commandLine;
};

} // namespace

TEST_F(ProfileTest, SettingsFileRecentFilesAndTheMainLoop) {
    {
        // The scope ends this application before the next one loads, so the later values have to
        // come from the file.
        ClosingApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        char arg0[] = "/opt/lm/Lumiderma", arg1[] = "/photos/a b.jpg", arg2[] = "plain",
             arg3[] = "say \"hi\"";
        char* argv[] = {arg0, arg1, arg2, arg3};
        // The main window's destruction ends the loop; the exit code is the quit message's.
        EXPECT_EQ(AfxWinMain(4, argv), 0);
        // The program name is left out. An argument with a space is put in quotes, inner quotes
        // get a backslash, and a plain word stays bare.
        EXPECT_EQ(app.commandLine, "\"/photos/a b.jpg\" plain \"say \\\"hi\\\"\"");
        EXPECT_EQ(CString(app.m_pszExeName).utf8(), "Lumiderma");
        // The line break in the value checks that it does not split the entry in a file that is
        // read line by line.
        EXPECT_TRUE(app.WriteProfileString(u"Window", u"Pos", u"1,2\n3"));
        EXPECT_TRUE(app.WriteProfileInt(u"Window", u"Max", -1));
        const BYTE blob[] = {0x00, 0xAB, 0xFF};
        EXPECT_TRUE(app.WriteProfileBinary(u"Data", u"Blob", blob, 3));
        // The list holds 3 and puts the newest first. After three files it is 3,2,1; adding 2
        // again moves it to the front, 2,3,1; adding 4 drops the oldest, leaving 4,2,3.
        for (const char16_t* f : {u"/p/1.jpg", u"/p/2.jpg", u"/p/3.jpg", u"/p/2.jpg", u"/p/4.jpg"})
            app.AddToRecentFileList(f);
        app.SaveStdProfileSettings();
    }
    const std::string file = root + "/LmProfileApp/profile.ini";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Read and write for the owner and nothing else: one further permission bit would fail this
    // equality.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    {
        CWinApp again(u"LmProfileApp");
        again.LoadStdProfileSettings(3);
        ASSERT_NE(again.m_pRecentFileList, nullptr);
        std::vector<std::string> recent;
        for (int i = 0; i < again.m_pRecentFileList->GetSize(); ++i)
            recent.push_back((*again.m_pRecentFileList)[i].utf8());
        EXPECT_EQ(recent, (std::vector<std::string>{"/p/4.jpg", "/p/2.jpg", "/p/3.jpg"}));
        EXPECT_EQ(again.GetProfileString(u"Window", u"Pos").utf8(), "1,2\n3");
        // The value comes back unsigned, so the cast is needed to compare it with -1. The default
        // of 5 applies only to an entry that is missing.
        EXPECT_EQ(static_cast<int>(again.GetProfileInt(u"Window", u"Max", 5)), -1);
        EXPECT_EQ(again.GetProfileInt(u"Window", u"Missing", 5), 5u);
        std::vector<BYTE> data;
        EXPECT_TRUE(again.GetProfileBinary(u"Data", u"Blob", &data));
        EXPECT_EQ(data, (std::vector<BYTE>{0x00, 0xAB, 0xFF}));
        // A null key removes the whole section, so Pos falls back to the default given in the next
        // call.
        EXPECT_TRUE(again.WriteProfileString(u"Window", nullptr, nullptr));
        EXPECT_EQ(again.GetProfileString(u"Window", u"Pos", u"gone").utf8(), "gone");
    }
    // A damaged file is read as far as it makes sense.
    std::ofstream(file) << "junk line\n[Broken\nno=section\n[Ok]\nkey=value\n"
                        << std::string(5000, 'x') << "\n";
    CWinApp third(u"LmProfileApp");
    EXPECT_EQ(third.GetProfileString(u"Ok", u"key").utf8(), "value");
    EXPECT_EQ(third.GetProfileString(u"Broken", u"no").utf8(), "");
}

// Recent files keep their paths byte for byte through the profile file: capitals, dots, spaces,
// non-ASCII letters, bytes that are no UTF-8, and the profile's own characters.
TEST_F(ProfileTest, RecentFilePathsOfEveryKindComeBackAsTheyWere) {
    const std::vector<std::string> paths = {
        "/p/IMG_1234.JPG",
        "/p/Several.Dots.In.It.JpEg",
        "/p dir/with  spaces .jpg",
        "/p/noextension",
        "/p/Caf\xC3\xA9 \xE6\x97\xA5.jpg",
        "/p/latin1\xE9\xFF.JPG",
        "/p/[x]=y;#z\\w.jpg",
        "/p/line\nbreak.jpg",
    };
    {
        CWinApp app(u"LmProfileApp");
        // The limit equals the number of paths, so none is pushed out of the list.
        app.LoadStdProfileSettings(static_cast<UINT>(paths.size()));
        // Each added file goes to the front, so adding them last to first makes the saved list
        // match the order of paths.
        for (auto it = paths.rbegin(); it != paths.rend(); ++it)
            app.AddToRecentFileList(CString::fromUTF8(*it));
        app.SaveStdProfileSettings();
    }
    CWinApp again(u"LmProfileApp");
    again.LoadStdProfileSettings(static_cast<UINT>(paths.size()));
    ASSERT_NE(again.m_pRecentFileList, nullptr);
    std::vector<std::string> recent;
    for (int i = 0; i < again.m_pRecentFileList->GetSize(); ++i)
        recent.push_back((*again.m_pRecentFileList)[i].utf8());
    EXPECT_EQ(recent, paths);
}
