#pragma once
// Debug log: one line per warning or error to the debug sink (standard error),
// the timing scope marker and the function-name cutter used for line tags.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text/XString.h"

/// Level of a log line; only warning and error produce a line.
enum class XLogLevel : int { debug = 0, info = 1, warning = 2, error = 3 };

/// Receives one finished log line (line feed included) in a single call; must not keep the pointer.
using XLogSink = void (*)(const char* line, size_t length);
/// Nanoseconds since system start, as stamped on each line.
using XLogClock = int64_t (*)();
/// Id of the calling thread, as stamped on each line.
using XLogThreadId = uint64_t (*)();

/// Replaces the debug sink (null restores standard error); returns the previous one. Safe from any thread.
XLogSink setLogSink(XLogSink sink);
/// Replaces the line clock (null restores CLOCK_BOOTTIME); returns the previous one. For tests.
XLogClock setLogClock(XLogClock clock);
/// Replaces the thread-id source (null restores gettid); returns the previous one. For tests.
XLogThreadId setLogThreadId(XLogThreadId threadId);

/// The bare function name inside a function-signature text ("int A::f(int)" gives "A::f");
/// a text without a usable "(" is returned whole. The result points into `text`.
std::string_view extractFunctionName(std::string_view text);

namespace xlog_detail {
/// Builds and writes one line: time, thread, level, optional tag, message, line feed.
void writeLine(XLogLevel level, const char* tag, const std::string& message);

/// Writes the "[hh:mm:ss.uuuuuu][ttttt][LVL]" head into `out` (at least 64 bytes) without
/// allocating or locking; returns its length. Async-signal-safe.
size_t formatLineHead(char* out, XLogLevel level, int64_t nanoseconds, uint64_t threadId);
/// Stamps a head with the current clock and thread id (async-signal-safe with the default hooks).
size_t currentLineHead(char* out, XLogLevel level);
/// Hands a finished line to the sink in one call (async-signal-safe with the default sink).
void emit(const char* line, size_t length);
} // namespace xlog_detail

/// Writes one line when the level is warning or error; the text is used unchanged without arguments,
/// else formatted printf-style in the current locale. `tag` is empty or a function signature.
template <typename... Args>
void logMessage(XLogLevel level, const char* tag, const char* fmt, Args&&... args) {
    if (static_cast<int>(level) < static_cast<int>(XLogLevel::warning))
        return;
    if constexpr (sizeof...(Args) == 0) {
        xlog_detail::writeLine(level, tag, fmt ? fmt : "");
    } else {
        xlog_detail::writeLine(level, tag,
                               formatString(XLocale::currentLocale(), fmt, std::forward<Args>(args)...));
    }
}

/// The same with a wide format ("%s" takes a wide string); the line is written as UTF-8.
template <typename... Args>
void logMessageW(XLogLevel level, const char* tag, const char16_t* fmt, Args&&... args) {
    if (static_cast<int>(level) < static_cast<int>(XLogLevel::warning))
        return;
    if constexpr (sizeof...(Args) == 0) {
        xlog_detail::writeLine(level, tag, fmt ? utf16ToUTF8(fmt) : std::string());
    } else {
        xlog_detail::writeLine(
            level, tag,
            utf16ToUTF8(formatWString(XLocale::currentLocale(), fmt, std::forward<Args>(args)...)));
    }
}

/// Marks a timed scope around a long operation; it records its start and writes nothing.
class XScopeTimer {
public:
    /// Opens the scope: `label` may be a function signature (its bare name is kept).
    XScopeTimer(int value, const char* label, const char* userText = nullptr, void* userPointer = nullptr);
    XScopeTimer(const XScopeTimer&) = delete;
    XScopeTimer& operator=(const XScopeTimer&) = delete;

    /// The bare label.
    const std::string& label() const { return _label; }
    /// Start time in nanoseconds of the monotonic clock.
    int64_t startTime() const { return _start; }
    /// Last time noted (the start time, as nothing moves it).
    int64_t lastTime() const { return _last; }
    int value() const { return _value; }
    const char* userText() const { return _userText; }
    void* userPointer() const { return _userPointer; }

private:
    int _value;
    int64_t _start;
    int64_t _last;
    std::string _label;
    const char* _userText;
    void* _userPointer;
};
