// The memory check's control groups: version 2 and version 1 limits, of the process's group and of the
// groups above it, found through the process's cgroup and mountinfo files, in a made-up tree; and the
// command in a real control group whose limit lets a 96-megapixel run in and keeps a 250-megapixel one
// out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_support.h"
#include "pipeline/PhotoRetouch.h"

namespace {

namespace fs = std::filesystem;

struct GroupFile {
    const char* path; ///< below the made-up root
    const char* text;
};

constexpr uint64_t kMB = uint64_t(1) << 20;

struct MemoryLimit : cltest::RunFolderTest {};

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

/// A memory control group of the test's own below this process's group (version 1 when the memory
/// controller is mounted there, else version 2), limited to `limit` bytes. `why` says why none could be
/// made (no controller, no right to make groups); processes left in it at the end (a service that
/// waits for its next client) go to the parent before the group is removed.
struct MemoryGroup {
    std::string folder, parent, why;
    explicit MemoryGroup(uint64_t limit) {
        std::ifstream cgroup("/proc/self/cgroup");
        std::string line, v1Path, v2Path;
        bool v2 = false;
        while (std::getline(cgroup, line)) {
            const size_t a = line.find(':'), b = line.find(':', a + 1);
            if (a == std::string::npos || b == std::string::npos)
                continue;
            const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
            if (controllers.find(",memory,") != std::string::npos)
                v1Path = line.substr(b + 1);
            else if (line.compare(0, 3, "0::") == 0)
                v2 = true, v2Path = line.substr(b + 1);
        }
        std::string mountV1, rootV1, mountV2;
        std::ifstream mountinfo("/proc/self/mountinfo");
        while (std::getline(mountinfo, line)) {
            std::istringstream fields(line);
            std::string id, parentId, device, root, point, word;
            fields >> id >> parentId >> device >> root >> point;
            while (fields >> word && word != "-") {
            }
            std::string type, source, options;
            fields >> type >> source >> options;
            if (type == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos)
                mountV1 = point, rootV1 = root;
            else if (type == "cgroup2")
                mountV2 = point;
        }
        std::string limitFile;
        if (!v1Path.empty() && !mountV1.empty()) {
            if (rootV1 != "/" && v1Path.compare(0, rootV1.size(), rootV1) == 0)
                v1Path.erase(0, rootV1.size());
            parent = mountV1 + v1Path;
            limitFile = "memory.limit_in_bytes";
        } else if (v2 && !mountV2.empty()) {
            parent = mountV2 + v2Path;
            std::ofstream(parent + "/cgroup.subtree_control") << "+memory";
            limitFile = "memory.max";
        } else {
            why = "no memory control group is mounted";
            return;
        }
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        folder = parent + "/lumiderma-memory-test-" + std::to_string(::getpid());
        if (::mkdir(folder.c_str(), 0755) != 0) {
            why = "cannot make a control group below " + parent + ": " + std::strerror(errno);
            folder.clear();
            return;
        }
        std::ofstream(folder + "/" + limitFile) << limit;
        std::ifstream written(folder + "/" + limitFile);
        uint64_t set = 0;
        if (!(written >> set) || set != limit)
            why = "the control group takes no memory limit";
    }
    ~MemoryGroup() {
        if (folder.empty())
            return;
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::ifstream procs(folder + "/cgroup.procs");
            std::string pid;
            while (procs >> pid)
                std::ofstream(parent + "/cgroup.procs") << pid;
            if (::rmdir(folder.c_str()) == 0 || errno == ENOENT)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::string procs() const { return folder + "/cgroup.procs"; }
};

/// A grey PNG of that size whose image data ends after its first rows: its chunks are whole, so the
/// header reads as it should, and a run stops at the load.
bool writeCutGreyPng(const std::string& path, uint32_t width, uint32_t height) {
    std::string file("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&file](const char* type, const std::string& data) {
        const uint32_t size = htonl(static_cast<uint32_t>(data.size()));
        file.append(reinterpret_cast<const char*>(&size), 4);
        const std::string body = std::string(type, 4) + data;
        file += body;
        const uint32_t crc =
            htonl(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
        file.append(reinterpret_cast<const char*>(&crc), 4);
    };
    std::string header(13, '\0');
    const uint32_t w = htonl(width), h = htonl(height);
    std::memcpy(header.data(), &w, 4);
    std::memcpy(header.data() + 4, &h, 4);
    header[8] = 8; // bits; colour type 0 (grey), compression, filter and interlace 0
    chunk("IHDR", header);
    // A private ancillary chunk (readers skip it) makes the file large enough for its pixel count that
    // the header is not taken for a decompression bomb.
    chunk("lmPd", std::string(size_t(256) << 10, '\0'));
    // 64 rows (a filter byte and the grey samples each), compressed but the stream not finished.
    std::string rows;
    for (int y = 0; y < 64; ++y)
        rows += '\0' + std::string(width, '\x80');
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    std::string data(deflateBound(&z, rows.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(rows.data());
    z.avail_in = static_cast<uInt>(rows.size());
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = static_cast<uInt>(data.size());
    const int flushed = deflate(&z, Z_SYNC_FLUSH);
    data.resize(z.total_out);
    deflateEnd(&z);
    if (flushed != Z_OK)
        return false;
    chunk("IDAT", data);
    chunk("IEND", "");
    std::ofstream out(path, std::ios::binary);
    out << file;
    return bool(out.flush());
}

// The check under a real control-group limit of 3 GiB: a 96-megapixel photo (whose run measured about
// 1.6 GiB, the service included) is let through to its load, a 250-megapixel one is refused with both
// figures. The image data of both files ends after its first rows, so the 96-megapixel run stops at
// the load: the test costs the checks and a failed load, not a retouch.
TEST_F(MemoryLimit, A96MegapixelRunFitsIn3GiBAnd250MegapixelsDoNot) {
    MemoryGroup group(uint64_t(3) << 30);
    if (!group.why.empty())
        GTEST_SKIP() << group.why;
    const std::string fits = home / "grey_12000x8000.png", tooLarge = home / "grey_20000x12500.png";
    ASSERT_TRUE(writeCutGreyPng(fits, 12000, 8000));
    ASSERT_TRUE(writeCutGreyPng(tooLarge, 20000, 12500));
    cltest::RunSetup inGroup;
    inGroup.groupProcs = group.procs();
    const std::vector<std::string> rest = {"/p", "all_on.lmpreset", "/o", "out/a.jpg"};
    auto args = [&](const std::string& photo) {
        std::vector<std::string> a = {"/f", photo};
        a.insert(a.end(), rest.begin(), rest.end());
        return a;
    };
    const cltest::RunResult ok = run(args(fits), inGroup);
    EXPECT_EQ(ok.log.find("memory are available"), std::string::npos) << ok.log;
    EXPECT_NE(ok.log.find("cannot load the photo"), std::string::npos) << ok.log;
    const cltest::RunResult refused = run(args(tooLarge), inGroup);
    EXPECT_EQ(refused.code, 4) << refused.log;
    EXPECT_NE(refused.log.find("needs about"), std::string::npos) << refused.log;
    EXPECT_NE(refused.log.find("MB of memory are available"), std::string::npos) << refused.log;
    std::printf("96 MP: exit %d, %.2f s CPU; 250 MP: exit %d, %.2f s CPU\n", ok.code, ok.cpuSeconds,
                refused.code, refused.cpuSeconds);
}

} // namespace
