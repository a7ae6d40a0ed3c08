/*
 * Puts finished frames onto a window surface in two ways, and provides a surface that keeps them
 * in memory. A render target presents its whole bitmap when a drawing pass ends successfully,
 * while a chain hands out its buffer and presents only when told to, optionally with dirty
 * rectangles. Both get a new bitmap on a size change, with the overlapping pixels carried over,
 * and flush Cairo before passing raw pixels to the surface. The memory surface guards its pixels,
 * size and present records with one lock.
 */
#include "windowsystem/draw/WindowTarget.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "windowsystem/draw/Factory.h"

namespace draw {

WindowSurface::~WindowSurface() = default;

// ---- memory surface ----

MemorySurface::MemorySurface(SizeU size)
    : _size(size), _pixels(static_cast<size_t>(size.width) * size.height * 4) {}

SizeU MemorySurface::clientSize() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _size;
}

// An empty `dirty` means the whole frame. Where the frame is smaller than the surface, the pixels
// outside it keep their earlier content.
void MemorySurface::present(const FrameView& frame, std::span<const RectI> dirty) {
    std::lock_guard<std::mutex> guard(_lock);
    const RectI whole{0, 0, static_cast<int32_t>(std::min(frame.size.width, _size.width)),
                      static_cast<int32_t>(std::min(frame.size.height, _size.height))};
    const RectI all[1] = {whole};
    std::span<const RectI> rects = dirty.empty() ? std::span<const RectI>(all) : dirty;
    for (const RectI& d : rects) {
        // Clipping keeps the row copies inside both buffers: on a 100x50 frame and surface, a
        // rectangle from (90, 40) to (120, 60) shrinks to end at (100, 50), so 10 rows of 40 bytes
        // are copied.
        const RectI r = intersect(d, whole);
        for (int32_t y = r.top; y < r.bottom; ++y)
            std::memcpy(&_pixels[(static_cast<size_t>(y) * _size.width + r.left) * 4],
                        frame.pixels + frame.stride * y + 4 * static_cast<int64_t>(r.left),
                        static_cast<size_t>(r.width()) * 4);
    }
    ++_presents;
    // Kept as passed in, before clipping; it stays empty after a whole-frame present.
    _lastDirty.assign(dirty.begin(), dirty.end());
}

// Keeps the top-left overlap; newly exposed pixels are zero. Rows are copied one by one because
// the row length changes with the width.
void MemorySurface::resize(SizeU size) {
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<uint8_t> next(static_cast<size_t>(size.width) * size.height * 4);
    const uint32_t w = std::min(size.width, _size.width), h = std::min(size.height, _size.height);
    for (uint32_t y = 0; y < h; ++y)
        std::memcpy(&next[static_cast<size_t>(y) * size.width * 4],
                    &_pixels[static_cast<size_t>(y) * _size.width * 4], static_cast<size_t>(w) * 4);
    _pixels = std::move(next);
    _size = size;
}

std::vector<uint8_t> MemorySurface::pixels() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _pixels;
}

uint32_t MemorySurface::pixel(uint32_t x, uint32_t y) const {
    std::lock_guard<std::mutex> guard(_lock);
    // A position outside the surface gives 0, which a stored pixel can also hold.
    if (x >= _size.width || y >= _size.height)
        return 0;
    uint32_t v;
    std::memcpy(&v, &_pixels[(static_cast<size_t>(y) * _size.width + x) * 4], 4);
    return v;
}

uint32_t MemorySurface::presentCount() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _presents;
}

std::vector<RectI> MemorySurface::lastDirty() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _lastDirty;
}

// ---- window target (mode 0) ----

