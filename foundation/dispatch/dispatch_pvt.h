#pragma once
// Private to the dispatch library and its tests: the bodies of the task state and of the two
// queues, the per-thread record of the running task, and the access the queues have to a task's
// iterations.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "foundation/dispatch/XDispatchQueue.h"
#include "foundation/dispatch/XDispatchTask.h"

/// The state of one task: iterations still to run, failure flag, waiters.
class __XDispatchTaskStateImpl final : public __XDispatchTaskState {
public:
    explicit __XDispatchTaskStateImpl(uint64_t count) : _remaining(count) {}
    void wait() override;
    bool waitFor(uint32_t ms) override;
    bool hasFailed() const override;
    /// Iterations not yet finished.
    uint64_t remaining() const;
    /// One iteration ended (failed: it threw).
    void _finishIteration(bool failed);
    /// The whole task ended at once (serial or synchronous run).
    void _finishAll(bool failed);

private:
    mutable std::mutex _mutex;
    std::condition_variable _cond;
    uint64_t _remaining;
    bool _failed = false;
};

/// "This thread is running this task": the queue's class and id and the task.
struct XDispatchTaskContext {
    XQoS qos;
    uint64_t queueId;
    const XDispatchTask* task;
};

/// Concurrent queue: iterations run at once on the pool of its class.
class __XDispatchCQueue final : public __XDispatchQueue {
public:
    __XDispatchCQueue(XQoS qos, std::string name, bool global);
    XDispatchTaskStateRef dispatchTask(XDispatchMode mode, XDispatchTask task) override;
};

/// Serial queue: tasks run one after the other in arrival order, each on a pool worker.
class __XDispatchSQueue final : public __XDispatchQueue {
public:
    __XDispatchSQueue(XQoS qos, std::string name);
    /// Waits until every pending task has run.
    ~__XDispatchSQueue() override;
    XDispatchTaskStateRef dispatchTask(XDispatchMode mode, XDispatchTask task) override;

private:
    void _postNextTask(bool notify);
    void _taskFinished();

    std::mutex _mutex;
    std::condition_variable _cond;
    std::deque<XDispatchTask> _pending;
    bool _running = false;
};

namespace dispatch_detail {

/// How the queues (and the tests) run a task's iterations.
struct TaskAccess {
    /// Runs one iteration on the calling thread; false when it threw (logged).
    static bool runIteration(XDispatchTask& task, XQoS qos, uint64_t queueId, uint64_t index) {
        return task._runIteration(qos, queueId, index);
    }
    /// Runs every iteration in order on the calling thread, stopping at the first failure; false then.
    static bool runAll(XDispatchTask& task, XQoS qos, uint64_t queueId) { return task._runAll(qos, queueId); }
};

/// True when the calling thread runs, at any depth, a compute task of a queue of that class: it holds a
/// compute place of that class's pool (a worker's own, or one lent to it by a synchronous dispatch).
bool holdsComputePlace(XQoS qos);

} // namespace dispatch_detail
