#pragma once
// Debug log: one line per warning or error to the debug sink (standard error).

#include <string>
#include <utility>

#include "foundation/text/XString.h"

enum class XLogLevel : int { debug = 0, info = 1, warning = 2, error = 3 };

namespace xlog_detail {
void writeLine(XLogLevel level, const char* tag, const std::string& message);
}

/// Writes one line when the level is warning or error; text unchanged without arguments.
template <typename... Args> void logMessage(XLogLevel level, const char* tag, const char* fmt, Args&&... args) {
    if (static_cast<int>(level) < static_cast<int>(XLogLevel::warning)) return;
    if constexpr (sizeof...(Args) == 0) {
        xlog_detail::writeLine(level, tag, fmt ? fmt : "");
    } else {
        xlog_detail::writeLine(level, tag, formatString(XLocale::currentLocale(), fmt, std::forward<Args>(args)...));
    }
}

/// The same with a wide format ("%s" takes a wide string).
template <typename... Args>
void logMessageW(XLogLevel level, const char* tag, const char16_t* fmt, Args&&... args) {
    if (static_cast<int>(level) < static_cast<int>(XLogLevel::warning)) return;
    xlog_detail::writeLine(level, tag,
                           utf16ToUTF8(formatWString(XLocale::currentLocale(), fmt, std::forward<Args>(args)...)));
}
