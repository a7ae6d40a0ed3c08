// The main window's dock panels.
#include "editor/frame/DockPanels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "display/tools/ColorPickerTool.h"

using namespace PECTRL;

// Carries panel sizes and open or closed sections between the live windows and the host's window
// settings. Sizes are stored in 96 DPI units: a panel scales its value up when its window is set
// up, and the bottom and right panels write it back on layout through this function, clamped to
// their limits. The right page addresses its four skin panels by an index that also selects title
// and saved state. The two save methods read live windows, so they must be called before those are
// destroyed.
int UnscaleFromDpi(int value, UINT dpi) {
    // A DPI of 0 is treated as unscaled, which also keeps it out of the division below.
    if (dpi == 96 || dpi == 0)
        return value;
    // Rounds the magnitude and puts the sign back, so that opposite values stay opposite: at 144
    // DPI 151 gives 100.67 and so 101, and -151 gives -101. Converting to double before abs avoids
    // the overflow of the smallest int.
    const int magnitude = static_cast<int>(std::lround(std::abs(static_cast<double>(value)) * 96.0 / dpi));
    return value < 0 ? -magnitude : magnitude;
}

// ---- the bottom panel ----

CBottomPanel::CBottomPanel(IMainWndHost* host)
    : m_host(host), m_browser(host->BrowserHost() ? host->BrowserHost() : &m_noBrowserHost) {
    // The same limits clamp the saved height in LayoutChildren, so a stored value stays one that
    // the user could have dragged to.
    m_minTrackSize.y = kMinHeight;
    m_maxTrackSize.y = kMaxHeight;
}

CBottomPanel::~CBottomPanel() = default;

int CBottomPanel::GetDefaultThickness(DPI_METRICS* m) {
    return ScaleByDpi(m_host->WindowSettings().bottomPanelHeight, m ? m->yDpi : 96);
}

BOOL CBottomPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanel::OnInitWindow(m, theme))
        return 0;
    // Only the height counts here; the width of 1 is a placeholder.
    SetWindowPos(nullptr, 0, 0, 1, GetDefaultThickness(m), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Made outside the visible area, so the browser is not seen at a wrong place before
    // LayoutChildren moves it.
    if (!m_browser.Create(CRect(-100, -100, 0, 0), this, kBrowserId))
        return 0;
    SetFontIndex(2);
    return 1;
}

// The browser insets its list by the same 2 scaled pixels plus one unit, so t is taken off the
// margin to put the list, not the browser's edge, 18 from the panel's side. With a unit of 1 at 96
// DPI, t is 3 and x is 15, and 15 + 3 = 18.
RECT CBottomPanel::BrowserRect(int cx, int cy, DPI_METRICS* m) {
    const int t = ScaleByDpi(2, m->xDpi) + DpiUnit(m->yDpi);
    const int x = ScaleByDpi(18, m->xDpi) - t;
    return {x, t, cx - x, cy};
}

void CBottomPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CDockablePanel::LayoutChildren(cx, cy, m);
    if (m_browser.m_hWnd) {
        const RECT r = BrowserRect(cx, cy, m);
        // In a panel narrower than both margins the width would be negative: with x = 15 and cx =
        // 20 it is 5 - 15 = -10, which becomes 0.
        m_browser.MoveWindow(r.left, r.top, std::max<LONG>(r.right - r.left, 0),
                             std::max<LONG>(r.bottom - r.top, 0), 1);
    }
    // A height of 0 or 1 is no size the user chose; saving it would replace the stored height with
    // kMinHeight.
    if (cy > 1)
        m_host->WindowSettings().bottomPanelHeight =
            std::clamp(UnscaleFromDpi(cy, m->yDpi), kMinHeight, kMaxHeight);
}

// ---- the right page ----

CRightPanel_Child::CRightPanel_Child(IMainWndHost* host)
    : CDockablePanelChild_3Part(0, 1, 0), m_host(host), m_presets(host->PresetsManager()),
      m_skinMask(&host->Session().Params(), host->AdjustmentHost()),
      m_refine(host->RefineHost(), host->RefineBrush()),
      m_skinDetails(&host->Session().Params(), host->AdjustmentHost()),
      m_skinImperfect(&host->Session().Params(), host->AdjustmentHost()),
      m_skinTone(&host->Session().Params(), host->AdjustmentHost()) {}

