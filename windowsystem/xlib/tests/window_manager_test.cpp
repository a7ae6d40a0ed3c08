// The window layer under a reparenting window manager: a stand-in manager of the test (another client
// of the display) takes each window into a frame of its own, moves the frame and tells the window where
// it went with synthetic configure events, answers the layer's requests with places of its own choosing,
// and maximises and restores through _NET_WM_STATE. The layer's rectangles must stay those the display
// shows, so that real clicks reach what is drawn where the pointer is.
// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include "windowsystem/window/tests/window_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "windowsystem/xlib/XlibPresenter.h"
#include "windowsystem/xlib/tests/display_driving.h"
#include "windowsystem/xlib/tests/display_environment.h"
#include "windowsystem/xlib/tests/x_test_client.h"

using namespace wintest;

namespace wmtest {

using displaytest::g_presenter;

inline void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

inline void settle() {
    displaytest::settle(pump);
}

/// A window manager reduced to what the layer meets: frames with a title bar and a border, synthetic
/// configure events after moving a frame, its own answer to a configure request, _NET_WM_STATE.
class StandInManager {
public:
    static constexpr int kBorder = 4, kTitle = 24;

    StandInManager() {
        Display* dpy = c.dpy;
        check = XCreateSimpleWindow(dpy, c.root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy, c.root, SubstructureRedirectMask | SubstructureNotifyMask);
        XChangeProperty(dpy, check, c.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
        XChangeProperty(dpy, c.root, c.atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&check), 1);
        XSync(dpy, False);
    }
    ~StandInManager() {
        // The managed windows go back to the root window where they are (the save set) when the
        // connection closes; the layer hears that no window manager runs any more.
        XDeleteProperty(c.dpy, c.root, c.atom("_NET_SUPPORTING_WM_CHECK"));
        XSync(c.dpy, False);
    }

    /// Takes the layer's window into a frame around its place.
    void manage(Window client) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(c.dpy, client, c.root, 0, 0, &x, &y, &child);
        takeIntoFrame(client, x - kBorder, y - kTitle);
        XMapWindow(c.dpy, client); // its own map request came to this manager
        XMapWindow(c.dpy, frame);
        XSync(c.dpy, True); // what the window asked before it was managed is answered by this
    }

    /// Takes the window into a frame made at the screen's corner and leaves it there unmapped, as a manager
    /// does while it works out where the frame goes; placeAndMap() finishes the work.
    void takeIntoCornerFrame(Window client) {
        takeIntoFrame(client, 0, 0);
        XSync(c.dpy, False);
    }

