// Keyboard focus, activation, mouse capture, mouse-leave tracking, the input method switch and
// the default handling of input messages.
#include <algorithm>

#include "windowsystem/window/input_pvt.h"

namespace winlayer::input {

namespace {

/// The made-up context every window has until it detaches its input method.
HIMC defaultContext() {
    return reinterpret_cast<HIMC>(static_cast<uintptr_t>(1));
}

/// One of the router's windows, read under its lock.
HWND current(HWND Router::*which) {
    std::lock_guard<std::mutex> g(router().lock);
    return router().*which;
}

/// `h` when it is a live window of the calling thread, else null.
HWND ifMine(HWND h) {
    if (!h)
        return nullptr;
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(h);
    return w && w->queue == currentQueue() ? h : nullptr;
}

void notifyFocus(HWND focus) {
    bool inputMethod = false;
    if (focus) {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(focus);
        inputMethod = w && !w->imeOff;
    }
    GetWindowPresenter()->focusChanged(focus, inputMethod);
}

/// Posts WM_MOUSELEAVE to the tracked window when the pointer is no longer over it.
void recheckLeave() {
    Router& r = router();
    POINT pos;
    HWND tracked;
    {
        std::lock_guard<std::mutex> g(r.lock);
        tracked = r.tracked;
        pos = r.cursorPos;
    }
    if (!tracked || WindowFromPoint(pos) == tracked)
        return;
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (r.tracked != tracked)
            return;
        r.tracked = nullptr;
        r.mouseWindow = nullptr;
    }
    PostMessage(tracked, WM_MOUSELEAVE, 0, 0);
}

/// Moves the capture; the window losing it hears of it.
HWND setCaptureTo(HWND next) {
    HWND prev;
    if (!exchangeState(&Router::capture, next, prev))
        return prev;
    GetWindowPresenter()->captureChanged(next);
    sendIfWindow(prev, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(next));
    if (!next)
        recheckLeave();
    return prev;
}

bool activatable(const WindowObj* w) {
    return w && w->parent == &tree().desktop && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) &&
           !(w->exStyle & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW));
}

/// The window to activate when `leaving` goes: its owner, else the next one in z-order.
HWND nextToActivate(HWND leaving) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(leaving);
    if (w && w->owner) {
        WindowObj* o = lookupLocked(w->owner);
        if (activatable(o) && !(o->style & WS_MINIMIZE))
            return o->handle;
    }
    for (WindowObj* t : tree().desktop.children)
        if (t != w && activatable(t) && !(t->style & WS_MINIMIZE))
            return t->handle;
    return nullptr;
}

/// Puts a top-level window first in z-order, behind the topmost ones (unless it is one).
void raiseLocked(WindowObj* w) {
    auto& sib = tree().desktop.children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
    auto at = sib.begin();
    if (!(w->exStyle & WS_EX_TOPMOST))
        while (at != sib.end() && ((*at)->exStyle & WS_EX_TOPMOST))
            ++at;
    sib.insert(at, w);
}

} // namespace

HWND setFocusHere(HWND hwnd) {
    Router& r = router();
    HWND prev;
    {
        std::lock_guard<std::mutex> g(r.lock);
        prev = r.focus;
        if (prev == hwnd)
            return prev;
        r.focus = hwnd;
        ++r.focusChanges;
        r.focusChangeTime = static_cast<DWORD>(nowMs());
    }
    sendIfWindow(prev, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    bool still;
    {
        std::lock_guard<std::mutex> g(r.lock);
        still = r.focus == hwnd;
    }
    if (hwnd && still)
        sendIfWindow(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(prev), 0);
    if (still)
        notifyFocus(hwnd);
    return prev;
}

void activate(HWND top, WORD how, bool fromDisplay) {
    Router& r = router();
    if (top) {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(top);
        if (!w || w->parent != &tree().desktop || (w->exStyle & WS_EX_NOACTIVATE))
            return;
        if (w->style & WS_DISABLED) {
            // The display chose a window that waits for a dialog: the dialog comes forward.
            HWND popup = enabledPopupOfLocked(w);
            g.unlock();
            if (!popup || popup == top)
                return;
            // The display chose it (a window manager may pick the owner when a nested dialog closes):
            // the layer takes up the dialog, and the display is asked to give it the keyboard as
            // the user's doing, which a window manager does not refuse as it may an application's.
            if (fromDisplay) {
                activate(popup, how, true);
                GetWindowPresenter()->reactivate(popup);
            } else {
                activate(popup, how, false);
            }
            return;
        }
        raiseLocked(w);
    }
    HWND old;
    {
        std::lock_guard<std::mutex> g(r.lock);
        old = r.active;
        if (old == top)
            return;
        r.active = top;
    }
    if (old && IsWindow(old)) {
        sendIfWindow(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                     reinterpret_cast<LPARAM>(top));
        // A capture held in the window that goes to the background ends.
        HWND cap;
        {
            std::lock_guard<std::mutex> g(r.lock);
            cap = r.capture;
        }
        if (cap && GetAncestor(cap, GA_ROOT) == old)
            setCaptureTo(nullptr);
    }
    HWND focus;
    bool stillActive;
    {
        std::lock_guard<std::mutex> g(r.lock);
        stillActive = r.active == top;
    }
    if (top && stillActive) {
        sendIfWindow(top, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(top) ? 1 : 0), reinterpret_cast<LPARAM>(old));
        {
            std::lock_guard<std::mutex> g(r.lock);
            stillActive = r.active == top;
            focus = r.focus;
        }
        // The focus always ends inside the active window.
        if (stillActive && (!focus || GetAncestor(focus, GA_ROOT) != top))
            setFocusHere(top);
    } else if (!top) {
        setFocusHere(nullptr);
    }
    if (!fromDisplay && stillActive)
        GetWindowPresenter()->activate(top);
}

