#pragma once
// Mask utilities: the bounds of the selected part of a mask and the
// combination of several placed masks into one.

#include <cstdint>
#include <functional>
#include <vector>

#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"

/// How combineMasks merges samples: saturating add, maximum, subtract clamped at 0, minimum.
enum XImageMaskCombineMode : int32_t {
    XImageMaskCombineAdd = 0,
    XImageMaskCombineMaximum = 1,
    XImageMaskCombineSubtract = 2,
    XImageMaskCombineMinimum = 3,
};

/// Allocation function of combineMasks: (rectangle, format) -> mask placed at the rectangle, or empty.
using XImageMaskAllocator = std::function<XImageMask(const __XRectI&, __XPixelFormat)>;

/// Smallest rectangle (mask image coordinates) holding every sample above the threshold (clamped to
/// 0..1, NaN as 0, in full-scale units); (0, 0, 0, 0) when none or the image is not a mask image.
__XRectI getMaskImageActualBounds(const XImageInfo& maskImage, double threshold);

/// getMaskImageActualBounds of the mask's image, moved by the mask origin (also when empty).
__XRectI getMaskActualBounds(const XImageMask& mask, double threshold);

/// The mask over the rectangle of its samples above 0 alone (a copy), for readers that take a mask's
/// outside as 0; one pixel at its origin when it has none (an empty mask reads as full to many). The mask
/// itself when it already is that rectangle, is empty, or the copy cannot be made.
XImageMask cropMaskToActualBounds(const XImageMask& mask);

/// Merges the masks into one allocated over the union (add, maximum), the first mask's rectangle
/// (subtract) or the intersection (minimum). No masks: empty; one: that mask. Empty when a mask is
/// empty, the formats differ, the intersection is empty, the allocation or the first copy fails,
/// or a band failed. An empty allocation function throws std::bad_function_call.
XImageMask combineMasks(const std::vector<XImageMask>& masks, XImageMaskCombineMode mode,
                        const XImageMaskAllocator& allocate);

/// combineMasks with zero-filled 8-bit, 16-bit or float masks (other formats: empty).
XImageMask combineMasks(const std::vector<XImageMask>& masks, XImageMaskCombineMode mode);

/// Scales a placed mask about the centre (cx, cy) by (sx, sy) into the mask that `allocate` returns
/// for the target rectangle and the mask's format; empty on failure. An empty allocation function
/// throws std::bad_function_call. Needs the scaling operator (XImageInfo::scaleTo).
XImageMask scaleMaskAt(const XImageMask& mask, double sx, double sy, double cx, double cy,
                       XIO_SCALING_METHOD method, const XImageMaskAllocator& allocate);

/// Target rectangle of scaleMaskAt for a mask rectangle, factors and centre.
__XRectI scaleMaskTargetRect(const __XRectI& maskRect, double sx, double sy, double cx, double cy);
