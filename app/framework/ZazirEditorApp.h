#pragma once
// The framework's application object: a generic photo editor that the product specialises. It holds
// the program's identity, folders and files, the single-instance guard, the settings, the
// configuration record, the accelerators, the busy progress, the image caches and the web links, and
// runs the program's start (InitInstance) and stop (ExitInstance) around the message loop. Whatever
// depends on the product goes through the virtual operations below, which the product overrides.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "appbase/settings/AppSettingsFiles.h"
#include "appbase/web/UpdateCheck.h"
#include "appbase/web/WebLinks.h"
#include "controls/dialogs/AboutDlg.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/progress/ProgressWnd.h"
#include "foundation/ipc/XIPCMutex.h"
#include "windowsystem/mfc/AfxThread.h"

class TiXmlElement;

namespace PECTRL {

class CImageProcessThread;

/// The folders and files of the program (UTF-8 paths without a trailing '/'), empty until InitFolders.
struct APP_FOLDERS {
    std::string picturesFolder;    ///< the user's Pictures folder
    std::string desktopFolder;     ///< the user's Desktop folder
    std::string programPath;       ///< the running program file
    std::string programFolder;     ///< its folder; the process's current directory after InitFolders
    std::string dataFolder;        ///< $XDG_DATA_HOME/<product>, per user, 0700 (created)
    std::string userDataFolder;    ///< the same folder
    std::string tempFolder;        ///< data folder + "/temp" (created; emptied at start)
    std::string cacheFolder;       ///< data folder + "/cache" (created; emptied at start)
    std::string languageFolder;    ///< program folder + "/dict"
    std::string skinFolder;        ///< program folder + "/skin"
    std::string iconFolder;        ///< program folder + "/icon"
    std::string helpFolder;        ///< program folder + "/help"
    std::string crashDumpFile;     ///< data folder + "/crash.dmp"
    std::string configsFile;       ///< data folder + "/configs.xml"
    std::string settingsFile;      ///< data folder + "/settings.xml"
    std::string appInfoFile;       ///< data folder + "/appinfo.xml"
    std::string styleFile;         ///< program folder + "/style.xml"
    std::string batchPresetFolder; ///< data folder + "/BatchPresets" (the product creates it)
    std::string metaPresetFolder;  ///< data folder + "/MetaPresets"
};

/// Where InitFolders finds its roots; empty fields are taken from the system (tests set them).
struct APP_FOLDER_ROOTS {
    std::string dataHome;        ///< the folder the data folder is made in ($XDG_DATA_HOME)
    std::string programFolder;   ///< the program folder (the folder of /proc/self/exe)
    bool changeDirectory = true; ///< make the program folder the current directory
};

/// The framework's application object.
class CZazirEditorApp : public CWinApp, public IAboutHost {
public:
    /// Thread message that writes "settings.xml" at once.
    static constexpr UINT WMT_SAVE_SETTINGS = 1129;
    /// Thread message that asks the program to close as its main window's close box does (the
    /// termination signal of the desktop's session sends it).
    static constexpr UINT WMT_CLOSE_REQUEST = WM_APP + 2;
    /// The hand-over message of a later start (wParam the block index, lParam the block size).
    static constexpr UINT WM_HANDOVER_COMMAND_LINE = 1026;
    /// The grace times of the busy wait (ms): opening a photo, rendering for saving or turning files.
    static constexpr uint32_t kOpenGraceMs = 1000;
    static constexpr uint32_t kRenderGraceMs = 500;

    /// `maker` keys the recent-file profile; `product` names the single-instance lock, the hand-over
    /// window class and the data folder; `version` is packed major.minor.patch.build in bytes 3..0.
    CZazirEditorApp(LPCWSTR maker, LPCWSTR product, LPCWSTR edition, LPCWSTR versionText, uint32_t version,
                    LPCWSTR productWord, int firstYear);
    ~CZazirEditorApp() override;

    // ---- the application's thread ----
    BOOL InitInstance() override;
    /// Ordered shut-down; ends the process with the exit code (EndProcess) and so never returns there.
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void AddToRecentFileList(LPCWSTR path) override;

