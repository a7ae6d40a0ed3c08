// The window base: DPI contexts borrowed through the tree and re-scaled when the window moves to a
// monitor of another DPI, inheritance of colour and font, coalesced repaints, text measuring and
// fitting, Tab navigation outside dialogs, dropped files, track sizes, GDI painting with the
// disabled veil.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "controls/DpiScale.h"
#include "controls/tests/controls_test_support.h"
#include "controls/window/BaseWnd.h"
#include "windowsystem/mfc/AfxThread.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

// One recorded LayoutChildren call: the width and height it was given and the DPI of the metrics
// it was given.
struct Layout {
    int cx, cy;
    UINT dpi;
};

// Records what the base class hands to its overridable methods, so a test can count calls and read
// their arguments after the fact. Tests clear the records once creation messages are drained.
class TestWnd : public CBaseWnd {
public:
    // Copies the DPI value instead of keeping the pointer, so an entry still shows the DPI of its
    // own call after the window has moved on.
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override { layouts.push_back({cx, cy, m->xDpi}); }
    // Forwards to the base after counting, because the painting test reads pixels which the base
    // implementation draws.
    void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) override {
        ++paints;
        CBaseWnd::OnGdiPaint(dc, cx, cy, m, theme);
    }
    void OnDropFiles(std::list<CString>& paths) override { drops.emplace_back(paths.begin(), paths.end()); }
    std::vector<Layout> layouts;
    int paints = 0;
    std::vector<std::vector<CString>> drops;
};

// Turns a position and size into the edges that CRect takes: 100, 100, 400, 300 becomes the
// rectangle (100, 100, 500, 400). WS_POPUP brings no caption or border, so the client area is as
// large as the window.
BOOL makeTop(CBaseWnd& w, int x, int y, int cx, int cy, DWORD exStyle = 0) {
    return w.CreateEx(WS_POPUP | WS_VISIBLE, exStyle, CRect(x, y, x + cx, y + cy), u"top", nullptr, 0);
}

// The position is in the client coordinates of the parent, and the parent's window must already
// exist because WS_CHILD requires one.
BOOL makeChild(CBaseWnd& w, CWnd* parent, int x, int y, int cx, int cy, UINT id, DWORD style = 0) {
    return w.Create(WS_CHILD | WS_VISIBLE | style, CRect(x, y, x + cx, y + cy), u"child", parent, id);
}

} // namespace

// The DPI change path: a window tree moved across monitors of 96, 120, 144 and 192 DPI re-lays out at
// each one, its child sees the new context without a message of its own, and the fonts follow.
TEST(BaseWnd, MovedBetweenMonitorsReLaysOutAndItsFontsFollow) {
    // Declared before the windows and therefore destroyed after them, so the simulated monitors
    // are there for the whole life of both windows.
    SimulatedMonitors monitors{96, 120, 144, 192};
    TestWnd top, child;
    ASSERT_TRUE(makeTop(top, 100, 100, 400, 300));
    ASSERT_TRUE(makeChild(child, &top, 10, 10, 100, 20, 1));
    PumpWaitingMessages();
    EXPECT_EQ(GetWndDpiContext(&child), top.GetDpiContext())
        << "a child borrows its top-level window's context";

    std::printf("  DPI | font 3 em px | font 5 em px | row height | size 14 | window\n");
    const UINT dpis[] = {96, 120, 144, 192};
    for (size_t i = 0; i < 4; ++i) {
        // Emptied before each move, so that the entries checked below can only come from this
        // pass.
        top.layouts.clear();
        // The size grows with the DPI as the position changes: 400 x 300 at 96 DPI corresponds to
        // 600 x 450 at 144.
        top.MoveWindow(monitors.left(i) + 100, 100, ScaleByDpi(400, dpis[i]), ScaleByDpi(300, dpis[i]), 1);
        PumpWaitingMessages();
        DPI_CONTEXT* ctx = GetWndDpiContext(&child);
        ASSERT_EQ(ctx->xDpi, dpis[i]);
        // Compares addresses, not contents: asking for the same DPI pair must give the one shared
        // metrics object.
        ASSERT_EQ(ctx->metrics, GetDpiMetrics(dpis[i], dpis[i]));
        // The first pass stays at 96 DPI, where the window was created, so no new layout is
        // demanded of it.
        if (i > 0) {
            ASSERT_FALSE(top.layouts.empty()) << "moving to " << dpis[i] << " DPI lays the window out again";
            // A move may lay the window out more than once; only the last layout has to carry the
            // new DPI.
            EXPECT_EQ(top.layouts.back().dpi, dpis[i]);
        }
        EXPECT_EQ(child.GetFont(), GetDpiMetrics(dpis[i], dpis[i])->Font(3));
        CRect r;
        top.GetWindowRect(&r);
        const DPI_METRICS* m = ctx->metrics;
        std::printf("  %3u | %12.1f | %12.1f | %10d | %7d | %d x %d\n", dpis[i], m->Font(3)->emSize(),
                    m->Font(5)->emSize(), m->Size(DPI_SIZE_ROW_HEIGHT), m->Size(DPI_SIZE_14), r.Width(),
                    r.Height());
        // Font size must be proportional to the DPI, with one pixel allowed for rounding. A size
        // of 12 at 96 DPI would have to land between 17 and 19 at 144.
        EXPECT_NEAR(m->Font(3)->emSize(), GetDpiMetrics(96, 96)->Font(3)->emSize() * dpis[i] / 96.0f, 1.0f);
    }
    // The loop leaves the window at 192 DPI, so this message names the current value. The answer
    // is 1 here, against the 0 returned for a change that is carried out, as the next test shows.
    EXPECT_EQ(top.SendMessage(WM_DPICHANGED, MAKEWPARAM(192, 192), 0), 1)
        << "the DPI in effect changes nothing";
}

