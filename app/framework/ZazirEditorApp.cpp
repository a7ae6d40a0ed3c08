/*
 * Carries the editor application from construction to process end. Construction sets up names,
 * default settings and the crash handler; InitInstance then resolves folders, loads the language
 * files and configuration, checks the system, and takes the per-product lock or hands its command
 * line to the instance that has it. While running, the object keeps window placement up to date
 * through a hook, and holds back a close while dialogs or a job block the main window.
 * ExitInstance undoes the start in a fixed order and leaves through EndProcess. Virtual-style
 * defaults supply neutral answers for product features, and free functions reach the object
 * through one global pointer.
 */
#include "app/framework/ZazirEditorApp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <tinyxml.h>

#include "controls/dpi/DpiMetrics.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "editor/browser/ImageProcessThread.h"
#include "foundation/crypto/XCrypto.h"
#include "foundation/log/XCrashHandler.h"
#include "foundation/log/XLog.h"
#include "foundation/log/XStepTimings.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"
#include "imagefile/IFConfigs.h"
#include "render/RenderContext.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/window/Presenter.h"

namespace PECTRL {

namespace {

// Set at the end of the constructor and cleared by the destructor, so it is null outside the
// object's lifetime; the window procedure and the hook test for that.
std::atomic<CZazirEditorApp*> g_zazirApp{nullptr};

std::u16string trimmed(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return text.substr(b, e - b);
}

/// Creates a folder (and its parents) owner-only; failures are left to the later file operations.
void makeOwnerFolder(const std::string& path) {
    // Errors land in ec instead of throwing. The chmod runs even when the folder already existed,
    // so an older folder with wider rights is narrowed too.
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    ::chmod(path.c_str(), 0700);
}

/// Deletes everything inside a folder and keeps the folder.
void emptyFolder(const std::string& path) {
    // An empty path or a missing folder is left alone. Each entry gets its own error code, so one
    // that cannot be deleted does not stop the rest. A symbolic link is removed itself, not what
    // it points to.
    std::error_code ec;
    if (path.empty() || !std::filesystem::is_directory(path, ec))
        return;
    for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        std::error_code rm;
        std::filesystem::remove_all(entry.path(), rm);
    }
}

// Reads a number from the dictionary and gives 0 for "no usable value": no text, the key returned
// as its own text, no leading digits, or a value of zero or less. Trailing characters are ignored,
// so "96 px" gives 96, and large values are cut to 1048576 before the narrowing to int.
int positiveDictionaryNumber(LPCWSTR key) {
    const std::u16string text = GetLangString(key) ? std::u16string(GetLangString(key)) : std::u16string();
    if (text.empty() || text == key)
        return 0;
    const std::string narrow = utf16ToUTF8(text);
    char* end = nullptr;
    const long value = std::strtol(narrow.c_str(), &end, 10);
    return end != narrow.c_str() && value > 0 ? static_cast<int>(std::min<long>(value, 1 << 20)) : 0;
}

void showError(const char16_t* text) {
    ShowMessageBox(text, MB_OK | MB_ICONERROR, nullptr);
}

/// The crash filter runs inside a signal handler, where no window may be shown: it only lets the
/// dump be written. The notice is shown by the next start, which finds the dump (LoadSettings).
void crashCallback(XWinException, const char16_t*) {}

// operator new calls this again and again until the allocation succeeds. Returning means "try
// again", so when nothing could be released it has to throw, or the loop would not end.
void newHandlerTrampoline() {
    if (!outOfMemoryHandler(0))
        throw std::bad_alloc();
}

} // namespace

CZazirEditorApp* GetZazirApp() {
    return g_zazirApp.load();
}

