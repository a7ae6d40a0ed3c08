#pragma once
// The theme palette: 305 colour slots (the first 49 defined) that every drawing routine of the
// control library indexes by slot number, converted from sRGB to the colour profile of the monitor
// a window is on, with the GDI forms of the slots GDI code uses precomputed.

#include <array>
#include <cstdint>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"
#include "windowsystem/draw/DrawTypes.h"

namespace PECTRL {

/// Number of palette slots, and of the leading slots that are defined and converted per monitor.
constexpr int kThemeSlotCount = 305;
constexpr int kThemeBaseColorCount = 49;
/// Number of precomputed GDI colours.
constexpr int kThemeGdiColorCount = 26;

/// One palette. Copies get their own slots.
struct THEME_COLORS {
    /// GDI forms of slots: COLORREF of 18, 19, 20, 21, 22, 24; ARGB of 27..37; COLORREF of 38, 39;
    /// ARGB of 40; COLORREF of 41, 42, 43, 45, 46, 47.
    std::array<uint32_t, kThemeGdiColorCount> gdiColors{};
    /// The slots; every slot starts as opaque black.
    std::vector<draw::ColorF> palette;
    /// The first slot: what drawing code indexes with a slot number.
    const draw::ColorF* colors = nullptr;
    int baseColorCount = kThemeBaseColorCount;
    /// The sRGB to monitor converter in use (empty for sRGB).
    XColorSpaceConverter converter;

    THEME_COLORS();
    THEME_COLORS(const THEME_COLORS& other);
    THEME_COLORS& operator=(const THEME_COLORS& other);

    /// This palette becomes the default palette converted from sRGB to `colorSpace` (an empty space
    /// or sRGB: a plain copy), channels clamped to 0..1, GDI forms updated.
    void ApplyColorSpace(const XColorSpace& colorSpace);
    /// Writes slots 0..48 of the default palette (system colours read now) and the GDI forms.
    void BuildDefault();
    /// Recomputes the GDI forms from the slots.
    void UpdateGdiColors();

    /// Slot `index` (0..304).
    const draw::ColorF& operator[](int index) const { return colors[index]; }
    /// Slot `index` as a COLORREF (0x00BBGGRR), channels rounded.
    uint32_t ColorRef(int index) const;
    /// Slot `index` as ARGB (0xAARRGGBB), channels rounded.
    uint32_t Argb(int index) const;
};

/// The process-wide default palette, built on first use.
const THEME_COLORS& GetDefaultThemeColors();

/// A channel 0..1 as a byte: round(c × 255), halves away from zero.
uint8_t ColorChannelByte(float c);
/// A colour as COLORREF and as ARGB, channels rounded.
uint32_t ColorToColorRef(const draw::ColorF& c);
uint32_t ColorToArgb(const draw::ColorF& c);

} // namespace PECTRL
