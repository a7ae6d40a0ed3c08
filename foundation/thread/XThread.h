#pragma once
// Framework threads and the priority class of the calling thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/dispatch/XQoS.h"

/// Handle of one started framework thread; owners detach it (none joins in the product).
class xthread {
public:
    /// Life of a framework thread: 0 created, 1 started, 2 detached, 3 finished (2 and 3 in either order).
    struct STATE_INFO {
        /// Stores the value (waking waiters when it changes); returns the previous value.
        int32_t setState(int32_t value);
        /// The current value.
        int32_t state() const;
        /// Waits until the state equals value or ms pass (negative: no limit); true when it does.
        bool waitForState(int32_t value, int64_t ms);

    private:
        int32_t _state = 0;
        mutable std::mutex _mutex;
        std::condition_variable _cond;
    };

    /// The body of a thread: gets the argument handle given to start.
    using Body = std::function<void(std::shared_ptr<void>)>;

    xthread() = default;
    xthread(xthread&&) noexcept = default;
    xthread& operator=(xthread&&) noexcept = default;
    /// A still joinable thread is detached, never left to terminate the program.
    ~xthread();

    /// Starts body(argument) at the class's priority under "xthread(name|class)"; throws
    /// std::system_error (resource unavailable) when the system refuses the thread.
    static xthread start(XQoS qos, const std::string& name, Body body, std::shared_ptr<void> argument);

    /// Detaches the system thread and records state 2.
    void detach();
    /// Waits for the thread to end (tests and orderly shut-down only).
    void join();
    /// The full name "xthread(name|class)".
    const std::string& fullName() const { return _fullName; }
    /// The shared state record (empty for a default-built handle).
    const std::shared_ptr<STATE_INFO>& stateInfo() const { return _state; }

private:
    std::thread _thread;
    std::shared_ptr<STATE_INFO> _state;
    std::string _fullName;
};

/// The priority class of the calling thread (utility for threads that never set one).
XQoS getThreadQoS();
/// Sets the calling thread's class and, as a best effort, its nice value (unless `niceValueToo` is false:
/// the thread keeps the nice value it has); returns true once the class is set.
bool setThreadQoS(XQoS qos, bool niceValueToo = true);
/// The nice value a class maps to: background 10, utility 0, userInitiated -5, userInteractive -10.
int niceValueForQoS(XQoS qos);
/// Names the calling thread: the full name is kept for logs, the system name gets the first 15 bytes
/// of the part inside "xthread(...|...)" (or of the whole name). False for an empty name.
bool setCurrentThreadName(const std::string& fullName);
/// The full name given to the calling thread by setCurrentThreadName (empty when none).
const std::string& currentThreadFullName();
