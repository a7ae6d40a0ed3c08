#pragma once
// Injected input for the control tests: a top-level parent that records what its controls report
// (WM_COMMAND, WM_NOTIFY, scroll messages and the push button's menu messages) and mouse steps fed at
// points of a control, each followed by the messages they cause.

#include <functional>
#include <string>
#include <vector>

#include "controls/tests/controls_test_support.h"
#include "controls/window/D2DBaseWnd.h"
#include "windowsystem/mfc/AfxMenu.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/WindowTesting.h"

namespace ctrltest {

/// A top-level window that logs its controls' reports in order.
class Recorder : public PECTRL::CD2DBaseWnd {
public:
    ~Recorder() override {
        if (m_hWnd)
            DestroyWindow();
    }
    /// Creates the window at (100, 100) of the screen.
    BOOL Make(int cx, int cy) {
        return CreateEx(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, CRect(100, 100, 100 + cx, 100 + cy),
                        u"parent", nullptr, 0);
    }
    /// The log so far, emptied.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_COMMAND:
            log.push_back("COMMAND(" + std::to_string(LOWORD(wParam)) + "," + std::to_string(HIWORD(wParam)) +
                          ")");
            break;
        case WM_NOTIFY: {
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            if (nm && nm->code != PECTRL::NC_SIZE_CHANGED)
                log.push_back("NOTIFY(" + std::to_string(nm->idFrom) + "," +
                              std::to_string(static_cast<int>(nm->code)) + ")");
            break;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            log.push_back(std::string(message == WM_HSCROLL ? "HSCROLL(" : "VSCROLL(") +
                          std::to_string(LOWORD(wParam)) + "," +
                          std::to_string(static_cast<short>(HIWORD(wParam))) + ")");
            break;
        case PECTRL::WMP_BUTTON_MENU:
            log.push_back("MENU");
            if (onMenu)
                onMenu(reinterpret_cast<CMenu*>(lParam));
            ::PostMessage(m_hWnd, WM_APP, 0, 0); // handled inside the menu's loop when it shows
            return 0;
        case PECTRL::WMP_BUTTON_MENU_COMMAND:
            log.push_back("MENUCOMMAND(" + std::to_string(wParam) + ")");
            return 0;
        case WM_APP: {
            const HWND popup = gallery::findOwnTopLevel(u"LmMenuPopup");
            menuSeen = menuSeen || (popup && ::IsWindowVisible(popup));
            return 0;
        }
        default:
            break;
        }
        return PECTRL::CD2DBaseWnd::WindowProc(message, wParam, lParam);
    }

    std::vector<std::string> log;
    std::function<void(CMenu*)> onMenu;
    bool menuSeen = false;
};

/// A manual clock for timers and double-clicks while the object lives.
class TestClock {
public:
    TestClock() : clock(std::make_shared<ManualClock>(1000)) { SetMessageClock(clock); }
    ~TestClock() { SetMessageClock(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
    /// Moves the clock on (so that the next press is no double-click) and runs what fell due.
    void later(uint64_t ms = 1000) {
        clock->advance(ms);
        PumpWaitingMessages();
    }
    std::shared_ptr<ManualClock> clock;
};

/// The screen point of client point (x, y) of a window.
inline POINT ScreenPoint(const CWnd& w, int x, int y) {
    POINT p{x, y};
    w.ClientToScreen(&p);
    return p;
}

/// One piece of mouse input at a client point of the control played to.
struct MouseStep {
    enum Kind { kMove, kDown, kUp, kRDown, kRUp, kWheel } kind;
    int x, y;
    int delta = 0;
    static MouseStep move(int x, int y) { return {kMove, x, y}; }
    static MouseStep down(int x, int y) { return {kDown, x, y}; }
    static MouseStep up(int x, int y) { return {kUp, x, y}; }
    static MouseStep rdown(int x, int y) { return {kRDown, x, y}; }
    static MouseStep rup(int x, int y) { return {kRUp, x, y}; }
    static MouseStep wheel(int x, int y, int delta) { return {kWheel, x, y, delta}; }
};

/// Feeds the steps at points of `control` (client coordinates), the messages run after each.
inline void Play(const CWnd& control, const std::vector<MouseStep>& steps) {
    for (const MouseStep& s : steps) {
        const POINT p = ScreenPoint(control, s.x, s.y);
        switch (s.kind) {
        case MouseStep::kMove:
            FeedMouseMove(p);
            break;
        case MouseStep::kDown:
        case MouseStep::kUp:
            FeedMouseMove(p);
            FeedMouseButton(MouseButton::left, s.kind == MouseStep::kDown, p);
            break;
        case MouseStep::kRDown:
        case MouseStep::kRUp:
            FeedMouseMove(p);
            FeedMouseButton(MouseButton::right, s.kind == MouseStep::kRDown, p);
            break;
        case MouseStep::kWheel:
            FeedMouseMove(p);
            FeedMouseWheel(s.delta, false, p);
            break;
        }
        PumpWaitingMessages();
    }
}

} // namespace ctrltest
