// Modal loops: the dialog loop with its owner disabled, the popup tracking loop and plain
// loops that keep messages flowing while the caller waits.
#include <algorithm>

#include "windowsystem/window/window_pvt.h"

using namespace winlayer;

namespace {

/// The loop of a window on the calling thread, innermost first; null when none.
ModalState* findLoop(ThreadQueue& q, HWND window, bool popup) {
    // Searches from the newest entry back, so nested loops of the same window resolve to the inner
    // one. A loop already told to end still matches until it unwinds.
    for (auto it = q.modalStack.rbegin(); it != q.modalStack.rend(); ++it)
        if ((*it)->window == window && (*it)->popup == popup)
            return *it;
    return nullptr;
}

/// Loops of every thread, for ending one from another thread.
struct LoopRegistry {
    std::mutex lock;
    // Borrowed pointers to states that live in the frames of the running loops; LoopScope takes
    // them out before those frames go.
    std::vector<ModalState*> loops;
};
LoopRegistry& loops() {
    // Allocated once and not freed, so the mutex still exists for loops running while statics are
    // destroyed.
    static LoopRegistry* r = new LoopRegistry;
    return *r;
}

// Declare it after the ModalState it refers to: destruction runs in reverse, so the state leaves
// both lists while it is still alive.
struct LoopScope {
    ThreadQueue& q;
    ModalState& s;
    LoopScope(ThreadQueue& queue, ModalState& state) : q(queue), s(state) {
        q.modalStack.push_back(&s);
        std::lock_guard<std::mutex> g(loops().lock);
        loops().loops.push_back(&s);
    }
    ~LoopScope() {
        q.modalStack.erase(std::remove(q.modalStack.begin(), q.modalStack.end(), &s), q.modalStack.end());
        // endLoop writes to a state under this same lock, so the state cannot disappear halfway
        // through that write.
        std::lock_guard<std::mutex> g(loops().lock);
        auto& v = loops().loops;
        v.erase(std::remove(v.begin(), v.end(), &s), v.end());
    }
};

// Loops already ended are skipped, so with two nested loops on one window a second call ends the
// outer one. Returns 0 when no loop is left to end.
BOOL endLoop(HWND window, bool popup, INT_PTR result) {
    std::lock_guard<std::mutex> g(loops().lock);
    for (auto it = loops().loops.rbegin(); it != loops().loops.rend(); ++it) {
        ModalState* s = *it;
        if (s->window == window && s->popup == popup && !s->ended.load()) {
            // The result is stored before the flag, so a loop that sees ended also sees the result
            // that belongs to it.
            s->result.store(result);
            s->ended.store(true);
            // Wakes the loop's GetMessage.
            PostMessage(window, WM_NULL, 0, 0);
            return 1;
        }
    }
    return 0;
}

bool isMouseDown(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
           m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK || m == WM_XBUTTONDBLCLK ||
           m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN;
}

/// The popup itself, a descendant of it, or a window owned (directly or not) by it.
bool belongsToPopup(HWND popup, HWND h) {
    // Climbs from each window to the owner of its root: a submenu owned by the popup fails the
    // first test and matches on the second. The limit of 64 stops a circular owner chain from
    // hanging the thread.
    for (int guard = 0; h && guard < 64; ++guard) {
        if (h == popup || IsChild(popup, h))
            return true;
        h = GetWindow(GetAncestor(h, GA_ROOT), GW_OWNER);
    }
    return false;
}

} // namespace

