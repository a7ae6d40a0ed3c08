#pragma once
// What the plain benchmark programs report beside each figure: the process's CPU seconds and the
// machine's one-minute load.
#include <sys/resource.h>

#include <cstdio>

/// User plus system CPU seconds of this process (RUSAGE_SELF) or of its waited-for children.
inline double benchCpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

/// The one-minute load average (0 when it cannot be read).
inline double benchLoad1() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return load;
}
