#pragma once
// The reference rasterisation the brush tests compare painted canvases with: the distance of a pixel to
// a polyline, and the coverage of a hard brush along it.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "display/tools/BrushEngine.h"

namespace brushref {

inline uint16_t at(const CSelectedRegion& r, int64_t x, int64_t y) {
    return reinterpret_cast<const uint16_t*>(r.mask().image().pixelAddress(x - r.left(), y - r.top()))[0];
}

inline double distanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

inline double distanceToPath(double x, double y, const std::vector<__XTValue2DF>& path) {
    double d = 1e9;
    for (size_t i = 1; i < path.size(); ++i)
        d = std::min(d, distanceToSegment(x, y, path[i - 1].x, path[i - 1].y, path[i].x, path[i].y));
    return d;
}

struct Coverage {
    int64_t insideMissing = 0;  // pixels that must be painted but are not
    int64_t outsidePainted = 0; // pixels that must stay empty but are not
    int64_t painted = 0;
    int64_t reference = 0; // pixels within the radius of the path
};

/// Compares a hard-brush canvas with the path's reference rasterisation: every pixel nearer than
/// radius - slack is fully painted, none farther than radius + deviation is touched, and the painted area
/// matches the pixels within the radius.
inline Coverage compare(const CSelectedRegion& canvas, const std::vector<__XTValue2DF>& path, double radius,
                        double slack, double deviation) {
    Coverage c;
    for (int64_t y = 0; y < canvas.mask().height(); ++y)
        for (int64_t x = 0; x < canvas.mask().width(); ++x) {
            const double d = distanceToPath(static_cast<double>(x), static_cast<double>(y), path);
            const uint16_t v = at(canvas, x, y);
            c.painted += v > 0;
            c.reference += d <= radius;
            if (d <= radius - slack && v != 65535)
                ++c.insideMissing;
            if (d > radius + deviation && v != 0)
                ++c.outsidePainted;
        }
    return c;
}

inline BRUSH_SETTINGS hardBrush() {
    BRUSH_SETTINGS s;
    InitBrushSettings(s);
    s.feather = 0; // a disc of radius R0 with a hard edge
    return s;
}

} // namespace brushref
