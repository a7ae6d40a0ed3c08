/*
 * Builds the brushes: the shared base keeps opacity within 0..1 both at creation and in
 * setOpacity, and the derived classes store their colour, bitmap or gradient for the drawing code
 * to read through kind().
 */
#include "windowsystem/draw/Brush.h"

#include <algorithm>

#include "windowsystem/draw/Bitmap.h"

namespace draw {

Brush::Brush(Kind kind, const BrushProperties& properties)
    : _kind(kind), _opacity(std::clamp(properties.opacity, 0.0f, 1.0f)), _transform(properties.transform) {}

Brush::~Brush() = default;

void Brush::setOpacity(float opacity) {
    _opacity = std::clamp(opacity, 0.0f, 1.0f);
}

SolidColorBrush::SolidColorBrush(const ColorF& color, const BrushProperties& properties)
    : Brush(Kind::solid, properties), _color(color) {}

BitmapBrush::BitmapBrush(Ref<Bitmap> bitmap, const BitmapBrushProperties& bitmapProperties,
                         const BrushProperties& properties)
    : Brush(Kind::bitmap, properties), _bitmap(std::move(bitmap)), _properties(bitmapProperties) {}

GradientStopCollection::GradientStopCollection(std::vector<GradientStop> stops, ExtendMode extendMode)
    : _stops(std::move(stops)), _extendMode(extendMode) {
    // The sort is stable, so stops at one position keep the caller's order. Two stops at 0.5, red
    // then blue, thus give a hard edge from red to blue.
    std::stable_sort(_stops.begin(), _stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.position < b.position; });
}

LinearGradientBrush::LinearGradientBrush(PointF start, PointF end, Ref<GradientStopCollection> stops,
                                         const BrushProperties& properties)
    : Brush(Kind::linearGradient, properties), _start(start), _end(end), _stops(std::move(stops)) {}

} // namespace draw