BEGIN_MESSAGE_MAP(CZazirEditorApp, CWinApp)
afx::onThreadMessage(CZazirEditorApp::WMT_SAVE_SETTINGS, &CZazirEditorApp::OnSaveSettingsMessage),
    afx::onThreadMessage(CZazirEditorApp::WMT_CLOSE_REQUEST, &CZazirEditorApp::OnCloseRequest),
    END_MESSAGE_MAP()

        CZazirEditorApp::CZazirEditorApp(LPCWSTR maker, LPCWSTR product, LPCWSTR edition, LPCWSTR versionText,
                                         uint32_t version, LPCWSTR productWord, int firstYear)
    : CWinApp(product), m_makerName(maker ? maker : u""), m_productName(product ? product : u""),
      m_edition(edition ? edition : u""), m_versionText(versionText ? versionText : u""),
      m_productWord(productWord ? productWord : u""), m_versionNumber(version), m_firstYear(firstYear) {
    // The lock's name is the product name without the edition, the same name the data folder gets
    // in InitFolders, so the lock covers exactly the folders that instances would share.
    m_instanceMutex = XIPCMutex(XString(m_productName));
    // The UI thread runs in the highest class, so that input is served before background work.
    setThreadQoS(XQoS::userInteractive);
    // One string serves as window class, window title and prefix of the shared blocks: product
    // "Foo" gives "msgwnd_Foo_startup", and its first block is "msgwnd_Foo_startup_1". Both sides
    // of a hand-over must build it alike.
    m_handOverClassName = u"msgwnd_" + m_productName + u"_startup";
    // Product "Foo" with edition "Pro" becomes "Foo - Pro Edition"; without an edition the plain
    // product name is used.
    const std::u16string edited = trimmed(m_productName + u" - " + m_edition + u" Edition");
    m_displayName = m_edition.empty() ? m_productName : edited;
    std::srand(static_cast<unsigned>(GetTickCount()));
    SetRegistryKey(m_makerName.c_str());
    m_webLinks.product = utf16ToUTF8(m_productWord);
    m_webLinks.version = utf16ToUTF8(m_versionText);
    m_pUpdateCheck = std::make_unique<CUpdateCheck>(m_versionNumber);
    m_settings.product = utf16ToUTF8(m_displayName);
    m_settings.version = utf16ToUTF8(m_versionText);
    m_settings.launchTime = currentFileTime();
    // File time counts 100 ns ticks: 30 days x 86400 s x 10000000 ticks = 25920000000000. The
    // times are unsigned, so the comparison below keeps a small clock value from wrapping round.
    // These are defaults until the settings file is loaded.
    constexpr uint64_t kThirtyDays = 25920000000000ULL;
    m_settings.prevLaunchTime = m_settings.launchTime > kThirtyDays ? m_settings.launchTime - kThirtyDays : 0;
    m_settings.lastUpdateCheck = m_settings.prevLaunchTime;
    // No dump path is known yet; InitFolders installs the handler again with one once the data
    // folder is settled.
    installCrashHandler(crashCallback, nullptr);
    std::set_new_handler(newHandlerTrampoline);
    // Stored last, so that whoever gets the pointer finds the members above already set.
    g_zazirApp.store(this);
}

CZazirEditorApp::~CZazirEditorApp() {
    // The exchange clears the global only if it still points at this object. It writes the value
    // found into its first argument, hence the local copy of this.
    CZazirEditorApp* self = this;
    g_zazirApp.compare_exchange_strong(self, nullptr);
    // The caches are members and die with this object, so a global pointer that still refers to
    // them must go first; one that was set to another cache stays.
    if (GetSkinImageCache() == &m_skinCache)
        SetSkinImageCache(nullptr);
    if (GetIconImageCache() == &m_iconCache)
        SetIconImageCache(nullptr);
    if (m_hAccelTable)
        DestroyAcceleratorTable(m_hAccelTable);
}

// ---- start ----

