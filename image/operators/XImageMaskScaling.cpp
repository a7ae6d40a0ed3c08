// Kept apart from the other mask utilities: it needs the scaling operator.
#include "image/operators/XImageMaskUtils.h"

XImageMask scaleMaskAt(const XImageMask& mask, double sx, double sy, double cx, double cy,
                       XIO_SCALING_METHOD method, const XImageMaskAllocator& allocate) {
    if (mask.isEmpty() || !(sx > 0) || !(sy > 0))
        return {};
    const XImageInfo image = mask.image();
    const XImageMask target = allocate(scaleMaskTargetRect(mask.rect(), sx, sy, cx, cy), image.pixelFormat());
    if (target.isEmpty() || !image.scaleTo(target.image(), method))
        return {};
    return target;
}
