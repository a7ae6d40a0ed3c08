#pragma once
// What the panel tests share: a top-level window to hold panels, sub-panels of a chosen height, the
// pointer driven through the input feed, and rectangles in a parent's coordinates.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "controls/DpiScale.h"
#include "controls/window/ConnectedCtrl.h"

#include "controls/panels/SubPanel.h"
#include "controls/panels/panels_pvt.h"
#include "controls/window/D2DBaseWnd.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

namespace paneltest {

/// A top-level device-drawn window at (x, y) of the screen.
class TopWindow : public PECTRL::CD2DBaseWnd {
public:
    BOOL make(int x, int y, int cx, int cy) {
        return CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(x, y, x + cx, y + cy), u"panels", nullptr, 0);
    }
    ~TopWindow() override {
        if (m_hWnd)
            DestroyWindow();
    }
};

/// A sub-panel of a set height that records the messages it receives.
class SizedSubPanel : public PECTRL::CSubPanel {
public:
    explicit SizedSubPanel(int height96 = 40) : height(height96) {}
    int GetHeightFor(PECTRL::DPI_METRICS* m) override { return PECTRL::ScaleByDpi(height, m->yDpi); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == PECTRL::WMP_SWITCH_ON || message == PECTRL::WMP_SWITCH_OFF)
            switches.push_back(message);
        return PECTRL::CSubPanel::WindowProc(message, wParam, lParam);
    }
    int height;
    std::vector<UINT> switches;
};

/// A child window's rectangle in its parent's client coordinates.
inline CRect placeOf(const CWnd& w) {
    return PECTRL::panel_detail::rectInParent(&w);
}

inline CPoint toScreen(const CWnd& w, POINT client) {
    CPoint p(client);
    w.ClientToScreen(&p);
    return p;
}

/// The pointer moved over a client point of a window, and the messages handled.
inline void moveTo(const CWnd& w, POINT client) {
    FeedMouseMove(toScreen(w, client));
    PumpWaitingMessages();
}

/// A left click: press at one client point, release at another (the same by default).
inline void click(const CWnd& w, POINT down, std::optional<POINT> up = std::nullopt) {
    const CPoint a = toScreen(w, down), b = toScreen(w, up.value_or(down));
    FeedMouseMove(a);
    FeedMouseButton(MouseButton::left, true, a);
    PumpWaitingMessages();
    FeedMouseMove(b);
    FeedMouseButton(MouseButton::left, false, b);
    PumpWaitingMessages();
}

} // namespace paneltest