BOOL CZazirEditorApp::InitInstance() {
    // Returning 0 abandons the start. m_holdsInstanceMutex and m_bStarted record how far it came,
    // and ExitInstance reads them to undo only what this process owns.
    CWinApp::InitInstance();
    LoadStdProfileSettings(20);
    InitFolders();
    // A later start would pull the files from under the running instance: only the instance that
    // will own the folders empties them.
    if (!XIPCMutex::isHeld(XString(m_productName)))
        EmptyWorkFolders();
    // Needs the language folder from InitFolders, and must come before anything that shows
    // dictionary text.
    try {
        LoadDictionary();
    } catch (...) {
        logMessage(XLogLevel::error, "", "the language files in %s cannot be read",
                   m_folders.languageFolder.c_str());
        // Without the language files there are no texts of the program's own: the box says it in
        // fixed words (the class layer's box needs no dictionary for its button either).
        const std::u16string text =
            u"The language files in " + utf8ToUTF16(m_folders.languageFolder) + u" cannot be read.\n" +
            (m_displayName.empty() ? m_productName : m_displayName) +
            u" cannot start without them; installing the program again restores them.";
        AfxMessageBox(text.c_str(), MB_OK | MB_ICONERROR);
        return 0;
    }
    // The factory may return null, so later uses test the pointer. Loading comes before
    // InitSystem, which passes parts of the configuration to the image libraries.
    m_pConfigs.reset(CreateAppConfigs());
    if (m_pConfigs) {
        m_pConfigs->load(m_folders.configsFile);
        m_webLinks.site = usableWebAddress(m_pConfigs->webSite);
    }
    if (!InitSystem())
        return 0;
    // A dictionary value of 150 is cut to 120; a missing one gives 0 and leaves the current width
    // as it is.
    if (const int width = positiveDictionaryNumber(u"IDS_LABEL_WIDTH"))
        g_nLabelWidth = std::min(width, 120);

    // HandOverToRunningInstance returns true only after it has obtained the lock itself, so past
    // this point the lock is held on either path.
    if (!m_instanceMutex.lock(10) && !HandOverToRunningInstance())
        return 0;
    m_holdsInstanceMutex = true;
    NoticeEarlierCrash();
    // For the line "/a b/c.jpg" -x, with the quotes, the tokens are /a b/c.jpg and -x, and only
    // the first counts as a path because it contains a slash.
    splitCommandLine(m_tokens, m_paths, m_lpCmdLine ? std::u16string(m_lpCmdLine) : std::u16string());
    LoadResources();
    RebuildAccelerators();
    // The work thread is optional; the default GetWorkThread returns null.
    if (CImageProcessThread* thread = GetWorkThread())
        thread->CreateThread(0, 0);
    if (!StartUp())
        return 0;
    // Set only after StartUp succeeds. ExitInstance empties the work folders on this flag, so a
    // start that merely handed its line over does not delete the running instance's files.
    m_bStarted = true;
    // Installed after StartUp, so window changes made during it do not overwrite the stored
    // placement.
    m_hWndHook = SetWindowsHookEx(WH_CALLWNDPROCRET, callWndRetHook, GetCurrentThreadId());
    if (m_pConfigs)
        m_pUpdateCheck->Start(m_pConfigs->updateService, m_webLinks.product, m_settings.launchTime,
                              m_settings.lastUpdateCheck);
    // The window comes last: once it exists, other starts can send command lines, and by then the
    // main window and settings should be in place. Until then they wait in
    // HandOverToRunningInstance.
    return CreateHandOverWindow() ? 1 : 0;
}

// Returns true when this process now holds the lock and should go on starting, false when it
// should end, either because the line was taken or because the user has been told why not.
bool CZazirEditorApp::HandOverToRunningInstance() {
    // The last error is cleared first, so a timeout read after the call belongs to this search and
    // not to an earlier one. A timeout means an instance exists but does not answer; any other
    // miss means no window was found.
    const auto findRunning = [this] {
        SetLastError(0);
        return FindWindowEx(HWND_MESSAGE, nullptr, m_handOverClassName.c_str(), m_handOverClassName.c_str());
    };
    HWND running = findRunning();
    HandOver result = GetLastError() == ERROR_TIMEOUT ? HandOver::noAnswer : HandOver::refused;
    if (!running && result == HandOver::refused) {
        // An instance that is ending has taken its hand-over window away and holds the lock until its
        // process has ended; one that is starting has no window yet. This start waits a while for the
        // lock (it becomes the instance) or the window (it hands its line over).
        logMessage(XLogLevel::warning, "", "the running instance has no hand-over window; waiting for it");
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverAnswerMs);
        while (!running && result == HandOver::refused && std::chrono::steady_clock::now() < until) {
            // The timed lock attempt also paces the loop, so no separate sleep is needed between
            // two searches for the window.
            if (m_instanceMutex.lock(kHandOverLockLookMs)) {
                logMessage(XLogLevel::info, "", "the running instance has ended; this one takes its place");
                return true;
            }
            running = findRunning();
            result = GetLastError() == ERROR_TIMEOUT ? HandOver::noAnswer : HandOver::refused;
        }
    }
    if (running) {
        // A start without arguments is handed over too: an empty line gives a block size of 2 x 0
        // + 4 = 4, which passes the receiver's check for more than 2.
        const std::u16string line = m_lpCmdLine ? std::u16string(m_lpCmdLine) : std::u16string();
        result = ForwardCommandLine(running, line, m_handOverClassName);
    }
    if (result == HandOver::taken)
        return false;
    // The lock goes only with its holder's process: an instance that ended meanwhile (or that died
    // hung while we waited for it) leaves its place to this one.
    if (m_instanceMutex.lock(10)) {
        logMessage(XLogLevel::info, "", "the running instance is gone; this one takes its place");
        return true;
    }
    // A hung instance gets a warning and exit code 1. A refusal, for instance because a dialog is
    // open there, gets the milder "already running" text.
    const bool hung = result == HandOver::noAnswer;
    if (hung) {
        logMessage(XLogLevel::error, "", "the running instance does not answer");
        m_nAppExitCode = 1;
    }
    const std::u16string text = formatWString(
        XLocale::currentLocale(),
        GetLangString(hung ? u"IDS_MSG_APP_NOT_ANSWERING" : u"IDS_MSG_APP_AREADY_RUNNING"), m_productName);
    // The box belongs to the running instance's uppermost window (its dialog, else its main window), a
    // stopped one's too: the display still knows it.
    CMessageBox box;
    // If the presenter cannot find a window of the lock's holder, no place is set and the box
    // keeps its own default position.
    box.SetText(text.c_str(), nullptr);
    RECT over{};
    if (const std::shared_ptr<IWindowPresenter> presenter = GetWindowPresenter();
        presenter->standOverProcess(static_cast<uint32_t>(m_instanceMutex.holderProcess()), &over))
        box.SetPlaceOver(over);
    box.DoModal(MB_OK | (hung ? MB_ICONWARNING : MB_ICONINFORMATION));
    return false;
}

