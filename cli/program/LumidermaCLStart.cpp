// LumidermaCL's first step: blocks INT and TERM, then lets the program proper (LumidermaCLRun, beside
// it) take its place in the same process, with the same arguments. Loading the program proper's
// libraries takes tens of milliseconds, in which a signal would end it the default way (status 143, no
// message); blocked, the signal waits for the program's own handler, which takes it as soon as the
// libraries are in place. This step links nothing but the C library, statically: it starts in well under
// a millisecond.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string.h>

int main(int, char** argv) {
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigprocmask(SIG_BLOCK, &interrupts, &before);
    static const char kProgram[] = "LumidermaCLRun";
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    const int readError = errno;
    const char* slash = n > 0 && size_t(n) < sizeof path
                            ? static_cast<const char*>(memrchr(path, '/', static_cast<size_t>(n)))
                            : nullptr;
    const size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (!slash || folder + sizeof kProgram > sizeof path) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        std::fprintf(stderr, "LumidermaCL: the program folder cannot be found: %s; nothing was done.\n",
                     n < 0 ? std::strerror(readError) : "its path is too long");
        return 1;
    }
    std::memcpy(path + folder, kProgram, sizeof kProgram);
    execv(path, argv);
    const int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    std::fprintf(stderr, "LumidermaCL: the program %s cannot be started: %s; nothing was done.\n", path,
                 std::strerror(error));
    return 1;
}