void windowLeaving(HWND hwnd, bool destroying) {
    Router& r = router();
    bool capture = false, focus = false, active = false;
    HWND newFocus = nullptr, left = nullptr;
    {
        std::lock_guard<std::mutex> g(r.lock);
        std::shared_lock<std::shared_mutex> t(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w)
            return;
        auto inside = [&](HWND h) { return h && withinLocked(lookupLocked(h), w); };
        capture = inside(r.capture);
        focus = inside(r.focus);
        active = r.active == hwnd;
        if (inside(r.tracked)) {
            left = r.tracked;
            r.tracked = nullptr;
        }
        if (inside(r.mouseWindow))
            r.mouseWindow = nullptr;
        if (inside(r.lastPress.hwnd))
            r.lastPress.valid = false;
        if (focus && (w->style & WS_CHILD) && w->parent && !w->parent->root)
            newFocus = w->parent->handle; // the parent takes over the focus of a child
    }
    // A window hidden under the pointer is left by it: without the message it would keep its hover
    // look, and show it when it is shown again. A destroyed one needs no word.
    if (left && !destroying)
        PostMessage(left, WM_MOUSELEAVE, 0, 0);
    if (capture)
        setCaptureTo(nullptr);
    // Leaving the active window moves the activation and with it the focus.
    if (active)
        activate(nextToActivate(hwnd), WA_ACTIVE, false);
    else if (focus)
        setFocusHere(newFocus);
}

void windowDisabled(HWND hwnd) {
    Router& r = router();
    bool focus, capture;
    {
        std::lock_guard<std::mutex> g(r.lock);
        focus = r.focus == hwnd;
        capture = r.capture == hwnd;
    }
    if (focus)
        setFocusHere(nullptr);
    if (capture)
        setCaptureTo(nullptr);
}

void windowShown(HWND hwnd) {
    activate(hwnd, WA_ACTIVE, false);
}

void windowMinimised(HWND hwnd) {
    bool active;
    {
        std::lock_guard<std::mutex> g(router().lock);
        active = router().active == hwnd;
    }
    if (active)
        activate(nextToActivate(hwnd), WA_ACTIVE, false);
}

bool defaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto childParent = [&]() -> HWND {
        return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
    };
    *result = 0;
    switch (message) {
    case WM_SETCURSOR: {
        // The parent may set the cursor for its children.
        if (HWND parent = childParent())
            if (SendMessage(parent, WM_SETCURSOR, wParam, lParam)) {
                *result = 1;
                return true;
            }
        const int hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        if (hit == HTCLIENT) {
            WNDCLASS wc;
            std::u16string name(64, u'\0');
            int n = GetClassName(hwnd, name.data(), static_cast<int>(name.size()));
            name.resize(static_cast<size_t>(std::max(n, 0)));
            if (n > 0 && GetClassInfo(name.c_str(), &wc) && wc.hCursor) {
                SetCursor(wc.hCursor);
                *result = 1;
            }
        } else if (hit != HTERROR && hit != HTNOWHERE) {
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
            *result = 1;
        }
        return true;
    }
    case WM_MOUSEACTIVATE:
        if (HWND parent = childParent())
            if (LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam)) {
                *result = r;
                return true;
            }
        *result = (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE) ? MA_NOACTIVATE : MA_ACTIVATE;
        return true;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            SetFocus(hwnd);
        return true;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
        // Unhandled, they go up to the parent.
        if (HWND parent = childParent())
            *result = SendMessage(parent, message, wParam, lParam);
        return true;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &p);
        SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd),
                    MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
        return true;
    }
    case WM_CANCELMODE:
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return true;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the top-level window of the focus through its system command (a window manager
        // that binds the keys itself closes it before they get here).
        if (static_cast<int>(wParam) == VK_F4 && (lParam & (1 << 29)))
            if (HWND top = GetAncestor(hwnd, GA_ROOT))
                PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessage(hwnd, WM_CLOSE, 0, 0);
        return true;
    default:
        return false;
    }
}

} // namespace winlayer::input

