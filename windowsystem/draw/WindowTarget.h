#pragma once
// Drawing into windows. A window offers a WindowSurface: its client size and
// a way to show finished pixels (the off-screen presenter keeps them in
// memory, the X presenter puts them on the screen). Two targets draw into it:
// the window target (render mode 0, a device context of its own) and the
// presented chain (render mode 1, a back buffer that a device context of the
// thread's device draws into and that is presented with dirty rectangles).

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/DrawTypes.h"

namespace draw {

/// Premultiplied BGRA rows handed to a window.
struct FrameView {
    const uint8_t* pixels = nullptr;
    int64_t stride = 0;
    SizeU size;
};

/// What a window gives the drawing layer.
class WindowSurface {
public:
    virtual ~WindowSurface();
    /// The client area's size in pixels.
    virtual SizeU clientSize() const = 0;
    /// Shows a finished frame; only the `dirty` rectangles changed (none: the whole frame). Called on the
    /// thread that draws the window.
    virtual void present(const FrameView& frame, std::span<const RectI> dirty) = 0;
};

/// A window surface in memory: the off-screen form, and what tests look at. Thread-safe.
class MemorySurface : public WindowSurface {
public:
    explicit MemorySurface(SizeU size);
    SizeU clientSize() const override;
    void present(const FrameView& frame, std::span<const RectI> dirty) override;
    /// Changes the client size (the presented pixels are kept in the overlapping part).
    void resize(SizeU size);
    /// The pixels shown (premultiplied BGRA, 4 x width bytes a row).
    std::vector<uint8_t> pixels() const;
    /// Pixel (x, y) as 0xAARRGGBB.
    uint32_t pixel(uint32_t x, uint32_t y) const;
    /// How many frames were presented, and the dirty rectangles of the last one (empty: all).
    uint32_t presentCount() const;
    std::vector<RectI> lastDirty() const;

private:
    mutable std::mutex _lock;
    SizeU _size;
    std::vector<uint8_t> _pixels;
    uint32_t _presents = 0;
    std::vector<RectI> _lastDirty;
};

/// Render mode 0: a context with a back buffer of the window's size that keeps its contents between
/// frames. endDraw presents the area drawn in the frame (the clip of each drawing call widens it) and
/// returns recreateTarget when the device was lost.
class WindowRenderTarget : public DeviceContext {
public:
    /// The back buffer's size in pixels.
    SizeU targetPixelSize() const;
    /// Resizes the back buffer (contents are kept where they overlap); the size must be positive.
    HResult resize(SizeU size);
    HResult endDraw(uint64_t* tag1 = nullptr, uint64_t* tag2 = nullptr) override;
    WindowSurface* surface() const { return _surface; }
    bool isGdiCompatible() const { return _gdiCompatible; }

private:
    friend class Factory;
    WindowRenderTarget(Ref<Factory> factory, Ref<Device> device, WindowSurface* surface, bool gdiCompatible);
    WindowSurface* _surface;
    Ref<WindowSurface> _keep;
    bool _gdiCompatible;
};

/// Render mode 1: a back buffer of the window's size that a device context of the device draws into
/// (getBuffer, then setTarget), presented with dirty rectangles. The buffer keeps its contents between
/// frames, so a frame may draw only what changed.
class PresentChain {
public:
    /// The back buffer (premultiplied BGRA, target option).
    HResult getBuffer(Ref<Bitmap>& buffer);
    SizeU size() const;
    /// Resizes the buffer to the window's client size (a zero size) or to the size given; the contents of
    /// the overlapping part are kept. Callers drop their references to the old buffer first (a context
    /// still targeting it keeps drawing into the old one). The loss code when the device was lost.
    HResult resizeBuffers(SizeU size = {});
    /// Shows the buffer: only the dirty rectangles when given; the loss code when the device was lost.
    HResult present(std::span<const RectI> dirty = {});
    /// Kept for the caller's sake: the colour shown where nothing was drawn, the frame latency.
    void setBackgroundColor(const ColorF& color) { _background = color; }
    void setMaximumFrameLatency(uint32_t frames) { _latency = frames; }
    WindowSurface* surface() const { return _surface; }

private:
    friend class Device;
    PresentChain(Ref<Device> device, WindowSurface* surface);
    Ref<Device> _device;
    WindowSurface* _surface;
    Ref<WindowSurface> _keep;
    Ref<Bitmap> _buffer;
    ColorF _background{0, 0, 0, 1};
    uint32_t _latency = 3;
};

} // namespace draw
