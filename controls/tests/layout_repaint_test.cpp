// The panels repaint what their layout changes: after any sequence of scrolling, collapsing and
// expanding sections, closing and opening docking bars, resizing and moving to a monitor of
// another DPI, the picture of the main window equals a full repaint of the same windows.
#include <gtest/gtest.h>

#include <random>

#include "controls/labels/Label.h"
#include "controls/panels/PanelHost.h"
#include "controls/panels/ScrollWnd.h"
#include "controls/slider/Slider.h"
#include "controls/tests/controls_test_support.h"
#include "controls/tests/panels_test_support.h"
#include "windowsystem/window/tests/surface_oracle.h"

using namespace PECTRL;
using namespace paneltest;
using ctrltest::SimulatedMonitors;
using namespace surfaceoracle;

namespace layoutrepaint {

class ColumnPanel : public CDockablePanel {
public:
    int GetDefaultThickness(DPI_METRICS* m) override { return ScaleByDpi(220, m->xDpi); }
};

class StripPanel : public CDockablePanel {
public:
    int GetDefaultThickness(DPI_METRICS* m) override { return ScaleByDpi(40, m->yDpi); }
};

class Host : public CPanelHost {
public:
    ~Host() override {
        if (m_hWnd)
            DestroyWindow();
    }
};

/// A main window: a centre view, a column of four sections (each a sub-panel with a slider and a
/// label) in a scroll window docked at the right, a strip docked at the bottom.
struct Scene {
    explicit Scene(int monitor) {
        const int x = monitors.left(monitor) + 40;
        EXPECT_TRUE(
            host.Create(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, CRect(x, 40, x + 700, 560), nullptr, 0));
        EXPECT_TRUE(centre.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), u"centre", &host, 2000));
        EXPECT_TRUE(host.AddCenterView(&centre, u"image"));
        EXPECT_TRUE(host.DockPanel(DOCK_RIGHT, &right, 1));
        EXPECT_TRUE(host.DockPanel(DOCK_BOTTOM, &bottom, 1));
        PumpWaitingMessages();
        CRect inside;
        right.GetClientRect(&inside);
        EXPECT_TRUE(column.Create(CRect(0, 0, inside.Width(), inside.Height()), &right, 77));
        for (int i = 0; i < 4; ++i) {
            panels.push_back(std::make_unique<SizedSubPanel>(90 + 30 * i));
            column.AddPanel(panels.back().get(), (u"Section " + std::u16string(1, u'1' + i)).c_str(), 0);
        }
        PumpWaitingMessages();
        for (size_t i = 0; i < panels.size(); ++i) {
            sliders.push_back(std::make_unique<CSlider>());
            EXPECT_TRUE(sliders.back()->Create(10, 30, 180, panels[i].get(), 10 + static_cast<UINT>(i)));
            labels.push_back(std::make_unique<CLabel>(0));
            EXPECT_TRUE(labels.back()->Create(u"Amount", 0, CRect(10, 6, 120, 24), panels[i].get(), 20));
        }
        for (int i = 0; i < 4; ++i)
            column.Accordion().ExpandPanelOf(panels[static_cast<size_t>(i)].get());
        PumpWaitingMessages();
    }

    SimulatedMonitors monitors{96, 144};
    Host host;
    CD2DBaseWnd centre;
    ColumnPanel right;
    StripPanel bottom;
    CScrollAccordionPanelHost column{0, 1, 0};
    std::vector<std::unique_ptr<SizedSubPanel>> panels;
    std::vector<std::unique_ptr<CSlider>> sliders;
    std::vector<std::unique_ptr<CLabel>> labels;
};

} // namespace layoutrepaint

using namespace layoutrepaint;

// A table of seeded random sequences at 96 and 144 DPI; each step is checked against the full
// repaint, so a failure names the step that left a stale picture.
TEST(LayoutRepaint, AnySequenceOfPanelChangesLeavesTheFullRepaintsPicture) {
    struct Case {
        uint32_t seed;
        int monitor; // 0: 96 DPI, 1: 144 DPI
    };
    for (const Case c : {Case{11, 0}, Case{12, 1}, Case{13, 0}, Case{14, 1}}) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " monitor " + std::to_string(c.monitor));
        Scene s(c.monitor);
        std::mt19937 rng(c.seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        for (int step = 0; step < 24; ++step) {
            std::string what;
            switch (pick(6)) {
            case 0: { // the column scrolled by its bar
                CNoArrowScrollBar& bar = s.column.ScrollBar();
                bar.SetPos(std::clamp(bar.GetPos() + pick(301) - 150, 0,
                                      std::max(0, bar.GetRange() - bar.GetPage())));
                s.column.SendMessage(WM_VSCROLL, 0, 0);
                what = "scroll";
                break;
            }
            case 1: { // a section collapsed or expanded
                CSubPanel* p = s.panels[static_cast<size_t>(pick(4))].get();
                if (s.column.Accordion().IsPanelCollapsed(p))
                    s.column.Accordion().ExpandPanelOf(p);
                else
                    s.column.Accordion().CollapsePanelOf(p);
                what = "section";
                break;
            }
            case 2: { // a docking bar closed or opened
                click(s.host.Bar(pick(2) ? DOCK_RIGHT : DOCK_BOTTOM), {5, 5});
                what = "bar";
                break;
            }
            case 3: { // the main window resized
                CRect r;
                s.host.GetWindowRect(&r);
                s.host.MoveWindow(r.left, r.top, 500 + pick(400), 420 + pick(300), 1);
                what = "resize";
                break;
            }
            case 4: { // moved to the other monitor (its DPI)
                CRect r;
                s.host.GetWindowRect(&r);
                const int m = r.left >= s.monitors.left(1) ? 0 : 1;
                s.host.MoveWindow(s.monitors.left(m) + 40, r.top, r.Width(), r.Height(), 1);
                what = "dpi";
                break;
            }
            default: { // the label of a section hidden or shown
                CLabel& l = *s.labels[static_cast<size_t>(pick(4))];
                l.ShowWindow(l.IsWindowVisible() ? SW_HIDE : SW_SHOWNA);
                what = "show/hide";
                break;
            }
            }
            FeedMouseMove(CPoint(0, 0)); // the pointer off the window: no hover
            PumpWaitingMessages();
            const std::vector<uint32_t> shown = pixelsOf(s.host.m_hWnd);
            const std::vector<uint32_t> scratch = repaintedFromScratch(s.host.m_hWnd);
            ASSERT_TRUE(samePicture(shown, scratch))
                << "step " << step << " (" << what << "): " << firstDifference(shown, scratch, s.host.m_hWnd);
        }
    }
}
