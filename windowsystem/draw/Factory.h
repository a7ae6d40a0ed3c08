#pragma once
// The drawing factory and devices. A factory makes the resources that belong
// to no device (geometries, stroke styles, drawing-state blocks, memory
// targets), holds the registry of effects and makes devices. A device stands
// for what draws: on Linux always the processor, described by an adapter
// record (memory, pixel formats) that tests replace. A device can be lost (a
// test injects the loss); every context made on it then fails its frames
// with the loss code until the device is made again.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/draw/DrawTypes.h"
#include "windowsystem/draw/Effect.h"
#include "windowsystem/draw/Geometry.h"

namespace draw {

class PresentChain;
class WindowRenderTarget;
class WindowSurface;

/// What a device runs on.
struct Adapter {
    std::string description = "Lumiderma CPU renderer";
    /// Memory of its own and memory shared with the system, in bytes.
    uint64_t dedicatedVideoMemory = 0;
    uint64_t sharedSystemMemory = 0;
    /// Whether the wide formats (four 16-bit channels, four float channels) can be drawn.
    bool supportsRgba16 = true;
    bool supportsRgbaFloat = true;
    /// A software (fall-back) device.
    bool software = false;
    /// Test hook: creating a device on this adapter fails with this result (ok: it succeeds).
    HResult creationResult = hr::ok;

    /// The processor as the drawing device: no memory of its own, the machine's memory shared.
    static Adapter processor(bool software);
};

/// A device: the thing resources and contexts are made on.
class Device : public std::enable_shared_from_this<Device> {
public:
    const Adapter& adapter() const { return _adapter; }
    /// Whether the device can draw bitmaps of a format.
    bool isFormatSupported(PixelFormat format) const;
    /// A new context drawing on this device (no target yet); the loss code when the device is lost.
    HResult createDeviceContext(Ref<DeviceContext>& context);
    /// The presented target of a window (see PresentChain); the loss code when the device is lost.
    HResult createPresentChain(WindowSurface* surface, Ref<PresentChain>& chain);
    /// The same over a surface the chain keeps alive.
    HResult createPresentChain(Ref<WindowSurface> surface, Ref<PresentChain>& chain);

    /// Budget for cached bitmaps in bytes (kept; the processor needs no budget).
    uint64_t maximumTextureMemory() const { return _maxTextureMemory; }
    void setMaximumTextureMemory(uint64_t bytes) { _maxTextureMemory = bytes; }

    /// Test hook: the device is lost from now on; every frame on it ends with `code`.
    void injectLoss(HResult code = hr::deviceRemoved) { _lost.store(code); }
    /// ok, or the code the device was lost with.
    HResult lostResult() const { return _lost.load(); }

    const Ref<Factory>& factory() const { return _factory; }

private:
    friend class Factory;
    Device(Ref<Factory> factory, const Adapter& adapter) : _factory(std::move(factory)), _adapter(adapter) {}
    Ref<Factory> _factory;
    Adapter _adapter;
    uint64_t _maxTextureMemory = 512ull << 20;
    std::atomic<HResult> _lost{hr::ok};
};

/// Properties of a window target.
struct WindowRenderTargetProperties {
    /// The device it draws on (its loss ends the target's frames with recreateTarget); null: a software
    /// device of the factory's own.
    Ref<Device> device;
    bool gdiCompatible = false;
    /// Present without waiting for the display (kept; off-screen and X presentation never wait).
    bool immediately = true;
};

/// A registered effect as the factory keeps it.
struct EffectRegistration {
    ClassId classId;
    EffectDescription description;
    std::vector<PropertyBinding> bindings;
    EffectFactoryFunction create = nullptr;
};

/// The drawing factory. Thread-safe.
class Factory : public std::enable_shared_from_this<Factory> {
public:
    /// A new factory.
    static Ref<Factory> create();

    HResult createPathGeometry(Ref<PathGeometry>& geometry);
    HResult createRectangleGeometry(const RectF& rect, Ref<RectangleGeometry>& geometry);
    HResult createRoundedRectangleGeometry(const RoundedRect& rect, Ref<RoundedRectangleGeometry>& geometry);
    HResult createEllipseGeometry(const Ellipse& ellipse, Ref<EllipseGeometry>& geometry);
    HResult createStrokeStyle(const StrokeStyleProperties& properties, const float* dashes, uint32_t count,
                              Ref<StrokeStyle>& style);
    /// A block holding the description (null: the default state) and the text parameters.
    HResult createDrawingStateBlock(const DrawingStateDescription* description,
                                    Ref<TextRenderingParams> textParams, Ref<DrawingStateBlock>& block);
    /// A device on an adapter; the adapter's creation result when it is a failure.
    HResult createDevice(const Adapter& adapter, Ref<Device>& device);
    /// A context drawing into a bitmap of the caller's (premultiplied BGRA with the target option); used
    /// for pictures made in memory, such as cursors. It runs on a software device of its own that is never
    /// lost.
    HResult createBitmapRenderTarget(Ref<Bitmap> bitmap, Ref<DeviceContext>& target);
    /// A window target (render mode 0): draws into a back buffer of the window's client size that keeps
    /// its contents and presents the changed area at every endDraw.
    HResult createWindowRenderTarget(WindowSurface* surface, const WindowRenderTargetProperties& properties,
                                     Ref<WindowRenderTarget>& target);
    /// The same over a surface the target keeps alive.
    HResult createWindowRenderTarget(Ref<WindowSurface> surface,
                                     const WindowRenderTargetProperties& properties,
                                     Ref<WindowRenderTarget>& target);

    /// Registers an effect from its description text, bindings and creation function. invalidArg for text
    /// that is not a description, for a binding that names no described property, or for no creation
    /// function. A class id registered before is replaced.
    HResult registerEffectFromString(const ClassId& classId, const std::string& xml,
                                     const PropertyBinding* bindings, uint32_t bindingCount,
                                     EffectFactoryFunction create);
    /// Removes a registration; false when none was there.
    bool unregisterEffect(const ClassId& classId);
    /// The registration of a class id (null when none).
    std::shared_ptr<const EffectRegistration> registration(const ClassId& classId) const;

private:
    Factory() = default;
    mutable std::mutex _lock;
    std::map<ClassId, std::shared_ptr<const EffectRegistration>> _effects;
    Ref<Device> _memoryDevice;
};

} // namespace draw
