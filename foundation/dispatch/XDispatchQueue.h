#pragma once
// Dispatch queues: concurrent queues hand a task's iterations to the pool of
// their class, serial queues run their tasks one after the other. The two
// queue bodies live in dispatch_pvt.h; callers hold the base by handle.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/dispatch/XDispatchTask.h"
#include "foundation/dispatch/XQoS.h"

/// How a task is dispatched: run with the caller taking part, post and return, or post and wait.
enum class XDispatchMode : int32_t { synchronous = 0, asynchronous = 1, postAndWait = 2 };

/// Base of every queue; held by shared handle.
class __XDispatchQueue {
public:
    virtual ~__XDispatchQueue();
    /// The one entry of every queue. Returns the task's state for asynchronous dispatch, an empty
    /// handle otherwise and for invalid tasks; throws std::runtime_error for a blocking dispatch that
    /// could dead-lock. Keep task.state() beforehand to learn whether a blocking run failed.
    virtual XDispatchTaskStateRef dispatchTask(XDispatchMode mode, XDispatchTask task) = 0;

    uint64_t id() const { return _id; }
    bool isConcurrent() const { return _concurrent; }
    XQoS qos() const { return _qos; }
    const std::string& name() const { return _name; }
    const std::string& description() const { return _description; }
    bool isGlobal() const { return _global; }

protected:
    __XDispatchQueue(bool concurrent, XQoS qos, std::string name, bool global);
    /// Throws the two nesting refusals for blocking modes.
    void _checkBlocking(const XDispatchTask& task) const;
    /// Runs the task with the calling thread taking part; returns when it has ended.
    void _dispatchTaskSync(XDispatchTask task);

private:
    uint64_t _id;
    bool _concurrent;
    XQoS _qos;
    std::string _name;
    std::string _description;
    bool _global;
};

/// Shared handle of a queue.
using XDispatchQueueRef = std::shared_ptr<__XDispatchQueue>;
