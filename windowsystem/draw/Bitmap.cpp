/*
 * Keeps an image as one block of pixel rows and lends that same memory to Cairo as a drawing
 * surface. Bitmap::create checks its arguments, allocates the rows and fills them through
 * copyFromMemory, the routine copyFromBitmap also ends in. The Cairo surface is made on the first
 * call of surface() and shares the pixels, so copyFromMemory flushes it before writing and calls
 * markDirty afterwards. Straight-alpha input is premultiplied as the rows are copied in.
 */
#include "windowsystem/draw/Bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "windowsystem/draw/ColorContext.h"

namespace draw {

Image::~Image() = default;

namespace {

void freeAligned(uint8_t* p) {
    std::free(p);
}

// Cairo chooses the stride of the two formats it can draw on, because it refuses a surface whose
// stride does not suit it. Other formats round up to 16 bytes: a row of 24 bytes takes 32, and one
// of 32 stays 32.
int64_t strideFor(PixelFormat format, uint32_t width) {
    switch (format) {
    case PixelFormat::bgra8:
        return cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
    case PixelFormat::a8:
        return cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(width));
    default: {
        const int64_t row = static_cast<int64_t>(bytesPerPixel(format)) * width;
        return (row + 15) & ~int64_t{15};
    }
    }
}

/// Straight-alpha 8-bit rows become premultiplied (colour channels 0..2, alpha last).
void premultiplyRow(uint8_t* p, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i, p += 4) {
        const uint32_t a = p[3];
        // Multiplying by 255 / 255 changes nothing, so opaque pixels are skipped.
        if (a == 255)
            continue;
        // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 gives 25727
        // / 255 = 100. At alpha 0 the colour becomes 0.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    }
}

} // namespace

HResult Bitmap::create(SizeU size, const void* data, int64_t pitch, const BitmapProperties& properties,
                       Ref<Bitmap>& out) {
    out.reset();
    const uint32_t bpp = bytesPerPixel(properties.format);
    if (size.width == 0 || size.height == 0 || bpp == 0 || size.width > 0x7FFFFFF || size.height > 0x7FFFFFF)
        return hr::invalidArg;
    // premultiplyRow handles 8-bit channels, so wider pixels must arrive premultiplied or without
    // a straight alpha.
    if (properties.alphaMode == AlphaMode::straight && bpp > 4)
        return hr::unsupportedPixelFormat;
    if (data && (pitch == 0 ||
                 static_cast<uint64_t>(pitch < 0 ? -pitch : pitch) < static_cast<uint64_t>(bpp) * size.width))
        return hr::invalidArg;
    Ref<Bitmap> b(new (std::nothrow) Bitmap());
    if (!b)
        return hr::outOfMemory;
    b->_size = size;
    b->_dpiX = properties.dpiX > 0 ? properties.dpiX : 96.0f;
    b->_dpiY = properties.dpiY > 0 ? properties.dpiY : 96.0f;
    b->_format = properties.format;
    b->_alpha = properties.alphaMode;
    b->_options = properties.options;
    b->_colorContext = properties.colorContext;
    // Must be set before the fill below, since copyFromMemory reads it. It stays set, so rows
    // copied in later are premultiplied as well.
    b->_premultiplyInput = properties.alphaMode == AlphaMode::straight && bpp == 4;
    b->_stride = strideFor(properties.format, size.width);
    const uint64_t bytes = static_cast<uint64_t>(b->_stride) * size.height;
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes are rounded up
    // to 128.
    void* mem = std::aligned_alloc(64, (bytes + 63) & ~uint64_t{63});
    if (!mem)
        return hr::outOfMemory;
    b->_storage = std::unique_ptr<uint8_t[], void (*)(uint8_t*)>(static_cast<uint8_t*>(mem), freeAligned);
    b->_pixels = b->_storage.get();
    if (data) {
        const HResult r = b->copyFromMemory(nullptr, data, pitch);
        if (failed(r))
            return r;
    } else {
        std::memset(b->_pixels, 0, bytes);
    }
    // Straight colours are kept premultiplied, the form drawing needs.
    if (b->_premultiplyInput)
        b->_alpha = AlphaMode::premultiplied;
    // The result is handed out last; on an earlier return it stays empty and the half-built bitmap
    // is freed.
    out = std::move(b);
    return hr::ok;
}

