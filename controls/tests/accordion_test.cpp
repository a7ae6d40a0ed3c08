// Sub-panels and the accordion: panels fit their sections, sections expand one at a time (or
// several in multi-open mode) when their titles are clicked, the switch greys its sub-panel, and
// the sizes follow the DPI.
#include <gtest/gtest.h>

#include <thread>

#include "controls/panels/Accordion.h"
#include "controls/tests/controls_test_support.h"
#include "controls/tests/panels_test_support.h"
#include "controls/text/UiText.h"

using namespace PECTRL;
using namespace paneltest;
using ctrltest::SimulatedMonitors;

namespace {

/// A host of `count` sections, each showing one sub-panel of the given heights.
struct AccordionFixture {
    AccordionFixture(int multiOpen, std::vector<int> heights, int mirror = 0) : host(mirror, multiOpen) {
        EXPECT_TRUE(top.make(100, 100, 260, 600));
        EXPECT_TRUE(host.Create(0, 0, 240, &top, 500));
        for (int h : heights)
            panels.push_back(std::make_unique<SizedSubPanel>(h));
        for (size_t i = 0; i < panels.size(); ++i)
            EXPECT_EQ(host.AddPanel(panels[i].get(), (u"Section " + std::u16string(1, u'1' + i)).c_str(), 1),
                      static_cast<int64_t>(i));
        PumpWaitingMessages();
    }
    /// Which sections are open, as a string of 'o' (open) and '-' (collapsed).
    std::string openSet() const {
        std::string s;
        for (int64_t i = 0; i < host.GetCount(); ++i)
            s += host.GetTitlePanel(i)->IsCollapsed() ? '-' : 'o';
        return s;
    }
    int sectionsHeight() const {
        int sum = 0;
        for (int64_t i = 0; i < host.GetCount(); ++i)
            sum += placeOf(*host.GetTitlePanel(i)).Height();
        return sum;
    }
    /// Sections stacked without gaps from y 0.
    bool stacked() const {
        int y = 0;
        for (int64_t i = 0; i < host.GetCount(); ++i) {
            const CRect r = placeOf(*host.GetTitlePanel(i));
            if (r.top != y)
                return false;
            y = r.bottom;
        }
        return true;
    }
    /// A click on the title's text, at alternating places so that two clicks in a row are no
    /// double click.
    void clickTitle(int64_t i) {
        CAccordionTitlePanel& t = *host.GetTitlePanel(i);
        const RECT& text = t.TextRect();
        const int x = (clicks++ % 2) ? text.left + 10 : text.right - 10;
        click(t, {x, (text.top + text.bottom) / 2});
    }
    int clicks = 0;

    SimulatedMonitors monitors{96};
    TopWindow top;
    CAccordionPanelHost host;
    std::vector<std::unique_ptr<SizedSubPanel>> panels;
};

} // namespace

// A table of title clicks in one-open and multi-open mode: which sections are open afterwards;
// the sections stay stacked and the host is as tall as they are.
TEST(Accordion, SectionsExpandOneAtATimeWhenTheirTitlesAreClicked) {
    struct Step {
        int click;
        const char* oneOpen;
        const char* multiOpen;
    };
    const Step steps[] = {
        {-1, "o--", "ooo"}, // as built: the first section open (every one in multi-open mode)
        {2, "--o", "oo-"},  // a click on a collapsed title opens it (and closes the open one)
        {1, "-o-", "o--"},  {1, "---", "oo-"}, // a click on the open title closes it
        {0, "o--", "-o-"},  {2, "--o", "-oo"},
    };
    for (int multi : {0, 1}) {
        SCOPED_TRACE(multi ? "multi-open" : "one open");
        AccordionFixture f(multi, {40, 60, 80});
        for (const Step& step : steps) {
            SCOPED_TRACE(step.click);
            if (step.click >= 0)
                f.clickTitle(step.click);
            EXPECT_EQ(f.openSet(), multi ? step.multiOpen : step.oneOpen);
            EXPECT_TRUE(f.stacked());
            EXPECT_EQ(placeOf(f.host).Height(), f.sectionsHeight());
            for (int64_t i = 0; i < f.host.GetCount(); ++i)
                EXPECT_EQ(f.panels[static_cast<size_t>(i)]->IsWindowVisible(),
                          !f.host.GetTitlePanel(i)->IsCollapsed());
        }
    }
}

