#pragma once
// Input tables shared by the off-screen tests (input injected into the router) and the display
// stage (real input from xdotool under Xvfb): the same windows, the same steps, the same
// expected messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

namespace wintest {

/// Makes input: injected, or real through the display.
class InputDriver {
public:
    virtual ~InputDriver() = default;
    virtual void moveTo(POINT screen) = 0;
    virtual void button(MouseButton b, bool down) = 0;
    /// Wheel notches, positive away from the user.
    virtual void wheel(int notches) = 0;
    /// Types ASCII letters, digits and spaces as key presses.
    virtual void type(const std::string& text) = 0;
    /// Lets time pass.
    virtual void wait(int ms) = 0;
    /// Another program takes the keyboard focus.
    virtual void otherProgramTakesFocus() = 0;
    /// Returns once everything made so far has been retrieved and dispatched.
    virtual void settle() = 0;

    void click(POINT at) {
        moveTo(at);
        button(MouseButton::left, true);
        button(MouseButton::left, false);
    }
};

/// Behaviour of one window of the scenarios.
struct InputRole {
    bool takesFocus = false;  ///< a press gives it the focus
    bool drags = false;       ///< a press captures the mouse until release, capture loss or focus loss
    bool tracksLeave = false; ///< asks for WM_MOUSELEAVE on the first move
    bool wheel = false;       ///< handles the wheel (else it goes to the parent)
    bool logMoves = false;
};

/// The windows of the scenarios: a frame F (400 x 300 at 100, 100) with children A (double
/// clicks, drags), B (no double clicks, tracks leave), E1 and E2 (take the focus), W (leaves
/// the wheel to F); and another top-level window G (200 x 200 at 600, 100).
class InputScene {
public:
    HWND f = nullptr, a = nullptr, b = nullptr, e1 = nullptr, e2 = nullptr, w = nullptr, g = nullptr;

    InputScene() {
        registerClasses();
        s_scene = this;
        g = make(u"LmInput", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{600, 100, 800, 300}, "G",
                 InputRole{true, false, false, true, false});
        f = make(u"LmInput", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{100, 100, 500, 400}, "F",
                 InputRole{false, false, false, true, false});
        a = make(u"LmInput", WS_CHILD | WS_VISIBLE, f, RECT{10, 10, 160, 110}, "A",
                 InputRole{true, true, false, true, false});
        b = make(u"LmInputPlain", WS_CHILD | WS_VISIBLE, f, RECT{200, 10, 350, 110}, "B",
                 InputRole{false, false, true, true, false});
        e1 = make(u"LmInput", WS_CHILD | WS_VISIBLE, f, RECT{10, 150, 160, 190}, "E1",
                  InputRole{true, false, false, true, false});
        e2 = make(u"LmInput", WS_CHILD | WS_VISIBLE, f, RECT{200, 150, 350, 190}, "E2",
                  InputRole{true, false, false, true, false});
        w = make(u"LmInput", WS_CHILD | WS_VISIBLE, f, RECT{10, 210, 160, 290}, "W", InputRole{});
    }
    ~InputScene() {
        if (IsWindow(g))
            DestroyWindow(g);
        if (IsWindow(f))
            DestroyWindow(f);
        s_scene = nullptr;
    }

    /// Screen point of a client point of a window.
    POINT at(HWND h, int x, int y) const {
        POINT p{x, y};
        ClientToScreen(h, &p);
        return p;
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> l(_lock);
        std::vector<std::string> out;
        out.swap(_log);
        return out;
    }
    void log(const std::string& s) {
        std::lock_guard<std::mutex> l(_lock);
        _log.push_back(s);
    }
    void logRole(const std::string& s) {
        if (logRoles)
            log(s);
    }
    /// Starts logging messages of this set.
    void watch(std::vector<UINT> messages) { _watched = std::move(messages); }
    /// Logs what the roles do too (entering, dragging).
    bool logRoles = false;
    std::string nameOf(HWND h) const {
        auto it = _names.find(h);
        return it == _names.end() ? "?" : it->second;
    }

private:
    static inline InputScene* s_scene = nullptr;
    std::map<HWND, std::string> _names;
    std::map<HWND, InputRole> _roles;
    std::map<HWND, bool> _dragging, _entered;
    std::vector<UINT> _watched;
    std::mutex _lock;
    std::vector<std::string> _log;

