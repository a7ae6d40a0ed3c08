/*
 * Keeps a task's bodies, runs them on the calling thread and reports the outcome through a state
 * shared with waiters. Both run paths first push a record on a per-thread stack, call the body
 * behind the exception boundary, pop the record and only then update the state, which wakes
 * waiters. The nesting queries at the end read that same stack, so they answer for the calling
 * thread alone. The state is held by shared handle and can outlive the task.
 */
#include "foundation/dispatch/XDispatchTask.h"
#include "foundation/dispatch/dispatch_pvt.h"

#include <chrono>
#include <vector>

#include "foundation/dispatch/XExceptionBoundary.h"
#include "foundation/text/XFormat.h"

namespace {

// The tasks this thread runs, innermost last. A synchronous dispatch runs work
// on the calling thread, so records nest.
std::vector<XDispatchTaskContext>& contextStack() {
    // One stack per thread, so reading and pushing need no lock.
    thread_local std::vector<XDispatchTaskContext> stack;
    return stack;
}

// Pops the record even when the body's exception boundary is bypassed.
struct ContextScope {
    ContextScope(XQoS qos, uint64_t queueId, const XDispatchTask* task) {
        contextStack().push_back({qos, queueId, task});
    }
    ~ContextScope() { contextStack().pop_back(); }
};

} // namespace

const char* dispatchTaskKindName(XDispatchTaskKind kind) {
    return kind == XDispatchTaskKind::compute ? "compute" : "lazy";
}

__XDispatchTaskState::~__XDispatchTaskState() = default;

void __XDispatchTaskStateImpl::wait() {
    std::unique_lock lock(_mutex);
    _cond.wait(lock, [this] { return _remaining == 0; });
}

bool __XDispatchTaskStateImpl::waitFor(uint32_t ms) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(ms);
    std::unique_lock lock(_mutex);
    // Rechecked after each slice and spurious wake-up. The largest ms, 4294967295, is about 49.7
    // days and so takes up to 50 slices.
    while (_remaining != 0) {
        auto now = steady_clock::now();
        if (now >= deadline)
            break;
        // Waited in slices of at most a day, as very long waits are.
        auto slice = std::min<steady_clock::duration>(deadline - now, hours(24));
        _cond.wait_for(lock, slice);
    }
    return _remaining == 0;
}

bool __XDispatchTaskStateImpl::hasFailed() const {
    std::lock_guard lock(_mutex);
    return _failed;
}

uint64_t __XDispatchTaskStateImpl::remaining() const {
    std::lock_guard lock(_mutex);
    return _remaining;
}

void __XDispatchTaskStateImpl::_finishIteration(bool failed) {
    {
        std::lock_guard lock(_mutex);
        if (failed)
            _failed = true;
        // The count is unsigned: decrementing at zero would wrap round and leave waiters blocked.
        if (_remaining > 0)
            --_remaining;
    }
    _cond.notify_all();
}

void __XDispatchTaskStateImpl::_finishAll(bool failed) {
    {
        std::lock_guard lock(_mutex);
        if (failed)
            _failed = true;
        // Cleared even after a failed run that skipped iterations; otherwise wait() would never
        // return.
        _remaining = 0;
    }
    _cond.notify_all();
}

// With count 0 the state starts out finished, so wait() on it returns at once.
XDispatchTask::XDispatchTask(XDispatchTaskKind kind, std::string name, uint64_t count)
    : _kind(kind), _name(std::move(name)), _count(count),
      _state(std::make_shared<__XDispatchTaskStateImpl>(count)) {}

XDispatchTask::XDispatchTask(XDispatchTaskKind kind, std::string name, uint64_t count, OneTimeBody body)
    : XDispatchTask(kind, std::move(name), count) {
    // Must follow the delegated constructor, as the description is built from the kind and name
    // set there.
    setBody(std::move(body));
}

XDispatchTask::XDispatchTask(XDispatchTask&& other) noexcept {
    *this = std::move(other);
}

