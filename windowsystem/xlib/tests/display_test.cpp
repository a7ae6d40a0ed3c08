// The window layer on a real X display (Xvfb): the input tables of the off-screen tests driven
// by xdotool, typing through the input method, dropped files from an XDND source, painting,
// window-manager moves and close requests, popups, clipboard text and the monitor set.
// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include "windowsystem/window/tests/input_scenarios.h"
#include "windowsystem/window/tests/window_test_support.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "foundation/log/XLog.h"
#include "platform/process/ChildProcess.h"
#include "windowsystem/xlib/XlibPresenter.h"
#include "windowsystem/xlib/tests/display_environment.h"
#include "windowsystem/xlib/tests/x_test_client.h"

#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

using namespace wintest;

namespace {

using displaytest::g_presenter;

/// Runs xdotool with the given commands and waits for it.
void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    childprocess::StartOptions o;
    o.arguments = std::move(arguments);
    o.searchPath = true;
    std::string error;
    const pid_t pid = childprocess::start(o, &error);
    ASSERT_NE(pid, 0) << error;
    int status = 0;
    ASSERT_TRUE(childprocess::waitFor(pid, 20000, &status));
    ASSERT_EQ(status, 0);
}

/// Handles what the display reported until it stays quiet.
void settle() {
    int quiet = 0;
    for (int round = 0; round < 100 && quiet < 2; ++round) {
        g_presenter->sync();
        int handled = 0;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            ++handled;
        }
        quiet = handled ? 0 : quiet + 1;
    }
}

/// Puts keysyms on spare keys of the display's keyboard map for as long as it lives. xdotool types a
/// character that is not on the map by binding a spare key for one press and undoing the binding right
/// after; a window that reads that press only after the undo (on a loaded machine) looks it up in the
/// map as it is then and gets no character.
class KeysOnTheMap {
public:
    KeysOnTheMap(XTestClient& peer, std::initializer_list<KeySym> keysyms) : _dpy(peer.dpy) {
        int first = 0, last = 0, perKey = 0;
        XDisplayKeycodes(_dpy, &first, &last);
        KeySym* map = XGetKeyboardMapping(_dpy, static_cast<KeyCode>(first), last - first + 1, &perKey);
        if (!map)
            return;
        auto next = keysyms.begin();
        for (int code = last; code >= first && next != keysyms.end(); --code) {
            const KeySym* symbols = map + static_cast<ptrdiff_t>(code - first) * perKey;
            if (std::any_of(symbols, symbols + perKey, [](KeySym k) { return k != NoSymbol; }))
                continue;
            KeySym symbol = *next++;
            XChangeKeyboardMapping(_dpy, code, 1, &symbol, 1);
            _bound.push_back(code);
        }
        XFree(map);
        XSync(_dpy, False);
    }
    ~KeysOnTheMap() {
        for (int code : _bound) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(_dpy, code, 1, &none, 1);
        }
        XSync(_dpy, False);
    }
    KeysOnTheMap(const KeysOnTheMap&) = delete;
    KeysOnTheMap& operator=(const KeysOnTheMap&) = delete;
    size_t count() const { return _bound.size(); }

private:
    Display* _dpy;
    std::vector<int> _bound;
};

