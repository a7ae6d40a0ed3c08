#pragma once
// The navigator tool (pans by dragging, zooms by clicking, scrolls or zooms with the wheel and the
// keys) and the navigator rectangle tool of an overview window (frames the part of the photo the
// main window shows and reports clicks and drags there as notification 102). UI thread only.

#include "display/imagewnd/ImageWndTool.h"

namespace PECTRL::IMGWND_TOOL {

/// Pans and zooms its window ("navigator").
class CNavigator : public IImageWndTool {
public:
    CNavigator();
    void OnZoomChanged() override;
    BOOL OnSetCursor(POINT point) override;
    BOOL OnLClick(UINT flags, POINT point) override;
    BOOL OnMouseWheel(UINT flags, short delta, POINT point) override;
    BOOL OnLDragBegin(UINT flags, POINT pressPoint) override;
    void OnLDragMove(UINT flags, POINT point) override;
    BOOL OnRDragBegin(UINT flags, POINT pressPoint) override;
    void OnRDragMove(UINT flags, POINT point) override { OnLDragMove(flags, point); }
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;

private:
    BOOL Locked() const;
    BOOL BeginDrag(POINT pressPoint);
    POINT m_dragOrigin{0, 0};
    POINT m_pressPoint{0, 0};
};

/// Frames the main view in an overview ("navirect_tool").
class CNaviRectTool : public IImageWndTool {
public:
    CNaviRectTool();
    /// The visible part as fractions of the image (0..1); the frame follows.
    void SetViewRect(float x, float y, float width, float height);
    void UpdateFrame();
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void OnZoomChanged() override { UpdateFrame(); }
    void OnViewMoved() override { UpdateFrame(); }
    BOOL OnSetCursor(POINT point) override;
    BOOL OnLButtonDown(UINT flags, POINT point) override;
    BOOL OnLDragBegin(UINT flags, POINT pressPoint) override;
    void OnLDragMove(UINT flags, POINT point) override { OnLButtonDown(flags, point); }

    const float* GetViewRect() const { return m_view; }
    const draw::RectF& InnerFrame() const { return m_inner; }
    const draw::RectF& OuterFrame() const { return m_outer; }

private:
    float m_view[4] = {0, 0, 1, 1};
    float m_point[2] = {0, 0};
    draw::RectF m_inner{}, m_outer{};
    float m_stroke = 1;
};

} // namespace PECTRL::IMGWND_TOOL
