// The accordion: fixed-height panels, section bodies, section titles and the column of sections.
#include "controls/panels/Accordion.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/panels/panels_pvt.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/draw/DrawTextFlags.h"

namespace PECTRL {

using namespace panel_detail;

namespace {

constexpr UINT kChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
// The same number as the first section id, without a clash: a body reports to its title panel, a
// section to the column.
constexpr UINT kBodyId = 1000;
constexpr UINT kFirstSectionId = 1000;
// The range is inclusive, so the column hears from the sections with the ids 1000 to 1100.
constexpr UINT kLastSectionId = 1100;
constexpr UINT_PTR kSwitchTool = 1;

draw::RectF toRectF(const RECT& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
            static_cast<float>(r.bottom)};
}

} // namespace

// ---- fixed-height panel ----

CFixedHeightPanel::CFixedHeightPanel(int mirror) : m_nMirror(mirror) {}

BOOL CFixedHeightPanel::CreateNamed(int x, int y, int cx, CWnd* parent, UINT id, LPCWSTR name) {
    // The height comes from the parent's metrics, since this window does not exist yet; a parent
    // without a window is therefore refused.
    if (!parent || !parent->m_hWnd)
        return 0;
    const int h = GetFixedHeight(GetWndDpiContext(parent)->metrics);
    return CreateEx(kChildStyle, 0, CRect(x, y, x + cx, y + h), name, parent, id);
}

BOOL CFixedHeightPanel::Create(int x, int y, int cx, CWnd* parent, UINT id) {
    return CreateNamed(x, y, cx, parent, id, u"FixedHeightPanel");
}

// Changes the width, keeps the height and returns the width in effect, or 0 without a window.
int CFixedHeightPanel::SetWidth(int cx) {
    if (!m_hWnd)
        return 0;
    CRect r;
    GetWindowRect(&r);
    if (r.Width() == cx)
        return cx;
    // Widths below 4, negative ones included, become 3, so the window does not shrink to nothing.
    if (cx < 4)
        cx = 3;
    resizeKeepingPlace(this, cx, r.Height());
    return cx;
}

int CFixedHeightPanel::GetFixedHeight(DPI_METRICS*) {
    return 50;
}

// Outside a DPI change the height is left as it is. During one it is computed again from the new
// metrics, and the comparison with cy stops further resizing once it fits.
void CFixedHeightPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    if (!IsDpiChanging())
        return;
    const int h = GetFixedHeight(m);
    if (h != cy)
        resizeKeepingPlace(this, cx, h);
}

// ---- section body ----

BEGIN_MESSAGE_MAP(CCollapsibleWnd, CD2DBaseWnd)
afx::onMessage(WM_SIZE, &CCollapsibleWnd::OnMsgBodySize),
    afx::onNotify(NC_SIZE_CHANGED, 1000, &CCollapsibleWnd::OnPanelSizeChanged),
    END_MESSAGE_MAP()

        CCollapsibleWnd::CCollapsibleWnd() = default;
CCollapsibleWnd::~CCollapsibleWnd() = default;

BOOL CCollapsibleWnd::Create(int y, CWnd* parent) {
    if (!parent || !parent->m_hWnd)
        return 0;
    // The body starts with no height at all; Expand gives it one when there is a panel to show.
    // WS_EX_CONTROLPARENT lets the Tab key reach the controls inside.
    return CreateEx(kChildStyle, WS_EX_CONTROLPARENT, CRect(0, y, clientWidth(parent), y), u"CollapsibleWnd",
                    parent, kBodyId);
}

BOOL CCollapsibleWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    m_splitLine.Create(0, this);
    return 1;
}

CSubPanel* CCollapsibleWnd::GetCurrentPanel() const {
    return m_nCurrent >= 0 && m_nCurrent < static_cast<int64_t>(m_panels.size())
               ? m_panels[static_cast<size_t>(m_nCurrent)]
               : nullptr;
}

