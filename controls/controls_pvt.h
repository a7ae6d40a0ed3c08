#pragma once
// Small helpers shared by the control library's sources.

#include <string>
#include <string_view>

namespace PECTRL::ctrl_detail {

/// The text with the ASCII capitals made small (names compared without regard to case).
inline std::u16string lowerAscii(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return out;
}

/// The decimal digits of a number as UTF-16.
inline std::u16string decimal(unsigned long long value) {
    std::u16string out;
    for (char c : std::to_string(value))
        out += static_cast<char16_t>(c);
    return out;
}

} // namespace PECTRL::ctrl_detail
