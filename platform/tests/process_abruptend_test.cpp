// What an abrupt end settles: a registered file is removed and its target left, a file whose rename over
// its target had begun is put in place, a file whose owner has finished with it is left alone; the
// hooks run first; the table is closed afterwards. Each end runs in a child process of its own (the end
// is once per process), which calls only what an abrupt end may call.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process/AbruptEnd.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
    fs::path path;
    Scratch() {
        char pattern[] = "/tmp/lumiderma-abrupt-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& name, const char* contents = nullptr) const {
        const std::string p = (path / name).string();
        if (contents)
            std::ofstream(p) << contents;
        return p;
    }
};

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The child's channel to the test: what the hook saw and what was reported.
int g_channel = -1;
char g_hookWatches[4096];

void say(const char* text) {
    (void)!::write(g_channel, text, std::strlen(text));
}

// A hook runs before the files are settled: the file it watches is still there.
void hook() {
    say(::access(g_hookWatches, F_OK) == 0 ? "hook:file there\n" : "hook:file gone\n");
}

void report(const char* target, bool written, void*) {
    say(written ? "written:" : "left:");
    say(std::strrchr(target, '/') + 1);
    say("\n");
}

// Runs `body` in a child that reports through the channel and ends with its exit code; the text said.
template <typename Body> std::string inChild(Body body, int* code) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        g_channel = fds[1];
        ::_exit(body());
    }
    ::close(fds[1]);
    std::string said;
    char buffer[1024];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return said;
}

} // namespace

TEST(AbruptEnd, EachFileIsSettledByWhereItsOwnerStood) {
    Scratch s;
    struct Case {
        const char* name;
        int stage;               // 0 written, 1 rename begun, 2 rename done, 3 given back by its owner
        const char* fileAfter;   // null: gone
        const char* targetAfter; // null: none there
        const char* said;        // the report's line, or none
    };
    const Case cases[] = {
        {"writing", 0, nullptr, "old writing", "left:writing.out\n"},
        {"renaming", 1, nullptr, "new renaming", "written:renaming.out\n"},
        {"renamed", 2, nullptr, "new renamed", ""},
        {"given-back", 3, "new given-back", "old given-back", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = s.file(std::string(c.name) + ".tmp", (std::string("new ") + c.name).c_str());
        const std::string target =
            s.file(std::string(c.name) + ".out", (std::string("old ") + c.name).c_str());
        std::snprintf(g_hookWatches, sizeof g_hookWatches, "%s", file.c_str());
        int code = -1;
        const std::string said = inChild(
            [&] {
                abruptend::addHook(hook);
                {
                    abruptend::PendingFile pending(file.c_str(), target.c_str());
                    if (!pending.registered())
                        return 10;
                    if (c.stage >= 1 && !pending.beginCommit())
                        return 11;
                    if (c.stage == 2) {
                        if (::rename(file.c_str(), target.c_str()) != 0)
                            return 12;
                        pending.endCommit(true);
                    }
                    if (c.stage != 3) {
                        const abruptend::Settled settled = abruptend::settle(report);
                        return int(settled.removed * 2 + settled.finished);
                    }
                }
                abruptend::settle(report);
                return 0;
            },
            &code);
        EXPECT_EQ(code, c.stage == 0 ? 2 : c.stage == 1 ? 1 : 0);
        EXPECT_EQ(said, std::string(c.stage == 2 ? "hook:file gone\n" : "hook:file there\n") + c.said);
        EXPECT_EQ(fs::exists(file) ? contentsOf(file) : "(gone)", c.fileAfter ? c.fileAfter : "(gone)");
        EXPECT_EQ(contentsOf(target), c.targetAfter);
    }
}

TEST(AbruptEnd, ACommitOverAFileToBeRemovedLeavesNeither) {
    // A save into its caller's temporary file: the inner file's rename is finished before the caller's
    // file is removed, whatever their order in the table.
    Scratch s;
    const std::string output = s.file("photo.jpg", "old photo");
    const std::string outer = s.file("outer.tmp", "first attempt");
    const std::string inner = s.file("inner.tmp", "second attempt");
    int code = -1;
    inChild(
        [&] {
            abruptend::PendingFile first(outer.c_str(), output.c_str());
            abruptend::PendingFile second(inner.c_str(), outer.c_str());
            if (!second.beginCommit())
                return 10;
            abruptend::settle();
            return 0;
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contentsOf(output), "old photo");
    EXPECT_FALSE(fs::exists(outer));
    EXPECT_FALSE(fs::exists(inner));
}

TEST(AbruptEnd, TheEndIsOnceAndClosesTheTable) {
    Scratch s;
    const std::string file = s.file("late.tmp", "late");
    const std::string target = s.file("late.out", "old");
    int code = -1;
    inChild(
        [&] {
            abruptend::settle();
            // Registered after the end: not known to it, and a commit is not held up by it.
            abruptend::PendingFile late(file.c_str(), target.c_str());
            if (late.registered() || !late.beginCommit())
                return 10;
            const abruptend::Settled again = abruptend::settle();
            return again.removed + again.finished == 0 ? 0 : 11;
        },
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(contentsOf(file), "late");
    EXPECT_EQ(contentsOf(target), "old");
}
