// CWinThread, CWinApp and their message loops, idle processing and profile settings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/dispatch/XExceptionBoundary.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/shell/KnownFolders.h"

namespace {

// Set by the CWinApp constructor and cleared by its destructor. It is atomic because threads other
// than the application's read it through AfxGetApp.
std::atomic<CWinApp*> g_app{nullptr};
// Set by bindToCallingThread on the thread itself, and cleared when threadMain ends or the object
// is destroyed on that thread.
thread_local CWinThread* t_thread = nullptr;

/// A thread message that a nested loop of the application's thread read and dispatched (a menu's, the
/// menu bar's keys, a busy wait) goes to the application's message map, as one its own loop reads does:
/// the request to close on TERM comes that way. Other window threads keep their messages to their own
/// loops (one that waits for a job pumping in a handler would otherwise run the next job inside it).
void dispatchThreadMessage(const MSG& msg) {
    if (CWinThread* thread = AfxGetThread()) {
        // The handler takes a pointer it may write through, so it gets a copy and the caller's
        // message stays as it was.
        MSG copy = msg;
        thread->DispatchThreadMessageEx(&copy);
    }
}

} // namespace

CWinApp* AfxGetApp() {
    return g_app.load();
}

CWinThread* AfxGetThread() {
    if (t_thread)
        return t_thread;
    // The application's constructor records its thread id, so this fallback finds the application
    // on that thread even before AfxWinMain has bound it.
    CWinApp* app = AfxGetApp();
    return app && app->m_nThreadID == GetCurrentThreadId() ? app : nullptr;
}

CWnd* AfxGetMainWnd() {
    // A thread without a main window of its own gets the application's, which may belong to
    // another thread.
    if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd)
        return t->m_pMainWnd;
    CWinApp* app = AfxGetApp();
    return app ? app->m_pMainWnd : nullptr;
}

// ---- CWinThread ----

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()

CWinThread::CWinThread() = default;

// Destroying a joinable std::thread ends the process, and a thread cannot join itself. So it is
// detached when the destructor runs on the thread itself; from elsewhere the destructor blocks
// until the thread is done.
CWinThread::~CWinThread() {
    if (t_thread == this)
        t_thread = nullptr;
    if (_thread.joinable()) {
        if (_thread.get_id() == std::this_thread::get_id())
            _thread.detach();
        else
            _thread.join();
    }
}

// Must run on the thread being bound, since it records that thread's id and thread-local pointer.
// Until then PostThreadMessage has no id to post to and returns 0.
void CWinThread::bindToCallingThread() {
    t_thread = this;
    m_nThreadID = GetCurrentThreadId();
    afx_detail::registerClasses();
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the thread's queue
}

// Returns only after the new thread has bound itself, so its id and queue exist and a message can
// be posted at once. Both arguments are ignored. A finished thread that was not joined still
// counts as taken, and the call returns 0.
BOOL CWinThread::CreateThread(DWORD, UINT) {
    if (_running.load() || _thread.joinable())
        return 0;
    std::mutex lock;
    std::condition_variable ready;
    bool started = false;
    _running = true;
    _thread = std::thread([this, &lock, &ready, &started] {
        bindToCallingThread();
        {
            // Told under the lock: the starter's condition and lock live on its stack, and it may
            // return as soon as it sees the flag.
            std::lock_guard<std::mutex> g(lock);
            started = true;
            ready.notify_one();
        }
        threadMain();
    });
    std::unique_lock<std::mutex> g(lock);
    // The predicate covers a thread that reported before this wait began, as well as spurious
    // wake-ups.
    ready.wait(g, [&] { return started; });
    if (m_bAutoDelete)
        _thread.detach();
    return 1;
}

