#pragma once
// Brushes: what fills and strokes paint with. A solid colour, a bitmap (tiled,
// clamped or mirrored, with its own transform) and a linear gradient. Every
// brush has an opacity and a transform from brush space to drawing space.

#include <vector>

#include "windowsystem/draw/DrawTypes.h"

namespace draw {

class Bitmap;

/// Opacity and transform of a brush at creation.
struct BrushProperties {
    float opacity = 1.0f;
    Matrix3x2F transform;
};

class Brush {
public:
    enum class Kind { solid, bitmap, linearGradient };
    virtual ~Brush();
    Kind kind() const { return _kind; }
    float opacity() const { return _opacity; }
    /// Clamped to 0..1.
    void setOpacity(float opacity);
    const Matrix3x2F& transform() const { return _transform; }
    void setTransform(const Matrix3x2F& transform) { _transform = transform; }

protected:
    Brush(Kind kind, const BrushProperties& properties);

private:
    Kind _kind;
    float _opacity;
    Matrix3x2F _transform;
};

class SolidColorBrush : public Brush {
public:
    SolidColorBrush(const ColorF& color, const BrushProperties& properties);
    const ColorF& color() const { return _color; }
    void setColor(const ColorF& color) { _color = color; }

private:
    ColorF _color;
};

/// How a bitmap brush repeats and samples its bitmap.
struct BitmapBrushProperties {
    ExtendMode extendModeX = ExtendMode::clamp;
    ExtendMode extendModeY = ExtendMode::clamp;
    BitmapInterpolationMode interpolationMode = BitmapInterpolationMode::linear;
};

/// Paints with a bitmap placed at the origin of brush space. Only the X extend mode is honoured when the two
/// differ (both are the same everywhere the program uses them).
class BitmapBrush : public Brush {
public:
    BitmapBrush(Ref<Bitmap> bitmap, const BitmapBrushProperties& bitmapProperties,
                const BrushProperties& properties);
    const Ref<Bitmap>& bitmap() const { return _bitmap; }
    /// A null bitmap paints nothing.
    void setBitmap(Ref<Bitmap> bitmap) { _bitmap = std::move(bitmap); }
    ExtendMode extendModeX() const { return _properties.extendModeX; }
    ExtendMode extendModeY() const { return _properties.extendModeY; }
    void setExtendModeX(ExtendMode mode) { _properties.extendModeX = mode; }
    void setExtendModeY(ExtendMode mode) { _properties.extendModeY = mode; }
    BitmapInterpolationMode interpolationMode() const { return _properties.interpolationMode; }
    void setInterpolationMode(BitmapInterpolationMode mode) { _properties.interpolationMode = mode; }

private:
    Ref<Bitmap> _bitmap;
    BitmapBrushProperties _properties;
};

struct GradientStop {
    float position = 0;
    ColorF color;
};

/// The stops of a gradient, sorted by position, and how the gradient extends past its ends.
class GradientStopCollection {
public:
    GradientStopCollection(std::vector<GradientStop> stops, ExtendMode extendMode);
    const std::vector<GradientStop>& stops() const { return _stops; }
    ExtendMode extendMode() const { return _extendMode; }

private:
    std::vector<GradientStop> _stops;
    ExtendMode _extendMode;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(PointF start, PointF end, Ref<GradientStopCollection> stops,
                        const BrushProperties& properties);
    PointF startPoint() const { return _start; }
    PointF endPoint() const { return _end; }
    void setStartPoint(PointF p) { _start = p; }
    void setEndPoint(PointF p) { _end = p; }
    const Ref<GradientStopCollection>& stops() const { return _stops; }

private:
    PointF _start, _end;
    Ref<GradientStopCollection> _stops;
};

} // namespace draw
