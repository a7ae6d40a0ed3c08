#pragma once
// Shared pieces of the class-layer tests: a trace of chosen messages with readable names, dialog
// templates, key presses through the dialog manager and the thread's pre-translation.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxMenu.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/afx_pvt.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/WindowTesting.h"

namespace mfctest {

constexpr UINT kTestTemplate = 0x7E01;

/// A template of 160 x 100 dialog units for the tests' dialogs.
inline void registerTestTemplate() {
    DialogTemplate t;
    t.cx = 160;
    t.cy = 100;
    t.title = u"Test";
    AfxRegisterDialogTemplate(kTestTemplate, t);
}

inline std::string commandCode(UINT id, WORD code) {
    return "COMMAND(" + std::to_string(id) + "," + std::to_string(code) + ")";
}

/// Records messages of named windows as "name:MESSAGE"; WM_COMMAND and WM_NOTIFY carry the id
/// and code. Only the messages `keep` accepts are recorded.
class Trace {
public:
    explicit Trace(std::function<bool(UINT)> keep) : _keep(std::move(keep)) {
        SetMessageTrace([this](const TraceEntry& e) {
            std::lock_guard<std::mutex> g(_lock);
            auto it = _names.find(e.hwnd);
            if (it == _names.end() || !_keep(e.message))
                return;
            _log.push_back(it->second + ":" + describe(e));
        });
    }
    ~Trace() { SetMessageTrace({}); }
    void name(HWND h, const std::string& n) {
        std::lock_guard<std::mutex> g(_lock);
        _names[h] = n;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(_lock);
        std::vector<std::string> out;
        out.swap(_log);
        return out;
    }

    static std::string describe(const TraceEntry& e) {
        static const std::map<UINT, const char*> names = {
            {WM_SETFOCUS, "SETFOCUS"},
            {WM_KILLFOCUS, "KILLFOCUS"},
            {WM_ENABLE, "ENABLE"},
            {WM_INITDIALOG, "INITDIALOG"},
            {WM_CLOSE, "CLOSE"},
            {WM_DESTROY, "DESTROY"},
            {BM_SETCHECK, "BM_SETCHECK"},
            {BM_CLICK, "BM_CLICK"},
            {WM_INITMENUPOPUP, "INITMENUPOPUP"},
            {WM_ENTERMENULOOP, "ENTERMENULOOP"},
            {WM_EXITMENULOOP, "EXITMENULOOP"},
            {WM_HSCROLL, "HSCROLL"},
            {WM_VSCROLL, "VSCROLL"},
            {WM_SETTEXT, "SETTEXT"},
            {WM_KEYDOWN, "KEYDOWN"},
            {WM_CHAR, "CHAR"},
        };
        if (e.message == WM_COMMAND)
            return commandCode(LOWORD(e.wParam), HIWORD(e.wParam));
        if (e.message == WM_NOTIFY) {
            const NMHDR* nm = reinterpret_cast<const NMHDR*>(e.lParam);
            return "NOTIFY(" + std::to_string(nm->idFrom) + "," + std::to_string(static_cast<int>(nm->code)) +
                   ")";
        }
        if (e.message == BM_SETSTYLE)
            return (e.wParam & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? "BM_SETSTYLE(def)" : "BM_SETSTYLE(push)";
        auto it = names.find(e.message);
        return it != names.end() ? it->second : std::to_string(e.message);
    }

private:
    std::mutex _lock;
    std::function<bool(UINT)> _keep;
    std::map<HWND, std::string> _names;
    std::vector<std::string> _log;
};

/// Sets the keyboard state of the calling thread: the keys given are down.
inline void keysDown(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    for (int k : keys)
        state[k & 0xFF] = 0x80;
    SetKeyboardState(state);
}

/// Presses a key on the focus window the way a message loop sees it: the pre-translation first
/// (dialogs handle their keys there), else translated and dispatched; then everything waiting.
inline void pressKey(int key, std::initializer_list<int> modifiers = {}) {
    std::vector<int> down(modifiers);
    keysDown(modifiers);
    MSG msg{};
    msg.hwnd = GetFocus();
    msg.message = WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(key);
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    msg.message = WM_KEYUP;
    if (!AfxPreTranslateMessage(&msg))
        DispatchMessage(&msg);
    keysDown({});
    PumpWaitingMessages();
}

/// Types characters into the focus window (WM_CHAR through the pre-translation).
inline void typeText(std::u16string_view text) {
    for (char16_t c : text) {
        MSG msg{};
        msg.hwnd = GetFocus();
        msg.message = WM_CHAR;
        msg.wParam = c;
        if (!AfxPreTranslateMessage(&msg))
            DispatchMessage(&msg);
    }
    PumpWaitingMessages();
}

/// A parent window that records the WM_COMMAND, WM_NOTIFY and scroll messages of its children.
class Recorder : public CWnd {
public:
    Recorder() {
        CreateEx(0, nullptr, u"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 400), nullptr, 0);
    }
    ~Recorder() override { DestroyWindow(); }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND)
            log.push_back(commandCode(LOWORD(wParam), HIWORD(wParam)));
        if (message == WM_NOTIFY) {
            const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
            std::string s =
                "NOTIFY(" + std::to_string(nm->idFrom) + "," + std::to_string(static_cast<int>(nm->code));
            if (nm->code == DTN_DATETIMECHANGE) {
                const auto* dt = reinterpret_cast<const NMDATETIMECHANGE*>(nm);
                char text[64];
                std::snprintf(text, sizeof text, ",%s%04d-%02d-%02d %02d:%02d:%02d dow%d",
                              dt->dwFlags == GDT_NONE ? "none " : "", dt->st.wYear, dt->st.wMonth,
                              dt->st.wDay, dt->st.wHour, dt->st.wMinute, dt->st.wSecond, dt->st.wDayOfWeek);
                s += text;
            }
            log.push_back(s + ")");
        }
        if (message == WM_HSCROLL || message == WM_VSCROLL)
            log.push_back(std::string(message == WM_HSCROLL ? "H" : "V") + "SCROLL(" +
                          std::to_string(LOWORD(wParam)) + "," + std::to_string(HIWORD(wParam)) + ")");
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::string> log;
};

inline std::string clicked(UINT id) {
    return commandCode(id, BN_CLICKED);
}

inline LPARAM at(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

/// Runs `action` from inside whatever message loop runs next on this thread (a posted message to
/// a helper window), so that a test can act on popups a loop opens.
class LoopAction : public CWnd {
public:
    LoopAction() { CreateEx(0, nullptr, u"", WS_POPUP, CRect(0, 0, 1, 1), nullptr, 0); }
    ~LoopAction() override { DestroyWindow(); }
    void post(std::function<void()> action) {
        _actions.push_back(std::move(action));
        PostMessage(WM_APP + 7);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP + 7 && !_actions.empty()) {
            auto a = std::move(_actions.front());
            _actions.erase(_actions.begin());
            a();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    std::vector<std::function<void()>> _actions;
};

} // namespace mfctest
