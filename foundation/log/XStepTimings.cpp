#include "foundation/log/XStepTimings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace {

/// The process's start in seconds since boot: field 22 of /proc/self/stat, in clock ticks (0 when it
/// cannot be read).
double processStartSeconds() {
    std::ifstream stat("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses: the fields after it follow the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return static_cast<double>(std::strtoull(field.c_str(), nullptr, 10)) /
                   static_cast<double>(sysconf(_SC_CLK_TCK));
    return 0;
}

} // namespace

double msSinceProcessStart() {
    static const double start = processStartSeconds();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9 - start) * 1000;
}

void logStartStep(const char* step) {
    const char* on = std::getenv("LUMIDERMA_EDITOR_TIMINGS");
    if (!step || !on || std::string(on) != "1")
        return;
    static std::mutex mutex;
    static std::set<std::string> reached;
    const double ms = msSinceProcessStart();
    std::lock_guard<std::mutex> hold(mutex);
    if (!reached.insert(step).second)
        return;
    std::fprintf(stderr, "timing: %s %.0f ms after the process started\n", step, ms);
    std::fflush(stderr);
}
