// Monitors and DPI contexts over a simulated monitor set: the monitor records with their DPI,
// profile and converted palette, a window tree's DPI context following its window, client sizes
// kept on a monitor, and the input method switched off for windows.
#include <gtest/gtest.h>

#include "controls/dpi/MonitorContext.h"
#include "controls/system/InputMethod.h"
#include "image/colour/XColorSpace.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

// Two monitors side by side: 1920 x 1080 at 96 DPI (primary, sRGB) and 2880 x 1620 at 144 DPI with
// a wide-gamut profile.
void simulateTwoMonitors() {
    // The right monitor starts at x = 1920, exactly where the left one ends, so the tests change a
    // window's monitor just by moving it across that edge. The left work area is 40 pixels shorter
    // than its screen, which lets the record test tell workRect from the full rectangle.
    DisplayMonitor left;
    left.name = u"LEFT-1";
    left.rect = {0, 0, 1920, 1080};
    left.work = {0, 0, 1920, 1040};
    left.dpi = 96;
    left.primary = true;
    DisplayMonitor right;
    right.name = u"RIGHT-2";
    right.rect = {1920, 0, 4800, 1620};
    right.dpi = 144;
    // The record test compares the right monitor's colour space with this same built-in space 6,
    // so the two numbers must change together.
    right.iccProfile = XColorSpace::builtIn(6).iccData();
    SetDisplayMonitors({left, right});
}

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProc(h, m, w, l);
}

// A null parent gives a visible popup, any other parent a visible child. Neither style asks for a
// frame or caption, so the client-size test can work out window edges directly from client widths.
HWND makeWindow(LPCWSTR className, HWND parent, int x, int y, int w, int h) {
    WNDCLASS wc;
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = className;
    RegisterClass(&wc); // a second registration of the name fails harmlessly
    const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    return CreateWindowEx(0, className, u"", style, x, y, w, h, parent, 0, nullptr);
}

} // namespace

class MonitorContexts : public ::testing::Test {
protected:
    void SetUp() override { simulateTwoMonitors(); }
    void TearDown() override { SetDisplayMonitors({}); }
};

