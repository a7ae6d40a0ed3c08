// Docked panels, docking bars and the panel host: bars open, close and let their panels peek; the
// host gives the centre view what the open panels leave; splitters drag within their limits and
// panels rescale with the DPI.
#include <gtest/gtest.h>

#include "controls/panels/PanelHost.h"
#include "controls/tests/controls_test_support.h"
#include "controls/tests/panels_test_support.h"
#include "windowsystem/mfc/AfxThread.h"

using namespace PECTRL;
using namespace paneltest;
using ctrltest::SimulatedMonitors;

namespace {

/// A docked panel of a fixed default thickness.
class ThickPanel : public CDockablePanel {
public:
    explicit ThickPanel(int thickness96) : thickness(thickness96) {}
    int GetDefaultThickness(DPI_METRICS* m) override { return ScaleByDpi(thickness, m->xDpi); }
    int thickness;
};

/// The host of a main window with a centre view and panels at the four sides.
class TestHost : public CPanelHost {
public:
    ~TestHost() override {
        if (m_hWnd)
            DestroyWindow();
    }
};

struct HostFixture {
    explicit HostFixture(UINT dpi = 96) : monitors{dpi} {
        EXPECT_TRUE(host.Create(WS_POPUP | WS_VISIBLE, CRect(50, 50, 850, 650), nullptr, 0));
        EXPECT_TRUE(centre.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), u"centre", &host, 2000));
        EXPECT_TRUE(host.AddCenterView(&centre, u"image"));
        right.m_minTrackSize.x = 200;
        right.m_maxTrackSize.x = 400;
        EXPECT_TRUE(host.DockPanel(DOCK_TOP, &topPanel, 0));
        EXPECT_TRUE(host.DockPanel(DOCK_BOTTOM, &bottomPanel, 0));
        EXPECT_TRUE(host.DockPanel(DOCK_LEFT, &left, 1));
        EXPECT_TRUE(host.DockPanel(DOCK_RIGHT, &right, 1));
        PumpWaitingMessages();
    }
    CRect centreRect() const { return placeOf(centre); }
    CRect client() const {
        CRect r;
        host.GetClientRect(&r);
        return r;
    }

    SimulatedMonitors monitors;
    TestHost host;
    CD2DBaseWnd centre;
    ThickPanel topPanel{40}, bottomPanel{30}, left{220}, right{300};
};

} // namespace

// A table of bar actions: a click opens a closed or peeking bar and closes an open one; the
// pointer resting on a closed bar lets its panel peek over the centre until the pointer leaves both.
// After every step the centre view has exactly what the open panels leave.
TEST(PanelHost, DockingBarsOpenCloseAndPeek) {
    HostFixture f;
    const int s = 18;
    const CRect c = f.client();
    EXPECT_EQ(f.centreRect(), CRect(s, s, c.right - s, c.bottom - s)) << "all bars closed";
    for (CDockablePanel* p :
         {static_cast<CDockablePanel*>(&f.topPanel), static_cast<CDockablePanel*>(&f.left)})
        EXPECT_FALSE(p->IsWindowVisible());

    enum Action { clickBar, enterBar, tickAway, tickOverPanel };
    struct Step {
        int side;
        Action action;
        int state;
        bool panelVisible;
        CRect centre;
    };
    const int W = c.right, H = c.bottom;
    const Step steps[] = {
        {DOCK_RIGHT, clickBar, DOCK_BAR_OPEN, true, CRect(s, s, W - s - 300, H - s)},
        {DOCK_TOP, clickBar, DOCK_BAR_OPEN, true, CRect(s, s + 40, W - s - 300, H - s)},
        {DOCK_RIGHT, clickBar, DOCK_BAR_CLOSED, false, CRect(s, s + 40, W - s, H - s)},
        {DOCK_LEFT, enterBar, DOCK_BAR_PEEKING, true, CRect(s, s + 40, W - s, H - s)},
        {DOCK_LEFT, tickOverPanel, DOCK_BAR_PEEKING, true, CRect(s, s + 40, W - s, H - s)},
        {DOCK_LEFT, tickAway, DOCK_BAR_CLOSED, false, CRect(s, s + 40, W - s, H - s)},
        {DOCK_LEFT, enterBar, DOCK_BAR_PEEKING, true, CRect(s, s + 40, W - s, H - s)},
        {DOCK_LEFT, clickBar, DOCK_BAR_OPEN, true, CRect(s + 220, s + 40, W - s, H - s)},
        {DOCK_BOTTOM, clickBar, DOCK_BAR_OPEN, true, CRect(s + 220, s + 40, W - s, H - s - 30)},
        {DOCK_TOP, clickBar, DOCK_BAR_CLOSED, false, CRect(s + 220, s, W - s, H - s - 30)},
    };
    CDockablePanel* panels[4] = {&f.topPanel, &f.bottomPanel, &f.left, &f.right};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "side " << step.side << " action " << step.action);
        CDockableBar& bar = f.host.Bar(step.side);
        const CRect barRect = placeOf(bar);
        const POINT barMiddle{barRect.Width() / 2, barRect.Height() / 2};
        switch (step.action) {
        case clickBar:
            click(bar, barMiddle);
            break;
        case enterBar:
            moveTo(f.centre, {5, 5});
            moveTo(bar, barMiddle);
            break;
        case tickOverPanel:
            moveTo(*panels[step.side], {10, 10});
            bar.SendMessage(WM_TIMER, 100, 0);
            break;
        case tickAway:
            moveTo(f.centre, {f.centreRect().Width() / 2, f.centreRect().Height() / 2});
            bar.SendMessage(WM_TIMER, 100, 0);
            break;
        }
        PumpWaitingMessages();
        EXPECT_EQ(bar.GetState(), step.state);
        EXPECT_EQ(panels[step.side]->IsWindowVisible() != 0, step.panelVisible);
        EXPECT_EQ(f.centreRect(), step.centre);
    }
    // Panels at their places: the left one between the top and bottom bars (or open panels).
    EXPECT_EQ(placeOf(f.left), CRect(s, s, s + 220, H - s - 30));
    EXPECT_EQ(placeOf(f.bottomPanel), CRect(0, H - s - 30, W, H - s));
}

