/*
 * Paints arrows, etched frames, panel frames, checker tiles and shadowed text, with line widths
 * taken from the DPI values the caller passes. The frame functions recolour a single brush between
 * fills and let later strips cover earlier ones, so the order of their calls is part of the
 * result. Without a target nothing is painted, though DrawFrameLines still works out its inner
 * rectangle. Frames and text fall back to the default palette when the caller has none. Only the
 * shadowed text goes through GDI.
 */
#include "controls/paint/DrawHelpers.h"

#include "controls/DpiScale.h"
#include "render/RenderContext.h"

namespace PECTRL {

namespace {

void fill(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const draw::ColorF& colour, float l, float t,
          float r, float b) {
    brush.setColor(colour);
    dc->fillRectangle({l, t, r, b}, brush);
}

const THEME_COLORS& paletteOf(const DRAW_HELPER_CONTEXT& window) {
    return window.theme ? *window.theme : GetDefaultThemeColors();
}

} // namespace

void FillArrowTriangle(draw::DeviceContext* dc, draw::Brush* brush, const draw::RectF& rect, int direction) {
    // The negated comparisons also turn away a NaN width or height, which a test for <= 0 would
    // let through.
    if (!dc || !brush || !(rect.width() > 0) || !(rect.height() > 0) || direction < 0 || direction > 3)
        return;
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    const float mx = (l + r) / 2, my = (t + b) / 2;
    // The tip comes first in each row, then the two corners of the opposite side. In the rectangle
    // (0, 0, 8, 10) direction 0 gives the tip (0, 5) and the corners (8, 0) and (8, 10).
    const draw::PointF points[4][3] = {
        {{l, my}, {r, t}, {r, b}},
        {{r, my}, {l, b}, {l, t}},
        {{mx, t}, {r, b}, {l, b}},
        {{mx, b}, {l, t}, {r, t}},
    };
    draw::Ref<draw::PathGeometry> path;
    if (draw::failed(RecreatePathGeometry(path)) || !path)
        return;
    std::unique_ptr<draw::GeometrySink> sink;
    if (draw::failed(path->open(sink)))
        return;
    const draw::PointF* p = points[direction];
    sink->beginFigure(p[0], draw::FigureBegin::filled);
    sink->addLines(p + 1, 2);
    sink->endFigure(draw::FigureEnd::closed);
    // The geometry can be filled only after its sink has closed successfully.
    if (draw::failed(sink->close()))
        return;
    // The mode belongs to the shared context, so the caller's setting is put back after the fill.
    const draw::AntialiasMode saved = dc->antialiasMode();
    dc->setAntialiasMode(draw::AntialiasMode::perPrimitive);
    dc->fillGeometry(*path, *brush);
    dc->setAntialiasMode(saved);
}

void DrawArrow(draw::DeviceContext* dc, const draw::ColorF& colour, const draw::RectF& rect, int direction) {
    if (!dc || !(rect.width() > 0) || !(rect.height() > 0))
        return;
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, dc, colour);
    FillArrowTriangle(dc, brush.get(), rect, direction);
}

void DrawFrameLines(draw::RectF* inner, const DRAW_HELPER_CONTEXT& window, draw::DeviceContext* dc,
                    const draw::RectF& rect, BOOL flat) {
    const auto u = static_cast<float>(DpiUnit(window.xDpi));
    const auto v = static_cast<float>(DpiUnit(window.yDpi));
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    if (dc) {
        const THEME_COLORS& theme = paletteOf(window);
        draw::Ref<draw::SolidColorBrush> brush;
        CreateSolidBrushOrThrow(brush, dc, theme[28]);
        // A stroke lies centred on its path, so half a line of inset puts it on whole pixels. For
        // (0, 0, 20, 12) at 96 DPI the path runs from 0.5 to 18.5 across and the outline ends at
        // 19, leaving the last column to the light edge below.
        dc->drawRectangle({l + u / 2, t + u / 2, r - 2 * u + u / 2, b - 2 * u + u / 2}, *brush, u);
        fill(dc, *brush, theme[29], r - u, t + u, r, b);
        fill(dc, *brush, theme[29], l, b - u, r - u, b);
        if (!flat) {
            fill(dc, *brush, theme[29], l + 2 * u, t + u, r - 2 * u, t + 2 * u);
            fill(dc, *brush, theme[29], l + u, t + u, l + 2 * u, b - 3 * u);
            fill(dc, *brush, theme[31], l + u, b - 3 * u, r - 3 * u, b - 2 * u);
            fill(dc, *brush, theme[31], r - 3 * u, t + 2 * u, r - 2 * u, b - 2 * u);
        }
    }
    // The same example gives (1, 1, 18, 10): one line is taken off at the left and top, two at the
    // right and bottom. The result does not depend on `flat`; the bevel strips lie inside this
    // area.
    if (inner)
        *inner = {l + u, t + v, r - 2 * u, b - 2 * v};
}

