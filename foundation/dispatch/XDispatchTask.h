#pragma once
// Dispatch tasks: the unit of work handed to the dispatch queues and what a
// caller keeps of its state. The state's body and the running of iterations
// are the queues' business (dispatch_pvt.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/dispatch/XQoS.h"

/// How the thread pool schedules a task: lazy work mostly waits, compute work keeps a core busy.
enum class XDispatchTaskKind : int32_t { lazy = 0, compute = 1 };

/// "lazy" or "compute".
const char* dispatchTaskKindName(XDispatchTaskKind kind);

/// What a caller keeps to follow a dispatched task.
class __XDispatchTaskState {
public:
    virtual ~__XDispatchTaskState();
    /// Blocks until every iteration has run.
    virtual void wait() = 0;
    /// Waits at most ms milliseconds; true when every iteration has run by then.
    virtual bool waitFor(uint32_t ms) = 0;
    /// True when an iteration ended in an exception (or, for a serial run, stopped the run).
    virtual bool hasFailed() const = 0;
};

/// Shared handle of a task state; empty for invalid tasks and blocking dispatches.
using XDispatchTaskStateRef = std::shared_ptr<__XDispatchTaskState>;

class __XDispatchTaskStateImpl;
namespace dispatch_detail {
struct TaskAccess;
}

/// A unit of work: a one-time body run once, or a per-index body run for 0..count-1. Moved, never copied.
class XDispatchTask {
public:
    using OneTimeBody = std::function<void()>;
    using IndexBody = std::function<void(uint64_t)>;

    /// A task without a body; its state starts with count iterations to run.
    XDispatchTask(XDispatchTaskKind kind, std::string name, uint64_t count);
    /// A task with its one-time body (count should be 1).
    XDispatchTask(XDispatchTaskKind kind, std::string name, uint64_t count, OneTimeBody body);
    XDispatchTask(XDispatchTask&& other) noexcept;
    XDispatchTask& operator=(XDispatchTask&& other) noexcept;
    XDispatchTask(const XDispatchTask&) = delete;
    XDispatchTask& operator=(const XDispatchTask&) = delete;
    ~XDispatchTask();

    /// Sets the one-time body and rebuilds the description.
    void setBody(OneTimeBody body);
    /// Sets the per-index body and rebuilds the description.
    void setBody(IndexBody body);
    /// True when it has a one-time body and count 1, or a per-index body and a non-zero count.
    bool isValid() const;

    XDispatchTaskKind kind() const { return _kind; }
    const std::string& name() const { return _name; }
    const std::string& description() const { return _description; }
    uint64_t iterationCount() const { return _count; }
    /// The shared state (empty for a moved-from task); keep it to learn when and how the task ended.
    XDispatchTaskStateRef state() const;

private:
    friend struct dispatch_detail::TaskAccess;
    /// Runs one iteration on the calling thread; false when it threw (logged).
    bool _runIteration(XQoS qos, uint64_t queueId, uint64_t index);
    /// Runs every iteration in order on the calling thread, stopping at the first failure; false then.
    bool _runAll(XQoS qos, uint64_t queueId);

    OneTimeBody _oneTime;
    IndexBody _perIndex;
    XDispatchTaskKind _kind = XDispatchTaskKind::lazy;
    std::string _name;
    std::string _description;
    uint64_t _count = 0;
    std::shared_ptr<__XDispatchTaskStateImpl> _state;
};

/// True when the calling thread runs, at any depth, a task that came from that queue.
bool isRunningTaskOfQueue(uint64_t queueId);
/// True when the calling thread runs, at any depth, a task of that kind.
bool isRunningTaskOfKind(XDispatchTaskKind kind);