// A peeking panel stays out while a window inside it holds the capture (a slider being dragged),
// even with the pointer away from both; a bar without a panel ignores the pointer and clicks.
TEST(PanelHost, APeekingPanelStaysWhileItHoldsTheCapture) {
    HostFixture f;
    CDockableBar& bar = f.host.Bar(DOCK_RIGHT);
    moveTo(bar, {5, 50});
    ASSERT_EQ(bar.GetState(), DOCK_BAR_PEEKING);
    CD2DBaseWnd slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 40), u"slider", &f.right, 1));
    ::SetCapture(slider.m_hWnd);
    moveTo(f.centre, {30, 30});
    bar.SendMessage(WM_TIMER, 100, 0);
    EXPECT_EQ(bar.GetState(), DOCK_BAR_PEEKING);
    ::ReleaseCapture();
    bar.SendMessage(WM_TIMER, 100, 0);
    EXPECT_EQ(bar.GetState(), DOCK_BAR_CLOSED);

    ASSERT_TRUE(f.host.DockPanel(DOCK_TOP, nullptr, 0));
    CDockableBar& empty = f.host.Bar(DOCK_TOP);
    EXPECT_EQ(empty.GetPanel(), nullptr);
    moveTo(empty, {100, 5});
    EXPECT_EQ(empty.GetState(), DOCK_BAR_CLOSED);
    click(empty, {100, 5});
    EXPECT_EQ(empty.GetState(), DOCK_BAR_CLOSED);
    EXPECT_FALSE(f.topPanel.IsWindowVisible()) << "the panel that was docked there is hidden";
}

// Docking: a second panel at a side hides the first; an open bar keeps the new panel open; a
// centre view without a name is refused; a second view is hidden.
TEST(PanelHost, DockingAndViews) {
    HostFixture f;
    click(f.host.Bar(DOCK_RIGHT), {5, 50});
    ThickPanel other(250);
    ASSERT_TRUE(f.host.DockPanel(DOCK_RIGHT, &other, 0));
    PumpWaitingMessages();
    EXPECT_FALSE(f.right.IsWindowVisible());
    EXPECT_TRUE(other.IsWindowVisible());
    EXPECT_EQ(f.host.GetDockedPanel(DOCK_RIGHT), &other);
    EXPECT_EQ(f.centreRect().right, f.client().right - 18 - 250);
    EXPECT_EQ(other.GetWindowText(), u"RightPanel");
    EXPECT_EQ(other.GetDlgCtrlID(), 1007);

    CD2DBaseWnd second;
    ASSERT_TRUE(second.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), u"second", &f.host, 2001));
    EXPECT_FALSE(f.host.AddCenterView(&second, u""));
    EXPECT_FALSE(f.host.AddCenterView(&second, nullptr));
    EXPECT_TRUE(second.IsWindowVisible());
    EXPECT_TRUE(f.host.AddCenterView(&second, u"browser"));
    EXPECT_FALSE(second.IsWindowVisible());
    EXPECT_EQ(f.host.GetCenterView(), &f.centre);
    EXPECT_EQ(f.host.FindView(u"browser"), &second);
}

