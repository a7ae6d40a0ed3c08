#pragma once
// The body of the navigator panel: a sub-panel of fixed height filled by a small image window that
// shows the whole photo, with the navigator-rectangle tool marking (and moving) the part the main
// view shows. The navigator panel that holds it feeds the image window and binds it to the main
// image window; mouse, wheel and keys are the image window's and its tool's. UI thread only.

#include "controls/panels/SubPanel.h"
#include "display/imagewnd/ImageWnd.h"
#include "display/tools/NavigatorTools.h"

namespace PECTRL {

class CNaviSubPanel : public CSubPanel {
public:
    CNaviSubPanel();
    ~CNaviSubPanel() override;

    /// 220 px at 96 DPI, scaled by the metrics' vertical DPI.
    int GetHeightFor(DPI_METRICS* m) override;
    /// The image window over the whole panel (id 1000) with the navigator-rectangle tool.
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    /// Sizes the image window to the panel; while it shows an image, posts WMP_NAVIGATOR_REFRESH to
    /// the panel's grandparent so that the navigator panel refreshes its binding after the layout.
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;

    CImageWnd m_imageWnd{1};
    IMGWND_TOOL::CNaviRectTool m_naviRectTool;
};

} // namespace PECTRL