// Creates the panel's window inside the body and appends it to the list. The first panel becomes
// the current one and later ones wait hidden. A panel already in the list is taken out and added
// again at the end. Returns the new index, or -1 for null or a failed creation.
int64_t CCollapsibleWnd::AddPanel(CSubPanel* panel) {
    if (!panel)
        return -1;
    bool currentReplaced = false;
    if (auto it = std::find(m_panels.begin(), m_panels.end(), panel); it != m_panels.end()) {
        if (panel->m_hWnd)
            panel->DestroyWindow();
        const int64_t at = it - m_panels.begin();
        m_panels.erase(it);
        // Taking an entry out shifts those behind it. With A, B, C and C current (2), adding A
        // again makes the current index 1, still C, and A returns as index 2. Taking out the
        // current panel itself clears the index, and a remaining panel takes over below.
        if (at == m_nCurrent) {
            m_nCurrent = -1;
            currentReplaced = !m_panels.empty();
        } else if (at < m_nCurrent) {
            --m_nCurrent; // the current panel keeps its place in the shortened list
        }
    }
    // While this is set, OnPanelSizeChanged ignores size reports, so creating the panel cannot set
    // off an Expand or Collapse halfway through.
    m_bBusy = 1;
    if (panel->m_hWnd)
        panel->DestroyWindow();
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const int gap = m ? m->Size(DPI_SIZE_LINE) : 2;
    // The panel starts below the split line, whose height is `gap`.
    if (!m_hWnd || !panel->Create(0, gap, clientWidth(this), m_nCreationValue, this)) {
        m_bBusy = 0;
        return -1;
    }
    if (m_nCurrent < 0)
        m_nCurrent = 0;
    m_panels.push_back(panel);
    // Disabled as well as hidden, so a waiting panel takes no input.
    if (m_panels.size() > 1) {
        panel->ShowWindow(SW_HIDE);
        panel->EnableWindow(0);
    } else if (!m_bCollapsed) {
        Expand();
    }
    if (currentReplaced) {
        // The panel that took the re-added one's place as the current one is shown like it.
        if (CSubPanel* current = GetCurrentPanel(); current && current != panel) {
            current->EnableWindow(1);
            if (!m_bCollapsed)
                Expand();
        }
    }
    m_bBusy = 0;
    return static_cast<int64_t>(m_panels.size()) - 1;
}

// Swaps the visible panel and fits the body to it. Nothing happens for the current index, an index
// out of range or a body without panels.
void CCollapsibleWnd::SelectPanel(int64_t index) {
    CSubPanel* old = GetCurrentPanel();
    if (index == m_nCurrent || !old || index < 0 || index >= static_cast<int64_t>(m_panels.size()))
        return;
    if (old->m_hWnd) {
        old->ShowWindow(SW_HIDE);
        old->EnableWindow(0);
    }
    m_nCurrent = index;
    CSubPanel* now = m_panels[static_cast<size_t>(index)];
    if (now->m_hWnd) {
        now->ShowWindow(SW_SHOW);
        now->EnableWindow(1);
        const CRect r = rectInParent(now);
        // Hidden panels miss the width changes of the body, as OnMsgBodySize resizes just the
        // current one, so the width is caught up here.
        resizeKeepingPlace(now, clientWidth(this), r.Height());
    }
    // Repeating the present state refits the body to the new panel's height; when collapsed it
    // also hides the panel that was shown a moment ago.
    if (!m_bBusy) {
        if (m_bCollapsed)
            Collapse();
        else
            Expand();
    }
}

// Makes the body as high as its current panel and reports it to the parent. Calling it while
// already expanded is useful: it measures again.
void CCollapsibleWnd::Expand() {
    CSubPanel* current = GetCurrentPanel();
    if (!current || !m_hWnd || !current->m_hWnd)
        return;
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const int gap = m->Size(DPI_SIZE_LINE);
    const CRect panel = rectInParent(current);
    const CRect self = rectInParent(this);
    // A panel of 200 pixels with a gap of 2 at 96 DPI gives 200 + 2 + 2 = 204.
    resizeKeepingPlace(this, self.Width(), panel.Height() + gap + 2 * DpiUnit(m->xDpi));
    moveKeepingSize(current, panel.left, gap);
    current->ShowWindow(SW_SHOW);
    // Set before the notification, because the title's handler reads the state to choose the
    // arrow's shape.
    m_bCollapsed = 0;
    SendNotifyToParent(this, NC_BODY_EXPANDED, nullptr);
}

