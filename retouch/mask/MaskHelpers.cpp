/*
 * Makes mask images filled with one value, turning a 0 to 1 level into the sample range of the
 * chosen format; a failure at whichever step comes back as an empty image or mask.
 */
#include "retouch/mask/MaskHelpers.h"

#include <cmath>

#include "image/model/XPixelFormat.h"

namespace {

// Rounds to the nearest integer first, then clamps to the format's range; NaN counts as 0.
uint64_t quantise(float value, double full) {
    // Only NaN differs from itself. For other values 0.5 in 8 bits is 127.5, rounded to 128, and
    // 1.2 is 306, cut to 255.
    if (!(value == value))
        return 0;
    const double r = std::round(static_cast<double>(value) * full);
    return static_cast<uint64_t>(std::min(full, std::max(0.0, r)));
}

template <typename T> XImage filledImage(const __XSizeI& size, __XPixelFormat format, T value) {
    if (size.width <= 0 || size.height <= 0)
        return {};
    XImage image(size, format);
    // fillPixels gets a bare address, so T must be the sample type of the format.
    if (image.isEmpty() || !image.fillPixels(&value))
        return {};
    return image;
}

} // namespace

XImage makeFilledImage8(const __XSizeI& size, uint64_t value) {
    return filledImage<uint8_t>(size, XPixelFormats::Mask8, static_cast<uint8_t>(value & 0xFF));
}

XImage makeFilledImageF(const __XSizeI& size, float value) {
    return filledImage<float>(size, XPixelFormats::MaskFloat, value);
}

XImageMask makeFilledMask(const __XRectI& rect, __XPixelFormat format, float value) {
    if (rect.isEmpty())
        return {};
    const __XSizeI size{rect.width, rect.height};
    XImage image;
    switch (format) {
    case XPixelFormats::MaskFloat:
        // NaN is tested first so that it becomes 0 here too, as in quantise.
        image = makeFilledImageF(size, value == value ? std::min(1.0f, std::max(0.0f, value)) : 0.0f);
        break;
    case XPixelFormats::Mask16:
        image = makeFilledImage16(size, quantise(value, 65535.0));
        break;
    case XPixelFormats::Mask8:
        image = makeFilledImage8(size, quantise(value, 255.0));
        break;
    default:
        return {};
    }
    if (image.isEmpty())
        return {};
    return XImageMask(image, __XTValue2DI{rect.x, rect.y});
}