    /// Puts the frame around a window rectangle on the screen, maps both and tells the window.
    void placeAndMap(RECT r) {
        frameX = r.left - kBorder;
        frameY = r.top - kTitle;
        width = r.right - r.left;
        height = r.bottom - r.top;
        XMoveResizeWindow(c.dpy, frame, frameX, frameY, static_cast<unsigned>(width + 2 * kBorder),
                          static_cast<unsigned>(height + kTitle + kBorder));
        XResizeWindow(c.dpy, client, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XMapWindow(c.dpy, client);
        XMapWindow(c.dpy, frame);
        tell();
    }

    /// Moves the frame (the window does not move in its parent: only a synthetic event tells it, unless
    /// the manager leaves that out).
    void moveFrame(int x, int y, bool tellWindow = true) {
        frameX = x;
        frameY = y;
        XMoveWindow(c.dpy, frame, x, y);
        if (tellWindow)
            tell();
        else
            XSync(c.dpy, False);
    }

    /// Sizes the frame and the window (a real configure event of the window, in frame coordinates)
    /// and tells the window its place on the screen.
    void placeFrame(int x, int y, int w, int h) {
        frameX = x;
        frameY = y;
        width = w - 2 * kBorder;
        height = h - kTitle - kBorder;
        XMoveResizeWindow(c.dpy, frame, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XResizeWindow(c.dpy, client, static_cast<unsigned>(width), static_cast<unsigned>(height));
        tell();
    }

    /// Maximises to the whole screen (frame included) or restores to a frame rectangle; the state is
    /// set before the frame is placed, or after it as some managers do.
    void maximise(bool on, RECT restoreFrame = {}, bool stateFirst = true) {
        if (stateFirst)
            setState(on);
        if (on)
            placeFrame(0, 0, DisplayWidth(c.dpy, DefaultScreen(c.dpy)),
                       DisplayHeight(c.dpy, DefaultScreen(c.dpy)));
        else
            placeFrame(restoreFrame.left, restoreFrame.top, restoreFrame.right - restoreFrame.left,
                       restoreFrame.bottom - restoreFrame.top);
        if (!stateFirst)
            setState(on);
    }

    void setState(bool maximised) {
        const Atom state = c.atom("_NET_WM_STATE");
        if (maximised) {
            Atom both[2] = {c.atom("_NET_WM_STATE_MAXIMIZED_VERT"), c.atom("_NET_WM_STATE_MAXIMIZED_HORZ")};
            XChangeProperty(c.dpy, client, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(both), 2);
        } else {
            XChangeProperty(c.dpy, client, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
        }
        XSync(c.dpy, False);
    }

    /// Hides the frame (minimised) or shows it again and notes the state in WM_STATE, as openbox does: the
    /// window itself stays mapped in its frame.
    void iconify(bool on) {
        long state[2] = {on ? IconicState : NormalState, 0};
        XChangeProperty(c.dpy, client, c.atom("WM_STATE"), c.atom("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 2);
        if (on)
            XUnmapWindow(c.dpy, frame);
        else
            XMapWindow(c.dpy, frame);
        XSync(c.dpy, False);
    }

    /// The window's rectangle on the screen as this manager placed it.
    RECT clientRect() const {
        return RECT{frameX + kBorder, frameY + kTitle, frameX + kBorder + width, frameY + kTitle + height};
    }

    /// Waits for a request about the window: a configure request or a client message of `type`.
    bool request(int eventType, XEvent* out, Atom type = 0) {
        return c.waitFor([&](XEvent& ev) {
            if (ev.type != eventType)
                return false;
            if (eventType == ClientMessage && ev.xclient.message_type != type)
                return false;
            *out = ev;
            return true;
        });
    }

    XTestClient c;
    Window check = 0, frame = 0, client = 0;
    int frameX = 0, frameY = 0, width = 0, height = 0;

private:
    /// Reparents the window into a new frame (not mapped) at a place on the screen.
    void takeIntoFrame(Window client, int x, int y) {
        this->client = client;
        XWindowAttributes at{};
        XGetWindowAttributes(c.dpy, client, &at);
        width = at.width;
        height = at.height;
        frameX = x;
        frameY = y;
        frame = XCreateSimpleWindow(c.dpy, c.root, x, y, static_cast<unsigned>(width + 2 * kBorder),
                                    static_cast<unsigned>(height + kTitle + kBorder), 0, 0, 0x808080);
        XSelectInput(c.dpy, frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XAddToSaveSet(c.dpy, client);
        XReparentWindow(c.dpy, client, frame, kBorder, kTitle);
    }

    void tell() {
        XEvent ev{};
        ev.xconfigure.type = ConfigureNotify;
        ev.xconfigure.event = client;
        ev.xconfigure.window = client;
        ev.xconfigure.x = frameX + kBorder;
        ev.xconfigure.y = frameY + kTitle;
        ev.xconfigure.width = width;
        ev.xconfigure.height = height;
        ev.xconfigure.above = 0;
        XSendEvent(c.dpy, client, False, StructureNotifyMask, &ev);
        XSync(c.dpy, False);
    }
};

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        w = CreateWindowEx(0, testClass(), u"Lumiderma test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 150, 400,
                           300, nullptr, 0, nullptr);
        setHandler(w, [this](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_LBUTTONDOWN)
                clicks.push_back(POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
            return std::nullopt;
        });
        settle();
        xid = g_presenter->xWindowOf(w);
        ASSERT_NE(xid, 0u);
        manager.manage(xid);
        settle();
    }
    void TearDown() override {
        if (IsWindow(w))
            DestroyWindow(w);
        settle();
    }
    /// Clicks at a screen point; the client point the window heard, if it heard one.
    std::optional<POINT> clickAt(int x, int y) {
        clicks.clear();
        EXPECT_TRUE(
            displaytest::drive({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"},
                               pump, std::chrono::milliseconds(5)));
        if (clicks.empty())
            return std::nullopt;
        return clicks.back();
    }
    /// The layer's rectangle is the one the display shows, and a click lands where it is made.
    void expectFollowed(const char* after) {
        const RECT shown = manager.clientRect();
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r, shown) << after;
        const auto hit = clickAt(shown.left + 30, shown.top + 20);
        ASSERT_TRUE(hit.has_value()) << after << ": the click did not reach the window";
        EXPECT_EQ(hit->x, 30) << after;
        EXPECT_EQ(hit->y, 20) << after;
    }

    StandInManager manager;
    HWND w = nullptr;
    Window xid = 0;
    std::vector<POINT> clicks;
};

} // namespace wmtest

using wmtest::StandInManager;
using wmtest::UnderWindowManager;

// The manager moves the frame (as a user's drag does), answers a move the layer asks for with a place of
// its own (kept below a panel at the top), and moves it again: the layer follows every time.
TEST_F(UnderWindowManager, MovesOfTheFrameAndTheManagersOwnAnswersAreFollowed) {
    expectFollowed("taken into a frame");
    manager.moveFrame(420, 260);
    wmtest::settle();
    expectFollowed("the frame moved");

    SetWindowPos(w, nullptr, 100, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    XEvent ev{};
    ASSERT_TRUE(manager.request(ConfigureRequest, &ev));
    EXPECT_EQ(ev.xconfigurerequest.x, 100);
    EXPECT_EQ(ev.xconfigurerequest.y, 5);
    manager.moveFrame(ev.xconfigurerequest.x - StandInManager::kBorder, 40); // not under the panel
    wmtest::settle();
    expectFollowed("the manager placed it below its panel");

    manager.moveFrame(300, 200);
    wmtest::settle();
    expectFollowed("the frame moved after the manager's own answer");
}

// A manager takes a window asked to show into a frame made at the screen's corner, and places the frame
// and maps the window only afterwards. Meanwhile the window reads at the corner; the layer keeps the
// window's own place, so that the window's own requests in that while (a dialog laying itself out) do not
// carry the corner to the manager, and the window ends where it asked to be.
TEST_F(UnderWindowManager, AWindowIsNotTakenAtTheCornerWhileTheManagerPlacesIt) {
    XSync(manager.c.dpy, True);
    HWND d = CreateWindowEx(0, testClass(), u"Lumiderma question", WS_POPUP | WS_CAPTION | WS_VISIBLE, 330,
                            350, 300, 120, w, 0, nullptr);
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ASSERT_TRUE(manager.request(MapRequest, &ev));
    const Window dialog = wmtest::g_presenter->xWindowOf(d);
    ASSERT_EQ(ev.xmaprequest.window, dialog);
    manager.takeIntoCornerFrame(dialog);
    wmtest::settle();
    RECT r{};
    GetWindowRect(d, &r);
    EXPECT_EQ(r, (RECT{330, 350, 630, 470})) << "the layer took the frame's passing place";

    SetWindowPos(d, nullptr, 0, 0, 320, 130, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(manager.request(ConfigureRequest, &ev));
    EXPECT_EQ(ev.xconfigurerequest.x, 330) << "a request made while being placed names the window's place";
    EXPECT_EQ(ev.xconfigurerequest.y, 350);
    manager.placeAndMap(RECT{330, 350, 650, 480});
    wmtest::settle();
    GetWindowRect(d, &r);
    EXPECT_EQ(r, manager.clientRect()) << "mapped where it asked";
    EXPECT_EQ(r, (RECT{330, 350, 650, 480}));

    manager.moveFrame(100, 90);
    wmtest::settle();
    GetWindowRect(d, &r);
    EXPECT_EQ(r, manager.clientRect()) << "mapped, the frame's moves are followed";
    DestroyWindow(d);
}

// Maximised and restored by the manager (its title bar's button): the layer takes up the state and the
// place the manager chose; maximised by the layer, the manager hears _NET_WM_STATE and does it.
TEST_F(UnderWindowManager, MaximisedAndRestoredThroughTheWindowManagersState) {
    const RECT frameBefore{
        manager.frameX, manager.frameY, manager.frameX + manager.width + 2 * StandInManager::kBorder,
        manager.frameY + manager.height + StandInManager::kTitle + StandInManager::kBorder};
    manager.moveFrame(250, 180);
    wmtest::settle();
    const RECT normal = manager.clientRect();
    // Either order of the state and the configure events: the layer takes up the state and the place.
    for (const bool stateFirst : {true, false}) {
        SCOPED_TRACE(stateFirst ? "the state set first" : "the frame placed first");
        manager.maximise(true, {}, stateFirst);
        wmtest::settle();
        EXPECT_TRUE(IsZoomed(w));
        expectFollowed("maximised by the manager");
        WINDOWPLACEMENT wp{};
        ASSERT_TRUE(GetWindowPlacement(w, &wp));
        EXPECT_EQ(wp.showCmd, SW_SHOWMAXIMIZED);
        if (stateFirst) { // (the other order keeps it when the state is there by the time the size is taken)
            EXPECT_EQ(wp.rcNormalPosition, normal);
        }
        manager.maximise(false,
                         RECT{250, 180, 250 + frameBefore.right - frameBefore.left,
                              180 + frameBefore.bottom - frameBefore.top},
                         stateFirst);
        wmtest::settle();
        EXPECT_FALSE(IsZoomed(w));
        expectFollowed("restored by the manager");
    }
    manager.maximise(false, frameBefore);
    wmtest::settle();

    ShowWindow(w, SW_SHOWMAXIMIZED);
    XEvent ev{};
    ASSERT_TRUE(manager.request(ClientMessage, &ev, manager.c.atom("_NET_WM_STATE")));
    EXPECT_EQ(ev.xclient.window, xid);
    EXPECT_EQ(ev.xclient.data.l[0], 1) << "_NET_WM_STATE_ADD";
    EXPECT_EQ(static_cast<Atom>(ev.xclient.data.l[1]), manager.c.atom("_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_EQ(static_cast<Atom>(ev.xclient.data.l[2]), manager.c.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    manager.maximise(true);
    wmtest::settle();
    EXPECT_TRUE(IsZoomed(w));
    expectFollowed("maximised by the layer, carried out by the manager");

    ShowWindow(w, SW_RESTORE);
    ASSERT_TRUE(manager.request(ClientMessage, &ev, manager.c.atom("_NET_WM_STATE")));
    EXPECT_EQ(ev.xclient.data.l[0], 0) << "_NET_WM_STATE_REMOVE";
    manager.maximise(false, frameBefore);
    wmtest::settle();
    EXPECT_FALSE(IsZoomed(w));
    expectFollowed("restored by the layer, carried out by the manager");
}

// Minimised by the manager and shown again, where the manager moved the frame meanwhile without telling the
// window, the layer reads the window's place when WM_STATE says it came back. A photo handed to the editor
// minimises its maximised window and restores it at once, which the manager holding it maximised all
// along answers with no event at all: the layer's place is the window's on the display (inside the frame,
// below the title bar), not the maximised place the layer gave it. Clicks land where they are made.
TEST_F(UnderWindowManager, RestoredFromMinimisedTheWindowKeepsItsPlaceOnTheDisplay) {
    manager.iconify(true);
    manager.moveFrame(300, 220, false);
    manager.iconify(false);
    wmtest::settle();
    expectFollowed("shown again where the manager moved the frame");

    ShowWindow(w, SW_SHOWMAXIMIZED);
    XEvent ev{};
    ASSERT_TRUE(manager.request(ClientMessage, &ev, manager.c.atom("_NET_WM_STATE")));
    manager.maximise(true);
    wmtest::settle();
    expectFollowed("maximised");
    ShowWindow(w, SW_MINIMIZE);
    ShowWindow(w, SW_RESTORE);
    wmtest::settle();
    EXPECT_TRUE(IsZoomed(w));
    expectFollowed("minimised and restored to maximised at once");
}

// A popup of the layer shown again (a tooltip) comes above the frames the manager raised since it was last
// shown; mapped where it stood, it lay under them.
TEST_F(UnderWindowManager, APopupShownAgainIsAboveTheFramesRaisedMeanwhile) {
    HWND tip = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, testClass(), u"", WS_POPUP,
                              250, 200, 60, 20, w, 0, nullptr);
    const Window tipX = g_presenter->xWindowOf(tip);
    ASSERT_NE(tipX, 0u);
    auto above = [&] { // the tip's place in the stacking order is above the frame's
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(manager.c.dpy, manager.c.root, &root, &parent, &children, &n);
        std::vector<Window> order(children, children + n); // bottom first
        XFree(children);
        const auto tipAt = std::find(order.begin(), order.end(), tipX);
        const auto frameAt = std::find(order.begin(), order.end(), manager.frame);
        return tipAt != order.end() && frameAt != order.end() && tipAt > frameAt;
    };
    ShowWindow(tip, SW_SHOWNA);
    wmtest::settle();
    ShowWindow(tip, SW_HIDE);
    wmtest::settle();
    XRaiseWindow(manager.c.dpy, manager.frame);
    XSync(manager.c.dpy, False);
    ASSERT_FALSE(above());
    ShowWindow(tip, SW_SHOWNA);
    wmtest::settle();
    EXPECT_TRUE(above());
    DestroyWindow(tip);
}

// Activation asks the manager with the time of the user's last click (never CurrentTime, which a manager
// that prevents focus stealing refuses once the user has acted); the window's icon is _NET_WM_ICON in
// straight (not premultiplied) ARGB, published on the dialogs it owns as well.
TEST_F(UnderWindowManager, ActivationCarriesTheUsersTimeAndTheIconIsPublished) {
    ASSERT_TRUE(clickAt(manager.clientRect().left + 10, manager.clientRect().top + 10).has_value());
    wmtest::g_presenter->activate(w);
    XEvent ev{};
    ASSERT_TRUE(manager.request(ClientMessage, &ev, manager.c.atom("_NET_ACTIVE_WINDOW")));
    EXPECT_EQ(ev.xclient.window, xid);
    EXPECT_EQ(ev.xclient.data.l[0], 1) << "asked by an application";
    EXPECT_NE(ev.xclient.data.l[1], 0) << "the time of the click, not CurrentTime";

    // A dialog it owns, made before the icon is set, shows the icon too (it has none of its own).
    HWND dialog = CreateWindowEx(0, testClass(), u"Dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                 250, 200, 200, 100, w, 0, nullptr);
    wmtest::settle();
    const uint32_t pixels[4] = {0xFF102030u, 0x80400000u, 0x00000000u, 0xFFFFFFFFu};
    const IconImage icon{2, 2, pixels};
    ASSERT_TRUE(SetWindowIcon(w, &icon, 1));
    wmtest::settle();
    auto published = [&](Window window) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> got;
        if (XGetWindowProperty(manager.c.dpy, window, manager.c.atom("_NET_WM_ICON"), 0, 64, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data) != Success ||
            !data)
            return got;
        // Xlib hands 32-bit items as longs; the display holds their low 32 bits.
        for (unsigned long i = 0; i < n; ++i)
            got.push_back(reinterpret_cast<const unsigned long*>(data)[i] & 0xFFFFFFFFul);
        XFree(data);
        return got;
    };
    const std::vector<unsigned long> expected{2, 2, 0xFF102030u, 0x80800000u, 0, 0xFFFFFFFFu};
    EXPECT_EQ(published(xid), expected);
    EXPECT_EQ(published(g_presenter->xWindowOf(dialog)), expected) << "the owner's icon";
    DestroyWindow(dialog);
    const IconImage tooLarge{513, 1, pixels};
    EXPECT_FALSE(SetWindowIcon(w, &tooLarge, 1));
}

namespace wmtest {

/// Publishes the frame the stand-in manager draws on the window it framed (_NET_FRAME_EXTENTS: left,
/// right, top, bottom), as a manager that answers no request for it does once it framed a window.
inline void publishFrame(StandInManager& manager) {
    long extents[4] = {StandInManager::kBorder, StandInManager::kBorder, StandInManager::kTitle,
                       StandInManager::kBorder};
    XChangeProperty(manager.c.dpy, manager.client, manager.c.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
    XSync(manager.c.dpy, False);
}

} // namespace wmtest

// A manager that answers no request for its frame's size tells it only on a window it framed: the layer
// takes it from there. Programs get the work area less that frame, a window's least size (the screen's
// height here) is kept to it, and a shown window whose title bar lay above the screen is moved onto it.
TEST_F(UnderWindowManager, AFrameToldOnlyOnAFramedWindowKeepsTheWindowsOnTheScreen) {
    const int width = DisplayWidth(manager.c.dpy, DefaultScreen(manager.c.dpy)),
              height = DisplayHeight(manager.c.dpy, DefaultScreen(manager.c.dpy));
    setHandler(w, [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_GETMINMAXINFO)
            return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{300, height};
        return 0;
    });
    MONITORINFO info{};
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info));
    ASSERT_EQ(info.rcWork, (RECT{0, 0, width, height})) << "no frame known yet";
    SetWindowPos(w, nullptr, 200, 10, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    XEvent ev{};
    ASSERT_TRUE(manager.request(ConfigureRequest, &ev));
    ASSERT_EQ(ev.xconfigurerequest.y, 10);
    ASSERT_EQ(ev.xconfigurerequest.height, height) << "the least size, the whole screen's height";
    manager.placeFrame(200 - StandInManager::kBorder, 10 - StandInManager::kTitle,
                       400 + 2 * StandInManager::kBorder,
                       height + StandInManager::kTitle + StandInManager::kBorder);
    wmtest::settle();

    wmtest::publishFrame(manager);
    wmtest::settle(); // the window's thread fits it
    ASSERT_TRUE(manager.request(ConfigureRequest, &ev)) << "the window is fitted onto the work area";
    const RECT work{StandInManager::kBorder, StandInManager::kTitle, width - StandInManager::kBorder,
                    height - StandInManager::kBorder};
    EXPECT_EQ(ev.xconfigurerequest.x, 200);
    EXPECT_EQ(ev.xconfigurerequest.y, work.top);
    EXPECT_EQ(ev.xconfigurerequest.height, work.bottom - work.top);
    wmtest::settle();
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info));
    EXPECT_EQ(info.rcWork, work) << "the work area less the frame";
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(manager.c.dpy, xid, &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_height, work.bottom - work.top) << "the least size kept to the smaller work area";
}

// A window the manager maximised before its frame was known, taller than the screen (its least size left no
// room for the title bar), is maximised again once the frame is known: restored to its normal place kept on
// the work area, then maximised, so that the manager places it anew under the smaller least size.
TEST_F(UnderWindowManager, AWindowMaximisedBeforeTheFrameWasKnownIsMaximisedAgain) {
    const int width = DisplayWidth(manager.c.dpy, DefaultScreen(manager.c.dpy)),
              height = DisplayHeight(manager.c.dpy, DefaultScreen(manager.c.dpy));
    const RECT normal = manager.clientRect();
    manager.setState(true);
    manager.placeFrame(0, 0, width, height + 40); // below the screen
    wmtest::settle();
    ASSERT_TRUE(IsZoomed(w));

    wmtest::publishFrame(manager);
    wmtest::settle(); // the window's thread fits it
    const Atom state = manager.c.atom("_NET_WM_STATE");
    XEvent ev{};
    ASSERT_TRUE(manager.request(ClientMessage, &ev, state));
    EXPECT_EQ(ev.xclient.data.l[0], 0) << "_NET_WM_STATE_REMOVE";
    ASSERT_TRUE(manager.request(ConfigureRequest, &ev));
    EXPECT_EQ(ev.xconfigurerequest.x, normal.left) << "the normal place, on the work area already";
    EXPECT_EQ(ev.xconfigurerequest.y, normal.top);
    EXPECT_EQ(ev.xconfigurerequest.width, normal.right - normal.left);
    EXPECT_EQ(ev.xconfigurerequest.height, normal.bottom - normal.top);
    ASSERT_TRUE(manager.request(ClientMessage, &ev, state));
    EXPECT_EQ(ev.xclient.data.l[0], 1) << "_NET_WM_STATE_ADD";
    manager.maximise(true);
    wmtest::settle();
    EXPECT_TRUE(IsZoomed(w));
    expectFollowed("maximised again by the manager");
}

// The manager's close key (or the close box) asks the window to close with the time of the user's press: a
// question the window shows then carries that time (_NET_WM_USER_TIME), so that a manager preventing focus
// stealing gives it the focus; with an older time it stayed inactive behind the window it came from.
TEST_F(UnderWindowManager, AQuestionShownOnCloseCarriesTheTimeOfTheClose) {
    HWND question = nullptr;
    setHandler(w, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_CLOSE)
            return std::nullopt;
        question = CreateWindowEx(0, testClass(), u"Lumiderma", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 250,
                                  200, 80, w, 0, nullptr);
        return 0;
    });
    const long pressed = 7654321;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xid;
    close.xclient.message_type = manager.c.atom("WM_PROTOCOLS");
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(manager.c.atom("WM_DELETE_WINDOW"));
    close.xclient.data.l[1] = pressed;
    XSendEvent(manager.c.dpy, xid, False, NoEventMask, &close);
    XSync(manager.c.dpy, False);
    wmtest::settle();
    ASSERT_NE(question, nullptr) << "the close was not heard";
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(manager.c.dpy, g_presenter->xWindowOf(question),
                                 manager.c.atom("_NET_WM_USER_TIME"), 0, 1, False, XA_CARDINAL, &type,
                                 &format, &n, &after, &data),
              Success);
    ASSERT_NE(data, nullptr) << "no user time on the question";
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul, static_cast<unsigned long>(pressed));
    XFree(data);
    DestroyWindow(question);
}
