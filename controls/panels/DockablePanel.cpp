// Docked panels and their pages.
#include "controls/panels/DockablePanel.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/panels/panels_pvt.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

using namespace panel_detail;

namespace {

constexpr UINT kSizeCommand = 0xF000; // SC_SIZE
// The largest LONG, standing for "no maximum". ScaledLimit passes it through untouched, because
// scaling it would leave the LONG range.
constexpr LONG kUnlimited = 0x7FFFFFFF;

struct SideInfo {
    LPCWSTR name;
    UINT id;
};
// Indexed by DOCK_SIDE, so the order has to follow the enum. The ids 1004 to 1007 are also the
// range for which CPanelHost maps panel notifications, so both places must change together.
constexpr SideInfo kSides[4] = {
    {u"TopPanel", 1004}, {u"BottomPanel", 1005}, {u"LeftPanel", 1006}, {u"RightPanel", 1007}};

bool vertical(int side) {
    return side == DOCK_LEFT || side == DOCK_RIGHT;
}

} // namespace

// ---- the panel ----

BEGIN_MESSAGE_MAP(CDockablePanel, CD2DBaseWnd)
afx::onMessage(WM_SHOWWINDOW, &CDockablePanel::OnMsgShowWindow),
    afx::onMessage(WM_WINDOWPOSCHANGED, &CDockablePanel::OnMsgPosChanged),
    afx::onMessage(WM_SIZE, &CDockablePanel::OnMsgPanelSize),
    afx::onMessage(WM_SETCURSOR, &CDockablePanel::OnMsgSetCursor),
    afx::onMessage(WM_LBUTTONDOWN, &CDockablePanel::OnMsgPanelLButtonDown),
    afx::onMessage(WM_MOUSEMOVE, &CDockablePanel::OnMsgPanelMouseMove),
    afx::onMessage(WM_LBUTTONUP, &CDockablePanel::OnMsgPanelLButtonUp),
    afx::onMessage(WM_CAPTURECHANGED, &CDockablePanel::OnMsgPanelCaptureChanged),
    END_MESSAGE_MAP()

        CDockablePanel::CDockablePanel() {
    m_nBkColorIndex = 18;
}

CDockablePanel::~CDockablePanel() = default;

int CDockablePanel::GetDefaultThickness(DPI_METRICS*) {
    return 1;
}

BOOL CDockablePanel::Create(CWnd* parent, int side, int resizable) {
    if (side < 0 || side > 3 || !parent || !parent->m_hWnd)
        return 0;
    const int t = GetDefaultThickness(GetWndDpiContext(parent)->metrics);
    m_nBkColorIndex = resizable && vertical(side) ? 19 : 18;
    // The thickness runs away from the docked edge. The other extent is only a placeholder of 1
    // until the host's layout stretches the panel along its side.
    const CRect rect = vertical(side) ? CRect(0, 0, t, 1) : CRect(0, 0, 1, t);
    if (!CreateEx(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, rect, kSides[side].name, parent,
                  kSides[side].id))
        return 0;
    // Stored only once the window exists, so a failed creation leaves both fields as they were.
    m_nSide = side;
    m_bResizable = resizable;
    return 1;
}

// Measured from the live window rectangle in pixels, so it follows splitter drags without a stored
// copy: the width for left and right panels, the height for top and bottom ones.
int CDockablePanel::GetThickness() const {
    if (!m_hWnd)
        return 0;
    CRect r;
    GetWindowRect(&r);
    return vertical(m_nSide) ? r.Width() : r.Height();
}

int64_t CDockablePanel::AddChild(CDockablePanelChild* child, BOOL show) {
    if (!m_hWnd || !child || child->m_hWnd)
        return -1;
    auto it = std::find(m_children.begin(), m_children.end(), child);
    // A page that is already listed but has no window yet is not added twice; its existing index
    // is used for showing it.
    if (it == m_children.end()) {
        m_children.push_back(child);
        it = m_children.end() - 1;
    }
    if (show)
        ShowChild(it - m_children.begin());
    return static_cast<int64_t>(m_children.size());
}