// Brings the height to 0 but keeps the width, so the next Expand has it ready. A current panel is
// required, its window is not.
void CCollapsibleWnd::Collapse() {
    CSubPanel* current = GetCurrentPanel();
    if (!m_hWnd || !current)
        return;
    const CRect self = rectInParent(this);
    resizeKeepingPlace(this, self.Width(), 0);
    if (current->m_hWnd)
        current->ShowWindow(SW_HIDE);
    m_bCollapsed = 1;
    SendNotifyToParent(this, NC_BODY_COLLAPSED, nullptr);
}

// Passes a new width on to the split line and the current panel; the low word of lParam is the
// client width.
LRESULT CCollapsibleWnd::OnMsgBodySize(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgSize(wParam, lParam);
    CSubPanel* current = GetCurrentPanel();
    if (current && current->m_hWnd) {
        m_splitLine.Place(nullptr);
        // Resizing the panel may make it report its size, which would run Expand and size this
        // body again from within its own size message.
        m_bBusy = 1;
        const CRect panel = rectInParent(current);
        resizeKeepingPlace(current, LOWORD(static_cast<uintptr_t>(lParam)), panel.Height());
        m_bBusy = 0;
    }
    return r;
}

// A panel that changed its own height has the body fitted again. In the collapsed state this keeps
// the height at 0 and the panel hidden.
void CCollapsibleWnd::OnPanelSizeChanged(NMHDR*, LRESULT*) {
    if (m_bBusy || !GetCurrentPanel())
        return;
    if (m_bCollapsed)
        Collapse();
    else
        Expand();
}

// ---- section title ----

BEGIN_MESSAGE_MAP(CAccordionTitlePanel, CFixedHeightPanel)
afx::onMessage(WMP_SWITCH_ON, &CAccordionTitlePanel::OnMsgSwitchOn),
    afx::onMessage(WMP_SWITCH_OFF, &CAccordionTitlePanel::OnMsgSwitchOff),
    afx::onNotify(NC_BODY_EXPANDED, kBodyId, &CAccordionTitlePanel::OnBodyExpanded),
    afx::onNotify(NC_BODY_COLLAPSED, kBodyId, &CAccordionTitlePanel::OnBodyCollapsed),
    afx::onMessage(WM_MOUSEMOVE, &CAccordionTitlePanel::OnMsgMouseMoveTitle),
    afx::onMessage(WM_MOUSELEAVE, &CAccordionTitlePanel::OnMsgMouseLeaveTitle),
    afx::onMessage(WM_LBUTTONDOWN, &CAccordionTitlePanel::OnMsgLButtonDownTitle),
    afx::onMessage(WM_LBUTTONUP, &CAccordionTitlePanel::OnMsgLButtonUpTitle),
    afx::onMessage(WM_CAPTURECHANGED, &CAccordionTitlePanel::OnMsgCaptureChanged),
    END_MESSAGE_MAP()

        CAccordionTitlePanel::CAccordionTitlePanel(int mirror, int withSwitch)
    : CFixedHeightPanel(mirror), m_bWithSwitch(withSwitch) {
    m_nBkColorIndex = 20;
    m_titleText.Init(0);
}

CAccordionTitlePanel::~CAccordionTitlePanel() {
    m_titleText.Release();
}

int CAccordionTitlePanel::GetFixedHeight(DPI_METRICS* m) {
    return m ? m->Size(DPI_SIZE_11) : 30;
}

BOOL CAccordionTitlePanel::CreateTitle(int y, LPCWSTR text, CWnd* parent, UINT id) {
    if (!parent || !parent->m_hWnd)
        return 0;
    const int h = GetFixedHeight(GetWndDpiContext(parent)->metrics);
    // The title text is kept as the window text, where OnDraw fetches it for each painting.
    return CreateEx(kChildStyle, WS_EX_CONTROLPARENT, CRect(0, y, clientWidth(parent), y + h),
                    text ? text : u"CAccordionTitlePanel", parent, id);
}

