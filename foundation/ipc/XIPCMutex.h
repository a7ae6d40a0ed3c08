#pragma once
// XIPCMutex: a mutex shared by name between the processes of one user, used by the console
// programs to let one instance (or one run) proceed at a time.
//
// On this system the mutex is an flock on the file "<name>.lock" in the user's private runtime
// folder. The kernel drops the lock when its holder ends in any way, so a mutex left by a
// process that died is simply free again (the "abandoned" case).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/text/XString.h"

/// Shared body of an XIPCMutex: the name and the open lock file.
struct __XIPCMutexObj {
    ~__XIPCMutexObj();

    XString name;
    int fd = -1;         ///< the lock file, opened close-on-exec so children never inherit a lock
    bool locked = false; ///< whether this body holds the lock now
    std::mutex guard;    ///< keeps lock and unlock of one body from interleaving
};

/// Handle of a named inter-process mutex; copies share the body, an empty handle means "no mutex".
class XIPCMutex {
public:
    /// Longest name accepted, in UTF-16 units.
    static constexpr size_t maxNameLength = 256;

    /// An empty handle.
    XIPCMutex() = default;
    /// Creates or opens the mutex of that name. Empty handle for an empty name, a name longer than
    /// 256 units or one that cannot name a file (a '/', a control character, "." or ".."), or when
    /// the lock file cannot be had (logged).
    explicit XIPCMutex(const XString& name);

    bool isNull() const { return !_obj; }
    /// Why the handle is empty, in words ("the lock file <path> is a folder, not a lock file"); empty
    /// for a handle that holds a mutex or was made empty.
    const std::string& failure() const { return _failure; }
    explicit operator bool() const { return static_cast<bool>(_obj); }

    /// Takes the mutex, waiting up to `milliseconds` (negative: without limit). True when it is held
    /// (also when the previous holder died without releasing it); false on time-out, failure or for
    /// an empty handle.
    bool lock(int64_t milliseconds);
    /// lock(0): takes the mutex only when it is free now.
    bool tryLock() { return lock(0); }
    /// Releases the mutex; false (with a warning) when it was not held, false for an empty handle.
    bool unlock();

    /// True when some handle (of any process of this user) holds the mutex of that name now: what
    /// "the named mutex exists" means to those that only test for one another's presence. The test
    /// takes nothing that a holder could wait for longer than the test itself lasts.
    static bool isHeld(const XString& name);
    /// The process that holds the mutex now (as the system's lock table names it); 0 when none does,
    /// for an empty handle, or where the table cannot be read.
    int holderProcess() const;

    /// The name the mutex was made with (null text for an empty handle).
    XString name() const { return _obj ? _obj->name : XString::null(); }
    /// Path of the lock file of a name; empty when the name is refused or no runtime folder exists.
    static std::string lockFilePath(const XString& name);

private:
    std::shared_ptr<__XIPCMutexObj> _obj;
    std::string _failure;
};
