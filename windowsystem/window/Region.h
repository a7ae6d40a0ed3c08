#pragma once
// Regions of the window layer: sets of pixels held as disjoint rectangles in y-x bands.

#include <vector>

#include "windowsystem/window/WinTypes.h"

namespace winlayer {

/// A set of pixels: disjoint rectangles sorted by top then left, grouped in bands of equal top
/// and bottom, with vertically touching bands of equal spans merged.
class Region {
public:
    Region() = default;
    explicit Region(const RECT& r);

    bool empty() const { return _rects.empty(); }
    const std::vector<RECT>& rects() const { return _rects; }
    /// Bounding rectangle (all zero when empty).
    RECT bounds() const;
    /// NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int kind() const;
    void offset(int dx, int dy);
    bool contains(int x, int y) const;
    bool operator==(const Region& o) const { return _rects == o._rects; }

    /// a op b for RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF.
    static Region combine(const Region& a, const Region& b, int op);
    Region intersected(const RECT& r) const { return combine(*this, Region(r), RGN_AND); }
    Region united(const Region& o) const { return combine(*this, o, RGN_OR); }
    Region subtracted(const Region& o) const { return combine(*this, o, RGN_DIFF); }
    /// A rectangle with corners cut by ellipses of the given width and height.
    static Region roundRect(const RECT& r, int ellipseWidth, int ellipseHeight);

private:
    /// Builds the canonical form from per-row-band spans.
    void _append(int top, int bottom, const std::vector<std::pair<int, int>>& spans);
    std::vector<RECT> _rects;
};

/// Intersection of two rectangles; empty (all zero) when they do not meet.
RECT intersectRects(const RECT& a, const RECT& b);
inline bool rectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace winlayer
