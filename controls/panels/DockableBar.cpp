// The docking bar.
#include "controls/panels/DockableBar.h"

#include <cmath>

#include "controls/DpiScale.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/panels/DockablePanel.h"
#include "controls/panels/PanelHost.h"
#include "controls/panels/panels_pvt.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

using namespace panel_detail;

namespace {

// The timer repeats until it is killed, so a peek is tested again every half second and the panel
// can stay out that long after the last reason to hold it has ended.
constexpr UINT_PTR kPeekTimer = 100;
constexpr UINT kPeekMs = 500;
constexpr LPCWSTR kBarNames[4] = {u"TopBar", u"BottomBar", u"LeftBar", u"RightBar"};

// Works in screen coordinates. A hidden window still has a rectangle, so visibility is tested
// first and a hidden window counts as a miss.
bool screenPointIn(const CWnd* w, POINT p) {
    if (!w || !w->m_hWnd || !w->IsWindowVisible())
        return false;
    CRect r;
    w->GetWindowRect(&r);
    return r.PtInRect(p) != 0;
}

/// The window whose being active lets panels peek: the application's main window, or the bar's
/// own top-level window in a program without one.
HWND peekOwner(CWnd* bar) {
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        return main->m_hWnd;
    CWnd* top = GetTopLevelWindow(bar);
    return top ? top->m_hWnd : nullptr;
}

// The result is even so that half of it is a whole number of pixels: 12.75 rounds to 13 and
// becomes 14, 13.5 rounds straight to 14.
int evenRound(double v) {
    int n = static_cast<int>(std::lround(v));
    return n % 2 ? n + 1 : n;
}

} // namespace

BEGIN_MESSAGE_MAP(CDockableBar, CD2DBaseWnd)
afx::onMessage(WM_LBUTTONDOWN, &CDockableBar::OnMsgBarLButtonDown),
    afx::onMessage(WM_TIMER, &CDockableBar::OnMsgBarTimer),
    afx::onMessage(WM_MOUSELEAVE, &CDockableBar::OnMsgBarMouseLeave),
    END_MESSAGE_MAP()

        CDockableBar::CDockableBar() {
    m_nBkColorIndex = 18;
}

CDockableBar::~CDockableBar() = default;

// The side is checked first because it indexes the name table here and the arrow tables in OnDraw.
// It is stored only once the window exists, so messages handled during creation still see side 0.
BOOL CDockableBar::Create(CWnd* host, UINT id, int side) {
    if (side < 0 || side > 3 || !host || !host->m_hWnd)
        return 0;
    if (!CreateEx(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, CRect(0, 0, 1, 1),
                  kBarNames[side], host, id))
        return 0;
    m_nSide = side;
    return 1;
}

// Neither the bar's state nor the visibility of the previous panel changes here. The Z order is
// set only if both windows exist at this moment.
CWnd* CDockableBar::SetPanel(CWnd* panel) {
    CWnd* previous = m_pPanel;
    if (panel == previous)
        return previous;
    m_pPanel = panel;
    if (panel && panel->m_hWnd && m_hWnd)
        panel->SetWindowPos(this, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Redraw();
    return previous;
}

// The state changes before the panel is shown or reported, so code reacting to either already sees
// the bar as open. A peek timer may still be running; its next tick stops it.
void CDockableBar::Open() {
    if (!m_pPanel || !m_pPanel->m_hWnd)
        return;
    m_nState = DOCK_BAR_OPEN;
    if (m_pPanel->IsWindowVisible()) {
        // A peeking panel is already visible, so ShowWindow would change nothing. The host is
        // therefore notified directly.
        NMHDR nm{};
        nm.hwndFrom = m_pPanel->m_hWnd;
        nm.idFrom = static_cast<UINT_PTR>(m_pPanel->GetDlgCtrlID());
        nm.code = NC_PANEL_SHOWN_OR_MOVED;
        if (CWnd* host = GetParent())
            host->SendMessage(WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    } else {
        m_pPanel->ShowWindow(SW_SHOW);
    }
    Redraw();
}

void CDockableBar::Close() {
    if (!m_pPanel || !m_pPanel->m_hWnd)
        return;
    m_nState = DOCK_BAR_CLOSED;
    m_pPanel->ShowWindow(SW_HIDE);
    Redraw();
    // With a parent that is not a CPanelHost the cast yields null, and the redraw and focus steps
    // are skipped.
    if (auto* host =
            m_hWnd ? dynamic_cast<CPanelHost*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))) : nullptr) {
        host->RedrawCenterView();
        host->FocusOwner();
    }
}