int64_t CAccordionTitlePanel::AddPanel(CSubPanel* panel) {
    return m_body.AddPanel(panel);
}

BOOL CAccordionTitlePanel::AttachPanel(CSubPanel* panel) {
    return m_body.AddPanel(panel) >= 0;
}

void CAccordionTitlePanel::SelectPanel(int64_t index) {
    m_body.SelectPanel(index);
}

void CAccordionTitlePanel::Expand() {
    m_body.Expand();
}

void CAccordionTitlePanel::Collapse() {
    m_body.Collapse();
}

BOOL CAccordionTitlePanel::IsCollapsed() const {
    return m_body.IsCollapsed();
}

// Makes the body directly below the title strip. The body's later notifications let this window
// grow and shrink around it.
BOOL CAccordionTitlePanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CFixedHeightPanel::OnInitWindow(m, theme))
        return 0;
    if (!m_body.Create(GetFixedHeight(m), this))
        return 0;
    // The text is asked for when the tip is shown, so it can follow the state of the switch.
    if (m_bWithSwitch)
        m_toolTip.AddTool(this, LPSTR_TEXTCALLBACK, &m_switchBox, kSwitchTool);
    return 1;
}

// Works out the rectangles that drawing and mouse handling share: title strip, arrow, switch and
// text. Mirroring exchanges the sides of arrow and switch. It must run again when the body opens
// or closes, because the arrow box depends on that state.
void CAccordionTitlePanel::LayoutChildren(int cx, int, DPI_METRICS* m) {
    const int H = GetFixedHeight(m);
    const int u = DpiUnit(m->xDpi);
    const int margin = m->Size(DPI_SIZE_MARGIN);
    const int M = margin + u;
    auto s = [m](int v) { return ScaleByDpi(v, m->yDpi); };
    m_titleRect = {u, 2 * u, cx - u, H};

    const bool collapsed = m_body.IsCollapsed() != 0;
    // The box turns with the arrow: 8 wide and 10 high when it points sideways, 10 wide and 8 high
    // when it points down, at 96 DPI.
    const int aw = collapsed ? s(8) : s(10), ah = collapsed ? s(10) : s(8);
    const int ax = m_nMirror ? M : cx - M - aw;
    const int ay = u + (H - ah) / 2;
    m_arrowBox = {ax, ay, ax + aw, ay + ah};

    const int sw = ScaleByDpi(24, m->xDpi), sh = s(12);
    const int sx = m_nMirror ? cx - M - sw : M;
    const int sy = 2 * u + (H - sh) / 2;
    m_switchBox = {sx, sy, sx + sw, sy + sh};

    m_textRect = {u, 0, cx - u, H};
    if (m_nMirror) {
        // Reserves the wider of the two arrow shapes, so the text does not move when the arrow
        // turns.
        m_textRect.left = ax + s(10) + margin;
        if (m_bWithSwitch)
            m_textRect.right = sx - margin;
    } else {
        if (m_bWithSwitch)
            m_textRect.left = sx + sw + margin;
        // The arrow's right edge is the fixed one here. With cx 300, a margin of 6 and 96 DPI, the
        // collapsed arrow starts at 285 and the open one at 283; 285 + 8 - 10 - 6 and 283 + 10 -
        // 10 - 6 both give 277, so the text keeps its place.
        m_textRect.right = ax + aw - s(10) - margin;
    }
    if (m_body.m_hWnd) {
        const CRect body = rectInParent(&m_body);
        // Just x and width change, leaving one line free at either side for the frame; the body's
        // height belongs to Expand and Collapse.
        m_body.SetWindowPos(nullptr, u, body.top, cx - 2 * u, body.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The switch moves with the width, and its tip area has to follow.
    if (m_bWithSwitch && m_toolTip.m_hWnd)
        m_toolTip.SetToolRect(this, kSwitchTool, &m_switchBox);
}

void CAccordionTitlePanel::UpdateToolTipText(UINT_PTR) {
    // The tip names what a click would do, not the present state.
    m_toolTipText = GetLangString(m_bSwitchOn ? u"IDS_TURN_OFF" : u"IDS_TURN_ON");
}

// Draws the frame first, as it fills the whole window, then the text, the arrow and the switch.
// Everything is placed by the rectangles of the last LayoutChildren.
void CAccordionTitlePanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                                  const THEME_COLORS* theme) {
    CFixedHeightPanel::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const DRAW_HELPER_CONTEXT ctx{m->xDpi, m->yDpi, theme};
    // The colour index is limited to the last palette slot, so a larger number cannot read past
    // the palette.
    DrawPanelFrameLines(ctx, dc, cx, cy, 19,
                        static_cast<int>(std::min<uint64_t>(m_nBkColorIndex, kThemeSlotCount - 1)));

    const draw::ColorF textColour = (*theme)[m_bTitleHot ? 42 : 41];
    CString text;
    GetWindowText(text);
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS;
    // The text lines up against the arrow's side: right-aligned normally, left-aligned when
    // mirrored.
    if (!m_nMirror)
        flags |= DT_RIGHT;
    const draw::RectF textRect = toRectF(m_textRect);
    DrawTextScaledColored(&m_titleText, dc, text.GetString(), 2, flags, &textRect, &textColour, m, theme, 0);

    // An open section points down; a closed one points from the arrow's edge of the panel towards
    // the text.
    const int direction = !m_body.IsCollapsed() ? ARROW_DOWN : (m_nMirror ? ARROW_RIGHT : ARROW_LEFT);
    DrawArrow(dc, textColour, toRectF(m_arrowBox), direction);

    if (!m_bWithSwitch)
        return;
    draw::RectF inner;
    DrawFrameLines(&inner, ctx, dc, toRectF(m_switchBox), 1);
    const float l = inner.left, t = inner.top, r = inner.right, b = inner.bottom;
    const float w = r - l;
    const auto u = static_cast<float>(DpiUnit(m->xDpi));
    draw::SolidColorBrush& brush = *m_brush;
    // Colours the left half of the track. The knob covers it when the switch is on and leaves it
    // visible when off.
    fillRect(dc, brush, (*theme)[26], l, t, l + std::floor(w / 2), b);
    // A box 24 wide at 96 DPI has an inner width of 21, so the knob is floor(231 / 20) = 11 wide.
    // In the off position it starts at 10, just where the coloured half ends.
    const float knob = std::floor(11 * w / 20);
    const float x = m_bSwitchOn ? l : r - knob;
    fillRect(dc, brush, (*theme)[41], x, t, x + knob, b);
    // A half-transparent layer lights the knob; it comes before the edge lines, which stay at full
    // strength.
    if (m_bSwitchHot || m_bSwitchPressed) {
        draw::ColorF veil = (*theme)[1];
        veil.a = 0.5f;
        fillRect(dc, brush, veil, x, t, x + knob, b);
    }
    fillRect(dc, brush, (*theme)[29], x + u, t, x + knob, t + u);
    fillRect(dc, brush, (*theme)[29], x, t, x + u, b - u);
    fillRect(dc, brush, (*theme)[36], x, b - u, x + knob - u, b);
    fillRect(dc, brush, (*theme)[36], x + knob - u, t + u, x + knob, b);
    if (m_bSwitchOn) {
        fillRect(dc, brush, (*theme)[37], x + knob, t, x + knob + u, b);
        fillRect(dc, brush, (*theme)[36], x + knob + u, t, x + knob + 2 * u, b);
    }
}

void CAccordionTitlePanel::RedrawTitle() {
    Redraw(0, &m_titleRect);
}

// Stores the state, repaints and enables or disables the current panel. The state is kept even
// when there is no panel to apply it to. With `notify` the panel is also told by message.
void CAccordionTitlePanel::ApplySwitch(BOOL on, BOOL notify) {
    m_bSwitchOn = on;
    RedrawTitle();
    CSubPanel* current = m_body.GetCurrentPanel();
    if (!current || !current->m_hWnd)
        return;
    current->EnableWindow(on);
    if (notify)
        current->SendMessage(on ? WMP_SWITCH_ON : WMP_SWITCH_OFF, 0, 0);
}

void CAccordionTitlePanel::SetSwitch(BOOL on, BOOL notify) {
    ApplySwitch(on, notify);
}

LRESULT CAccordionTitlePanel::OnMsgSwitchOn(WPARAM, LPARAM) {
    // No notification here: the message asks for the state, and sending it on would hand the panel
    // the same message again.
    ApplySwitch(1, 0);
    return 0;
}

LRESULT CAccordionTitlePanel::OnMsgSwitchOff(WPARAM, LPARAM) {
    ApplySwitch(0, 0);
    return 0;
}

// Fits this window around the body after it opened or closed, then tells the column. The order
// matters: the column stacks the sections by their window heights, so the new height must be in
// place before the notification goes out.
void CAccordionTitlePanel::OnBodyChanged(UINT code) {
    if (!m_hWnd)
        return;
    DPI_METRICS* m = GetDpiContext()->metrics;
    const int H = GetFixedHeight(m);
    const CRect body = rectInParent(&m_body);
    moveKeepingSize(&m_body, body.left, H);
    const CRect self = rectInParent(this);
    // A title of 30 and a body of 204 at 96 DPI give 30 + 204 + 2 = 236; collapsed, the same
    // section is 32 high.
    resizeKeepingPlace(this, self.Width(), H + body.Height() + ScaleByDpi(2, m->yDpi));
    // The arrow turns with the state.
    RelayoutStoredSize(1);
    Redraw();
    SendNotifyToParent(this, code, nullptr);
}

void CAccordionTitlePanel::OnBodyExpanded(NMHDR*, LRESULT*) {
    OnBodyChanged(NC_SECTION_EXPANDED);
}

void CAccordionTitlePanel::OnBodyCollapsed(NMHDR*, LRESULT*) {
    OnBodyChanged(NC_SECTION_COLLAPSED);
}

LRESULT CAccordionTitlePanel::OnMsgMouseMoveTitle(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    // While a button press is held the highlight stays frozen, so dragging across the strip does
    // not light other parts.
    if (m_bTitlePressed || m_bSwitchPressed)
        return r;
    const CPoint p(lParam);
    BOOL titleHot = 0, switchHot = 0;
    if (::PtInRect(&m_titleRect, p)) {
        // Title and switch are not lit together: the switch lies inside the title strip and takes
        // precedence.
        if (m_bWithSwitch && ::PtInRect(&m_switchBox, p))
            switchHot = 1;
        else
            titleHot = 1;
    }
    // Mouse moves arrive in quick succession, so the strip is repainted only when a highlight
    // changes.
    if (titleHot != m_bTitleHot || switchHot != m_bSwitchHot) {
        m_bTitleHot = titleHot;
        m_bSwitchHot = switchHot;
        RedrawTitle();
    }
    return r;
}

LRESULT CAccordionTitlePanel::OnMsgMouseLeaveTitle(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    m_bTitleHot = 0;
    m_bSwitchHot = 0;
    RedrawTitle();
    return r;
}

LRESULT CAccordionTitlePanel::OnMsgLButtonDownTitle(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    const CPoint p(lParam);
    // The switch is tested first because the title rectangle contains it. Capturing the mouse
    // brings the release here even when it happens outside the window.
    if (m_bWithSwitch && ::PtInRect(&m_switchBox, p)) {
        m_bSwitchPressed = 1;
        ::SetCapture(m_hWnd);
    } else if (::PtInRect(&m_titleRect, p)) {
        m_bTitlePressed = 1;
        ::SetCapture(m_hWnd);
    }
    return r;
}

// A press counts only when the button is released over the area where it began; elsewhere it is
// dropped and the strip merely repainted.
LRESULT CAccordionTitlePanel::OnMsgLButtonUpTitle(WPARAM, LPARAM lParam) {
    const LRESULT r = Default();
    const CPoint p(lParam);
    if (m_bSwitchPressed) {
        // Cleared before the capture is released, since ReleaseCapture sends WM_CAPTURECHANGED at
        // once and that handler resets both press flags and repaints. The branch is already chosen
        // by then, so the click still takes effect.
        m_bSwitchPressed = 0;
        ::ReleaseCapture();
        if (::PtInRect(&m_switchBox, p))
            SetSwitch(!m_bSwitchOn, 1);
        else
            RedrawTitle();
    } else if (m_bTitlePressed) {
        m_bTitlePressed = 0;
        ::ReleaseCapture();
        if (::PtInRect(&m_titleRect, p)) {
            if (m_body.IsCollapsed())
                Expand();
            else
                Collapse();
        } else {
            RedrawTitle();
        }
    } else {
        RedrawTitle();
    }
    return r;
}

// Also runs when another window takes the capture; the press is then forgotten without switching
// or folding anything.
LRESULT CAccordionTitlePanel::OnMsgCaptureChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    m_bTitlePressed = 0;
    m_bSwitchPressed = 0;
    RedrawTitle();
    return r;
}

