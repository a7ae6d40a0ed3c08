#pragma once
// Geometries and stroke styles: rectangles, rounded rectangles, ellipses and
// paths of lines, Bezier curves and elliptical arcs, filled or stroked by a
// device context; stroke styles with caps, joins and dash patterns.

#include <memory>
#include <vector>

#include "windowsystem/draw/DrawTypes.h"

typedef struct _cairo cairo_t;

namespace draw {

/// A shape in drawing space.
class Geometry {
public:
    virtual ~Geometry();
    /// Appends the shape to the current path of a Cairo context (whose transform is already set). Hollow
    /// figures are left out when `forFill` is set. Used by the drawing layer itself.
    virtual void appendTo(cairo_t* cr, bool forFill) const = 0;
    /// Fill rule of the shape.
    virtual FillMode fillMode() const { return FillMode::winding; }
    /// Bounds of the shape after a transform (null: none); an empty shape gives an empty rectangle.
    RectF bounds(const Matrix3x2F* transform = nullptr) const;
    /// Whether a point lies inside the filled shape (after the transform, when given).
    bool fillContainsPoint(PointF point, const Matrix3x2F* transform = nullptr) const;
};

class RectangleGeometry : public Geometry {
public:
    explicit RectangleGeometry(const RectF& rect) : _rect(rect) {}
    void appendTo(cairo_t* cr, bool forFill) const override;
    const RectF& rect() const { return _rect; }

private:
    RectF _rect;
};

class RoundedRectangleGeometry : public Geometry {
public:
    explicit RoundedRectangleGeometry(const RoundedRect& rect) : _rect(rect) {}
    void appendTo(cairo_t* cr, bool forFill) const override;

private:
    RoundedRect _rect;
};

class EllipseGeometry : public Geometry {
public:
    explicit EllipseGeometry(const Ellipse& ellipse) : _ellipse(ellipse) {}
    void appendTo(cairo_t* cr, bool forFill) const override;

private:
    Ellipse _ellipse;
};

/// Adds a rectangle, rounded rectangle or ellipse to a Cairo path.
void appendRectangle(cairo_t* cr, const RectF& rect);
void appendRoundedRectangle(cairo_t* cr, const RoundedRect& rect);
void appendEllipse(cairo_t* cr, const Ellipse& ellipse);

struct BezierSegment {
    PointF point1, point2, point3;
};
struct QuadraticBezierSegment {
    PointF point1, point2;
};
struct ArcSegment {
    PointF point;            ///< end point
    SizeF size;              ///< radii
    float rotationAngle = 0; ///< degrees
    SweepDirection sweepDirection = SweepDirection::clockwise;
    ArcSize arcSize = ArcSize::small;
};

class PathGeometry;

/// Receives the figures of a path geometry; made by PathGeometry::open and finished by close.
class GeometrySink {
public:
    explicit GeometrySink(PathGeometry& path) : _path(path) {}
    void setFillMode(FillMode mode);
    void beginFigure(PointF start, FigureBegin begin);
    void addLine(PointF point);
    void addLines(const PointF* points, uint32_t count);
    void addBezier(const BezierSegment& bezier);
    void addQuadraticBezier(const QuadraticBezierSegment& bezier);
    void addArc(const ArcSegment& arc);
    void endFigure(FigureEnd end);
    /// Ends the description: wrongState when a figure is still open or the sink was closed before.
    HResult close();

private:
    PathGeometry& _path;
    bool _inFigure = false;
    bool _closed = false;
    PointF _current;
};

/// A path of figures. It is described once through its sink; afterwards it cannot change.
class PathGeometry : public Geometry {
public:
    /// The sink that describes the path; wrongState (out left null) when the path was opened before.
    HResult open(std::unique_ptr<GeometrySink>& sink);
    void appendTo(cairo_t* cr, bool forFill) const override;
    FillMode fillMode() const override { return _fillMode; }
    uint32_t figureCount() const;
    bool isClosed() const { return _closed; }

private:
    friend class GeometrySink;
    enum class Op : uint8_t { begin, line, cubic, close, end };
    struct Command {
        Op op;
        bool hollow;
        PointF p[3];
    };
    std::vector<Command> _commands;
    FillMode _fillMode = FillMode::alternate;
    bool _opened = false;
    bool _closed = false;
};

/// How strokes end, join and dash. Dash lengths and the offset are in multiples of the stroke width.
struct StrokeStyleProperties {
    CapStyle startCap = CapStyle::flat;
    CapStyle endCap = CapStyle::flat;
    CapStyle dashCap = CapStyle::flat;
    LineJoin lineJoin = LineJoin::miter;
    float miterLimit = 10.0f;
    DashStyle dashStyle = DashStyle::solid;
    float dashOffset = 0;
};

/// Caps, join and dashes of strokes. One cap is drawn at every end of every dash: the start cap (the three
/// caps are the same everywhere the program strokes, or differ only where nothing is dashed).
class StrokeStyle {
public:
    /// invalidArg for a custom dash style without dashes or dashes given to another style.
    static HResult create(const StrokeStyleProperties& properties, const float* dashes, uint32_t count,
                          Ref<StrokeStyle>& out);
    const StrokeStyleProperties& properties() const { return _properties; }
    const std::vector<float>& dashes() const { return _dashes; }
    /// Sets line cap, join, miter limit and dashes of a Cairo context for a stroke of this width.
    void applyTo(cairo_t* cr, float width) const;
    /// The plain stroke (flat caps, miter joins, solid) set on a Cairo context.
    static void applyDefault(cairo_t* cr, float width);

private:
    StrokeStyleProperties _properties;
    std::vector<float> _dashes;
};

} // namespace draw
