/*
 * Reports what the machine offers: core counts, processor features, free memory and elapsed time.
 * Topology runs from the affinity mask through sysfs files into a cached struct that an override
 * can hide; g_topologyMutex guards both, and a generation counter tells users that the override
 * changed. Feature detection first collects raw CPUID words and leaves their decoding to a
 * function without hardware access, so chosen values can be decoded too. Memory is measured afresh
 * on every call.
 */
#include "foundation/thread/XProcessor.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace {

std::mutex g_topologyMutex;
XCPUTopology g_topology;                // filled once
std::optional<XCPUTopology> g_override; // tests
std::atomic<uint64_t> g_topologyGeneration{0};

// Set during static initialisation, so elapsed time does not start at the first query.
const auto g_startTime = std::chrono::steady_clock::now();

bool readInt(const std::string& path, long& value) {
    std::ifstream in(path);
    if (!in)
        return false;
    in >> value;
    // A file that opens but does not begin with a number also counts as unreadable.
    return static_cast<bool>(in);
}

// Parses a sysfs CPU list such as "0-3,8,10-11".
std::set<int> readCPUList(const std::string& path) {
    std::set<int> cpus;
    std::ifstream in(path);
    std::string text;
    if (!in || !std::getline(in, text))
        return cpus;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        if (part.empty())
            continue;
        size_t dash = part.find('-');
        try {
            // Without a dash, substr takes the whole part, so "8" gives a = b = 8, while "0-3"
            // gives a = 0 and b = 3.
            int a = std::stoi(part.substr(0, dash));
            int b = dash == std::string::npos ? a : std::stoi(part.substr(dash + 1));
            // The second condition caps one range at 65536 entries, however large its upper end
            // is.
            for (int c = a; c <= b && c - a < 65536; ++c)
                cpus.insert(c);
        } catch (...) {
            // One malformed part discards the whole list, including ranges already inserted.
            return {};
        }
    }
    return cpus;
}

std::vector<int> affinityCPUs() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 means the calling thread; a failure returns an empty list, which sends getCPUTopology
    // to its fallback.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.push_back(i);
    return cpus;
}

} // namespace

XCPUTopology readCPUTopology(const std::string& sysRoot, const std::vector<int>& cpus) {
    // A hybrid processor lists its small cores under cpu_atom.
    std::set<int> atom = readCPUList(sysRoot + "/devices/cpu_atom/cpus");
    std::map<std::pair<long, long>, std::pair<uint32_t, bool>>
        cores; // (package, core) -> (threads, efficiency)
    for (int cpu : cpus) {
        std::string base = sysRoot + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        long core = 0, package = 0;
        if (!readInt(base + "core_id", core))
            continue;
        if (!readInt(base + "physical_package_id", package))
            package = 0;
        // Hardware threads of one core share this key and merge: two processors with package 0,
        // core 0 make one entry with 2 threads. The package is part of the key because core ids
        // may repeat across packages.
        auto& entry = cores[{package, core}];
        entry.first += 1;
        if (atom.count(cpu))
            entry.second = true;
    }
    XCPUTopology t;
    // Two ordinary cores with 2 threads each and four cpu_atom cores with 1 thread each give 6
    // physical, 8 logical, 2 performance and 4 efficiency cores.
    for (const auto& [key, value] : cores) {
        t.physicalCores += 1;
        t.logicalProcessors += value.first;
        if (value.second)
            t.efficiencyCores += 1;
        else
            t.performanceCores += 1;
    }
    // Without a performance/efficiency split every core counts as a performance core.
    if (t.physicalCores != 0 && t.performanceCores == 0) {
        // Reached only when every core found was in the cpu_atom list, since unlisted cores were
        // already counted as performance cores.
        t.performanceCores = t.efficiencyCores;
        t.efficiencyCores = 0;
    }
    return t;
}

XCPUTopology getCPUTopology() {
    std::lock_guard lock(g_topologyMutex);
    if (g_override)
        return *g_override;
    if (g_topology.physicalCores != 0)
        return g_topology;
    XCPUTopology t = readCPUTopology("/sys", affinityCPUs());
    // The fallback has a non-zero core count, so it is cached like a real result and a failed read
    // is not repeated.
    if (t.physicalCores == 0)
        t = {4, 8, 4, 0};
    g_topology = t;
    return t;
}

void overrideCPUTopology(std::optional<XCPUTopology> topology) {
    {
        std::lock_guard lock(g_topologyMutex);
        g_override = topology;
    }
    // Raised after the new override is stored, so a caller that sees the new number also gets the
    // new topology.
    g_topologyGeneration.fetch_add(1);
}

