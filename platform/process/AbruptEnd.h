#pragma once
// What the process still does when it ends at once, without unwinding (a signal handler that ends it,
// a lost display, a crash): the files it was writing in the place of others are settled, so that none
// is left behind and no target is left half replaced. Files are registered while they are written;
// steps that must come first (ending a child process that still writes them) are registered as hooks.
// Everything the end itself runs is async-signal-safe.

namespace abruptend {

/// A file written to take the place of a target beside it. From registration on, an abrupt end of the
/// process removes it; once its commit has begun (the file is complete and about to be renamed over its
/// target), an abrupt end finishes the rename instead. Registration ends with the object.
class PendingFile {
public:
    PendingFile() = default;
    /// Registers `path` (the file exists) for `target`. Not registered when either path does not fit the
    /// table's slots (PATH_MAX bytes) or every slot is taken.
    PendingFile(const char* path, const char* target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    /// Whether an abrupt end knows the file.
    bool registered() const { return _slot >= 0; }
    /// The file is complete and its rename over the target begins: an abrupt end from now on finishes
    /// the rename. False when an abrupt end has begun already (the file is removed, nothing is to be
    /// renamed); true for a file that is not registered.
    bool beginCommit();
    /// The rename is over: `renamed` (the file is the target now, nothing is left to settle), or failed
    /// (an abrupt end removes the file again).
    void endCommit(bool renamed);

private:
    int _slot = -1;
};

/// Adds a step that an abrupt end runs before it settles the files, in the order added; each step must
/// be async-signal-safe. Adding one twice adds it once. False when the table of steps is full.
bool addHook(void (*hook)());

/// What an abrupt end did with the registered files.
struct Settled {
    unsigned removed = 0;  ///< files removed, their targets left as they were
    unsigned finished = 0; ///< targets replaced by a commit that had begun (by the end, or just before it)
};

/// Called for each registered file an abrupt end settled: its target, and whether the target was
/// written (a begun commit finished) or left as it was.
using SettledReport = void (*)(const char* target, bool written, void* context);

/// Settles what an abrupt end would leave: runs the hooks, then finishes every begun commit, then removes
/// every other registered file. Runs once per process and leaves the registrations closed (the process
/// is to end right after): a later call on another thread waits until the first has settled, one on the
/// same thread (a signal that came during it) returns at once; both report nothing. `report`, when given,
/// must be async-signal-safe too. Async-signal-safe.
Settled settle(SettledReport report = nullptr, void* context = nullptr);

} // namespace abruptend
