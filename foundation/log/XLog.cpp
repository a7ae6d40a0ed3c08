// Minimal first version of the log writer; the exact line format follows.
#include "foundation/log/XLog.h"

#include <unistd.h>

namespace xlog_detail {
void writeLine(XLogLevel level, const char* tag, const std::string& message) {
    static const char* const levels[] = {"[DBG]", "[INF]", "[WRN]", "[ERR]"};
    std::string line = levels[static_cast<int>(level) & 3];
    if (tag && *tag) line += std::string("[") + tag + "]";
    line += message;
    line += '\n';
    ssize_t r = ::write(2, line.data(), line.size());
    (void)r;
}
} // namespace xlog_detail
