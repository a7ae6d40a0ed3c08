#pragma once
// Drawing images: a bitmap, or a chain of pixel effects (colour management,
// registered kernels) ending in at most one scale, evaluated band by band on
// the dispatch queues and composited with pixman. Private to the drawing
// layer; the device context calls it.

#include <cstdint>

#include "windowsystem/draw/Bitmap.h"
#include "windowsystem/draw/DrawTypes.h"
#include "windowsystem/draw/Effect.h"

typedef struct _cairo cairo_t;

namespace draw::detail {

/// One image drawing call as the device context resolved it.
struct ImageDrawCall {
    Image* image = nullptr;
    /// The part of the image to draw, in the image's own pixels (null: all of it).
    const RectF* imageRect = nullptr;
    /// Image pixels (of the final output, after any scale effect) to device pixels.
    Matrix3x2F toDevice;
    InterpolationMode mode = InterpolationMode::linear;
    bool copy = false;
    float opacity = 1.0f;
    /// The clip in device pixels (already within the target).
    RectI clip;
    /// Whether the target's memory may be written directly (no layer is open).
    bool direct = true;
};

/// Draws the image into the target bitmap (through `cr` when it cannot write directly). Returns ok,
/// notImpl for effect graphs it cannot evaluate (several scales, effects after a scale, inputs that are
/// missing draw nothing and succeed), or a failure of an effect's preparation.
HResult drawImage(cairo_t* cr, Bitmap& target, const ImageDrawCall& call);

/// Evaluates an image over a rectangle of its own pixels into premultiplied BGRA rows (the same work as
/// drawing it at identity with copy); used by tests and by effects that need their output in memory.
HResult renderImage(Image& image, const RectI& rect, uint8_t* out, int64_t stride);

} // namespace draw::detail
