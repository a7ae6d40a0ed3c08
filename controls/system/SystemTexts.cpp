/*
 * Builds the library's small texts and maps decoded pixel layouts to pixel-format words. The
 * functions are independent of each other; the only state kept between calls is the version text,
 * built on the first request.
 */
#include <charconv>
#include <mutex>

#include "controls/system/SystemHelpers.h"
#include "foundation/system/XDylib.h"
#include "foundation/text/XString.h"
#include "image/model/XPixelFormat.h"

namespace PECTRL {

LPCWSTR GetWindowsVersionText() {
    // The static is initialised once, even with several threads calling, and is never changed, so
    // the returned pointer stays valid between calls.
    static const std::u16string text = [] {
        XOS_VERSION_INFO info;
        getOSVersion(info); // zeros when the kernel cannot be asked
        const std::string t = "Linux(" + std::to_string(info.majorVersion) + "." +
                              std::to_string(info.minorVersion) + "." + std::to_string(info.buildNumber) +
                              ")";
        return utf8ToUTF16(t);
    }();
    return text.c_str();
}

std::u16string FormatDecimal(double value, int decimals) {
    char buffer[400];
    const int precision = decimals < 0 ? 6 : decimals;
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, precision);
    // When the digits do not fit the buffer, the conversion reports an error and the text becomes
    // empty.
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // Zeros are dropped only behind a point: with 2 decimals 2.5 goes from "2.50" to "2.5", and 3
    // from "3.00" to "3". With 0 decimals "100" must keep its zeros, and negative decimals keep
    // all six places.
    if (decimals > 0 && text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
    return utf8ToUTF16(text);
}

std::u16string makeEllipsisLabel(LPCWSTR text) {
    std::u16string out = text ? text : u"";
    out += u'\u2026';
    return out;
}

// Straight and premultiplied layouts share a word, so the result alone does not tell a caller
// whether the colours are premultiplied.
__XPixelFormat PixelFormatFromWicGuid(ImageFile::Codec::PixelLayout layout) {
    using L = ImageFile::Codec::PixelLayout;
    switch (layout) {
    case L::gray8:
        return XPixelFormats::Mask8;
    case L::gray16:
        return XPixelFormats::Mask16;
    case L::grayFloat32:
        return XPixelFormats::MaskFloat;
    case L::bgr24:
        return XPixelFormats::BGR8;
    case L::rgb24:
        return XPixelFormats::RGB8;
    case L::bgr32:
        return 0x01240408u;
    case L::bgra32:
    case L::pbgra32:
        return XPixelFormats::BGRA8;
    case L::rgba32:
    case L::prgba32:
        return XPixelFormats::RGBA8;
    case L::bgr48:
        return XPixelFormats::BGR16;
    case L::rgb48:
        return XPixelFormats::RGB16;
    case L::bgra64:
    case L::pbgra64:
        return XPixelFormats::BGRA16;
    case L::rgba64:
    case L::prgba64:
        return XPixelFormats::RGBA16;
    case L::rgbFloat96:
        return XPixelFormats::RGBFloat;
    case L::rgbaFloat128:
    case L::prgbaFloat128:
        return XPixelFormats::RGBAFloat;
    default:
        return 0;
    }
}

} // namespace PECTRL
