/*
 * Runs small tasks on dispatch queues and worker pools and checks what ran, on which thread, in
 * what order and what was logged. Task bodies write into locals of the test by reference, so a
 * test has to wait on the task state, drain the queue or poll a counter before it reads them or
 * returns. Concurrency and Rendezvous turn thread use into numbers, and FixedTopology pins the
 * core count that the pool limits follow. The topology override and the idle timeout are shared
 * settings, so a test that changes one sets it again at its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/dispatch/XThreadPool.h"
#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"

using namespace std::chrono_literals;

namespace {

// Records which threads ran bands and how many ran at the same moment.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // The loop raises peak to n unless another thread has already stored as much. A failed
    // exchange reloads p, so with n = 2 and a rival that has just stored 3 the loop ends and keeps
    // the 3.
    void enter() {
        int n = ++now;
        int p = peak.load();
        while (n > p && !peak.compare_exchange_weak(p, n)) {
        }
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
    }
    void leave() { --now; }
};

// Runs fn on a framework thread of a class and waits for it.
template <typename F> void runOnThreadOfClass(XQoS qos, F fn) {
    xthread t = xthread::start(
        qos, "test", [&](std::shared_ptr<void>) { fn(); }, nullptr);
    t.join();
}

// Pins the topology for one scope. The destructor clears the override instead of bringing back an
// earlier one, so two of these must not be nested: the inner would end the outer's setting too.
struct FixedTopology {
    explicit FixedTopology(XCPUTopology t) { overrideCPUTopology(t); }
    ~FixedTopology() { overrideCPUTopology(std::nullopt); }
};

} // namespace

// Both dispatches resolve to the same queue. The refusal comes as an exception at the inner
// dispatch call and is caught within the body, so the outer task still counts as a success.
TEST(DispatchNesting, BlockingDispatchInsideTaskOfSameQueueIsRefused) {
    std::string error;
    XDispatchTask task(XDispatchTaskKind::compute, "outer", 4);
    task.setBody([&](uint64_t i) {
        // Bands may run at the same time and error is a plain string, so only band 0 may touch it.
        if (i != 0)
            return;
        XDispatchTask inner(XDispatchTaskKind::compute, "inner", 2);
        inner.setBody([](uint64_t) {});
        try {
            dispatchSyncCurrentQoS(std::move(inner));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
    });
    EXPECT_TRUE(dispatchSyncCurrentQoS(std::move(task)));
    EXPECT_EQ(error, "blocking task dispatched inside task of same queue");
}

// One compute task sends a lazy task to another queue twice: the waiting dispatch throws, the
// asynchronous one returns a state. As the queue differs from the running one, the same-queue
// refusal does not come into play.
TEST(DispatchNesting, BlockingLazyInsideComputeIsRefusedButAsyncIsAccepted) {
    auto other = createDispatchQueue(true, getThreadQoS(), "other");
    std::string error;
    XDispatchTaskStateRef asyncState;
    std::atomic<bool> lazyRan{false};
    XDispatchTask task(XDispatchTaskKind::compute, "compute", 1, [&] {
        try {
            dispatchTaskOnQueue(other, XDispatchMode::postAndWait,
                                XDispatchTask(XDispatchTaskKind::lazy, "lazy", 1, [] {}));
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        asyncState =
            dispatchAsync(other, XDispatchTask(XDispatchTaskKind::lazy, "lazy", 1, [&] { lazyRan = true; }));
    });
    EXPECT_TRUE(dispatchSyncCurrentQoS(std::move(task)));
    EXPECT_EQ(error, "block lazy task dispatched inside compute task");
    ASSERT_TRUE(asyncState);
    // The lazy task may outlast the compute task that posted it, so its own state has to be waited
    // for before lazyRan is read.
    asyncState->wait();
    EXPECT_TRUE(lazyRan);
}

// Bands are independent here: index 3 throws before it counts and the other nine still run, so ran
// ends at 9 in each of the three modes.
TEST(DispatchFailure, ThrowingIterationIsReportedWhileTheOthersRun) {
    for (XDispatchMode mode :
         {XDispatchMode::synchronous, XDispatchMode::postAndWait, XDispatchMode::asynchronous}) {
        SCOPED_TRACE(static_cast<int>(mode));
        std::atomic<int> ran{0};
        XDispatchTask task(XDispatchTaskKind::compute, "ten", 10);
        task.setBody([&](uint64_t i) {
            if (i == 3)
                throw std::runtime_error("band broke");
            ++ran;
        });
        // Taken before the move below, because a moved-from task no longer has a state.
        XDispatchTaskStateRef state = task.state();
        testing::internal::CaptureStderr();
        // A null result is tolerated because state, kept from above, answers for the outcome
        // either way. For an asynchronous run the wait also keeps ran in scope while bands use it.
        XDispatchTaskStateRef result =
            dispatchTaskOnQueue(getGlobalQueue(getThreadQoS()), mode, std::move(task));
        if (result)
            result->wait();
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ran.load(), 9);
        EXPECT_TRUE(state->hasFailed());
        // The failed band counts as finished too; otherwise the state would stay at nine of ten
        // and this poll would be false.
        EXPECT_TRUE(state->waitFor(0));
        EXPECT_NE(log.find("[compute iterative(10) task 'ten'[3]]C++ runtime error occurred: band broke"),
                  std::string::npos)
            << log;
    }
}

// Reduces a run to one bool: a throw in one band of ten is enough for false. The thrown int is no
// std::exception, so the log has only a general text without a message.
TEST(DispatchFailure, SyncHelperReturnsFalseOnFailureAndTrueOtherwise) {
    XDispatchTask bad(XDispatchTaskKind::compute, "bad", 10);
    bad.setBody([](uint64_t i) {
        if (i == 3)
            throw 42;
    });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dispatchSyncCurrentQoS(std::move(bad)));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("C++ exception occurred!"), std::string::npos);

    XDispatchTask good(XDispatchTaskKind::compute, "good", 10);
    good.setBody([](uint64_t) {});
    EXPECT_TRUE(dispatchSyncCurrentQoS(std::move(good)));
    // No bands is nothing to do; a task without a body is a failure.
    EXPECT_TRUE(dispatchSyncCurrentQoS(XDispatchTask(XDispatchTaskKind::compute, "none", 0)));
    EXPECT_FALSE(dispatchSyncCurrentQoS(XDispatchTask(XDispatchTaskKind::compute, "nobody", 3)));
}

// On a serial queue the indices run in order and the first throw ends the task, so 0, 1 and 2 are
// recorded and 4 to 9 are not tried. The state still completes, or a waiter would hang on
// iterations that will not come.
TEST(DispatchFailure, SerialRunStopsAtTheFailingIndex) {
    auto serial = createDispatchQueue(false, getThreadQoS(), "serial");
    std::vector<uint64_t> ran;
    XDispatchTask task(XDispatchTaskKind::compute, "serial ten", 10);
    task.setBody([&](uint64_t i) {
        if (i == 3)
            throw std::logic_error("stop");
        ran.push_back(i);
    });
    XDispatchTaskStateRef state = task.state();
    testing::internal::CaptureStderr();
    dispatchTaskOnQueue(serial, XDispatchMode::postAndWait, std::move(task));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ran, (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_TRUE(state->waitFor(0));
    EXPECT_TRUE(state->hasFailed());
    // No index follows the task name here, unlike on the concurrent queue, and a std::logic_error
    // is logged as an exception rather than a runtime error.
    EXPECT_NE(log.find("[compute iterative(10) task 'serial ten']C++ exception occurred: stop"),
              std::string::npos)
        << log;
}

// The limit of four counts the caller as one of the running threads. With 24 bands of 3 ms and
// four places, a run takes at least six turns, about 18 ms, which leaves time for a second thread
// to join and bring the peak to 2 or more.
TEST(DispatchPool, FourCoreMachineRunsAtMostFourComputeBandsAndTheCallerTakesPart) {
    FixedTopology four({4, 8, 4, 0});
    auto limits = xdispatch_detail::poolLimits();
    EXPECT_EQ(limits.maxComputeWorkers, 4);
    EXPECT_EQ(limits.maxWorkers, 16);
    for (int round = 0; round < 3; ++round) {
        Concurrency c;
        XDispatchTask task(XDispatchTaskKind::compute, "bands", 24);
        std::atomic<int> done{0};
        task.setBody([&](uint64_t) {
            c.enter();
            std::this_thread::sleep_for(3ms);
            c.leave();
            ++done;
        });
        EXPECT_TRUE(dispatchSyncCurrentQoS(std::move(task)));
        EXPECT_EQ(done.load(), 24);
        EXPECT_LE(c.peak.load(), 4);
        EXPECT_GE(c.peak.load(), 2);
        EXPECT_EQ(c.threads.count(std::this_thread::get_id()), 1u) << "the caller takes part";
    }
}

// The worker cap is still 16 for 12 cores, though twice 12 would be 24, and becomes 34, twice the
// cores, for 17. Compute places follow the core count itself.
TEST(DispatchPool, WorkerCapFollowsTheCoreCount) {
    {
        FixedTopology twelve({12, 24, 12, 0});
        EXPECT_EQ(xdispatch_detail::poolLimits().maxWorkers, 16);
    }
    {
        FixedTopology seventeen({17, 34, 17, 0});
        EXPECT_EQ(xdispatch_detail::poolLimits().maxWorkers, 34);
        EXPECT_EQ(xdispatch_detail::poolLimits().maxComputeWorkers, 17);
    }
}

// A background caller that waits on userInitiated work runs no band itself, in contrast to a
// caller whose class is that of the queue. The bands land on other threads, so caller must be
// missing from the set.
TEST(DispatchPool, LowerClassCallerOnlyWaits) {
    Concurrency c;
    std::thread::id caller;
    runOnThreadOfClass(XQoS::background, [&] {
        caller = std::this_thread::get_id();
        XDispatchTask task(XDispatchTaskKind::compute, "bands", 8);
        task.setBody([&](uint64_t) {
            c.enter();
            c.leave();
        });
        EXPECT_TRUE(dispatchSync(getGlobalQueue(XQoS::userInitiated), std::move(task)));
    });
    EXPECT_EQ(c.threads.count(caller), 0u);
    EXPECT_FALSE(c.threads.empty());
}

TEST(DispatchQueues, GlobalQueuesAndDescriptions) {
    EXPECT_EQ(getGlobalQueue(XQoS::userInteractive), getGlobalQueue(XQoS::userInitiated));
    EXPECT_NE(getGlobalQueue(XQoS::utility), getGlobalQueue(XQoS::background));
    EXPECT_EQ(getGlobalQueue(XQoS::utility)->description(), "global concurrent queue(utility) 'global'");
    EXPECT_TRUE(getGlobalQueue(XQoS::utility)->isGlobal());
    auto s = createDispatchQueue(false, XQoS::userInteractive, "qs_mouse_tracker");
    EXPECT_EQ(s->description(), "serial queue(userInteractive) 'qs_mouse_tracker'");
    EXPECT_EQ(createDispatchQueue(true, XQoS::background, "")->description(), "concurrent queue(background)");
    EXPECT_GT(s->id(), getGlobalQueue(XQoS::utility)->id());
}

// A task with no iterations, or one whose body takes no index but whose count is 2, is turned down
// in each mode: the returned state is null and the body is not called. dispatchSyncCurrentQoS
// differs for a zero count, which it reports as true.
TEST(DispatchQueues, InvalidTasksRunNothing) {
    bool ran = false;
    auto q = getGlobalQueue(XQoS::utility);
    for (XDispatchMode mode :
         {XDispatchMode::synchronous, XDispatchMode::asynchronous, XDispatchMode::postAndWait}) {
        XDispatchTask zero(XDispatchTaskKind::compute, "zero", 0);
        zero.setBody([&](uint64_t) { ran = true; });
        EXPECT_FALSE(dispatchTaskOnQueue(q, mode, std::move(zero)));
        EXPECT_FALSE(dispatchTaskOnQueue(
            q, mode, XDispatchTask(XDispatchTaskKind::lazy, "two", 2, [&] { ran = true; })));
    }
    EXPECT_FALSE(ran);
}

// Five tasks are queued first, so the synchronous one has to wait for them before it runs on the
// calling thread and adds 5. The task posted from inside it adds 6 last, giving 0 to 6 without a
// gap.
TEST(DispatchQueues, SerialQueueKeepsOrderAndSyncRunsOnTheCaller) {
    auto serial = createDispatchQueue(false, getThreadQoS(), "order");
    std::mutex m;
    std::vector<int> order;
    auto push = [&](int v) {
        std::lock_guard lock(m);
        order.push_back(v);
    };
    for (int i = 0; i < 5; ++i)
        dispatchAsync(serial, XDispatchTask(XDispatchTaskKind::lazy, "a", 1, [&, i] {
                          std::this_thread::sleep_for(2ms);
                          push(i);
                      }));
    std::thread::id ranOn;
    std::atomic<bool> laterRan{false};
    XDispatchTask sync(XDispatchTaskKind::lazy, "sync", 1, [&] {
        ranOn = std::this_thread::get_id();
        // Posted while the synchronous task runs: it must wait for it.
        dispatchAsync(serial, XDispatchTask(XDispatchTaskKind::lazy, "later", 1, [&] {
                          laterRan = true;
                          push(6);
                      }));
        // Gives the later task 20 ms in which it would show up if the queue let it overlap.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(laterRan.load());
        push(5);
    });
    EXPECT_TRUE(dispatchSync(serial, std::move(sync)));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // Without this drain, 6 could be missing and the later task could write to locals that are
    // gone.
    waitSerialQueue(serial);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

// The queue's destructor at the end of the inner block waits until the three 5 ms tasks have run.
// ran is declared outside the block so that it outlives them and can be read afterwards.
TEST(DispatchQueues, DestroyingASerialQueueWaitsForItsTasks) {
    std::atomic<int> ran{0};
    {
        auto serial = createDispatchQueue(false, XQoS::utility, "doomed");
        for (int i = 0; i < 3; ++i)
            dispatchAsync(serial, XDispatchTask(XDispatchTaskKind::lazy, "t", 1, [&] {
                              std::this_thread::sleep_for(5ms);
                              ++ran;
                          }));
    }
    EXPECT_EQ(ran.load(), 3);
}

// Each index must run exactly once: a lost one leaves 0 and a repeated one gives 2. The counters
// are atomic because indices may run on several threads.
TEST(DispatchQueues, ManyIterationsOnAPrivateConcurrentQueue) {
    auto q = createDispatchQueue(true, XQoS::utility, "many");
    std::vector<std::atomic<int>> hits(1000);
    XDispatchTask task(XDispatchTaskKind::lazy, "many", hits.size());
    task.setBody([&](uint64_t i) { ++hits[i]; });
    auto state = dispatchAsync(q, std::move(task));
    ASSERT_TRUE(state);
    state->wait();
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](auto& h) { return h.load() == 1; }));
}

TEST(DispatchPool, IdleWorkersEndAndNumberingGoesOn) {
    using xdispatch_detail::getThreadPool;
    using xdispatch_detail::ThreadPool;
    ThreadPool::setIdleTimeout(150ms);
    auto& pool = getThreadPool(XQoS::background);
    auto run = [] {
        std::string name;
        auto state =
            dispatchAsyncGlobal(XQoS::background, XDispatchTask(XDispatchTaskKind::lazy, "idle", 1,
                                                                [&] { name = currentThreadFullName(); }));
        state->wait();
        return name;
    };
    std::string first = run();
    EXPECT_NE(first.find(")worker-"), std::string::npos) << first;
    EXPECT_NE(first.find("|background)"), std::string::npos) << first;
    // The 5 s limit turns a worker that does not end into a failed check instead of an endless
    // loop.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pool.counts().workers != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.counts().workers, 0);
    // With no worker left, the next one started has to take this number: if it is 3, the second
    // name contains "(background)worker-3|". A count that restarted would give an earlier number.
    uint32_t next = pool.counts().nextWorker;
    std::string second = run();
    EXPECT_NE(second.find("(background)worker-" + std::to_string(next) + "|"), std::string::npos) << second;
    ThreadPool::setIdleTimeout(600s);
}

namespace {

using xdispatch_detail::makeJob;
using xdispatch_detail::ThreadPool;

// Iterations that each wait until `count` of them run at once: a job of them needs as many workers.
struct Rendezvous {
    explicit Rendezvous(int n) : count(n) {}
    void arrive() {
        std::unique_lock lock(mutex);
        if (++arrived == count)
            cond.notify_all();
        cond.wait(lock, [&] { return arrived >= count; });
    }
    const int count;
    int arrived = 0;
    std::mutex mutex;
    std::condition_variable cond;
};

// Waits until no worker of the pool runs anything (every one asleep or ended).
void waitUntilAllSleep(const ThreadPool& pool) {
    while (pool.counts().active != 0)
        std::this_thread::sleep_for(1ms);
}

// A private pool with `n` workers brought up by one job whose iterations meet, then all asleep.
void bringUpSleepingWorkers(ThreadPool& pool, int n) {
    Rendezvous all(n);
    auto state = std::make_shared<std::atomic<int>>(0);
    pool.postJob(true, makeJob(XDispatchTaskKind::lazy, static_cast<uint64_t>(n), [&](uint64_t) {
                     all.arrive();
                     ++*state;
                 }));
    // Comes before the sleep check, as a job just posted may not have made a worker active yet.
    // Both waits are needed before this function returns, since the iterations use its locals by
    // reference.
    while (state->load() != n)
        std::this_thread::sleep_for(1ms);
    waitUntilAllSleep(pool);
}

} // namespace

TEST(DispatchPool, AHandOutWakesOnlyAsManySleepersAsItHasWorkFor) {
    FixedTopology four({4, 8, 4, 0});
    ThreadPool pool(XQoS::utility);
    bringUpSleepingWorkers(pool, 8);
    ASSERT_EQ(pool.counts().workers, 8);
    // Jobs whose iterations meet run on as many workers as they have iterations, and only those wake;
    // compute jobs wake no more than the compute places; a job of more iterations than sleepers wakes
    // them all (and its hand-out starts one worker more, which may sleep and wake once).
    struct Case {
        XDispatchTaskKind kind;
        int iterations;
        bool meet;
        // An upper bound, not an exact count: compute with 64 iterations is held to the 4 compute
        // places, and lazy with 1000 to the 8 sleepers plus 1 new worker, which makes 9.
        uint64_t maxWakeups;
    };
    const Case cases[] = {
        {XDispatchTaskKind::lazy, 1, true, 1},     {XDispatchTaskKind::lazy, 2, true, 2},
        {XDispatchTaskKind::lazy, 5, true, 5},     {XDispatchTaskKind::compute, 1, false, 1},
        {XDispatchTaskKind::compute, 4, true, 4},  {XDispatchTaskKind::compute, 64, false, 4},
        {XDispatchTaskKind::lazy, 1000, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.kind == XDispatchTaskKind::lazy ? "lazy " : "compute ") << c.iterations);
        // wakeups adds up over the pool's life, so each case looks at the difference.
        const uint64_t before = pool.counts().wakeups;
        Rendezvous meet(c.iterations);
        Concurrency threads;
        std::atomic<int> done{0};
        pool.postJob(true, makeJob(c.kind, static_cast<uint64_t>(c.iterations), [&](uint64_t) {
                         threads.enter();
                         if (c.meet)
                             meet.arrive();
                         threads.leave();
                         ++done;
                     }));
        while (done.load() != c.iterations)
            std::this_thread::sleep_for(1ms);
        waitUntilAllSleep(pool);
        EXPECT_LE(pool.counts().wakeups - before, c.maxWakeups);
        if (c.meet) {
            // No iteration can finish until all have arrived, so each holds a thread of its own:
            // five iterations give five ids.
            EXPECT_EQ(threads.threads.size(), static_cast<size_t>(c.iterations));
        }
        if (c.iterations <= 8) {
            EXPECT_EQ(pool.counts().workers, 8) << "the sleepers ran the job, no worker was added";
        }
    }
}

// Counts iterations instead of jobs, as a job has 1 to 3 of them. One round posts 49 + 50 + 51 +
// 49 = 199 from the four threads, so 20 rounds make 3980 and the single job at the end 3981.
TEST(DispatchPool, HandOutsFromManyThreadsToSleepersAllRunAndThePoolEndsWithItsSleepers) {
    std::atomic<int> ran{0};
    int posted = 0;
    {
        ThreadPool pool(XQoS::utility);
        bringUpSleepingWorkers(pool, 6);
        // Bursts of small jobs from several threads while the workers sleep and wake: none is left behind.
        for (int round = 0; round < 20; ++round) {
            std::vector<std::thread> posters;
            for (int t = 0; t < 4; ++t)
                posters.emplace_back([&, t] {
                    for (int j = 0; j < 25; ++j)
                        pool.postJob(
                            true, makeJob(j % 2 ? XDispatchTaskKind::compute : XDispatchTaskKind::lazy,
                                          static_cast<uint64_t>(1 + (j + t) % 3), [&](uint64_t) { ++ran; }));
                });
            for (std::thread& p : posters)
                p.join();
            for (int t = 0; t < 4; ++t)
                for (int j = 0; j < 25; ++j)
                    posted += 1 + (j + t) % 3;
            // Has no time limit: a job left behind shows as a test that hangs here.
            while (ran.load() != posted)
                std::this_thread::sleep_for(1ms);
            waitUntilAllSleep(pool);
        }
        // A job handed out while every worker sleeps, then the pool ends with all of them asleep.
        pool.postJob(true, makeJob(XDispatchTaskKind::lazy, 1, [&](uint64_t) { ++ran; }));
        ++posted;
        while (ran.load() != posted)
            std::this_thread::sleep_for(1ms);
        waitUntilAllSleep(pool);
        EXPECT_GT(pool.counts().workers, 0);
    }
    EXPECT_EQ(ran.load(), posted);
}

// A compute task that dispatches compute work synchronously works in the place it holds: on one core, and
// when every place is held by such a task, waiting for a second place would wait for good.
TEST(DispatchNesting, SynchronousComputeInsideComputeTaskRunsInThePlaceItHolds) {
    for (uint32_t cores : {1u, 2u}) {
        SCOPED_TRACE(cores);
        FixedTopology fixed(XCPUTopology{cores, cores, cores, 0});
        auto serial = createDispatchQueue(false, XQoS::userInitiated, "serial outer");
        auto outerQueue = createDispatchQueue(true, XQoS::userInitiated, "outer");
        auto concurrent = getGlobalQueue(XQoS::userInitiated);
        std::atomic<int> bands{0}, singles{0};
        // As many outer tasks as there are places, each holding one while it dispatches.
        std::vector<XDispatchTaskStateRef> outer;
        for (uint32_t n = 0; n < cores; ++n)
            outer.push_back(dispatchAsync(
                outerQueue, XDispatchTask(XDispatchTaskKind::compute, "outer", 1, [&] {
                    XDispatchTask inner(XDispatchTaskKind::compute, "bands", 6);
                    inner.setBody([&](uint64_t) { ++bands; });
                    // Goes to the global queue, not to outerQueue, because a blocking dispatch to
                    // the running queue is refused.
                    EXPECT_TRUE(dispatchSync(concurrent, std::move(inner)));
                    EXPECT_TRUE(dispatchSync(concurrent, XDispatchTask(XDispatchTaskKind::compute, "single",
                                                                       1, [&] { ++singles; })));
                })));
        // A serial queue's task, as the inference service runs its predictions.
        outer.push_back(dispatchAsync(serial, XDispatchTask(XDispatchTaskKind::compute, "serial", 1, [&] {
                                          XDispatchTask inner(XDispatchTaskKind::compute, "bands", 6);
                                          inner.setBody([&](uint64_t) { ++bands; });
                                          EXPECT_TRUE(dispatchSync(concurrent, std::move(inner)));
                                      })));
        // The bodies refer to the counters and queues of this loop turn, so all states must
        // complete before it ends.
        for (const XDispatchTaskStateRef& state : outer)
            state->wait();
        EXPECT_EQ(bands.load(), 6 * static_cast<int>(cores + 1));
        EXPECT_EQ(singles.load(), static_cast<int>(cores));
    }
}