namespace {

/// A new back buffer of `size` with the overlapping part of `old` copied in.
HResult grownBuffer(const Ref<Bitmap>& old, SizeU size, Ref<Bitmap>& out) {
    // Also serves for shrinking. Without an old bitmap the new one is returned with nothing
    // copied.
    BitmapProperties props;
    props.options = bitmapOptions::target | bitmapOptions::gdiCompatible;
    const HResult r = Bitmap::create(size, nullptr, 0, props, out);
    if (failed(r) || !old)
        return r;
    const RectI keep{0, 0, static_cast<int32_t>(std::min(size.width, old->pixelSize().width)),
                     static_cast<int32_t>(std::min(size.height, old->pixelSize().height))};
    if (!keep.isEmpty()) {
        const PointF at{0, 0};
        out->copyFromBitmap(&at, *old, &keep);
    }
    return hr::ok;
}

} // namespace

WindowRenderTarget::WindowRenderTarget(Ref<Factory> factory, Ref<Device> device, WindowSurface* surface,
                                       bool gdiCompatible)
    : DeviceContext(std::move(factory), std::move(device)), _surface(surface), _gdiCompatible(gdiCompatible) {
}

SizeU WindowRenderTarget::targetPixelSize() const {
    return pixelSize();
}

HResult WindowRenderTarget::resize(SizeU size) {
    if (size.width == 0 || size.height == 0)
        return hr::invalidArg;
    // The bitmap can't be swapped between the start and end of drawing.
    if (isDrawing())
        return hr::wrongState;
    if (target() && target()->pixelSize() == size)
        return hr::ok;
    Ref<Bitmap> next;
    const HResult r = grownBuffer(target(), size, next);
    if (failed(r))
        return r;
    setTarget(std::move(next));
    return hr::ok;
}

HResult WindowRenderTarget::endDraw(uint64_t* tag1, uint64_t* tag2) {
    HResult r = DeviceContext::endDraw(tag1, tag2);
    // A window target whose device went away has to be made again.
    if (isDeviceLoss(r))
        r = hr::recreateTarget;
    // After a failed pass nothing is presented, so the surface keeps its last frame.
    if (succeeded(r) && target() && _surface) {
        // Cairo may hold back drawing, so it must be flushed before the pixels are read directly.
        cairo_surface_flush(target()->surface());
        _surface->present({target()->pixels(), target()->stride(), target()->pixelSize()}, {});
    }
    return r;
}

// ---- presented chain (mode 1) ----

PresentChain::PresentChain(Ref<Device> device, WindowSurface* surface)
    : _device(std::move(device)), _surface(surface) {}

HResult PresentChain::getBuffer(Ref<Bitmap>& buffer) {
    buffer = _buffer;
    return _buffer ? hr::ok : hr::fail;
}

SizeU PresentChain::size() const {
    return _buffer ? _buffer->pixelSize() : SizeU{};
}

// A zero width or height takes the surface's client size instead, whereas the render target's
// resize rejects it.
HResult PresentChain::resizeBuffers(SizeU size) {
    if (failed(_device->lostResult()))
        return _device->lostResult();
    if (size.width == 0 || size.height == 0)
        size = _surface->clientSize();
    // The client size can be empty too; one pixel still gives a valid buffer.
    if (size.width == 0 || size.height == 0)
        size = {1, 1};
    if (_buffer && _buffer->pixelSize() == size)
        return hr::ok;
    Ref<Bitmap> next;
    const HResult r = grownBuffer(_buffer, size, next);
    if (failed(r))
        return r;
    // A reference obtained earlier from getBuffer still holds the old bitmap, so callers must
    // fetch the buffer again or their drawing won't be presented.
    _buffer = std::move(next);
    return hr::ok;
}

HResult PresentChain::present(std::span<const RectI> dirty) {
    if (failed(_device->lostResult()))
        return _device->lostResult();
    // There is no buffer until resizeBuffers has succeeded once.
    if (!_buffer)
        return hr::fail;
    cairo_surface_flush(_buffer->surface());
    _surface->present({_buffer->pixels(), _buffer->stride(), _buffer->pixelSize()}, dirty);
    return hr::ok;
}

} // namespace draw
