/*
 * Describes pixel memory by size, format, signed stride and address, and answers questions about
 * it. A body is filled and checked once; the handle keeps it only if the check passes, so the
 * accessors need to test just for a missing body, which they answer with zero, null or an empty
 * rectangle.
 */
#include "image/model/XImageInfo.h"

#include <algorithm>

#include "image/model/XImageObj.h"

__XImageInfoObj::~__XImageInfoObj() = default;
__XImageObj::~__XImageObj() = default;
__XImageViewObj::~__XImageViewObj() = default;
__XImageMaskObj::~__XImageMaskObj() = default;

bool __XImageInfoObj::fill(int64_t w, int64_t h, __XPixelFormat f, int64_t s, uint8_t* p) {
    // The fields are set before the checks, so a body that fill refused still holds the bad values
    // and must be dropped, as the callers do.
    width = w;
    height = h;
    format = f;
    stride = s;
    pixels = p;
    bytesPerChannel = pixelFormatBytesPerChannel(f);
    channelCount = pixelFormatChannelCount(f);
    bytesPerPixel = bytesPerChannel * channelCount;
    if (!p || w <= 0 || h <= 0 || !isPixelFormatValid(f))
        return false;
    // |stride| must hold a row; INT64_MIN has no magnitude and is refused with it.
    if (s == INT64_MIN)
        return false;
    // Width 100 at 4 bytes per pixel needs 400 bytes: strides 400 and -400 pass, 396 fails. A
    // product beyond 64 bits is refused, since its wrapped value could pass as a short row.
    uint64_t rowBytes = 0;
    if (__builtin_mul_overflow(bytesPerPixel, static_cast<uint64_t>(w), &rowBytes))
        return false;
    const uint64_t magnitude = static_cast<uint64_t>(s < 0 ? -s : s);
    return magnitude >= rowBytes && magnitude > 0;
}

uint8_t* __XImageInfoObj::pixelAddress(int64_t x, int64_t y) const {
    if (!pixels)
        return nullptr;
    // Coordinates outside the image give the nearest edge pixel: at width 10, x -3 becomes 0 and x
    // 12 becomes 9. The clamp needs a width and height of at least 1, which a successful fill
    // ensures.
    x = std::clamp<int64_t>(x, 0, width - 1);
    y = std::clamp<int64_t>(y, 0, height - 1);
    // With a negative stride, row 0 lies last in memory: at height 4 and stride -64, y 0 is at
    // byte 192 and y 3 at byte 0.
    uint8_t* row = stride >= 0 ? pixels + stride * y : pixels + (-stride) * (height - 1 - y);
    return row + static_cast<uint64_t>(x) * bytesPerPixel;
}

XImageInfo::XImageInfo() = default;
XImageInfo::~XImageInfo() = default;
XImageInfo::XImageInfo(std::shared_ptr<__XImageInfoObj> body) : _obj(std::move(body)) {}

// The body gets no provider here, only the address, so the caller's memory must outlive every
// handle sharing it.
XImageInfo::XImageInfo(const __XSizeI& size, __XPixelFormat format, int64_t stride, void* pixels) {
    auto body = std::make_shared<__XImageInfoObj>();
    if (body->fill(size.width, size.height, format, stride, static_cast<uint8_t*>(pixels)))
        _obj = std::move(body);
}

int64_t XImageInfo::width() const {
    return _obj ? _obj->width : 0;
}
int64_t XImageInfo::height() const {
    return _obj ? _obj->height : 0;
}
__XSizeI XImageInfo::size() const {
    return _obj ? __XSizeI{_obj->width, _obj->height} : __XSizeI{};
}
__XRectI XImageInfo::rect() const {
    return _obj ? __XRectI{0, 0, _obj->width, _obj->height} : __XRectI{};
}
__XPixelFormat XImageInfo::pixelFormat() const {
    return _obj ? _obj->format : 0;
}
int64_t XImageInfo::stride() const {
    return _obj ? _obj->stride : 0;
}
uint8_t* XImageInfo::pixels() const {
    return _obj ? _obj->pixels : nullptr;
}
uint64_t XImageInfo::channelCount() const {
    return _obj ? _obj->channelCount : 0;
}
uint64_t XImageInfo::bytesPerPixel() const {
    return _obj ? _obj->bytesPerPixel : 0;
}
uint64_t XImageInfo::bytesPerChannel() const {
    return _obj ? _obj->bytesPerChannel : 0;
}
uint8_t* XImageInfo::pixelAddress(int64_t x, int64_t y) const {
    return _obj ? _obj->pixelAddress(x, y) : nullptr;
}
