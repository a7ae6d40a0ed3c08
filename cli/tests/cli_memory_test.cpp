// The memory check's control groups: version 2 and version 1 limits, of the process's group and of the
// groups above it, found through the process's cgroup and mountinfo files, in a made-up tree.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "retouch/pipeline/PhotoRetouch.h"

namespace {

namespace fs = std::filesystem;

struct GroupFile {
    const char* path; ///< below the made-up root
    const char* text;
};

constexpr uint64_t kMB = uint64_t(1) << 20;

TEST(MemoryCheck, ControlGroupLimits) {
    // mountinfo lines as the kernel writes them: a unified hierarchy, and version 1 hierarchies with
    // the memory controller alone or beside another.
    const char* const unified = "30 24 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
    const char* const hybrid = "30 24 0:26 / /sys/fs/cgroup/unified rw shared:9 - cgroup2 cgroup2 rw\n"
                               "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime shared:14 - cgroup cgroup "
                               "rw,memory\n";
    const char* const container = "35 31 0:32 /docker/abc /sys/fs/cgroup/memory,cpu ro - cgroup cgroup "
                                  "rw,cpu,memory\n";
    struct Case {
        const char* name;
        std::vector<GroupFile> files;
        uint64_t expected;
    } cases[] = {
        {"no control group", {{"proc/self/cgroup", ""}, {"proc/self/mountinfo", unified}}, UINT64_MAX},
        {"version 2, own limit",
         {{"proc/self/cgroup", "0::/app\n"},
          {"proc/self/mountinfo", unified},
          {"sys/fs/cgroup/app/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/app/memory.current", "268435456\n"}},
         768 * kMB},
        {"version 2, a parent's limit is smaller",
         {{"proc/self/cgroup", "0::/user/app\n"},
          {"proc/self/mountinfo", unified},
          {"sys/fs/cgroup/user/memory.max", "536870912\n"},
          {"sys/fs/cgroup/user/memory.current", "134217728\n"},
          {"sys/fs/cgroup/user/app/memory.max", "max\n"},
          {"sys/fs/cgroup/user/app/memory.current", "67108864\n"}},
         384 * kMB},
        {"version 1 memory limit",
         {{"proc/self/cgroup", "5:cpu:/\n4:memory:/batch/run\n0::/\n"},
          {"proc/self/mountinfo", hybrid},
          {"sys/fs/cgroup/memory/batch/run/memory.limit_in_bytes", "2147483648\n"},
          {"sys/fs/cgroup/memory/batch/run/memory.usage_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "7000000000\n"}},
         1024 * kMB},
        {"version 1 without a limit",
         {{"proc/self/cgroup", "4:memory:/\n"},
          {"proc/self/mountinfo", hybrid},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "1000\n"}},
         9223372036854771712ull - 1000},
        {"version 1 in a container, the mount showing the group's own folder",
         {{"proc/self/cgroup", "3:cpu,memory:/docker/abc\n"},
          {"proc/self/mountinfo", container},
          {"sys/fs/cgroup/memory,cpu/memory.limit_in_bytes", "314572800\n"},
          {"sys/fs/cgroup/memory,cpu/memory.usage_in_bytes", "104857600\n"}},
         200 * kMB},
        {"use above the limit",
         {{"proc/self/cgroup", "4:memory:/a\n"},
          {"proc/self/mountinfo", hybrid},
          {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", "1000\n"},
          {"sys/fs/cgroup/memory/a/memory.usage_in_bytes", "2000\n"}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cltest::ScratchFolder root;
        for (const GroupFile& f : c.files) {
            const fs::path file = root.path / f.path;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << f.text;
        }
        EXPECT_EQ(controlGroupMemoryAvailable(root.path.string()), c.expected);
    }
}

} // namespace
