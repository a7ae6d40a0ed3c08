#pragma once
// The 32-bit pixel-format word: bytes per channel, channel count and the role
// of each channel, and the formats the image model names.

#include <cstdint>

/// Pixel-format word: bits 3-7 bytes per channel, 8-15 channel count, four role nibbles from bit 16.
using __XPixelFormat = uint32_t;

/// Channel roles of the nibbles of a pixel-format word.
enum XPixelChannelRole : uint32_t {
    XPixelRoleNone = 0,
    XPixelRoleRed = 1,
    XPixelRoleGreen = 2,
    XPixelRoleBlue = 4,
    XPixelRoleAlpha = 8, ///< also the single channel of a mask image
    XPixelRoleGrey = 7,  ///< red, green and blue together: the single channel of a grey image
};

/// The pixel formats the image model names.
namespace XPixelFormats {
constexpr __XPixelFormat RGB8 = 0x4210308;
constexpr __XPixelFormat BGR8 = 0x1240308;
constexpr __XPixelFormat RGBA8 = 0x84210408;
constexpr __XPixelFormat BGRA8 = 0x81240408;
constexpr __XPixelFormat RGB16 = 0x4210310;
constexpr __XPixelFormat BGR16 = 0x1240310;
constexpr __XPixelFormat RGBA16 = 0x84210410;
constexpr __XPixelFormat BGRA16 = 0x81240410;
constexpr __XPixelFormat RGBFloat = 0x4210320;
constexpr __XPixelFormat RGBAFloat = 0x84210420;
constexpr __XPixelFormat Mask8 = 0x80108;
constexpr __XPixelFormat Mask16 = 0x80110;
constexpr __XPixelFormat MaskFloat = 0x80120;
constexpr __XPixelFormat MaskDouble = 0x80140;
constexpr __XPixelFormat Grey8 = 0x70108;
constexpr __XPixelFormat Grey16 = 0x70110;
constexpr __XPixelFormat GreyFloat = 0x70120;
constexpr __XPixelFormat GreyDouble = 0x70140;
} // namespace XPixelFormats

/// Bytes per channel of a word (bits 3-7); not checked for validity.
constexpr uint32_t pixelFormatBytesPerChannel(__XPixelFormat format) {
    return (format & 0xFF) >> 3;
}
/// Channel count of a word (bits 8-15); not checked for validity.
constexpr uint32_t pixelFormatChannelCount(__XPixelFormat format) {
    return (format >> 8) & 0xFF;
}
/// Bytes per pixel: bytes per channel times channel count.
constexpr uint32_t pixelFormatBytesPerPixel(__XPixelFormat format) {
    return pixelFormatBytesPerChannel(format) * pixelFormatChannelCount(format);
}
/// True when bits 8-31 describe one channel of role 8 (a mask image), at any depth.
constexpr bool isMaskPixelFormat(__XPixelFormat format) {
    return (format >> 8) == 0x801;
}

/// True when the word follows the layout rules (valid depth, at most 4 channels, no role met twice).
bool isPixelFormatValid(__XPixelFormat format);

/// The word for 1, 2 or 4 bytes per channel and 1, 3 or 4 channels, in BGR order when asked
/// (ignored for float); throws std::invalid_argument "bpc" or "channels" for other values.
__XPixelFormat makePixelFormat(uint32_t bytesPerChannel, uint32_t channels, bool bgrOrder);
