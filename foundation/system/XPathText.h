#pragma once
// Paths of std::filesystem from UTF-16 text and back through the text layer's conversion, which keeps
// bytes that are no UTF-8 (U+DC80..U+DCFF): std::filesystem's own conversion throws on such names.

#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/text/XStringConversion.h"

inline std::filesystem::path pathFromText(std::u16string_view text) {
    return std::filesystem::path(utf16ToUTF8(text));
}

inline std::u16string textOfPath(const std::filesystem::path& path) {
    return utf8ToUTF16(path.native());
}