void DrawPanelFrameLines(const DRAW_HELPER_CONTEXT& window, draw::DeviceContext* dc, int cx, int cy,
                         int outer, int inner) {
    if (!dc)
        return;
    const THEME_COLORS& theme = paletteOf(window);
    const auto u = static_cast<float>(DpiUnit(window.xDpi));
    const auto w = static_cast<float>(cx), h = static_cast<float>(cy);
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, dc, theme[outer]);
    // The whole area is filled first and the strips follow. With a height of 30 at 96 DPI the
    // outline's top is row 1, the light line row 2, the dark line row 28 and the outline's bottom
    // row 29; row 0 keeps the outer colour.
    dc->fillRectangle({0, 0, w, h}, *brush);
    fill(dc, *brush, theme[inner], u, 2 * u, w - u, h - u);
    fill(dc, *brush, theme[29], u, 2 * u, w - u, 3 * u);
    fill(dc, *brush, theme[31], u, h - 2 * u, w - u, h - u);
    brush->setColor(theme[28]);
    dc->drawRectangle({u / 2, u + u / 2, w - u / 2, h - u / 2}, *brush, u);
}

draw::HResult CreateCheckerBrush(draw::DeviceContext* dc, int cell, const draw::ColorF& first,
                                 const draw::ColorF& second, draw::Ref<draw::BitmapBrush>& brush) {
    // Emptied before the checks, so a failure cannot leave the caller with an earlier brush.
    brush.reset();
    if (!dc || cell <= 0)
        return draw::hr::invalidArg;
    const auto c = static_cast<float>(cell);
    draw::Ref<draw::DeviceContext> tile;
    draw::HResult hr = dc->createCompatibleRenderTarget({2 * c, 2 * c}, tile);
    if (draw::failed(hr))
        return hr;
    draw::Ref<draw::SolidColorBrush> paint;
    tile->beginDraw();
    hr = tile->createSolidColorBrush(first, paint);
    if (draw::succeeded(hr)) {
        fill(tile.get(), *paint, first, 0, 0, c, c);
        fill(tile.get(), *paint, first, c, c, 2 * c, 2 * c);
        fill(tile.get(), *paint, second, c, 0, 2 * c, c);
        fill(tile.get(), *paint, second, 0, c, c, 2 * c);
    }
    // Runs even when no paint brush could be made, because beginDraw needs its matching end; the
    // earlier error is then the one returned.
    const draw::HResult ended = tile->endDraw();
    if (draw::failed(hr))
        return hr;
    if (draw::failed(ended))
        return ended;
    draw::BitmapBrushProperties properties;
    // Wrapping on both axes repeats the tile: a cell of 8 gives a 16 by 16 tile.
    properties.extendModeX = draw::ExtendMode::wrap;
    properties.extendModeY = draw::ExtendMode::wrap;
    properties.interpolationMode = draw::BitmapInterpolationMode::linear;
    return dc->createBitmapBrush(tile->target(), brush, properties);
}

int CheckerTileSize(const draw::Ref<draw::BitmapBrush>& brush) {
    if (!brush || !brush->bitmap())
        return 0;
    return static_cast<int>(brush->bitmap()->pixelSize().width);
}

// At 192 DPI on both axes the result is (2, 2, 4, 4).
void GetDpiLineWidths(const DRAW_HELPER_CONTEXT& window, RECT* out) {
    if (!out)
        return;
    const int u = DpiUnit(window.xDpi), v = DpiUnit(window.yDpi);
    *out = RECT{u, v, 2 * u, 2 * v};
}

void DrawShadowTextGdi(draw::GdiDc* dc, std::u16string_view text, const RECT& rect, UINT format,
                       COLORREF colour, const THEME_COLORS* theme, UINT dpi) {
    if (!dc)
        return;
    // With an opaque background the second text would paint over the shadow of the first.
    const int32_t oldMode = dc->setBkMode(draw::bkTransparent);
    // Halves round away from zero: 120 DPI gives 1 pixel and 144 DPI gives 2.
    const int s = static_cast<int>(std::lround(dpi / 96.0));
    const THEME_COLORS& palette = theme ? *theme : GetDefaultThemeColors();
    draw::RectI shadow{rect.left + s, rect.top + s, rect.right + s, rect.bottom + s};
    dc->setTextColor(palette.ColorRef(44));
    dc->drawText(text, shadow, format);
    draw::RectI main{rect.left, rect.top, rect.right, rect.bottom};
    dc->setTextColor(colour);
    dc->drawText(text, main, format);
    dc->setBkMode(oldMode);
}

} // namespace PECTRL
