#include "foundation/dispatch/XDispatchQueue.h"
#include "foundation/dispatch/dispatch_pvt.h"

#include <stdexcept>

#include "foundation/dispatch/XThreadPool.h"
#include "foundation/text/XFormat.h"
#include "foundation/thread/XThread.h"

using xdispatch_detail::getThreadPool;
using xdispatch_detail::makeJob;

namespace {

uint64_t nextQueueId() {
    static std::mutex mutex;
    static uint64_t next = 1;
    std::lock_guard lock(mutex);
    return next++;
}

// Hand-over between a synchronous caller and the job or placeholder it posted.
struct SyncPhase {
    std::mutex mutex;
    std::condition_variable cond;
    int phase = 0;
    uint64_t handedIndex = 0;

    void set(std::unique_lock<std::mutex>&, int value) {
        phase = value;
        cond.notify_all();
    }
    void waitFor(std::unique_lock<std::mutex>& lock, int value) {
        cond.wait(lock, [&] { return phase == value; });
    }
};

} // namespace

__XDispatchQueue::__XDispatchQueue(bool concurrent, XQoS qos, std::string name, bool global)
    : _id(nextQueueId()), _concurrent(concurrent), _qos(qos), _name(std::move(name)), _global(global) {
    const char* prefix = global ? "global " : "";
    const char* type = concurrent ? "concurrent" : "serial";
    if (!_name.empty())
        _description =
            formatString(XLocale::currentLocale(), "%s%s queue(%s) '%s'", prefix, type, qosName(qos), _name);
    else
        _description = formatString(XLocale::currentLocale(), "%s%s queue(%s)", prefix, type, qosName(qos));
}

__XDispatchQueue::~__XDispatchQueue() = default;

void __XDispatchQueue::_checkBlocking(const XDispatchTask& task) const {
    if (isRunningTaskOfQueue(_id))
        throw std::runtime_error("blocking task dispatched inside task of same queue");
    if (task.kind() == XDispatchTaskKind::lazy && isRunningTaskOfKind(XDispatchTaskKind::compute))
        throw std::runtime_error("block lazy task dispatched inside compute task");
}

void __XDispatchQueue::_dispatchTaskSync(XDispatchTask task) {
    auto sync = std::make_shared<SyncPhase>();
    const XQoS qos = _qos;
    const uint64_t id = _id;
    // A caller that runs a compute task of this class holds a compute place of its pool already (its own
    // as a worker, or one lent to it): it works in that place. Waiting for another could wait for good,
    // on a single core, or when every place is held by a caller that waits so.
    if (_concurrent && task.kind() == XDispatchTaskKind::compute && dispatch_detail::holdsComputePlace(qos)) {
        if (task.iterationCount() <= 1) {
            dispatch_detail::TaskAccess::runAll(task, qos, id);
            return;
        }
        auto shared = std::make_shared<XDispatchTask>(std::move(task));
        XDispatchTaskStateRef state = shared->state();
        auto job =
            makeJob(XDispatchTaskKind::compute, shared->iterationCount(), [shared, qos, id](uint64_t i) {
                dispatch_detail::TaskAccess::runIteration(*shared, qos, id, i);
            });
        auto& pool = getThreadPool(qos);
        // Places that are free take iterations too.
        pool.postJob(true, job);
        pool.runJobHere(job);
        state->wait();
        return;
    }
    if (_concurrent && task.iterationCount() > 1) {
        // The first worker to reach the job lends its place to the caller and stays blocked
        // (and counted) while the caller works, so the pool's limits also bound the caller.
        const XDispatchTaskKind kind = task.kind();
        auto shared = std::make_shared<XDispatchTask>(std::move(task));
        XDispatchTaskStateRef state = shared->state();
        auto job = makeJob(kind, shared->iterationCount(), [sync, shared, qos, id](uint64_t i) {
            std::unique_lock lock(sync->mutex);
            if (sync->phase != 0) {
                lock.unlock();
                dispatch_detail::TaskAccess::runIteration(*shared, qos, id, i);
                return;
            }
            sync->handedIndex = i;
            sync->set(lock, 1);
            sync->waitFor(lock, 2);
            sync->set(lock, 3);
        });
        auto& pool = getThreadPool(qos);
        pool.postJob(true, job);
        uint64_t handed;
        {
            std::unique_lock lock(sync->mutex);
            sync->waitFor(lock, 1);
            handed = sync->handedIndex;
        }
        dispatch_detail::TaskAccess::runIteration(*shared, qos, id, handed);
        pool.helpWithJob(job->sequence, kind);
        {
            std::unique_lock lock(sync->mutex);
            sync->set(lock, 2);
            sync->waitFor(lock, 3);
        }
        state->wait();
        return;
    }
    // A placeholder admitted by the queue stands for the caller: on a serial queue every
    // earlier task has run, on a concurrent queue a pool place is held while the caller works.
    XDispatchTask placeholder(task.kind(), "##DUMMY##", 1, [sync] {
        std::unique_lock lock(sync->mutex);
        sync->set(lock, 1);
        sync->waitFor(lock, 2);
        sync->set(lock, 3);
    });
    dispatchTask(XDispatchMode::asynchronous, std::move(placeholder));
    {
        std::unique_lock lock(sync->mutex);
        sync->waitFor(lock, 1);
    }
    dispatch_detail::TaskAccess::runAll(task, qos, id);
    std::unique_lock lock(sync->mutex);
    sync->set(lock, 2);
    sync->waitFor(lock, 3);
}