TEST(BaseWnd, TheSuggestedRectangleAlreadyInPlaceStillLaysOut) {
    SimulatedMonitors monitors{96};
    TestWnd top;
    ASSERT_TRUE(makeTop(top, 50, 50, 200, 100));
    PumpWaitingMessages();
    top.layouts.clear();
    CRect r;
    top.GetWindowRect(&r);
    // Suggesting the rectangle the window already has means that no size change can trigger the
    // layout; it must come from the DPI change itself.
    RECT same = r;
    EXPECT_EQ(top.SendMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&same)), 0);
    // SendMessage returns only when the handler is done, so the layout is checked without pumping
    // messages.
    ASSERT_EQ(top.layouts.size(), 1u);
    EXPECT_EQ(top.layouts[0].dpi, 144u);
    // The width is that of the suggested rectangle and is not scaled again: it stays 200 rather
    // than becoming 300.
    EXPECT_EQ(top.layouts[0].cx, 200);
    EXPECT_FALSE(top.IsDpiChanging());
}

TEST(BaseWnd, ColourAndFontComeFromALibraryParentOnly) {
    SimulatedMonitors monitors{96};
    TestWnd top, child, orphan;
    ASSERT_TRUE(makeTop(top, 0, 0, 200, 100));
    top.SetBkColorIndex(20);
    top.SetFontIndex(1);
    child.SetFontIndex(7); // set before creation: does not survive
    ASSERT_TRUE(makeChild(child, &top, 0, 0, 50, 20, 1));
    // The parent's values were set before the child was created, and they win: the font index is
    // 1, not the 7 given to the child earlier.
    EXPECT_EQ(child.GetBkColorIndex(), 20u);
    EXPECT_EQ(child.GetFontIndex(), 1);

    CWnd plain;
    ASSERT_TRUE(
        plain.CreateEx(0, nullptr, u"plain", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr, 0));
    ASSERT_TRUE(makeChild(orphan, &plain, 0, 0, 50, 20, 1));
    // Without a library parent the window ends up with colour index 18 and font index 3.
    EXPECT_EQ(orphan.GetBkColorIndex(), 18u);
    EXPECT_EQ(orphan.GetFontIndex(), 3);
    EXPECT_EQ(GetWndDpiContext(&orphan)->xDpi, 96u) << "under a plain window the child keeps its own context";
    EXPECT_THROW(GetWndDpiContext(&plain), std::invalid_argument) << "no library window and no main window";
    // Locals are destroyed in reverse order, so plain would go first while orphan is still its
    // child. The explicit calls take the child down before its parent.
    orphan.DestroyWindow();
    plain.DestroyWindow();
}

TEST(BaseWnd, DeferredRedrawsCoalesceIntoOnePaint) {
    SimulatedMonitors monitors{96};
    TestWnd top;
    ASSERT_TRUE(makeTop(top, 0, 0, 120, 80));
    PumpWaitingMessages();
    // The pump above has consumed the paint caused by creation, so the counter now covers only the
    // requests below.
    top.paints = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(top.Redraw(0, nullptr, 1));
    PumpWaitingMessages();
    EXPECT_EQ(top.paints, 1);
}

