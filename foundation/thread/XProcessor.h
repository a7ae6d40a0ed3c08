#pragma once
// Machine queries the system sizes its work by: processor topology and
// features, available memory and elapsed time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// Cores of the processors this process may run on.
struct XCPUTopology {
    uint32_t physicalCores = 0;
    uint32_t logicalProcessors = 0;
    uint32_t performanceCores = 0;
    uint32_t efficiencyCores = 0;
    bool operator==(const XCPUTopology&) const = default;
};

/// The topology of the processors in the calling thread's affinity, read once per process;
/// {4, 8, 4, 0} when it cannot be read. An override set for tests wins.
XCPUTopology getCPUTopology();
/// Replaces the topology the process sees (tests fix a machine this way); nullopt returns to the real one.
void overrideCPUTopology(std::optional<XCPUTopology> topology);
/// Counts every change of the override, so that users of the topology can notice one.
uint64_t cpuTopologyGeneration();
/// Reads the topology of the given logical processors from a sysfs tree rooted at sysRoot
/// ("/sys" on a real machine); {0, ...} when nothing could be read.
XCPUTopology readCPUTopology(const std::string& sysRoot, const std::vector<int>& cpus);

/// Processor feature bits of detectCPUFeatures.
enum XCPUFeature : uint32_t {
    XCPU_MMX = 0x1,
    XCPU_SSE = 0x2,
    XCPU_SSE2 = 0x4,
    XCPU_SSE3 = 0x8,
    XCPU_SSSE3 = 0x10,
    XCPU_SSE41 = 0x20,
    XCPU_SSE42 = 0x40,
    XCPU_AVX = 0x80,
    XCPU_AVX2 = 0x100,
    XCPU_FMA3 = 0x200,
    XCPU_FMA4 = 0x400,
    XCPU_AVX512 = 0x800,
};

/// The processor identification values the feature word is made from.
struct XCPUIDValues {
    uint32_t maxBasicLeaf = 0;
    uint32_t maxExtendedLeaf = 0;
    uint32_t leaf1Ecx = 0, leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t extLeaf1Ecx = 0;
    uint64_t xcr0 = 0; // only meaningful when leaf 1 shows that the system saves extended state
};

/// The feature word of the processor this runs on (computed on every call).
uint32_t detectCPUFeatures();
/// The feature word for given identification values.
uint32_t cpuFeaturesFromValues(const XCPUIDValues& values);

/// The smaller of the available physical memory and the free address space, in GiB.
double getAvailableMemoryGB();

/// Nanoseconds of a monotonic clock since program start (never follows wall-clock changes).
int64_t getElapsedNanoseconds();
