// Keyboard focus and a clipboard of this process for builds whose window layer has no input
// router: weak definitions that the input layer's own replace.
#include <mutex>

#include "platform/mfc/afx_pvt.h"

namespace {
// Focus and capture are kept per thread, while one text clipboard serves the whole process behind
// a mutex. Stored window handles are tested with IsWindow on use, so a destroyed window reads as
// null without anyone clearing it. SetFocus, SetCapture and ReleaseCapture store the new state
// first and then notify the windows concerned.
thread_local HWND t_focus = nullptr;
thread_local HWND t_capture = nullptr;
std::mutex g_clipboardLock;
std::u16string g_clipboard;
bool g_clipboardFull = false;
} // namespace

__attribute__((weak)) HWND SetFocus(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    HWND old = IsWindow(t_focus) ? t_focus : nullptr;
    if (old == hwnd)
        return old;
    // Stored before any message goes out, so a handler that calls GetFocus already sees the new
    // window.
    t_focus = hwnd;
    if (old)
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have moved the focus again; the second test then spares this
    // window a stale WM_SETFOCUS.
    if (hwnd && t_focus == hwnd)
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

__attribute__((weak)) HWND GetFocus() {
    return IsWindow(t_focus) ? t_focus : nullptr;
}

__attribute__((weak)) BOOL SetClipboardText(std::u16string_view text) {
    std::lock_guard<std::mutex> g(g_clipboardLock);
    g_clipboard = text;
    // Tells a stored empty text from a clipboard never set.
    g_clipboardFull = true;
    return 1;
}

__attribute__((weak)) bool GetClipboardText(std::u16string* text) {
    std::lock_guard<std::mutex> g(g_clipboardLock);
    if (text)
        *text = g_clipboardFull ? g_clipboard : std::u16string();
    return g_clipboardFull;
}

__attribute__((weak)) HWND SetCapture(HWND hwnd) {
    HWND old = IsWindow(t_capture) ? t_capture : nullptr;
    t_capture = hwnd;
    if (old && old != hwnd)
        SendMessage(old, afx_detail::kWmCaptureChanged, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

__attribute__((weak)) BOOL ReleaseCapture() {
    HWND old = IsWindow(t_capture) ? t_capture : nullptr;
    t_capture = nullptr;
    if (old)
        SendMessage(old, afx_detail::kWmCaptureChanged, 0, 0);
    return 1;
}

__attribute__((weak)) HWND GetCapture() {
    return IsWindow(t_capture) ? t_capture : nullptr;
}