// Hides the current page before showing the new one. An index past the end changes nothing, while
// a negative one leaves the panel with no page.
int64_t CDockablePanel::ShowChild(int64_t index) {
    if (index >= static_cast<int64_t>(m_children.size()))
        return m_nCurrent;
    if (m_nCurrent >= 0 && m_nCurrent < static_cast<int64_t>(m_children.size())) {
        CDockablePanelChild* old = m_children[static_cast<size_t>(m_nCurrent)];
        // The current page may lack a window, since m_nCurrent is set below even when creating the
        // page failed.
        if (old->m_hWnd) {
            old->EnableWindow(0);
            old->ShowWindow(SW_HIDE);
        }
    }
    if (index >= 0) {
        CDockablePanelChild* child = m_children[static_cast<size_t>(index)];
        // OnMsgPanelSize fits only the current page, so a page that was hidden during a resize has
        // to catch up here.
        if (child->m_hWnd)
            child->FitToParent();
        else
            child->Create(this, static_cast<UINT>(m_nNextChildId++));
        if (child->m_hWnd) {
            child->EnableWindow(1);
            child->ShowWindow(SW_SHOW);
            child->SyncControls();
        }
    }
    m_nCurrent = index < 0 ? -1 : index;
    return m_nCurrent;
}

// Pages are called whether or not their window exists yet, so a SyncControls override must cope
// with controls that are not created.
void CDockablePanel::NotifyChildren(BOOL all) {
    if (all) {
        for (CDockablePanelChild* child : m_children)
            child->SyncControls();
    } else if (m_nCurrent >= 0 && m_nCurrent < static_cast<int64_t>(m_children.size())) {
        m_children[static_cast<size_t>(m_nCurrent)]->SyncControls();
    }
}

int CDockablePanel::ScaledLimit(LONG value96, UINT dpi) const {
    return value96 == kUnlimited ? kUnlimited : ScaleByDpi(value96, dpi);
}

