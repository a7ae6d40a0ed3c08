#pragma once
// Two small image-window tools: the hot-area tool makes rectangles of the image clickable (the one
// under the mouse is highlighted, shows the hand cursor and reports a click as notification 102),
// and the show-text tool draws text items at image positions. Both keep their rectangles in image
// coordinates and recompute window coordinates when the zoom or the view changes. UI thread only.

#include <memory>
#include <string>
#include <vector>

#include "display/imagewnd/ImageWndTool.h"
#include "windowsystem/draw/Text.h"

namespace PECTRL::IMGWND_TOOL {

/// Clickable rectangles of the image ("hotarea_tool").
class CHotAreaTool : public IImageWndTool {
public:
    CHotAreaTool();
    /// Appends a non-empty rectangle (image coordinates).
    void AddArea(const RECT* area);
    /// Empties the areas; no hot area. No redraw.
    void ClearAreas();
    void UpdateDisplayRects();

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void OnZoomChanged() override { UpdateDisplayRects(); }
    void OnViewMoved() override { UpdateDisplayRects(); }
    BOOL OnSetCursor(POINT point) override;
    BOOL OnLButtonUp(UINT flags, POINT point) override;
    void OnMouseMove(UINT flags, POINT point) override;

    const std::vector<RECT>& Areas() const { return m_areas; }
    const std::vector<RECT>& DisplayRects() const { return m_display; }
    int64_t HotIndex() const { return m_hot; }

private:
    std::vector<RECT> m_areas, m_display;
    int64_t m_hot = -1;
};

/// Text items at image positions ("showtext_tool").
class CShowTextTool : public IImageWndTool {
public:
    struct ITEM {
        RECT imageRect{};
        RECT displayRect{};
        int64_t color = 41;
        std::u16string text;
        draw::Ref<draw::TextLayout> layout;
    };

    CShowTextTool();
    ~CShowTextTool() override;
    /// Adds a text laid out in the rectangle's size at a font size in pixels (DrawText flags); ignored
    /// for no text, a size below 1 or an empty rectangle. An item whose layout cannot be made is kept
    /// but not drawn.
    void AddText(const RECT* rect, int fontSize, LPCWSTR text, int64_t colorIndex, UINT flags);
    void ClearTexts();
    void UpdateDisplayRects();

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    void OnViewMoved() override { UpdateDisplayRects(); }

    const std::vector<std::unique_ptr<ITEM>>& Items() const { return m_items; }

private:
    std::vector<std::unique_ptr<ITEM>> m_items;
};

} // namespace PECTRL::IMGWND_TOOL
