#pragma once
// Small helpers the framework's source files share.

#include <string>
#include <string_view>

#include "foundation/text/XString.h"

namespace PECTRL::framework_detail {

inline std::string toUtf8(std::u16string_view text) {
    return XString(text).toStdString();
}

inline std::u16string toUtf16(std::string_view text) {
    return std::u16string(XString::fromUTF8(text).view());
}

} // namespace PECTRL::framework_detail
