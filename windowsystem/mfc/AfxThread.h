#pragma once
// Threads with their own message queue and the application object: CWinThread runs
// InitInstance, a message loop with idle processing and ExitInstance on a thread of its own;
// CWinApp is the program's thread object (the main thread), with its name, command line, profile
// settings (kept in a settings file of the user's data folder) and recent-file list.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "windowsystem/mfc/AfxWnd.h"

/// A thread with a message queue and a message map of thread messages.
class CWinThread : public CCmdTarget {
public:
    CWinThread();
    ~CWinThread() override;

    /// Starts the thread: its queue exists when this returns (so PostThreadMessage works at once);
    /// then InitInstance, Run and ExitInstance run on it. FALSE when it is already running.
    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
    /// Posts a thread message (FALSE before the thread runs or after it ended).
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
    /// Waits until the thread has ended (negative: no limit); TRUE when it has. Not on the thread itself.
    BOOL WaitForExit(int timeoutMs = -1);
    /// True from CreateThread until the ended thread has been waited for.
    bool HasThread() const;

    /// Starts the thread's work; FALSE ends the thread (ExitInstance still runs).
    virtual BOOL InitInstance();
    /// The thread's last step; its result is the thread's exit code.
    virtual int ExitInstance();
    /// The message loop: idle processing while the queue is empty, PumpMessage otherwise, until
    /// WM_QUIT; then ExitInstance.
    virtual int Run();
    /// Retrieves one message and hands it on (PreTranslateMessage, else translate and dispatch);
    /// FALSE for WM_QUIT.
    virtual BOOL PumpMessage();
    /// Thread messages go to the message map; then the window chain from the message's window
    /// up to the main window; a window outside the main window's tree also offers it to the main
    /// window. TRUE when handled.
    virtual BOOL PreTranslateMessage(MSG* msg);
    /// Idle work while the queue is empty; called with 0, 1, 2... until it returns FALSE. The base
    /// frees the temporary window objects on the first call and then returns FALSE.
    virtual BOOL OnIdle(LONG count);
    /// Whether a message ends idleness (mouse moves at the same place and WM_PAINT do not).
    virtual BOOL IsIdleMessage(MSG* msg);
    /// Offers a thread message to the message map; TRUE when an entry handled it.
    BOOL DispatchThreadMessageEx(MSG* msg);

    CWnd* GetMainWnd() const { return m_pMainWnd; }

    CWnd* m_pMainWnd = nullptr; ///< the thread's main window; its destruction ends the loop
    BOOL m_bAutoDelete = 1;     ///< delete the object when the thread ends
    DWORD m_nThreadID = 0;      ///< the thread's id once it runs
    int m_nExitCode = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    friend int AfxWinMain(int argc, char** argv);
    void threadMain();
    /// Makes this the calling thread's thread object.
    void bindToCallingThread();
    std::thread _thread;
    std::atomic<bool> _running{false};
    MSG _lastMouseMove;
    MSG _current;
};

/// The recent-file list of the application: most recent first.
class CRecentFileList {
public:
    CRecentFileList(LPCWSTR section, LPCWSTR entryFormat, int maxSize);
    int GetSize() const { return static_cast<int>(_files.size()); }
    int GetMaxSize() const { return _max; }
    const CString& operator[](int index) const { return _files.at(static_cast<size_t>(index)); }
    /// Adds a path at the front (an equal entry is moved there); the list keeps at most its size.
    void Add(LPCWSTR path);
    void Remove(int index);
    void ReadList();
    void WriteList();

private:
    CString _section;
    CString _entryFormat;
    int _max;
    std::vector<CString> _files;
};

/// The application: the program's own thread object, made once as a static object.
class CWinApp : public CWinThread {
public:
    /// Registers the object as the application (AfxGetApp); `appName` null: the program file's name.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    LPCWSTR m_pszAppName = nullptr;     ///< the application's name
    LPCWSTR m_pszRegistryKey = nullptr; ///< the maker's name given to SetRegistryKey
    LPCWSTR m_pszProfileName = nullptr; ///< the settings file holding the profile settings
    LPCWSTR m_pszExeName = nullptr;     ///< the program file's name without folder
    LPWSTR m_lpCmdLine = nullptr;       ///< the arguments as one line (quoted where needed)
    int m_nCmdShow = SW_SHOWNORMAL;
    CRecentFileList* m_pRecentFileList = nullptr;

    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;

    /// Records the maker's name. The profile settings are kept in the application's data folder
    /// either way: $XDG_DATA_HOME/<application name>/profile.ini (made 0700/0600 when written).
    void SetRegistryKey(LPCWSTR maker);
    /// Reads the recent-file list (at most `maxFiles` entries, section "Recent File List").
    void LoadStdProfileSettings(UINT maxFiles = 4);
    /// Writes the recent-file list.
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(LPCWSTR path);

    UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
    BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
    CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr);
    /// Writes a value; a null value removes the entry, a null entry the whole section. The file is
    /// replaced atomically. FALSE when it cannot be written.
    BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
    BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, std::vector<BYTE>* data);
    BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, const BYTE* data, UINT size);

private:
    friend int AfxWinMain(int argc, char** argv);
    void loadProfile();
    bool saveProfile();
    CString _appName, _registryKey, _profileName, _exeName;
    std::u16string _cmdLine;
    bool _profileLoaded = false;
    std::map<std::u16string, std::map<std::u16string, std::u16string>> _profile;
};

/// The application object (null before it is made).
CWinApp* AfxGetApp();
/// The calling thread's thread object: the one it runs for, else the application.
CWinThread* AfxGetThread();
/// The main window of the calling thread's thread object, else of the application.
CWnd* AfxGetMainWnd();
/// Runs the application object on the calling thread: command line, InitInstance, Run (or
/// ExitInstance when InitInstance failed); returns the exit code.
int AfxWinMain(int argc, char** argv);
/// Joins argv[1..] into one command line: arguments with blanks, tabs or quotes are quoted, inner
/// quotes doubled by a backslash.
std::u16string AfxJoinCommandLine(int argc, char** argv);