// ---- column of sections ----

BEGIN_MESSAGE_MAP(CAccordionPanelHost, CFixedHeightPanel)
afx::onNotifyRange(NC_SECTION_EXPANDED, kFirstSectionId, kLastSectionId,
                   &CAccordionPanelHost::OnSectionExpanded),
    afx::onNotifyRange(NC_SECTION_COLLAPSED, kFirstSectionId, kLastSectionId,
                       &CAccordionPanelHost::OnSectionCollapsed),
    END_MESSAGE_MAP()

        CAccordionPanelHost::CAccordionPanelHost(int mirror, int multiOpen)
    : CFixedHeightPanel(mirror), m_bMultiOpen(multiOpen) {
    m_nBkColorIndex = 19;
}

// Deletes the sections still listed. After OnDestroyWindow the list is empty, so none is deleted
// twice.
CAccordionPanelHost::~CAccordionPanelHost() {
    for (CAccordionTitlePanel* title : m_sections)
        delete title;
}

BOOL CAccordionPanelHost::Create(int x, int y, int cx, CWnd* parent, UINT id) {
    return CreateNamed(x, y, cx, parent, id, u"AccordionPanelHost");
}

BOOL CAccordionPanelHost::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    return CFixedHeightPanel::OnInitWindow(m, theme);
}

