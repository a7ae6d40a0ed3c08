/*
 * Turns shapes into Cairo paths and uses those paths for bounds and hit tests, run on a throwaway
 * context. A path geometry is recorded through a sink as a list of commands: open hands out the
 * sink once, figures are begun, extended and ended, and close finishes the recording. Arcs and
 * quadratic curves are converted to cubics while recording, so replaying needs only moves, lines,
 * cubics and closes. Stroke styles are translated to Cairo's line settings, with dash lengths
 * scaled by the line width.
 */
#include "windowsystem/draw/Geometry.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace draw {

namespace {

/// A scratch Cairo context for path queries (extents and hit tests do not depend on a surface's size).
struct ScratchCairo {
    ScratchCairo() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        cr = cairo_create(surface);
    }
    ~ScratchCairo() {
        // The context holds its own reference to the surface, so both have to be released.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
};

void setMatrix(cairo_t* cr, const Matrix3x2F* m) {
    if (!m) {
        cairo_identity_matrix(cr);
        return;
    }
    cairo_matrix_t cm;
    // Cairo takes the coefficients in this same order, giving x' = m11 * x + m21 * y + dx and y' =
    // m12 * x + m22 * y + dy.
    cairo_matrix_init(&cm, m->m11, m->m12, m->m21, m->m22, m->dx, m->dy);
    cairo_set_matrix(cr, &cm);
}

cairo_line_cap_t capOf(CapStyle c) {
    switch (c) {
    case CapStyle::square:
        return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::round:
    // Cairo has no triangular cap, so round stands in for it.
    case CapStyle::triangle:
        return CAIRO_LINE_CAP_ROUND;
    default:
        return CAIRO_LINE_CAP_BUTT;
    }
}

cairo_line_join_t joinOf(LineJoin j) {
    switch (j) {
    case LineJoin::bevel:
        return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::round:
        return CAIRO_LINE_JOIN_ROUND;
    default:
        return CAIRO_LINE_JOIN_MITER;
    }
}

} // namespace

Geometry::~Geometry() = default;

RectF Geometry::bounds(const Matrix3x2F* transform) const {
    ScratchCairo s;
    setMatrix(s.cr, transform);
    appendTo(s.cr, true);
    // Cairo stores path points already transformed, so returning to identity afterwards makes the
    // extents come out in the transformed coordinates. Resetting before appendTo would lose the
    // transform.
    cairo_identity_matrix(s.cr);
    double x0, y0, x1, y1;
    cairo_path_extents(s.cr, &x0, &y0, &x1, &y1);
    // Both sides must be empty to count as no bounds. A horizontal line from (0, 0) to (10, 0) has
    // no height but still reports its width.
    if (x1 <= x0 && y1 <= y0)
        return {};
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
}

bool Geometry::fillContainsPoint(PointF point, const Matrix3x2F* transform) const {
    ScratchCairo s;
    setMatrix(s.cr, transform);
    // The path is built for filling, so hollow figures never contain a point. As in bounds, the
    // identity that follows means the point is compared in transformed coordinates.
    appendTo(s.cr, true);
    cairo_identity_matrix(s.cr);
    cairo_set_fill_rule(s.cr, fillMode() == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                                : CAIRO_FILL_RULE_WINDING);
    return cairo_in_fill(s.cr, point.x, point.y) != 0;
}