    // ---- the product's operations, in slot order ----
    /// A new configuration record reset to its defaults (the caller owns it).
    virtual AppConfigs* CreateAppConfigs();
    virtual bool IsStandalone() const;
    virtual bool IsPluginInstallerAvailable() const;
    virtual bool IsBatchAvailable() const;
    virtual bool IsHelperPluginAvailable() const;
    virtual bool IsOutputMaskSupported() const;
    /// An allocation of `size` bytes failed; true when memory was freed and it should be tried again.
    virtual bool OnOutOfMemory(size_t size);
    /// The product's keys of "settings.xml" (`root` null without a file).
    virtual bool ReadSettings(const TiXmlElement* root);
    virtual bool WriteSettings(TiXmlElement* root);
    /// A user command (toolbar, menu, accelerator, panel button); the two values go to the main window.
    virtual void OnAppCommand(UINT command, WPARAM wParam, LPARAM lParam);
    void OpenHomePage() override;
    void OpenContactPage() override;
    void OpenFollowPage() override;
    /// Opens a page of the product's web site (help, home...) in the browser; without a web site in the
    /// configuration, or when no browser starts, a message box says so. True when the browser started.
    bool OpenWebPage(const std::string& target);
    /// The About box over `parent` with the program's picture, the maker as the copyright holder, the
    /// version text and the first year; modal.
    void ShowAboutDialog(CWnd* parent);
    /// The work thread the framework starts before StartUp and stops after ShutDown; null: none.
    virtual CImageProcessThread* GetWorkThread();
    /// A later start handed over its command line (arguments after the program name); true: accepted.
    /// It is asked while the main window takes input, and while a job's wait holds it disabled
    /// (IsWaitingForJob): a photo handed over then waits for the job's end.
    virtual bool OnCommandLine(const std::u16string& text);
    /// True when the command line (the arguments after the program) starts a plug-in session rather than
    /// naming files; the framework knows no session.
    virtual bool IsSessionCommandLine(const std::u16string& /*line*/) const { return false; }
    /// Shows the main window in the saved placement.
    virtual void ShowMainWindow();
    /// The product's start step; false ends the start (ExitInstance still runs ShutDown).
    virtual bool StartUp() = 0;
    /// The product's stop step; its result becomes the exit code.
    virtual int ShutDown() = 0;
    virtual void InitFolders();
    virtual bool InitSystem();
    virtual void UninitSystem();
    virtual void LoadResources();
    virtual void FreeResources();
    /// Fills the accelerator list (AddAccelerator); the framework adds none.
    virtual void LoadAccelerators();
    /// Destroys the accelerator table and empties the list.
    virtual void FreeAccelerators();
    /// The last step of ExitInstance: ends the process with the exit code, no destructor running.
    virtual void EndProcess(int exitCode);

    // ---- identity ----
    const std::u16string& MakerName() const { return m_makerName; }
    const std::u16string& ProductName() const { return m_productName; }
    const std::u16string& DisplayName() const { return m_displayName; }
    const std::u16string& VersionText() const { return m_versionText; }
    uint32_t VersionNumber() const { return m_versionNumber; }
    const std::u16string& ProductWord() const { return m_productWord; }
    int FirstYear() const { return m_firstYear; }
    /// "msgwnd_<product>_startup": class name and title of the hand-over window.
    const std::u16string& HandOverClassName() const { return m_handOverClassName; }

    // ---- folders, files and records ----
    const APP_FOLDERS& Folders() const { return m_folders; }
    /// Roots for InitFolders; set before InitInstance.
    void SetFolderRoots(const APP_FOLDER_ROOTS& roots) { m_folderRoots = roots; }
    AppConfigs* Configs() const { return m_pConfigs.get(); }
    SAVE_OPTIONS_EX& SaveOptions() { return m_saveOptions; }
    std::string& SaveColorSpaceName() { return m_saveColorSpaceName; }
    APP_SETTINGS_STATE& SettingsState() { return m_settings; }
    /// The command line's tokens, and those of them that name a path.
    const std::vector<std::u16string>& CommandTokens() const { return m_tokens; }
    const std::vector<std::u16string>& CommandPaths() const { return m_paths; }

    // ---- settings files ----
    /// Reads "settings.xml" (placement, launch times, the product's keys) and marks the settings changed.
    /// A file that exists but cannot be read as settings is set aside (".damaged") with a message.
    bool LoadSettings();
    /// Writes "settings.xml" through a temporary file and a rename.
    bool SaveSettings();
    /// Writes "appinfo.xml".
    bool WriteAppInfo();
    bool SettingsChanged() const { return m_settingsChanged; }

    // ---- accelerators (pre-translation) ----
    /// Appends an entry; FVIRTKEY is always added to the flags.
    void AddAccelerator(WORD key, BYTE flags, WORD command);
    /// FreeAccelerators, LoadAccelerators, then the table from the list when it is not empty.
    void RebuildAccelerators();
    const std::vector<ACCEL>& Accelerators() const { return m_accelerators; }
    HACCEL AcceleratorTable() const { return m_hAccelTable; }