// Each section's window goes before its object, and the base class follows once the list is empty.
void CAccordionPanelHost::OnDestroyWindow() {
    for (CAccordionTitlePanel* title : m_sections) {
        if (title->m_hWnd)
            title->DestroyWindow();
        delete title;
    }
    m_sections.clear();
    CFixedHeightPanel::OnDestroyWindow();
}

// Adds up the whole window heights, open bodies included; sections without a window count as
// nothing.
int CAccordionPanelHost::SectionsHeight() const {
    int sum = 0;
    for (CAccordionTitlePanel* title : m_sections)
        if (title->m_hWnd) {
            CRect r;
            title->GetWindowRect(&r);
            sum += r.Height();
        }
    return sum;
}

// Adds a section at the bottom and returns its index, or -1. Once the column has a window, a
// `title` passed in belongs to it and is deleted on failure; without one the call returns before
// taking it over. `withSwitch` matters only when the title is made here.
int64_t CAccordionPanelHost::AddPanel(CSubPanel* panel, LPCWSTR text, int withSwitch,
                                      CAccordionTitlePanel* title) {
    if (!m_hWnd)
        return -1;
    if (!title)
        title = new CAccordionTitlePanel(m_nMirror, withSwitch);
    // Ids follow the order of adding, so the third section gets 1002. The notifications are routed
    // by this number.
    const UINT id = kFirstSectionId + static_cast<UINT>(m_sections.size());
    if (title->CreateTitle(SectionsHeight(), text, this, id)) {
        if (title->AddPanel(panel) >= 0) {
            title->SetWidth(clientWidth(this));
            // Listed before Expand below, because the expand notification looks the section up by
            // its id in this list.
            m_sections.push_back(title);
            const int64_t index = static_cast<int64_t>(m_sections.size()) - 1;
            RelayoutFrom(index);
            // The first section opens by itself; later ones do so only where several may be open.
            if (index == 0 || m_bMultiOpen)
                title->Expand();
            return index;
        }
        title->DestroyWindow();
    }
    delete title;
    return -1;
}

