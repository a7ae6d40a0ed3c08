/*
 * Does set arithmetic on pixel areas stored as rectangles in horizontal bands. To combine two
 * regions, the code cuts the plane at every top and bottom edge of both, reduces each resulting
 * band to x spans, applies the operation to those spans, and appends the result to a new region.
 * Bands must be appended from top to bottom, because each is compared only with the rectangles
 * stored last. Rounded rectangles take the same append path, one pixel row at a time.
 */
#include "windowsystem/window/Region.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace winlayer {

namespace {

using Spans = std::vector<std::pair<int, int>>;

/// Spans of the rectangles of `rects` that cover the band [y0, y1); the rectangles of a region
/// never cross a band edge of the union of edges, so covering means top <= y0 and bottom >= y1.
Spans spansIn(const std::vector<RECT>& rects, int y0, int y1) {
    Spans out;
    for (const RECT& r : rects)
        if (r.top <= y0 && r.bottom >= y1)
            out.emplace_back(r.left, r.right);
    // Sorting by left edge lets one pass join spans that touch or overlap: (0,5) and (5,9) become
    // (0,9).
    std::sort(out.begin(), out.end());
    Spans merged;
    for (auto& s : out) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    return merged;
}

bool inside(const Spans& spans, int x) {
    for (auto& s : spans)
        if (x >= s.first && x < s.second)
            return true;
    return false;
}

// Cuts the x axis at every span end of both inputs. No span starts or stops between two
// neighbouring cuts, so testing the left cut decides the whole piece. For a = (0,10), b = (4,6)
// and RGN_DIFF the cuts are 0, 4, 6, 10, and (0,4) and (6,10) remain.
Spans combineSpans(const Spans& a, const Spans& b, int op) {
    std::vector<int> xs;
    for (auto& s : a) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    for (auto& s : b) {
        xs.push_back(s.first);
        xs.push_back(s.second);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    Spans out;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
        bool ia = inside(a, xs[i]), ib = inside(b, xs[i]);
        bool keep = false;
        switch (op) {
        case RGN_AND:
            keep = ia && ib;
            break;
        case RGN_OR:
            keep = ia || ib;
            break;
        case RGN_XOR:
            keep = ia != ib;
            break;
        case RGN_DIFF:
            keep = ia && !ib;
            break;
        // Any other operation keeps nothing, so the combined region comes out empty.
        default:
            break;
        }
        if (!keep)
            continue;
        // Adjoining kept pieces are joined, so equal coverage gives equal spans, which the band
        // merge in _append compares.
        if (!out.empty() && out.back().second == xs[i])
            out.back().second = xs[i + 1];
        else
            out.emplace_back(xs[i], xs[i + 1]);
    }
    return out;
}

} // namespace

RECT intersectRects(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    // Rectangles that merely share an edge count as not meeting, since right and bottom are
    // exclusive.
    if (rectEmpty(r))
        return RECT{};
    return r;
}

Region::Region(const RECT& r) {
    // An empty or inverted rectangle is not stored, so an empty list remains the sole sign of an
    // empty region.
    if (!rectEmpty(r))
        _rects.push_back(r);
}

RECT Region::bounds() const {
    if (_rects.empty())
        return RECT{};
    RECT b = _rects.front();
    for (const RECT& r : _rects) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

int Region::kind() const {
    if (_rects.empty())
        return NULLREGION;
    return _rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::offset(int dx, int dy) {
    for (RECT& r : _rects) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
}

bool Region::contains(int x, int y) const {
    for (const RECT& r : _rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return true;
    return false;
}

// Keeps the form canonical, which operator== and kind() rely on: a plain rectangle built from
// several bands ends up as one entry.
void Region::_append(int top, int bottom, const Spans& spans) {
    if (spans.empty() || bottom <= top)
        return;
    // Merge with the previous band when it touches and has the same spans.
    size_t n = spans.size();
    if (_rects.size() >= n) {
        size_t start = _rects.size() - n;
        bool same = _rects[start].bottom == top;
        for (size_t i = 0; same && i < n; ++i) {
            const RECT& r = _rects[start + i];
            same = r.left == spans[i].first && r.right == spans[i].second && r.top == _rects[start].top &&
                   r.bottom == top;
        }
        // The band must be exactly those n rectangles (nothing of the same band before them).
        if (same && start > 0 && _rects[start - 1].top == _rects[start].top)
            same = false;
        if (same) {
            for (size_t i = 0; i < n; ++i)
                _rects[start + i].bottom = bottom;
            return;
        }
    }
    for (auto& s : spans)
        _rects.push_back(RECT{s.first, top, s.second, bottom});
}

Region Region::combine(const Region& a, const Region& b, int op) {
    std::vector<int> ys;
    for (const RECT& r : a._rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    for (const RECT& r : b._rects) {
        ys.push_back(r.top);
        ys.push_back(r.bottom);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    // The result is built separately, so a and b are unchanged while they are read.
    Region out;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        Spans sa = spansIn(a._rects, ys[i], ys[i + 1]);
        Spans sb = spansIn(b._rects, ys[i], ys[i + 1]);
        out._append(ys[i], ys[i + 1], combineSpans(sa, sb, op));
    }
    return out;
}

Region Region::roundRect(const RECT& r, int ellipseWidth, int ellipseHeight) {
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return Region();
    ellipseWidth = std::min(std::abs(ellipseWidth), w);
    ellipseHeight = std::min(std::abs(ellipseHeight), h);
    if (ellipseWidth < 2 || ellipseHeight < 2)
        return Region(r);
    const double a = ellipseWidth / 2.0, b = ellipseHeight / 2.0;
    Region out;
    for (int row = 0; row < h; ++row) {
        // Distance of the row's centre from the nearer horizontal edge's ellipse centre.
        double yc = row + 0.5;
        double fromEdge = std::min(yc, h - yc);
        int inset = 0;
        // Only rows within half an ellipse height of the top or bottom are inset. For a 10 x 10
        // rectangle and ellipse, row 0 has dy 0.9 and inset 3, leaving x 3 to 7.
        if (fromEdge < b) {
            double dy = (b - fromEdge) / b;
            inset = static_cast<int>(std::lround(a - a * std::sqrt(std::max(0.0, 1.0 - dy * dy))));
        }
        // A narrow shape can lose a whole row: width 2 with a 2 x 10 ellipse gives row 0 an inset
        // of 1, leaving no pixels.
        if (2 * inset >= w)
            continue;
        out._append(r.top + row, r.top + row + 1, Spans{{r.left + inset, r.right - inset}});
    }
    return out;
}

} // namespace winlayer