TEST(BaseWnd, TextMeasuresAndFitting) {
    SimulatedMonitors monitors{96};
    TestWnd top, label;
    ASSERT_TRUE(makeTop(top, 0, 0, 300, 100));
    ASSERT_TRUE(makeChild(label, &top, 10, 10, 100, 20, 1));
    // The flag words of the four single-line / multi-line and prefix combinations.
    EXPECT_EQ(label.GetDrawTextFlags(), 0x8824u);
    // The two flag words differ by 0x0800, which is DT_NOPREFIX: after this call an ampersand in
    // the text acts as a prefix.
    label.SetTextFlag(1);
    EXPECT_EQ(label.GetDrawTextFlags(), 0x8024u);

    label.SetWindowText(u"");
    EXPECT_EQ(CTextCtrlBase_MeasureWidth(&label, GetDpiMetrics(96, 96), nullptr), 0.0f);
    EXPECT_EQ(label.CalcWidth(GetDpiMetrics(96, 96), nullptr), 1) << "an empty text is the one-pixel unit";
    // One unit at 96 DPI is 1.5 pixels at 144, which is rounded up to 2.
    EXPECT_EQ(label.CalcWidth(GetDpiMetrics(144, 144), nullptr), 2);

    label.SetWindowText(u"Exposure");
    const int natural = label.CalcWidth(GetDpiMetrics(96, 96), nullptr);
    EXPECT_GT(natural, 20);
    // A null text stands for the window's own text, so both calls must measure the same string.
    EXPECT_EQ(label.CalcWidth(GetDpiMetrics(144, 144), nullptr),
              label.CalcWidth(GetDpiMetrics(144, 144), u"Exposure"));
    // The limits 0 and 1000 are wide enough not to interfere, so the result is the natural width.
    EXPECT_EQ(label.FitOwnerToText(GetDpiMetrics(96, 96), 1, 0, 1000), natural);
    CRect r;
    label.GetWindowRect(&r);
    // GetWindowRect gives screen coordinates, while the child was placed in its parent's client
    // area. After conversion the left edge, top and height are unchanged and only the right edge
    // has moved.
    top.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(10, 10, 10 + natural, 30));
    EXPECT_EQ(label.FitOwnerToText(GetDpiMetrics(96, 96), 0, 0, 1000), natural) << "anchored right";
    label.SetWindowText(u"x");
    EXPECT_EQ(label.FitOwnerToText(GetDpiMetrics(96, 96), 1, 50, 20), 50)
        << "a maximum below the minimum is the minimum";
}

TEST(BaseWnd, TabOutsideADialogMovesOverTabStopsAndIsConsumed) {
    SimulatedMonitors monitors{96};
    TestWnd top;
    ASSERT_TRUE(makeTop(top, 0, 0, 300, 200));
    CEdit first, second;
    ASSERT_TRUE(first.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 100, 20), &top, 1));
    ASSERT_TRUE(second.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 30, 100, 50), &top, 2));
    second.SetWindowText(u"selected");
    first.SetFocus();
    // Builds a Tab key press for the focused window and passes it straight to the pre-translation
    // step, returning whether it was consumed. The message never enters the queue.
    auto tab = [](bool shift) {
        // The table is indexed by virtual key, and the high bit 0x80 marks a key as held down.
        BYTE state[256] = {};
        if (shift)
            state[VK_SHIFT] = 0x80;
        SetKeyboardState(state);
        MSG msg{};
        msg.hwnd = GetFocus();
        msg.message = WM_KEYDOWN;
        msg.wParam = VK_TAB;
        const BOOL consumed = AfxPreTranslateMessage(&msg);
        // Releases Shift again, so the simulated key does not leak into whatever runs next.
        BYTE none[256] = {};
        SetKeyboardState(none);
        return consumed;
    };
    EXPECT_TRUE(tab(false));
    EXPECT_EQ(GetFocus(), second.m_hWnd);
    // Starting at -1 makes the check fail if GetSel leaves the values alone. The text "selected"
    // has eight characters, hence the range 0 to 8.
    int start = -1, end = -1;
    second.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8) << "a single-line edit reached by Tab has all its text selected";
    EXPECT_TRUE(tab(true));
    EXPECT_EQ(GetFocus(), first.m_hWnd);
}

