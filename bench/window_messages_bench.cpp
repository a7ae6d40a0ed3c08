// Messages through the window layer's queues beside a plain mutex-and-condition-variable queue
// doing the same work in the same run: posts from one thread to a window of another (the
// consumer retrieves and dispatches each), and sends from one thread to a window of another
// (the sender waits for each result). Counters: messages per second, and the process's CPU
// seconds per iteration (both threads); the load average is printed first.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "windowsystem/window/WinApi.h"

namespace {

constexpr int kPosts = 200000;
constexpr int kSends = 20000;
// WM_USER starts the range for private window messages, so this number does not collide with a
// system message.
constexpr UINT kWork = WM_USER + 1;

// Counts the kWork messages handled by either consumer. Only the post benchmarks reset and read
// it; sends have their reply to wait for.
std::atomic<uint64_t> g_handled{0};

// Both consumers run this same handler, so the comparison is about the queues. Returning w + 1
// gives each send a distinct answer to check: 0 yields 1, 19999 yields 20000.
LRESULT benchProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == kWork) {
        g_handled.fetch_add(1, std::memory_order_release);
        return static_cast<LRESULT>(w + 1);
    }
    return DefWindowProc(hwnd, m, w, l);
}

// Adds user and system time over all threads of the process, so the consumer's work and the
// producer's spinning or waiting are both included.
double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// A thread owning one window and running the message loop.
class WindowThread {
public:
    WindowThread() {
        // The class name is registered once per process, although each benchmark run constructs a
        // new WindowThread.
        static bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = benchProc;
            wc.lpszClassName = u"LmBench";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        // The window is created on the new thread because its messages go to the queue of the
        // thread that created it. The thread starts in the constructor body, after _hwnd and _tid,
        // which it writes, have been initialised.
        _thread = std::thread([this] {
            HWND h = CreateWindowEx(0, u"LmBench", u"", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
            _tid.store(GetCurrentThreadId());
            // Stored after _tid: the constructor waits for this handle, so once it returns the
            // destructor can rely on the thread id as well.
            _hwnd.store(h);
            MSG m;
            // GetMessage returns 0 for WM_QUIT, which ends the loop; the window is then destroyed
            // on the thread that owns it.
            while (GetMessage(&m, nullptr, 0, 0) > 0)
                DispatchMessage(&m);
            DestroyWindow(h);
        });
        while (!_hwnd.load())
            std::this_thread::yield();
    }
    // WM_QUIT is posted to the thread, not the window, and the join keeps the members alive until
    // the thread has finished with them.
    ~WindowThread() {
        PostThreadMessage(_tid.load(), WM_QUIT, 0, 0);
        _thread.join();
    }
    HWND hwnd() const { return _hwnd.load(); }

private:
    std::thread _thread;
    std::atomic<HWND> _hwnd{nullptr};
    std::atomic<DWORD> _tid{0};
};

/// The peer: a plain queue of (message, wParam, lParam) under one mutex and condition variable.
class PlainQueue {
public:
    struct Item {
        UINT message = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        // Points into the stack frame of the waiting send(), as done does; both stay null for a
        // post.
        LRESULT* result = nullptr; ///< set for a send
        bool* done = nullptr;
    };
    PlainQueue() {
        _thread = std::thread([this] {
            for (;;) {
                Item it;
                {
                    std::unique_lock<std::mutex> l(_lock);
                    // The predicate covers spurious wakeups and items queued before the wait
                    // began. Quitting takes effect only once the queue is empty, so items already
                    // posted are still handled.
                    _ready.wait(l, [&] { return !_items.empty() || _quit; });
                    if (_items.empty())
                        return;
                    it = _items.front();
                    _items.pop_front();
                }
                // The handler runs without the lock, so producers can keep queueing meanwhile.
                LRESULT r = benchProc(nullptr, it.message, it.wParam, it.lParam);
                if (it.done) {
                    // Result and flag are written under the mutex the sender waits with, so it
                    // cannot miss the notification or return, ending the life of both variables,
                    // before the writes are complete.
                    std::lock_guard<std::mutex> g(_lock);
                    *it.result = r;
                    *it.done = true;
                    _replied.notify_all();
                }
            }
        });
    }
    ~PlainQueue() {
        {
            std::lock_guard<std::mutex> g(_lock);
            _quit = true;
        }
        _ready.notify_one();
        _thread.join();
    }
    void post(UINT m, WPARAM w, LPARAM l) {
        {
            std::lock_guard<std::mutex> g(_lock);
            _items.push_back(Item{m, w, l, nullptr, nullptr});
        }
        _ready.notify_one();
    }
    // Blocks until the consumer has handled this item. Calling it from the consumer thread itself
    // would deadlock, since nothing else empties the queue.
    LRESULT send(UINT m, WPARAM w, LPARAM l) {
        LRESULT result = 0;
        bool done = false;
        std::unique_lock<std::mutex> lk(_lock);
        _items.push_back(Item{m, w, l, &result, &done});
        _ready.notify_one();
        // The wait releases the mutex, which lets the consumer take the item. Each sender checks
        // its own done flag, so notify_all may wake several senders without mixing up their
        // replies.
        _replied.wait(lk, [&] { return done; });
        return result;
    }

private:
    std::mutex _lock;
    std::condition_variable _ready, _replied;
    std::deque<Item> _items;
    bool _quit = false;
    std::thread _thread;
};

// The acquire load pairs with the release increment in benchProc. The caller spins with yields,
// and that CPU time is part of the reported cpu_s.
void waitHandled(uint64_t count) {
    while (g_handled.load(std::memory_order_acquire) < count)
        std::this_thread::yield();
}

// Takes the CPU seconds summed over all iterations and reports the mean: 3 s over 2 iterations
// gives 1.5. The message rate uses the total count, 400000 for two post iterations.
void report(benchmark::State& state, int perIteration, double cpu) {
    state.counters["msg/s"] =
        benchmark::Counter(double(perIteration) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_WindowPost(benchmark::State& state) {
    WindowThread consumer;
    double cpu = 0;
    for (auto _ : state) {
        // Resetting is possible here because the previous iteration waited for all its posts, so
        // no late increment can reach the new count.
        g_handled = 0;
        double c0 = processCpuSeconds();
        for (int i = 0; i < kPosts; ++i)
            PostMessage(consumer.hwnd(), kWork, static_cast<WPARAM>(i), 0);
        waitHandled(kPosts);
        cpu += processCpuSeconds() - c0;
    }
    report(state, kPosts, cpu);
}

void BM_PlainQueuePost(benchmark::State& state) {
    PlainQueue consumer;
    double cpu = 0;
    for (auto _ : state) {
        g_handled = 0;
        double c0 = processCpuSeconds();
        for (int i = 0; i < kPosts; ++i)
            consumer.post(kWork, static_cast<WPARAM>(i), 0);
        waitHandled(kPosts);
        cpu += processCpuSeconds() - c0;
    }
    report(state, kPosts, cpu);
}

// Each send waits for its reply before the next one starts, so this measures round trips between
// threads and needs no waitHandled.
void BM_WindowSendAcrossThreads(benchmark::State& state) {
    WindowThread consumer;
    double cpu = 0;
    for (auto _ : state) {
        double c0 = processCpuSeconds();
        for (int i = 0; i < kSends; ++i)
            if (SendMessage(consumer.hwnd(), kWork, static_cast<WPARAM>(i), 0) != i + 1)
                state.SkipWithError("wrong result");
        cpu += processCpuSeconds() - c0;
    }
    report(state, kSends, cpu);
}

void BM_PlainQueueSend(benchmark::State& state) {
    PlainQueue consumer;
    double cpu = 0;
    for (auto _ : state) {
        double c0 = processCpuSeconds();
        for (int i = 0; i < kSends; ++i)
            if (consumer.send(kWork, static_cast<WPARAM>(i), 0) != i + 1)
                state.SkipWithError("wrong result");
        cpu += processCpuSeconds() - c0;
    }
    report(state, kSends, cpu);
}

// Needs at least one sample, because it dereferences the minimum unchecked; the five repetitions
// supply them.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

} // namespace

// Wall time is used because much of the work happens on the consumer thread, which the calling
// thread's CPU time would leave out.
BENCHMARK(BM_WindowPost)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PlainQueuePost)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_WindowSendAcrossThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PlainQueueSend)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

int main(int argc, char** argv) {
    // Read before any benchmark runs, so the figure shows the machine's load without their own
    // contribution. If the file cannot be read, the line stays empty and the run goes on.
    std::ifstream load("/proc/loadavg");
    std::string line;
    std::getline(load, line);
    std::printf("load average at start: %s\n", line.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
