// The scroll window: the wheel anywhere over the column scrolls it (never the control under the
// pointer), the thumb drags it, the hint strips and the tail follow the position, and a column that
// grows or shrinks keeps the range in step.
#include <gtest/gtest.h>

#include "controls/panels/ScrollWnd.h"
#include "controls/tests/controls_test_support.h"
#include "controls/tests/panels_test_support.h"
#include "windowsystem/mfc/AfxWnd.h"
#include "windowsystem/mfc/tests/translated_pump.h"

using namespace PECTRL;
using namespace paneltest;
using ctrltest::SimulatedMonitors;

namespace {

/// A child that counts the wheel messages it gets (a slider would move on them).
class WheelCounter : public CD2DBaseWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MOUSEWHEEL)
            ++wheels;
        return CD2DBaseWnd::WindowProc(message, wParam, lParam);
    }
    int wheels = 0;
};

struct ScrollFixture {
    explicit ScrollFixture(int mirror = 0, int bottomHintAlways = 0,
                           std::vector<int> heights = {150, 150, 150})
        : column(mirror, 1, bottomHintAlways) {
        EXPECT_TRUE(top.make(100, 100, 240, 320));
        EXPECT_TRUE(column.Create(CRect(0, 0, 200, 300), &top, 77));
        for (int h : heights)
            panels.push_back(std::make_unique<SizedSubPanel>(h));
        for (auto& p : panels)
            column.AddPanel(p.get(), u"Section", 0);
        PumpWaitingMessages();
        slider.Create(WS_CHILD | WS_VISIBLE, CRect(20, 20, 150, 40), u"slider", panels[0].get(), 5);
        PumpWaitingMessages();
    }
    int pos() { return column.ScrollBar().GetPos(); }
    CRect content() { return placeOf(column.Accordion()); }
    void wheel(int notches, const CWnd& over, POINT at) {
        for (int i = 0; i < std::abs(notches); ++i) {
            const CPoint p = toScreen(over, at);
            FeedMouseMove(p);
            FeedMouseWheel(notches > 0 ? 120 : -120, false, p);
            mfctest::pumpTranslated();
        }
    }

    SimulatedMonitors monitors{96};
    TopWindow top;
    CScrollAccordionPanelHost column;
    std::vector<std::unique_ptr<SizedSubPanel>> panels;
    WheelCounter slider;
};

} // namespace

// A table of wheel notches and thumb drags over a column of 3 × (30 + 150 + 4 + 2) = 558 pixels
// (+ 12 of tail: range 570) in a 300-pixel viewport: the position, the content's top, the hints.
TEST(ScrollWnd, WheelAndThumbScrollTheColumn) {
    ScrollFixture f;
    ASSERT_EQ(f.content().Height(), 558);
    ASSERT_EQ(f.column.ScrollBar().GetRange(), 570);
    ASSERT_EQ(f.column.ScrollBar().GetPage(), 300);
    EXPECT_EQ(placeOf(f.column.Tail()), CRect(0, 558, 184, 570));
    // Over a control inside a sub-panel the wheel scrolls the column and does not reach the control.
    f.wheel(-1, f.slider, {30, 10});
    EXPECT_EQ(f.pos(), 30);
    EXPECT_EQ(f.slider.wheels, 0);
    f.wheel(1, f.column, {100, 150});
    ASSERT_EQ(f.pos(), 0);
    enum Kind { wheel, thumbDrag };
    struct Step {
        Kind kind;
        int amount; // notches (negative: toward the user) or pixels along the track
        int pos;
        bool topHint, bottomHint;
    };
    const Step steps[] = {
        {wheel, -1, 30, true, true}, // a notch toward the user: page / 10 down
        {wheel, -3, 120, true, true},      {wheel, 2, 60, true, true},
        {wheel, -20, 270, true, false},    // clamped at range - page: the tail is the last thing shown
        {thumbDrag, -100, 80, true, true}, // the thumb dragged up by 100 px (570/300 units a pixel)
        {thumbDrag, -300, 0, false, true}, {wheel, 1, 0, false, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.kind << " " << s.amount);
        if (s.kind == wheel) {
            f.wheel(s.amount, f.column, {100, 150}); // over whatever the column shows there
        } else {
            CNoArrowScrollBar& bar = f.column.ScrollBar();
            const int thumbY = static_cast<int>(f.pos() * 300.0 / 570) + 10;
            const CPoint from = toScreen(bar, {6, thumbY}), to = toScreen(bar, {6, thumbY + s.amount});
            FeedMouseMove(from);
            FeedMouseButton(MouseButton::left, true, from);
            PumpWaitingMessages();
            FeedMouseMove(to);
            PumpWaitingMessages();
            FeedMouseButton(MouseButton::left, false, to);
            PumpWaitingMessages();
        }
        EXPECT_EQ(f.pos(), s.pos);
        EXPECT_EQ(f.content().top, -s.pos);
        EXPECT_EQ(placeOf(f.column.Tail()).top, f.content().bottom);
        EXPECT_EQ(f.column.TopHint().IsWindowVisible() != 0, s.topHint);
        EXPECT_EQ(f.column.BottomHint().IsWindowVisible() != 0, s.bottomHint);
    }
}

