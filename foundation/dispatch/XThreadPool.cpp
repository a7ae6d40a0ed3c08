#include "foundation/dispatch/XThreadPool.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>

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
    _exitCond.wait(lock, [this] { return _workers == 0; });
}

void ThreadPool::setIdleTimeout(std::chrono::milliseconds timeout) {
    g_idleTimeoutMs.store(timeout.count());
}

ThreadPool::Counts ThreadPool::counts() const {
    std::lock_guard lock(_mutex);
    return {_workers, _active, _computeActive, _nextWorker, _wakeups};
}

std::shared_ptr<Job> ThreadPool::_takeIndex(JobList& list, uint64_t& index) {
    std::shared_ptr<Job> job = list.front();
    _takeIndexOf(list, *job, index);
    return job;
}

bool ThreadPool::_takeIndexOf(JobList& list, Job& job, uint64_t& index) {
    if (!job.returned.empty()) {
        index = job.returned.back();
        job.returned.pop_back();
    } else if (job.nextIndex < job.count) {
        index = job.nextIndex++;
    } else {
        return false;
    }
    if (job.inList && job.returned.empty() && job.nextIndex >= job.count) {
        if (&job == list.front().get())
            list.pop_front();
        else
            list.erase(std::find_if(list.begin(), list.end(),
                                    [&](const std::shared_ptr<Job>& j) { return j.get() == &job; }));
        job.inList = false;
    }
    return true;
}

int64_t ThreadPool::_iterationsLeft(const JobList& list, int64_t cap) {
    int64_t left = 0;
    for (const std::shared_ptr<Job>& job : list) {
        left +=
            static_cast<int64_t>(job->count - std::min(job->nextIndex, job->count) + job->returned.size());
        if (left >= cap)
            return cap;
    }
    return left;
}

int64_t ThreadPool::_claimWakes(const PoolLimits& limits) {
    const int64_t asleep = _sleepers - _wakesPending;
    if (asleep <= 0)
        return 0;
    // A woken worker takes a place of its own: the places left bound the iterations it may take, and those
    // woken before this count take their share first.
    const int64_t places = limits.maxWorkers - _active;
    const int64_t computePlaces = std::min(places, limits.maxComputeWorkers - _computeActive);
    const int64_t compute = computePlaces > 0 ? _iterationsLeft(_computeJobs, computePlaces) : 0;
    const int64_t lazy = places - compute > 0 ? _iterationsLeft(_lazyJobs, places - compute) : 0;
    const int64_t wakes = std::clamp<int64_t>(compute + lazy - _wakesPending, 0, asleep);
    _wakesPending += wakes;
    return wakes;
}

void ThreadPool::_wakeSleepers(const PoolLimits& limits, std::unique_lock<std::mutex>& lock) {
    if (_stopping) {
        // Every sleeper looks again, so that those waiting for a place end once the last job is taken.
        lock.unlock();
        _cond.notify_all();
        return;
    }
    const int64_t wakes = _claimWakes(limits);
    lock.unlock();
    for (int64_t i = 0; i < wakes; ++i)
        _cond.notify_one();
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
    if (!lock.owns_lock())
        lock.lock();
    const uint64_t sequence = job->sequence;
    _wakeSleepers(limits, lock);
    return sequence;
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
        _wakeSleepers(limits, lock);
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
    // The end of the idle spell, set when the worker first finds nothing to take.
    std::optional<std::chrono::steady_clock::time_point> deadline;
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
            deadline.reset();
            // A worker switching from compute to lazy work frees a compute place; a wake that went to a
            // worker already on its way back is made up here.
            _wakeSleepers(limits, lock);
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
            if (_stopping) {
                _cond.notify_all();
            } else {
                const int64_t wakes = _claimWakes(limits);
                for (int64_t n = 0; n < wakes; ++n)
                    _cond.notify_one();
            }
        }
        const bool empty = _computeJobs.empty() && _lazyJobs.empty();
        if (empty && _stopping)
            break;
        if (!deadline)
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_idleTimeoutMs.load());
        // Asleep until a hand-out has work for this worker, a place frees for the work queued, the pool
        // stops or the idle spell ends. Every return is checked against the lists at the top.
        ++_sleepers;
        const bool timedOut = _cond.wait_until(lock, *deadline) == std::cv_status::timeout;
        --_sleepers;
        if (_wakesPending > 0)
            --_wakesPending;
        ++_wakeups;
        if (timedOut) {
            if (_computeJobs.empty() && _lazyJobs.empty() && !_stopping)
                break; // idle for the whole spell
            deadline.reset();
        }
    }
    --_workers;
    // Under the lock: once it is released the destructor may end the pool.
    _exitCond.notify_all();
    (void)number;
}

void ThreadPool::helpWithJob(uint64_t sequence, XDispatchTaskKind kind) {
    const PoolLimits limits = poolLimits();
    for (;;) {
        std::unique_lock lock(_mutex);
        JobList& list = _list(kind);
        if (list.empty() || list.front()->sequence != sequence)
            return;
        uint64_t index = 0;
        std::shared_ptr<Job> job = _takeIndex(list, index);
        _wakeSleepers(limits, lock);
        job->body(index);
    }
}

void ThreadPool::runJobHere(const std::shared_ptr<Job>& job) {
    for (;;) {
        std::unique_lock lock(_mutex);
        uint64_t index = 0;
        if (!_takeIndexOf(_list(job->kind), *job, index))
            return;
        lock.unlock();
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
