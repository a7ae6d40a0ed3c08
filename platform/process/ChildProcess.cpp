#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace childprocess {

namespace {

/// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void becomeChild(const char* program, char* const* argv, char* const* env, const StartOptions& o,
                              pid_t parent, int devNull) {
    if (o.endWithParent) {
        // The signal follows the parent's death from here on; a parent already gone before the call
        // is seen by the changed parent id.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
    }
    if (o.ownProcessGroup)
        setpgid(0, 0);
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGPIPE, &plain, nullptr);
    sigaction(SIGTERM, &plain, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (o.inputFromNull && devNull >= 0)
        dup2(devNull, 0);
    if (o.outputFd >= 0) {
        dup2(o.outputFd, 1);
        dup2(o.outputFd, 2);
    } else if (o.outputFd == -1 && devNull >= 0) {
        dup2(devNull, 1);
        dup2(devNull, 2);
    }
    execve(program, argv, env);
    _exit(127);
}

} // namespace

pid_t start(const std::vector<std::string>& argv, const StartOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return 0;
    }
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* const* env = options.environment ? options.environment : environ;
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(args[0], args.data(), env, options, parent, devNull);
    const int error = errno;
    if (devNull >= 0)
        ::close(devNull);
    if (pid < 0) {
        std::fprintf(stderr, "%s cannot be started: %s\n", argv[0].c_str(), std::strerror(error));
        errno = error;
        return 0;
    }
    if (options.ownProcessGroup)
        ::setpgid(pid, pid); // also here, so that the group exists before anyone signals it
    return pid;
}

void kill(pid_t child, bool wholeGroup) {
    if (child <= 0)
        return;
    if (wholeGroup)
        ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace childprocess