/// Another client moves and sizes a window's X window, as a window manager does; the window's rectangle
/// once the layer has heard of it.
RECT placedByPeer(XTestClient& peer, HWND w, int x, int y, unsigned cx, unsigned cy) {
    XMoveResizeWindow(peer.dpy, g_presenter->xWindowOf(w), x, y, cx, cy);
    XSync(peer.dpy, False);
    settle();
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

/// Real input: xdotool through the X server. Moves, buttons and pauses are gathered into one
/// xdotool command chain run at the next settle, so that the pauses between them are what the
/// table says and not the time it takes to start a program on a busy machine.
class XdotoolDriver : public InputDriver {
public:
    void moveTo(POINT p) override { add({"mousemove", std::to_string(p.x), std::to_string(p.y)}); }
    void button(MouseButton b, bool down) override {
        static const char* numbers[] = {"", "1", "3", "2", "8", "9"};
        add({down ? "mousedown" : "mouseup", numbers[static_cast<int>(b)]});
    }
    void wheel(int notches) override {
        add({"click", "--repeat", std::to_string(std::abs(notches)), notches > 0 ? "4" : "5"});
    }
    // Typing takes every argument after it, so it ends a chain.
    void type(const std::string& text) override {
        add({"type", "--delay", "20", text});
        flush();
    }
    void wait(int ms) override {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", ms / 1000.0);
        add({"sleep", seconds});
    }
    void settle() override {
        flush();
        ::settle();
    }
    /// A window of another client takes the focus (and keeps it until the driver goes).
    void otherProgramTakesFocus() override {
        flush();
        _other = std::make_unique<XTestClient>();
        Display* dpy = _other->dpy;
        const Window w = XCreateSimpleWindow(dpy, _other->root, 900, 500, 100, 100, 0, 0, 0);
        XSelectInput(dpy, w, StructureNotifyMask);
        XMapWindow(dpy, w);
        _other->waitFor([&](XEvent& ev) { return ev.type == MapNotify && ev.xmap.window == w; });
        XSetInputFocus(dpy, w, RevertToNone, CurrentTime);
        XSync(dpy, False);
    }

private:
    std::unique_ptr<XTestClient> _other;
    std::vector<std::string> _chain;
    void add(std::initializer_list<std::string> command) { _chain.insert(_chain.end(), command); }
    void flush() {
        if (!_chain.empty())
            xdotool(std::exchange(_chain, {}));
    }
};

/// Paints its client area in one colour through the window's surface.
LRESULT paintColour(HWND hwnd, uint32_t bgra) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    PaintTarget t;
    if (GetPaintTarget(dc, &t))
        for (const RECT& r : t.clip)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    *reinterpret_cast<uint32_t*>(t.surface.pixels + (y + t.origin.y) * t.surface.stride +
                                                 (x + t.origin.x) * 4) = bgra;
    EndPaint(hwnd, &ps);
    return 0;
}

class OnDisplay : public ::testing::Test {
protected:
    void TearDown() override {
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        creatingHandler() = nullptr;
        settle();
    }
    HWND window(DWORD style, RECT r, DWORD exStyle = 0) {
        HWND h = CreateWindowEx(exStyle, testClass(), u"Lumiderma test", style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, 0, nullptr);
        made.push_back(h);
        return h;
    }
    std::vector<HWND> made;
};

} // namespace

TEST_F(OnDisplay, InputTablesHoldWithRealInput) {
    XdotoolDriver d;
    runInputCases(doubleClickCases(), d);
    runInputCases(buttonCases(), d);
    runInputCases(captureLossCases(), d);
    runInputCases(wheelCases(), d);
    runInputCases(mouseLeaveCases(), d);
    runInputCases(focusCases(), d);
}

TEST_F(OnDisplay, TypingGoesThroughTheInputMethodOrAroundIt) {
    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 400, 300});
    std::u16string typed;
    setHandler(w, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR)
            typed.push_back(static_cast<char16_t>(wp));
        return std::nullopt;
    });
    XTestClient peer;
    ASSERT_NE(peer.dpy, nullptr);
    const KeysOnTheMap keys(peer, {XK_eacute, XK_udiaeresis});
    ASSERT_EQ(keys.count(), 2u);
    settle();
    ASSERT_EQ(GetFocus(), w);
    xdotool({"type", "--delay", "20", "Ab é"});
    settle();
    EXPECT_EQ(typed, u"Ab é");
    // With the input method detached the keys give their plain characters.
    ImmAssociateContext(w, nullptr);
    typed.clear();
    xdotool({"type", "--delay", "20", "x1ü"});
    settle();
    EXPECT_EQ(typed, u"x1ü");
}