void CWinThread::threadMain() {
    // This stays the exit code if the guarded body ends before it assigns one. When InitInstance
    // returns 0 there is no message loop and ExitInstance runs directly; otherwise Run calls
    // ExitInstance itself.
    int code = -1;
    xdispatch_detail::runGuarded([] { return std::string("window thread"); },
                                 [&] { code = InitInstance() ? Run() : ExitInstance(); });
    m_nExitCode = code;
    t_thread = nullptr;
    AfxFreeTemporaryObjects();
    // Read before _running drops, because a thread polling that flag may regard the object as
    // finished from then on. With auto-delete the object must have come from new.
    const bool autoDelete = m_bAutoDelete != 0;
    _running = false;
    if (autoDelete)
        delete this;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_nThreadID ? ::PostThreadMessage(m_nThreadID, message, wParam, lParam) : 0;
}

// A negative timeout waits without limit, and 0 just checks once. For a detached thread, or when
// called on the thread itself, there is nothing to join, so it reports at once whether the thread
// has ended.
BOOL CWinThread::WaitForExit(int timeoutMs) {
    if (!_thread.joinable() || _thread.get_id() == std::this_thread::get_id())
        return !_running.load();
    if (timeoutMs >= 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (_running.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (_running.load())
            return 0;
    }
    // After a timed wait _running is already false, so the join covers just the tail of
    // threadMain. Once joined, the object can start a thread again through CreateThread.
    _thread.join();
    return 1;
}

bool CWinThread::HasThread() const {
    return _running.load() || _thread.joinable();
}

// Returning 0 means no message loop, so a thread that wants one must override this and return
// non-zero. CWinApp's own version returns 1.
BOOL CWinThread::InitInstance() {
    return 0;
}

int CWinThread::ExitInstance() {
    AfxFreeTemporaryObjects();
    return m_nExitCode;
}

BOOL CWinThread::OnIdle(LONG count) {
    // The temporary objects are freed on the first call of an idle period; returning 0 then ends
    // the period.
    if (count == 0)
        AfxFreeTemporaryObjects();
    return 0;
}

// Decides whether a message starts a new round of idle work. Paints do not, nor does a mouse move
// that repeats the last one: of two moves at the same point in the same window, the first returns
// 1 and the second 0.
BOOL CWinThread::IsIdleMessage(MSG* msg) {
    if (msg->message == WM_MOUSEMOVE) {
        const bool same = _lastMouseMove.message == WM_MOUSEMOVE && _lastMouseMove.pt == msg->pt &&
                          _lastMouseMove.hwnd == msg->hwnd;
        _lastMouseMove = *msg;
        return same ? 0 : 1;
    }
    return msg->message == WM_PAINT ? 0 : 1;
}

int CWinThread::Run() {
    bool idle = true;
    LONG idleCount = 0;
    MSG msg;
    for (;;) {
        // OnIdle is called with 0, 1, 2 and so on while the queue is empty and it returns
        // non-zero. After that PumpMessage blocks in GetMessage until something arrives.
        while (idle && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++))
                idle = false;
        do {
            if (!PumpMessage())
                return ExitInstance();
            // Tests _current, which PumpMessage filled with the message it took; msg holds only
            // what was peeked.
            if (IsIdleMessage(&_current)) {
                idle = true;
                idleCount = 0;
            }
        } while (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
    }
}

BOOL CWinThread::PumpMessage() {
    MSG msg;
    if (!GetMessage(&msg, nullptr, 0, 0)) {
        // WM_QUIT carries the exit code in wParam, and ExitInstance later returns it from
        // m_nExitCode.
        m_nExitCode = static_cast<int>(msg.wParam);
        return 0;
    }
    // Copied before AfxPreTranslateMessage gets a pointer through which it could change msg,
    // because Run looks at this copy afterwards.
    _current = msg;
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return 1;
}

BOOL CWinThread::DispatchThreadMessageEx(MSG* msg) {
    AfxCall call;
    call.message = msg->message;
    call.wParam = msg->wParam;
    call.lParam = msg->lParam;
    return DispatchToMap(AfxEntryKind::threadMessage, call) ? 1 : 0;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
    if (!msg)
        return 0;
    // A message without a window cannot be dispatched to a window procedure, so it goes to the
    // thread's own message map.
    if (!msg->hwnd)
        return DispatchThreadMessageEx(msg);
    CWnd* main = AfxGetMainWnd();
    HWND mainHwnd = AfxGetSafeHwnd(main);
    if (CWnd::WalkPreTranslateTree(mainHwnd, msg))
        return 1;
    // Windows outside the main window's tree (modeless dialogs) still get its accelerators,
    // unless the walk above passed the main window already.
    if (main && mainHwnd) {
        bool visited = false;
        // Climbs from the target window to see whether the main window is itself or an ancestor.
        // If so, the walk has already offered it the message, and a second offer could handle one
        // key twice.
        for (HWND h = msg->hwnd; h && !visited; h = ::GetParent(h))
            visited = h == mainHwnd;
        if (!visited)
            return main->PreTranslateMessage(msg);
    }
    return 0;
}

// ---- command lines ----

std::u16string AfxJoinCommandLine(int argc, char** argv) {
    std::u16string line;
    for (int i = 1; i < argc; ++i) {
        const std::u16string arg = utf8ToUTF16(argv[i] ? argv[i] : "");
        if (!line.empty())
            line += u' ';
        // Quotes keep an empty argument visible and one with blanks in one piece: the arguments x,
        // an empty one and a b become x "" "a b". The program name in argv[0] is left out.
        const bool quote = arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos;
        if (!quote) {
            line += arg;
            continue;
        }
        line += u'"';
        for (char16_t c : arg) {
            if (c == u'"')
                line += u'\\';
            line += c;
        }
        line += u'"';
    }
    return line;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    // The application object must be constructed before this call, as its constructor is what
    // makes AfxGetApp find it.
    if (!app)
        return -1;
    app->bindToCallingThread();
    const THREADMSGPROC previous = SetThreadMessageProc(dispatchThreadMessage);
    int code = -1;
    xdispatch_detail::runGuarded([] { return std::string("application"); },
                                 [&] {
                                     if (argc > 0 && argv && argv[0]) {
                                         std::string exe = argv[0];
                                         // Without a slash find_last_of returns npos, and npos + 1
                                         // wraps to 0, which keeps the whole name. /usr/bin/tool
                                         // and tool both give tool.
                                         exe = exe.substr(exe.find_last_of('/') + 1);
                                         app->_exeName = CString::fromUTF8(exe);
                                         app->m_pszExeName = app->_exeName;
                                         if (!app->m_pszAppName) {
                                             app->_appName = app->_exeName;
                                             app->m_pszAppName = app->_appName;
                                         }
                                     }
                                     app->_cmdLine = AfxJoinCommandLine(argc, argv);
                                     // Points into _cmdLine, so it holds only as long as that
                                     // string is not changed.
                                     app->m_lpCmdLine = app->_cmdLine.data();
                                     code = app->InitInstance() ? app->Run() : app->ExitInstance();
                                 });
    SetThreadMessageProc(previous);
    return code;
}

// ---- CWinApp ----

CWinApp::CWinApp(LPCWSTR appName) {
    if (appName) {
        _appName = appName;
        m_pszAppName = _appName;
    }
    m_nThreadID = GetCurrentThreadId();
    m_bAutoDelete = 0;
    // The most recently constructed application is the one AfxGetApp returns.
    g_app.store(this);
}

CWinApp::~CWinApp() {
    delete m_pRecentFileList;
    CWinApp* self = this;
    // Clears the pointer only if it still names this object, so a later application stays
    // registered. The exchange may overwrite its first argument, hence the local.
    g_app.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() {
    return 1;
}

int CWinApp::ExitInstance() {
    if (m_pRecentFileList)
        SaveStdProfileSettings();
    return CWinThread::ExitInstance();
}

int CWinApp::Run() {
    return CWinThread::Run();
}

// The key is only stored here; loadProfile builds its default path from the application name.
void CWinApp::SetRegistryKey(LPCWSTR maker) {
    _registryKey = maker ? maker : u"";
    m_pszRegistryKey = _registryKey;
}

// Reads the file once, on the first profile access, and a failed attempt is not repeated. A custom
// m_pszProfileName must therefore be set before that access.
void CWinApp::loadProfile() {
    if (_profileLoaded)
        return;
    _profileLoaded = true;
    if (!m_pszProfileName) {
        const std::string data = shell::knownFolderPath(shell::KnownFolder::localAppData);
        const CString name = m_pszAppName ? CString(m_pszAppName) : CString(u"Application");
        if (data.empty())
            return;
        _profileName = CString::fromUTF8(data + "/") + name + u"/profile.ini";
        m_pszProfileName = _profileName;
    }
    _profile.clear();
    std::ifstream in(CString(m_pszProfileName).utf8());
    std::string line;
    std::u16string section;
    size_t total = 0;
    // A settings file is outside input: long lines and huge files are cut off, not trusted.
    while (std::getline(in, line) && total < (1u << 20)) {
        total += line.size() + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const size_t end = line.find(']');
            if (end != std::string::npos)
                section = CString::fromUTF8(line.substr(1, end - 1)).str();
            continue;
        }
        // Splits at the first equals sign, so a=b=c is entry a with value b=c. Entries that come
        // before any section header are dropped.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty())
            continue;
        std::string value;
        // Undoes the escapes saveProfile writes, and the two must stay in step. A backslash at the
        // very end of the line is kept as it is.
        for (size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char n = line[++i];
                value += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
            } else {
                value += line[i];
            }
        }
        _profile[section][CString::fromUTF8(line.substr(0, eq)).str()] = CString::fromUTF8(value).str();
    }
}

