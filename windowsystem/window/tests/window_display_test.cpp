// Monitors and DPI on a simulated monitor set: finding monitors, per-monitor DPI and
// WM_DPICHANGED when a window changes monitors, metrics, colours and colour profiles.
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/tests/window_test_support.h"

using namespace wintest;

namespace {

DisplayMonitor monitor(const char16_t* name, RECT r, UINT dpi, bool primary, RECT work = {}) {
    DisplayMonitor m;
    m.name = name;
    m.rect = r;
    m.work = work;
    m.dpi = dpi;
    m.primary = primary;
    return m;
}

/// Two monitors side by side: 1920 x 1080 at 96 DPI (primary, a panel at the bottom), then
/// 2880 x 1620 at 144 DPI.
class Display : public ::testing::Test {
protected:
    void SetUp() override {
        SetDisplayMonitors({monitor(u"LEFT", RECT{0, 0, 1920, 1080}, 96, true, RECT{0, 0, 1920, 1040}),
                            monitor(u"RIGHT", RECT{1920, 0, 4800, 1620}, 144, false)});
        drain();
        left = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
        right = MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL);
    }
    void TearDown() override {
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        SetDisplayMonitors({monitor(u"SCREEN", RECT{0, 0, 1920, 1080}, 96, true)});
        drain();
    }
    HWND window(RECT r, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
        HWND h = makeWindow(style, nullptr, r);
        made.push_back(h);
        return h;
    }
    HMONITOR left = nullptr, right = nullptr;
    std::vector<HWND> made;
};

struct DpiChange {
    UINT dpiX = 0, dpiY = 0;
    RECT suggested;
};

/// Records WM_DPICHANGED and applies the suggested rectangle, as windows do.
std::vector<DpiChange>* watchDpi(HWND h, bool apply) {
    auto* seen = new std::vector<DpiChange>;
    setHandler(h, [seen, apply](HWND hwnd, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_DPICHANGED)
            return std::nullopt;
        const RECT r = *reinterpret_cast<const RECT*>(lp);
        seen->push_back(DpiChange{LOWORD(wp), HIWORD(wp), r});
        if (apply)
            MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
        return 0;
    });
    return seen;
}

} // namespace

TEST_F(Display, MovingToAMonitorOfAnotherDpiSendsTheScaledRectangle) {
    HWND w = window(RECT{100, 100, 500, 400});
    std::unique_ptr<std::vector<DpiChange>> seen(watchDpi(w, true));
    EXPECT_EQ(GetDpiForWindow(w), 96u);

    // 96 -> 144: the suggested rectangle keeps the corner and is 1.5 times as large; the
    // window takes it without a second change.
    SetWindowPos(w, nullptr, 2000, 100, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].dpiX, 144u);
    EXPECT_EQ((*seen)[0].dpiY, 144u);
    EXPECT_EQ((*seen)[0].suggested, (RECT{2000, 100, 2600, 550}));
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{2000, 100, 2600, 550}));
    EXPECT_EQ(GetDpiForWindow(w), 144u);

    // Moves on the same monitor say nothing; back to 96: two thirds.
    MoveWindow(w, 2100, 200, 600, 450, 1);
    EXPECT_EQ(seen->size(), 1u);
    MoveWindow(w, 300, 200, 600, 450, 1);
    ASSERT_EQ(seen->size(), 2u);
    EXPECT_EQ((*seen)[1].dpiX, 96u);
    EXPECT_EQ((*seen)[1].suggested, (RECT{300, 200, 700, 500}));

    // A window across both belongs to the monitor holding most of it.
    MoveWindow(w, 1800, 0, 400, 300, 1); // 120 px left, 280 px right
    ASSERT_EQ(seen->size(), 3u);
    EXPECT_EQ((*seen)[2].dpiX, 144u);
    // Children are laid out for their top-level window's DPI.
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, w, RECT{0, 0, 10, 10});
    EXPECT_EQ(GetDpiForWindow(child), 144u);
}

TEST_F(Display, WindowsAreCreatedAtTheirMonitorsDpiWithoutAChange) {
    HWND w = window(RECT{2100, 100, 2500, 400}, WS_OVERLAPPEDWINDOW);
    std::unique_ptr<std::vector<DpiChange>> seen(watchDpi(w, false));
    EXPECT_EQ(GetDpiForWindow(w), 144u);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(seen->empty());
    // Maximised, it fills its own monitor's work area.
    ShowWindow(w, SW_SHOWMAXIMIZED);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r, (RECT{1920, 0, 4800, 1620}));
    EXPECT_TRUE(seen->empty());
}