// This body runs before the members are destroyed, so the surface is released while the pixels in
// _storage still exist.
Bitmap::~Bitmap() {
    if (_surface)
        cairo_surface_destroy(_surface);
}

SizeF Bitmap::size() const {
    return {_size.width * 96.0f / _dpiX, _size.height * 96.0f / _dpiY};
}

HResult Bitmap::copyFromMemory(const RectI* destination, const void* source, int64_t pitch) {
    const RectI whole{0, 0, static_cast<int32_t>(_size.width), static_cast<int32_t>(_size.height)};
    const RectI r = destination ? *destination : whole;
    // A rectangle that reaches outside the bitmap is refused as a whole, not cut to fit.
    if (!source || r.isEmpty() || r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom)
        return hr::invalidArg;
    const uint32_t bpp = bytesPerPixel(_format);
    const size_t rowBytes = static_cast<size_t>(bpp) * r.width();
    if (static_cast<uint64_t>(pitch < 0 ? -pitch : pitch) < rowBytes)
        return hr::invalidArg;
    // Pending Cairo drawing has to reach the memory before the rows are overwritten.
    if (_surface)
        cairo_surface_flush(_surface);
    const auto* src = static_cast<const uint8_t*>(source);
    for (int32_t y = 0; y < r.height(); ++y) {
        // A negative pitch reads the rows bottom up starting from the last row's address.
        const uint8_t* row = src + pitch * y;
        uint8_t* dst = _pixels + _stride * (r.top + y) + static_cast<int64_t>(bpp) * r.left;
        std::memcpy(dst, row, rowBytes);
        if (_premultiplyInput)
            premultiplyRow(dst, static_cast<uint32_t>(r.width()));
    }
    markDirty();
    return hr::ok;
}

HResult Bitmap::copyFromBitmap(const PointF* destination, const Bitmap& source, const RectI* sourceRect) {
    if (source._format != _format)
        return hr::invalidArg;
    const RectI all{0, 0, static_cast<int32_t>(source._size.width),
                    static_cast<int32_t>(source._size.height)};
    const RectI s = sourceRect ? *sourceRect : all;
    if (s.isEmpty() || s.left < 0 || s.top < 0 || s.right > all.right || s.bottom > all.bottom)
        return hr::invalidArg;
    // The cast drops the fraction, so 2.9 becomes 2. Whether the target rectangle fits is checked
    // by copyFromMemory.
    const int32_t dx = destination ? static_cast<int32_t>(destination->x) : 0;
    const int32_t dy = destination ? static_cast<int32_t>(destination->y) : 0;
    const RectI d{dx, dy, dx + s.width(), dy + s.height()};
    const int64_t bpp = bytesPerPixel(_format);
    if (&source == this) {
        // Overlapping copy inside one bitmap: go through a scratch copy of the source rows.
        std::vector<uint8_t> tmp(static_cast<size_t>(bpp * s.width()) * s.height());
        for (int32_t y = 0; y < s.height(); ++y)
            std::memcpy(&tmp[static_cast<size_t>(bpp * s.width()) * y],
                        _pixels + _stride * (s.top + y) + bpp * s.left, static_cast<size_t>(bpp * s.width()));
        return copyFromMemory(&d, tmp.data(), bpp * s.width());
    }
    if (source._surface)
        cairo_surface_flush(source._surface);
    return copyFromMemory(&d, source._pixels + source._stride * s.top + bpp * s.left, source._stride);
}

// Made once and then reused; the bitmap keeps the reference and callers must not destroy it.
cairo_surface_t* Bitmap::surface() {
    if (_surface)
        return _surface;
    cairo_format_t format;
    // With alpha ignored, the RGB24 format makes Cairo treat the fourth byte as unused and the
    // pixels as opaque.
    if (_format == PixelFormat::bgra8)
        format = _alpha == AlphaMode::ignore ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    else if (_format == PixelFormat::a8)
        format = CAIRO_FORMAT_A8;
    else
        return nullptr;
    _surface = cairo_image_surface_create_for_data(_pixels, format, static_cast<int>(_size.width),
                                                   static_cast<int>(_size.height), static_cast<int>(_stride));
    // Cairo reports failure through an error surface, not a null pointer; it is dropped here so
    // callers can test for null, and the next call tries again.
    if (cairo_surface_status(_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(_surface);
        _surface = nullptr;
    }
    return _surface;
}

void Bitmap::markDirty() {
    if (_surface)
        cairo_surface_mark_dirty(_surface);
}

} // namespace draw