// Rewrites the whole file from _profile, so comment lines that loadProfile skipped do not survive
// a save.
bool CWinApp::saveProfile() {
    if (!m_pszProfileName)
        return false;
    const std::string path = CString(m_pszProfileName).utf8();
    const std::string folder = path.substr(0, path.find_last_of('/'));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    chmod(folder.c_str(), 0700);
    std::string text;
    for (const auto& [section, entries] : _profile) {
        text += "[" + CString(section).utf8() + "]\n";
        for (const auto& [entry, value] : entries) {
            std::string v;
            // Escaping keeps each value on one line and protects its backslashes. Written bare,
            // C:\new would be read back as C: followed by a line break and ew.
            for (char c : CString(value).utf8())
                v += c == '\n'   ? std::string("\\n")
                     : c == '\r' ? std::string("\\r")
                     : c == '\\' ? std::string("\\\\")
                                 : std::string(1, c);
            text += CString(entry).utf8() + "=" + v + "\n";
        }
        text += "\n";
    }
    // Written beside and renamed over: a crash never leaves half a file.
    const std::string temp = path + ".tmp" + std::to_string(getpid());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // The data is flushed to disk before the rename gives it the real name. A short write counts
    // as a failure, and the previous file then stays in place.
    const bool ok =
        write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

CString CWinApp::GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
    loadProfile();
    if (section && entry) {
        auto s = _profile.find(section);
        if (s != _profile.end()) {
            auto e = s->second.find(entry);
            // An entry stored as an empty string is returned as empty; the default is for entries
            // that are absent.
            if (e != s->second.end())
                return CString(e->second);
        }
    }
    return CString(defaultValue ? defaultValue : u"");
}