void appendRectangle(cairo_t* cr, const RectF& r) {
    cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void appendRoundedRectangle(cairo_t* cr, const RoundedRect& rr) {
    const RectF& r = rr.rect;
    const double w = r.right - r.left, h = r.bottom - r.top;
    // Radii are limited to half of each side so that opposite corners cannot overlap: 40 by 20
    // with radii of 30 is drawn with 20 and 10. If either radius ends up zero the corners are
    // square.
    const double rx = std::clamp<double>(rr.radiusX, 0.0, std::abs(w) / 2);
    const double ry = std::clamp<double>(rr.radiusY, 0.0, std::abs(h) / 2);
    if (rx <= 0 || ry <= 0) {
        appendRectangle(cr, r);
        return;
    }
    // Quarter ellipses at the corners, drawn as circles in a scaled space.
    const double k = 0.5522847498307936; // cubic approximation of a quarter circle
    const double l = r.left, t = r.top, rt = r.right, b = r.bottom;
    cairo_new_sub_path(cr);
    // The outline starts just after the top left corner and runs along the top, right, bottom and
    // left edges. Each corner's control points lie k of a radius from its ends towards the corner.
    cairo_move_to(cr, l + rx, t);
    cairo_line_to(cr, rt - rx, t);
    cairo_curve_to(cr, rt - rx + k * rx, t, rt, t + ry - k * ry, rt, t + ry);
    cairo_line_to(cr, rt, b - ry);
    cairo_curve_to(cr, rt, b - ry + k * ry, rt - rx + k * rx, b, rt - rx, b);
    cairo_line_to(cr, l + rx, b);
    cairo_curve_to(cr, l + rx - k * rx, b, l, b - ry + k * ry, l, b - ry);
    cairo_line_to(cr, l, t + ry);
    cairo_curve_to(cr, l, t + ry - k * ry, l + rx - k * rx, t, l + rx, t);
    cairo_close_path(cr);
}

void appendEllipse(cairo_t* cr, const Ellipse& e) {
    const double k = 0.5522847498307936;
    const double cx = e.point.x, cy = e.point.y, rx = e.radiusX, ry = e.radiusY;
    cairo_new_sub_path(cr);
    // Four quarter curves start at the rightmost point and pass through the greatest y first, each
    // ending where the next begins.
    cairo_move_to(cr, cx + rx, cy);
    cairo_curve_to(cr, cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cairo_curve_to(cr, cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cairo_curve_to(cr, cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    cairo_curve_to(cr, cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    cairo_close_path(cr);
}

// The flag for filling is ignored here and in the next two shapes, since only path geometries have
// hollow figures.
void RectangleGeometry::appendTo(cairo_t* cr, bool) const {
    appendRectangle(cr, _rect);
}

void RoundedRectangleGeometry::appendTo(cairo_t* cr, bool) const {
    appendRoundedRectangle(cr, _rect);
}

void EllipseGeometry::appendTo(cairo_t* cr, bool) const {
    appendEllipse(cr, _ellipse);
}

// ---- path geometry ----

HResult PathGeometry::open(std::unique_ptr<GeometrySink>& sink) {
    sink.reset();
    // The flag is never cleared, so a geometry can be recorded once only; a second open fails even
    // after the first sink was closed.
    if (_opened)
        return hr::wrongState;
    _opened = true;
    sink = std::make_unique<GeometrySink>(*this);
    return hr::ok;
}

uint32_t PathGeometry::figureCount() const {
    return static_cast<uint32_t>(std::count_if(_commands.begin(), _commands.end(),
                                               [](const Command& c) { return c.op == Op::begin; }));
}

void PathGeometry::appendTo(cairo_t* cr, bool forFill) const {
    bool skip = false;
    for (const Command& c : _commands) {
        if (c.op == Op::begin) {
            // A hollow figure is left out of fills but kept for strokes. The decision holds for
            // all commands up to the next begin.
            skip = forFill && c.hollow;
            if (!skip) {
                cairo_new_sub_path(cr);
                cairo_move_to(cr, c.p[0].x, c.p[0].y);
            }
            continue;
        }
        if (skip)
            continue;
        switch (c.op) {
        case Op::line:
            cairo_line_to(cr, c.p[0].x, c.p[0].y);
            break;
        case Op::cubic:
            cairo_curve_to(cr, c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y);
            break;
        case Op::close:
            cairo_close_path(cr);
            break;
        // The end command draws nothing, so a figure without a close command stays open when
        // stroked.
        default:
            break;
        }
    }
}

void GeometrySink::setFillMode(FillMode mode) {
    if (!_closed)
        _path._fillMode = mode;
}

void GeometrySink::beginFigure(PointF start, FigureBegin begin) {
    // A figure started inside another, or after close, is ignored without an error; the commands
    // of the current figure are left intact.
    if (_closed || _inFigure)
        return;
    _inFigure = true;
    // The current point has to follow every segment, because arcs and quadratic curves are
    // computed from where the last one ended.
    _current = start;
    _path._commands.push_back({PathGeometry::Op::begin, begin == FigureBegin::hollow, {start}});
}

void GeometrySink::addLine(PointF point) {
    if (!_inFigure)
        return;
    _path._commands.push_back({PathGeometry::Op::line, false, {point}});
    _current = point;
}

void GeometrySink::addLines(const PointF* points, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        addLine(points[i]);
}

void GeometrySink::addBezier(const BezierSegment& b) {
    if (!_inFigure)
        return;
    _path._commands.push_back({PathGeometry::Op::cubic, false, {b.point1, b.point2, b.point3}});
    _current = b.point3;
}

void GeometrySink::addQuadraticBezier(const QuadraticBezierSegment& q) {
    // The cubic with the same curve: control points two thirds of the way to the quadratic's.
    const PointF p0 = _current;
    // For a start at (0, 0), a control point at (3, 3) and an end at (6, 0), the cubic's control
    // points are (2, 2) and (4, 2).
    const PointF c1{p0.x + 2.0f / 3.0f * (q.point1.x - p0.x), p0.y + 2.0f / 3.0f * (q.point1.y - p0.y)};
    const PointF c2{q.point2.x + 2.0f / 3.0f * (q.point1.x - q.point2.x),
                    q.point2.y + 2.0f / 3.0f * (q.point1.y - q.point2.y)};
    addBezier({c1, c2, q.point2});
}

void GeometrySink::addArc(const ArcSegment& arc) {
    if (!_inFigure)
        return;
    // Endpoint to centre form of an elliptical arc, then cubic pieces of at most a quarter turn.
    const double x1 = _current.x, y1 = _current.y, x2 = arc.point.x, y2 = arc.point.y;
    double rx = std::abs(arc.size.width), ry = std::abs(arc.size.height);
    if ((x1 == x2 && y1 == y2))
        return;
    if (rx == 0 || ry == 0) {
        addLine(arc.point);
        return;
    }
    const double phi = arc.rotationAngle * std::numbers::pi / 180.0;
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double dx2 = (x1 - x2) / 2, dy2 = (y1 - y2) / 2;
    // Half the chord between the endpoints, rotated into the ellipse's own axes, where the centre
    // is easier to solve for.
    const double x1p = cp * dx2 + sp * dy2, y1p = -sp * dx2 + cp * dy2;
    const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
    // Radii too small to reach both endpoints are enlarged by the same factor until they just fit.
    // A chord of 20 with radii of 5 gives lambda = 100 / 25 = 4, so both radii become 10.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // After enlarging the radii the numerator should be zero, but rounding can make it slightly
    // negative; the limit keeps the square root from returning NaN.
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
    const bool large = arc.arcSize == ArcSize::large;
    const bool sweep = arc.sweepDirection == SweepDirection::clockwise;
    // Two ellipses of this size pass through both endpoints, with centres on opposite sides of the
    // chord. The sign picks the one that matches the requested size and direction.
    if (large == sweep)
        coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = cp * cxp - sp * cyp + (x1 + x2) / 2, cy = sp * cxp + cp * cyp + (y1 + y2) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double dtheta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // atan2 gives the shorter turn, which may run the wrong way. A full turn is then added or
    // taken off: -90 degrees with a clockwise sweep becomes 270.
    if (!sweep && dtheta > 0)
        dtheta -= 2 * std::numbers::pi;
    else if (sweep && dtheta < 0)
        dtheta += 2 * std::numbers::pi;
    // The tiny deduction keeps rounding from adding a piece at exact quarter turns, so 180 degrees
    // gives two pieces and 270 gives three.
    const int pieces =
        std::max(1, static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = dtheta / pieces;
    // Control point distance for a piece of this angle on a unit circle. A quarter turn gives 4/3
    // * tan(22.5°), about 0.5523, the constant used by the ellipse above; a negative step makes it
    // negative and so reverses the direction.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    // Takes an angle and an offset on the unit circle, scales by the radii, rotates by phi and
    // moves to the centre.
    auto point = [&](double t, double ox, double oy) {
        const double ex = rx * (std::cos(t) + ox), ey = ry * (std::sin(t) + oy);
        return PointF{static_cast<float>(cp * ex - sp * ey + cx), static_cast<float>(sp * ex + cp * ey + cy)};
    };
    for (int i = 0; i < pieces; ++i) {
        const double a = theta1 + step * i, b = a + step;
        const PointF c1 = point(a, -k * std::sin(a), k * std::cos(a));
        const PointF c2 = point(b, k * std::sin(b), -k * std::cos(b));
        PointF end = point(b, 0, 0);
        // The last piece ends on the caller's exact point, so rounding leaves no gap before the
        // next segment.
        if (i == pieces - 1)
            end = arc.point;
        addBezier({c1, c2, end});
    }
}

void GeometrySink::endFigure(FigureEnd end) {
    if (!_inFigure)
        return;
    // The close command must come before the end command, while the figure is still the one being
    // replayed.
    if (end == FigureEnd::closed)
        _path._commands.push_back({PathGeometry::Op::close, false, {}});
    _path._commands.push_back({PathGeometry::Op::end, false, {}});
    _inFigure = false;
}

HResult GeometrySink::close() {
    // Closing with a figure still open, or a second time, fails and changes nothing.
    if (_closed || _inFigure)
        return hr::wrongState;
    _closed = true;
    _path._closed = true;
    return hr::ok;
}

// ---- stroke style ----

HResult StrokeStyle::create(const StrokeStyleProperties& properties, const float* dashes, uint32_t count,
                            Ref<StrokeStyle>& out) {
    out.reset();
    const bool custom = properties.dashStyle == DashStyle::custom;
    // Dash lengths must be given for the custom style and for no other: custom with a count of 0
    // is refused, and so is a solid style that comes with dashes.
    if (custom != (dashes != nullptr && count > 0))
        return hr::invalidArg;
    auto s = std::make_shared<StrokeStyle>();
    s->_properties = properties;
    switch (properties.dashStyle) {
    // Entries alternate between drawn and skipped lengths, in multiples of the line width. Solid
    // falls to the default case and keeps the list empty.
    case DashStyle::dash:
        s->_dashes = {2, 2};
        break;
    case DashStyle::dot:
        s->_dashes = {0, 2};
        break;
    case DashStyle::dashDot:
        s->_dashes = {2, 2, 0, 2};
        break;
    case DashStyle::dashDotDot:
        s->_dashes = {2, 2, 0, 2, 0, 2};
        break;
    case DashStyle::custom:
        s->_dashes.assign(dashes, dashes + count);
        break;
    default:
        break;
    }
    out = std::move(s);
    return hr::ok;
}

void StrokeStyle::applyTo(cairo_t* cr, float width) const {
    cairo_set_line_width(cr, width);
    // Cairo has one cap setting for both ends of a line, and the start cap supplies it.
    cairo_set_line_cap(cr, capOf(_properties.startCap));
    cairo_set_line_join(cr, joinOf(_properties.lineJoin));
    // The limit here is on the miter length over half the width; Cairo's is over the whole width.
    cairo_set_miter_limit(cr, std::max(1.0, _properties.miterLimit / 2.0));
    double sum = 0;
    std::vector<double> d;
    for (float v : _dashes) {
        // Scaling makes the pattern grow with the line: {2, 2} at a width of 3 is 6 drawn and 6
        // skipped. Negative lengths become zero, since Cairo treats them as an error.
        d.push_back(std::max(0.0f, v) * width);
        sum += d.back();
    }
    // A pattern made only of zeros would also put the context into an error state, so such a line
    // is drawn solid.
    if (!d.empty() && sum > 0)
        cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), _properties.dashOffset * width);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
}

// Sets everything applyTo sets, so a style applied earlier to the same context does not carry
// over.
void StrokeStyle::applyDefault(cairo_t* cr, float width) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 5.0);
    cairo_set_dash(cr, nullptr, 0, 0);
}

} // namespace draw