// Clears only the pickers that still report to this page's mask panel; one that has been pointed
// at another window keeps its target.
CRightPanel_Child::~CRightPanel_Child() {
    // The pickers outlive the window: they must not send to a panel that is gone.
    for (int i = 0; i < 2; ++i)
        if (IMGWND_TOOL::CColorPicker* picker = m_host->ColorPicker(i);
            picker && picker->GetNotifyWnd() == &m_skinMask)
            picker->SetNotifyWnd(nullptr);
}

// This order must match kTitles and the saved states, which start at SECTION_SKIN_MASK. Outside 0
// to 3 the result is null, which the loops in this class do not test for, so they must stay within
// that range.
CSliderSubPanel* CRightPanel_Child::AdjustmentPanel(int index) {
    switch (index) {
    case 0:
        return &m_skinMask;
    case 1:
        return &m_skinDetails;
    case 2:
        return &m_skinImperfect;
    case 3:
        return &m_skinTone;
    default:
        return nullptr;
    }
}

BOOL CRightPanel_Child::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanelChild_3Part::OnInitWindow(m, theme))
        return 0;
    m_presets.SetStrings(u"[P]", u"[Ctrl+P]", u"[F5]");
    TopHost().AddPanel(&m_presets);
    static constexpr const char16_t* kTitles[4] = {u"IDS_SKINMASKPANEL_TITLE", u"IDS_SKINDETAILSPANEL_TITLE",
                                                   u"IDS_SKINIMPERFECTPANEL_TITLE",
                                                   u"IDS_SKINTONEPANEL_TITLE"};
    CAccordionPanelHost& accordion = Middle().Accordion();
    for (int i = 0; i < 4; ++i) {
        // The refine panel is attached inside the loop because the title panel at index 0 exists
        // only after the first section has been added.
        Middle().AddPanel(AdjustmentPanel(i), GetLangString(kTitles[i]), 1);
        if (i == 0)
            if (CAccordionTitlePanel* title = accordion.GetTitlePanel(0))
                title->AddPanel(&m_refine);
    }
    // The picker tools tell the skin-mask panel what they sample (the refine panel takes its brush itself).
    for (int i = 0; i < 2; ++i)
        if (IMGWND_TOOL::CColorPicker* picker = m_host->ColorPicker(i))
            picker->SetNotifyWnd(&m_skinMask);
    const int* expanded = m_host->WindowSettings().expanded;
    // Runs after all four sections are in the accordion, since only a panel that has been added
    // can be expanded or collapsed.
    for (int i = 0; i < 4; ++i) {
        CSliderSubPanel* panel = AdjustmentPanel(i);
        if (expanded[SECTION_SKIN_MASK + i])
            accordion.ExpandPanelOf(panel);
        else
            accordion.CollapsePanelOf(panel);
    }
    return 1;
}

// Brings the controls in line with the session's parameters; without a window there is nothing to
// update.
void CRightPanel_Child::SyncControls() {
    if (!m_hWnd)
        return;
    if (m_host->IsRefineMode())
        m_refine.Refresh();
    for (int i = 0; i < 4; ++i)
        AdjustmentPanel(i)->Road().UpdateControls();
    // Each panel owns one bit of the flags, and its title's switch shows on exactly when that bit
    // is set, whatever the other sections are.
    const int flags = m_host->Session().Params().sectionFlags;
    for (int i = 0; i < 4; ++i) {
        CSliderSubPanel* panel = AdjustmentPanel(i);
        panel->ForwardToAccordionTitle((flags & panel->SectionBit()) ? WMP_SWITCH_ON : WMP_SWITCH_OFF, 0, 0);
    }
}

