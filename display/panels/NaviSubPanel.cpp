// The navigator panel's body: an overview image window with the navigator-rectangle tool.
#include "display/panels/NaviSubPanel.h"

#include "controls/DpiScale.h"
#include "controls/window/ConnectedCtrl.h"

namespace PECTRL {

CNaviSubPanel::CNaviSubPanel() = default;

CNaviSubPanel::~CNaviSubPanel() {
    // The tool goes before the image window: the window lets go of it while both still live.
    m_imageWnd.RemoveTool(&m_naviRectTool, 0);
}

int CNaviSubPanel::GetHeightFor(DPI_METRICS* m) {
    return ScaleByDpi(220, m ? m->yDpi : 96);
}

BOOL CNaviSubPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSubPanel::OnInitWindow(m, theme))
        return 0;
    CRect client;
    GetClientRect(&client);
    if (!m_imageWnd.Create(client, this, 1000))
        return 0;
    m_imageWnd.SetBkColorIndex(GetBkColorIndex());
    // A click in the overview leaves the keyboard focus where it was.
    m_imageWnd.m_bTakesFocus = 0;
    m_imageWnd.AddTool(&m_naviRectTool);
    m_imageWnd.m_nCheckerSize = 4;
    return 1;
}

void CNaviSubPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSubPanel::LayoutChildren(cx, cy, m);
    if (!m_imageWnd.m_hWnd)
        return;
    m_imageWnd.SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (m_imageWnd.HasImage())
        if (CWnd* parent = GetParent())
            if (CWnd* grandparent = parent->GetParent())
                grandparent->PostMessage(WMP_NAVIGATOR_REFRESH, 0, 0);
}

} // namespace PECTRL
