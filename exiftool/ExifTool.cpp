// The bridge's request path: callers post a request and wait for the answer
// with their number; the monitor thread writes requests into the argument
// file and cuts the answers out of the gathered output.

#include "exiftool/ExifTool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exiftool/exiftool_pvt.h"
#include "foundation/log/XLog.h"
#include "platform/process/ChildProcess.h"

namespace ImageFile {

namespace {
constexpr const char* kQuit = "{QUIT}";
// How often a wait looks at the processor time the process has used.
constexpr int32_t kLifeSampleMs = 200;

void removeWriteLeftovers(const std::vector<std::string>& arguments, const timespec& since) {
    for (const std::string& argument : arguments)
        if (!argument.empty() && argument.front() != '-')
            removeWriteLeftover((argument + kExifToolWriteSuffix).c_str(), since);
}

// exiftool strips leading white space and line ends, takes "#" lines as comments and rewrites spaces
// around "=" in option lines; an argument touched by any of these goes in the escaped form.
bool needsEscape(const std::string& a) {
    if (a.empty())
        return false;
    if (a.front() == '#' || a.front() == ' ' || a.front() == '\t')
        return true;
    if (a.back() == ' ' || a.back() == '\t')
        return true;
    for (unsigned char c : a)
        if (c < 0x20 || c == 0x7f)
            return true;
    if (a.front() == '-') {
        size_t eq = a.find('=');
        if (eq != std::string::npos &&
            ((eq > 0 && a[eq - 1] == ' ') || (eq + 1 < a.size() && a[eq + 1] == ' ')))
            return true;
        // "-tag+= value", "-tag<= value" and the like.
        if (eq != std::string::npos && eq > 1 && (a[eq - 1] == '+' || a[eq - 1] == '-' || a[eq - 1] == '<') &&
            a[eq - 2] == ' ')
            return true;
    }
    return false;
}

// The answer ends with "{readyN}" and a line end; the line end before it belongs to exiftool.
bool cutAnswer(const std::string& cache, const std::string& marker, std::string& answer) {
    size_t end = cache.size();
    if (end && cache[end - 1] == '\n')
        --end;
    else
        return false;
    if (end && cache[end - 1] == '\r')
        --end;
    if (end < marker.size() || cache.compare(end - marker.size(), marker.size(), marker) != 0)
        return false;
    size_t start = end - marker.size();
    // The marker must open a line of its own.
    if (start > 0 && cache[start - 1] != '\n')
        return false;
    size_t body = start;
    if (body && cache[body - 1] == '\n')
        --body;
    if (body && cache[body - 1] == '\r')
        --body;
    answer.assign(cache, 0, body);
    return true;
}
} // namespace

void removeWriteLeftover(const char* leftover, const timespec& since) {
    struct stat st {};
    if (lstat(leftover, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
        return;
    if (st.st_mtim.tv_sec > since.tv_sec ||
        (st.st_mtim.tv_sec == since.tv_sec && st.st_mtim.tv_nsec >= since.tv_nsec))
        unlink(leftover);
}

ExifTool::ExifTool(ExifToolOptions options)
    : _options(std::move(options)), _callerTimeoutMs(_options.callerTimeoutMs),
      _answerTimeoutMs(_options.answerTimeoutMs) {}

ExifTool::~ExifTool() {
    _quitting = true;
    {
        std::lock_guard<std::mutex> lock(_cacheMutex);
        _cacheCond.notify_all();
    }
    if (_monitorThread) {
        {
            std::lock_guard<std::mutex> lock(_requestMutex);
            _request.text = kQuit;
            _request.present = true;
            _requestEvent.set();
        }
        _monitorThread->stop();
        _monitorThread.reset();
    }
    _stopProcess();
}

std::string ExifTool::encodeArgument(const std::string& argument) {
    if (!needsEscape(argument))
        return argument;
    std::string out = "#[CSTR]";
    out.reserve(argument.size() + 16);
    for (char c : argument) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\a':
            out += "\\a";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool ExifTool::buildRequest(std::string& text, size_t count, const std::string* arguments) {
    text = "-charset\nfilename=UTF8\n";
    if (!arguments || count == 0)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (arguments[i].empty())
            return false;
        text += encodeArgument(arguments[i]);
        text += '\n';
    }
    return true;
}

bool ExifTool::execute(size_t count, const std::string* arguments, std::string* answer) {
    std::lock_guard<std::mutex> bridge(_bridgeMutex);
    {
        std::lock_guard<std::mutex> lock(_answerMutex);
        _answer.clear();
        _answerPresent = false;
        _answerEvent.reset();
    }
    if (!_monitorThread || !_monitorThread->isRunning())
        return false;
    std::string text;
    if (!buildRequest(text, count, arguments)) {
        logMessage(XLogLevel::error, "", "exiftool request refused: no arguments or an empty one");
        return false;
    }
    const uint32_t sequence = _sequence.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _request.text.swap(text);
        _request.arguments.assign(arguments, arguments + count);
        _request.sequence = sequence;
        _request.present = true;
        _requestEvent.set();
    }
    // The caller waits as long as the process shows signs of life, and its time-out after the last one.
    uint64_t signs = _lifeSigns.load();
    auto lastLife = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (const uint64_t current = _lifeSigns.load(); current != signs) {
            signs = current;
            lastLife = now;
        }
        const int32_t window = _callerTimeoutMs.load();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              lastLife + std::chrono::milliseconds(window) - now)
                              .count();
        if (left <= 0) {
            logMessage(XLogLevel::error, "",
                       "exiftool request %u: no answer and no sign of life within %d ms", sequence, window);
            return false;
        }
        if (_answerEvent.wait(static_cast<int32_t>(std::min<int64_t>(left, kLifeSampleMs))) != 0)
            continue;
        std::lock_guard<std::mutex> lock(_answerMutex);
        if (!_answerPresent) {
            _answerEvent.reset();
            continue;
        }
        if (_answerSequence != sequence) {
            // The answer of an earlier request whose caller gave up: nobody's, dropped.
            _answer.clear();
            _answerPresent = false;
            _answerEvent.reset();
            continue;
        }
        bool ok = _answerOk;
        // exiftool's own answer, an error's too (it tells what failed); never the bridge's failure word.
        if (answer && (ok || _answerFromTool))
            *answer = std::move(_answer);
        _answer.clear();
        _answerPresent = false;
        _answerEvent.reset();
        return ok;
    }
}

