#pragma once
// Starting other programs: one helper over posix_spawn for every child the programs start (the
// inference service, exiftool, the desktop opener). Children are started from an argument vector,
// never through a shell, with an empty signal mask and default handling of the signals a parent
// may ignore or catch.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace childprocess {

/// Where the child stands among process groups and sessions.
enum class Grouping {
    inherit,    ///< the parent's group and session
    ownGroup,   ///< a process group of its own (led by the child), so its whole tree can be signalled
    ownSession, ///< a session of its own: no controlling terminal, detached from the parent's group
};

/// What to start and how.
struct StartOptions {
    /// The program (argv[0]) and its arguments; argv[0] is a path unless `searchPath` is set.
    std::vector<std::string> arguments;
    /// Look argv[0] up in PATH.
    bool searchPath = false;
    /// "NAME=value" entries of the child's environment; empty: the parent's environment.
    std::vector<std::string> environment;
    /// Current folder of the child; empty: the parent's.
    std::string workingFolder;
    /// Descriptors that become the child's standard input, output and error; -1: /dev/null.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    Grouping grouping = Grouping::inherit;
    /// Signal the kernel sends the child when the thread that started it ends (0: none). The child
    /// then goes with its starter instead of lingering; start it from a thread that lives as long
    /// as the child should. A child whose starter is already gone when it would arm the signal
    /// ends at once.
    int deathSignal = 0;
    /// The child runs at the process's nice value (that of its main thread, read at the start) instead
    /// of the starting thread's: a thread's own nice value (a background thread's) would otherwise pass
    /// to the child. Lowering a nice value needs privileges: without them a child started from a thread
    /// with a higher nice value keeps that one.
    bool processNiceValue = false;
};

/// The process's nice value: that of its main thread, which is what ps and top show for the process.
int processNiceValue();

/// Starts the child; its process id, or 0 when it could not be started (`error`, when given,
/// receives the reason). A program that exists but cannot be executed is reported here, not as
/// an exit status of the child.
pid_t start(const StartOptions& options, std::string* error = nullptr);

/// Waits for the child to end, at most `timeoutMs` milliseconds (negative: without limit). True
/// when it ended (its wait status in `status` when given); false on time-out or when the process
/// is not a child of ours. Interrupted waits are resumed.
bool waitFor(pid_t pid, int timeoutMs, int* status = nullptr);

/// Whether the child has ended, without collecting it: a later waitFor still gets its status. False
/// while it runs or when the process is not a child of ours.
bool hasEnded(pid_t pid);

/// The processor time the child has used so far (user and system), in nanoseconds; -1 when it cannot
/// be read (the child has ended and been collected, or the process is not ours to look at). A child
/// that works shows it here even when it writes nothing.
int64_t cpuTimeNs(pid_t pid);

/// Collects the child in the background when it ends, so that a child nobody waits for leaves no
/// zombie behind.
void collectWhenDone(pid_t pid);

/// Sends `signal` to the child's process group when it leads one, and to the child itself.
void signalTree(pid_t pid, int signal);

} // namespace childprocess