// Returns the value given to EndModalLoop, or -1 for a bad handle or when WM_QUIT arrives. It must
// run on the thread whose queue receives the dialog's messages.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG&)>& preTranslate) {
    if (!IsWindow(dialog) || isRemoteHandle(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto q = currentQueue();
    ModalState state;
    state.window = dialog;
    LoopScope scope(*q, state);
    HWND owner = GetWindow(dialog, GW_OWNER);
    // An owner that was already disabled, say by an outer dialog, is left that way, so closing the
    // inner dialog does not re-enable it too early.
    const bool disabledOwner = owner && IsWindowEnabled(owner);
    if (disabledOwner)
        EnableWindow(owner, 0);
    ShowWindow(dialog, SW_SHOW);
    MSG msg;
    while (!state.ended.load() && IsWindow(dialog)) {
        BOOL r = GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) {
            state.result.store(-1);
            // GetMessage has taken WM_QUIT off the queue, so it is posted again for the loops
            // further out to end as well.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (r < 0)
            break;
        if (preTranslate && preTranslate(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // The owner comes back before the dialog goes, so that it is the one to take over.
    if (disabledOwner && IsWindow(owner))
        EnableWindow(owner, 1);
    if (IsWindow(dialog))
        ShowWindow(dialog, SW_HIDE);
    return state.result.load();
}

// Only marks and wakes the loop; RunModalLoop returns later, once its thread gets back to the loop
// condition.
BOOL EndModalLoop(HWND dialog, INT_PTR result) {
    return endLoop(dialog, false, result);
}

bool IsInModalLoop(HWND dialog) {
    return findLoop(*currentQueue(), dialog, false) != nullptr;
}

std::vector<HWND> ModalDialogs() {
    std::vector<HWND> dialogs;
    const auto& stack = currentQueue()->modalStack;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!(*it)->popup && !(*it)->ended.load())
            dialogs.push_back((*it)->window);
    return dialogs;
}

UINT_PTR RunTrackPopupLoop(HWND popup, HWND owner, const std::function<bool(MSG&)>& preTranslate) {
    if (!IsWindow(popup) || (owner && !IsWindow(owner))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto q = currentQueue();
    ModalState state;
    state.window = popup;
    state.popup = true;
    state.owner = owner;
    LoopScope scope(*q, state);
    if (owner)
        SendMessage(owner, WM_ENTERMENULOOP, 1, 0);
    // Shown without activation, which is why the loop below redirects keyboard messages to the
    // popup itself.
    ShowWindow(popup, SW_SHOWNA);
    MSG msg;
    while (!state.ended.load() && IsWindow(popup) && (!owner || IsWindow(owner))) {
        BOOL r = GetMessage(&msg, nullptr, 0, 0);
        if (r == 0) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (r < 0)
            break;
        if (msg.message == WM_CANCELMODE)
            break;
        if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
            msg.hwnd = popup; // the popup handles the keyboard while it tracks
            if (preTranslate && preTranslate(msg))
                continue;
            // The filter ran first, so it can claim Escape for itself, for instance to close just
            // a submenu.
            if (msg.message == WM_KEYDOWN && msg.wParam == static_cast<WPARAM>(VK_ESCAPE))
                break;
        } else if (isMouseDown(msg.message) && !belongsToPopup(popup, msg.hwnd)) {
            break; // a press elsewhere dismisses the popup and is used up
        } else if (preTranslate && preTranslate(msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Read before the calls below, which can run window procedures. Every dismissal without a
    // command gives 0, so command 0 looks the same as a cancel.
    const UINT_PTR command = state.ended.load() ? static_cast<UINT_PTR>(state.result.load()) : 0;
    if (IsWindow(popup))
        ShowWindow(popup, SW_HIDE);
    if (owner && IsWindow(owner))
        SendMessage(owner, WM_EXITMENULOOP, 1, 0);
    return command;
}

BOOL EndTrackPopupLoop(HWND popup, UINT_PTR command) {
    return endLoop(popup, true, static_cast<INT_PTR>(command));
}

bool PumpWaitingMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return true;
}

// The condition is tested again after pumping, because a handler may just have met it and waiting
// would then be wasted. Returns false only when WM_QUIT cuts the wait short.
bool PumpMessagesUntil(const std::function<bool()>& done, int pollMs) {
    while (!done()) {
        if (!PumpWaitingMessages())
            return false;
        if (done())
            break;
        WaitMessageTimeout(std::max(pollMs, 1));
    }
    return true;
}
