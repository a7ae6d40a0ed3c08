// The XImageInfo operations that wrap the simple operators and the clipped
// rectangle copies built on them.
#include <algorithm>

#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"

bool XImageInfo::copyTo(const XImageInfo& destination) const {
    if (isEmpty() || destination.isEmpty())
        return image_detail::refuse("image copy", "no source or no destination");
    XImageOperatorCopy op;
    op.sources()[0] = *this;
    op.destinations()[0] = destination;
    return op.run();
}

bool XImageInfo::flip(bool horizontal, const XImageInfo& destination) const {
    if (isEmpty())
        return image_detail::refuse("image flip", "no source");
    XImageOperatorFlipping op;
    op.sources()[0] = *this;
    // Without a destination the operator gets the same image on both sides and flips it in place.
    op.destinations()[0] = destination.isEmpty() ? *this : destination;
    op.horizontal = horizontal;
    return op.run();
}

bool XImageInfo::fixedRotate(XIO_FIXEDROTATE rotation, const XImageInfo& destination) const {
    if (isEmpty() || destination.isEmpty())
        return image_detail::refuse("image rotation", "no source or no destination");
    XImageOperatorFixedRotate op;
    op.sources()[0] = *this;
    op.destinations()[0] = destination;
    op.rotation = rotation;
    return op.run();
}

bool XImageInfo::fixedRotate(XIO_FIXEDROTATE rotation, const Allocator& allocate) const {
    if (isEmpty())
        return image_detail::refuse("image rotation", "no source");
    // A quarter turn swaps the sides, so a 640 x 480 source asks for a 480 x 640 destination. If
    // the allocation returns an empty image, the overload called below refuses it.
    const bool quarter = rotation == XIO_FIXEDROTATE_CW90 || rotation == XIO_FIXEDROTATE_CCW90;
    const __XSizeI size = quarter ? __XSizeI{height(), width()} : __XSizeI{width(), height()};
    const XImageInfo destination = allocate(size, pixelFormat()); // empty function: std::bad_function_call
    return fixedRotate(rotation, destination);
}

bool XImageInfo::copyToMasked(const XImageInfo& destination, const XImageMask& mask) const {
    // An empty mask means no restriction, so the whole image is copied. Callers that clip a mask
    // down to nothing have to stop before this call.
    if (mask.isEmpty())
        return copyTo(destination);
    if (isEmpty() || destination.isEmpty())
        return image_detail::refuse("masked copy", "no source or no destination");
    const __XRectI common{0, 0, std::min(width(), destination.width()),
                          std::min(height(), destination.height())};
    // The mask is placed relative to the shared top-left corner of both images. If it misses their
    // common area there is nothing to write, which counts as success.
    if (common.isEmpty() || common.intersection(mask.rect()).isEmpty())
        return true;
    XImageOperatorMasking op;
    op.sources()[0] = *this;
    op.destinations()[0] = destination;
    op.mask = mask;
    return op.run();
}

namespace image_detail {
namespace {
/// Clips a source rectangle and a destination point: the rectangle to the source, the point (moved
/// with the clip) into the destination, the rectangle's start moved with the point's clamp and
/// clipped again. False when nothing is left.
bool clipRectAndPoint(const XImageInfo& source, const XImageInfo& destination, const __XRectI& rect,
                      const __XTValue2DI& point, __XRectI& clipped, __XTValue2DI& at) {
    clipped = rect.intersection(source.rect());
    if (clipped.isEmpty())
        return false;
    // The point follows whatever the source clip cut off at the left and top: rect x = -5 with
    // point x = 0 is clipped to start at 0, so the point moves to 5 and each pixel keeps its
    // place.
    const int64_t px = point.x + clipped.x - rect.x, py = point.y + clipped.y - rect.y;
    // std::clamp needs a low bound not above the high one, so the destination must not be empty;
    // both callers return before this in that case.
    at = {std::clamp<int64_t>(px, 0, destination.width() - 1),
          std::clamp<int64_t>(py, 0, destination.height() - 1)};
    clipped.x += at.x - px;
    clipped.y += at.y - py;
    clipped = clipped.intersection(source.rect());
    return !clipped.isEmpty();
}
} // namespace
} // namespace image_detail

bool XImageInfo::copyRectTo(const __XRectI& rect, const XImageInfo& destination,
                            const __XTValue2DI& point) const {
    // Unlike copyTo, an empty image here is a copy of nothing and succeeds, as does a rectangle
    // that is clipped away.
    if (isEmpty() || destination.isEmpty())
        return true;
    __XRectI clipped;
    __XTValue2DI at;
    if (!image_detail::clipRectAndPoint(*this, destination, rect, point, clipped, at))
        return true;
    return XImageView(*this, clipped).copyTo(XImageView(destination, at));
}

bool XImageInfo::copyRectMasked(const __XRectI& rect, const XImageInfo& destination,
                                const __XTValue2DI& point, const XImageMask& mask,
                                bool maskInDestination) const {
    if (isEmpty() || destination.isEmpty())
        return true;
    __XRectI clipped;
    __XTValue2DI at;
    if (!image_detail::clipRectAndPoint(*this, destination, rect, point, clipped, at))
        return true;
    // Passes the caller's rectangle and point on, not the clipped ones, because copyRectTo does
    // its own clipping.
    if (mask.isEmpty())
        return copyRectTo(rect, destination, point);
    const XImageView from(*this, clipped);
    const XImageView to(destination, at);
    // The area the mask is matched against, in the coordinates the mask was placed in: the
    // destination from `at` to its far corner, or the clipped source rectangle.
    const __XRectI chosen =
        maskInDestination ? __XRectI{at.x, at.y, destination.width() - at.x, destination.height() - at.y}
                          : clipped;
    const __XRectI maskRect = mask.rect();
    const __XRectI overlap = maskRect.intersection(chosen);
    // Has to return before `part` is built, because copyToMasked takes an empty mask as a full
    // copy.
    if (overlap.isEmpty())
        return true;
    // Cuts the mask to the overlap and places it relative to the views. With `at` (10, 10) in a
    // 100 x 100 destination and a mask rectangle (15, 5, 20, 20), the overlap is (15, 10, 20, 15):
    // the part starts at (0, 5) in the mask image and is placed at (5, 0).
    const XImageMask part(
        mask.image(), __XRectI{overlap.x - maskRect.x, overlap.y - maskRect.y, overlap.width, overlap.height},
        __XTValue2DI{overlap.x - chosen.x, overlap.y - chosen.y});
    return from.copyToMasked(to, part);
}