__XDispatchCQueue::__XDispatchCQueue(XQoS qos, std::string name, bool global)
    : __XDispatchQueue(true, qos, std::move(name), global) {}

XDispatchTaskStateRef __XDispatchCQueue::dispatchTask(XDispatchMode mode, XDispatchTask task) {
    // A caller of lower priority leaves the work to the pool of the queue's class.
    if (mode == XDispatchMode::synchronous && getThreadQoS() < qos())
        return dispatchTask(XDispatchMode::postAndWait, std::move(task));
    if (!task.isValid())
        return {};
    if (mode != XDispatchMode::asynchronous)
        _checkBlocking(task);
    if (mode == XDispatchMode::synchronous) {
        _dispatchTaskSync(std::move(task));
        return {};
    }
    XDispatchTaskStateRef state = task.state();
    const XQoS q = qos();
    const uint64_t queueId = id();
    const XDispatchTaskKind kind = task.kind();
    const uint64_t count = task.iterationCount();
    auto shared = std::make_shared<XDispatchTask>(std::move(task));
    auto job = makeJob(kind, count, [shared, q, queueId](uint64_t i) {
        dispatch_detail::TaskAccess::runIteration(*shared, q, queueId, i);
    });
    getThreadPool(q).postJob(true, job);
    if (mode == XDispatchMode::postAndWait) {
        state->wait();
        return {};
    }
    return state;
}

__XDispatchSQueue::__XDispatchSQueue(XQoS qos, std::string name)
    : __XDispatchQueue(false, qos, std::move(name), false) {}

__XDispatchSQueue::~__XDispatchSQueue() {
    std::unique_lock lock(_mutex);
    _cond.wait(lock, [this] { return _pending.empty() && !_running; });
}

XDispatchTaskStateRef __XDispatchSQueue::dispatchTask(XDispatchMode mode, XDispatchTask task) {
    if (mode == XDispatchMode::synchronous && getThreadQoS() < qos())
        return dispatchTask(XDispatchMode::postAndWait, std::move(task));
    if (!task.isValid())
        return {};
    if (mode != XDispatchMode::asynchronous)
        _checkBlocking(task);
    if (mode == XDispatchMode::synchronous) {
        _dispatchTaskSync(std::move(task));
        return {};
    }
    XDispatchTaskStateRef state = task.state();
    {
        std::lock_guard lock(_mutex);
        _pending.push_back(std::move(task));
        if (!_running) {
            _running = true;
            _cond.notify_all();
            _postNextTask(true);
        }
    }
    if (mode == XDispatchMode::postAndWait) {
        state->wait();
        return {};
    }
    return state;
}

void __XDispatchSQueue::_postNextTask(bool notify) {
    auto shared = std::make_shared<XDispatchTask>(std::move(_pending.front()));
    _pending.pop_front();
    const XQoS q = qos();
    const uint64_t queueId = id();
    const XDispatchTaskKind kind = shared->kind();
    auto job = makeJob(kind, 1, [this, shared, q, queueId](uint64_t) {
        dispatch_detail::TaskAccess::runAll(*shared, q, queueId);
        _taskFinished();
    });
    getThreadPool(q).postJob(notify, job);
}

void __XDispatchSQueue::_taskFinished() {
    std::lock_guard lock(_mutex);
    if (!_pending.empty()) {
        // The finishing worker is about to be free: no new worker for the next task.
        _postNextTask(false);
    } else {
        _running = false;
        _cond.notify_all();
    }
}