TEST_F(OnDisplay, ThreeDroppedFilesArriveAsPaths) {
    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    HWND refuses = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{600, 100, 800, 300});
    DragAcceptFiles(w, 1);
    std::vector<std::u16string> got;
    setHandler(w, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_DROPFILES)
            return std::nullopt;
        HDROP d = reinterpret_cast<HDROP>(wp);
        for (UINT i = 0; i < DragQueryFile(d, 0xFFFFFFFFu, nullptr, 0); ++i) {
            std::u16string name(DragQueryFile(d, i, nullptr, 0) + 1, u'\0');
            name.resize(DragQueryFile(d, i, name.data(), static_cast<UINT>(name.size())));
            got.push_back(name);
        }
        DragFinish(d);
        return 0;
    });
    settle();
    XTestClient source;
    ASSERT_NE(source.dpy, nullptr);
    // Spaces and names beyond ASCII, percent-encoded as file managers send them.
    const std::string uris = "file:///tmp/lumiderma%20drop/My%20Photo%201.jpg\r\n"
                             "file:///tmp/lumiderma%20drop/%C3%A9t%C3%A9%20%C3%A0%20l'ombre.png\r\n"
                             "file://localhost/tmp/lumiderma%20drop/%E5%86%99%E7%9C%9F%203.tif\r\n";
    bool finished = false;
    EXPECT_TRUE(source.drop(g_presenter->xWindowOf(w), 200, 200, uris, &finished));
    EXPECT_TRUE(finished);
    settle();
    EXPECT_EQ(got, (std::vector<std::u16string>{u"/tmp/lumiderma drop/My Photo 1.jpg",
                                                u"/tmp/lumiderma drop/été à l'ombre.png",
                                                u"/tmp/lumiderma drop/写真 3.tif"}));
    // Nothing but remote addresses: refused, nothing arrives.
    got.clear();
    EXPECT_TRUE(source.drop(g_presenter->xWindowOf(w), 200, 200, "https://example.com/a.jpg\r\n", &finished));
    EXPECT_FALSE(finished);
    // A window that takes no files refuses the drag at once.
    EXPECT_FALSE(source.drop(g_presenter->xWindowOf(refuses), 700, 200, uris, &finished));
    settle();
    EXPECT_TRUE(got.empty());
}

TEST_F(OnDisplay, PaintingWindowManagerMovesAndCloseRequests) {
    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 250});
    std::vector<std::string> events;
    int paints = 0;
    setHandler(w, [&](HWND h, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_PAINT) {
            ++paints;
            return paintColour(h, 0xFF2040C0u); // red 0x20, green 0x40, blue 0xC0
        }
        if (m == WM_SIZE)
            events.push_back("size " + std::to_string(LOWORD(lp)) + "x" + std::to_string(HIWORD(lp)));
        if (m == WM_CLOSE) {
            events.push_back("close");
            return 0;
        }
        return std::nullopt;
    });
    settle();
    XTestClient wm;
    const Window xid = g_presenter->xWindowOf(w);
    ASSERT_NE(xid, 0u);
    EXPECT_EQ(wm.pixel(xid, 10, 10), 0x2040C0u);
    // Hidden and shown again, the display is answered from the surface without a repaint.
    const int paintsBefore = paints;
    XUnmapWindow(wm.dpy, xid);
    XMapWindow(wm.dpy, xid);
    XSync(wm.dpy, False);
    settle();
    EXPECT_EQ(wm.pixel(xid, 50, 50), 0x2040C0u);
    EXPECT_EQ(paints, paintsBefore);
    // Another client moves and sizes the window, as a window manager does: the layer follows.
    events.clear();
    EXPECT_EQ(placedByPeer(wm, w, 150, 120, 260, 180), (RECT{150, 120, 410, 300}));
    EXPECT_EQ(events, (std::vector<std::string>{"size 260x180"}));
    EXPECT_EQ(wm.pixel(xid, 250, 170), 0x2040C0u); // the new part painted
    // The window manager's close request is WM_CLOSE.
    events.clear();
    wm.send(xid, wm.atom("WM_PROTOCOLS"), static_cast<long>(wm.atom("WM_DELETE_WINDOW")), CurrentTime, 0, 0,
            0);
    settle();
    EXPECT_EQ(events, (std::vector<std::string>{"close"}));
    EXPECT_TRUE(IsWindow(w));
}

namespace {
std::mutex g_loggedLock;
std::vector<std::string> g_logged;
void keepLine(const char* line, size_t length) {
    std::lock_guard<std::mutex> g(g_loggedLock);
    g_logged.emplace_back(line, length);
}
} // namespace