// Splitter drags: a right panel 300 wide with limits 200 and 400 follows the pointer within them and
// the centre follows live; a non-resizable panel has no grip.
TEST(PanelHost, SplittersDragWithinTheirLimits) {
    HostFixture f;
    click(f.host.Bar(DOCK_RIGHT), {5, 50});
    ASSERT_EQ(placeOf(f.right).Width(), 300);
    const int rightEdge = placeOf(f.right).right;
    struct Drag {
        int toX;
        int width;
    };
    const Drag drags[] = {
        {rightEdge - 250, 250}, {rightEdge - 50, 200}, {rightEdge - 600, 400}, {rightEdge - 320, 320}};
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.toX);
        const CRect r = placeOf(f.right);
        const POINT grip{2, r.Height() / 2}; // inside the 4 + 2 + 1 pixel grip at the inner edge
        const POINT target{d.toX - r.left, r.Height() / 2};
        FeedMouseMove(toScreen(f.right, grip));
        FeedMouseButton(MouseButton::left, true, toScreen(f.right, grip));
        PumpWaitingMessages();
        ASSERT_TRUE(f.right.IsDragging());
        const CPoint to = toScreen(f.right, target);
        FeedMouseMove(to);
        PumpWaitingMessages();
        FeedMouseButton(MouseButton::left, false, to);
        PumpWaitingMessages();
        EXPECT_FALSE(f.right.IsDragging());
        EXPECT_EQ(placeOf(f.right).Width(), d.width);
        EXPECT_EQ(placeOf(f.right).right, rightEdge);
        EXPECT_EQ(f.centreRect().right, placeOf(f.right).left);
    }
    click(f.host.Bar(DOCK_BOTTOM), {100, 5});
    const CRect bottom = placeOf(f.bottomPanel);
    FeedMouseMove(toScreen(f.bottomPanel, {100, 1}));
    FeedMouseButton(MouseButton::left, true, toScreen(f.bottomPanel, {100, 1}));
    PumpWaitingMessages();
    EXPECT_FALSE(f.bottomPanel.IsDragging());
    FeedMouseButton(MouseButton::left, false, toScreen(f.bottomPanel, {100, 1}));
    PumpWaitingMessages();
    EXPECT_EQ(placeOf(f.bottomPanel), bottom);
}

// Pages of a docked panel: created on first show and fitted inside the splitter edge; ShowChild of
// the count changes nothing, of -1 hides the page; a page that has a window is refused.
TEST(DockablePanel, PagesAreMadeOnFirstShow) {
    HostFixture f;
    click(f.host.Bar(DOCK_LEFT), {5, 50});
    CDockablePanelChild one, two;
    EXPECT_EQ(f.left.AddChild(&one, 0), 1);
    EXPECT_EQ(f.left.AddChild(&two, 1), 2);
    EXPECT_EQ(one.m_hWnd, nullptr) << "made on first show";
    ASSERT_NE(two.m_hWnd, nullptr);
    EXPECT_EQ(two.GetDlgCtrlID(), 1000);
    const CRect panel = placeOf(f.left);
    EXPECT_EQ(placeOf(two), CRect(0, 0, panel.Width() - (2 + 4), panel.Height()));
    EXPECT_EQ(f.left.ShowChild(2), 1);
    EXPECT_EQ(f.left.ShowChild(0), 0);
    EXPECT_EQ(one.GetDlgCtrlID(), 1001);
    EXPECT_FALSE(two.IsWindowVisible());
    EXPECT_TRUE(one.IsWindowVisible());
    EXPECT_EQ(f.left.ShowChild(-1), -1);
    EXPECT_FALSE(one.IsWindowVisible());
    EXPECT_EQ(f.left.AddChild(&one, 1), -1) << "a page with a window";

    CDockablePanelChild top;
    f.topPanel.AddChild(&top, 1);
    EXPECT_EQ(placeOf(top).Height(), placeOf(f.topPanel).Height() - (2 + 1)) << "f + u at a fixed panel";
}

// A DPI change from 96 to 144: the resizable panels scale their widths (within their maxima), the
// fixed ones take their default thickness at the new DPI, and the layout follows.
TEST(PanelHost, PanelsRescaleWithTheDpi) {
    SimulatedMonitors monitors{96, 144};
    TestHost host;
    ASSERT_TRUE(host.Create(WS_POPUP | WS_VISIBLE, CRect(50, 50, 850, 650), nullptr, 0));
    ThickPanel top(40), left(300), right(300);
    right.m_maxTrackSize.x = 280;
    ASSERT_TRUE(host.DockPanel(DOCK_TOP, &top, 0));
    ASSERT_TRUE(host.DockPanel(DOCK_LEFT, &left, 1));
    ASSERT_TRUE(host.DockPanel(DOCK_RIGHT, &right, 1));
    click(host.Bar(DOCK_LEFT), {5, 50});
    PumpWaitingMessages();
    host.MoveWindow(monitors.left(1) + 50, 50, 1200, 900, 1);
    PumpWaitingMessages();
    ASSERT_EQ(host.GetDpiContext()->xDpi, 144u);
    EXPECT_EQ(placeOf(left).Width(), 450);
    EXPECT_EQ(placeOf(right).Width(), 420) << "450 cut to the maximum 280 at 144 DPI";
    EXPECT_EQ(placeOf(top).Height(), 60);
    EXPECT_EQ(placeOf(host.Bar(DOCK_LEFT)).Width(), 27);
    EXPECT_EQ(placeOf(left).left, 27);
}