TEST_F(Display, AMonitorChangingItsDpiUnderAWindowIsAnnounced) {
    HWND w = window(RECT{100, 100, 500, 400});
    std::unique_ptr<std::vector<DpiChange>> seen(watchDpi(w, false));
    int displayChanges = 0;
    auto dpiHandler = [&, seen = seen.get()](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m == WM_DISPLAYCHANGE)
            ++displayChanges;
        if (m == WM_DPICHANGED)
            seen->push_back(DpiChange{LOWORD(wp), HIWORD(wp), *reinterpret_cast<const RECT*>(lp)});
        return std::nullopt;
    };
    setHandler(w, dpiHandler);
    // The same set again: nothing.
    SetDisplayMonitors({monitor(u"LEFT", RECT{0, 0, 1920, 1080}, 96, true, RECT{0, 0, 1920, 1040}),
                        monitor(u"RIGHT", RECT{1920, 0, 4800, 1620}, 144, false)});
    drain();
    EXPECT_EQ(displayChanges, 0);
    // The left monitor now at 120 DPI: the window hears of it on its own thread.
    SetDisplayMonitors({monitor(u"LEFT", RECT{0, 0, 1920, 1080}, 120, true),
                        monitor(u"RIGHT", RECT{1920, 0, 4800, 1620}, 144, false)});
    drain();
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ((*seen)[0].dpiX, 120u);
    EXPECT_EQ((*seen)[0].suggested, (RECT{100, 100, 600, 475}));
    EXPECT_EQ(displayChanges, 1);
    // A monitor keeps its handle while its name stays.
    EXPECT_EQ(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), left);
    // A new colour profile is a change too.
    DisplayMonitor profiled = monitor(u"LEFT", RECT{0, 0, 1920, 1080}, 120, true);
    profiled.iccProfile = {1, 2, 3, 4};
    SetDisplayMonitors({profiled, monitor(u"RIGHT", RECT{1920, 0, 4800, 1620}, 144, false)});
    drain();
    EXPECT_EQ(displayChanges, 2);
    std::vector<uint8_t> icc;
    EXPECT_TRUE(GetMonitorColorProfile(left, &icc));
    EXPECT_EQ(icc, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_FALSE(GetMonitorColorProfile(right, &icc)); // none: taken as sRGB
    EXPECT_TRUE(icc.empty());
}

