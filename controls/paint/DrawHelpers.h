#pragma once
// The library's shared drawing helpers: filled arrows, etched frames, panel frames and shadowed GDI
// text, drawn at a window's DPI in the colours of its monitor's theme palette. Lines are u = 1 at
// 96 DPI, else round(x DPI / 96), wide (v the same for the y DPI).

#include "controls/dpi/ThemeColors.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/Gdi.h"
#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// Arrow directions.
enum ARROW_DIRECTION : int { ARROW_LEFT = 0, ARROW_RIGHT = 1, ARROW_UP = 2, ARROW_DOWN = 3 };

/// What the frame helpers need of a window: its DPI and its monitor's palette.
struct DRAW_HELPER_CONTEXT {
    UINT xDpi = 96;
    UINT yDpi = 96;
    const THEME_COLORS* theme = nullptr;
};

/// A filled triangle inside the rectangle pointing in a direction (0 left, 1 right, 2 up, 3 down),
/// antialiased; nothing for an empty rectangle or another direction.
void FillArrowTriangle(draw::DeviceContext* dc, draw::Brush* brush, const draw::RectF& rect, int direction);
/// The same with a solid brush of the colour made for the call (throws its result on failure).
void DrawArrow(draw::DeviceContext* dc, const draw::ColorF& colour, const draw::RectF& rect, int direction);

/// An etched frame in the rectangle: an outline in slot 28, light edges in slot 29 and, unless
/// flat, an inner bevel in slots 29 and 31. `inner` receives the area inside the frame.
void DrawFrameLines(draw::RectF* inner, const DRAW_HELPER_CONTEXT& window, draw::DeviceContext* dc,
                    const draw::RectF& rect, BOOL flat);
/// A panel frame over (0, 0, cx, cy): the outer and inner slot colours, a light line under the top,
/// a dark line above the bottom and an outline in slot 28.
void DrawPanelFrameLines(const DRAW_HELPER_CONTEXT& window, draw::DeviceContext* dc, int cx, int cy,
                         int outer, int inner);
/// A checkerboard brush on the target: a 2·cell square tile with `first` in the cells at (0, 0) and
/// (cell, cell) and `second` in the other two, repeated in both directions. The tile's result (the
/// brush stays empty on failure).
draw::HResult CreateCheckerBrush(draw::DeviceContext* dc, int cell, const draw::ColorF& first,
                                 const draw::ColorF& second, draw::Ref<draw::BitmapBrush>& brush);
/// The tile side of a checkerboard brush (0 for none).
int CheckerTileSize(const draw::Ref<draw::BitmapBrush>& brush);
/// (u, v, 2u, 2v) of the window's DPI.
void GetDpiLineWidths(const DRAW_HELPER_CONTEXT& window, RECT* out);
/// Text drawn the GDI way with the library's shadow: first moved right and down by round(dpi / 96)
/// in slot 44, then at the rectangle in the colour; the background mode is kept.
void DrawShadowTextGdi(draw::GdiDc* dc, std::u16string_view text, const RECT& rect, UINT format,
                       COLORREF colour, const THEME_COLORS* theme, UINT dpi);

} // namespace PECTRL
