/*
 * Holds one image handle and keeps its width, height, format and stride beside it, so that the
 * getters need not ask the image. New pixels come in through allocate or setImage, which refresh
 * those values with _cache; copyFrom, readBody and fixedRotate build on these two. The pixel
 * operations are passed on to the image handle and write into a destination record: fixedRotate
 * allocates it, copyRect and gaussianBlur do not. writeBody and readBody turn the record into
 * bytes and back, with rows packed without padding and the sign of the row size giving the row
 * direction.
 */
#include "image/model/CImageDataInfo.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "image/model/CSelectedRegion.h"
#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageObj.h"
#include "image/operators/XGaussianBlur.h"

CImageDataInfo::CImageDataInfo() = default;
CImageDataInfo::~CImageDataInfo() = default;

CImageDataInfo::CImageDataInfo(int64_t width, int64_t height, uint32_t channels, uint32_t bytesPerChannel) {
    allocate(__XSizeI{width, height}, makePixelFormat(bytesPerChannel, channels, true), false);
}

// Must run after each assignment to _image, or the getters would describe the previous image. The
// empty state uses the same values as the member initialisers, so a reset record equals a new one.
void CImageDataInfo::_cache() {
    if (_image.isEmpty()) {
        _width = _height = _stride = 0;
        _format = XPixelFormats::RGBA8;
        return;
    }
    _width = _image.width();
    _height = _image.height();
    _format = _image.pixelFormat();
    _stride = _image.stride();
}

bool CImageDataInfo::isUsable() const {
    if (_width <= 0 || _height <= 0 || _image.isEmpty())
        return false;
    const uint32_t channels = channelCount();
    if (channels != 1 && channels != 3 && channels != 4)
        return false;
    if (bytesPerChannel() == 0 || _stride == 0)
        return false;
    // The comparison is signed, which also refuses bottom-up images: 100 pixels of 4 bytes need a
    // stride of at least 400, and -400 fails.
    return _stride >= _width * static_cast<int64_t>(pixelFormatBytesPerPixel(_format));
}

void CImageDataInfo::reset() {
    _image = XImageInfo();
    _cache();
}

void CImageDataInfo::swap(CImageDataInfo& other) noexcept {
    std::swap(_width, other._width);
    std::swap(_height, other._height);
    std::swap(_format, other._format);
    std::swap(_stride, other._stride);
    std::swap(_image, other._image);
}

// The new image is complete before the old handle is replaced, so a failure changes nothing. Other
// records sharing the old image keep their pixels, since only this handle moves on.
bool CImageDataInfo::allocate(const __XSizeI& size, __XPixelFormat format, bool bottomUp, bool freshPages) {
    const XImage made =
        freshPages ? XImage(size, format, bottomUp, XImageFreshPages{}) : XImage(size, format, bottomUp);
    if (made.isEmpty())
        return false;
    _image = made;
    _cache();
    return true;
}

// The argument must not be this record's own image(), because the reset empties that handle before
// it is read. The cast accepts only bodies of the owning type, so the record never refers to
// pixels that someone else may free.
bool CImageDataInfo::setImage(const XImageInfo& image) {
    reset();
    if (image.isEmpty() || !dynamic_cast<const __XImageObj*>(image._body().get()))
        return false;
    _image = image;
    _cache();
    return true;
}

CImageDataInfo& CImageDataInfo::copyFrom(const CImageDataInfo& other) {
    // Without this return, allocate would replace the source's pixels before they were copied.
    if (&other == this)
        return *this;
    if (!other.isUsable()) {
        reset();
        return *this;
    }
    // The copy keeps the source's own format word: remaking it from the channel count alone would
    // relabel an RGB(A) record as BGR(A) and swap red and blue for every later reader.
    if (!allocate(__XSizeI{other._width, other._height}, other._format, false)) {
        reset();
        return *this;
    }
    const uint8_t* from = other._image.pixels();
    uint8_t* to = _image.pixels();
    // Equal strides allow one block copy, padding included. Otherwise only the pixel bytes of each
    // row are moved, as the source may be padded differently: a row of 10 three-byte pixels has 30
    // bytes, but its stride may be 32 or more.
    if (_stride == other._stride) {
        std::memcpy(to, from, static_cast<size_t>(_height * _stride));
    } else {
        const size_t row = static_cast<size_t>(_width) * pixelFormatBytesPerPixel(_format);
        for (int64_t y = 0; y < _height; ++y)
            std::memcpy(to + y * _stride, from + y * other._stride, row);
    }
    return *this;
}

XIO_SCALING_METHOD CImageDataInfo::scalingMethodForQuality(int32_t quality) {
    switch (quality) {
    case 1:
    case 2:
    case 3:
        return XIO_SCALING_BILINEAR;
    case 4:
    case 5:
        return XIO_SCALING_BILINEAR_AREA;
    case 6:
        return XIO_SCALING_LANCZOS_AREA;
    default:
        return XIO_SCALING_NEAREST;
    }
}

bool CImageDataInfo::copyRect(CImageDataInfo& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                              int32_t width, int32_t height) const {
    return _image.copyRectTo(__XRectI{sx, sy, width, height}, destination._image, __XTValue2DI{dx, dy});
}