using namespace winlayer;
using namespace winlayer::input;

HWND SetFocus(HWND hwnd) {
    HWND prev = current(&Router::focus);
    if (hwnd) {
        if (isRemoteHandle(hwnd) || !IsWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        HWND top = GetAncestor(hwnd, GA_ROOT);
        HWND active;
        {
            std::lock_guard<std::mutex> g(router().lock);
            active = router().active;
        }
        if (top && top != active && GetAncestor(top, GA_PARENT) == GetDesktopWindow())
            activate(top, WA_ACTIVE, false);
    }
    setFocusHere(hwnd);
    return prev && IsWindow(prev) ? prev : nullptr;
}

HWND GetFocus() {
    HWND f = current(&Router::focus);
    return ifMine(f);
}

DWORD GetFocusChangeCount() {
    std::lock_guard<std::mutex> g(router().lock);
    return router().focusChanges;
}

DWORD GetFocusChangeTime() {
    std::lock_guard<std::mutex> g(router().lock);
    return router().focusChangeTime;
}

HWND SetActiveWindow(HWND hwnd) {
    HWND prev = current(&Router::active);
    HWND top = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
    if (hwnd && !top) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    activate(top, WA_ACTIVE, false);
    return prev && IsWindow(prev) ? prev : nullptr;
}

HWND GetActiveWindow() {
    HWND a = current(&Router::active);
    return ifMine(a);
}

BOOL SetForegroundWindow(HWND hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!top)
        return 0;
    activate(top, WA_ACTIVE, false);
    return GetForegroundWindow() == top ? 1 : 0;
}

HWND GetForegroundWindow() {
    HWND a = current(&Router::active);
    return a && IsWindow(a) ? a : nullptr;
}

HWND SetCapture(HWND hwnd) {
    if (!hwnd || isRemoteHandle(hwnd) || !IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND prev = setCaptureTo(hwnd);
    return prev && IsWindow(prev) ? prev : nullptr;
}

BOOL ReleaseCapture() {
    setCaptureTo(nullptr);
    return 1;
}

HWND GetCapture() {
    HWND c = current(&Router::capture);
    return ifMine(c);
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request) {
    if (!request || request->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Router& r = router();
    if (request->dwFlags & TME_QUERY) {
        std::lock_guard<std::mutex> g(r.lock);
        request->dwFlags = r.tracked ? TME_LEAVE : 0;
        request->hwndTrack = r.tracked;
        request->dwHoverTime = 0;
        return 1;
    }
    const HWND hwnd = request->hwndTrack;
    if (!IsWindow(hwnd) || isRemoteHandle(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!(request->dwFlags & TME_LEAVE))
        return 1; // hovering is not offered
    bool leaveNow = false;
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (request->dwFlags & TME_CANCEL) {
            if (r.tracked == hwnd)
                r.tracked = nullptr;
            return 1;
        }
        if (r.mouseWindow == hwnd)
            r.tracked = hwnd;
        else
            leaveNow = true;
    }
    if (leaveNow)
        PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
    return 1;
}

// ---- input method ----

HIMC ImmGetContext(HWND hwnd) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root)
        return nullptr;
    return w->imeOff ? nullptr : defaultContext();
}

BOOL ImmReleaseContext(HWND hwnd, HIMC context) {
    (void)context;
    return IsWindow(hwnd);
}

HIMC ImmAssociateContext(HWND hwnd, HIMC context) {
    bool wasOff;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        wasOff = w->imeOff;
        w->imeOff = context == nullptr;
    }
    HWND focus = current(&Router::focus);
    if (focus == hwnd)
        notifyFocus(hwnd);
    return wasOff ? nullptr : defaultContext();
}