// Section and body sizes: the body is its panel + gap + 2u, the title H + body + s(2), at 96 and
// 144 DPI; a sub-panel that grows re-fits its section and the host.
TEST(Accordion, SectionsTakeTheirPanelsHeightAtEachDpi) {
    for (UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        SimulatedMonitors monitors{dpi};
        TopWindow top;
        ASSERT_TRUE(top.make(100, 100, 300, 700));
        CAccordionPanelHost host(0, 0);
        ASSERT_TRUE(host.Create(0, 0, 280, &top, 500));
        SizedSubPanel panel(50);
        ASSERT_EQ(host.AddPanel(&panel, u"Tone", 0), 0);
        PumpWaitingMessages();
        CAccordionTitlePanel& title = *host.GetTitlePanel(0);
        const DPI_METRICS* m = GetDpiMetrics(dpi, dpi);
        const int panelHeight = ScaleByDpi(50, dpi);
        const int body = panelHeight + m->Size(DPI_SIZE_LINE) + 2 * DpiUnit(dpi);
        EXPECT_EQ(body, dpi == 144 ? 75 + 3 + 4 : 50 + 2 + 2);
        EXPECT_EQ(placeOf(title.Body()).Height(), body);
        EXPECT_EQ(placeOf(title.Body()).top, m->Size(DPI_SIZE_11));
        EXPECT_EQ(placeOf(title).Height(), m->Size(DPI_SIZE_11) + body + ScaleByDpi(2, dpi));
        EXPECT_EQ(placeOf(panel).top, m->Size(DPI_SIZE_LINE));
        EXPECT_EQ(placeOf(panel).Width(), placeOf(title.Body()).Width());

        panel.height = 90;
        panel.RelayoutInParent();
        PumpWaitingMessages();
        EXPECT_EQ(placeOf(panel).Height(), ScaleByDpi(90, dpi));
        EXPECT_EQ(placeOf(title).Height(), m->Size(DPI_SIZE_11) + ScaleByDpi(90, dpi) +
                                               m->Size(DPI_SIZE_LINE) + 2 * DpiUnit(dpi) +
                                               ScaleByDpi(2, dpi));
        EXPECT_EQ(placeOf(host).Height(), placeOf(title).Height());
    }
}

// One body with three sub-panels: the first is current, the others hidden and disabled; selecting
// the third shows it at its height; re-adding a panel moves it to the end (the current one keeps
// its place, or the first takes over when the current one was re-added).
TEST(Accordion, ABodyShowsOneOfItsPanels) {
    SimulatedMonitors monitors{96};
    TopWindow top;
    ASSERT_TRUE(top.make(100, 100, 300, 500));
    CAccordionPanelHost host(0, 0);
    ASSERT_TRUE(host.Create(0, 0, 280, &top, 500));
    SizedSubPanel a(40), b(60), c(80);
    ASSERT_EQ(host.AddPanel(&a, u"Pages", 0), 0);
    CAccordionTitlePanel& title = *host.GetTitlePanel(0);
    EXPECT_EQ(title.AddPanel(&b), 1);
    EXPECT_TRUE(title.AttachPanel(&c));
    PumpWaitingMessages();
    EXPECT_TRUE(a.IsWindowVisible());
    EXPECT_FALSE(b.IsWindowVisible());
    EXPECT_FALSE(b.IsWindowEnabled());
    EXPECT_FALSE(c.IsWindowEnabled());

    title.SelectPanel(2);
    PumpWaitingMessages();
    EXPECT_EQ(title.Body().GetCurrentPanel(), &c);
    EXPECT_TRUE(c.IsWindowVisible());
    EXPECT_TRUE(c.IsWindowEnabled());
    EXPECT_FALSE(a.IsWindowVisible());
    EXPECT_EQ(placeOf(title.Body()).Height(), 80 + 2 + 2);
    EXPECT_TRUE(host.IsPanelCollapsed(&a)) << "a panel that is not the current one counts as collapsed";
    EXPECT_FALSE(host.IsPanelCollapsed(&c));
    EXPECT_EQ(host.FindTitleOf(&c), &title);
    EXPECT_EQ(host.FindTitleOf(nullptr), nullptr);

    title.SelectPanel(7); // out of the list: ignored
    EXPECT_EQ(title.Body().GetCurrentIndex(), 2);

    // Re-adding a (index 0) in front of the current one: c stays current at its new index 1.
    EXPECT_EQ(title.AddPanel(&a), 2);
    EXPECT_EQ(title.Body().GetCurrentPanel(), &c);
    EXPECT_EQ(title.Body().Panels(), (std::vector<CSubPanel*>{&b, &c, &a}));
    // Re-adding the current one: the first panel takes over, shown at its height.
    EXPECT_EQ(title.AddPanel(&c), 2);
    PumpWaitingMessages();
    EXPECT_EQ(title.Body().GetCurrentPanel(), &b);
    EXPECT_TRUE(b.IsWindowVisible());
    EXPECT_TRUE(b.IsWindowEnabled());
    EXPECT_EQ(placeOf(title.Body()).Height(), 60 + 2 + 2);
}