    HWND make(const char16_t* cls, DWORD style, HWND parent, RECT r, const std::string& name,
              InputRole role) {
        _pending = {name, role};
        HWND h = CreateWindowEx(0, cls, u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                                0, nullptr);
        return h;
    }
    std::pair<std::string, InputRole> _pending;

    static void registerClasses() {
        static bool once = [] {
            WNDCLASS wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = proc;
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.lpszClassName = u"LmInput";
            RegisterClass(&wc);
            wc.style = 0;
            wc.lpszClassName = u"LmInputPlain";
            RegisterClass(&wc);
            return true;
        }();
        (void)once;
    }

    static std::string messageText(UINT m) {
        static const std::map<UINT, const char*> names = {
            {WM_ACTIVATE, "ACTIVATE"},
            {WM_SETFOCUS, "SETFOCUS"},
            {WM_KILLFOCUS, "KILLFOCUS"},
            {WM_LBUTTONDOWN, "LBUTTONDOWN"},
            {WM_LBUTTONUP, "LBUTTONUP"},
            {WM_LBUTTONDBLCLK, "LBUTTONDBLCLK"},
            {WM_RBUTTONDOWN, "RBUTTONDOWN"},
            {WM_RBUTTONUP, "RBUTTONUP"},
            {WM_RBUTTONDBLCLK, "RBUTTONDBLCLK"},
            {WM_MBUTTONDOWN, "MBUTTONDOWN"},
            {WM_MBUTTONUP, "MBUTTONUP"},
            {WM_MBUTTONDBLCLK, "MBUTTONDBLCLK"},
            {WM_XBUTTONDOWN, "XBUTTONDOWN"},
            {WM_XBUTTONUP, "XBUTTONUP"},
            {WM_XBUTTONDBLCLK, "XBUTTONDBLCLK"},
            {WM_MOUSEMOVE, "MOUSEMOVE"},
            {WM_MOUSEWHEEL, "MOUSEWHEEL"},
            {WM_MOUSELEAVE, "MOUSELEAVE"},
            {WM_CAPTURECHANGED, "CAPTURECHANGED"},
            {WM_KEYDOWN, "KEYDOWN"},
            {WM_KEYUP, "KEYUP"},
            {WM_CHAR, "CHAR"},
            {WM_MOUSEACTIVATE, "MOUSEACTIVATE"},
        };
        auto it = names.find(m);
        return it == names.end() ? std::to_string(m) : it->second;
    }

