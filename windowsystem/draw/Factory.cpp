/*
 * Builds drawing objects in a chain: an adapter record goes into a factory to make a device, and
 * the device makes contexts and present chains that receive shared references to it. Geometries,
 * stroke styles and state blocks need no device. Targets over a bitmap, or over a window given no
 * device, share one software device the factory makes on first use. One mutex guards that device
 * and the effect registry. Creators that involve a device empty the output reference first and
 * fill it only on success, so a failed call leaves null.
 */
#include "windowsystem/draw/Factory.h"

#include <sys/sysinfo.h>

#include "windowsystem/draw/WindowTarget.h"

namespace draw {

Adapter Adapter::processor(bool software) {
    Adapter a;
    a.software = software;
    a.description = software ? "Lumiderma CPU renderer (fall-back)" : "Lumiderma CPU renderer";
    struct sysinfo info {};
    // The kernel counts memory in units of mem_unit bytes, so 2097152 units of 4096 bytes give
    // 8589934592 bytes (8 GiB). The cast comes before the product so that it is computed in 64
    // bits even where totalram is narrower. If the call fails, the size stays 0.
    if (sysinfo(&info) == 0)
        a.sharedSystemMemory = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    return a;
}

// Only the two wide formats depend on the adapter's flags. A format added to the enumeration later
// counts as supported until it gets a case here.
bool Device::isFormatSupported(PixelFormat format) const {
    switch (format) {
    case PixelFormat::rgba16:
        return _adapter.supportsRgba16;
    case PixelFormat::rgbaFloat:
        return _adapter.supportsRgbaFloat;
    case PixelFormat::unknown:
        return false;
    default:
        return true;
    }
}

HResult Device::createDeviceContext(Ref<DeviceContext>& context) {
    context.reset();
    if (failed(lostResult()))
        return lostResult();
    context.reset(new DeviceContext(_factory, shared_from_this()));
    return hr::ok;
}

HResult Device::createPresentChain(WindowSurface* surface, Ref<PresentChain>& chain) {
    chain.reset();
    if (!surface)
        return hr::invalidArg;
    if (failed(lostResult()))
        return lostResult();
    // Held in a local until its buffers exist, so a failed resize destroys the chain and the
    // caller never sees it. The chain gets a bare surface pointer here, which the caller must keep
    // valid unless the overload below is used.
    Ref<PresentChain> c(new PresentChain(shared_from_this(), surface));
    const HResult r = c->resizeBuffers({});
    if (failed(r))
        return r;
    chain = std::move(c);
    return hr::ok;
}

HResult Device::createPresentChain(Ref<WindowSurface> surface, Ref<PresentChain>& chain) {
    const HResult r = createPresentChain(surface.get(), chain);
    // Ownership moves only after success, because on failure the chain is null and must not be
    // dereferenced.
    if (succeeded(r))
        chain->_keep = std::move(surface);
    return r;
}

Ref<Factory> Factory::create() {
    // The constructor is private, so make_shared cannot reach it. The factory must be owned by a
    // shared pointer, since making devices calls shared_from_this.
    return Ref<Factory>(new Factory());
}

// Like the other geometry makers, this touches no factory state and so takes no lock.
HResult Factory::createPathGeometry(Ref<PathGeometry>& geometry) {
    geometry = std::make_shared<PathGeometry>();
    return hr::ok;
}

HResult Factory::createRectangleGeometry(const RectF& rect, Ref<RectangleGeometry>& geometry) {
    geometry = std::make_shared<RectangleGeometry>(rect);
    return hr::ok;
}

HResult Factory::createRoundedRectangleGeometry(const RoundedRect& rect,
                                                Ref<RoundedRectangleGeometry>& geometry) {
    geometry = std::make_shared<RoundedRectangleGeometry>(rect);
    return hr::ok;
}

HResult Factory::createEllipseGeometry(const Ellipse& ellipse, Ref<EllipseGeometry>& geometry) {
    geometry = std::make_shared<EllipseGeometry>(ellipse);
    return hr::ok;
}

HResult Factory::createStrokeStyle(const StrokeStyleProperties& properties, const float* dashes,
                                   uint32_t count, Ref<StrokeStyle>& style) {
    return StrokeStyle::create(properties, dashes, count, style);
}

HResult Factory::createDrawingStateBlock(const DrawingStateDescription* description,
                                         Ref<TextRenderingParams> textParams, Ref<DrawingStateBlock>& block) {
    block = std::make_shared<DrawingStateBlock>();
    // A null description leaves the block's defaults, while the text parameters are set in either
    // case, even when null.
    if (description)
        block->setDescription(*description);
    block->setTextRenderingParams(std::move(textParams));
    return hr::ok;
}

HResult Factory::createDevice(const Adapter& adapter, Ref<Device>& device) {
    device.reset();
    if (failed(adapter.creationResult))
        return adapter.creationResult;
    device.reset(new Device(shared_from_this(), adapter));
    return hr::ok;
}

HResult Factory::createBitmapRenderTarget(Ref<Bitmap> bitmap, Ref<DeviceContext>& target) {
    target.reset();
    if (!bitmap || bitmap->pixelFormat() != PixelFormat::bgra8 ||
        !(bitmap->options() & bitmapOptions::target))
        return hr::invalidArg;
    Ref<Device> device;
    {
        // The lock makes concurrent first calls agree on one device. The local copy lets the
        // context be built after the lock is released.
        std::lock_guard<std::mutex> guard(_lock);
        if (!_memoryDevice)
            _memoryDevice.reset(new Device(shared_from_this(), Adapter::processor(true)));
        device = _memoryDevice;
    }
    Ref<DeviceContext> context(new DeviceContext(shared_from_this(), device));
    context->setTarget(std::move(bitmap));
    target = std::move(context);
    return hr::ok;
}

HResult Factory::createWindowRenderTarget(WindowSurface* surface,
                                          const WindowRenderTargetProperties& properties,
                                          Ref<WindowRenderTarget>& target) {
    target.reset();
    if (!surface)
        return hr::invalidArg;
    Ref<Device> device = properties.device;
    if (device && failed(device->lostResult()))
        return device->lostResult();
    if (!device) {
        std::lock_guard<std::mutex> guard(_lock);
        if (!_memoryDevice)
            _memoryDevice.reset(new Device(shared_from_this(), Adapter::processor(true)));
        device = _memoryDevice;
    }
    Ref<WindowRenderTarget> t(
        new WindowRenderTarget(shared_from_this(), device, surface, properties.gdiCompatible));
    SizeU size = surface->clientSize();
    // If either side is zero, both become 1: a 0 x 600 client area gives a 1 x 1 buffer, not 1 x
    // 600.
    if (size.width == 0 || size.height == 0)
        size = {1, 1};
    const HResult r = t->resize(size);
    if (failed(r))
        return r;
    target = std::move(t);
    return hr::ok;
}

HResult Factory::createWindowRenderTarget(Ref<WindowSurface> surface,
                                          const WindowRenderTargetProperties& properties,
                                          Ref<WindowRenderTarget>& target) {
    const HResult r = createWindowRenderTarget(surface.get(), properties, target);
    if (succeeded(r))
        target->_keep = std::move(surface);
    return r;
}

HResult Factory::registerEffectFromString(const ClassId& classId, const std::string& xml,
                                          const PropertyBinding* bindings, uint32_t bindingCount,
                                          EffectFactoryFunction create) {
    if (!create || (bindingCount && !bindings))
        return hr::invalidArg;
    auto reg = std::make_shared<EffectRegistration>();
    reg->classId = classId;
    if (!parseEffectDescription(xml, reg->description))
        return hr::invalidArg;
    // Each binding must match a described property by exact name and carry both functions, but a
    // property may go without a binding. Entries are copied with their name pointer, not the text,
    // so the name strings must outlive the registration.
    for (uint32_t i = 0; i < bindingCount; ++i) {
        const PropertyBinding& b = bindings[i];
        bool found = false;
        for (const auto& p : reg->description.properties)
            found = found || (b.propertyName && p.name == b.propertyName);
        if (!found || !b.setFunction || !b.getFunction)
            return hr::invalidArg;
        reg->bindings.push_back(b);
    }
    reg->create = create;
    // Locked only once everything has been checked, so a refused registration leaves an earlier
    // one under the same id in place.
    std::lock_guard<std::mutex> guard(_lock);
    _effects[classId] = std::move(reg);
    return hr::ok;
}

bool Factory::unregisterEffect(const ClassId& classId) {
    std::lock_guard<std::mutex> guard(_lock);
    // Drops just the registry's reference; whoever already obtained the registration can go on
    // using it.
    return _effects.erase(classId) != 0;
}

std::shared_ptr<const EffectRegistration> Factory::registration(const ClassId& classId) const {
    std::lock_guard<std::mutex> guard(_lock);
    const auto it = _effects.find(classId);
    return it == _effects.end() ? nullptr : it->second;
}

} // namespace draw
