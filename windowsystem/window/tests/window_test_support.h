/*
 * Windows made by makeWindow share one class, whose procedure testProc looks up a handler by
 * window handle, falls back to creatingHandler, and hands whatever no handler answers to
 * DefWindowProc. Separately, a Trace object hooks the layer's message trace and turns the calls of
 * named windows into strings, which a test fetches with take() and compares with an expected list.
 * The handler map and the creating handler are process-wide and outlive a test, while a trace ends
 * with its object. A handler that must see creation messages has to be in creatingHandler before
 * makeWindow runs, because setHandler needs the handle that makeWindow returns.
 */
#pragma once
// Shared pieces of the window-layer tests: a recording window class and a trace that names
// windows and messages, so that message orders read as tables.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"
#include "windowsystem/window/WindowTesting.h"

namespace wintest {

// Messages missing from the table still get a readable form: WM_USER + 5 gives "USER+5", while
// values below WM_USER or from WM_APP up are printed as plain decimal numbers.
inline std::string messageName(UINT m) {
    static const std::map<UINT, const char*> names = {
        {WM_NULL, "NULL"},
        {WM_CREATE, "CREATE"},
        {WM_DESTROY, "DESTROY"},
        {WM_MOVE, "MOVE"},
        {WM_SIZE, "SIZE"},
        {WM_ACTIVATE, "ACTIVATE"},
        {WM_SETFOCUS, "SETFOCUS"},
        {WM_KILLFOCUS, "KILLFOCUS"},
        {WM_SETCURSOR, "SETCURSOR"},
        {WM_MOUSEACTIVATE, "MOUSEACTIVATE"},
        {WM_CAPTURECHANGED, "CAPTURECHANGED"},
        {WM_CONTEXTMENU, "CONTEXTMENU"},
        {WM_DISPLAYCHANGE, "DISPLAYCHANGE"},
        {WM_DPICHANGED, "DPICHANGED"},
        {WM_DROPFILES, "DROPFILES"},
        {WM_MOUSEMOVE, "MOUSEMOVE"},
        {WM_LBUTTONUP, "LBUTTONUP"},
        {WM_LBUTTONDBLCLK, "LBUTTONDBLCLK"},
        {WM_RBUTTONDOWN, "RBUTTONDOWN"},
        {WM_RBUTTONUP, "RBUTTONUP"},
        {WM_MBUTTONDOWN, "MBUTTONDOWN"},
        {WM_MBUTTONUP, "MBUTTONUP"},
        {WM_XBUTTONDOWN, "XBUTTONDOWN"},
        {WM_XBUTTONUP, "XBUTTONUP"},
        {WM_XBUTTONDBLCLK, "XBUTTONDBLCLK"},
        {WM_MOUSEWHEEL, "MOUSEWHEEL"},
        {WM_MOUSEHWHEEL, "MOUSEHWHEEL"},
        {WM_MOUSELEAVE, "MOUSELEAVE"},
        {WM_NCMOUSEMOVE, "NCMOUSEMOVE"},
        {WM_NCLBUTTONDOWN, "NCLBUTTONDOWN"},
        {WM_NCLBUTTONUP, "NCLBUTTONUP"},
        {WM_KEYUP, "KEYUP"},
        {WM_SYSKEYDOWN, "SYSKEYDOWN"},
        {WM_SYSKEYUP, "SYSKEYUP"},
        {WM_SYSCHAR, "SYSCHAR"},
        {WM_ENABLE, "ENABLE"},
        {WM_SETREDRAW, "SETREDRAW"},
        {WM_SETTEXT, "SETTEXT"},
        {WM_GETTEXT, "GETTEXT"},
        {WM_GETTEXTLENGTH, "GETTEXTLENGTH"},
        {WM_PAINT, "PAINT"},
        {WM_CLOSE, "CLOSE"},
        {WM_ERASEBKGND, "ERASEBKGND"},
        {WM_SHOWWINDOW, "SHOWWINDOW"},
        {WM_GETMINMAXINFO, "GETMINMAXINFO"},
        {WM_WINDOWPOSCHANGING, "WINDOWPOSCHANGING"},
        {WM_WINDOWPOSCHANGED, "WINDOWPOSCHANGED"},
        {WM_STYLECHANGING, "STYLECHANGING"},
        {WM_STYLECHANGED, "STYLECHANGED"},
        {WM_NCCREATE, "NCCREATE"},
        {WM_NCDESTROY, "NCDESTROY"},
        {WM_KEYDOWN, "KEYDOWN"},
        {WM_CHAR, "CHAR"},
        {WM_COMMAND, "COMMAND"},
        {WM_TIMER, "TIMER"},
        {WM_LBUTTONDOWN, "LBUTTONDOWN"},
        {WM_ENTERMENULOOP, "ENTERMENULOOP"},
        {WM_EXITMENULOOP, "EXITMENULOOP"},
    };
    auto it = names.find(m);
    if (it != names.end())
        return it->second;
    if (m >= WM_USER && m < WM_APP)
        return "USER+" + std::to_string(m - WM_USER);
    return std::to_string(m);
}

/// Records window procedure calls of named windows as "name:MESSAGE" (sent across threads: "name:~MESSAGE").
class Trace {
public:
    Trace() {
        // The callback captures `this`, so the object must outlive the hook. It locks because
        // window procedures, and with them the trace, can run on a thread other than the one
        // reading the log.
        SetMessageTrace([this](const TraceEntry& e) {
            std::lock_guard<std::mutex> g(_lock);
            auto it = _names.find(e.hwnd);
            if (it == _names.end()) {
                // An unknown window uses up the front automatic name; with none left, or with a
                // null handle, the message is not recorded.
                if (_auto.empty() || !e.hwnd)
                    return;
                it = _names.emplace(e.hwnd, _auto.front()).first;
                _auto.erase(_auto.begin());
            }
            // The filter comes after the naming, so a message it drops can still have given its
            // window a name. It runs with _lock held and must not call back into this Trace.
            if (_only && !_only(e.message))
                return;
            _log.push_back(it->second + ":" + (e.kind == TraceKind::sentAcross ? "~" : "") +
                           messageName(e.message));
        });
    }
    // Takes the hook out before the members it uses are destroyed.
    ~Trace() { SetMessageTrace({}); }
    void name(HWND h, const std::string& n) {
        std::lock_guard<std::mutex> g(_lock);
        _names[h] = n;
    }
    /// Names the next unknown windows, in the order their first message arrives.
    void autoNames(std::vector<std::string> names) {
        std::lock_guard<std::mutex> g(_lock);
        _auto = std::move(names);
    }
    /// Keeps only messages the predicate accepts.
    void only(std::function<bool(UINT)> keep) {
        std::lock_guard<std::mutex> g(_lock);
        _only = std::move(keep);
    }
    // Swapping empties the log, so each call returns just what was recorded since the last one and
    // a test can check one step at a time.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(_lock);
        std::vector<std::string> out;
        out.swap(_log);
        return out;
    }

private:
    // Guards the names, the filter, the log and the waiting automatic names.
    std::mutex _lock;
    std::map<HWND, std::string> _names;
    std::function<bool(UINT)> _only;
    std::vector<std::string> _log;
    std::vector<std::string> _auto;
};