    static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
        InputScene* s = s_scene;
        if (!s)
            return DefWindowProc(h, m, wp, lp);
        if (m == WM_NCCREATE) {
            s->_names[h] = s->_pending.first;
            s->_roles[h] = s->_pending.second;
        }
        const std::string name = s->nameOf(h);
        const InputRole role = s->_roles[h];
        const bool watched = std::find(s->_watched.begin(), s->_watched.end(), m) != s->_watched.end();
        if (watched) {
            std::string entry = name + ":" + messageText(m);
            if (m == WM_ACTIVATE)
                entry += "(" + std::to_string(LOWORD(wp)) + ")";
            else if (m == WM_KEYDOWN || m == WM_KEYUP)
                entry += "(" + std::string(1, static_cast<char>(wp)) + ")";
            else if (m == WM_CHAR)
                entry += "(" + std::string(1, static_cast<char>(wp)) + ")";
            else if (m == WM_XBUTTONDOWN || m == WM_XBUTTONUP || m == WM_XBUTTONDBLCLK)
                entry += "(" + std::to_string(GET_XBUTTON_WPARAM(wp)) + ")";
            else if (m == WM_MOUSEWHEEL)
                entry += GET_WHEEL_DELTA_WPARAM(wp) > 0 ? "+" : "-";
            if (m != WM_MOUSEMOVE || role.logMoves)
                s->log(entry);
        }
        switch (m) {
        case WM_LBUTTONDOWN:
            if (role.takesFocus)
                SetFocus(h);
            if (role.drags) {
                SetCapture(h);
                s->_dragging[h] = true;
            }
            return 0;
        case WM_MOUSEMOVE:
            if (role.tracksLeave && !s->_entered[h]) {
                s->_entered[h] = true;
                s->logRole(name + ":enter");
                TRACKMOUSEEVENT t;
                t.dwFlags = TME_LEAVE;
                t.hwndTrack = h;
                TrackMouseEvent(&t);
            }
            if (s->_dragging[h])
                s->logRole(name + ":drag(" + std::to_string(GET_X_LPARAM(lp)) + "," +
                           std::to_string(GET_Y_LPARAM(lp)) + ")");
            return 0;
        case WM_MOUSELEAVE:
            s->_entered[h] = false;
            return 0;
        case WM_LBUTTONUP:
            if (s->_dragging[h]) {
                s->_dragging[h] = false;
                s->logRole(name + ":drag done");
                ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            if (s->_dragging[h]) {
                s->_dragging[h] = false;
                s->logRole(name + ":drag ended (capture lost)");
            }
            return 0;
        case WM_KILLFOCUS:
            if (s->_dragging[h] && GetCapture() == h)
                ReleaseCapture(); // losing the focus ends the drag as a capture loss
            return 0;
        case WM_MOUSEWHEEL:
            if (role.wheel)
                return 0;
            break;
        default:
            break;
        }
        return DefWindowProc(h, m, wp, lp);
    }
};

/// One row of an input table.
struct InputCase {
    std::string name;
    std::function<void(InputScene&, InputDriver&)> steps;
    std::vector<std::string> expected;
};

/// Double clicks: two presses within the double-click time, at one place, on a window whose
/// class asks for them.
inline std::vector<InputCase> doubleClickCases() {
    auto twoClicks = [](HWND InputScene::*which, int gapMs, int dx) {
        return [=](InputScene& s, InputDriver& d) {
            s.watch({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
            d.click(s.at(s.*which, 20, 20));
            d.wait(gapMs);
            d.click(s.at(s.*which, 20 + dx, 20));
            d.settle();
        };
    };
    return {
        {"200 ms apart",
         twoClicks(&InputScene::a, 200, 0),
         {"A:LBUTTONDOWN", "A:LBUTTONUP", "A:LBUTTONDBLCLK", "A:LBUTTONUP"}},
        {"600 ms apart",
         twoClicks(&InputScene::a, 600, 0),
         {"A:LBUTTONDOWN", "A:LBUTTONUP", "A:LBUTTONDOWN", "A:LBUTTONUP"}},
        {"class without double clicks",
         twoClicks(&InputScene::b, 200, 0),
         {"B:LBUTTONDOWN", "B:LBUTTONUP", "B:LBUTTONDOWN", "B:LBUTTONUP"}},
        {"moved 6 pixels between",
         twoClicks(&InputScene::a, 200, 6),
         {"A:LBUTTONDOWN", "A:LBUTTONUP", "A:LBUTTONDOWN", "A:LBUTTONUP"}},
    };
}

/// The other buttons: each counts its own double clicks, and a third quick press starts over.
inline std::vector<InputCase> buttonCases() {
    auto clicks = [](std::vector<MouseButton> buttons) {
        return [=](InputScene& s, InputDriver& d) {
            s.watch({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                     WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_XBUTTONDOWN,
                     WM_XBUTTONUP, WM_XBUTTONDBLCLK});
            d.moveTo(s.at(s.a, 30, 30));
            for (size_t i = 0; i < buttons.size(); ++i) {
                if (i)
                    d.wait(100);
                d.button(buttons[i], true);
                d.button(buttons[i], false);
            }
            d.settle();
        };
    };
    using B = MouseButton;
    return {
        {"right twice",
         clicks({B::right, B::right}),
         {"A:RBUTTONDOWN", "A:RBUTTONUP", "A:RBUTTONDBLCLK", "A:RBUTTONUP"}},
        {"middle twice",
         clicks({B::middle, B::middle}),
         {"A:MBUTTONDOWN", "A:MBUTTONUP", "A:MBUTTONDBLCLK", "A:MBUTTONUP"}},
        {"three times",
         clicks({B::left, B::left, B::left}),
         {"A:LBUTTONDOWN", "A:LBUTTONUP", "A:LBUTTONDBLCLK", "A:LBUTTONUP", "A:LBUTTONDOWN", "A:LBUTTONUP"}},
        {"left then right",
         clicks({B::left, B::right}),
         {"A:LBUTTONDOWN", "A:LBUTTONUP", "A:RBUTTONDOWN", "A:RBUTTONUP"}},
        {"back once, forward twice",
         clicks({B::x1, B::x2, B::x2}),
         {"A:XBUTTONDOWN(1)", "A:XBUTTONUP(1)", "A:XBUTTONDOWN(2)", "A:XBUTTONUP(2)", "A:XBUTTONDBLCLK(2)",
          "A:XBUTTONUP(2)"}},
    };
}

/// A drag in A (capture from the press) interrupted in the middle: it ends once, and the
/// release afterwards is a plain button-up.
inline std::vector<InputCase> captureLossCases() {
    auto dragThen = [](std::function<void(InputScene&, InputDriver&)> interrupt) {
        return [=](InputScene& s, InputDriver& d) {
            s.watch({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CAPTURECHANGED});
            s.logRoles = true;
            d.moveTo(s.at(s.a, 20, 20));
            d.button(MouseButton::left, true);
            d.settle();
            d.moveTo(s.at(s.a, 40, 30));
            d.settle();
            d.moveTo(s.at(s.a, 200, 30)); // outside A: the capture keeps it
            d.settle();
            interrupt(s, d);
            d.settle();
            s.log("capture: " + (GetCapture() ? s.nameOf(GetCapture()) : std::string("none")));
            ReleaseCapture();
            d.moveTo(s.at(s.a, 50, 50));
            d.button(MouseButton::left, false);
            d.settle();
        };
    };
    const std::vector<std::string> lost = {
        "A:LBUTTONDOWN", "A:drag(40,30)", "A:drag(200,30)", "A:CAPTURECHANGED", "A:drag ended (capture lost)",
        "capture: none", "A:LBUTTONUP"};
    std::vector<std::string> taken = lost;
    taken.end()[-2] = "capture: B";
    taken.insert(taken.end() - 1, "B:CAPTURECHANGED"); // B gives it back before the release
    return {
        {"another window takes the capture", dragThen([](InputScene& s, InputDriver&) { SetCapture(s.b); }),
         taken},
        {"the capture is released", dragThen([](InputScene&, InputDriver&) { ReleaseCapture(); }), lost},
        {"the focus moves away", dragThen([](InputScene& s, InputDriver&) { SetFocus(s.e2); }), lost},
        {"another window is activated", dragThen([](InputScene& s, InputDriver&) { SetActiveWindow(s.g); }),
         lost},
        {"another program takes the focus",
         dragThen([](InputScene&, InputDriver& d) { d.otherProgramTakesFocus(); }), lost},
    };
}

/// The wheel turns whatever is under the pointer, not the focus window.
inline std::vector<InputCase> wheelCases() {
    auto wheelOver = [](HWND InputScene::*which, int notches) {
        return [=](InputScene& s, InputDriver& d) {
            d.click(s.at(s.e1, 5, 5)); // the focus is in E1
            d.settle();
            s.watch({WM_MOUSEWHEEL});
            d.moveTo(s.at(s.*which, 30, 30));
            d.wheel(notches);
            d.settle();
        };
    };
    return {
        {"a child that takes it", wheelOver(&InputScene::b, 1), {"B:MOUSEWHEEL+"}},
        {"a child that leaves it to its parent",
         wheelOver(&InputScene::w, -1),
         {"W:MOUSEWHEEL-", "F:MOUSEWHEEL-"}},
        {"another, inactive window", wheelOver(&InputScene::g, -1), {"G:MOUSEWHEEL-"}},
    };
}

/// WM_MOUSELEAVE after the pointer leaves a window that asked for it, once.
inline std::vector<InputCase> mouseLeaveCases() {
    return {
        {"to a sibling and out of every window",
         [](InputScene& s, InputDriver& d) {
             s.watch({WM_MOUSELEAVE});
             s.logRoles = true;
             d.moveTo(s.at(s.b, 10, 10));
             d.settle();
             d.moveTo(s.at(s.b, 60, 40)); // still inside: nothing
             d.settle();
             d.moveTo(s.at(s.a, 60, 40));
             d.settle();
             d.moveTo(s.at(s.b, 30, 30));
             d.settle();
             d.moveTo(POINT{40, 40}); // no window there
             d.settle();
         },
         {"B:enter", "B:MOUSELEAVE", "B:enter", "B:MOUSELEAVE"}},
        // A button that closes its panel: the window under the pointer is hidden before the pointer
        // moves, and must not keep its hover look for the next time it shows.
        {"hidden while the pointer is over it, and shown again",
         [](InputScene& s, InputDriver& d) {
             s.watch({WM_MOUSELEAVE});
             s.logRoles = true;
             d.moveTo(s.at(s.b, 10, 10));
             d.settle();
             ShowWindow(s.b, SW_HIDE);
             d.settle();
             d.moveTo(s.at(s.a, 60, 40));
             d.settle();
             ShowWindow(s.b, SW_SHOW);
             d.moveTo(s.at(s.b, 20, 20));
             d.settle();
             d.moveTo(s.at(s.a, 60, 40));
             d.settle();
         },
         {"B:enter", "B:MOUSELEAVE", "B:enter", "B:MOUSELEAVE"}},
    };
}

/// Keyboard focus order: clicks move the focus between windows and activate top-level ones;
/// keys go to the focus window.
inline std::vector<InputCase> focusCases() {
    return {
        {"clicks and typing",
         [](InputScene& s, InputDriver& d) {
             s.watch({WM_SETFOCUS, WM_KILLFOCUS, WM_ACTIVATE, WM_KEYDOWN, WM_KEYUP, WM_CHAR});
             d.click(s.at(s.e1, 5, 5));
             d.settle();
             d.type("ab");
             d.settle();
             d.click(s.at(s.e2, 5, 5));
             d.settle();
             d.click(s.at(s.g, 50, 50));
             d.settle();
             d.type("c");
             d.settle();
             d.click(s.at(s.e1, 5, 5));
             d.settle();
         },
         {"F:KILLFOCUS",   "E1:SETFOCUS", "E1:KEYDOWN(A)", "E1:CHAR(a)",  "E1:KEYUP(A)",   "E1:KEYDOWN(B)",
          "E1:CHAR(b)",    "E1:KEYUP(B)", "E1:KILLFOCUS",  "E2:SETFOCUS", "F:ACTIVATE(0)", "G:ACTIVATE(2)",
          "E2:KILLFOCUS",  "G:SETFOCUS",  "G:KEYDOWN(C)",  "G:CHAR(c)",   "G:KEYUP(C)",    "G:ACTIVATE(0)",
          "F:ACTIVATE(2)", "G:KILLFOCUS", "F:SETFOCUS",    "F:KILLFOCUS", "E1:SETFOCUS"}},
    };
}

/// Runs a table: a fresh scene per row.
inline void runInputCases(const std::vector<InputCase>& cases, InputDriver& driver) {
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputScene scene;
        driver.settle();
        scene.take();
        c.steps(scene, driver);
        EXPECT_EQ(scene.take(), c.expected);
        driver.moveTo(POINT{20, 20}); // out of the way for the next row
        driver.settle();
    }
}

} // namespace wintest