int32_t ExifTool::_monitorRun() {
    for (;;) {
        Request request;
        bool keepAlive = false;
        if (_requestEvent.wait(_options.keepAliveMs) == 0) {
            std::lock_guard<std::mutex> lock(_requestMutex);
            request = std::move(_request);
            _request = Request();
            _requestEvent.reset();
        } else {
            keepAlive = true;
        }
        if (_quitting)
            return 0;
        if (!keepAlive && (!request.present || request.text.empty()))
            continue;
        if (!keepAlive && request.text == kQuit)
            return 0;
        std::string answer;
        Outcome outcome = Outcome::failed;
        // The coarse clock is the one files are stamped with: a leftover written within the same tick
        // as the request was sent can bear a time before the fine clock's reading, and would be kept.
        timespec sent{};
        clock_gettime(CLOCK_REALTIME_COARSE, &sent);
        if (!keepAlive)
            publishWriteLeftovers(&request.arguments, sent);
        // A request that timed out is asked once more, of a new process (the old one was ended).
        for (int attempt = 0; attempt < (keepAlive ? 1 : 2) && !_quitting; ++attempt) {
            if (attempt > 0) {
                logMessage(XLogLevel::warning, "",
                           "exiftool request %u: {TIMEOUT}; asked once more of a new process",
                           request.sequence);
                removeWriteLeftovers(request.arguments, sent);
            }
            try {
                outcome = _process(keepAlive ? std::string("-ver\n") : request.text, keepAlive,
                                   request.sequence, answer);
            } catch (const std::exception& e) {
                logMessage(XLogLevel::error, "", "exiftool request failed: %s", e.what());
                outcome = Outcome::failed;
            } catch (...) {
                outcome = Outcome::failed;
            }
            if (outcome != Outcome::timeout)
                break;
        }
        if (outcome == Outcome::timeout && !keepAlive)
            removeWriteLeftovers(request.arguments, sent);
        publishWriteLeftovers(nullptr, sent);
        if (outcome != Outcome::ok)
            logMessage(XLogLevel::warning, "", "exiftool %s %u: %s", keepAlive ? "keep-alive" : "request",
                       request.sequence, outcome == Outcome::timeout ? "{TIMEOUT}" : "{FAILED}");
        if (keepAlive)
            continue;
        std::lock_guard<std::mutex> lock(_answerMutex);
        _answerFromTool = outcome == Outcome::ok || outcome == Outcome::error;
        _answer = _answerFromTool ? std::move(answer)
                                  : std::string(outcome == Outcome::timeout ? "{TIMEOUT}" : "{FAILED}");
        _answerSequence = request.sequence;
        _answerOk = outcome == Outcome::ok;
        _answerPresent = true;
        _answerEvent.set();
    }
}