bool CImageDataInfo::copyRectMasked(CImageDataInfo& destination, int32_t dx, int32_t dy, int32_t sx,
                                    int32_t sy, int32_t width, int32_t height, const CSelectedRegion* region,
                                    bool maskInDestination) const {
    if (!region)
        return copyRect(destination, dx, dy, sx, sy, width, height);
    const XImageMask mask(region->mask().image(), __XTValue2DI{region->left(), region->top()});
    return _image.copyRectMasked(__XRectI{sx, sy, width, height}, destination._image, __XTValue2DI{dx, dy},
                                 mask, maskInDestination);
}

bool CImageDataInfo::gaussianBlur(CImageDataInfo& destination, int32_t x, int32_t y, double radius) const {
    // The destination's size decides how large an area is blurred, so it needs an image
    // beforehand.
    if (!destination.hasImage())
        return false;
    // Passing a copy of the handle keeps the destination's own handle and its cached geometry in
    // step, whatever happens to the copy.
    XImageInfo target = destination._image;
    return fastGaussianBlurImage(_image, __XRectI{x, y, destination._width, destination._height}, target,
                                 radius);
}

bool CImageDataInfo::fixedRotate(CImageDataInfo& destination, XIO_FIXEDROTATE rotation) const {
    if (_image.isEmpty())
        return false;
    // The rotated size is known only inside the rotation, so allocation is done by this callback;
    // an empty handle tells the rotation that it failed.
    return _image.fixedRotate(rotation, [&destination](const __XSizeI& size, __XPixelFormat format) {
        return destination.allocate(size, format, false) ? destination._image : XImageInfo();
    });
}

// Padding is not counted: 10 x 4 pixels of 4 bytes give 28 + 160 = 188 bytes, however wide the
// stride is.
uint64_t CImageDataInfo::bodySize() const {
    return kMinimumBodySize +
           static_cast<uint64_t>(_height) * static_cast<uint64_t>(_width) * pixelFormatBytesPerPixel(_format);
}

// Fields are written as the checks proceed, so after a false result the cursor may already have
// moved past some of them.
bool CImageDataInfo::writeBody(XWriteCursor& cursor) const {
    if (!cursor.put(_width) || !cursor.put(_height))
        return false;
    if (_image.isEmpty())
        return false;
    if (!cursor.put(_format))
        return false;
    // The stored row size is the packed width, not the stride; it borrows only the stride's sign,
    // from which readBody restores the row direction.
    const int64_t rowBytes = _width * static_cast<int64_t>(pixelFormatBytesPerPixel(_format));
    const int64_t rowSize = _stride < 0 ? -rowBytes : rowBytes;
    if (!cursor.put(rowSize))
        return false;
    // The rows are checked against the room left like every other field: a short buffer must not
    // be overrun.
    if (cursor.remaining / static_cast<uint64_t>(_height) < static_cast<uint64_t>(rowBytes))
        return false;
    const uint8_t* base = _image.pixels();
    // A positive step writes rows in memory order for both directions, and readBody fills them
    // back in the same order.
    const int64_t step = _stride < 0 ? -_stride : _stride;
    for (int64_t i = 0; i < _height; ++i)
        if (!cursor.write(base + step * i, static_cast<uint64_t>(rowBytes)))
            return false;
    return true;
}

// Parsing runs on a copy of the cursor and into a new image, so the caller's cursor and this
// record change only at the end.
bool CImageDataInfo::readBody(XReadCursor& cursor) {
    XReadCursor at = cursor;
    int64_t width = 0, height = 0, rowSize = 0;
    __XPixelFormat format = 0;
    if (!at.get(width) || !at.get(height) || !at.get(format) || !at.get(rowSize))
        return false;
    // INT64_MIN is refused because its negation below would overflow.
    if (width <= 0 || height <= 0 || !isPixelFormatValid(format) || rowSize == 0 || rowSize == INT64_MIN)
        return false;
    const uint64_t rowBytes = static_cast<uint64_t>(rowSize < 0 ? -rowSize : rowSize);
    uint64_t fullRow = 0, total = 0;
    // Rows are always written whole; a shorter row size would leave pixels unset and let a small
    // body ask for a huge image, so only the exact size is accepted.
    if (__builtin_mul_overflow(static_cast<uint64_t>(width), pixelFormatBytesPerPixel(format), &fullRow))
        return false;
    if (rowBytes != fullRow)
        return false;
    // The rows must use up the cursor exactly, so a caller has to pass one limited to this body,
    // as CSelectedRegion::readBody does. Because the bytes are present before anything is
    // allocated, a few forged header fields cannot request a huge image.
    if (__builtin_mul_overflow(static_cast<uint64_t>(height), rowBytes, &total) || total != at.remaining)
        return false;
    XImage made(__XSizeI{width, height}, format, rowSize < 0);
    if (made.isEmpty())
        return false;
    // The new image may pad its rows, so they are read one at a time at its own step.
    const int64_t step = made.stride() < 0 ? -made.stride() : made.stride();
    for (int64_t i = 0; i < height; ++i)
        if (!at.read(made.pixels() + step * i, rowBytes))
            return false;
    if (!setImage(made))
        return false;
    cursor = at;
    return true;
}
