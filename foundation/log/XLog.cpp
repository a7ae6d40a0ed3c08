// Log line writer. Lines go out in one write so lines of different threads never
// interleave; the hooks are plain atomic function pointers so the crash filter
// can use the same path from a signal handler.
#include "foundation/log/XLog.h"

#include <cctype>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

void stderrSink(const char* line, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(2, line, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        line += n;
        length -= static_cast<size_t>(n);
    }
}

int64_t bootClock() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

uint64_t systemThreadId() {
    return static_cast<uint64_t>(::syscall(SYS_gettid));
}

std::atomic<XLogSink> gSink{&stderrSink};
std::atomic<XLogClock> gClock{&bootClock};
std::atomic<XLogThreadId> gThreadId{&systemThreadId};

// Writes `value` in decimal with at least `width` digits; returns the count written.
size_t putDecimal(char* out, uint64_t value, unsigned width) {
    char digits[24];
    unsigned n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n < width)
        digits[n++] = '0';
    for (unsigned i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    return n;
}

const char* const kLevelTexts[] = {"[DBG]", "[INF]", "[WRN]", "[ERR]"};

} // namespace

XLogSink setLogSink(XLogSink sink) {
    return gSink.exchange(sink ? sink : &stderrSink);
}
XLogClock setLogClock(XLogClock clock) {
    return gClock.exchange(clock ? clock : &bootClock);
}
XLogThreadId setLogThreadId(XLogThreadId threadId) {
    return gThreadId.exchange(threadId ? threadId : &systemThreadId);
}

std::string_view extractFunctionName(std::string_view text) {
    if (text.empty())
        return text.substr(0, 0);
    // A "(" at the start or after "*" or a blank belongs to the return type or a
    // qualifier such as "(anonymous namespace)", not to the parameter list.
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '(')
            continue;
        if (i == 0 || text[i - 1] == '*' || text[i - 1] == ' ')
            continue;
        open = i;
        break;
    }
    if (open == std::string_view::npos)
        return text;
    size_t start = 0;
    if (open >= 2) {
        for (size_t j = open - 2;; --j) {
            if (text[j] == ' ') {
                start = j + 1;
                break;
            }
            if (j == 0)
                break;
        }
    }
    // clang writes a pointer or reference return type against the name ("T *name(...)").
    size_t name = start;
    while (name < open && (text[name] == '*' || text[name] == '&'))
        ++name;
    if (name < open && (std::isalpha(static_cast<unsigned char>(text[name])) || text[name] == '_'))
        start = name;
    return text.substr(start, open - start);
}

namespace xlog_detail {

size_t formatLineHead(char* out, XLogLevel level, int64_t nanoseconds, uint64_t threadId) {
    // Whole-number arithmetic gives the exact microsecond; splitting a double
    // can lose one to rounding.
    uint64_t ns = nanoseconds < 0 ? 0 : static_cast<uint64_t>(nanoseconds);
    uint64_t totalSeconds = ns / 1000000000ULL;
    uint64_t micro = (ns % 1000000000ULL) / 1000ULL;
    uint64_t hours = totalSeconds / 3600;
    uint64_t minutes = (totalSeconds % 3600) / 60;
    uint64_t seconds = totalSeconds % 60;
    size_t n = 0;
    out[n++] = '[';
    n += putDecimal(out + n, hours, 2);
    out[n++] = ':';
    n += putDecimal(out + n, minutes, 2);
    out[n++] = ':';
    n += putDecimal(out + n, seconds, 2);
    out[n++] = '.';
    n += putDecimal(out + n, micro, 6);
    out[n++] = ']';
    out[n++] = '[';
    n += putDecimal(out + n, threadId, 5);
    out[n++] = ']';
    const char* levelText = kLevelTexts[static_cast<int>(level) & 3];
    for (int i = 0; i < 5; ++i)
        out[n++] = levelText[i];
    return n;
}

size_t currentLineHead(char* out, XLogLevel level) {
    return formatLineHead(out, level, gClock.load()(), gThreadId.load()());
}

void emit(const char* line, size_t length) {
    gSink.load()(line, length);
}

void writeLine(XLogLevel level, const char* tag, const std::string& message) {
    char head[64];
    size_t headLength = currentLineHead(head, level);
    std::string line;
    line.reserve(headLength + message.size() + 64);
    line.append(head, headLength);
    if (tag && *tag) {
        line += '[';
        line += extractFunctionName(tag);
        line += ']';
    }
    line += message;
    line += '\n';
    emit(line.data(), line.size());
}

} // namespace xlog_detail

XScopeTimer::XScopeTimer(int value, const char* label, const char* userText, void* userPointer)
    : _value(value), _userText(userText), _userPointer(userPointer) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    _start = _last = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    if (label)
        _label = std::string(extractFunctionName(label));
}