// The switch: a click toggles it, sends the switch message to the current sub-panel and greys it;
// a press on the switch released outside changes nothing and never toggles the section; the title
// answers 1038 and 1039 without telling the panel.
TEST(Accordion, TheSwitchGreysTheCurrentPanel) {
    AccordionFixture f(0, {40, 40});
    CAccordionTitlePanel& title = *f.host.GetTitlePanel(0);
    SizedSubPanel& panel = *f.panels[0];
    const RECT sw = title.SwitchBox();
    const POINT middle{(sw.left + sw.right) / 2, (sw.top + sw.bottom) / 2};

    click(title, middle);
    EXPECT_FALSE(title.GetSwitch());
    EXPECT_FALSE(panel.IsWindowEnabled());
    EXPECT_EQ(panel.switches, std::vector<UINT>{WMP_SWITCH_OFF});
    EXPECT_EQ(f.openSet(), "o-") << "the switch does not toggle the section";

    click(title, middle, POINT{middle.x, middle.y + 200}); // released outside
    EXPECT_FALSE(title.GetSwitch());
    EXPECT_EQ(panel.switches.size(), 1u);

    click(title, middle);
    EXPECT_TRUE(title.GetSwitch());
    EXPECT_TRUE(panel.IsWindowEnabled());
    EXPECT_EQ(panel.switches, (std::vector<UINT>{WMP_SWITCH_OFF, WMP_SWITCH_ON}));

    // The model's state mirrored into the title: no message back to the panel.
    EXPECT_EQ(panel.ForwardToAccordionTitle(WMP_SWITCH_OFF, 0, 0), 0);
    EXPECT_FALSE(title.GetSwitch());
    EXPECT_FALSE(panel.IsWindowEnabled());
    EXPECT_EQ(panel.switches.size(), 2u);
    CString text;
    panel.GetAccordionTitleText(text);
    EXPECT_EQ(text, u"Section 1");

    title.UpdateToolTipText(1);
    EXPECT_EQ(title.m_toolTipText, GetLangString(u"IDS_TURN_ON"));
}

// Title geometry in both layouts: the arrow at the outer edge, the switch at the other, the text
// between them; the text edge next to the arrow does not move when the arrow turns.
TEST(Accordion, TitleLayoutInBothDirections) {
    for (int mirror : {0, 1}) {
        SCOPED_TRACE(mirror);
        AccordionFixture f(0, {40, 40}, mirror);
        CAccordionTitlePanel& open = *f.host.GetTitlePanel(0);
        CAccordionTitlePanel& shut = *f.host.GetTitlePanel(1);
        const int cx = placeOf(open).Width(), M = 6 + 1;
        EXPECT_EQ(CRect(open.TitleRect()), CRect(1, 2, cx - 1, 30));
        EXPECT_EQ(CRect(open.ArrowBox()).Size(), CSize(10, 8));
        EXPECT_EQ(CRect(shut.ArrowBox()).Size(), CSize(8, 10));
        EXPECT_EQ(CRect(open.SwitchBox()),
                  mirror ? CRect(cx - M - 24, 11, cx - M, 23) : CRect(M, 11, M + 24, 23));
        if (mirror) {
            EXPECT_EQ(open.ArrowBox().left, M);
            EXPECT_EQ(open.TextRect().left, M + 10 + 6);
            EXPECT_EQ(shut.TextRect().left, M + 10 + 6);
        } else {
            EXPECT_EQ(open.ArrowBox().right, cx - M);
            EXPECT_EQ(open.TextRect().right, shut.TextRect().right);
            EXPECT_EQ(open.TextRect().left, M + 24 + 6);
        }
    }
}