    // ---- busy progress ----
    /// A new progress object of `total` steps (1..65535) replaces the current one.
    void BeginProgress(uint64_t total);
    /// Returns once the current object is done; after `graceMs` the busy loop runs meanwhile, and the
    /// wait may end before (see RunBusyLoop).
    void WaitForProgress(uint32_t graceMs);
    /// True while a job's wait runs that began with the main window taking input: the main window is
    /// disabled for that job only (not for a dialog), and is free again once the job has ended.
    bool IsWaitingForJob() const { return m_jobWaitsOverFreeWindow > 0; }
    /// A job's own progress object becomes the current one, then WaitForProgress.
    void WaitForJob(std::shared_ptr<__XProgressObj> progress, uint32_t graceMs);
    /// Disables the main window (one a modal dialog disabled stays so afterwards: the windows are given
    /// back as they were found), shows the progress window over the central pane and dispatches
    /// messages until the progress window closes itself (the job is done). It ends before when the
    /// progress window goes with the main window, or when the program quits (the quit stays queued for
    /// the message loop): whoever waits for a job then waits for its end, or cancels it, without it.
    void RunBusyLoop();
    /// The window the busy progress is centred over: the main window's central pane (the centre view
    /// of a panel host; a main window of another kind is its own pane).
    virtual HWND GetCentralPane() const;
    /// The busy loop's progress window while it shows; null otherwise.
    HWND ProgressWindow() const { return m_pProgressWnd ? m_pProgressWnd->GetSafeHwnd() : nullptr; }
    /// Marks the current object done (any thread).
    void EndProgress();
    /// Moves the current object to step `n` (any thread); the position now in effect.
    uint64_t SetProgressPos(uint64_t n);
    std::shared_ptr<__XProgressObj> CurrentProgress() const;

    // ---- image caches and title ----
    /// Kind 0: "skin_" + name from the skin cache; kind 1: "icon_" + name from the icon cache; else none.
    CDpiAwareImage* LoadSkinImage(int kind, LPCWSTR name);
    CDpiAwareImage* LoadIconImage(LPCWSTR name) { return LoadSkinImage(1, name); }
    DpiImageCache& SkinCache() { return m_skinCache; }
    DpiImageCache& IconCache() { return m_iconCache; }
    /// Sets the main window's title from the identity and the open document (`path` empty: none).
    void UpdateTitle(const std::u16string& path, bool modified);
    /// The title UpdateTitle sets.
    std::u16string ComposeTitle(const std::u16string& path, bool modified) const;

    // ---- web links and the update check ----
    const WEB_LINK_CONTEXT& WebLinkContext() const { return m_webLinks; }
    CUpdateCheck& UpdateCheck() { return *m_pUpdateCheck; }

    // ---- exit ----
    int ExitCode() const { return m_nAppExitCode; }
    void SetExitCode(int code) { m_nAppExitCode = code; }
    bool IsStarted() const { return m_bStarted; }
    HWND HandOverWindow() const { return m_hHandOverWnd; }
    /// The close was asked by a signal (TERM, INT), which no one is there to answer questions for.
    bool IsClosingOnRequest() const { return m_closingOnRequest; }
    /// Asked by the main window before its close runs, however the close came (the close box, Alt+F4, the
    /// menu's Exit, a signal): true when it must not run now, as the main window takes no input. During a
    /// job's wait a close runs at once (it cancels the job, a photo's open) unless `jobMustFinish` (a
    /// save): then it is held and runs once the job has ended and the main window is free. Under a modal
    /// dialog the dialog comes forward: a close the user asked is dropped there, as a click on a window
    /// under a dialog is; one by a signal closes the dialogs, innermost first, as their close boxes do, and
    /// is held until they are gone.
    bool HoldsClose(bool jobMustFinish);
    /// True while a close waits for the main window to be free.
    bool IsCloseHeld() const { return m_closeHeld; }
    /// Runs a held close once the main window takes input again (no job, no dialog).
    BOOL OnIdle(LONG count) override;

protected:
    /// The steps of InitInstance after the folders, the dictionary and the configuration (tests run
    /// InitInstance as a whole).
    void EmptyWorkFolders();
    void LoadDictionary();
    /// The crash notice for a dump the last run left (a crashing process cannot show a window).
    void NoticeEarlierCrash();
    /// Another instance holds the lock: hands the command line over to it, or says why not. True when
    /// that instance turned out gone and this one took the lock (it goes on as the instance). An instance
    /// without a hand-over window (ending, or starting) is waited for up to kHandOverAnswerMs.
    bool HandOverToRunningInstance();