// Expects the panel's own DPI context to hold the new metrics already, with the old ones passed
// in. CPanelHost calls it after the base class has handled WM_DPICHANGED.
void CDockablePanel::RescaleForDpi(DPI_METRICS* oldMetrics) {
    if (!m_hWnd || !oldMetrics)
        return;
    DPI_METRICS* m = GetDpiContext()->metrics;
    const bool v = vertical(m_nSide);
    const int now = GetThickness();
    int thickness;
    if (m_bResizable) {
        const UINT newDpi = v ? m->xDpi : m->yDpi, oldDpi = v ? oldMetrics->xDpi : oldMetrics->yDpi;
        // Keeps the size the user dragged to: 250 pixels going from 96 to 144 DPI become 250 * 144
        // / 96 = 375.
        thickness = static_cast<int>(std::lround(static_cast<double>(now) * newDpi / oldDpi));
        const LONG min96 = v ? m_minTrackSize.x : m_minTrackSize.y,
                   max96 = v ? m_maxTrackSize.x : m_maxTrackSize.y;
        // The maximum is applied before the minimum, so the minimum wins if the two limits
        // conflict.
        thickness = std::min(thickness, ScaledLimit(max96, newDpi));
        thickness = std::max(thickness, ScaledLimit(min96, newDpi));
    } else {
        thickness = GetDefaultThickness(m);
        if (thickness == now)
            return;
    }
    CRect r = rectInParent(this);
    // Only the size changes here. The position is left to the host, which lays out once after all
    // its panels are rescaled.
    SetWindowPos(nullptr, 0, 0, v ? thickness : r.Width(), v ? r.Height() : thickness,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The strip lies on the edge facing the centre: the bottom of a top panel, the right of a left
// one. With a small spacing of 4 and a spacing of 8, a top panel 100 high gets rows 95 to 99, and
// a left panel 200 wide gets columns 187 to 199.
CRect CDockablePanel::GripRect() const {
    CRect r;
    GetClientRect(&r);
    const DPI_METRICS* m = const_cast<CDockablePanel*>(this)->GetDpiContext()->metrics;
    const int f = m->Size(DPI_SIZE_SMALL_SPACING), g = m->Size(DPI_SIZE_SPACING);
    switch (m_nSide) {
    case DOCK_TOP:
        r.top = r.bottom - (f + 1);
        break;
    case DOCK_BOTTOM:
        r.bottom = r.top + f + 1;
        break;
    case DOCK_LEFT:
        r.left = r.right - (g + f + 1);
        break;
    default:
        r.right = r.left + g + f + 1;
        break;
    }
    return r;
}

LRESULT CDockablePanel::OnMsgShowWindow(WPARAM, LPARAM) {
    const LRESULT r = Default();
    SendNotifyToParent(this, NC_PANEL_SHOWN_OR_MOVED, nullptr);
    return r;
}

// Every move or resize is reported to the parent, which is how a splitter drag reaches
// CPanelHost::Relayout. Moves made by that layout itself also arrive here; the host drops them
// through its busy flag.
LRESULT CDockablePanel::OnMsgPosChanged(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgWindowPosChanged(wParam, lParam);
    SendNotifyToParent(this, NC_PANEL_SHOWN_OR_MOVED, nullptr);
    return r;
}

LRESULT CDockablePanel::OnMsgPanelSize(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgSize(wParam, lParam);
    if (m_nCurrent >= 0 && m_nCurrent < static_cast<int64_t>(m_children.size()))
        if (CDockablePanelChild* child = m_children[static_cast<size_t>(m_nCurrent)]; child->m_hWnd)
            child->FitToParent();
    return r;
}

LRESULT CDockablePanel::OnMsgSetCursor(WPARAM, LPARAM) {
    if (m_bResizable) {
        // WM_SETCURSOR carries no coordinates, so the position is asked for and converted to
        // client coordinates for the grip test.
        POINT p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        if (GripRect().PtInRect(p)) {
            ::SetCursor(::LoadCursor(nullptr, vertical(m_nSide) ? IDC_SIZEWE : IDC_SIZENS));
            // A nonzero result ends the cursor handling; otherwise the default would replace the
            // sizing cursor.
            return 1;
        }
    }
    return Default();
}

LRESULT CDockablePanel::OnMsgPanelLButtonDown(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgLButtonDown(wParam, lParam);
    CPoint p(lParam);
    if (m_bResizable && GripRect().PtInRect(p)) {
        // The flag makes OnMsgPanelMouseMove resize the panel. The capture taken below keeps mouse
        // messages coming when the cursor leaves the panel, as it does when the panel shrinks.
        m_bDragging = 1;
        ClientToScreen(&p);
        m_dragStart = p;
        ::SetCapture(m_hWnd);
        SendMessage(WM_SYSCOMMAND, kSizeCommand, MAKELPARAM(p.x, p.y));
    }
    return r;
}

LRESULT CDockablePanel::OnMsgPanelMouseMove(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = CBaseWnd::OnMsgMouseMove(wParam, lParam);
    CWnd* parent = GetParent();
    if (!m_bDragging || !parent)
        return r;
    POINT cursor;
    ::GetCursorPos(&cursor);
    // Parent coordinates stay fixed during the drag, whereas the client origin of a right or
    // bottom panel moves with its dragged edge.
    parent->ScreenToClient(&cursor);
    CRect rect = rectInParent(this);
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const bool v = vertical(m_nSide);
    const UINT dpi = v ? m->xDpi : m->yDpi;
    // Held in 64 bits because a limit of kUnlimited plus an edge coordinate, such as 2147483647 +
    // 18, overflows a LONG. The clamp below brings the result back into range.
    const int64_t lo = ScaledLimit(v ? m_minTrackSize.x : m_minTrackSize.y, dpi);
    const int64_t hi = ScaledLimit(v ? m_maxTrackSize.x : m_maxTrackSize.y, dpi);
    auto clamp = [](int64_t value) {
        return static_cast<LONG>(std::clamp<int64_t>(value, -kUnlimited, kUnlimited));
    };
    const CRect before = rect;
    switch (m_nSide) {
    case DOCK_TOP:
        // Only the inner edge moves. With the top at 18 and limits 50 and 300, a cursor at 10
        // gives a bottom of 68 and one at 400 gives 318.
        rect.bottom = clamp(std::min(std::max<int64_t>(cursor.y, rect.top + lo), rect.top + hi));
        break;
    case DOCK_BOTTOM:
        rect.top = clamp(std::max(std::min<int64_t>(cursor.y, rect.bottom - lo), rect.bottom - hi));
        break;
    case DOCK_LEFT:
        rect.right = clamp(std::min(std::max<int64_t>(cursor.x, rect.left + lo), rect.left + hi));
        break;
    default:
        // Mirrored for the right side: with the right edge at 1000 and limits 200 and 400, a
        // cursor at 900 gives a left of 800 and one at 500 gives 600.
        rect.left = clamp(std::max(std::min<int64_t>(cursor.x, rect.right - lo), rect.right - hi));
        break;
    }
    // A cursor beyond a limit yields the same rectangle again; skipping the move then spares the
    // host a full layout per mouse message.
    if (rect != before)
        MoveWindow(rect, 1);
    return r;
}

LRESULT CDockablePanel::OnMsgPanelLButtonUp(WPARAM, LPARAM) {
    const LRESULT r = Default();
    if (m_bDragging) {
        // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED
        // straight back to this window.
        m_bDragging = 0;
        m_dragStart = {0, 0};
        ::ReleaseCapture();
    }
    return r;
}

// The capture can also be lost without a button release, for example when another window takes it.
// Ending the drag here stops later mouse moves from resizing the panel.
LRESULT CDockablePanel::OnMsgPanelCaptureChanged(WPARAM, LPARAM) {
    const LRESULT r = Default();
    m_bDragging = 0;
    m_dragStart = {0, 0};
    return r;
}

void CDockablePanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                            const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush)
        return;
    const int u = DpiUnit(m->xDpi), f = m->Size(DPI_SIZE_SMALL_SPACING);
    draw::SolidColorBrush& brush = *m_brush;
    if (m_nSide == DOCK_TOP || m_nSide == DOCK_BOTTOM) {
        // Inset of the frame from both ends. If 18 scales to 18, the small spacing is 4 and the
        // unit is 1, it is 18 - 5 = 13.
        const int c = ScaleByDpi(18, m->xDpi) - (f + u);
        const draw::ColorF& colour = (*theme)[27];
        // A line one unit thick runs parallel to the inner edge, with a short stroke at each end
        // reaching back to that edge. The top panel draws the same shape upside down.
        if (m_nSide == DOCK_BOTTOM) {
            fillInt(dc, brush, colour, c, f, cx - c, f + u);
            fillInt(dc, brush, colour, c, 0, c + u, f + u);
            fillInt(dc, brush, colour, cx - c - u, 0, cx - c, f + u);
        } else {
            const int y = cy - (f + u);
            fillInt(dc, brush, colour, c, y, cx - c, y + u);
            fillInt(dc, brush, colour, c, y + u, c + u, cy);
            fillInt(dc, brush, colour, cx - c - u, y + u, cx - c, cy);
        }
    } else if (m_nSide == DOCK_LEFT) {
        fillInt(dc, brush, (*theme)[18], cx - f, 0, cx, cy);
    } else {
        fillInt(dc, brush, (*theme)[18], 0, 0, f, cy);
    }
}