void CZazirEditorApp::NoticeEarlierCrash() {
    // A dump left by the last run is answered once, then kept under another name for the next one.
    std::error_code ec;
    // Called once the lock is held, so a start that hands over leaves the dump for the instance
    // that stays.
    if (m_folders.crashDumpFile.empty() || !std::filesystem::is_regular_file(m_folders.crashDumpFile, ec))
        return;
    // The rename replaces an older .old file, so one past dump is kept. Its error is ignored, and
    // the notice is shown either way.
    std::filesystem::rename(m_folders.crashDumpFile, m_folders.crashDumpFile + ".old", ec);
    showExceptionNotice(0, nullptr);
}

void CZazirEditorApp::LoadDictionary() {
    // An exception from here is caught in InitInstance and ends the start.
    LoadLanguageFiles(utf8ToUTF16(m_folders.languageFolder).c_str());
    // An unknown key comes back as its own text; that case is filtered out so that the web links
    // do not carry "IDS_LANGID" as a language.
    const LPCWSTR lang = GetLangString(u"IDS_LANGID");
    if (lang && *lang && std::u16string(lang) != u"IDS_LANGID")
        m_webLinks.language = utf16ToUTF8(lang);
}

void CZazirEditorApp::EmptyWorkFolders() {
    emptyFolder(m_folders.tempFolder);
    emptyFolder(m_folders.cacheFolder);
}

void CZazirEditorApp::InitFolders() {
    APP_FOLDERS& f = m_folders;
    f.picturesFolder = shell::knownFolderPath(shell::KnownFolder::pictures);
    f.desktopFolder = shell::knownFolderPath(shell::KnownFolder::desktop);
    // The program folder is the executable's path up to its last slash: /opt/foo/editor gives
    // /opt/foo. Non-empty folder roots take precedence over the found places, here and for the
    // data home.
    f.programPath = getCurrentExeFilePath().toStdString();
    f.programFolder = m_folderRoots.programFolder.empty()
                          ? f.programPath.substr(0, f.programPath.find_last_of('/'))
                          : m_folderRoots.programFolder;
    if (m_folderRoots.changeDirectory && !f.programFolder.empty() && ::chdir(f.programFolder.c_str()) != 0)
        logMessage(XLogLevel::warning, "", "cannot change to the program folder %s", f.programFolder.c_str());
    const std::string dataHome = m_folderRoots.dataHome.empty()
                                     ? shell::xdgBaseFolder("XDG_DATA_HOME", ".local/share")
                                     : m_folderRoots.dataHome;
    f.dataFolder = dataHome + "/" + utf16ToUTF8(m_productName);
    f.userDataFolder = f.dataFolder;
    f.tempFolder = f.userDataFolder + "/temp";
    f.cacheFolder = f.userDataFolder + "/cache";
    // The data folder is made first and the two work folders inside it after. The user data folder
    // is the same path and needs no entry of its own.
    for (const std::string* folder : {&f.dataFolder, &f.tempFolder, &f.cacheFolder})
        makeOwnerFolder(*folder);
    f.languageFolder = f.programFolder + "/dict";
    f.skinFolder = f.programFolder + "/skin";
    f.iconFolder = f.programFolder + "/icon";
    f.helpFolder = f.programFolder + "/help";
    f.crashDumpFile = f.dataFolder + "/crash.dmp";
    // Replaces the installation from the constructor, now that there is a path to write the dump
    // to.
    installCrashHandler(crashCallback, utf8ToUTF16(f.crashDumpFile).c_str());
    f.configsFile = f.dataFolder + "/configs.xml";
    f.settingsFile = f.dataFolder + "/settings.xml";
    f.appInfoFile = f.dataFolder + "/appinfo.xml";
    f.styleFile = f.programFolder + "/style.xml";
    f.batchPresetFolder = f.userDataFolder + "/BatchPresets";
    f.metaPresetFolder = f.userDataFolder + "/MetaPresets";
    // A settings file shipped beside the program seeds the first start only.
    std::error_code ec;
    const std::string shipped = f.programFolder + "/settings.xml";
    // The existence test makes this a first-start step; skip_existing covers a file that appears
    // between the test and the copy. A failed copy is not reported, and the defaults then apply.
    if (std::filesystem::is_regular_file(shipped, ec) && !std::filesystem::exists(f.settingsFile, ec))
        std::filesystem::copy_file(shipped, f.settingsFile, std::filesystem::copy_options::skip_existing, ec);
}

