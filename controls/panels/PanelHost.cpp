// The panel host.
#include "controls/panels/PanelHost.h"

#include "controls/DpiScale.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

namespace {

// The bars take ids 1000 to 1003, one per side, and the panels follow at 1004 to 1007. The panel
// range must match the id table in DockablePanel.cpp, or OnPanelChanged misses their
// notifications.
constexpr UINT kFirstBarId = 1000;
constexpr UINT kFirstPanelId = 1004;
constexpr UINT kLastPanelId = 1007;

CSize sizeOf(const CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return CSize(r.Width(), r.Height());
}

// The move itself is done without repainting, and the bar is then redrawn explicitly at its new
// place.
void placeBar(CDockableBar& bar, int x, int y, int cx, int cy) {
    bar.SetWindowPos(nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    bar.Redraw(1);
}

} // namespace

BEGIN_MESSAGE_MAP(CPanelHost, CD2DBaseWnd)
afx::onNotifyRange(NC_PANEL_SHOWN_OR_MOVED, kFirstPanelId, kLastPanelId, &CPanelHost::OnPanelChanged),
    afx::onMessage(WM_DPICHANGED, &CPanelHost::OnMsgHostDpiChanged),
    END_MESSAGE_MAP()

        CPanelHost::CPanelHost() = default;
CPanelHost::~CPanelHost() = default;

int CPanelHost::BarThickness(DPI_METRICS* m) {
    return ScaleByDpi(18, m ? m->xDpi : 96);
}

BOOL CPanelHost::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CreateEx(style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, rect, u"PanelHost", parent, id);
}

BOOL CPanelHost::OnCreatePanels() {
    return 1;
}

BOOL CPanelHost::OnPanelsCreated() {
    return 1;
}

// The order matters: the bars come first because DockPanel, which OnCreatePanels is meant to call,
// hands each panel to its bar. The layout runs last, when the panels are known.
BOOL CPanelHost::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    for (int side = 0; side < 4; ++side)
        m_bars[side].Create(this, kFirstBarId + static_cast<UINT>(side), side);
    if (!OnCreatePanels())
        return 0;
    OnPanelsCreated();
    Relayout();
    return 1;
}

void CPanelHost::LayoutChildren(int, int, DPI_METRICS*) {
    Relayout();
}

BOOL CPanelHost::DockPanel(int side, CDockablePanel* panel, int resizable) {
    if (side < 0 || side > 3)
        return 0;
    if (panel) {
        // An existing window is only moved under this host if needed; `side` and `resizable` reach
        // just a panel created here. A failed creation returns before the bar is touched, so the
        // old panel stays docked.
        if (panel->m_hWnd) {
            if (::GetParent(panel->m_hWnd) != m_hWnd)
                panel->SetParent(this);
        } else if (!panel->Create(this, side, resizable)) {
            return 0;
        }
    }
    CDockableBar& bar = m_bars[side];
    CWnd* previous = bar.SetPanel(panel);
    // The replaced panel is hidden, not destroyed, so its owner can dock it again.
    if (previous && previous != panel && previous->m_hWnd)
        previous->ShowWindow(SW_HIDE);
    if (bar.GetState() == DOCK_BAR_OPEN)
        bar.Open();
    else
        Relayout();
    return 1;
}

CDockablePanel* CPanelHost::GetDockedPanel(int side) const {
    if (side < 0 || side > 3)
        return nullptr;
    return static_cast<CDockablePanel*>(m_bars[side].GetPanel());
}

BOOL CPanelHost::AddCenterView(CWnd* view, LPCWSTR name) {
    if (!view || !view->m_hWnd || !name || !*name)
        return 0;
    // Adding a second view under the same name replaces the entry, while the centre view stays the
    // first one added.
    m_views[std::u16string(name)] = view;
    if (!m_pCenterView)
        m_pCenterView = view;
    else if (view != m_pCenterView)
        view->ShowWindow(SW_HIDE);
    m_pCenterView->ShowWindow(SW_SHOW);
    return 1;
}

CWnd* CPanelHost::FindView(const std::u16string& name) const {
    const auto it = m_views.find(name);
    return it == m_views.end() ? nullptr : it->second;
}

void CPanelHost::RedrawCenterView() {
    if (m_pCenterView && m_pCenterView->m_hWnd) {
        m_pCenterView->InvalidateRect(nullptr, 0);
        m_pCenterView->UpdateWindow();
    }
}

