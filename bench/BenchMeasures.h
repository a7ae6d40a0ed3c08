#pragma once
// What the plain benchmark programs report beside each figure: the process's CPU seconds and the
// machine's one-minute load; and the memory of a program and its inference service sampled together.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

/// The memory a set of processes holds at one moment, in bytes: each one's resident private and file
/// pages (RssAnon + RssFile; 0 for a process that is gone) and the shared blocks below /dev/shm that they
/// made ("lumiderma.<uid>.<pid>_..."), which hold the photo sent to the service whether mapped or not.
/// Shared pages a process has mapped (RssShmem) are left out: the block counts them once.
inline double benchResidentBytes(const std::vector<pid_t>& pids) {
    double bytes = 0;
    for (pid_t pid : pids) {
        if (pid <= 0)
            continue;
        if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "RssAnon:", 8) == 0 || std::strncmp(line, "RssFile:", 8) == 0)
                    bytes += std::atof(line + 8) * 1024;
            std::fclose(f);
        }
    }
    const std::string prefix = "lumiderma." + std::to_string(static_cast<unsigned long>(::geteuid())) + ".";
    if (DIR* dir = ::opendir("/dev/shm")) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.compare(0, prefix.size(), prefix) != 0)
                continue;
            const bool ours = std::any_of(pids.begin(), pids.end(), [&](pid_t pid) {
                const std::string owner = std::to_string(pid) + "_";
                return pid > 0 && file.compare(prefix.size(), owner.size(), owner) == 0;
            });
            struct stat info {};
            if (ours && ::stat(("/dev/shm/" + file).c_str(), &info) == 0)
                bytes += double(info.st_blocks) * 512;
        }
        ::closedir(dir);
    }
    return bytes;
}

/// Samples the memory of the processes `pids` gives (benchResidentBytes of all of them at the same
/// moment) every few milliseconds on a thread of its own and keeps the largest sum since the last reset.
class BenchMemorySampler {
public:
    explicit BenchMemorySampler(std::function<std::vector<pid_t>()> pids) : _pids(std::move(pids)) {
        _thread = std::thread([this] {
            while (!_stop) {
                const double now = benchResidentBytes(_pids());
                {
                    std::lock_guard<std::mutex> hold(_lock);
                    _peak = std::max(_peak, now);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~BenchMemorySampler() {
        _stop = true;
        _thread.join();
    }
    /// The largest sum since the last reset, in MiB; starts afresh.
    double takePeakMiB() {
        std::lock_guard<std::mutex> hold(_lock);
        const double peak = _peak / (1024.0 * 1024.0);
        _peak = 0;
        return peak;
    }

private:
    std::function<std::vector<pid_t>()> _pids;
    std::atomic<bool> _stop{false};
    std::mutex _lock;
    double _peak = 0;
    std::thread _thread;
};