CAccordionTitlePanel* CAccordionPanelHost::GetTitlePanel(int64_t index) const {
    return index >= 0 && index < GetCount() ? m_sections[static_cast<size_t>(index)] : nullptr;
}

CAccordionTitlePanel* CAccordionPanelHost::FindTitleOf(CSubPanel* panel) const {
    if (!panel)
        return nullptr;
    // Compares with the current panel of each section, so a panel waiting hidden behind another is
    // not found, and IsPanelCollapsed then reports it as collapsed.
    for (CAccordionTitlePanel* title : m_sections)
        if (title->Body().GetCurrentPanel() == panel)
            return title;
    return nullptr;
}

void CAccordionPanelHost::ExpandPanelOf(CSubPanel* panel) {
    if (CAccordionTitlePanel* title = FindTitleOf(panel))
        title->Expand();
}

void CAccordionPanelHost::CollapsePanelOf(CSubPanel* panel) {
    if (CAccordionTitlePanel* title = FindTitleOf(panel))
        title->Collapse();
}

BOOL CAccordionPanelHost::IsPanelCollapsed(CSubPanel* panel) const {
    CAccordionTitlePanel* title = FindTitleOf(panel);
    return title ? title->IsCollapsed() : 1;
}

// Moves the sections after `index` to follow its bottom edge, then fits the column's height. The
// sections up to `index` stay where they are.
void CAccordionPanelHost::RelayoutFrom(int64_t index) {
    if (!m_hWnd)
        return;
    int y = 0;
    // For heights of 32, 236 and 32 and index 1, stacking goes on from 268. The index -1 finds no
    // section, so y stays 0 and all sections are stacked anew.
    if (CAccordionTitlePanel* from = GetTitlePanel(index); from && from->m_hWnd)
        y = rectInParent(from).bottom;
    const std::vector<CAccordionTitlePanel*> later(m_sections.begin() + std::max<int64_t>(index + 1, 0),
                                                   m_sections.end());
    resizeKeepingPlace(this, clientWidth(this), stackWindows(later, y));
}