    APP_FOLDERS m_folders;
    APP_FOLDER_ROOTS m_folderRoots;
    std::unique_ptr<AppConfigs> m_pConfigs;
    SAVE_OPTIONS_EX m_saveOptions;
    std::string m_saveColorSpaceName;
    APP_SETTINGS_STATE m_settings;
    int m_nAppExitCode = 0;
    bool m_closingOnRequest = false;

private:
    friend LRESULT singleInstanceWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT callWndRetHook(int, WPARAM, LPARAM);
    bool CreateHandOverWindow();
    /// A signal's held close: the innermost modal dialog, when not yet asked, is closed as its close box
    /// does.
    void CloseDialogsForHeldClose();
    void OnSaveSettingsMessage(WPARAM, LPARAM);
    void OnCloseRequest(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    std::u16string m_makerName, m_productName, m_edition, m_versionText, m_productWord, m_displayName;
    uint32_t m_versionNumber = 0;
    int m_firstYear = 0;
    std::u16string m_handOverClassName;
    XIPCMutex m_instanceMutex;
    bool m_holdsInstanceMutex = false;
    HWND m_hHandOverWnd = nullptr;
    HHOOK m_hWndHook = nullptr;
    std::vector<std::u16string> m_tokens, m_paths;
    bool m_settingsChanged = false;
    bool m_bStarted = false;
    std::vector<ACCEL> m_accelerators;
    HACCEL m_hAccelTable = nullptr;
    std::shared_ptr<__XProgressObj> m_pProgress;
    int m_jobWaitsOverFreeWindow = 0;
    bool m_closeHeld = false;
    HWND m_dialogAskedToClose = nullptr; ///< the last dialog a signal's held close closed
    std::unique_ptr<CProgressWnd> m_pProgressWnd;
    WEB_LINK_CONTEXT m_webLinks;
    std::unique_ptr<CUpdateCheck> m_pUpdateCheck;
    DpiImageCache m_skinCache, m_iconCache;
};

/// The process-wide application instance (null before one is constructed).
CZazirEditorApp* GetZazirApp();

/// Splits a command line: blanks separate tokens, a quoted token ends at the next quote (a quote
/// without a closing one is skipped), quotes inside a plain token belong to it. Every token goes to
/// `tokens`; those holding a '/' (a path) also to `paths`. Returns the token count.
int splitCommandLine(std::vector<std::u16string>& tokens, std::vector<std::u16string>& paths,
                     const std::u16string& text);
/// What the running instance did with a command line handed over.
enum class HandOver { taken, refused, noAnswer };
/// How long a later start waits for the running instance to answer a hand-over, and for one without a
/// hand-over window (starting or ending) to make it or to end.
constexpr UINT kHandOverAnswerMs = 5000;
/// Each look for the lock of an instance without a hand-over window waits this long.
constexpr int kHandOverLockLookMs = 50;
/// Hands `commandLine` to the running instance's hand-over window through a shared block and the
/// hand-over message: taken (also while it waits for a job), refused (a dialog is open over it), or no
/// answer within kHandOverAnswerMs (that instance is hung, stopped, or gone).
HandOver ForwardCommandLine(HWND target, const std::u16string& commandLine, const std::u16string& className);
/// The hand-over window's procedure.
LRESULT singleInstanceWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Whether a hand-over from a process of user `peerUid` is taken: only from this process's own user.
bool acceptHandOverPeer(uid_t peerUid);
/// The placement-following hook of the UI thread.
LRESULT callWndRetHook(int code, WPARAM wParam, LPARAM lParam);

/// The busy bar's screen rectangle over the central pane `pane` (screen coordinates) at `dpi`: inset 15 and
/// 20 high at 96 DPI (both scaled by dpi / 96 and rounded), centred vertically with half the spare height,
/// rounded toward zero, above it.
RECT busyBarRect(const RECT& pane, UINT dpi);
/// Progress callbacks that report into the current object of the application (any thread).
void setProgressCallback(uint32_t done, uint32_t all);
uint64_t stepProgressCallback();
/// The crash notice (once per process) and the out-of-memory handler.
void showExceptionNotice(int kind, const char* text);
int outOfMemoryHandler(size_t size);

} // namespace PECTRL