/// Per-window handlers: a window whose handler returns a value gets it; otherwise DefWindowProc.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

// A static inside an inline function gives the test files that include this header one shared
// mutex.
inline std::mutex& handlerLock() {
    static std::mutex m;
    return m;
}
inline std::map<HWND, Handler>& handlers() {
    static std::map<HWND, Handler> h;
    return h;
}
/// Handler for windows still being created (before their handle is known), by class.
inline Handler& creatingHandler() {
    static Handler h;
    return h;
}

// The handler is copied under the lock and called after its release, so it may create windows or
// call setHandler without deadlock, and replacing its map entry does not destroy the function
// while it runs. An entry holding an empty function goes straight to DefWindowProc, not to
// creatingHandler.
inline LRESULT testProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    Handler h;
    {
        std::lock_guard<std::mutex> g(handlerLock());
        auto it = handlers().find(hwnd);
        if (it != handlers().end())
            h = it->second;
        else
            h = creatingHandler();
    }
    if (h)
        if (auto r = h(hwnd, m, w, l))
            return *r;
    return DefWindowProc(hwnd, m, w, l);
}

inline void setHandler(HWND h, Handler fn) {
    std::lock_guard<std::mutex> g(handlerLock());
    handlers()[h] = std::move(fn);
}

/// The test class "LmTest" (CS_HREDRAW | CS_VREDRAW), registered once.
inline const char16_t* testClass() {
    // The static initialiser runs once even when several threads make their first window together.
    // CS_DBLCLKS is needed for the windows to get double-click messages.
    static bool once = [] {
        WNDCLASS wc;
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = testProc;
        wc.lpszClassName = u"LmTest";
        return RegisterClass(&wc) != 0;
    }();
    (void)once;
    return u"LmTest";
}

// The rectangle holds edges, not a size: the default 10,20,210,170 makes a window 200 wide and 150
// high at 10,20.
inline HWND makeWindow(DWORD style, HWND parent = nullptr, RECT r = RECT{10, 20, 210, 170},
                       const char16_t* title = u"", UINT_PTR id = 0) {
    return CreateWindowEx(0, testClass(), title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                          parent, id, nullptr);
}

/// Dispatches every waiting message of the calling thread.
inline void drain() {
    PumpWaitingMessages();
}

} // namespace wintest
