#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

extern char** environ;

namespace childprocess {
namespace {

// Signals a parent may ignore or catch that the child must see in their default form: an ignored
// SIGPIPE would otherwise survive exec and change how the child's writes fail.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD};

// The argument and environment vectors as exec wants them, built before the child exists: the
// fork path may only make async-signal-safe calls between fork and exec.
struct ExecVectors {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;

    explicit ExecVectors(const StartOptions& options)
        : arguments(options.arguments), environment(options.environment) {
        for (std::string& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    char* const* env() const { return environment.empty() ? environ : envp.data(); }
};

void setError(std::string* error, const StartOptions& options, int code) {
    if (error)
        *error = options.arguments.front() + " cannot be started: " + std::strerror(code);
}

pid_t startWithSpawn(const StartOptions& options, std::string* error) {
    ExecVectors vectors(options);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Given descriptors first, so that /dev/null never lands on a descriptor still to be copied.
    const int given[3] = {options.standardInput, options.standardOutput, options.standardError};
    for (int target = 0; target < 3; ++target)
        if (given[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, given[target], target);
    for (int target = 0; target < 3; ++target)
        if (given[target] < 0)
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY,
                                             0);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : kDefaultSignals)
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.grouping == Grouping::ownGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attributes, 0);
    } else if (options.grouping == Grouping::ownSession) {
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = 0;
    const int rc =
        options.searchPath
            ? posix_spawnp(&pid, vectors.argv[0], &actions, &attributes, vectors.argv.data(), vectors.env())
            : posix_spawn(&pid, vectors.argv[0], &actions, &attributes, vectors.argv.data(), vectors.env());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        setError(error, options, rc);
        return 0;
    }
    return pid;
}

// Between fork and exec: async-signal-safe calls only. Failures are written to `report` as errno.
[[noreturn]] void failChild(int report, int code) {
    while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void execChild(const StartOptions& options, const ExecVectors& vectors, pid_t parent, int report,
                            int nice) {
    auto fail = [report](int code) { failChild(report, code); };
    if (options.grouping == Grouping::ownGroup && ::setpgid(0, 0) != 0)
        fail(errno);
    if (options.grouping == Grouping::ownSession && ::setsid() < 0)
        fail(errno);
    if (::prctl(PR_SET_PDEATHSIG, options.deathSignal) != 0)
        fail(errno);
    // The starter may have gone between fork and prctl; then the signal would never come.
    if (::getppid() != parent)
        fail(ECHILD);
    // Best effort: without the privilege to lower it the child keeps the starting thread's value.
    if (options.processNiceValue)
        (void)::setpriority(PRIO_PROCESS, 0, nice);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int s : kDefaultSignals)
        ::sigaction(s, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int given[3] = {options.standardInput, options.standardOutput, options.standardError};
    for (int target = 0; target < 3; ++target) {
        if (given[target] < 0)
            continue;
        if (given[target] == target) {
            // dup2 onto itself keeps close-on-exec; the descriptor must survive exec.
            const int fdFlags = ::fcntl(target, F_GETFD);
            if (fdFlags < 0 || ::fcntl(target, F_SETFD, fdFlags & ~FD_CLOEXEC) != 0)
                fail(errno);
        } else if (::dup2(given[target], target) < 0) {
            fail(errno);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (given[target] >= 0)
            continue;
        const int fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0 || (fd != target && (::dup2(fd, target) < 0 || ::close(fd) != 0)))
            fail(errno);
    }
    if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0)
        fail(errno);
    if (options.searchPath)
        ::execvpe(vectors.argv[0], vectors.argv.data(), vectors.env());
    else
        ::execve(vectors.argv[0], vectors.argv.data(), vectors.env());
    failChild(report, errno);
}

// posix_spawn can neither arm a death signal nor set a nice value, so such children are forked; a
// close-on-exec pipe tells the parent whether exec succeeded.
pid_t startWithFork(const StartOptions& options, std::string* error) {
    ExecVectors vectors(options);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setError(error, options, errno);
        return 0;
    }
    const pid_t parent = ::getpid();
    const int nice = options.processNiceValue ? processNiceValue() : 0;
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int code = errno;
        ::close(report[0]);
        ::close(report[1]);
        setError(error, options, code);
        return 0;
    }
    if (pid == 0) {
        ::close(report[0]);
        execChild(options, vectors, parent, report[1], nice);
    }
    ::close(report[1]);
    int code = 0;
    ssize_t n;
    while ((n = ::read(report[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        waitFor(pid, -1);
        setError(error, options, code);
        return 0;
    }
    return pid;
}

} // namespace

int processNiceValue() {
    // getpriority answers -1 for a nice value of -1 too: only errno tells a failure.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? nice : 0;
}

pid_t start(const StartOptions& options, std::string* error) {
    if (options.arguments.empty() || options.arguments.front().empty()) {
        if (error)
            *error = "no program to start";
        return 0;
    }
    // posix_spawn can neither arm a death signal nor set a nice value.
    return options.deathSignal != 0 || options.processNiceValue ? startWithFork(options, error)
                                                                : startWithSpawn(options, error);
}

bool waitFor(pid_t pid, int timeoutMs, int* status) {
    if (pid <= 0)
        return false;
    int local = 0;
    int* out = status ? status : &local;
    if (timeoutMs < 0) {
        for (;;) {
            if (::waitpid(pid, out, 0) == pid)
                return true;
            if (errno != EINTR)
                return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Short naps first: most children the callers wait for end within a few milliseconds.
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
        const pid_t r = ::waitpid(pid, out, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline - now));
        nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
}

bool hasEnded(pid_t pid) {
    if (pid <= 0)
        return false;
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == pid;
        if (errno != EINTR)
            return false;
    }
}

int64_t cpuTimeNs(pid_t pid) {
    if (pid <= 0)
        return -1;
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1;
    return int64_t(used.tv_sec) * 1000000000 + used.tv_nsec;
}

void collectWhenDone(pid_t pid) {
    if (pid <= 0)
        return;
    std::thread([pid] { waitFor(pid, -1); }).detach();
}

void signalTree(pid_t pid, int signal) {
    if (pid <= 0)
        return;
    // A group with the child's id exists only when the child leads it; otherwise this fails harmlessly.
    ::kill(-pid, signal);
    ::kill(pid, signal);
}

} // namespace childprocess
