#pragma once
// Colour contexts: the ICC profile a picture's colours are in, or the one the
// display shows colours in; the colour-management effect converts between two.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "windowsystem/draw/DrawTypes.h"

namespace draw {

/// An RGB or grey ICC profile. Immutable; shared by any number of threads.
class ColorContext {
public:
    /// From a colour space handle; invalidArg for an empty one.
    static HResult fromColorSpace(const XColorSpace& space, Ref<ColorContext>& out);
    /// From ICC bytes; invalidArg for no bytes, fail for a profile that is neither RGB nor grey.
    static HResult fromProfile(const void* bytes, size_t size, Ref<ColorContext>& out);
    /// sRGB (the first built-in colour space).
    static Ref<ColorContext> srgb();

    const XColorSpace& colorSpace() const { return _space; }
    /// The ICC bytes.
    const std::vector<uint8_t>& profileBytes() const { return _space.iccData(); }
    /// Same profile (same body, or the same description, copyright and ICC digest).
    bool isEqual(const ColorContext& other) const { return _space.isEqual(other._space); }

private:
    explicit ColorContext(XColorSpace space) : _space(std::move(space)) {}
    XColorSpace _space;
};

} // namespace draw