// ---- a page ----

CDockablePanelChild::CDockablePanelChild() {
    m_nBkColorIndex = 19;
}

CDockablePanelChild::~CDockablePanelChild() = default;

BOOL CDockablePanelChild::Create(CWnd* parent, UINT id) {
    if (!parent || !parent->m_hWnd)
        return 0;
    CRect r;
    // Covers the whole client area at first; OnInitLayout then calls FitToParent to uncover the
    // inner edge.
    parent->GetClientRect(&r);
    return CreateEx(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, r, u"DockablePanelChild", parent, id);
}

void CDockablePanelChild::SyncControls() {}

void CDockablePanelChild::OnInitLayout(DPI_METRICS* m, const THEME_COLORS* theme) {
    CD2DBaseWnd::OnInitLayout(m, theme);
    FitToParent();
}

void CDockablePanelChild::FitToParent() {
    // Does nothing unless the parent is a permanently mapped CDockablePanel, since the side and
    // the splitter setting come from it.
    auto* panel =
        m_hWnd ? dynamic_cast<CDockablePanel*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))) : nullptr;
    if (!m_hWnd || !panel)
        return;
    CRect r;
    panel->GetClientRect(&r);
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const int f = m->Size(DPI_SIZE_SMALL_SPACING);
    // With a small spacing of 4, a spacing of 8 and a unit of 1, a resizable panel keeps 12 pixels
    // free and a fixed one 5. The fixed width equals the depth of the frame that OnDraw paints on
    // top and bottom panels, so a smaller edge would cover it.
    const int edge = f + (panel->IsResizable() ? m->Size(DPI_SIZE_SPACING) : DpiUnit(m->xDpi));
    switch (panel->GetSide()) {
    case DOCK_TOP:
        r.bottom -= edge;
        break;
    case DOCK_BOTTOM:
        r.top += edge;
        break;
    case DOCK_LEFT:
        r.right -= edge;
        break;
    default:
        r.left += edge;
        break;
    }
    MoveWindow(r, 1);
}

} // namespace PECTRL