uint64_t cpuTopologyGeneration() {
    return g_topologyGeneration.load(std::memory_order_acquire);
}

uint32_t cpuFeaturesFromValues(const XCPUIDValues& v) {
    uint32_t f = 0;
    if (v.maxBasicLeaf < 1)
        return 0;
    if (v.leaf1Edx & (1u << 23))
        f |= XCPU_MMX;
    if (v.leaf1Edx & (1u << 25))
        f |= XCPU_SSE;
    if (v.leaf1Edx & (1u << 26))
        f |= XCPU_SSE2;
    if (v.leaf1Ecx & (1u << 0))
        f |= XCPU_SSE3;
    if (v.leaf1Ecx & (1u << 9))
        f |= XCPU_SSSE3;
    if (v.leaf1Ecx & (1u << 19))
        f |= XCPU_SSE41;
    if (v.leaf1Ecx & (1u << 20))
        f |= XCPU_SSE42;
    bool osxsave = v.leaf1Ecx & (1u << 27);
    // AVX needs the processor bit and a system that saves both SSE and AVX registers, bits 1 and 2
    // of XCR0: 0x7 & 0x6 is 0x6 and passes, 0x3 & 0x6 is 0x2 and fails.
    bool avx = osxsave && (v.leaf1Ecx & (1u << 28)) && (v.xcr0 & 0x6) == 0x6;
    // The features below work on the same wide registers, so none is reported without AVX.
    if (!avx)
        return f;
    f |= XCPU_AVX;
    if (v.maxBasicLeaf >= 7 && (v.leaf7Ebx & (1u << 5)))
        f |= XCPU_AVX2;
    if (v.leaf1Ecx & (1u << 12))
        f |= XCPU_FMA3;
    if (v.maxExtendedLeaf >= 0x80000001u && (v.extLeaf1Ecx & (1u << 16)))
        f |= XCPU_FMA4;
    if ((v.xcr0 & 0xE0) == 0xE0)
        f |= XCPU_AVX512;
    return f;
}

uint32_t detectCPUFeatures() {
    XCPUIDValues v;
    unsigned a, b, c, d;
    v.maxBasicLeaf = __get_cpuid_max(0, nullptr);
    v.maxExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
    // Leaves the processor lacks are not queried; their words stay 0 and decode as absent
    // features.
    if (v.maxBasicLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        v.leaf1Ecx = c;
        v.leaf1Edx = d;
    }
    if (v.maxBasicLeaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d))
        v.leaf7Ebx = b;
    if (v.maxExtendedLeaf >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
        v.extLeaf1Ecx = c;
    // The extended control register may only be read once the system says it saves extended state.
    if (v.leaf1Ecx & (1u << 27)) {
        uint32_t lo, hi;
        // ECX 0 selects XCR0, which comes back split over EDX:EAX; without the system's support
        // bit this instruction faults.
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
        v.xcr0 = (static_cast<uint64_t>(hi) << 32) | lo;
    }
    return cpuFeaturesFromValues(v);
}

double getAvailableMemoryGB() {
    constexpr double gib = 1024.0 * 1024.0 * 1024.0;
    double physical = -1;
    {
        std::ifstream in("/proc/meminfo");
        std::string key;
        long long kb;
        std::string unit;
        while (in >> key >> kb) {
            // Swallows the rest of the line, so entries with and without a "kB" unit both leave
            // the stream at the next key.
            std::getline(in, unit);
            if (key == "MemAvailable:") {
                physical = static_cast<double>(kb) * 1024.0;
                break;
            }
        }
    }
    // Still -1 when MemAvailable was not found; free plus buffer memory then serves as the
    // estimate.
    if (physical < 0) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0)
            physical = (static_cast<double>(si.freeram) + static_cast<double>(si.bufferram)) * si.mem_unit;
        else
            physical = 0;
    }
    // Free address space: the address-space limit (or the 47-bit user space) less what is mapped.
    double limit = static_cast<double>(1ull << 47);
    struct rlimit rl {};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = static_cast<double>(rl.rlim_cur);
    double used = 0;
    {
        std::ifstream in("/proc/self/status");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("VmSize:", 0) == 0) {
                // Skips the 7 characters of "VmSize:"; stod passes over the blanks and stops
                // before the unit, and the value is in KiB.
                used = std::stod(line.substr(7)) * 1024.0;
                break;
            }
        }
    }
    // With a 4 GiB limit and 1 GiB mapped, 3 GiB remain, and that is the result even if 8 GiB of
    // physical memory are available.
    double virt = limit > used ? limit - used : 0;
    return std::min(physical, virt) / gib;
}

int64_t getElapsedNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                g_startTime)
        .count();
}
