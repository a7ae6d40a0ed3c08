/*
 * Computes rectangle overlaps, affine matrix rotation and inversion, transformed bounds and pixel
 * sizes for the drawing value types. The functions share no state: each works from its arguments
 * alone and reports an empty or singular case through its result.
 */
#include "windowsystem/draw/DrawTypes.h"

#include <algorithm>
#include <numbers>

namespace draw {

RectI intersect(const RectI& a, const RectI& b) {
    RectI r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet give crossed edges: 0..10 and 20..30 yield left 20, right 10.
    // Returning zeros gives such cases one common form.
    if (r.isEmpty())
        return {};
    return r;
}

RectF intersect(const RectF& a, const RectF& b) {
    RectF r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
    if (r.isEmpty())
        return {};
    return r;
}

Matrix3x2F Matrix3x2F::rotation(float degrees, PointF centre) {
    const double a = degrees * std::numbers::pi / 180.0;
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    // Rotate about the centre: translate to the origin, turn, translate back.
    return Matrix3x2F::translation(-centre.x, -centre.y) * Matrix3x2F{c, s, -s, c, 0, 0} *
           Matrix3x2F::translation(centre.x, centre.y);
}

// The out matrix must be a different object, because its fields are written while this one is
// still being read. Scale 2 with dx 10 has determinant 4 and inverts to scale 0.5 with dx -5.
bool Matrix3x2F::invert(Matrix3x2F& out) const {
    const double det = static_cast<double>(m11) * m22 - static_cast<double>(m12) * m21;
    if (det == 0 || !std::isfinite(det)) {
        out = Matrix3x2F{};
        return false;
    }
    const double i = 1.0 / det;
    out.m11 = static_cast<float>(m22 * i);
    out.m12 = static_cast<float>(-m12 * i);
    out.m21 = static_cast<float>(-m21 * i);
    out.m22 = static_cast<float>(m11 * i);
    out.dx = static_cast<float>((static_cast<double>(m21) * dy - static_cast<double>(m22) * dx) * i);
    out.dy = static_cast<float>((static_cast<double>(m12) * dx - static_cast<double>(m11) * dy) * i);
    return true;
}

// Checks all four corners, since a rotation or a negative scale can make a different corner the
// outermost one on each side.
RectF transformBounds(const Matrix3x2F& m, const RectF& r) {
    const PointF p[4] = {m.transformPoint({r.left, r.top}), m.transformPoint({r.right, r.top}),
                         m.transformPoint({r.left, r.bottom}), m.transformPoint({r.right, r.bottom})};
    RectF out{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const PointF& q : p) {
        out.left = std::min(out.left, q.x);
        out.top = std::min(out.top, q.y);
        out.right = std::max(out.right, q.x);
        out.bottom = std::max(out.bottom, q.y);
    }
    return out;
}

uint32_t bytesPerPixel(PixelFormat format) {
    switch (format) {
    case PixelFormat::bgra8:
    case PixelFormat::rgba8:
        return 4;
    case PixelFormat::rgba16:
        return 8;
    case PixelFormat::rgbaFloat:
        return 16;
    case PixelFormat::a8:
        return 1;
    default:
        return 0;
    }
}

} // namespace draw