TEST_F(Display, FindingMonitors) {
    ASSERT_TRUE(left && right && left != right);
    struct Row {
        RECT r;
        DWORD flags;
        int expected; // 0 none, 1 left, 2 right
    };
    const Row rows[] = {
        {RECT{10, 10, 20, 20}, MONITOR_DEFAULTTONULL, 1},
        {RECT{1900, 10, 2100, 20}, MONITOR_DEFAULTTONULL, 2},      // more on the right
        {RECT{100, 1200, 200, 1300}, MONITOR_DEFAULTTONULL, 0},    // below the left one
        {RECT{100, 1200, 200, 1300}, MONITOR_DEFAULTTONEAREST, 1}, // nearest
        {RECT{4000, 1700, 4100, 1800}, MONITOR_DEFAULTTONEAREST, 2},
        {RECT{4000, 1700, 4100, 1800}, MONITOR_DEFAULTTOPRIMARY, 1},
        {RECT{-500, -500, -400, -400}, MONITOR_DEFAULTTONEAREST, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.r.left << "," << row.r.top << " flags " << row.flags);
        const HMONITOR expected[] = {nullptr, left, right};
        EXPECT_EQ(MonitorFromRect(&row.r, row.flags), expected[row.expected]);
    }
    EXPECT_EQ(MonitorFromPoint(POINT{1919, 5}, MONITOR_DEFAULTTONULL), left);
    EXPECT_EQ(MonitorFromPoint(POINT{1920, 5}, MONITOR_DEFAULTTONULL), right);
    EXPECT_EQ(GetDisplayMonitors(), (std::vector<HMONITOR>{left, right}));

    MONITORINFOEX info;
    ASSERT_TRUE(GetMonitorInfo(left, &info));
    EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1920, 1080}));
    EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
    EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
    EXPECT_EQ(std::u16string(info.szDevice), u"LEFT");
    MONITORINFO plain;
    ASSERT_TRUE(GetMonitorInfo(right, &plain));
    EXPECT_EQ(plain.rcWork, plain.rcMonitor); // no panel: all of it
    EXPECT_EQ(plain.dwFlags, 0u);
    EXPECT_FALSE(GetMonitorInfo(reinterpret_cast<HMONITOR>(uintptr_t{999}), &plain));
    UINT x = 0, y = 0;
    EXPECT_EQ(GetDpiForMonitor(right, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
    EXPECT_EQ(x, 144u);
    EXPECT_EQ(GetDpiForMonitor(nullptr, MDT_EFFECTIVE_DPI, &x, &y), E_INVALIDARG);
    // A window off every monitor belongs to the nearest.
    HWND lost = window(RECT{-3000, 50, -2900, 150}, WS_POPUP);
    EXPECT_EQ(MonitorFromWindow(lost, MONITOR_DEFAULTTONEAREST), left);
    EXPECT_EQ(MonitorFromWindow(lost, MONITOR_DEFAULTTONULL), nullptr);
}

TEST_F(Display, MetricsAndColours) {
    struct Row {
        int index;
        int at96;
        int at144;
    };
    const Row rows[] = {
        {SM_CXVSCROLL, 17, 26},
        {SM_CXICON, 32, 48},
        {SM_CXMENUCHECK, 15, 23},
        {SM_CXDOUBLECLK, 4, 6},
        {SM_CXBORDER, 1, 2},
        {SM_CXSCREEN, 1920, 1920},
        {SM_CYVIRTUALSCREEN, 1620, 1620},
        {SM_CXVIRTUALSCREEN, 4800, 4800},
        {SM_CMONITORS, 2, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(GetSystemMetricsForDpi(r.index, 96), r.at96);
        EXPECT_EQ(GetSystemMetricsForDpi(r.index, 144), r.at144);
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32); // at the primary monitor's DPI
    EXPECT_EQ(GetDpiForSystem(), 96u);
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
}

// The work area programs are given: the published one on the monitor (all of it without one), less
// the window manager's frame; and a window's rectangle kept on it.
TEST(WorkArea, PublishedAreaLessTheFrameAndRectanglesKeptOnIt) {
    const RECT screen{0, 0, 1280, 800};
    struct Area {
        const char* name;
        RECT published, frame, expected;
    };
    const Area areas[] = {
        {"none published, no frame", {}, {}, {0, 0, 1280, 800}},
        {"a panel below, a title bar", {0, 0, 1280, 760}, {1, 20, 1, 5}, {1, 20, 1279, 755}},
        {"published over two monitors", {-1920, 30, 1280, 800}, {5, 29, 5, 5}, {5, 59, 1275, 795}},
        {"published off this monitor", {1280, 0, 3200, 1080}, {0, 0, 0, 0}, {0, 0, 1280, 800}},
        {"a frame wider than the area leaves a pixel",
         {0, 0, 1280, 800},
         {900, 500, 900, 500},
         {900, 500, 901, 501}},
    };
    for (const Area& a : areas) {
        SCOPED_TRACE(a.name);
        const RECT work = WorkAreaForWindows(screen, a.published, a.frame);
        EXPECT_EQ(work, a.expected);
        EXPECT_GT(work.right - work.left, 0);
        EXPECT_GT(work.bottom - work.top, 0);
    }
    const RECT work{1, 20, 1279, 795};
    struct Place {
        const char* name;
        RECT window, expected;
    };
    const Place places[] = {
        {"inside stays", {100, 100, 500, 400}, {100, 100, 500, 400}},
        {"title bar above the screen", {40, 0, 1240, 800}, {40, 20, 1240, 795}},
        {"larger than the area", {0, 0, 1280, 800}, {1, 20, 1279, 795}},
        {"off the bottom right", {1000, 700, 1400, 900}, {879, 595, 1279, 795}},
        {"off the top left", {-300, -50, 100, 250}, {1, 20, 401, 320}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(KeepOnWorkArea(p.window, work), p.expected);
    }
}

// On a 1280 x 800 screen whose window manager frames windows (a 20-pixel title bar): the work area
// is given less the frame, a least size is kept to it, and a framed window shows on it; moved off
// afterwards (the user's drag) it stays where it was moved.
TEST_F(Display, FramedWindowsShowOnTheWorkAreaWithTheirLeastSizeKeptToIt) {
    DisplayMonitor small = monitor(u"SMALL", RECT{0, 0, 1280, 800}, 144, true, RECT{0, 0, 1280, 800});
    small.frame = RECT{1, 20, 1, 5};
    SetDisplayMonitors({small});
    drain();
    MONITORINFO info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
    EXPECT_EQ(info.rcMonitor, (RECT{0, 0, 1280, 800}));
    EXPECT_EQ(info.rcWork, (RECT{1, 20, 1279, 795}));

    HWND h = window(RECT{40, 0, 1240, 800}, WS_OVERLAPPEDWINDOW);
    setHandler(h, [](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        if (m != WM_GETMINMAXINFO)
            return std::nullopt;
        reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = POINT{1200, 800};
        return 0;
    });
    POINT least{}, most{};
    ASSERT_TRUE(GetWindowTrackLimits(h, &least, &most));
    EXPECT_EQ(least.x, 1200);
    EXPECT_EQ(least.y, 775);
    SetWindowPos(h, nullptr, 40, 0, 1200, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{40, 0, 1240, 775})); // kept to the least size; hidden, not placed yet
    SetWindowPos(h, nullptr, 40, 0, 1200, 800, SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(h, SW_SHOW);
    drain();
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{40, 20, 1240, 795}));
    SetWindowPos(h, nullptr, 40, -10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{40, -10, 1240, 765}));
    // Maximised, it takes the area the window manager publishes, where one that maximises a window
    // without its frame puts it: a place the manager refuses to change brings no report back.
    ShowWindow(h, SW_MAXIMIZE);
    drain();
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (RECT{0, 0, 1280, 800}));
    // A window the window manager does not frame is placed where it is asked.
    HWND popup = window(RECT{-100, -100, 100, 100}, WS_POPUP | WS_VISIBLE);
    GetWindowRect(popup, &r);
    EXPECT_EQ(r, (RECT{-100, -100, 100, 100}));
}
