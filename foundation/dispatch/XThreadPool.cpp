#include "foundation/dispatch/XThreadPool.h"

#include <atomic>
#include <map>

#include "foundation/log/XLog.h"
#include "foundation/text/XFormat.h"
#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"

namespace xdispatch_detail {

namespace {

std::atomic<uint64_t> g_jobSequence{1};
std::atomic<int64_t> g_idleTimeoutMs{600 * 1000};

struct LimitsCache {
    std::mutex mutex;
    bool valid = false;
    uint64_t generation = 0;
    PoolLimits limits{};
};

} // namespace

std::shared_ptr<Job> makeJob(XDispatchTaskKind kind, uint64_t count, std::function<void(uint64_t)> body) {
    auto job = std::make_shared<Job>();
    job->sequence = g_jobSequence.fetch_add(1);
    job->body = std::move(body);
    job->kind = kind;
    job->count = count;
    return job;
}

PoolLimits poolLimits() {
    static LimitsCache* cache = new LimitsCache; // outlives every worker
    uint64_t generation = cpuTopologyGeneration();
    std::lock_guard lock(cache->mutex);
    if (!cache->valid || cache->generation != generation) {
        XCPUTopology t = getCPUTopology();
        int64_t cores = t.physicalCores ? t.physicalCores : 1;
        cache->limits.maxComputeWorkers = cores;
        cache->limits.maxWorkers = cores >= 17 ? 2 * cores : 16;
        cache->generation = generation;
        cache->valid = true;
    }
    return cache->limits;
}

ThreadPool::ThreadPool(XQoS qos)
    : _qos(qos), _name(formatString(XLocale::currentLocale(), "ThreadPool(%s)", qosName(qos))) {}

ThreadPool::~ThreadPool() {
    std::unique_lock lock(_mutex);
    _stopping = true;
    _cond.notify_all();
    _cond.wait(lock, [this] { return _workers == 0; });
}

void ThreadPool::setIdleTimeout(std::chrono::milliseconds timeout) {
    g_idleTimeoutMs.store(timeout.count());
}

ThreadPool::Counts ThreadPool::counts() const {
    std::lock_guard lock(_mutex);
    return {_workers, _active, _computeActive, _nextWorker};
}

std::shared_ptr<Job> ThreadPool::_takeIndex(JobList& list, uint64_t& index) {
    std::shared_ptr<Job> job = list.front();
    if (!job->returned.empty()) {
        index = job->returned.back();
        job->returned.pop_back();
    } else {
        index = job->nextIndex++;
    }
    if (job->returned.empty() && job->nextIndex >= job->count) {
        list.pop_front();
        job->inList = false;
    }
    return job;
}

uint64_t ThreadPool::postJob(bool notify, const std::shared_ptr<Job>& job) {
    PoolLimits limits = poolLimits();
    std::unique_lock lock(_mutex);
    _list(job->kind).push_back(job);
    job->inList = true;
    if (notify) {
        int64_t idle = _workers - _active;
        if (job->kind == XDispatchTaskKind::compute) {
            if (limits.maxComputeWorkers - _computeActive > idle)
                _startWorker(XDispatchTaskKind::compute, lock);
        } else if (static_cast<uint64_t>(std::max<int64_t>(idle, 0)) < job->count) {
            _startWorker(XDispatchTaskKind::lazy, lock);
        }
    }
    if (lock.owns_lock())
        lock.unlock();
    if (job->count == 1)
        _cond.notify_one();
    else
        _cond.notify_all();
    return job->sequence;
}

void ThreadPool::_startWorker(XDispatchTaskKind kind, std::unique_lock<std::mutex>& lock) {
    PoolLimits limits = poolLimits();
    JobList& list = _list(kind);
    bool compute = kind == XDispatchTaskKind::compute;
    if (list.empty() || _workers >= limits.maxWorkers ||
        (compute && _computeActive >= limits.maxComputeWorkers))
        return;
    ++_workers;
    ++_active;
    if (compute)
        ++_computeActive;
    uint64_t index = 0;
    std::shared_ptr<Job> job = _takeIndex(list, index);
    uint32_t number = _nextWorker++;
    std::string name = formatString(XLocale::currentLocale(), "(%s)worker-%u", qosName(_qos), number);
    // Never create a thread under the pool lock.
    lock.unlock();
    try {
        xthread t = xthread::start(
            _qos, name,
            [this, number, job, index](std::shared_ptr<void>) { _workerMain(number, job, index); }, nullptr);
        t.detach();
    } catch (const std::exception& e) {
        // The iteration taken for the worker goes back to its job so that somebody else runs it.
        logMessage(XLogLevel::error, "", "%s: cannot start worker %s: %s", _name, name, e.what());
        lock.lock();
        --_workers;
        --_active;
        if (compute)
            --_computeActive;
        job->returned.push_back(index);
        if (!job->inList) {
            list.push_front(job);
            job->inList = true;
        }
        lock.unlock();
        _cond.notify_all();
    }
}

void ThreadPool::_workerMain(uint32_t number, std::shared_ptr<Job> first, uint64_t index) {
    {
        // A new worker brings up at most one more of each kind while work is queued: the pool grows in a
        // chain.
        std::unique_lock lock(_mutex);
        _startWorker(XDispatchTaskKind::lazy, lock);
        if (!lock.owns_lock())
            lock.lock();
        _startWorker(XDispatchTaskKind::compute, lock);
    }
    bool active = true;
    XDispatchTaskKind current = first->kind;
    first->body(index);
    first.reset();

    std::unique_lock lock(_mutex);
    for (;;) {
        PoolLimits limits = poolLimits();
        JobList* take = nullptr;
        if (!_computeJobs.empty()) {
            if (active && current == XDispatchTaskKind::compute) {
                take = &_computeJobs;
            } else if (active) {
                if (_computeActive < limits.maxComputeWorkers) {
                    ++_computeActive;
                    take = &_computeJobs;
                }
            } else if (_computeActive < limits.maxComputeWorkers && _active < limits.maxWorkers) {
                ++_active;
                ++_computeActive;
                active = true;
                take = &_computeJobs;
            }
        }
        if (!take && !_lazyJobs.empty()) {
            if (active) {
                if (current == XDispatchTaskKind::compute)
                    --_computeActive;
                take = &_lazyJobs;
            } else if (_active < limits.maxWorkers) {
                ++_active;
                active = true;
                take = &_lazyJobs;
            }
        }
        if (take) {
            uint64_t i = 0;
            std::shared_ptr<Job> job = _takeIndex(*take, i);
            current = job->kind;
            lock.unlock();
            _cond.notify_all();
            job->body(i);
            job.reset();
            lock.lock();
            continue;
        }
        // Nothing this worker may take: give back its places so that others can.
        if (active) {
            --_active;
            if (current == XDispatchTaskKind::compute)
                --_computeActive;
            active = false;
            _cond.notify_all();
        }
        bool empty = _computeJobs.empty() && _lazyJobs.empty();
        if (empty && _stopping)
            break;
        auto timeout = std::chrono::milliseconds(g_idleTimeoutMs.load());
        auto deadline = std::chrono::steady_clock::now() + timeout;
        if (empty) {
            bool woke = _cond.wait_until(
                lock, deadline, [this] { return _stopping || !_computeJobs.empty() || !_lazyJobs.empty(); });
            if (!woke)
                break; // idle for the whole spell
            if (_stopping && _computeJobs.empty() && _lazyJobs.empty())
                break;
        } else {
            // Work is queued but every place it needs is taken: wait for a place to free
            // (every hand-out and every give-back wakes the pool) instead of spinning.
            _cond.wait_until(lock, deadline);
        }
    }
    --_workers;
    lock.unlock();
    _cond.notify_all();
    (void)number;
}

void ThreadPool::helpWithJob(uint64_t sequence, XDispatchTaskKind kind) {
    for (;;) {
        std::unique_lock lock(_mutex);
        JobList& list = _list(kind);
        if (list.empty() || list.front()->sequence != sequence)
            return;
        uint64_t index = 0;
        std::shared_ptr<Job> job = _takeIndex(list, index);
        lock.unlock();
        _cond.notify_all();
        job->body(index);
    }
}

ThreadPool& getThreadPool(XQoS qos) {
    // Pools live until the process ends: detached workers may still be waiting in them
    // while static objects are destroyed, so they are never torn down.
    static std::mutex* mutex = new std::mutex;
    static auto* pools = new std::map<int32_t, ThreadPool*>;
    std::lock_guard lock(*mutex);
    ThreadPool*& pool = (*pools)[static_cast<int32_t>(qos)];
    if (!pool)
        pool = new ThreadPool(qos);
    return *pool;
}

} // namespace xdispatch_detail
