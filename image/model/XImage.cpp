/*
 * Builds images that own their pixels, and copies samples between placed masks. The constructors
 * share one helper, which lets a provider allocate the buffer, describes that buffer in a body and
 * then hands the provider to the body, so both end together. A refused size or failed allocation
 * leaves the handle without a body, so callers test for an empty image before using it.
 */
#include "image/model/XImage.h"

#include "foundation/log/XLog.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageObj.h"
#include "image/model/XImageView.h"

XImage::XImage() = default;

namespace {

// The body of a new owning image; null on bad input or failed allocation.
std::shared_ptr<__XImageObj> makeOwnedImageBody(const __XSizeI& size, __XPixelFormat format, bool bottomUp,
                                                bool freshPages) {
    if (size.width <= 0 || size.height <= 0 || !isPixelFormatValid(format))
        return nullptr;
    auto provider = std::make_unique<XImageSimdAlignedDataProvider>(freshPages);
    const uint64_t bytesPerPixel = pixelFormatBytesPerPixel(format);
    void* buffer = provider->allocate(bytesPerPixel, size);
    if (!buffer) {
        logMessage(XLogLevel::error, "", "Failed to allocate a %lld x %lld image of format 0x%x",
                   static_cast<long long>(size.width), static_cast<long long>(size.height), format);
        return nullptr;
    }
    auto body = std::make_shared<__XImageObj>();
    // The row stride is known only after allocate. With 2 bytes per pixel and width 10 it is 18 +
    // 63 = 81, cut down to 64; a bottom-up image stores -64, while the pixel pointer stays at the
    // start of the buffer.
    const int64_t stride = bottomUp ? -provider->rowStride() : provider->rowStride();
    const bool usable = body->fill(size.width, size.height, format, stride, static_cast<uint8_t*>(buffer));
    // Moved in even when fill refused the geometry: dropping the body then releases the buffer
    // through the provider.
    body->provider = std::move(provider);
    return usable ? body : nullptr;
}

} // namespace

XImage::XImage(const __XSizeI& size, __XPixelFormat format, bool bottomUp) {
    _obj = makeOwnedImageBody(size, format, bottomUp, false);
}

XImage::XImage(const __XSizeI& size, __XPixelFormat format, bool bottomUp, XImageFreshPages) {
    _obj = makeOwnedImageBody(size, format, bottomUp, true);
}

XImage makeFilledImage16(const __XSizeI& size, uint64_t value) {
    XImage image(size, XPixelFormats::Mask16, false);
    if (image.isEmpty())
        return {};
    // Higher bits are dropped, so 0x12345 fills with 0x2345.
    const uint16_t sample = static_cast<uint16_t>(value & 0xFFFF);
    if (!image.fillPixels(&sample))
        return {};
    return image;
}

bool XImage::copyMaskInRect(const XImageMask& source, const __XRectI& rect, const XImageMask& target) {
    if (source.isEmpty() || target.isEmpty()) {
        logMessage(XLogLevel::error, "", "Mask copy needs a source and a target mask");
        return false;
    }
    const __XRectI sourceRect = source.rect();
    const __XRectI targetRect = target.rect();
    const __XRectI common = rect.intersection(sourceRect).intersection(targetRect);
    if (common.isEmpty())
        return true;
    // Views count from their image's own corner, so the mask's origin is subtracted. With the
    // source at x 10, the target at x 12 and the common area at x 15, columns start at 5 and 3.
    const XImageView from(source.image(), __XRectI{common.x - sourceRect.x, common.y - sourceRect.y,
                                                   common.width, common.height});
    const XImageView to(target.image(), __XRectI{common.x - targetRect.x, common.y - targetRect.y,
                                                 common.width, common.height});
    return from.copyTo(to);
}