TEST_F(MonitorContexts, RecordsHoldDpiProfileAndConvertedPalette) {
    // MONITOR_DEFAULTTONULL gives null for a point on no monitor, so the two assertions below stop
    // the test if the simulated set is not in place. x = 2000 lies 80 pixels inside the right
    // monitor.
    const HMONITOR left = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONULL);
    const HMONITOR right = MonitorFromPoint({2000, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // These pointers are compared with later lookups that pass 0 as the second argument: the same
    // record has to come back, not an equal copy.
    MONITOR_CONTEXT* l = GetMonitorContext(left, 1);
    MONITOR_CONTEXT* r = GetMonitorContext(right, 1);
    EXPECT_EQ(GetMonitorContext(nullptr, 0), l) << "null is the primary monitor";
    EXPECT_EQ(GetMonitorContext(right, 0), r) << "one record per monitor";

    EXPECT_EQ(l->deviceName, u"LEFT-1");
    EXPECT_TRUE(l->primary);
    EXPECT_EQ(l->xDpi, 96u);
    EXPECT_EQ(l->workRect, (RECT{0, 0, 1920, 1040}));
    EXPECT_EQ(l->profilePath, u"<sRGB>");
    EXPECT_TRUE(l->colorSpace.isEqual(XColorSpace::builtIn(0)));
    EXPECT_EQ(l->theme.palette, GetDefaultThemeColors().palette) << "sRGB: the palette unconverted";
    EXPECT_FLOAT_EQ(l->theme[22].r, 127 / 255.0f);
    ASSERT_NE(l->colorContext, nullptr);
    ASSERT_NE(l->renderingParams, nullptr);

    EXPECT_EQ(r->deviceName, u"RIGHT-2");
    EXPECT_FALSE(r->primary);
    EXPECT_EQ(r->xDpi, 144u);
    EXPECT_EQ(r->yDpi, 144u);
    EXPECT_EQ(r->profilePath, u"<display>");
    EXPECT_TRUE(r->colorSpace.isEqual(XColorSpace::builtIn(6)));
    EXPECT_FALSE(r->theme[3] == l->theme[3]) << "red converted to the wide gamut";
    EXPECT_TRUE(r->theme[49] == (draw::ColorF{0, 0, 0, 1})) << "slots past the defined ones stay";

    // The system colour slots come from the window layer's colours.
    EXPECT_EQ(GetDefaultThemeColors().ColorRef(13), GetSysColor(COLOR_HIGHLIGHT));
}

TEST_F(MonitorContexts, DpiContextFollowsItsWindowButKeepsItsDpi) {
    HWND w = makeWindow(u"DpiCtxWindow", nullptr, 100, 100, 300, 200);
    ASSERT_NE(w, nullptr);
    DPI_CONTEXT ctx;
    EXPECT_EQ(ctx.xDpi, 96u);
    EXPECT_EQ(ctx.monitor, nullptr);
    EXPECT_EQ(ctx.metrics, GetDpiMetrics(96, 96));

    struct Step {
        const char* what;
        int x, y;
        BOOL changed;
        UINT dpi;
    };
    // `changed` is the expected return value and reports a change of monitor, not of position: the
    // second step returns 0 although windowRect still follows the move. In the third, the
    // 300-pixel window spans 2200 to 2500, wholly on the right monitor, yet xDpi stays 96 because
    // the context already had a DPI from its first monitor.
    const Step steps[] = {
        {"first look", 100, 100, 1, 96},
        {"same monitor", 300, 200, 0, 96},
        {"onto the 144-DPI monitor: the DPI waits for WM_DPICHANGED", 2200, 100, 1, 96},
        {"back", 50, 50, 1, 96},
    };
    for (const Step& s : steps) {
        SetWindowPos(w, nullptr, s.x, s.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_EQ(DPI_CONTEXT::UpdateFromWindow(&ctx, w), s.changed) << s.what;
        EXPECT_EQ(ctx.xDpi, s.dpi) << s.what;
        EXPECT_EQ(ctx.monitor, MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST)) << s.what;
        EXPECT_EQ(ctx.windowRect.left, s.x) << s.what;
    }
    // A context that first meets the 144-DPI monitor takes its DPI and metrics.
    DPI_CONTEXT fresh;
    // Same window and same monitor as in the third step above, but this context has no earlier
    // monitor, so it takes 144 at once.
    SetWindowPos(w, nullptr, 2400, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(DPI_CONTEXT::UpdateFromWindow(&fresh, w));
    EXPECT_EQ(fresh.xDpi, 144u);
    EXPECT_EQ(fresh.metrics, GetDpiMetrics(144, 144));
    EXPECT_EQ(fresh.Theme(), &fresh.monitorContext->theme);
    // A maximised window keeps its last normal rectangle.
    ShowWindow(w, SW_MAXIMIZE);
    // Copied before the update, so the comparison below is against the rectangle recorded while
    // the window was still normal.
    RECT normal = fresh.windowRect;
    DPI_CONTEXT::UpdateFromWindow(&fresh, w);
    EXPECT_TRUE(fresh.zoomed);
    EXPECT_EQ(fresh.windowRect, normal);
    DestroyWindow(w);
}

TEST_F(MonitorContexts, ClientSizeStaysOnTheWindowsMonitor) {
    struct Case {
        const char* what;
        int x, cx, expectLeft;
    };
    // In the second case the window covers 1700 to 1900, with its middle at 1800. Growing to 600
    // from the same left edge would reach 2300 and put 380 pixels on the right monitor; centred on
    // 1800 it covers 1500 to 2100 and keeps 420 of them on the left one.
    const Case cases[] = {
        {"grows within its monitor", 100, 600, 100},
        {"would cross onto the next monitor: re-centred", 1700, 600, 1500},
    };
    for (const Case& k : cases) {
        HWND w = makeWindow(u"ClientSizeWindow", nullptr, k.x, 500, 200, 100);
        SetDialogClientSizeOnMonitor(w, k.cx, 150);
        RECT client{}, rect{};
        GetClientRect(w, &client);
        GetWindowRect(w, &rect);
        EXPECT_EQ(client.right, k.cx) << k.what;
        EXPECT_EQ(client.bottom, 150) << k.what;
        EXPECT_EQ(rect.left, k.expectLeft) << k.what;
        DestroyWindow(w);
    }
    SetDialogClientSizeOnMonitor(nullptr, 10, 10); // nothing without a window
}

TEST(DisableIme, EditControlsKeepTheirInputMethod) {
    struct Case {
        BOOL recursive;
        bool parentHas, childHas, editHas;
    };
    // Without recursion only the parent loses its input context; with it the plain child loses its
    // own as well. The edit is expected to keep its context in both cases.
    const Case cases[] = {{0, false, true, true}, {1, false, false, true}};
    for (const Case& k : cases) {
        // New windows for each case, since a context taken away in one case would spoil the next.
        // Destroying the parent at the end also destroys both children.
        HWND parent = makeWindow(u"ImeParent", nullptr, 0, 0, 200, 100);
        HWND child = makeWindow(u"ImeChild", parent, 0, 0, 50, 20);
        HWND edit = makeWindow(u"Edit", parent, 0, 30, 50, 20);
        DisableIme(parent, k.recursive);
        EXPECT_EQ(ImmGetContext(parent) != nullptr, k.parentHas);
        EXPECT_EQ(ImmGetContext(child) != nullptr, k.childHas);
        EXPECT_EQ(ImmGetContext(edit) != nullptr, k.editHas);
        DisableIme(edit, 0);
        EXPECT_NE(ImmGetContext(edit), nullptr) << "asked directly, an edit keeps it too";
        DestroyWindow(parent);
    }
    // There is no result to check here: a null window with recursion asked for only has to return.
    DisableIme(nullptr, 1);
}
