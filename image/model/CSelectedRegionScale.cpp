// Kept apart from the other region operations: it needs the scaling operator.
#include "image/model/CSelectedRegion.h"
#include "image/operators/XImageMaskUtils.h"

// The destination is not sized here: scaleMaskAt calls the lambda with the rectangle of its
// result, and the destination is created to those bounds only then. An empty mask, from the lambda
// or from scaleMaskAt, comes back as false.
bool CSelectedRegion::scale(CSelectedRegion& destination, const __XSizeF& factors, const __XTValue2DF& centre,
                            XIO_SCALING_METHOD method) const {
    const XImageMask result = scaleMaskAt(
        placedMask(), factors.width, factors.height, centre.x, centre.y, method,
        [&destination](const __XRectI& rect, __XPixelFormat) -> XImageMask {
            // Checked before the casts, because IntRect holds 32-bit edges: a left edge of
            // 3000000000 is refused here, where narrowing it would give -1294967296.
            if (rect.x < INT32_MIN || rect.x > INT32_MAX || rect.y < INT32_MIN || rect.y > INT32_MAX)
                return {};
            const IntRect bounds{static_cast<int32_t>(rect.x), static_cast<int32_t>(rect.y),
                                 static_cast<int32_t>(rect.x + rect.width),
                                 static_cast<int32_t>(rect.y + rect.height)};
            if (!destination.Create(bounds, 0))
                return {};
            return destination.placedMask();
        });
    return !result.isEmpty();
}

bool CSelectedRegion::ScaleUniform(const CSelectedRegion& source, CSelectedRegion& destination, double factor,
                                   int32_t quality) {
    // The centre passed is the coordinate origin, not the middle of the source region.
    return source.scale(destination, __XSizeF{factor, factor}, __XTValue2DF{0, 0},
                        CImageDataInfo::scalingMethodForQuality(quality));
}