// Checks run from the processor up to the graphics device, each with its own fixed message. An
// exception is answered by UninitSystem and a plain false, without a box.
bool CZazirEditorApp::InitSystem() {
    try {
        if (!(detectCPUFeatures() & XCPU_SSE41)) {
            showError(u"SSE4.1 is required.");
            return false;
        }
        if (!checkRequiredLibraries()) {
            showError(u"Incompatible Windows version.");
            return false;
        }
        if (ImageProcess::initialize(m_pConfigs ? &m_pConfigs->ipConfigs : nullptr) != draw::hr::ok) {
            showError(u"DirectX 11.1 is required.");
            return false;
        }
        const std::u16string line = m_lpCmdLine ? std::u16string(m_lpCmdLine) : std::u16string();
        // The last argument is false when the line is a session command line. The temp folder must
        // exist by now, which InitFolders has seen to.
        ImageFile::Init(utf16ToUTF8(m_displayName).c_str(), utf8ToUTF16(m_folders.tempFolder).c_str(),
                        m_pConfigs ? &m_pConfigs->ifConfigs : nullptr, !IsSessionCommandLine(line));
        return true;
    } catch (...) {
        UninitSystem();
        return false;
    }
}

// Reached from an exception in the middle of InitSystem as well as from ExitInstance, so both
// calls have to cope with an initialisation that was only partly done.
void CZazirEditorApp::UninitSystem() {
    ImageFile::Uninit();
    ReleaseRenderResources();
}

bool CZazirEditorApp::CreateHandOverWindow() {
    WNDCLASS wc;
    wc.lpfnWndProc = singleInstanceWndProc;
    wc.lpszClassName = m_handOverClassName.c_str();
    // The class is registered only if it is not known yet, since a second registration under the
    // same name fails. Title and class name are equal because the search in
    // HandOverToRunningInstance matches both.
    WNDCLASS existing;
    if (!GetClassInfo(wc.lpszClassName, &existing) && !RegisterClass(&wc))
        return false;
    m_hHandOverWnd =
        CreateWindowEx(0, wc.lpszClassName, wc.lpszClassName, WS_POPUP, 0, 0, 0, 0, HWND_MESSAGE, 0, this);
    return m_hHandOverWnd != nullptr;
}

// ---- stop ----

int CZazirEditorApp::ExitInstance() {
    // The hand-over window goes first, so that later starts stop sending lines to an instance that
    // is closing and wait for the lock instead.
    if (m_hHandOverWnd) {
        DestroyWindow(m_hHandOverWnd);
        m_hHandOverWnd = nullptr;
    }
    // Without the hook, window changes during shutdown no longer alter the stored placement.
    if (m_hWndHook) {
        UnhookWindowsHookEx(m_hWndHook);
        m_hWndHook = nullptr;
    }
    // LoadSettings sets this flag, so a process that ended before loading does not write its
    // defaults over the user's file. Saving comes before ShutDown, while the product's state still
    // exists.
    if (m_settingsChanged)
        SaveSettings();
    m_nAppExitCode = ShutDown();
    // The thread is stopped before the resources and image libraries it may be using are released
    // below.
    if (CImageProcessThread* thread = GetWorkThread(); thread && thread->HasThread())
        thread->Stop();
    FreeAccelerators();
    FreeResources();
    if (m_bStarted)
        EmptyWorkFolders();
    UninitSystem();
    if (m_pRecentFileList)
        SaveStdProfileSettings();
    // Given up only after the settings are written and the work folders emptied, because the next
    // holder begins by using the same files.
    if (m_holdsInstanceMutex) {
        m_instanceMutex.unlock();
        m_holdsInstanceMutex = false;
    }
    CWinApp::ExitInstance();
    // Does not return: the process ends in there with this code, so any cleanup has to be placed
    // above.
    EndProcess(m_nAppExitCode);
    return m_nAppExitCode;
}