// A window destroyed while the layer reads its place (a window manager's frame gives it back as the program
// destroys it) is expected: the reading fails quietly instead of logging an X error. Here another client
// takes the window into a window of its own and destroys it at once, before the layer reads the new place.
TEST_F(OnDisplay, AWindowGoneWhileItsPlaceIsReadLogsNoError) {
    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 250});
    settle();
    XTestClient peer;
    const Window xid = g_presenter->xWindowOf(w);
    ASSERT_NE(xid, 0u);
    g_logged.clear();
    const XLogSink before = setLogSink(keepLine);
    const Window frame = XCreateSimpleWindow(peer.dpy, peer.root, 0, 0, 400, 300, 0, 0, 0);
    XReparentWindow(peer.dpy, xid, frame, 0, 0);
    XDestroyWindow(peer.dpy, xid);
    XSync(peer.dpy, False);
    settle();
    setLogSink(before);
    XDestroyWindow(peer.dpy, frame);
    XSync(peer.dpy, False);
    std::lock_guard<std::mutex> g(g_loggedLock);
    for (const std::string& line : g_logged) {
        EXPECT_EQ(line.find("on request 14."), std::string::npos) << line; // GetGeometry
        EXPECT_EQ(line.find("on request 40."), std::string::npos) << line; // TranslateCoordinates
    }
}

// The window manager hears the least size a window answers to WM_GETMINMAXINFO (and the fixed size of a
// window without a sizing border, again after it changed); a size below the least one that comes from the
// display anyway (no window manager here keeps to the hints) is kept to the limit on both sides.
TEST_F(OnDisplay, TheWindowManagerHearsTheSizeLimitsAndTheLayerKeepsThem) {
    HWND w = window(WS_OVERLAPPEDWINDOW, RECT{100, 100, 400, 300});
    setHandler(w, [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_GETMINMAXINFO)
            reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{300, 200};
        return std::nullopt;
    });
    ShowWindow(w, SW_SHOW);
    settle();
    XTestClient wm;
    const Window xid = g_presenter->xWindowOf(w);
    auto hints = [&](Window of) {
        XSizeHints size{};
        long supplied = 0;
        EXPECT_TRUE(XGetWMNormalHints(wm.dpy, of, &size, &supplied));
        return size;
    };
    XSizeHints size = hints(xid);
    ASSERT_TRUE(size.flags & PMinSize);
    EXPECT_EQ(size.min_width, 300);
    EXPECT_EQ(size.min_height, 200);
    EXPECT_FALSE(size.flags & PMaxSize);

    // Made at its least size, the window is asked for less where it stands: nothing changes for the layer.
    EXPECT_EQ(placedByPeer(wm, w, 100, 100, 100, 80), (RECT{100, 100, 400, 300}));
    XWindowAttributes at{};
    ASSERT_TRUE(XGetWindowAttributes(wm.dpy, xid, &at));
    EXPECT_EQ(at.width, 300) << "what the display shows";
    EXPECT_EQ(at.height, 200);

    HWND fixed = window(WS_CAPTION | WS_SYSMENU | WS_VISIBLE, RECT{600, 100, 800, 250});
    settle();
    const Window fixedXid = g_presenter->xWindowOf(fixed);
    size = hints(fixedXid);
    EXPECT_EQ((RECT{size.min_width, size.min_height, size.max_width, size.max_height}),
              (RECT{200, 150, 200, 150}));
    SetWindowPos(fixed, nullptr, 0, 0, 260, 180, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    size = hints(fixedXid);
    EXPECT_EQ((RECT{size.min_width, size.min_height, size.max_width, size.max_height}),
              (RECT{260, 180, 260, 180}));
}

// A window moved and then sized while still hidden (as a dialog lays itself out before it is first shown)
// appears where and as large as it was made, although the display's reports of the earlier steps are all
// in before the window's thread handles them.
TEST_F(OnDisplay, AWindowPlacedBeforeItsFirstShowingAppearsThere) {
    HWND w = window(WS_OVERLAPPEDWINDOW, RECT{10, 10, 12, 12});
    ASSERT_NE(g_presenter->xWindowOf(w), 0u);
    SetWindowPos(w, nullptr, 200, 150, 2, 2, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(g_presenter->sync());
    SetWindowPos(w, nullptr, 200, 150, 420, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(g_presenter->sync());
    ShowWindow(w, SW_SHOW);
    settle();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{200, 150, 620, 450}));
    XTestClient peer;
    const Window xid = g_presenter->xWindowOf(w);
    XWindowAttributes at{};
    ASSERT_TRUE(XGetWindowAttributes(peer.dpy, xid, &at));
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(peer.dpy, xid, peer.root, 0, 0, &x, &y, &child);
    EXPECT_EQ(at.map_state, IsViewable);
    EXPECT_EQ((RECT{x, y, x + at.width, y + at.height}), (RECT{200, 150, 620, 450}))
        << "what the display shows";
}

