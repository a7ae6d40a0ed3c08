// The UI thread's side of input and waiting: accelerators with their rules for edit controls and
// held mouse buttons, the wheel routed to the window under the cursor, the busy progress with its
// loop, and the notices of a crash and of exhausted memory.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "app/framework/ZazirEditorApp.h"
#include "controls/panels/PanelHost.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"

namespace PECTRL {

namespace {

/// "Edit" in the class name: edit and rich-edit controls keep their keys.
bool isInEditControl(HWND hwnd) {
    char16_t name[20] = {};
    const int n = GetClassName(hwnd, name, 20);
    return n > 0 &&
           std::u16string_view(name, static_cast<size_t>(n)).find(u"Edit") != std::u16string_view::npos;
}

bool anyMouseButtonDown() {
    for (int key : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
        if (GetKeyState(key) & 0x8000)
            return true;
    return false;
}

std::atomic<bool> g_exceptionNoticeShown{false};

} // namespace

BOOL CZazirEditorApp::PreTranslateMessage(MSG* msg) {
    // A dialog that opens while a signal's close is held (after the one before was closed) is closed too.
    if (m_closeHeld)
        CloseDialogsForHeldClose();
    bool editKey = false;
    if (msg->message == WM_KEYDOWN)
        editKey = isInEditControl(msg->hwnd);
    if (msg->message == WM_MOUSEWHEEL) {
        if (CWinApp::PreTranslateMessage(msg))
            return 1;
        POINT cursor{};
        GetCursorPos(&cursor);
        const HWND under = WindowFromPoint(cursor);
        CWnd* target = under ? CWnd::FromHandlePermanent(under) : nullptr;
        if (!target || under == msg->hwnd)
            return 0;
        MSG copy = *msg;
        copy.hwnd = under;
        return CWnd::WalkPreTranslateTree(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, &copy);
    }
    if (m_hAccelTable && m_pMainWnd && m_pMainWnd->GetSafeHwnd() &&
        (msg->message == WM_SYSKEYDOWN || (msg->message == WM_KEYDOWN && !editKey))) {
        if (m_pMainWnd->IsWindowEnabled() && !anyMouseButtonDown() &&
            TranslateAccelerator(m_pMainWnd->GetSafeHwnd(), m_hAccelTable, msg))
            return 1;
    }
    return CWinApp::PreTranslateMessage(msg);
}

// ---- accelerators ----

void CZazirEditorApp::AddAccelerator(WORD key, BYTE flags, WORD command) {
    ACCEL entry;
    entry.fVirt = static_cast<BYTE>(flags | FVIRTKEY);
    entry.key = key;
    entry.cmd = command;
    m_accelerators.push_back(entry);
}

void CZazirEditorApp::LoadAccelerators() {}

void CZazirEditorApp::FreeAccelerators() {
    if (m_hAccelTable) {
        DestroyAcceleratorTable(m_hAccelTable);
        m_hAccelTable = nullptr;
    }
    m_accelerators.clear();
}

void CZazirEditorApp::RebuildAccelerators() {
    FreeAccelerators();
    LoadAccelerators();
    if (!m_accelerators.empty())
        m_hAccelTable =
            CreateAcceleratorTable(m_accelerators.data(), static_cast<int>(m_accelerators.size()));
}

// ---- busy progress ----

void CZazirEditorApp::BeginProgress(uint64_t total) {
    std::atomic_store(&m_pProgress, std::make_shared<__XProgressObj>(total));
}

std::shared_ptr<__XProgressObj> CZazirEditorApp::CurrentProgress() const {
    return std::atomic_load(&m_pProgress);
}

void CZazirEditorApp::EndProgress() {
    if (auto progress = CurrentProgress())
        progress->SetDone();
}

uint64_t CZazirEditorApp::SetProgressPos(uint64_t n) {
    auto progress = CurrentProgress();
    return progress ? progress->SetPosition(n) : 0;
}

void CZazirEditorApp::WaitForProgress(uint32_t graceMs) {
    auto progress = CurrentProgress();
    if (!progress)
        return;
    // A wait over a main window that takes input holds it for this job alone (IsWaitingForJob).
    const bool overFreeWindow = m_pMainWnd && m_pMainWnd->GetSafeHwnd() && m_pMainWnd->IsWindowEnabled();
    if (overFreeWindow)
        ++m_jobWaitsOverFreeWindow;
    const DWORD start = GetTickCount();
    while (!progress->done.load()) {
        if (GetTickCount() - start >= graceMs) {
            RunBusyLoop();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (overFreeWindow)
        --m_jobWaitsOverFreeWindow;
}

void CZazirEditorApp::WaitForJob(std::shared_ptr<__XProgressObj> progress, uint32_t graceMs) {
    std::atomic_store(&m_pProgress, std::move(progress));
    WaitForProgress(graceMs);
}

HWND CZazirEditorApp::GetCentralPane() const {
    if (!m_pMainWnd || !m_pMainWnd->GetSafeHwnd())
        return nullptr;
    // A main window laid out by a panel host: its centre view, between the docked panels.
    if (const auto* host = dynamic_cast<const CPanelHost*>(m_pMainWnd))
        if (CWnd* centre = host->GetCenterView(); centre && centre->GetSafeHwnd())
            return centre->GetSafeHwnd();
    return m_pMainWnd->GetSafeHwnd();
}

void CZazirEditorApp::RunBusyLoop() {
    auto progress = CurrentProgress();
    const HWND main = m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (!progress)
        return;
    // The windows are given back as they were found: a main window that a modal dialog had disabled
    // stays disabled under it.
    const bool mainWasEnabled = main && IsWindowEnabled(main);
    if (m_pProgressWnd && m_pProgressWnd->GetSafeHwnd())
        m_pProgressWnd->DestroyWindow();
    m_pProgressWnd = std::make_unique<CProgressWnd>(nullptr);
    bool shown = false;
    if (const HWND pane = GetCentralPane()) {
        RECT r{};
        GetWindowRect(pane, &r);
        r = busyBarRect(r, main ? GetDpiForWindow(main) : USER_DEFAULT_SCREEN_DPI);
        // Shown while the main window still takes input, the progress window enables it again before it goes
        // itself, so that the keyboard goes back to the main window rather than to no window.
        shown = m_pProgressWnd->Show(progress, &r);
    }
    if (mainWasEnabled)
        EnableWindow(main, 0);
    MSG msg;
    bool quitting = false;
    // Without a progress window (no main window) the loop still waits for the job. The program's end (a
    // quit, left in the queue for the message loop) ends the wait: the waiter cancels its job or waits for
    // it without the loop, rather than letting the job run to its end under a program that is going.
    while (!quitting && (shown ? m_pProgressWnd->GetSafeHwnd() != nullptr : !progress->done.load())) {
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                quitting = true;
                break;
            }
            // The bar is active when the question before the job went: Alt+F4 there (or a close box) is the
            // main window's close, which waits for the job; the bar goes only with its job.
            if (shown && msg.hwnd == m_pProgressWnd->GetSafeHwnd() &&
                (msg.message == WM_CLOSE ||
                 (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE))) {
                if (main && IsWindow(main))
                    ::PostMessage(main, WM_CLOSE, 0, 0);
                continue;
            }
            if (!PreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        if (quitting || (shown ? m_pProgressWnd->GetSafeHwnd() == nullptr : progress->done.load()))
            break;
        WaitMessageTimeout(5);
    }
    if (m_pProgressWnd && m_pProgressWnd->GetSafeHwnd())
        m_pProgressWnd->DestroyWindow();
    if (mainWasEnabled && IsWindow(main))
        EnableWindow(main, 1);
}

RECT busyBarRect(const RECT& pane, UINT dpi) {
    const double scale = dpi / 96.0;
    const int inset = static_cast<int>(std::lround(15 * scale));
    const int height = static_cast<int>(std::lround(20 * scale));
    RECT r = pane;
    r.left += inset;
    r.right -= inset;
    r.top += ((pane.bottom - pane.top) - height) / 2;
    r.bottom = r.top + height;
    return r;
}

void setProgressCallback(uint32_t done, uint32_t all) {
    if (CZazirEditorApp* app = GetZazirApp())
        if (auto progress = app->CurrentProgress())
            progress->SetStepProgress(done, all);
}

uint64_t stepProgressCallback() {
    CZazirEditorApp* app = GetZazirApp();
    auto progress = app ? app->CurrentProgress() : nullptr;
    return progress ? progress->SetPosition(progress->position.load() + 1) : 0;
}

// ---- notices ----

void showExceptionNotice(int, const char*) {
    if (g_exceptionNoticeShown.exchange(true))
        return;
    if (ShowMessageBox(GetLangString(u"IDS_MSG_EXCEPTION_NOTICE"), MB_YESNO | MB_ICONQUESTION, nullptr) ==
        IDYES)
        if (CZazirEditorApp* app = GetZazirApp())
            app->OpenContactPage();
}

int outOfMemoryHandler(size_t size) {
    CZazirEditorApp* app = GetZazirApp();
    if (app && app->OnOutOfMemory(size))
        return 1;
    ShowMessageBox(GetLangString(u"IDS_MSG_NOT_ENOUGH_MEMORY"), MB_OK | MB_ICONERROR, nullptr);
    return 0;
}

} // namespace PECTRL