void CZazirEditorApp::EndProcess(int exitCode) {
    // _exit skips the usual flushing of stdio, so buffered output is written here. For the status
    // below, 3 stays 3, 300 becomes 44, and 256, whose low byte is 0, becomes 1.
    std::fflush(nullptr);
    // The process ends without static destructors: the socket other processes reach its windows by
    // goes now.
    EndWindowsAcrossProcesses();
    // Exit statuses are one byte here; a code whose low byte is 0 must still read as a failure.
    const int status = exitCode == 0 ? 0 : ((exitCode & 0xFF) != 0 ? (exitCode & 0xFF) : 1);
    ::_exit(status);
}

void CZazirEditorApp::AddToRecentFileList(LPCWSTR path) {
    CWinApp::AddToRecentFileList(path);
    // Written at once, so the list survives a process that ends without reaching ExitInstance.
    SaveStdProfileSettings();
}

// ---- the product's defaults ----

AppConfigs* CZazirEditorApp::CreateAppConfigs() {
    // The caller owns the object; InitInstance puts it into m_pConfigs.
    return new AppConfigs();
}
bool CZazirEditorApp::IsStandalone() const {
    return true;
}
bool CZazirEditorApp::IsPluginInstallerAvailable() const {
    return false;
}
bool CZazirEditorApp::IsBatchAvailable() const {
    return false;
}
bool CZazirEditorApp::IsHelperPluginAvailable() const {
    return false;
}
bool CZazirEditorApp::IsOutputMaskSupported() const {
    return false;
}
bool CZazirEditorApp::OnOutOfMemory(size_t) {
    return false;
}
bool CZazirEditorApp::ReadSettings(const TiXmlElement*) {
    // LoadSettings passes the file's root element here and does not use the result; WriteSettings
    // is its counterpart when saving.
    return true;
}
bool CZazirEditorApp::WriteSettings(TiXmlElement*) {
    return true;
}
void CZazirEditorApp::OnAppCommand(UINT, WPARAM, LPARAM) {}
bool CZazirEditorApp::OpenWebPage(const std::string& target) {
    // An empty address means no page can be built for the target. On a false return the user has
    // already seen a message, so callers need not show another.
    const std::string url = target == "follow" ? BuildWebUrl(m_webLinks, target, "platform", "facebook")
                                               : BuildWebUrl(m_webLinks, target);
    if (url.empty()) {
        ShowMessageBox(GetLangString(u"IDS_MSG_NO_WEB_SITE"), MB_OK | MB_ICONINFORMATION, nullptr);
        return false;
    }
    if (!OpenWebLink(url)) {
        ShowMessageBox(GetLangString(u"IDS_MSG_BROWSER_NOT_STARTED"), MB_OK | MB_ICONWARNING, nullptr);
        return false;
    }
    return true;
}
void CZazirEditorApp::OpenHomePage() {
    OpenWebPage("home");
}
void CZazirEditorApp::OpenContactPage() {
    OpenWebPage("contact");
}
void CZazirEditorApp::OpenFollowPage() {
    OpenWebPage("follow");
}
void CZazirEditorApp::ShowAboutDialog(CWnd* parent) {
    CAboutDlg dialog(this, MakeAboutPicture(), m_makerName, m_versionText, m_firstYear, parent);
    dialog.DoModal();
}
CImageProcessThread* CZazirEditorApp::GetWorkThread() {
    return nullptr;
}
bool CZazirEditorApp::OnCommandLine(const std::u16string&) {
    // False leaves the '0' mark in the shared block, so the sending process reads a refusal and
    // shows its "already running" box.
    return false;
}

// ---- settings files ----

