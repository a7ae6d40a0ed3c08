#pragma once
// Shared pieces of the class-layer tests: a trace of chosen messages with readable names, dialog
// templates, key presses through the dialog manager and the thread's pre-translation.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mfc/AfxControls.h"
#include "platform/mfc/AfxDialog.h"
#include "platform/mfc/AfxMenu.h"
#include "platform/mfc/AfxThread.h"
#include "platform/mfc/afx_pvt.h"
#include "platform/window/WindowTesting.h"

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

} // namespace mfctest