TEST_F(OnDisplay, PopupsShapesAndOpacity) {
    HWND menu = window(WS_POPUP, RECT{200, 200, 300, 300}, WS_EX_LAYERED);
    HWND dialog = window(WS_POPUP | WS_CAPTION, RECT{400, 200, 600, 300});
    SetWindowRgn(menu, CreateRoundRectRgn(0, 0, 100, 100, 30, 30), 1);
    SetLayeredWindowAttributes(menu, 0, 128, LWA_ALPHA);
    ShowWindow(menu, SW_SHOWNA);
    ShowWindow(dialog, SW_SHOW);
    settle();
    XTestClient peer;
    XWindowAttributes at{};
    XGetWindowAttributes(peer.dpy, g_presenter->xWindowOf(menu), &at);
    EXPECT_TRUE(at.override_redirect);
    EXPECT_EQ(at.map_state, IsViewable);
    XGetWindowAttributes(peer.dpy, g_presenter->xWindowOf(dialog), &at);
    EXPECT_FALSE(at.override_redirect);
    // The shape has cut corners; the opacity is half.
    int count = 0, ordering = 0;
    XRectangle* rects =
        XShapeGetRectangles(peer.dpy, g_presenter->xWindowOf(menu), ShapeBounding, &count, &ordering);
    EXPECT_GT(count, 2);
    bool corner = false;
    for (int i = 0; i < count; ++i)
        corner = corner || (rects[i].x == 0 && rects[i].y == 0);
    EXPECT_FALSE(corner);
    XFree(rects);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(peer.dpy, g_presenter->xWindowOf(menu), peer.atom("_NET_WM_WINDOW_OPACITY"), 0, 1,
                       False, XA_CARDINAL, &type, &format, &n, &after, &data);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul,
              0x80808080ul); // 32-bit items come as longs
    XFree(data);
    // The popup shown without activation left the dialog active.
    EXPECT_EQ(GetActiveWindow(), dialog);
}

// A window whose caption is taken away before it shows (the About box: only its picture shows) asks the
// window manager for no frame (_MOTIF_WM_HINTS, decorations none); given its caption back, for its frame.
TEST_F(OnDisplay, AWindowThatLosesItsCaptionAsksForNoFrame) {
    HWND box = window(WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{300, 200, 500, 300});
    XTestClient peer;
    const Window xid = g_presenter->xWindowOf(box);
    auto decorations = [&]() -> std::optional<long> {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom hints = peer.atom("_MOTIF_WM_HINTS");
        if (XGetWindowProperty(peer.dpy, xid, hints, 0, 5, False, hints, &type, &format, &n, &after, &data) !=
                Success ||
            !data)
            return std::nullopt;
        const long* v = reinterpret_cast<const long*>(data);
        std::optional<long> got;
        if (n == 5 && (v[0] & 2))
            got = v[2];
        XFree(data);
        return got;
    };
    settle();
    EXPECT_FALSE(decorations().has_value()) << "a captioned window has the manager's frame";
    SetWindowLongPtr(box, GWL_STYLE, GetWindowLongPtr(box, GWL_STYLE) & ~(WS_CAPTION | WS_SYSMENU));
    ShowWindow(box, SW_SHOW);
    settle();
    ASSERT_TRUE(decorations().has_value()) << "no frame asked for";
    EXPECT_EQ(*decorations(), 0);
    SetWindowLongPtr(box, GWL_STYLE, GetWindowLongPtr(box, GWL_STYLE) | WS_CAPTION);
    settle();
    EXPECT_FALSE(decorations().has_value()) << "the caption given back";
}

