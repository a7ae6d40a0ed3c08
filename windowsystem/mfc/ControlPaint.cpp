// The controls' pictures: flat fields, raised faces, frames, marks and text in the system colours.
#include <algorithm>
#include <cmath>

#include "windowsystem/mfc/controls_pvt.h"

namespace afx_detail::paint {

draw::RectI rectI(const RECT& r) {
    return draw::RectI{static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
                       static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}

void fillRgb(draw::GdiDc& dc, const RECT& r, uint32_t colorRef) {
    if (r.right > r.left && r.bottom > r.top)
        dc.fillSolidRect(rectI(r), colorRef);
}

void fill(draw::GdiDc& dc, const RECT& r, int sysColor) {
    fillRgb(dc, r, GetSysColor(sysColor));
}

namespace {
void edges(draw::GdiDc& dc, const RECT& r, uint32_t topLeft, uint32_t bottomRight) {
    if (r.right - r.left < 2 || r.bottom - r.top < 2)
        return;
    fillRgb(dc, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    fillRgb(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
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
    const LONG size = std::max<LONG>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
    const LONG cx = (r.left + r.right) / 2, top = (r.top + r.bottom) / 2 - size / 2;
    for (LONG i = 0; i < size; ++i)
        fillRgb(dc, RECT{cx - size + i, top + i, cx + size - i, top + i + 1}, c);
}

void checkMark(draw::GdiDc& dc, const RECT& r, int sysColor) {
    const uint32_t c = GetSysColor(sysColor);
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    const LONG s = std::max<LONG>(1, std::min(w, h) / 8);
    // A short stroke down to the right, then a long one up to the right.
    const LONG x0 = r.left + w / 5, y0 = r.top + h / 2;
    const LONG xm = r.left + w * 2 / 5, ym = r.top + h * 7 / 10;
    const LONG x1 = r.right - w / 5, y1 = r.top + h / 4;
    for (LONG x = x0; x <= xm; ++x) {
        const LONG y = y0 + (ym - y0) * (x - x0) / std::max<LONG>(1, xm - x0);
        fillRgb(dc, RECT{x, y - s, x + s, y + s}, c);
    }
    for (LONG x = xm; x <= x1; ++x) {
        const LONG y = ym + (y1 - ym) * (x - xm) / std::max<LONG>(1, x1 - xm);
        fillRgb(dc, RECT{x, y - s, x + s, y + s}, c);
    }
}

namespace {
/// Blends a disc of radius `r` centred in the rectangle, its edge pixels by their covered share (4 x 4
/// samples each).
void disc(draw::GdiDc& dc, const RECT& box, double r, uint32_t colorRef) {
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const uint32_t rgb = ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
    for (int y = static_cast<int>(std::floor(cy - r)); y < static_cast<int>(std::ceil(cy + r)); ++y)
        for (int x = static_cast<int>(std::floor(cx - r)); x < static_cast<int>(std::ceil(cx + r)); ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    inside += dx * dx + dy * dy <= r * r ? 1 : 0;
                }
            if (inside > 0)
                dc.fillRect(draw::RectF{static_cast<float>(x), static_cast<float>(y),
                                        static_cast<float>(x + 1), static_cast<float>(y + 1)},
                            (static_cast<uint32_t>(inside * 255 / 16) << 24) | rgb);
        }
}
double diameter(const RECT& r) {
    return static_cast<double>(std::min(r.right - r.left, r.bottom - r.top));
}
} // namespace

void radioField(draw::GdiDc& dc, const RECT& r, bool enabled) {
    const double d = diameter(r);
    disc(dc, r, d / 2, GetSysColor(COLOR_BTNSHADOW));
    disc(dc, r, d / 2 - 1, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
}

void radioDot(draw::GdiDc& dc, const RECT& r, int sysColor) {
    disc(dc, r, std::max(1.0, diameter(r) * 0.2), GetSysColor(sysColor));
}

} // namespace afx_detail::paint
