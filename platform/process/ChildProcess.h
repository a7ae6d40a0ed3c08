#pragma once
// Starting a child program with an argument vector (never a shell): its standard streams, a process
// group of its own, and, when asked, an end together with the process that started it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace childprocess {

/// How a child is started.
struct StartOptions {
    /// Standard input from /dev/null (else inherited).
    bool inputFromNull = true;
    /// Descriptor that becomes standard output and standard error; -1: /dev/null; -2: inherited.
    int outputFd = -1;
    /// A process group of its own (its id is the child's), so that the whole tree can be ended at once.
    bool ownProcessGroup = true;
    /// The child is killed when the starting thread's process ends, however it ends (kill -9 too): the
    /// kernel's parent-death signal. Set only for helpers that live for the parent (exiftool), never for
    /// programs meant to outlive it (the inference service).
    bool endWithParent = false;
    /// The environment (null: the parent's).
    char* const* environment = nullptr;
};

/// Starts argv[0] (a path) with the arguments; the child's id, or 0 (errno set, a log line written)
/// when it cannot be started. SIGPIPE and SIGTERM are at their defaults and no signal is blocked in the
/// child.
pid_t start(const std::vector<std::string>& argv, const StartOptions& options);

/// Ends the child's process group (or the child alone) with SIGKILL and reaps it.
void kill(pid_t child, bool wholeGroup);

} // namespace childprocess