// Sub-panel basics: created hidden under id 1000 at its height; SetWidth below 4 gives 3; nested
// sub-panels re-fit the outermost; the request from another thread arrives as a posted re-fit;
// Apply, Close and Cancel go to the parent as one request, Cancel marking the record first.
TEST(SubPanel, CreationRefitAndRequests) {
    SimulatedMonitors monitors{96};
    TopWindow top;
    ASSERT_TRUE(top.make(100, 100, 300, 400));
    struct Requests : SizedSubPanel {
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WMP_SUBPANEL_REQUEST)
                seen.emplace_back(wParam, lParam);
            return SizedSubPanel::WindowProc(message, wParam, lParam);
        }
        std::vector<std::pair<WPARAM, LPARAM>> seen;
    } outer;
    ASSERT_TRUE(outer.Create(5, 6, 200, 1, &top));
    EXPECT_FALSE(outer.IsWindowVisible());
    EXPECT_EQ(outer.GetDlgCtrlID(), 1000);
    EXPECT_EQ(placeOf(outer), CRect(5, 6, 205, 46));
    EXPECT_TRUE(outer.GetExStyle() & WS_EX_CONTROLPARENT);
    EXPECT_EQ(outer.GetWindowText(), u"SubPanel");

    struct WithRecord : SizedSubPanel {
        SUBPANEL_CANCEL_RECORD* GetCancelRecord() override { return &record; }
        SUBPANEL_CANCEL_RECORD record;
    } inner;
    ASSERT_TRUE(inner.Create(0, 0, 100, 1, &outer));
    inner.height = 10;
    outer.height = 70;
    inner.RelayoutInParent();
    EXPECT_EQ(placeOf(inner).Height(), 40) << "the nested panel leaves the re-fit to the outermost";
    EXPECT_EQ(placeOf(outer).Height(), 70);

    outer.height = 55;
    std::thread([&] { outer.RelayoutInParent(); }).join();
    EXPECT_EQ(placeOf(outer).Height(), 70) << "off its thread the panel only posts";
    PumpWaitingMessages();
    EXPECT_EQ(placeOf(outer).Height(), 55);

    inner.SendMessage(WM_COMMAND, SUBPANEL_APPLY, 0);
    inner.SendMessage(WM_COMMAND, SUBPANEL_CLOSE, 0);
    EXPECT_EQ(inner.record.cancelled, 0);
    inner.SendMessage(WM_COMMAND, SUBPANEL_CANCEL, 0);
    EXPECT_EQ(inner.record.cancelled, 1);
    const std::pair<WPARAM, LPARAM> request{1000, reinterpret_cast<LPARAM>(inner.m_hWnd)};
    EXPECT_EQ(outer.seen, (std::vector<std::pair<WPARAM, LPARAM>>{request, request, request}));

    CFixedHeightPanel narrow(0);
    ASSERT_TRUE(narrow.Create(0, 0, 100, &top, 7));
    EXPECT_EQ(placeOf(narrow).Height(), 50);
    EXPECT_EQ(narrow.SetWidth(2), 3);
    EXPECT_EQ(placeOf(narrow).Width(), 3);
    EXPECT_EQ(narrow.SetWidth(3), 3);
}

// The standard buttons: kinds {Apply, Close} make those two buttons and one line between them, and
// a click on either sends the one request; the help button sits in its corner.
TEST(SubPanel, StandardButtonsAndTheHelpButton) {
    SimulatedMonitors monitors{96};
    TopWindow top;
    ASSERT_TRUE(top.make(100, 100, 300, 300));
    struct Requests : CD2DBaseWnd {
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WMP_SUBPANEL_REQUEST)
                ++requests;
            return CD2DBaseWnd::WindowProc(message, wParam, lParam);
        }
        int requests = 0;
    } parent;
    ASSERT_TRUE(parent.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 280, 280), u"parent", &top, 3));
    SizedSubPanel panel(100);
    panel.m_buttonKinds = {SUBPANEL_APPLY, SUBPANEL_CLOSE, 7}; // an unknown kind is skipped
    panel.m_nHelpCorner = 4;
    int helped = 0;
    static int* helpCount = nullptr;
    helpCount = &helped;
    panel.m_pHelpCallback = [](CSubPanel*) { ++*helpCount; };
    ASSERT_TRUE(panel.Create(0, 0, 200, 1, &parent));
    panel.ShowWindow(SW_SHOW);
    PumpWaitingMessages();
    EXPECT_NE(panel.m_applyButton.m_hWnd, nullptr);
    EXPECT_NE(panel.m_closeButton.m_hWnd, nullptr);
    EXPECT_EQ(panel.m_resetButton.m_hWnd, nullptr);
    EXPECT_EQ(panel.m_cancelButton.m_hWnd, nullptr);
    EXPECT_EQ(panel.m_applyButton.GetWindowText(), GetLangString(u"IDS_APPLY"));
    EXPECT_NE(panel.m_splitLines[0].m_hWnd, nullptr);
    EXPECT_NE(panel.m_splitLines[1].m_hWnd, nullptr) << "three kinds asked for, two lines";
    const int S = GetDpiMetrics(96, 96)->Size(DPI_SIZE_ROW_HEIGHT);
    EXPECT_EQ(placeOf(panel.m_helpButton), CRect(200 - S - 6, 100 - S - 6, 200 - 6, 100 - 6));

    panel.m_applyButton.MoveWindow(10, 10, 60, 20);
    panel.m_closeButton.MoveWindow(80, 10, 60, 20);
    click(panel.m_applyButton, {30, 10});
    click(panel.m_closeButton, {30, 10});
    EXPECT_EQ(parent.requests, 2);
    click(panel.m_helpButton, {S / 2, S / 2});
    EXPECT_EQ(helped, 1);

    SizedSubPanel plain;
    ASSERT_TRUE(plain.Create(0, 0, 100, 1, &parent));
    EXPECT_EQ(::GetWindow(plain.m_hWnd, GW_CHILD), nullptr) << "no kinds and no corner: no child windows";
}
