#pragma once
// Shared pieces of the control tests that inject input: a top-level host window that records what
// its controls report (WM_HSCROLL, WM_COMMAND, WM_NOTIFY) in readable words and a linked peer that
// records the values it is told. Messages are handled through the windows' pre-translation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/tests/controls_test_support.h"
#include "controls/window/BaseWnd.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/window/InputFeed.h"

namespace ctrltest {

using mfctest::pumpTranslated;

/// A top-level host at the screen origin (client = screen coordinates) that logs its controls'
/// reports: "HSCROLL(TRACK,30)" with the position word as sent, "NOTIFY(id,code)", "COMMAND(id,code)".
/// It keeps the focus for its area, so a control that gives the focus back hands it here.
class ReportHost : public PECTRL::CBaseWnd {
public:
    BOOL Make(int cx, int cy) {
        return CreateEx(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, CRect(0, 0, cx, cy), u"host", nullptr, 0);
    }
    BOOL FocusOwner() override {
        SetFocus();
        return 1;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL) {
            const WORD code = LOWORD(wParam);
            const std::string name = code == SB_THUMBTRACK  ? "TRACK"
                                     : code == SB_ENDSCROLL ? "END"
                                                            : std::to_string(code);
            log.push_back("HSCROLL(" + name + "," + std::to_string(HIWORD(wParam)) + ")");
        } else if (message == WM_NOTIFY && keepNotify) {
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            if (nm->code > 101 && nm->code < 200) // not the size reports of child windows
                log.push_back("NOTIFY(" + std::to_string(nm->idFrom) + "," + std::to_string(nm->code) + ")");
        } else if (message == WM_COMMAND && keepCommand) {
            log.push_back("COMMAND(" + std::to_string(LOWORD(wParam)) + "," + std::to_string(HIWORD(wParam)) +
                          ")");
        }
        return PECTRL::CBaseWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    bool keepNotify = true;
    bool keepCommand = false;
};

/// A linked control that records every value it is told.
class ValuePeer : public PECTRL::IConnectedCtrl {
public:
    LRESULT OnConnectedNotify(IConnectedCtrl*, UINT code, void* data) override {
        if (code == PECTRL::CONNECTED_VALUE_CHANGED && data)
            values.push_back(*static_cast<int*>(data));
        return 0;
    }
    void SetConnectedHot(BOOL h) override { hot = h; }
    std::vector<int> values;
    BOOL hot = 0;
};

// ---- injected input at screen points (pumped after each) ----

inline void press(int x, int y) {
    FeedMouseMove(POINT{x, y});
    FeedMouseButton(MouseButton::left, true, POINT{x, y});
    pumpTranslated();
}
inline void release(int x, int y) {
    FeedMouseButton(MouseButton::left, false, POINT{x, y});
    pumpTranslated();
}
inline void moveTo(int x, int y) {
    FeedMouseMove(POINT{x, y});
    pumpTranslated();
}
inline void wheel(int x, int y, int delta) {
    FeedMouseMove(POINT{x, y});
    FeedMouseWheel(delta, false, POINT{x, y});
    pumpTranslated();
}
inline void key(int vk, char32_t character = 0) {
    FeedKey(vk, true, character);
    FeedKey(vk, false);
    pumpTranslated();
}
inline void type(std::u32string_view text) {
    FeedText(text);
    pumpTranslated();
}

} // namespace ctrltest