XDispatchTask& XDispatchTask::operator=(XDispatchTask&& other) noexcept {
    // Without this check, a self-move would go on to clear the task's own bodies and name.
    if (this == &other)
        return *this;
    _oneTime = std::move(other._oneTime);
    _perIndex = std::move(other._perIndex);
    _kind = other._kind;
    _name = std::move(other._name);
    _description = std::move(other._description);
    _count = other._count;
    // Leaves the other task's state handle empty, which is what makes isValid() false there and
    // state() return nothing.
    _state = std::move(other._state);
    // A moved-from task is plainly empty, whatever the library leaves behind.
    other._oneTime = nullptr;
    other._perIndex = nullptr;
    other._name.clear();
    other._description.clear();
    other._count = 0;
    return *this;
}

XDispatchTask::~XDispatchTask() = default;

void XDispatchTask::setBody(OneTimeBody body) {
    _oneTime = std::move(body);
    _description = formatString(XLocale::currentLocale(), "%s %s task '%s'", dispatchTaskKindName(_kind),
                                "onetime", _name);
}

void XDispatchTask::setBody(IndexBody body) {
    _perIndex = std::move(body);
    if (_oneTime)
        return; // the one-time body wins and keeps its description
    // For example, a lazy task 'blur' with count 8 reads "lazy iterative(8) task 'blur'".
    _description = formatString(XLocale::currentLocale(), "%s %s(%zu) task '%s'", dispatchTaskKindName(_kind),
                                "iterative", static_cast<size_t>(_count), _name);
}

bool XDispatchTask::isValid() const {
    if (!_state)
        return false;
    if (_oneTime && _count == 1)
        return true;
    return _count != 0 && _perIndex;
}

XDispatchTaskStateRef XDispatchTask::state() const {
    return _state;
}

bool XDispatchTask::_runIteration(XQoS qos, uint64_t queueId, uint64_t index) {
    bool ok;
    {
        // The record must be gone before the state is updated, hence the inner block.
        ContextScope scope(qos, queueId, this);
        // The label is only needed for a failure line; it is made then.
        auto label = [&]() -> std::string {
            if (_oneTime)
                return _description;
            // Adds the failing index to the description: index 2 gives "lazy iterative(8) task
            // 'blur'[2]".
            return formatString(XLocale::currentLocale(), "%s[%zu]", _description,
                                static_cast<size_t>(index));
        };
        if (_oneTime)
            ok = xdispatch_detail::runGuarded(label, [&] { _oneTime(); });
        else
            ok = xdispatch_detail::runGuarded(label, [&] { _perIndex(index); });
    }
    if (_state)
        _state->_finishIteration(!ok);
    return ok;
}

bool XDispatchTask::_runAll(XQoS qos, uint64_t queueId) {
    bool ok = true;
    {
        ContextScope scope(qos, queueId, this);
        auto label = [&]() -> std::string { return _description; };
        if (_oneTime) {
            ok = xdispatch_detail::runGuarded(label, [&] { _oneTime(); });
        } else if (_perIndex) {
            // If iteration 2 of 5 throws, 3 and 4 are never run, yet the state still ends with
            // none remaining.
            for (uint64_t i = 0; i < _count && ok; ++i)
                ok = xdispatch_detail::runGuarded(label, [&] { _perIndex(i); });
        }
    }
    if (_state)
        _state->_finishAll(!ok);
    return ok;
}

bool isRunningTaskOfQueue(uint64_t queueId) {
    const auto& stack = contextStack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->queueId == queueId)
            return true;
    return false;
}

bool isRunningTaskOfKind(XDispatchTaskKind kind) {
    const auto& stack = contextStack();
    // A record may carry no task; it then matches no kind.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (it->task && it->task->kind() == kind)
            return true;
    return false;
}

namespace dispatch_detail {

// Looks at the whole stack, not just the top: a lazy task nested inside a compute task of the same
// class still gives true, while a compute task of another class does not count.
bool holdsComputePlace(XQoS qos) {
    for (const XDispatchTaskContext& context : contextStack())
        if (context.qos == qos && context.task && context.task->kind() == XDispatchTaskKind::compute)
            return true;
    return false;
}

} // namespace dispatch_detail