int64_t CAccordionPanelHost::IndexOfId(UINT id) const {
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (m_sections[i]->m_hWnd && static_cast<UINT>(m_sections[i]->GetDlgCtrlID()) == id)
            return static_cast<int64_t>(i);
    return -1;
}

// In single-open mode the other open sections are closed first. Each of those calls comes back
// through OnSectionCollapsed, which moves up what follows, so the expanded section already stands
// in its new place when the last line reads its bottom edge.
void CAccordionPanelHost::OnSectionExpanded(UINT id, NMHDR*, LRESULT*) {
    const int64_t index = IndexOfId(id);
    if (!m_bMultiOpen)
        for (int64_t i = 0; i < GetCount(); ++i)
            if (i != index && !m_sections[static_cast<size_t>(i)]->IsCollapsed())
                m_sections[static_cast<size_t>(i)]->Collapse();
    RelayoutFrom(index);
}

void CAccordionPanelHost::OnSectionCollapsed(UINT id, NMHDR*, LRESULT*) {
    RelayoutFrom(IndexOfId(id));
}

// The column is as high as its sections together. A different height is corrected by resizing; the
// widths are handed on when a layout finds the height right.
void CAccordionPanelHost::LayoutChildren(int cx, int cy, DPI_METRICS*) {
    const int sum = SectionsHeight();
    if (sum == cy) {
        for (CAccordionTitlePanel* title : m_sections)
            title->SetWidth(cx);
    } else {
        resizeKeepingPlace(this, cx, sum);
    }
    // Posted and not sent, so the panels refit themselves after the present layout has finished.
    if (IsDpiChanging())
        for (CAccordionTitlePanel* title : m_sections)
            if (CSubPanel* current = title->Body().GetCurrentPanel(); current && current->m_hWnd)
                current->PostMessage(WMP_SUBPANEL_REFIT, 0, 0);
}

} // namespace PECTRL
