#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/thread/XProcessor.h"

namespace fs = std::filesystem;

namespace {

// A fake sysfs tree: each entry is (cpu, package, core).
fs::path makeSysfs(const std::vector<std::array<int, 3>>& cpus, const std::string& atomList) {
    fs::path root = fs::temp_directory_path() / ("lumiderma_sysfs_" + std::to_string(getpid()));
    fs::remove_all(root);
    for (auto [cpu, package, core] : cpus) {
        fs::path t = root / "devices/system/cpu" / ("cpu" + std::to_string(cpu)) / "topology";
        fs::create_directories(t);
        std::ofstream(t / "core_id") << core << "\n";
        std::ofstream(t / "physical_package_id") << package << "\n";
    }
    if (!atomList.empty()) {
        fs::create_directories(root / "devices/cpu_atom");
        std::ofstream(root / "devices/cpu_atom/cpus") << atomList << "\n";
    }
    return root;
}

} // namespace

TEST(CPUTopology, HybridAndUniformProcessorsFromSysfs) {
    // 6 performance cores with two threads each (cpus 0-11), 8 efficiency cores (cpus 12-19).
    std::vector<std::array<int, 3>> hybrid;
    for (int c = 0; c < 6; ++c) {
        hybrid.push_back({2 * c, 0, c});
        hybrid.push_back({2 * c + 1, 0, c});
    }
    for (int c = 0; c < 8; ++c)
        hybrid.push_back({12 + c, 0, 100 + c});
    std::vector<int> all;
    for (int i = 0; i < 20; ++i)
        all.push_back(i);
    fs::path root = makeSysfs(hybrid, "12-19");
    EXPECT_EQ(readCPUTopology(root.string(), all), (XCPUTopology{14, 20, 6, 8}));
    // Only the processors of the affinity count.
    EXPECT_EQ(readCPUTopology(root.string(), {0, 1, 2, 12}), (XCPUTopology{3, 4, 2, 1}));

    // Two packages with the same core ids are different cores; no split means all performance.
    root = makeSysfs({{0, 0, 0}, {1, 0, 1}, {2, 1, 0}, {3, 1, 1}}, "");
    EXPECT_EQ(readCPUTopology(root.string(), {0, 1, 2, 3}), (XCPUTopology{4, 4, 4, 0}));
    fs::remove_all(root);

    EXPECT_EQ(readCPUTopology("/nonexistent", {0, 1}).physicalCores, 0u);
}

TEST(CPUTopology, RealMachineAndOverride) {
    XCPUTopology real = getCPUTopology();
    EXPECT_GE(real.physicalCores, 1u);
    EXPECT_GE(real.logicalProcessors, real.physicalCores);
    uint64_t generation = cpuTopologyGeneration();
    overrideCPUTopology(XCPUTopology{4, 8, 4, 0});
    EXPECT_EQ(getCPUTopology(), (XCPUTopology{4, 8, 4, 0}));
    EXPECT_GT(cpuTopologyGeneration(), generation);
    overrideCPUTopology(std::nullopt);
    EXPECT_EQ(getCPUTopology(), real);
}

TEST(CPUFeatures, FeatureWordFromIdentificationValues) {
    XCPUIDValues v;
    v.maxBasicLeaf = 7;
    v.maxExtendedLeaf = 0x80000001u;
    v.leaf1Edx = (1u << 23) | (1u << 25) | (1u << 26);
    v.leaf1Ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 12) | (1u << 27) | (1u << 28);
    v.leaf7Ebx = 1u << 5;
    v.extLeaf1Ecx = 1u << 16;
    v.xcr0 = 0x7;
    EXPECT_EQ(cpuFeaturesFromValues(v), 0x7FFu);
    v.xcr0 = 0xE7;
    EXPECT_EQ(cpuFeaturesFromValues(v), 0xFFFu);
    // AVX present but its state is not saved by the system: every AVX-based bit is clear.
    v.xcr0 = 0x3;
    EXPECT_EQ(cpuFeaturesFromValues(v), 0x7Fu);
    v.leaf1Ecx &= ~(1u << 27);
    v.xcr0 = 0xE7;
    EXPECT_EQ(cpuFeaturesFromValues(v), 0x7Fu);
    v.maxBasicLeaf = 0;
    EXPECT_EQ(cpuFeaturesFromValues(v), 0u);
    // The build's baseline needs SSE4.1, so the machine running the tests has it.
    EXPECT_TRUE(detectCPUFeatures() & XCPU_SSE41);
}

TEST(MachineQueries, MemoryAndElapsedTime) {
    double gb = getAvailableMemoryGB();
    EXPECT_GT(gb, 0.0);
    EXPECT_LT(gb, 1 << 20);
    int64_t a = getElapsedNanoseconds();
    usleep(2000);
    int64_t b = getElapsedNanoseconds();
    EXPECT_GE(a, 0);
    EXPECT_GE(b - a, 2000000);
}