bool CZazirEditorApp::LoadSettings() {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Gives the loader the usable area of the monitor nearest to a saved rectangle, so placement
    // can be judged even after a monitor is gone. If the query fails, the rectangle is all zeros.
    const WorkAreaOfRect workArea = [](const SETTINGS_RECT& r) {
        const RECT rect{int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
        MONITORINFO info;
        info.cbSize = sizeof info;
        if (!GetMonitorInfo(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info))
            return SETTINGS_RECT{};
        return SETTINGS_RECT{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    };
    // Must run before loading: a damaged file is moved aside and its new path returned, while an
    // empty result means there was nothing to set aside.
    const std::string damaged = setAsideDamagedSettings(m_folders.settingsFile);
    if (!damaged.empty()) {
        const std::u16string text = formatWString(
            XLocale::currentLocale(), GetLangString(u"IDS_MSG_SETTINGS_DAMAGED"), utf8ToUTF16(damaged));
        ShowMessageBox(text.c_str(), MB_OK | MB_ICONWARNING, nullptr);
    }
    loadAppSettings(m_folders.settingsFile, m_settings, screenWidth, screenHeight, workArea,
                    [this](const TiXmlElement* root) { ReadSettings(root); });
    // Set even though nothing differs yet, so that ExitInstance writes the file at the end of
    // every run that got this far.
    m_settingsChanged = true;
    return true;
}

bool CZazirEditorApp::SaveSettings() {
    saveAppSettings(m_folders.settingsFile, m_settings, [this](TiXmlElement* root) { WriteSettings(root); });
    return true;
}

bool CZazirEditorApp::WriteAppInfo() {
    return writeAppInfoFile(m_folders.appInfoFile, m_folders.programFolder, utf16ToUTF8(m_versionText));
}

void CZazirEditorApp::OnSaveSettingsMessage(WPARAM, LPARAM) {
    SaveSettings();
}

void CZazirEditorApp::OnCloseRequest(WPARAM, LPARAM) {
    // The flag stays set after this call; it is what lets HoldsClose and CloseDialogsForHeldClose
    // close dialogs without the user. With no main window there is nobody to receive WM_CLOSE, so
    // the message loop is ended directly.
    m_closingOnRequest = true;
    if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
        m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
    else
        PostQuitMessage(0);
}

// Returns true when the close must not go ahead now. An enabled main window means nothing blocks
// it. A disabled one with no dialogs, during a job that need not finish, lets the close through as
// well.
bool CZazirEditorApp::HoldsClose(bool jobMustFinish) {
    const HWND main = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (!main || IsWindowEnabled(main))
        return false;
    const std::vector<HWND> dialogs = ModalDialogs();
    if (dialogs.empty() && IsWaitingForJob() && !jobMustFinish)
        return false;
    // The user's own close attempt with a dialog open just brings that dialog forward. It is not
    // remembered, so the window does not close by surprise once the dialog is done.
    if (!m_closingOnRequest && !IsWaitingForJob() && !dialogs.empty()) {
        SetForegroundWindow(dialogs.front());
        return true;
    }
    // Logged only when the hold begins, not on each repeated close attempt.
    if (!m_closeHeld)
        logMessage(XLogLevel::info, "", "the close waits for the %s",
                   dialogs.empty() ? "job under way" : "dialogs to close");
    m_closeHeld = true;
    CloseDialogsForHeldClose();
    return true;
}

void CZazirEditorApp::CloseDialogsForHeldClose() {
    // Only a close requested from outside shuts dialogs; one the user began waits for the user to
    // finish them.
    if (!m_closeHeld || !m_closingOnRequest)
        return;
    const std::vector<HWND> dialogs = ModalDialogs();
    // Each dialog is asked once. If it stays open, for example to put a question, further calls do
    // not pile up WM_CLOSE; when it has gone, a later call asks the next one.
    if (dialogs.empty() || dialogs.front() == m_dialogAskedToClose)
        return;
    m_dialogAskedToClose = dialogs.front();
    ::PostMessage(m_dialogAskedToClose, WM_CLOSE, 0, 0);
}

BOOL CZazirEditorApp::OnIdle(LONG count) {
    const HWND main = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    // The main window is enabled again once the dialogs and the job are over, so the held close is
    // sent anew, and HoldsClose then lets it pass. The marks are reset first, so this happens once
    // per hold.
    if (m_closeHeld && main && IsWindowEnabled(main)) {
        m_closeHeld = false;
        m_dialogAskedToClose = nullptr;
        ::PostMessage(main, WM_CLOSE, 0, 0);
    }
    return CWinApp::OnIdle(count);
}

void CZazirEditorApp::ShowMainWindow() {
    CWnd* main = m_pMainWnd;
    if (!main || !main->GetSafeHwnd())
        return;
    // A window to be maximized stays hidden until the last step, so it does not appear briefly at
    // its normal size.
    main->ShowWindow(m_settings.maximized ? SW_HIDE : SW_SHOW);
    RECT now{};
    main->GetWindowRect(&now);
    const SETTINGS_RECT& saved = m_settings.savedRect;
    // Only the size is compared. With a saved size of 1200 x 800 and a window of 1000 x 700, the
    // saved position no longer fits, so the window is centred instead.
    if (now.right - now.left != saved.right - saved.left || now.bottom - now.top != saved.bottom - saved.top)
        main->CenterWindow(nullptr);
    if (m_settings.maximized)
        main->ShowWindow(SW_SHOWMAXIMIZED);
    logStartStep("window shown");
}

// Runs after the window procedure has handled a message on this thread, so the window already has
// its new state when it is queried here.
LRESULT callWndRetHook(int code, WPARAM wParam, LPARAM lParam) {
    CZazirEditorApp* app = GetZazirApp();
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (app && code == 0 && call && call->message == WM_WINDOWPOSCHANGED && app->m_pMainWnd &&
        call->hwnd == app->m_pMainWnd->GetSafeHwnd()) {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(call->lParam);
        // With both flags set neither size nor position changed, as in a mere change of stacking
        // order, and there is nothing to record. One flag alone still means a move or a resize.
        if (pos && (pos->flags & (SWP_NOSIZE | SWP_NOMOVE)) != (SWP_NOSIZE | SWP_NOMOVE)) {
            if (IsZoomed(call->hwnd)) {
                // savedRect is left untouched here, so it keeps the last normal placement to
                // restore to. A minimized window changes neither value.
                app->m_settings.maximized = 1;
            } else if (!IsIconic(call->hwnd)) {
                RECT r{};
                GetWindowRect(call->hwnd, &r);
                app->m_settings.maximized = 0;
                app->m_settings.savedRect = SETTINGS_RECT{r.left, r.top, r.right, r.bottom};
            }
        }
    }
    // Reached on every path, since other hooks in the chain depend on being called.
    return CallNextHookEx(app ? app->m_hWndHook : nullptr, code, wParam, lParam);
}

// ---- image caches and title ----

void CZazirEditorApp::LoadResources() {
    SetSkinImageCache(&m_skinCache);
    SetIconImageCache(&m_iconCache);
}

void CZazirEditorApp::FreeResources() {
    // The global pointers are withdrawn before the caches are cleared, so no lookup through them
    // meets a cache being emptied.
    SetSkinImageCache(nullptr);
    SetIconImageCache(nullptr);
    m_iconCache.Clear();
    m_skinCache.Clear();
}

CDpiAwareImage* CZazirEditorApp::LoadSkinImage(int kind, LPCWSTR name) {
    if (!name || (kind != 0 && kind != 1))
        return nullptr;
    // Kind 0 is a skin image and kind 1 an icon; the prefix is part of the key. Kind 1 with the
    // name "open" asks the icon cache for "icon_open". Other kinds and a null name give null.
    const std::u16string key = (kind == 0 ? u"skin_" : u"icon_") + std::u16string(name);
    return GetDpiAwareImage(kind == 0 ? &m_skinCache : &m_iconCache, key.c_str());
}

std::u16string CZazirEditorApp::ComposeTitle(const std::u16string& path, bool modified) const {
    // With display name "Foo", version "2.1", the bit text "-bit", the path /home/u/a.png and
    // unsaved changes, the title reads "Foo 2.1[64-bit] - a.png*".
    std::u16string title = formatWString(XLocale::currentLocale(), u"%s %s[%d%s]", m_displayName,
                                         m_versionText, 64, GetLangString(u"IDS_BIT"));
    if (!path.empty()) {
        const size_t slash = path.find_last_of(u'/');
        title += u" - " + (slash == std::u16string::npos ? path : path.substr(slash + 1));
    }
    if (modified)
        title += u"*";
    return title;
}

void CZazirEditorApp::UpdateTitle(const std::u16string& path, bool modified) {
    if (!m_pMainWnd || !m_pMainWnd->GetSafeHwnd())
        return;
    m_pMainWnd->SetWindowText(ComposeTitle(path, modified).c_str());
}

} // namespace PECTRL
