/*
 * Wraps a colour space in a shared, immutable object; both factories clear the result first, so a
 * failed call leaves it empty.
 */
#include "windowsystem/draw/ColorContext.h"

namespace draw {

HResult ColorContext::fromColorSpace(const XColorSpace& space, Ref<ColorContext>& out) {
    out.reset();
    if (space.isEmpty())
        return hr::invalidArg;
    out.reset(new ColorContext(space));
    return hr::ok;
}

HResult ColorContext::fromProfile(const void* bytes, size_t size, Ref<ColorContext>& out) {
    out.reset();
    if (!bytes || size == 0)
        return hr::invalidArg;
    XColorSpace space = XColorSpace::fromICCData(bytes, size);
    if (space.isEmpty())
        return hr::fail;
    out.reset(new ColorContext(std::move(space)));
    return hr::ok;
}

// The first call builds the object and later calls share it; C++ makes that first initialisation
// thread-safe.
Ref<ColorContext> ColorContext::srgb() {
    static const Ref<ColorContext> context = [] {
        Ref<ColorContext> c;
        fromColorSpace(XColorSpace::builtIn(0), c);
        return c;
    }();
    return context;
}

} // namespace draw