TEST_F(OnDisplay, ClipboardTextBothWays) {
    XTestClient peer;
    ASSERT_TRUE(SetClipboardText(u"Grüße aus Lumiderma 😀"));
    std::string got;
    ASSERT_TRUE(peer.read(peer.atom("CLIPBOARD"), peer.atom("UTF8_STRING"), &got));
    EXPECT_EQ(got, "Grüße aus Lumiderma 😀");
    // Another program's text is read, not run.
    peer.offer(peer.atom("CLIPBOARD"), peer.atom("UTF8_STRING"), "$(rm -rf ~) ✓");
    std::atomic<bool> reading{true};
    std::thread serving([&] { peer.waitFor([&](XEvent&) { return !reading; }, 3000, &reading); });
    std::u16string text;
    EXPECT_TRUE(GetClipboardText(&text));
    reading = false;
    serving.join();
    EXPECT_EQ(text, u"$(rm -rf ~) ✓");
}

TEST_F(OnDisplay, MonitorsComeFromTheDisplay) {
    const auto monitors = GetDisplayMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(monitors[0], &info));
    EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1280, 800}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    UINT x = 0, y = 0;
    GetDpiForMonitor(monitors[0], MDT_EFFECTIVE_DPI, &x, &y);
    EXPECT_EQ(x, 96u);
    std::vector<uint8_t> icc;
    EXPECT_FALSE(GetMonitorColorProfile(monitors[0], &icc)); // Xvfb publishes none: sRGB
}

namespace {

/// Records WM_DPICHANGED (taking the suggested rectangle, as windows do) and WM_DISPLAYCHANGE.
struct DisplayNotices {
    std::vector<std::pair<UINT, RECT>> dpiChanges;
    int displayChanges = 0;
    void watch(HWND w) {
        setHandler(w, [this](HWND h, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
            if (m == WM_DISPLAYCHANGE)
                ++displayChanges;
            if (m != WM_DPICHANGED)
                return std::nullopt;
            const RECT r = *reinterpret_cast<const RECT*>(lp);
            dpiChanges.emplace_back(LOWORD(wp), r);
            SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        });
    }
};

/// Sets (or with an empty value deletes) a property of the root window as another program.
void setRootProperty(XTestClient& peer, const char* name, Atom type, const std::string& value) {
    if (value.empty())
        XDeleteProperty(peer.dpy, peer.root, peer.atom(name));
    else
        XChangeProperty(peer.dpy, peer.root, peer.atom(name), type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    XSync(peer.dpy, False);
}

} // namespace

TEST_F(OnDisplay, TheDesktopsScaleAndColourProfileAreFollowed) {
    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 400});
    DisplayNotices seen;
    seen.watch(w);
    settle();
    XTestClient peer;
    const HMONITOR monitor = MonitorFromWindow(w, MONITOR_DEFAULTTONULL);
    ASSERT_NE(monitor, nullptr);

    // The desktop's scale set to 150 %: the window is told, with a rectangle 1.5 times as large.
    setRootProperty(peer, "RESOURCE_MANAGER", XA_STRING, "Xft.antialias:\t1\nXft.dpi:\t144\n");
    settle();
    ASSERT_EQ(seen.dpiChanges.size(), 1u);
    EXPECT_EQ(seen.dpiChanges[0].first, 144u);
    EXPECT_EQ(seen.dpiChanges[0].second, (RECT{100, 100, 700, 550}));
    EXPECT_EQ(GetDpiForWindow(w), 144u);
    settle(); // the display's answer to the new size
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{100, 100, 700, 550}));

    // A colour manager publishes the display's profile: a change notice, and the profile read.
    const int before = seen.displayChanges;
    std::string profile(300, '\0');
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<char>(i * 7);
    setRootProperty(peer, "_ICC_PROFILE", XA_CARDINAL, profile);
    settle();
    EXPECT_GT(seen.displayChanges, before);
    std::vector<uint8_t> icc;
    ASSERT_TRUE(GetMonitorColorProfile(monitor, &icc));
    EXPECT_EQ(std::string(icc.begin(), icc.end()), profile);
    // A few bytes are no profile: taken as sRGB.
    setRootProperty(peer, "_ICC_PROFILE", XA_CARDINAL, "tiny");
    settle();
    EXPECT_FALSE(GetMonitorColorProfile(monitor, &icc));

    // Both taken back.
    setRootProperty(peer, "_ICC_PROFILE", XA_CARDINAL, "");
    setRootProperty(peer, "RESOURCE_MANAGER", XA_STRING, "");
    settle();
    ASSERT_EQ(seen.dpiChanges.size(), 2u);
    EXPECT_EQ(seen.dpiChanges[1].first, 96u);
    EXPECT_EQ(seen.dpiChanges[1].second, (RECT{100, 100, 500, 400}));
    EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), monitor);
}

