#pragma once
// The navigator's sub-panel: a fixed-height panel filled by a small image window that shows the whole
// photo, with the navigator rectangle tool attached. Its owner feeds the window and binds it; after a
// resize that leaves an image shown it posts message 1042 to its grandparent. UI thread only.

#include "controls/panels/SubPanel.h"
#include "display/imagewnd/ImageWnd.h"
#include "display/tools/NavigatorTools.h"

namespace PECTRL {

/// Posted to the navigator panel after the overview window was resized while it shows an image.
constexpr UINT WMP_NAVI_RESIZED = 1042;

class CNaviSubPanel : public CSubPanel {
public:
    CNaviSubPanel();
    ~CNaviSubPanel() override;

    /// 220 pixels at 96 DPI.
    int GetHeightFor(DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

    // Destroyed in reverse order: the tool, then the window.
    CImageWnd m_imageWnd{1};
    IMGWND_TOOL::CNaviRectTool m_rectTool;
};

} // namespace PECTRL
