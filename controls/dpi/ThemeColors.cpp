/*
 * Builds one default sRGB palette on first use and derives the other palettes from it.
 * ApplyColorSpace copies the default slots, converts the defined ones to the target space, clamps
 * them and then recomputes the packed GDI values. Each palette owns its slots in a vector, and a
 * raw pointer into that vector serves the lookups, so the pointer has to be set again whenever the
 * vector is assigned.
 */
#include "controls/dpi/ThemeColors.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "image/model/XPixelFormat.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

constexpr draw::ColorF rgba8(int r, int g, int b, int a) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// A COLORREF holds red in its low byte and has no alpha, so the result is opaque. The clamp keeps
// 255 from ending above 1 through rounding of the factor.
draw::ColorF fromColorRef(uint32_t c) {
    auto channel = [](uint32_t v) {
        return std::clamp(static_cast<float>(v & 0xFF) * 0.003921569f, 0.0f, 1.0f);
    };
    return {channel(c), channel(c >> 8), channel(c >> 16), 1.0f};
}

} // namespace

// 0.5 gives 127.5 and so 128. Clamping after rounding turns 1.2 (306) into 255 and negative
// channels into 0.
uint8_t ColorChannelByte(float c) {
    return static_cast<uint8_t>(std::clamp(std::lround(static_cast<double>(c) * 255.0), 0l, 255l));
}

// Alpha is dropped: {1, 0.5, 0, 1} becomes 0x000080FF here and 0xFFFF8000 in ColorToArgb.
uint32_t ColorToColorRef(const draw::ColorF& c) {
    return ColorChannelByte(c.r) | (uint32_t(ColorChannelByte(c.g)) << 8) |
           (uint32_t(ColorChannelByte(c.b)) << 16);
}

uint32_t ColorToArgb(const draw::ColorF& c) {
    return (uint32_t(ColorChannelByte(c.a)) << 24) | (uint32_t(ColorChannelByte(c.r)) << 16) |
           (uint32_t(ColorChannelByte(c.g)) << 8) | ColorChannelByte(c.b);
}

THEME_COLORS::THEME_COLORS() : palette(kThemeSlotCount, draw::ColorF{0, 0, 0, 1}) {
    colors = palette.data();
}

// A memberwise copy would leave colors pointing into the other palette's vector, so it is set to
// this object's own storage.
THEME_COLORS::THEME_COLORS(const THEME_COLORS& other)
    : gdiColors(other.gdiColors), palette(other.palette), baseColorCount(other.baseColorCount),
      converter(other.converter) {
    colors = palette.data();
}

THEME_COLORS& THEME_COLORS::operator=(const THEME_COLORS& other) {
    if (this != &other) {
        gdiColors = other.gdiColors;
        palette = other.palette;
        baseColorCount = other.baseColorCount;
        converter = other.converter;
        colors = palette.data();
    }
    return *this;
}

uint32_t THEME_COLORS::ColorRef(int index) const {
    return ColorToColorRef(colors[index]);
}

uint32_t THEME_COLORS::Argb(int index) const {
    return ColorToArgb(colors[index]);
}

