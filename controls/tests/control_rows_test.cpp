// Control rows: the slider row's creation, ids and links, its layout in a
// 300-pixel panel, the range on both value controls, enabling, the three kept
// in step by either control, and the right-to-left text row.
#include <gtest/gtest.h>

#include "controls/rows/ControlRows.h"
#include "controls/tests/report_host.h"

using namespace PECTRL;
using ctrltest::ReportHost;
using ctrltest::SimulatedMonitors;

// Creates slider and text rows as windows on one simulated 96 DPI monitor, so the pixel sizes
// expected here are unscaled. Each test fills a fresh panel and checks window rectangles, control
// state or text; the stepping test also feeds mouse, keyboard and wheel input and reads the
// panel's message log. Render contexts are released around each test, and the rows and panel,
// being locals of the test body, are gone before the second release.
class ControlRows : public ::testing::Test {
protected:
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override { ReleaseAllRenderContexts(); }
    SimulatedMonitors monitors{96};
};

TEST_F(ControlRows, ASliderRowIsCreatedLinkedAndLaidOut) {
    ReportHost panel;
    ASSERT_TRUE(panel.Make(300, 120));
    SLIDER_ROW row;
    int nextId = 40;
    ASSERT_TRUE(SliderRow_Create(&row, u"Smoothing", &panel, &nextId));
    // Only two ids are used up: the slider takes 40 and the value box 41, while the label has the
    // fixed id 0xFFFF.
    EXPECT_EQ(nextId, 42);
    EXPECT_EQ(row.slider.GetDlgCtrlID(), 40);
    EXPECT_EQ(row.value.GetDlgCtrlID(), 41);
    EXPECT_EQ(row.label.GetDlgCtrlID(), 0xFFFF);
    EXPECT_EQ(row.label.GetStaticStyle(), SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS);
    EXPECT_EQ(row.slider.Peers().size(), 2u);
    EXPECT_EQ(row.label.Peers().size(), 2u) << "the label is linked with the slider and the value box";

    DPI_METRICS* m = panel.GetDpiContext()->metrics;
    const int h = m->Size(DPI_SIZE_ROW_HEIGHT);
    ASSERT_EQ(m->Size(DPI_SIZE_LABEL_WIDTH), 80);
    const int next = SliderRow_Layout(&row, 10, 300);
    EXPECT_EQ(next, 10 + h + 4);
    auto placed = [&](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        return r;
    };
    // Across the 300 pixels: margin 6, label 80, gap 8, slider 161, gap 4, value box 35, margin 6.
    // The slider's 161 is 300 less the other 139.
    EXPECT_EQ(placed(row.label), CRect(6, 10, 6 + 80, 10 + h));
    EXPECT_EQ(placed(row.slider), CRect(94, 10, 94 + 161, 10 + h));
    EXPECT_EQ(placed(row.value), CRect(259, 10, 259 + 35, 10 + h));

    // The given y comes back with no row height or gap added, so an unmade row leaves no hole
    // above the next one.
    SLIDER_ROW unmade;
    EXPECT_EQ(SliderRow_Layout(&unmade, 33, 300), 33) << "a row without windows is not placed";

    SliderRow_SetRange(&row, 0, 100, 5, 1);
    EXPECT_EQ(row.slider.GetMax(), 100);
    EXPECT_EQ(row.value.GetPrecision(), 1);
    EXPECT_EQ(row.value.GetStep(), 5);
    EXPECT_FALSE(SliderRow_Enable(&row, 1)) << "already enabled";
    EXPECT_TRUE(SliderRow_Enable(&row, 0));
    EXPECT_FALSE(row.slider.IsWindowEnabled() || row.value.IsWindowEnabled() || row.label.IsWindowEnabled());
    EXPECT_TRUE(SliderRow_Enable(&row, 1));
}

