// The controls' pictures: flat fields, raised faces, frames, marks and text in the system colours.
#include <algorithm>
#include <cmath>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail::paint {

// Draws the pieces that controls are built from, in two ways. Fields, frames, arrows and check
// marks are made of solid rectangles that pass through fillRgb. Discs, strokes and the message
// icon's triangle go through blend, which tests sample points against a shape and fills pixels
// with matching opacity. Later calls paint over earlier ones, so backgrounds come first. The
// functions keep no state of their own and draw in the coordinates of the rectangle they are
// given.
draw::RectI rectI(const RECT& r) {
    return draw::RectI{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                       static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}

void fillRgb(draw::GdiDc& dc, const RECT& r, uint32_t colorRef) {
    // Empty or inverted rectangles are dropped here, so callers can pass computed strips without
    // checking them.
    if (r.right > r.left && r.bottom > r.top)
        dc.fillSolidRect(rectI(r), colorRef);
}

void fill(draw::GdiDc& dc, const RECT& r, int sysColor) {
    fillRgb(dc, r, GetSysColor(sysColor));
}

namespace {
void edges(draw::GdiDc& dc, const RECT& r, uint32_t topLeft, uint32_t bottomRight) {
    // Below two pixels the opposite edges would fall on the same line.
    if (r.right - r.left < 2 || r.bottom - r.top < 2)
        return;
    fillRgb(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    fillRgb(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    // Drawn after the light edges, so the top right and bottom left corner pixels take the
    // bottomRight colour.
    fillRgb(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    fillRgb(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}
} // namespace

void frame(draw::GdiDc& dc, const RECT& r, int sysColor) {
    const uint32_t c = GetSysColor(sysColor);
    edges(dc, r, c, c);
}

void field(draw::GdiDc& dc, const RECT& r, bool enabled) {
    fill(dc, r, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    frame(dc, r, COLOR_BTNSHADOW);
}

void raised(draw::GdiDc& dc, const RECT& r, bool pushed) {
    fill(dc, r, COLOR_BTNFACE);
    const uint32_t light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    // Swapping the two colours moves the apparent light source, which makes the face look sunken.
    edges(dc, r, pushed ? dark : light, pushed ? light : dark);
}

void text(draw::GdiDc& dc, std::u16string_view s, const RECT& r, UINT format, int sysColor) {
    textRgb(dc, s, r, format, GetSysColor(sysColor));
}

void textRgb(draw::GdiDc& dc, std::u16string_view s, const RECT& r, UINT format, uint32_t colorRef) {
    if (s.empty())
        return;
    dc.setTextColor(colorRef);
    draw::RectI box = rectI(r);
    dc.drawText(s, box, format);
}

void focusRect(draw::GdiDc& dc, const RECT& r) {
    const uint32_t c = GetSysColor(COLOR_WINDOWTEXT);
    // Steps of two leave every other pixel untouched, giving a dotted line: from left 0 to right 7
    // the dots are at 0, 2, 4 and 6.
    for (LONG x = r.left; x < r.right; x += 2) {
        fillRgb(dc, RECT{x, r.top, x + 1, r.top + 1}, c);
        fillRgb(dc, RECT{x, r.bottom - 1, x + 1, r.bottom}, c);
    }
    for (LONG y = r.top; y < r.bottom; y += 2) {
        fillRgb(dc, RECT{r.left, y, r.left + 1, y + 1}, c);
        fillRgb(dc, RECT{r.right - 1, y, r.right, y + 1}, c);
    }
}

void downArrow(draw::GdiDc& dc, const RECT& r, int sysColor) {
    const uint32_t c = GetSysColor(sysColor);
    // A quarter of the shorter side, but at least 2. A 16 x 16 box gives 4 rows that are 8, 6, 4
    // and 2 pixels wide, centred on cx.
    const LONG size = std::max<LONG>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    const LONG cx = (r.left + r.right) / 2, top = (r.top + r.bottom) / 2 - size / 2;
    for (LONG i = 0; i < size; ++i)
        fillRgb(dc, RECT{cx - size + i, top + i, cx + size - i, top + i + 1}, c);
}

void checkMark(draw::GdiDc& dc, const RECT& r, int sysColor) {
    const uint32_t c = GetSysColor(sysColor);
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    // Half the height of the stroke. In a 16 x 16 box at the origin s is 2 and the mark runs from
    // (3, 8) through (6, 11) to (13, 4).
    const LONG s = std::max<LONG>(1, std::min(w, h) / 8);
    // A short stroke down to the right, then a long one up to the right.
    const LONG x0 = r.left + w / 5, y0 = r.top + h / 2;
    const LONG xm = r.left + w * 2 / 5, ym = r.top + h * 7 / 10;
    const LONG x1 = r.right - w / 5, y1 = r.top + h / 4;
    for (LONG x = x0; x <= xm; ++x) {
        // Integer interpolation along the stroke; the max keeps the divisor from being 0 in a box
        // so narrow that both ends share a column.
        const LONG y = y0 + (ym - y0) * (x - x0) / std::max<LONG>(1, xm - x0);
        fillRgb(dc, RECT{x, y - s, x + s, y + s}, c);
    }
    for (LONG x = xm; x <= x1; ++x) {
        const LONG y = ym + (y1 - ym) * (x - xm) / std::max<LONG>(1, x1 - xm);
        fillRgb(dc, RECT{x, y - s, x + s, y + s}, c);
    }
}

namespace {
/// Blends the colour over the pixels of `box` by the share of each that `inside` covers (4 x 4 samples
/// a pixel), so that round and slanted edges are smooth.
template <typename Inside> void blend(draw::GdiDc& dc, const RECT& box, uint32_t colorRef, Inside inside) {
    // A COLORREF has red in its low byte, while fillRect is given red in the high colour byte, so
    // the two are swapped: RGB(200, 40, 40) is 0x2828C8 and becomes 0xC82828.
    const uint32_t rgb = ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
    for (LONG y = box.top; y < box.bottom; ++y)
        for (LONG x = box.left; x < box.right; ++x) {
            // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in both directions, so
            // they are spread evenly and none lies on its border.
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    covered += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
            // The count becomes the alpha byte: 8 of 16 samples give 127 and 16 give 255.
            // Untouched pixels are skipped.
            if (covered > 0)
                dc.fillRect(draw::RectF{static_cast<float>(x), static_cast<float>(y),
                                        static_cast<float>(x + 1), static_cast<float>(y + 1)},
                            (static_cast<uint32_t>(covered * 255 / 16) << 24) | rgb);
        }
}

/// Blends a disc of radius `r` centred in the rectangle.
void disc(draw::GdiDc& dc, const RECT& box, double r, uint32_t colorRef) {
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    // Rounded outwards so that partly covered pixels at the rim are sampled too.
    const RECT around{static_cast<LONG>(std::floor(cx - r)), static_cast<LONG>(std::floor(cy - r)),
                      static_cast<LONG>(std::ceil(cx + r)), static_cast<LONG>(std::ceil(cy + r))};
    blend(dc, around, colorRef,
          [&](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
}

/// Blends a stroke of width `w` with round ends from (x0, y0) to (x1, y1) inside `box`.
void stroke(draw::GdiDc& dc, const RECT& box, double x0, double y0, double x1, double y1, double w,
            uint32_t colorRef) {
    // The lower bound avoids a division by zero when both ends coincide; the stroke is then a
    // round dot.
    const double dx = x1 - x0, dy = y1 - y0, length2 = std::max(dx * dx + dy * dy, 1e-9);
    blend(dc, box, colorRef, [&](double x, double y) {
        // t is the nearest point on the segment, 0 at the start and 1 at the end. Clamping it
        // measures distance from the end points beyond them, which rounds the ends.
        const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0, 1.0);
        const double ex = x - (x0 + t * dx), ey = y - (y0 + t * dy);
        // Compares squared distance with the squared half width, which saves a square root.
        return ex * ex + ey * ey <= w * w / 4;
    });
}
double diameter(const RECT& r) {
    return static_cast<double>(std::min(r.right - r.left, r.bottom - r.top));
}
} // namespace

void radioField(draw::GdiDc& dc, const RECT& r, bool enabled) {
    const double d = diameter(r);
    disc(dc, r, d / 2, GetSysColor(COLOR_BTNSHADOW));
    // A disc one pixel smaller in radius leaves the first one visible as a ring.
    disc(dc, r, d / 2 - 1, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
}

void radioDot(draw::GdiDc& dc, const RECT& r, int sysColor) {
    // A fifth of the diameter as radius, at least one pixel: a 13 pixel box gives 2.6.
    disc(dc, r, std::max(1.0, diameter(r) * 0.2), GetSysColor(sysColor));
}

void messageIcon(draw::GdiDc& dc, const RECT& r, UINT iconType) {
    // Points are measured from the top left corner and the large discs are centred in r, so the
    // two line up when r is square.
    const double d = diameter(r), left = r.left, top = r.top;
    // Points of the picture in sixteenths of its size.
    auto x = [&](double v) { return left + d * v / 16; };
    auto y = [&](double v) { return top + d * v / 16; };
    const uint32_t white = RGB(255, 255, 255), ink = RGB(35, 35, 35);
    switch (iconType & MB_ICONMASK) {
    case MB_ICONERROR: // error: a white cross on a red disc
        disc(dc, r, d / 2 - 1, RGB(200, 40, 40));
        stroke(dc, r, x(5.5), y(5.5), x(10.5), y(10.5), d / 10, white);
        stroke(dc, r, x(10.5), y(5.5), x(5.5), y(10.5), d / 10, white);
        return;
    case MB_ICONWARNING: { // warning: a dark exclamation mark on a yellow triangle
        const double ax = x(8), ay = y(1), bx = x(15.5), by = y(14.5), cx = x(0.5), cy = y(14.5);
        // The box is the whole of r; the test below decides which samples belong to the triangle.
        blend(dc, r, RGB(240, 185, 30), [&](double px, double py) {
            auto side = [](double x0, double y0, double x1, double y1, double px, double py) {
                return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
            };
            // The sign of each value tells on which side of an edge the point lies. Inside the
            // triangle the three agree, and accepting both signs makes the order of the corners
            // irrelevant.
            const double s0 = side(ax, ay, bx, by, px, py), s1 = side(bx, by, cx, cy, px, py),
                         s2 = side(cx, cy, ax, ay, px, py);
            return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
        });
        stroke(dc, r, x(8), y(5.5), x(8), y(9.5), d / 10, ink);
        disc(dc,
             RECT{static_cast<LONG>(x(7)), static_cast<LONG>(y(11)), static_cast<LONG>(x(9)),
                  static_cast<LONG>(y(13))},
             d / 18, ink);
        return;
    }
    case MB_ICONQUESTION: // question: a white question mark on a blue disc
        disc(dc, r, d / 2 - 1, RGB(40, 110, 200));
        stroke(dc, r, x(6), y(6), x(7), y(4.5), d / 10, white);
        stroke(dc, r, x(7), y(4.5), x(9), y(4.5), d / 10, white);
        stroke(dc, r, x(9), y(4.5), x(10), y(6), d / 10, white);
        stroke(dc, r, x(10), y(6), x(8), y(8), d / 10, white);
        stroke(dc, r, x(8), y(8), x(8), y(9.5), d / 10, white);
        disc(dc,
             RECT{static_cast<LONG>(x(7)), static_cast<LONG>(y(11)), static_cast<LONG>(x(9)),
                  static_cast<LONG>(y(13))},
             d / 18, white);
        return;
    // Also taken when the type carries no icon bits.
    default: // information: a white "i" on a blue disc
        disc(dc, r, d / 2 - 1, RGB(40, 110, 200));
        disc(dc,
             RECT{static_cast<LONG>(x(7)), static_cast<LONG>(y(3.5)), static_cast<LONG>(x(9)),
                  static_cast<LONG>(y(5.5))},
             d / 18, white);
        stroke(dc, r, x(8), y(7.5), x(8), y(12), d / 9, white);
        return;
    }
}

} // namespace afx_detail::paint
