/*
 * Collects step timings as text and appends them to a file as one line. The constructor decides
 * once whether anything is measured; mark and note then extend the same text, line adds the
 * closing figures without storing them, and write sends the result out. Nothing is locked, so
 * calls on one object have to come one at a time.
 */
#include "inference/service/PredictionTimings.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace AppService {
namespace {

// Adds up all threads of the process, so with parallel work the cpu figure can exceed the total.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string figure(const char* name, double value) {
    // 0.01234 under the name scale becomes " scale 0.0123"; text beyond 63 characters is cut off.
    char text[64];
    std::snprintf(text, sizeof text, " %s %.4f", name, value);
    return text;
}

} // namespace

StepTimes::StepTimes(const char* side)
    : StepTimes(side, [] {
          const char* file = std::getenv(kTimingsVariable);
          return std::string(file ? file : "");
      }()) {}

StepTimes::StepTimes(const char* side, std::string file) : _file(std::move(file)) {
    if (!enabled())
        return;
    _text = std::string(side) + ":";
    _start = _last = std::chrono::steady_clock::now();
    _cpuStart = cpuSeconds();
}

void StepTimes::mark(const char* name) {
    if (!enabled())
        return;
    const auto now = std::chrono::steady_clock::now();
    _text += figure(name, std::chrono::duration<double>(now - _last).count());
    // The same reading ends this step and begins the next, so no time is lost between them.
    _last = now;
}

void StepTimes::note(const char* name, double value) {
    if (enabled())
        _text += figure(name, value);
}

std::string StepTimes::line() const {
    if (!enabled())
        return {};
    return _text +
           figure("total", std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count()) +
           figure("cpu", cpuSeconds() - _cpuStart);
}

void StepTimes::write() const {
    if (!enabled())
        return;
    const std::string text = line() + "\n";
    // One write of an appending descriptor: the lines of the client and of the service never mix.
    const int fd = ::open(_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

} // namespace AppService