// Without a window the stored states stay as they are, instead of being overwritten from panels
// that do not exist.
void CRightPanel_Child::SavePanelStates() {
    if (!m_hWnd)
        return;
    CAccordionPanelHost& accordion = Middle().Accordion();
    int* expanded = m_host->WindowSettings().expanded;
    for (int i = 1; i < 4; ++i)
        expanded[SECTION_SKIN_MASK + i] = accordion.IsPanelCollapsed(AdjustmentPanel(i)) ? 0 : 1;
    // The first section shows either the mask or the refine panel. When the accordion finds no
    // title for the mask, the refine panel is asked instead, and the answer goes into the same
    // slot, so the state survives a switch between the two.
    const bool maskShown = accordion.FindTitleOf(&m_skinMask) != nullptr;
    expanded[SECTION_SKIN_MASK] = !accordion.IsPanelCollapsed(maskShown ? static_cast<CSubPanel*>(&m_skinMask)
                                                                        : static_cast<CSubPanel*>(&m_refine));
}

// ---- the right panel ----

CRightPanel::CRightPanel(IMainWndHost* host) : m_host(host), m_page(host) {
    m_minTrackSize.x = kMinWidth;
    m_maxTrackSize.x = kMaxWidth;
}

CRightPanel::~CRightPanel() = default;

int CRightPanel::GetDefaultThickness(DPI_METRICS* m) {
    return ScaleByDpi(m_host->WindowSettings().rightPanelWidth, m ? m->xDpi : 96);
}

BOOL CRightPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanel::OnInitWindow(m, theme))
        return 0;
    // Here the width comes from the settings and the height of 1 is the placeholder, the reverse
    // of the bottom panel.
    SetWindowPos(nullptr, 0, 0, GetDefaultThickness(m), 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetBkColorIndex(19);
    AddChild(&m_page, 0);
    return 1;
}

void CRightPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CDockablePanel::LayoutChildren(cx, cy, m);
    // Skips placeholder widths as the bottom panel does with heights. At 144 DPI a width of 450 is
    // stored as 300, before clamping, so the setting fits a screen of any DPI.
    if (cx > 1)
        m_host->WindowSettings().rightPanelWidth =
            std::clamp(UnscaleFromDpi(cx, m->xDpi), kMinWidth, kMaxWidth);
}

// ---- the left page ----

CLeftPanel_Child::CLeftPanel_Child(IMainWndHost* host)
    : CDockablePanelChild_3Part(1, 1, 0), m_host(host), m_navi(host->NaviHost()),
      m_snapshots(host->Session()), m_history(host->Session()) {}

CLeftPanel_Child::~CLeftPanel_Child() = default;

BOOL CLeftPanel_Child::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanelChild_3Part::OnInitWindow(m, theme))
        return 0;
    TopHost().AddPanel(&m_navi);
    m_navi.BindImageWnd(m_pMainImageWnd);
    m_navi.Expand();
    auto* title = new CSnapshotTitlePanel(m_host);
    // The same title object must go to the snapshot panel and to the accordion, so that what the
    // panel does with its title affects the one on screen.
    m_snapshots.SetTitlePanel(title);
    Middle().AddPanel(&m_snapshots, GetLangString(u"IDS_SNAPSHOTS"), 0, title);
    Middle().AddPanel(&m_history, GetLangString(u"IDS_HISTORY"), 0);
    if (m_host->WindowSettings().expanded[SECTION_NAVIGATOR])
        m_navi.Expand();
    else
        m_navi.Collapse();
    return 1;
}

void CLeftPanel_Child::OnDestroyWindow() {
    // The navigator lets go of the image window before the base class tears the page down, so it
    // cannot use that window during the teardown.
    m_navi.BindImageWnd(nullptr);
    CDockablePanelChild_3Part::OnDestroyWindow();
}

void CLeftPanel_Child::SaveNavigatorState() {
    if (m_hWnd)
        m_host->WindowSettings().expanded[SECTION_NAVIGATOR] = m_navi.IsCollapsed() ? 0 : 1;
}

// ---- the left panel ----

CLeftPanel::CLeftPanel(IMainWndHost* host) : m_page(host) {
    // Equal limits fix the width, so this panel has no layout override and saves no size; its
    // default thickness comes from the constant.
    m_minTrackSize.x = kWidth;
    m_maxTrackSize.x = kWidth;
}

CLeftPanel::~CLeftPanel() = default;

int CLeftPanel::GetDefaultThickness(DPI_METRICS* m) {
    return ScaleByDpi(kWidth, m ? m->xDpi : 96);
}

BOOL CLeftPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanel::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(19);
    AddChild(&m_page, 1);
    return 1;
}