// The range follows the content: scrolled to the end, a section that grows brings the bottom hint
// back at the same position; a column shorter than the viewport shows no hint (or, with the bottom
// hint always shown, its strip without the arrow); the mirror layout puts the bar at the left.
TEST(ScrollWnd, TheRangeFollowsTheContent) {
    ScrollFixture f;
    f.column.ScrollBar().SetPos(270);
    PumpWaitingMessages();
    ASSERT_FALSE(f.column.BottomHint().IsWindowVisible());
    f.panels[2]->height = 250;
    f.panels[2]->RelayoutInParent();
    PumpWaitingMessages();
    EXPECT_EQ(f.column.ScrollBar().GetRange(), 670);
    EXPECT_EQ(f.pos(), 270);
    EXPECT_TRUE(f.column.BottomHint().IsWindowVisible());

    ScrollFixture shortColumn(0, 1, {40});
    EXPECT_EQ(shortColumn.pos(), 0);
    EXPECT_FALSE(shortColumn.column.TopHint().IsWindowVisible());
    EXPECT_TRUE(shortColumn.column.BottomHint().IsWindowVisible());
    EXPECT_FALSE(shortColumn.column.BottomHint().IsArrowShown());

    ScrollFixture mirrored(1);
    EXPECT_EQ(placeOf(mirrored.column.ScrollBar()), CRect(0, 0, 12, 300));
    EXPECT_EQ(mirrored.content().left, 16);
    EXPECT_EQ(placeOf(f.column.ScrollBar()), CRect(188, 0, 200, 300));
    EXPECT_EQ(f.content().left, 0);
}

// The non-scrolling column stacks its panels from the top beside a placeholder gutter and is as
// tall as they are; the three-part page puts the scrolling column between two of them.
TEST(ScrollWnd, NoScrollHostStacksItsPanels) {
    SimulatedMonitors monitors{96};
    TopWindow top;
    ASSERT_TRUE(top.make(100, 100, 240, 400));
    CNoScrollPanelHost host(0);
    CFixedHeightPanel a(0), b(0);
    EXPECT_TRUE(host.AddPanel(&a));
    ASSERT_TRUE(host.Create(0, 0, 200, &top, 9));
    EXPECT_TRUE(host.AddPanel(&b));
    EXPECT_TRUE(host.AddPanel(&b)) << "already in the column";
    EXPECT_FALSE(host.AddPanel(nullptr));
    PumpWaitingMessages();
    EXPECT_EQ(placeOf(a), CRect(0, 0, 184, 50));
    EXPECT_EQ(placeOf(b), CRect(0, 50, 184, 100));
    EXPECT_EQ(placeOf(host).Height(), 100);
    EXPECT_EQ(a.GetDlgCtrlID(), 1000);
    EXPECT_EQ(b.GetDlgCtrlID(), 1001);
}