// Fills slots 0..10 with fixed colours, 11..17 with system colours and 18..48 with the themed
// ones. The order of each table is its slot order, so inserting an entry shifts the slots after
// it. The remaining slots are not written.
void THEME_COLORS::BuildDefault() {
    const draw::ColorF fixed[] = {
        {0, 0, 0, 1}, {1, 1, 1, 1},    {0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}, {1, 0.5f, 0, 1}, {0.5f, 1, 0, 1},
        {0, 1, 0, 1}, {0, 0.5f, 0, 1}, {0, 0.5f, 1, 1},       {0, 0, 1, 1}, {1, 0, 1, 1},
    };
    for (int i = 0; i < 11; ++i)
        palette[static_cast<size_t>(i)] = fixed[i];
    const int system[7] = {COLOR_WINDOW,     COLOR_BTNFACE, COLOR_HIGHLIGHT, COLOR_BTNSHADOW,
                           COLOR_WINDOWTEXT, COLOR_BTNTEXT, COLOR_GRAYTEXT};
    for (int i = 0; i < 7; ++i)
        palette[static_cast<size_t>(11 + i)] = fromColorRef(GetSysColor(system[i]));
    const draw::ColorF themed[] = {
        rgba8(20, 20, 20, 255),    rgba8(40, 40, 40, 255),    rgba8(60, 60, 60, 255),
        rgba8(60, 60, 60, 255),    rgba8(127, 127, 127, 255), rgba8(240, 240, 240, 255),
        rgba8(180, 180, 180, 255), rgba8(70, 70, 70, 255),    rgba8(87, 15, 15, 255),
        rgba8(50, 50, 50, 255),    rgba8(20, 20, 20, 255),    rgba8(255, 255, 255, 20),
        rgba8(255, 255, 255, 10),  rgba8(0, 0, 0, 50),        rgba8(0, 0, 0, 100),
        rgba8(0, 0, 0, 20),        rgba8(255, 255, 255, 20),  rgba8(255, 255, 255, 36),
        rgba8(0, 0, 0, 36),        rgba8(0, 0, 0, 128),       rgba8(70, 70, 70, 255),
        rgba8(60, 60, 60, 255),    rgba8(205, 205, 205, 255), rgba8(160, 160, 160, 255),
        rgba8(255, 255, 255, 255), rgba8(40, 40, 40, 255),    rgba8(15, 15, 15, 255),
        rgba8(255, 255, 0, 255),   rgba8(230, 230, 230, 255), rgba8(20, 20, 20, 255),
        rgba8(200, 200, 200, 255),
    };
    static_assert(sizeof(themed) / sizeof(themed[0]) == 31);
    for (int i = 0; i < 31; ++i)
        palette[static_cast<size_t>(18 + i)] = themed[i];
    colors = palette.data();
    UpdateGdiColors();
}

// The running index fixes the layout: slots 27..37 land at 6..16, slot 40 at 19 and slot 47 at 25,
// which fills the 26 entries. The translucent slots are among those stored as ARGB, since a
// COLORREF cannot carry alpha.
void THEME_COLORS::UpdateGdiColors() {
    size_t n = 0;
    for (int slot : {18, 19, 20, 21, 22, 24})
        gdiColors[n++] = ColorRef(slot);
    for (int slot = 27; slot <= 37; ++slot)
        gdiColors[n++] = Argb(slot);
    for (int slot : {38, 39})
        gdiColors[n++] = ColorRef(slot);
    gdiColors[n++] = Argb(40);
    for (int slot : {41, 42, 43, 45, 46, 47})
        gdiColors[n++] = ColorRef(slot);
}

const THEME_COLORS& GetDefaultThemeColors() {
    static const THEME_COLORS* palette = [] {
        auto* p = new THEME_COLORS(); // kept until exit
        p->BuildDefault();
        return p;
    }();
    return *palette;
}

void THEME_COLORS::ApplyColorSpace(const XColorSpace& colorSpace) {
    const THEME_COLORS& base = GetDefaultThemeColors();
    // Starting from the default palette each time keeps repeated calls from converting already
    // converted colours.
    palette = base.palette;
    colors = palette.data();
    baseColorCount = base.baseColorCount;
    converter = XColorSpaceConverter();
    if (colorSpace && !colorSpace.isEqual(XColorSpace::builtIn(0))) {
        converter = XColorSpaceConverter::get(XColorSpace::builtIn(0), colorSpace, false);
        // Without a converter the plain sRGB copy stays in place. One row is 49 x 16 = 784 bytes.
        if (converter) {
            // The defined slots as one row of float RGBA pixels.
            constexpr uint32_t rowBytes = kThemeBaseColorCount * 16;
            converter.convertRows(__XPixelFormat(0x84210420u), base.palette.data(), palette.data(),
                                  kThemeBaseColorCount, 1, rowBytes, rowBytes);
        }
        // Conversion to another gamut can give channels below 0 or above 1.
        for (draw::ColorF& c : palette) {
            c.r = std::clamp(c.r, 0.0f, 1.0f);
            c.g = std::clamp(c.g, 0.0f, 1.0f);
            c.b = std::clamp(c.b, 0.0f, 1.0f);
            c.a = std::clamp(c.a, 0.0f, 1.0f);
        }
    }
    // Has to follow conversion and clamping, because the packed values are read from the slots.
    UpdateGdiColors();
}

} // namespace PECTRL
