#pragma once
// XImageInfo: the handle through which every image, mask and buffer of the
// system is described, with the operations the image operators provide.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XPixelFormat.h"

struct __XImageInfoObj;
class XImageMask;
class XColorSpaceConverter;

/// Right-angle rotations: 0 a quarter turn clockwise, 1 counter-clockwise, 2 (and above) half a turn.
enum XIO_FIXEDROTATE : uint32_t {
    XIO_FIXEDROTATE_CW90 = 0,
    XIO_FIXEDROTATE_CCW90 = 1,
    XIO_FIXEDROTATE_180 = 2,
};

/// Resampling methods of `XImageInfo::scaleTo`.
enum XIO_SCALING_METHOD : int32_t {
    XIO_SCALING_NEAREST = 0,
    XIO_SCALING_BILINEAR = 1,
    XIO_SCALING_BICUBIC_075 = 2, ///< cubic with a = -0.75
    XIO_SCALING_BICUBIC_05 = 3,  ///< cubic with a = -0.5
    XIO_SCALING_LANCZOS = 4,
    XIO_SCALING_BILINEAR_AREA = 5, ///< per axis: area below a factor of 0.5, else linear
    XIO_SCALING_LANCZOS_AREA = 6,  ///< per axis: area below a factor of 1/6, else Lanczos-3
};

/// Takes one piece of an image blob (bytes valid for the call); false stops the writing.
using XImageBlobPiece = std::function<bool(const void* bytes, uint64_t length)>;

/// Handle of an image description; copies share the body, an empty handle is allowed.
/// Made directly it describes pixels it does not own.
class XImageInfo {
public:
    /// Allocation function of the rotation: (size, pixel format) -> destination handle or empty.
    using Allocator = std::function<XImageInfo(const __XSizeI&, __XPixelFormat)>;

    /// An empty handle.
    XImageInfo();
    /// Describes foreign pixels; empty unless the pointer is set, the size positive, the format valid
    /// and |stride| >= bytes per pixel x width.
    XImageInfo(const __XSizeI& size, __XPixelFormat format, int64_t stride, void* pixels);
    virtual ~XImageInfo();
    XImageInfo(const XImageInfo&) = default;
    XImageInfo(XImageInfo&&) noexcept = default;
    XImageInfo& operator=(const XImageInfo&) = default;
    XImageInfo& operator=(XImageInfo&&) noexcept = default;

    /// True when the handle holds no body.
    bool isEmpty() const { return !_obj; }
    /// True when the handle holds a body.
    explicit operator bool() const { return static_cast<bool>(_obj); }
    /// True when both handles share one body.
    bool sameBody(const XImageInfo& other) const { return _obj == other._obj; }

    /// Width in pixels (0 for an empty handle).
    int64_t width() const;
    /// Height in pixels (0 for an empty handle).
    int64_t height() const;
    /// Width and height ({0, 0} for an empty handle).
    __XSizeI size() const;
    /// The full rectangle (0, 0, width, height); empty for an empty handle.
    __XRectI rect() const;
    /// The pixel-format word (0 for an empty handle).
    __XPixelFormat pixelFormat() const;
    /// Bytes from one row to the next in top-to-bottom order; negative when stored bottom row first.
    int64_t stride() const;
    /// Lowest address of the pixel block (the bottom row for a negative stride).
    uint8_t* pixels() const;
    /// Channels per pixel.
    uint64_t channelCount() const;
    /// Bytes per pixel: channel count x bytes per channel.
    uint64_t bytesPerPixel() const;
    /// Bytes per channel: 1, 2, 4 or 8.
    uint64_t bytesPerChannel() const;
    /// Address of pixel (x, y), both clamped into the image; null for an empty handle.
    uint8_t* pixelAddress(int64_t x, int64_t y) const;

    /// Byte count of the image blob for the alignment (a positive multiple of 4) and the pad-last
    /// flag; 0 when refused.
    virtual uint64_t serializedSize(int64_t alignment, bool padLast) const;
    /// Writes the image blob (the bytes between a row's pixels and the next row as zeros); the bytes
    /// written, or 0 (nothing written) when refused.
    virtual uint64_t serialize(void* buffer, uint64_t capacity, int64_t alignment, bool padLast) const;
    /// Hands the image blob to `piece` in consecutive pieces, in order: the header, then each row's
    /// pixels, each followed by its zero bytes up to the next row; together the serializedSize bytes
    /// serialize writes. The pieces point into the image or into memory valid only for the call. False
    /// when refused (nothing handed over) or when `piece` refuses a piece (no more are handed over).
    bool serializePieces(int64_t alignment, bool padLast, const XImageBlobPiece& piece) const;

    /// Writes one pixel value (bytes per pixel long) into every pixel, in bands; false on failure.
    bool fillPixels(const void* pixelValue) const;
    /// Copies the common top-left area into the destination; false for empty handles or
    /// differing formats (then nothing is written) or a failed band.
    bool copyTo(const XImageInfo& destination) const;
    /// Mirrors the picture into the destination (this image itself when the destination is empty).
    bool flip(bool horizontal, const XImageInfo& destination) const;
    /// Rotates by right angles into a destination of the rotated size and the same format.
    bool fixedRotate(XIO_FIXEDROTATE rotation, const XImageInfo& destination) const;
    /// Rotates into what the allocation function returns for the rotated size and this format;
    /// an empty function throws std::bad_function_call.
    bool fixedRotate(XIO_FIXEDROTATE rotation, const Allocator& allocate) const;
    /// Blends this 16-bit RGB/BGR image into the destination weighted by a 16-bit mask placed in
    /// the common coordinates; an empty mask is a plain copy.
    bool copyToMasked(const XImageInfo& destination, const XImageMask& mask) const;
    /// Copies a rectangle of this image to a point of the destination, clipped to both images.
    bool copyRectTo(const __XRectI& rect, const XImageInfo& destination, const __XTValue2DI& point) const;
    /// The masked form of copyRectTo; the mask lies in destination coordinates when asked, else in
    /// this image's coordinates.
    bool copyRectMasked(const __XRectI& rect, const XImageInfo& destination, const __XTValue2DI& point,
                        const XImageMask& mask, bool maskInDestination) const;
    /// Resamples the whole image into the whole destination (same format, any size).
    /// Provided by the scaling operator.
    bool scaleTo(const XImageInfo& destination, XIO_SCALING_METHOD method) const;
    /// Converts the common top-left area into the destination's pixel format (channel order, alpha,
    /// grey, 8/16-bit depth) without colour management; false (nothing written) for empty handles
    /// or formats outside the twelve integer formats. Provided by the conversion operator.
    bool convertTo(const XImageInfo& destination) const;
    /// The same through a colour converter (an empty converter: no colour step).
    bool convertWithConverter(const XImageInfo& destination, const XColorSpaceConverter& converter) const;

    /// The shared body (for the image model's own units).
    const std::shared_ptr<__XImageInfoObj>& _body() const { return _obj; }

protected:
    explicit XImageInfo(std::shared_ptr<__XImageInfoObj> body);
    std::shared_ptr<__XImageInfoObj> _obj;
};