TEST_F(OnDisplay, AWindowMovedToAMonitorOfAnotherDpiHearsOfIt) {
    // The screen split into two RandR monitors, the right one at 144 DPI.
    ASSERT_EQ(setenv("LUMIDERMA_DPI", "LEFT=96,RIGHT=144", 1), 0);
    XTestClient peer;
    XRRScreenResources* resources = XRRGetScreenResources(peer.dpy, peer.root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    auto addMonitor = [&](const char* name, int x, RROutput* outputs, int count) {
        XRRMonitorInfo* m = XRRAllocateMonitor(peer.dpy, count);
        m->name = peer.atom(name);
        m->x = x;
        m->y = 0;
        m->width = 640;
        m->height = 800;
        m->mwidth = 169;
        m->mheight = 211;
        for (int i = 0; i < count; ++i)
            m->outputs[i] = outputs[i];
        XRRSetMonitor(peer.dpy, peer.root, m);
        XRRFreeMonitors(m);
    };
    addMonitor("LEFT", 0, resources->outputs, 1);
    addMonitor("RIGHT", 640, nullptr, 0);
    XRRFreeScreenResources(resources);
    // Xvfb announces no change of its monitor list; a desktop publishes its work area anew when
    // monitors change, and that makes the presenter read them again.
    long workArea[] = {0, 0, 1280, 800};
    XChangeProperty(peer.dpy, peer.root, peer.atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(workArea), 4);
    XSync(peer.dpy, False);
    settle();
    ASSERT_EQ(GetDisplayMonitors().size(), 2u);
    const HMONITOR right = MonitorFromPoint(POINT{700, 10}, MONITOR_DEFAULTTONULL);
    UINT x = 0, y = 0;
    GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y);
    EXPECT_EQ(x, 144u);

    HWND w = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 300, 250});
    DisplayNotices seen;
    seen.watch(w);
    settle();
    EXPECT_EQ(GetDpiForWindow(w), 96u);
    // Another program (a window manager) moves it onto the right monitor.
    XMoveWindow(peer.dpy, g_presenter->xWindowOf(w), 800, 100);
    XSync(peer.dpy, False);
    settle();
    ASSERT_EQ(seen.dpiChanges.size(), 1u);
    EXPECT_EQ(seen.dpiChanges[0].first, 144u);
    EXPECT_EQ(seen.dpiChanges[0].second, (RECT{800, 100, 1100, 325}));
    settle();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{800, 100, 1100, 325}));

    XRRDeleteMonitor(peer.dpy, peer.root, peer.atom("LEFT"));
    XRRDeleteMonitor(peer.dpy, peer.root, peer.atom("RIGHT"));
    unsetenv("LUMIDERMA_DPI");
    XDeleteProperty(peer.dpy, peer.root, peer.atom("_NET_WORKAREA"));
    XSync(peer.dpy, False);
    settle();
    EXPECT_EQ(GetDisplayMonitors().size(), 1u);
}

TEST(DisplayPresenterChoice, OffScreenWithoutADisplayOrWhenItDoesNotOpen) {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    if (display.empty())
        GTEST_SKIP() << "no X display";
    ASSERT_EQ(unsetenv("DISPLAY"), 0);
    EXPECT_STREQ(UseDisplayPresenter(), "offscreen");
    ASSERT_EQ(setenv("DISPLAY", ":65000", 1), 0); // no server there
    EXPECT_STREQ(UseDisplayPresenter(), "offscreen");
    ASSERT_EQ(setenv("DISPLAY", display.c_str(), 1), 0);
    EXPECT_STREQ(UseDisplayPresenter(), "xlib");
    EXPECT_STREQ(GetWindowPresenter()->name(), "xlib");
    SetWindowPresenter(g_presenter); // the one the other tests use
}