void CDockableBar::OnMouseEnter(UINT, POINT) {
    Redraw();
    // Only a closed bar starts a peek, and only while the peek owner is the active window; with a
    // dialog active, hovering just redraws the bar.
    if (m_nState != DOCK_BAR_CLOSED || !m_pPanel || !m_pPanel->m_hWnd ||
        ::GetActiveWindow() != peekOwner(this))
        return;
    m_nState = DOCK_BAR_PEEKING;
    m_pPanel->ShowWindow(SW_SHOW);
    Redraw();
    SetTimer(kPeekTimer, kPeekMs);
}

LRESULT CDockableBar::OnMsgBarLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    // A click during a peek pins the panel instead of hiding it, since peeking also differs from
    // open.
    if (m_nState != DOCK_BAR_OPEN)
        Open();
    else
        Close();
    return r;
}

bool CDockableBar::PeekHolds() const {
    if (!m_pPanel || !m_pPanel->m_hWnd)
        return false;
    // IsChild matches descendants only, so this covers a control inside the panel holding the
    // capture, not the panel window itself.
    if (HWND capture = ::GetCapture(); capture && ::IsChild(m_pPanel->m_hWnd, capture))
        return true;
    POINT cursor;
    ::GetCursorPos(&cursor);
    if (screenPointIn(this, cursor) || screenPointIn(m_pPanel, cursor))
        return true;
    auto* panel = dynamic_cast<CDockablePanel*>(CWnd::FromHandlePermanent(m_pPanel->m_hWnd));
    return panel && panel->IsDragging();
}

LRESULT CDockableBar::OnMsgBarTimer(WPARAM wParam, LPARAM) {
    const LRESULT r = Default();
    if (wParam != kPeekTimer)
        return r;
    // A click may have opened or closed the panel since the timer started; the leftover timer ends
    // here without touching the panel.
    if (m_nState != DOCK_BAR_PEEKING) {
        KillTimer(kPeekTimer);
        return r;
    }
    if (!PeekHolds()) {
        Close();
        KillTimer(kPeekTimer);
    }
    return r;
}

// Leaving the bar does not end a peek, because the cursor may be moving onto the panel; the timer
// decides that.
LRESULT CDockableBar::OnMsgBarMouseLeave(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseLeave(wParam, lParam);
    Redraw();
    return r;
}

void CDockableBar::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                          const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const bool horizontal = m_nSide == 0 || m_nSide == 1;
    if (m_pPanel) {
        int w, h;
        if (horizontal) {
            // The arrow is three quarters of the bar's thickness along the bar and half that
            // across it: a thickness of 18 gives 14 by 7.
            w = evenRound(0.75 * cy);
            h = static_cast<int>(std::lround(w / 2.0));
        } else {
            h = evenRound(0.75 * cx);
            w = static_cast<int>(std::lround(h / 2.0));
        }
        const int x = (cx - w) / 2, y = (cy - h) / 2;
        // A peeking bar keeps the closed arrow, matching what a click would do next: open the
        // panel.
        const bool open = m_nState == DOCK_BAR_OPEN;
        static constexpr int kOpen[4] = {ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT};
        static constexpr int kShut[4] = {ARROW_DOWN, ARROW_UP, ARROW_RIGHT, ARROW_LEFT};
        DrawArrow(dc, (*theme)[IsHover() ? 42 : 2],
                  {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                   static_cast<float>(y + h)},
                  open ? kOpen[m_nSide] : kShut[m_nSide]);
    }
    const int u = DpiUnit(m->xDpi), f = m->Size(DPI_SIZE_SMALL_SPACING), d = f + u;
    // The line at c ends f short of the scaled width of 18. With u = 1, f = 4 and no scaling, d is
    // 5 and c is 13, so the line covers 13 to 14.
    const int c = ScaleByDpi(18, m->xDpi) - d;
    const draw::ColorF& colour = (*theme)[27];
    draw::SolidColorBrush& brush = *m_brush;
    // Closed top and bottom bars get a three-sided frame, open towards the bar's lower edge for
    // the top bar and its upper edge for the bottom one. The left and right bars draw one
    // full-height line in every state.
    if (m_nSide == 0 && m_nState == DOCK_BAR_CLOSED) {
        const int y = cy - d;
        fillInt(dc, brush, colour, c, y, cx - c, y + u);
        fillInt(dc, brush, colour, c, y + u, c + u, cy);
        fillInt(dc, brush, colour, cx - c - u, y + u, cx - c, cy);
    } else if (m_nSide == 1 && m_nState == DOCK_BAR_CLOSED) {
        fillInt(dc, brush, colour, c, f, cx - c, f + u);
        fillInt(dc, brush, colour, c, 0, c + u, d);
        fillInt(dc, brush, colour, cx - c - u, 0, cx - c, d);
    } else if (m_nSide == 2) {
        fillInt(dc, brush, colour, c, 0, c + u, cy);
    } else if (m_nSide == 3) {
        fillInt(dc, brush, colour, f, 0, f + u, cy);
    }
}

} // namespace PECTRL