BOOL CWinApp::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
    loadProfile();
    if (!section)
        return 0;
    // A null entry removes the whole section, a null value just the one entry. The change stays in
    // memory even when the save fails and 0 is returned.
    if (!entry)
        _profile.erase(section);
    else if (!value)
        _profile[section].erase(entry);
    else
        _profile[section][entry] = value;
    return saveProfile() ? 1 : 0;
}

UINT CWinApp::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) {
    const CString text = GetProfileString(section, entry, nullptr);
    if (text.IsEmpty())
        return static_cast<UINT>(defaultValue);
    const std::string s = text.utf8();
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // The whole text has to be a decimal number: 12x gives the default. A stored -1 comes back as
    // 4294967295, which the caller casts to int.
    return end && *end == 0 ? static_cast<UINT>(v) : static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
    CString text;
    text.Format(u"%d", value);
    return WriteProfileString(section, entry, text);
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, std::vector<BYTE>* data) {
    const CString text = GetProfileString(section, entry, nullptr);
    if (text.IsEmpty() || text.GetLength() % 2 != 0 || !data)
        return 0;
    std::vector<BYTE> out;
    for (int i = 0; i < text.GetLength(); i += 2) {
        auto hex = [](char16_t c) -> int {
            // Accepts just the upper-case digits that WriteProfileBinary produces. AF gives 10 *
            // 16 + 15 = 175; any other character fails the call and leaves the caller's data
            // untouched.
            return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
        };
        const int hi = hex(text[i]), lo = hex(text[i + 1]);
        if (hi < 0 || lo < 0)
            return 0;
        out.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    *data = std::move(out);
    return 1;
}

// A size of 0 stores an empty string, which GetProfileBinary reports as no data.
BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT size) {
    CString text;
    for (UINT i = 0; i < size; ++i)
        text.AppendFormat(u"%02X", static_cast<unsigned>(data[i]));
    return WriteProfileString(section, entry, text);
}