// Works from the outside in: top and bottom bars over the full width, side bars between the open
// top and bottom panels, then the panels, and the centre view in what remains.
void CPanelHost::Relayout() {
    // Moving a panel below sends NC_PANEL_SHOWN_OR_MOVED back to this host, which would start a
    // nested layout without this flag.
    if (!m_hWnd || m_bLayoutBusy)
        return;
    // Layouts that arrive while the window is still creating its bars are dropped; OnInitWindow
    // runs one at the end.
    for (const CDockableBar& bar : m_bars)
        if (!bar.m_hWnd)
            return;
    m_bLayoutBusy = 1;
    // A menu bar strip takes the top of the client area.
    CRect client;
    ::GetFrameClientRect(m_hWnd, &client);
    const int l = client.left, t = client.top, r = client.right, b = client.bottom;
    const int s = BarThickness(GetDpiContext()->metrics);

    m_bars[DOCK_TOP].InvalidateRect(nullptr, 0);
    m_bars[DOCK_BOTTOM].InvalidateRect(nullptr, 0);
    placeBar(m_bars[DOCK_TOP], l, t, r - l, s);
    placeBar(m_bars[DOCK_BOTTOM], l, b - s, r - l, s);

    CDockablePanel* panels[4];
    bool open[4];
    for (int side = 0; side < 4; ++side) {
        panels[side] = GetDockedPanel(side);
        if (panels[side] && !panels[side]->m_hWnd)
            panels[side] = nullptr;
        open[side] = m_bars[side].GetState() == DOCK_BAR_OPEN;
    }
    // In a client area of 1000 by 700 with bars of 18, an open top panel of 100 and no open bottom
    // panel give y1 = 118 and y2 = 682, so the side bars are 564 high.
    int y1 = t + s, y2 = b - s;
    if (panels[DOCK_TOP] && open[DOCK_TOP])
        y1 += sizeOf(panels[DOCK_TOP]).cy;
    if (panels[DOCK_BOTTOM] && open[DOCK_BOTTOM])
        y2 -= sizeOf(panels[DOCK_BOTTOM]).cy;
    placeBar(m_bars[DOCK_LEFT], l, y1, s, y2 - y1);
    placeBar(m_bars[DOCK_RIGHT], r - s, y1, s, y2 - y1);

    CRect centre(l + s, t + s, r - s, b - s);
    // Puts the panel directly behind its bar in the z-order before moving it, so the bar stays on
    // top where the two overlap.
    auto place = [this](CDockablePanel* panel, int side, int x, int y, int cx, int cy) {
        panel->SetWindowPos(&m_bars[side], 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        panel->InvalidateRect(nullptr, 0);
        panel->MoveWindow(x, y, cx, cy, 1);
        panel->UpdateWindow();
    };
    // A closed panel is still placed at its own thickness but takes nothing from the centre. An
    // open left panel 200 wide with bars of 18 moves the centre's left edge from 18 to 218.
    if (CDockablePanel* top = panels[DOCK_TOP]) {
        const CSize size = sizeOf(top);
        place(top, DOCK_TOP, l, t + s, r - l, size.cy);
        if (open[DOCK_TOP])
            centre.top += size.cy;
    }
    if (CDockablePanel* bottom = panels[DOCK_BOTTOM]) {
        const CSize size = sizeOf(bottom);
        place(bottom, DOCK_BOTTOM, l, b - s - size.cy, r - l, size.cy);
        if (open[DOCK_BOTTOM])
            centre.bottom -= size.cy;
    }
    if (CDockablePanel* left = panels[DOCK_LEFT]) {
        const CSize size = sizeOf(left);
        place(left, DOCK_LEFT, l + s, y1, size.cx, y2 - y1);
        if (open[DOCK_LEFT])
            centre.left += size.cx;
    }
    if (CDockablePanel* right = panels[DOCK_RIGHT]) {
        const CSize size = sizeOf(right);
        place(right, DOCK_RIGHT, r - s - size.cx, y1, size.cx, y2 - y1);
        if (open[DOCK_RIGHT])
            centre.right -= size.cx;
    }
    if (m_pCenterView && m_pCenterView->m_hWnd) {
        m_pCenterView->MoveWindow(centre, 1);
        RedrawCenterView();
    }
    m_bLayoutBusy = 0;
}

void CPanelHost::OnPanelChanged(UINT, NMHDR*, LRESULT*) {
    Relayout();
}

LRESULT CPanelHost::OnMsgHostDpiChanged(WPARAM wParam, LPARAM lParam) {
    // Taken before the base class switches the context to the new DPI, because RescaleForDpi needs
    // the old values for its ratio.
    DPI_METRICS* before = GetDpiContext()->metrics;
    // Holds back layouts while the base class handles the message and the panels are rescaled one
    // by one. Each rescale notifies the host, and without the flag it would lay out with some
    // panels still at the old DPI.
    m_bLayoutBusy = 1;
    const LRESULT result = CBaseWnd::OnMsgDpiChanged(wParam, lParam);
    if (result == 0) { // the DPI changed
        m_bDpiChanging = 1;
        for (int side = 0; side < 4; ++side)
            if (CDockablePanel* panel = GetDockedPanel(side); panel && panel->m_hWnd)
                panel->RescaleForDpi(before);
        // Must be cleared before the call below, or Relayout would return at once and leave the
        // rescaled panels in their old places.
        m_bLayoutBusy = 0;
        Relayout();
        m_bDpiChanging = 0;
    } else {
        m_bLayoutBusy = 0;
    }
    return result;
}

} // namespace PECTRL