ExifTool::Outcome ExifTool::_process(const std::string& text, bool keepAlive, uint32_t sequence,
                                     std::string& answer) {
    std::string request = text;
    std::string marker;
    if (keepAlive) {
        request += "-execute\n";
        marker = "{ready}";
    } else {
        request += "-execute" + std::to_string(sequence) + "\n";
        marker = "{ready" + std::to_string(sequence) + "}";
    }
    // A file that has passed its limit is started afresh with a new process.
    if (_argumentFd >= 0 && _argumentSize + request.size() > _options.argumentFileLimit)
        _stopProcess();
    if (const Outcome started = _ensureRunning(); started != Outcome::ok)
        return started;
    if (!_appendToArgumentFile(request)) {
        _stopProcess();
        return Outcome::failed;
    }
    std::unique_lock<std::mutex> lock(_cacheMutex);
    bool answered = false;
    if (!_waitWhileAlive(lock, _answerTimeoutMs.load(), [&] {
            answered = cutAnswer(_cache, marker, answer);
            return answered || _ended || _quitting;
        })) {
        lock.unlock();
        _stopProcess();
        return Outcome::timeout;
    }
    if (!answered) {
        lock.unlock();
        _stopProcess();
        return Outcome::failed;
    }
    _cache.clear();
    lock.unlock();
    if (answer.size() >= 6 && strncasecmp(answer.c_str(), "Error:", 6) == 0)
        return Outcome::error;
    return Outcome::ok;
}

bool ExifTool::_waitWhileAlive(std::unique_lock<std::mutex>& lock, int32_t silentMs,
                               const std::function<bool()>& done) {
    using Clock = std::chrono::steady_clock;
    const pid_t pid = _pid.load();
    const int64_t cpuStart = childprocess::cpuTimeNs(pid);
    int64_t cpuSeen = cpuStart;
    auto lastLife = Clock::now();
    for (;;) {
        if (done())
            return true;
        const uint64_t generation = _cacheGeneration;
        const bool woken = _cacheCond.wait_for(lock, std::chrono::milliseconds(kLifeSampleMs), [&] {
            return _cacheGeneration != generation || _ended || _quitting;
        });
        const auto now = Clock::now();
        if (woken) {
            // Output (or the end, which `done` sees) is a sign of life.
            lastLife = now;
            ++_lifeSigns;
            continue;
        }
        const int64_t cpu = childprocess::cpuTimeNs(pid);
        if (cpu > cpuSeen) {
            cpuSeen = cpu;
            lastLife = now;
            ++_lifeSigns;
        }
        if (cpuStart >= 0 && cpu - cpuStart > int64_t(_options.cpuLimitMs) * 1000000) {
            logMessage(XLogLevel::error, "", "exiftool used %d ms of processor time without an answer",
                       _options.cpuLimitMs);
            return false;
        }
        if (now - lastLife >= std::chrono::milliseconds(silentMs))
            return false;
    }
}

} // namespace ImageFile