TEST_F(ControlRows, TheRowStaysInStepWhicheverControlMoves) {
    ReportHost panel;
    ASSERT_TRUE(panel.Make(300, 60));
    SLIDER_ROW row;
    int nextId = 1;
    ASSERT_TRUE(SliderRow_Create(&row, u"Brightness", &panel, &nextId));
    SliderRow_SetRange(&row, -100, 100, 10, 1);
    SliderRow_Layout(&row, 0, 300);
    ctrltest::pumpTranslated();
    // Empties the log of what creation and layout sent, so the later take() holds only what
    // follows.
    panel.take();

    // Positions are whole numbers counted in the last decimal shown: at precision 1, 25 reads
    // +2.5.
    row.slider.SetPos(25);
    EXPECT_EQ(row.value.GetValue(), 25);
    EXPECT_EQ(row.value.Edit().GetWindowText(), u"+2.5");

    // Typing into the box moves the slider; the slider sends no WM_HSCROLL for
    // it.
    CRect box;
    row.value.GetWindowRect(&box);
    ctrltest::press(box.CenterPoint().x, box.CenterPoint().y);
    ctrltest::release(box.CenterPoint().x, box.CenterPoint().y);
    EXPECT_TRUE(row.label.IsConnectedHot()) << "hovering the box lights the label";
    ctrltest::type(U"-4.25");
    // -4.25 times 10 is -42.5; rounding toward zero or to even would give -42 instead.
    EXPECT_EQ(row.value.GetValue(), -43) << "-4.25 at one decimal rounds half away from zero";
    EXPECT_EQ(row.slider.GetPos(), -43);
    const std::vector<std::string> log = panel.take();
    // The log holds the position as 16 unsigned bits, so -43 is looked for as 65493.
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         std::string("HSCROLL(TRACK,") + std::to_string(uint16_t(-43)) + ")"),
              0);

    // A wheel notch on the slider steps both by 10.
    CRect slider;
    row.slider.GetWindowRect(&slider);
    ctrltest::wheel(slider.CenterPoint().x, slider.CenterPoint().y, 120);
    // The step is added to the position as it stands, -43 + 10, without snapping to a multiple of
    // 10.
    EXPECT_EQ(row.slider.GetPos(), -33);
    EXPECT_EQ(row.value.GetValue(), -33);
    EXPECT_EQ(row.value.Edit().GetWindowText(), u"-3.3");
}

TEST_F(ControlRows, ATextRowIsLaidOutFromTheRight) {
    ReportHost panel;
    ASSERT_TRUE(panel.Make(300, 60));
    CLabel left(0), right(0);
    CSplitVLine line(0);
    ASSERT_TRUE(left.Create(u"Size", SS_RIGHT, CRect(0, 0, 10, 10), &panel, 0xFFFF));
    ASSERT_TRUE(right.Create(u"4000 x 3000", SS_RIGHT, CRect(0, 0, 10, 10), &panel, 0xFFFF));
    ASSERT_TRUE(line.Create(&panel, 0, 0, 0));
    DPI_METRICS* m = panel.GetDpiContext()->metrics;
    // Works leftwards from 290: right text, margin, line, margin, left text. The result is the
    // left edge reached.
    const int x = LayoutTextRowRightToLeft(&left, &right, &line, 5, 290);
    CRect l, r, v;
    left.GetWindowRect(&l);
    right.GetWindowRect(&r);
    line.GetWindowRect(&v);
    EXPECT_EQ(r.right, 290);
    EXPECT_EQ(r.Height(), m->Size(DPI_SIZE_ROW_HEIGHT));
    EXPECT_EQ(v.left, r.left - m->Size(DPI_SIZE_MARGIN) - m->Size(DPI_SIZE_LINE));
    EXPECT_EQ(l.right, v.left - m->Size(DPI_SIZE_MARGIN));
    EXPECT_EQ(x, l.left);
    EXPECT_GT(r.Width(), l.Width()) << "each is fitted to its text";
}