void CWinApp::LoadStdProfileSettings(UINT maxFiles) {
    // The old list goes without being written, so unsaved additions are lost unless
    // SaveStdProfileSettings ran first.
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (maxFiles == 0)
        return;
    m_pRecentFileList = new CRecentFileList(u"Recent File List", u"File%d", static_cast<int>(maxFiles));
    m_pRecentFileList->ReadList();
}

void CWinApp::SaveStdProfileSettings() {
    if (m_pRecentFileList)
        m_pRecentFileList->WriteList();
}

void CWinApp::AddToRecentFileList(LPCWSTR path) {
    if (m_pRecentFileList && path && *path)
        m_pRecentFileList->Add(path);
}

// ---- CRecentFileList ----

CRecentFileList::CRecentFileList(LPCWSTR section, LPCWSTR entryFormat, int maxSize)
    : _section(section), _entryFormat(entryFormat), _max(std::max(1, maxSize)) {}

void CRecentFileList::Add(LPCWSTR path) {
    if (!path || !*path)
        return;
    const CString p(path);
    // Removing an equal path first moves it to the front without a duplicate. With room for three,
    // adding c to a, b, c gives c, a, b; adding d then gives d, c, a.
    _files.erase(std::remove(_files.begin(), _files.end(), p), _files.end());
    _files.insert(_files.begin(), p);
    if (static_cast<int>(_files.size()) > _max)
        _files.resize(static_cast<size_t>(_max));
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < GetSize())
        _files.erase(_files.begin() + index);
}

void CRecentFileList::ReadList() {
    _files.clear();
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    for (int i = 0; i < _max; ++i) {
        CString entry;
        entry.Format(_entryFormat, i + 1);
        const CString path = app->GetProfileString(_section, entry, nullptr);
        // Gaps in the numbering close up: with File1 and File3 stored, the list holds two paths.
        if (!path.IsEmpty())
            _files.push_back(path);
    }
}

void CRecentFileList::WriteList() {
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    // Clears the section first, or a list that has become shorter would leave its old
    // higher-numbered entries behind. Each write saves the file, so three paths cause four saves.
    app->WriteProfileString(_section, nullptr, nullptr);
    for (int i = 0; i < GetSize(); ++i) {
        CString entry;
        entry.Format(_entryFormat, i + 1);
        app->WriteProfileString(_section, entry, _files[static_cast<size_t>(i)]);
    }
}
