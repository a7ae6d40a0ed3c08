#pragma once
// XImage: an image that owns its 32-byte aligned pixel buffer.

#include <cstdint>

#include "image/model/XImageInfo.h"

class XImageMask;

/// Asks an image's constructor for pixels of fresh pages.
struct XImageFreshPages {};

/// Owning image handle; copies (also as XImageInfo) share the pixels, the last one frees them.
class XImage : public XImageInfo {
public:
    /// An empty handle.
    XImage();
    /// Allocates uncleared pixels, rows bottom row first when asked; empty on bad input or
    /// failed allocation.
    XImage(const __XSizeI& size, __XPixelFormat format, bool bottomUp = false);
    /// As above, the pixels of fresh pages (see image_buffer_pool::takeFresh): for an image written only
    /// much later.
    XImage(const __XSizeI& size, __XPixelFormat format, bool bottomUp, XImageFreshPages);
    /// Reads an image blob into new pixels; empty when the blob is refused. The bytes the blob
    /// occupies are reported through bytesUsed once its header has been checked.
    XImage(const void* blob, uint64_t byteCount, uint64_t* bytesUsed = nullptr);

    /// Copies the source mask's samples into the target mask over the common area of the rectangle
    /// and both masks' rectangles; true without writing when there is none, false when the mask
    /// images differ in format.
    static bool copyMaskInRect(const XImageMask& source, const __XRectI& rect, const XImageMask& target);
};

/// A new top-down 16-bit mask image of the size, every sample the value's low 16 bits; empty
/// when the size is not positive or the pixels cannot be allocated.
XImage makeFilledImage16(const __XSizeI& size, uint64_t value);

/// Describes the rows of an image blob in place (no copy; the blob must outlive the handle) after
/// the same checks as reading it; empty when the blob is refused.
XImageInfo wrapImageBlob(void* blob, uint64_t byteCount, uint64_t* bytesUsed = nullptr);

/// Bytes of an image blob's header; its rows follow.
inline constexpr uint64_t kImageBlobHeaderBytes = 32;
