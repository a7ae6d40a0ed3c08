// The navigator's sub-panel.
#include "display/imagewnd/NaviSubPanel.h"

#include <cmath>

namespace PECTRL {

// Fills the panel with an image window carrying the rectangle tool, keeps it at the panel's size
// and reports a resize to the grandparent.
CNaviSubPanel::CNaviSubPanel() = default;

CNaviSubPanel::~CNaviSubPanel() {
    // m_rectTool is destroyed before m_imageWnd, whose list would otherwise keep a pointer to it.
    if (m_rectTool.GetOwner())
        m_rectTool.GetOwner()->RemoveTool(&m_rectTool, 0);
}

int CNaviSubPanel::GetHeightFor(DPI_METRICS* m) {
    if (!m || m->yDpi == 96)
        return 220;
    // At 144 DPI this gives 144 * 220 / 96 = 330.
    return static_cast<int>(std::lround(m->yDpi * 220.0 / 96.0));
}

BOOL CNaviSubPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSubPanel::OnInitWindow(m, theme))
        return 0;
    CRect client;
    GetClientRect(&client);
    if (!m_imageWnd.Create(client, this, 1000))
        return 0;
    m_imageWnd.SetBkColorIndex(GetBkColorIndex());
    m_imageWnd.m_bTakesFocus = 0;
    m_imageWnd.AddTool(&m_rectTool);
    return 1;
}

void CNaviSubPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSubPanel::LayoutChildren(cx, cy, m);
    // A layout may come before the image window exists.
    if (!m_imageWnd.m_hWnd)
        return;
    m_imageWnd.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_imageWnd.HasImage()) {
        CWnd* parent = GetParent();
        CWnd* grandparent = parent ? parent->GetParent() : nullptr;
        // Posted rather than sent, so the grandparent handles it after this layout call.
        if (grandparent && grandparent->m_hWnd)
            grandparent->PostMessage(WMP_NAVI_RESIZED, 0, 0);
    }
}

} // namespace PECTRL
