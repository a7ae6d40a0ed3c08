#pragma once
// The thread pools under the dispatch queues: one per priority class, workers
// started on demand and ended after an idle spell. Implementer header; callers
// use the queues (XDispatch.h).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/dispatch/XDispatchTask.h"
#include "foundation/dispatch/XQoS.h"

namespace xdispatch_detail {

/// One posted unit of pool work: all iterations of a concurrent task, handed out one index at a time.
struct Job {
    uint64_t sequence = 0;
    std::function<void(uint64_t)> body;
    XDispatchTaskKind kind = XDispatchTaskKind::lazy;
    uint64_t count = 0;
    uint64_t nextIndex = 0;
    // Indices taken for a worker that could not be started; handed out again first.
    std::vector<uint64_t> returned;
    bool inList = false;
};

/// A new job with the next process-wide sequence number.
std::shared_ptr<Job> makeJob(XDispatchTaskKind kind, uint64_t count, std::function<void(uint64_t)> body);

/// The pool limits: compute workers (physical cores) and all workers (16, or twice the cores above 16).
struct PoolLimits {
    int64_t maxComputeWorkers;
    int64_t maxWorkers;
};
/// The current limits, recomputed when the processor topology is overridden.
PoolLimits poolLimits();

/// The workers of one priority class and their two job lists.
class ThreadPool {
public:
    explicit ThreadPool(XQoS qos);
    ~ThreadPool();

    /// Appends the job and, when notify is set and idle workers are short, starts one; returns its sequence.
    uint64_t postJob(bool notify, const std::shared_ptr<Job>& job);
    /// Runs iterations of the job on the calling thread while it heads its list.
    void helpWithJob(uint64_t sequence, XDispatchTaskKind kind);
    /// Runs iterations of the job on the calling thread, wherever it stands in its list, until none is
    /// left to hand out: for a caller that holds a place of the job's kind already.
    void runJobHere(const std::shared_ptr<Job>& job);

    XQoS qos() const { return _qos; }
    const std::string& name() const { return _name; }

    /// Counters for tests and diagnostics (wakeups: times a sleeping worker woke, for whatever reason).
    struct Counts {
        int64_t workers, active, computeActive;
        uint32_t nextWorker;
        uint64_t wakeups;
    };
    Counts counts() const;

    /// How long a worker idles before it ends (600 s; tests shorten it).
    static void setIdleTimeout(std::chrono::milliseconds timeout);

private:
    using JobList = std::deque<std::shared_ptr<Job>>;
    JobList& _list(XDispatchTaskKind kind) {
        return kind == XDispatchTaskKind::compute ? _computeJobs : _lazyJobs;
    }
    static std::shared_ptr<Job> _takeIndex(JobList& list, uint64_t& index);
    /// The next index of a job in the list (which it leaves after its last one); false when none is left.
    static bool _takeIndexOf(JobList& list, Job& job, uint64_t& index);
    /// Iterations of the list's jobs not yet handed out, counted up to `cap`.
    static int64_t _iterationsLeft(const JobList& list, int64_t cap);
    /// How many sleeping workers to wake now: as many as could take an iteration in a free place, less
    /// those already woken and not yet back; they are counted as woken. Under the lock.
    int64_t _claimWakes(const PoolLimits& limits);
    /// Wakes the workers _claimWakes counts (every sleeper while the pool stops); leaves the lock released.
    void _wakeSleepers(const PoolLimits& limits, std::unique_lock<std::mutex>& lock);
    void _startWorker(XDispatchTaskKind kind, std::unique_lock<std::mutex>& lock);
    void _workerMain(uint32_t number, std::shared_ptr<Job> job, uint64_t index);

    XQoS _qos;
    std::string _name;
    uint32_t _nextWorker = 1;
    bool _stopping = false;
    int64_t _workers = 0;
    int64_t _active = 0;
    int64_t _computeActive = 0;
    int64_t _sleepers = 0;     // workers waiting on _cond
    int64_t _wakesPending = 0; // wakes sent to sleepers that have not come back yet
    uint64_t _wakeups = 0;
    JobList _computeJobs;
    JobList _lazyJobs;
    mutable std::mutex _mutex;
    std::condition_variable _cond;     // sleeping workers
    std::condition_variable _exitCond; // the destructor, for the last worker to end
};

/// The pool of a class, made on first use and kept until the program ends.
ThreadPool& getThreadPool(XQoS qos);

} // namespace xdispatch_detail
