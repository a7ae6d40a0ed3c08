// Kept apart from the other helpers: it needs the scaling operator.
#include "retouch/mask/MaskHelpers.h"

XImageMask scaleMask(const XImageMask& mask, const __XTValue2DF& scale, const __XTValue2DF& origin,
                     XIO_SCALING_METHOD method) {
    return scaleMaskAt(
        mask, scale.x, scale.y, origin.x, origin.y, method,
        [](const __XRectI& rect, __XPixelFormat format) { return makeFilledMask(rect, format, 0.0f); });
}
