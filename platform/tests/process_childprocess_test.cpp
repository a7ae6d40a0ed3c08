// Starting children: streams, environment, folder, groups, signals, failures, the death signal and the
// nice value, through the posix_spawn path (no death signal) and the fork path (with one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "platform/process/ChildProcess.h"

namespace {

using childprocess::Grouping;
using childprocess::StartOptions;

// Runs the options with standard output and error on one pipe; the text and the wait status.
struct Outcome {
    pid_t pid = 0;
    std::string output;
    std::string error;
    int status = -1;
};

Outcome run(StartOptions options) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    options.standardOutput = fds[1];
    options.standardError = fds[1];
    Outcome out;
    out.pid = childprocess::start(options, &out.error);
    ::close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    if (out.pid > 0) {
        EXPECT_TRUE(childprocess::waitFor(out.pid, 10000, &out.status));
    }
    return out;
}

StartOptions shell(const std::string& script, int deathSignal) {
    StartOptions o;
    o.arguments = {"/bin/sh", "-c", script};
    o.deathSignal = deathSignal;
    return o;
}

class ChildProcessPaths : public ::testing::TestWithParam<int> {};

} // namespace

// Both paths must give the child the same world.
TEST_P(ChildProcessPaths, StreamsEnvironmentFolderAndSignals) {
    // An ignored SIGPIPE in the parent must not reach the child (bit 13 of SigIgn).
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    StartOptions o = shell("echo out; echo err >&2; pwd; echo \"$LUMIDERMA_CHILD\"; read x || echo eof; "
                           "grep SigIgn /proc/$$/status",
                           GetParam());
    o.environment = {"LUMIDERMA_CHILD=seen", "PATH=/usr/bin:/bin"};
    o.workingFolder = "/";
    const Outcome r = run(o);
    ::sigaction(SIGPIPE, &old, nullptr);
    ASSERT_GT(r.pid, 0) << r.error;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
    EXPECT_EQ(r.output.substr(0, r.output.find("SigIgn")), "out\nerr\n/\nseen\neof\n");
    const unsigned long ignored = std::stoul(r.output.substr(r.output.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0ul) << r.output;
}

TEST_P(ChildProcessPaths, GroupsAndSessions) {
    struct Case {
        Grouping grouping;
        bool leadsGroup;
        bool leadsSession;
    };
    for (const Case& c : {Case{Grouping::inherit, false, false}, Case{Grouping::ownGroup, true, false},
                          Case{Grouping::ownSession, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.grouping));
        StartOptions o;
        o.arguments = {"/bin/sleep", "10"};
        o.grouping = c.grouping;
        o.deathSignal = GetParam();
        const pid_t pid = childprocess::start(o);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(::getpgid(pid) == pid, c.leadsGroup);
        EXPECT_EQ(::getsid(pid) == pid, c.leadsSession);
        // Not ended yet: the wait times out; then the whole tree is ended, which is seen before the
        // child is collected, and the wait still collects it.
        EXPECT_FALSE(childprocess::waitFor(pid, 20));
        EXPECT_FALSE(childprocess::hasEnded(pid));
        childprocess::signalTree(pid, SIGKILL);
        bool ended = false;
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = childprocess::hasEnded(pid);
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(childprocess::hasEnded(pid)); // still there to be collected
        int status = 0;
        ASSERT_TRUE(childprocess::waitFor(pid, 5000, &status));
        EXPECT_FALSE(childprocess::hasEnded(pid)); // collected: not a child any more
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
}

TEST_P(ChildProcessPaths, ProgramsThatCannotRunAreReportedByStart) {
    char folder[] = "/tmp/lumiderma-child-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string plain = std::string(folder) + "/not-executable";
    std::FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("#!/bin/sh\n", f);
    std::fclose(f);
    ::chmod(plain.c_str(), 0600);
    for (const std::string& program : {std::string(folder) + "/missing", plain}) {
        SCOPED_TRACE(program);
        StartOptions o;
        o.arguments = {program};
        o.deathSignal = GetParam();
        std::string error;
        EXPECT_EQ(childprocess::start(o, &error), 0);
        EXPECT_NE(error.find(program + " cannot be started"), std::string::npos) << error;
    }
    StartOptions bad;
    bad.arguments = {"/bin/true"};
    bad.workingFolder = std::string(folder) + "/no-such-folder";
    bad.deathSignal = GetParam();
    EXPECT_EQ(childprocess::start(bad), 0);
    StartOptions none;
    EXPECT_EQ(childprocess::start(none), 0);
    ::unlink(plain.c_str());
    ::rmdir(folder);
}

INSTANTIATE_TEST_SUITE_P(SpawnAndFork, ChildProcessPaths, ::testing::Values(0, SIGKILL));

namespace {
// Starts "sleep 30" with the options from a thread of its own, which runs `first` before; its process.
pid_t sleepFromThread(StartOptions o, const std::function<void()>& first = {}) {
    o.arguments = {"/bin/sleep", "30"};
    pid_t pid = 0;
    std::thread starter([&] {
        if (first)
            first();
        pid = childprocess::start(o);
    });
    starter.join();
    return pid;
}
} // namespace

// A child armed with a death signal goes when the thread that started it ends.
TEST(ChildProcess, DeathSignalEndsTheChildWithItsStarter) {
    StartOptions o;
    o.deathSignal = SIGKILL;
    const pid_t pid = sleepFromThread(o);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(childprocess::waitFor(pid, 5000, &status));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ChildProcess, SearchesThePathOnlyWhenAsked) {
    StartOptions o;
    o.arguments = {"true"};
    EXPECT_EQ(childprocess::start(o), 0);
    o.searchPath = true;
    const pid_t pid = childprocess::start(o);
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_TRUE(childprocess::waitFor(pid, 5000, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(childprocess::waitFor(pid, 0)); // already collected: not a child any more
}

namespace {
// The nice value in a process's /proc/<pid>/stat (the 19th field; the name before it is in parentheses).
int niceValueOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return 99;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* p = std::strrchr(text, ')');
    if (!p || n == 0)
        return 99;
    for (int field = 2; field < 19 && p; ++field)
        p = std::strchr(p + 1, ' ');
    return p ? std::atoi(p + 1) : 99;
}
} // namespace

// A thread of a higher nice value (a background class's) starts a child: asked to, the child runs at the
// process's nice value, else at the thread's.
TEST(ChildProcess, TheChildRunsAtTheProcessNiceValueWhenAsked) {
    const int own = childprocess::processNiceValue();
    if (own > 15)
        GTEST_SKIP() << "the test process runs at nice " << own;
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "at the process's value" : "at the thread's value");
        bool raised = false, canLower = false;
        StartOptions o;
        o.processNiceValue = asked;
        const pid_t pid = sleepFromThread(o, [&] {
            const id_t self = static_cast<id_t>(::gettid());
            raised = ::setpriority(PRIO_PROCESS, self, own + 4) == 0;
            // Lowering a nice value again needs privileges, which the child's reset needs too.
            canLower = ::setpriority(PRIO_PROCESS, self, own + 3) == 0;
            ::setpriority(PRIO_PROCESS, self, own + 4);
        });
        ASSERT_TRUE(raised);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(niceValueOf(pid), asked && canLower ? own : own + 4);
        if (asked && !canLower)
            std::printf("note: without the privilege to lower a nice value the child keeps the thread's\n");
        childprocess::signalTree(pid, SIGKILL);
        EXPECT_TRUE(childprocess::waitFor(pid, 5000));
    }
}
