#pragma once
// Small helpers on positioned masks: filled mask images and masks, and resampling a mask about a point.

#include <cstdint>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/operators/XImageMaskUtils.h"

/// A mask of the rectangle's size at its origin, filled with `value` (0 .. 1): float masks take it
/// clamped, 16-bit round(value x 65535) clamped, 8-bit round(value x 255) clamped. Any other format, an
/// empty rectangle or a failed allocation gives an empty mask.
XImageMask makeFilledMask(const __XRectI& rect, __XPixelFormat format, float value);

/// A single-channel 8-bit mask image of the size filled with the value's low 8 bits; empty on failure.
XImage makeFilledImage8(const __XSizeI& size, uint64_t value);

/// A single-channel float mask image of the size filled with the value; empty on failure.
XImage makeFilledImageF(const __XSizeI& size, float value);

/// scaleMaskAt with zero-filled masks of the source's format as the allocation.
XImageMask scaleMask(const XImageMask& mask, const __XTValue2DF& scale, const __XTValue2DF& origin,
                     XIO_SCALING_METHOD method);