TEST(BaseWnd, DroppedFilesArriveTogetherInOrder) {
    SimulatedMonitors monitors{96};
    TestWnd top;
    top.m_bDropTarget = 1;
    ASSERT_TRUE(makeTop(top, 0, 0, 200, 200));
    PumpWaitingMessages();
    // A single drop of three paths, one containing a space, which must not split it in two.
    FeedDrop(POINT{20, 20}, {"/tmp/a.jpg", "/tmp/b c.tif", "/tmp/d.png"});
    PumpWaitingMessages();
    // One entry means one OnDropFiles call for the whole drop. The assertions on the sizes guard
    // the indexing below.
    ASSERT_EQ(top.drops.size(), 1u);
    ASSERT_EQ(top.drops[0].size(), 3u);
    EXPECT_EQ(top.drops[0][0], u"/tmp/a.jpg");
    EXPECT_EQ(top.drops[0][1], u"/tmp/b c.tif");
    EXPECT_EQ(top.drops[0][2], u"/tmp/d.png");
}

TEST(BaseWnd, TrackSizesScaleToTheDpiAndOpacityRoundTrips) {
    SimulatedMonitors monitors{96};
    TestWnd top;
    // Given in 96 DPI units. At 144 DPI the factor is 1.5, so 100 x 50 is expected back as 150 x
    // 75.
    top.m_minTrackSize = {100, 50};
    ASSERT_TRUE(makeTop(top, 0, 0, 300, 200));
    RECT same;
    top.GetWindowRect(&same);
    top.SendMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&same));
    // Zeroed first, so the values checked below must have been written by the handler.
    MINMAXINFO mmi{};
    top.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, 150);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 75);
    EXPECT_EQ(mmi.ptMaxTrackSize.x, 0x7FFFFFFF) << "no maximum stays no maximum";

    // Each call returns the previous opacity in percent, so the results trail the arguments by
    // one: 100, 50, 100, 0. The layered style is present at 50 and gone at 100, and at 0 the
    // window is hidden.
    EXPECT_EQ(top.SetWindowOpacity(50), 100u);
    EXPECT_TRUE(top.GetExStyle() & WS_EX_LAYERED);
    EXPECT_EQ(top.SetWindowOpacity(100), 50u);
    EXPECT_FALSE(top.GetExStyle() & WS_EX_LAYERED);
    EXPECT_EQ(top.SetWindowOpacity(0), 100u);
    EXPECT_FALSE(top.IsWindowVisible());
    EXPECT_EQ(top.SetWindowOpacity(100), 0u);
}

TEST(BaseWnd, GdiPaintFillsTheBackgroundAndVeilsADisabledChild) {
    SimulatedMonitors monitors{96};
    TestWnd top, child;
    ASSERT_TRUE(makeTop(top, 0, 0, 100, 60));
    top.SetBkColorIndex(22);
    ASSERT_TRUE(makeChild(child, &top, 50, 0, 50, 60, 1));
    child.SetBkColorIndex(18);
    // The child is both disabled and marked for the veil before the repaint. It covers x from 50
    // to 100, so the sample at x = 70 lies on it and the one at x = 10 on the parent.
    child.m_bDisabledVeil = 1;
    child.EnableWindow(0);
    top.Invalidate();
    PumpWaitingMessages();
    const THEME_COLORS& theme = *top.GetDpiContext()->Theme();
    const uint32_t parentColour = 0xFF000000u | theme.Argb(22);
    EXPECT_EQ(ctrltest::windowPixel(top.m_hWnd, 10, 10), parentColour);
    const uint32_t veiled = ctrltest::windowPixel(top.m_hWnd, 70, 30);
    // Visits the three colour channels and leaves out alpha at shift 24.
    for (int shift : {0, 8, 16}) {
        const int own = drawtest::channel(theme.Argb(18), shift),
                  parent = drawtest::channel(parentColour, shift);
        // Weights of 127 and 128 out of 255 mix the two colours. With 200 for the child and 100
        // for the parent, (25400 + 12800) / 255 gives 149, and two steps either way are accepted.
        EXPECT_NEAR(drawtest::channel(veiled, shift), (own * 127 + parent * 128) / 255, 2)
            << "half of the parent's background over the child";
    }
}
