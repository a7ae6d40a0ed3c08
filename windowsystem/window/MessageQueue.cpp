// Per-thread message queues: posting, sending across threads, retrieval in the order sent,
// posted, quit, input, paint, timer; timers and the layer's clock.
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/dispatch/XExceptionBoundary.h"
#include "windowsystem/window/window_pvt.h"

namespace winlayer {

namespace {

// Kept per thread, so a failure on one thread does not replace the code another is about to read.
// The calls below set it when they fail and do not reset it on success.
thread_local DWORD t_lastError = 0;

// Finds a queue by thread id. The pointers are weak so that the registry does not keep the queue
// of an ended thread alive; the strong reference is the one in that thread's QueueHolder.
struct QueueRegistry {
    std::mutex lock;
    std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};
QueueRegistry& registry() {
    static QueueRegistry* r = new QueueRegistry; // lives to the very end of the process
    return *r;
}

/// Ends a thread's queue: its windows go, waiting senders get 0.
void teardownQueue(const std::shared_ptr<ThreadQueue>& q) {
    // Comes first, while the queue is still alive, so sends and posts made as the windows go are
    // still accepted. Whatever is left of them is answered or dropped below.
    destroyThreadWindows(q.get());
    std::deque<std::shared_ptr<SendRecord>> orphans;
    {
        std::lock_guard<std::mutex> g(q->lock);
        // Cleared under the same lock that enqueueSend holds while it tests it. A record is
        // therefore either among the orphans or refused; none can slip in afterwards and leave its
        // sender waiting.
        q->alive = false;
        orphans.swap(q->sent);
        q->posted.clear();
        q->timers.clear();
    }
    input::queueEnded(*q);
    {
        std::lock_guard<std::mutex> g(registry().lock);
        // The system may reuse a thread id, and currentQueue overwrites the entry for its id, so
        // the entry is erased only while it still refers to this queue.
        auto it = registry().queues.find(q->threadId);
        if (it != registry().queues.end() && it->second.lock() == q)
            registry().queues.erase(it);
    }
    // Runs after the ended queue's lock is released, so two queue locks are not held together.
    // Records without a waiting sender are simply dropped.
    for (auto& rec : orphans) {
        if (rec->sender && rec->wantsReply) {
            std::lock_guard<std::mutex> g(rec->sender->lock);
            rec->done = true;
            rec->result = 0;
            rec->sender->signalLocked();
        }
    }
}

// Its thread_local instance ties the teardown to the end of the thread. The member is still set
// while the destructor's body runs, so currentQueue() called during the teardown finds this queue
// instead of making a new one.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue)
            teardownQueue(queue);
    }
};
thread_local QueueHolder t_queue;

// ---- clock ----
struct ClockSlot {
    std::mutex lock;
    // Owns the installed clock; `current` is the same pointer for readers that take no lock.
    std::shared_ptr<IMessageClock> clock;
    std::vector<std::shared_ptr<IMessageClock>> retired; // kept so a racing reader never sees a freed clock
    // Null means the system's monotonic clock.
    std::atomic<IMessageClock*> current{nullptr};
};
ClockSlot& clockSlot() {
    static ClockSlot* s = new ClockSlot;
    return *s;
}

// ---- trace ----
struct TraceSlot {
    // Lets callWindow skip the lock when no trace is set. It is only a hint: the function itself
    // is read under the lock and tested again.
    std::atomic<bool> on{false};
    std::mutex lock;
    std::function<void(const TraceEntry&)> fn;
};
TraceSlot& traceSlot() {
    static TraceSlot* s = new TraceSlot;
    return *s;
}

bool inRange(UINT m, UINT lo, UINT hi) {
    return inFilterRange(m, lo, hi);
}

/// Completes a sent record with its result and wakes its sender.
void complete(const std::shared_ptr<SendRecord>& rec, LRESULT result) {
    // Notifications and posted tasks have nobody waiting, so their result is dropped.
    if (!rec->sender || !rec->wantsReply)
        return;
    // `result` and `done` are guarded by the sender's lock, not the receiver's, because the sender
    // tests them under its own lock and sleeps on its own queue.
    std::lock_guard<std::mutex> g(rec->sender->lock);
    rec->result = result;
    rec->done = true;
    rec->sender->signalLocked();
}

/// Waits on the calling thread's queue until the record is done, handling incoming sends; with
/// a limit (milliseconds, negative: none) *finished is false when it passed first.
LRESULT waitForReply(ThreadQueue& me, const std::shared_ptr<SendRecord>& rec, int limitMs = -1,
                     bool* finished = nullptr) {
    // Real time, not nowMs(), so an installed manual clock does not hold up a timeout. The
    // deadline is fixed once, so being woken for other reasons does not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(limitMs, 0));
    for (;;) {
        // Keeps two threads that send to each other from blocking for good: while A waits for B, a
        // message B sends to A is handled here, and B can then go on to reply. Window procedures
        // can thus be re-entered during a send.
        processIncomingSends(me);
        std::unique_lock<std::mutex> l(me.lock);
        // Tested under the lock that complete() holds, so a reply cannot arrive unnoticed between
        // this test and the wait.
        if (rec->done) {
            if (finished)
                *finished = true;
            return rec->result;
        }
        // A send that came in after the list was emptied above must be handled before sleeping,
        // since its sender may be the very thread being waited for.
        if (!me.sent.empty())
            continue;
        me.waiting = true;
        if (limitMs < 0) {
            me.wake.wait(l);
        } else if (me.wake.wait_until(l, deadline) == std::cv_status::timeout && !rec->done) {
            me.waiting = false;
            if (finished)
                *finished = false;
            return 0;
        }
        me.waiting = false;
    }
}

/// Hands a record to a queue; false when its thread has ended.
bool enqueueSend(ThreadQueue& target, std::shared_ptr<SendRecord> rec) {
    std::lock_guard<std::mutex> g(target.lock);
    if (!target.alive)
        return false;
    target.sent.push_back(std::move(rec));
    target.signalLocked();
    return true;
}

/// Builds the filter; false for a window filter that is no window of this thread.
bool makeFilter(HWND hwnd, ThreadQueue& q, WindowFilter& f) {
    f.filter = hwnd;
    // No window given: everything matches, thread messages included.
    if (!hwnd)
        return true;
    // The handle value -1 asks for thread messages only, those with no window.
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        f.threadOnly = true;
        return true;
    }
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->queue.get() != &q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The set is the window and everything below it as the tree stands now. It is built once per
    // call, and GetMessage keeps using it for as long as it waits.
    f.set.push_back(hwnd);
    std::vector<WindowObj*> below;
    descendantsLocked(w, below);
    for (WindowObj* d : below)
        f.set.push_back(d->handle);
    return true;
}

bool takeFrom(std::deque<MSG>& list, const WindowFilter& f, UINT lo, UINT hi, bool remove, MSG* out) {
    // Takes the oldest match and leaves the messages it passes over in their places, so a filtered
    // retrieval does not reorder the rest.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (inRange(it->message, lo, hi) && f.matches(it->hwnd)) {
            *out = *it;
            if (remove)
                list.erase(it);
            return true;
        }
    }
    return false;
}

/// First window of this queue (pre-order from the top-level windows) that has to paint.
HWND findPaintLocked(WindowObj* node, ThreadQueue& q, const WindowFilter& f) {
    for (WindowObj* c : node->children) {
        // Skips the whole subtree, since nothing below a hidden window can be seen.
        if (!(c->style & WS_VISIBLE))
            continue;
        // A window of another thread is not returned, but the search still goes below it because a
        // child may belong to this queue.
        if (c->queue.get() == &q && !c->update.empty() && f.matches(c->handle))
            return c->handle;
        if (HWND h = findPaintLocked(c, q, f))
            return h;
    }
    return nullptr;
}

/// One retrieval attempt; true when `msg` was filled.
bool peekOnce(ThreadQueue& q, MSG* msg, const WindowFilter& f, UINT lo, UINT hi, UINT flags) {
    // The high word of the flags chooses the kinds of message to look for, 0 meaning all of them.
    // PM_REMOVE | (QS_TIMER << 16) looks at timers alone and leaves even sent messages waiting.
    const UINT qs = flags >> 16;
    const bool remove = (flags & PM_REMOVE) != 0;
    // Done before any lock is taken, because the window procedures run here may post to this queue
    // or change the tree.
    if (!qs || (qs & QS_SENDMESSAGE))
        processIncomingSends(q);
    {
        std::lock_guard<std::mutex> g(q.lock);
        // Notes how far this look has seen, for WaitMessageTimeout: what arrives later makes the
        // count differ and ends the wait, and what was already there does not.
        q.seenChanges = q.changes;
        if (!qs || (qs & QS_POSTMESSAGE)) {
            if (takeFrom(q.posted, f, lo, hi, remove, msg))
                return true;
            // The quit request comes after what was posted before it, whatever the filters.
            if (q.quit) {
                *msg = MSG{nullptr,
                           WM_QUIT,
                           static_cast<WPARAM>(q.quitCode),
                           0,
                           static_cast<DWORD>(nowMs()),
                           q.lastMessagePoint,
                           0};
                // A look without PM_REMOVE leaves the request in place, so the next retrieval
                // reports WM_QUIT again.
                if (remove)
                    q.quit = false;
                return true;
            }
        }
    }
    // Reached only when no posted message matched and no quit was taken, so what a program posts
    // to itself is handled before the next input.
    if ((!qs || (qs & QS_INPUT)) && input::peekInput(q, f, lo, hi, remove, msg))
        return true;
    // The counter is tested first to spare the tree lock and the walk. The message is made up from
    // the window's update region, so PM_REMOVE removes nothing: WM_PAINT keeps coming until that
    // region is empty.
    if ((!qs || (qs & QS_PAINT)) && inRange(WM_PAINT, lo, hi) && q.paintPending.load() > 0) {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        if (HWND h = findPaintLocked(&tree().desktop, q, f)) {
            *msg = MSG{h, WM_PAINT, 0, 0, static_cast<DWORD>(nowMs()), q.lastMessagePoint, 0};
            return true;
        }
    }
    // Timers come last, so a busy queue delays them.
    if ((!qs || (qs & QS_TIMER)) && inRange(WM_TIMER, lo, hi)) {
        std::lock_guard<std::mutex> g(q.lock);
        if (!q.timers.empty()) {
            const uint64_t now = nowMs();
            // The timer longest overdue wins, and the one earlier in the list on a tie, so a short
            // period cannot starve the others.
            TimerEntry* best = nullptr;
            for (TimerEntry& t : q.timers)
                if (t.dueMs <= now && f.matches(t.hwnd) && (!best || t.dueMs < best->dueMs))
                    best = &t;
            if (best) {
                *msg = MSG{best->hwnd, WM_TIMER, best->id, 0, static_cast<DWORD>(now), q.lastMessagePoint, 0};
                // Counted from now rather than from the missed time, so late ticks merge into one.
                // A timer of 100 ms due at 1000 and retrieved at 1350 is next due at 1450, with
                // one message instead of four.
                if (remove)
                    best->dueMs = now + best->periodMs;
                return true;
            }
        }
    }
    return false;
}

/// Milliseconds until the next timer of the queue is due (lock held); -1 for none.
int64_t untilNextTimerLocked(ThreadQueue& q) {
    if (q.timers.empty())
        return -1;
    const uint64_t now = nowMs();
    uint64_t due = UINT64_MAX;
    for (auto& t : q.timers)
        due = std::min(due, t.dueMs);
    // Tested before subtracting, as the times are unsigned and an overdue timer would otherwise
    // wrap to a huge wait.
    return due <= now ? 0 : static_cast<int64_t>(due - now);
}

/// Sleeps until the queue changes after `seen` or `limitMs` passes (negative: no limit), waking
/// for due timers. True when something changed or a timer fell due.
bool waitForChange(ThreadQueue& q, uint64_t seen, int64_t limitMs) {
    // The limit runs in real time while the timers follow nowMs(). Under a manual clock a wait may
    // end with no timer due; the loop then looks again and sleeps on.
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> l(q.lock);
    for (;;) {
        if (q.changes != seen || !q.sent.empty())
            return true;
        int64_t timer = untilNextTimerLocked(q);
        if (timer == 0)
            return true;
        int64_t remaining = -1;
        if (limitMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            remaining = limitMs - spent;
            if (remaining <= 0)
                return false;
        }
        // The shorter of the two waits, where -1 stands for none: timer 40 and remaining 25 give
        // 25, timer 40 and remaining -1 give 40, and both -1 sleep until a signal.
        int64_t wait = timer < 0 ? remaining : (remaining < 0 ? timer : std::min(timer, remaining));
        q.waiting = true;
        if (wait < 0)
            q.wake.wait(l);
        else
            q.wake.wait_for(l, std::chrono::milliseconds(wait));
        q.waiting = false;
    }
}

// Records what GetMessageTime and GetMessagePos report. Called only for messages taken off the
// queue, so a mere look does not change them.
void stampRetrieved(ThreadQueue& q, const MSG& m) {
    q.lastMessageTime = static_cast<LONG>(m.time);
    q.lastMessagePoint = m.pt;
}

} // namespace

bool WindowFilter::matches(HWND h) const {
    if (!filter)
        return true;
    if (threadOnly)
        return h == nullptr;
    return std::find(set.begin(), set.end(), h) != set.end();
}

// ---- queues ----

std::shared_ptr<ThreadQueue> currentQueue() {
    // The queue is made on the thread's first call into the layer. Until then other threads cannot
    // find it, and PostThreadMessage to it fails.
    if (!t_queue.queue) {
        auto q = std::make_shared<ThreadQueue>(static_cast<DWORD>(::syscall(SYS_gettid)));
        {
            std::lock_guard<std::mutex> g(registry().lock);
            // Replaces any entry left under the same id by an earlier thread.
            registry().queues[q->threadId] = q;
        }
        t_queue.queue = q;
    }
    return t_queue.queue;
}

// Null for a thread that has no queue yet or whose queue is gone. A queue returned may still end
// at any moment, so callers test `alive` under its lock.
std::shared_ptr<ThreadQueue> queueOfThread(DWORD threadId) {
    std::lock_guard<std::mutex> g(registry().lock);
    auto it = registry().queues.find(threadId);
    return it == registry().queues.end() ? nullptr : it->second.lock();
}

// Returns strong references so that callers can lock or signal the queues after the registry's
// lock is released.
std::vector<std::shared_ptr<ThreadQueue>> allQueues() {
    std::vector<std::shared_ptr<ThreadQueue>> out;
    std::lock_guard<std::mutex> g(registry().lock);
    for (auto& [id, weak] : registry().queues)
        if (auto q = weak.lock())
            out.push_back(std::move(q));
    return out;
}

// Takes one record at a time and holds no lock while it runs, because a task or procedure may
// send, post or come back into this function. A nested call simply goes on with the rest of the
// list. Returns whether anything was handled.
bool processIncomingSends(ThreadQueue& q) {
    bool any = false;
    for (;;) {
        std::shared_ptr<SendRecord> rec;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.sent.empty())
                return any;
            rec = std::move(q.sent.front());
            q.sent.pop_front();
        }
        any = true;
        LRESULT result = 0;
        if (rec->task) {
            // `result` is assigned only when the task returns, so one that is cut short answers 0.
            xdispatch_detail::runGuarded([] { return std::string("window task"); },
                                         [&] { result = rec->task(); });
        } else {
            WNDPROC proc = nullptr;
            {
                // Looked up at delivery, not when sent: the window may have been destroyed
                // meanwhile. No procedure is called then and the sender gets 0.
                std::shared_lock<std::shared_mutex> g(tree().lock);
                WindowObj* w = lookupLocked(rec->hwnd);
                if (w && w->queue.get() == &q)
                    proc = w->proc;
            }
            if (proc)
                result = callWindow(rec->hwnd, proc, rec->message, rec->wParam, rec->lParam,
                                    TraceKind::sentAcross);
        }
        // Reached on every path, since a record left incomplete would keep its sender waiting.
        complete(rec, result);
    }
}

// The queue must not be null. On its own thread the task runs at once, ahead of sends already
// waiting. A result of 0 may also mean that the thread has ended and the task did not run.
LRESULT runOnThread(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> task) {
    auto me = currentQueue();
    if (queue == me)
        return task();
    auto rec = std::make_shared<SendRecord>();
    rec->task = std::move(task);
    rec->sender = me;
    if (!enqueueSend(*queue, rec))
        return 0;
    return waitForReply(*me, rec);
}

// A task that timed out is not withdrawn and may run after this returns, so it must own what it
// uses and not refer to the caller's locals. A null or ended queue gives false in *finished at
// once.
LRESULT runOnThreadFor(const std::shared_ptr<ThreadQueue>& queue, std::function<LRESULT()> task,
                       int timeoutMs, bool* finished) {
    auto me = currentQueue();
    if (queue == me) {
        *finished = true;
        return task();
    }
    auto rec = std::make_shared<SendRecord>();
    rec->task = std::move(task);
    rec->sender = me;
    if (!queue || !enqueueSend(*queue, rec)) {
        *finished = false;
        return 0;
    }
    return waitForReply(*me, rec, timeoutMs, finished);
}

// True means queued, not run: a thread that ends first drops the task. It travels with the sent
// messages, so it runs ahead of posted ones, and even while the thread waits for a reply of its
// own.
bool postTask(const std::shared_ptr<ThreadQueue>& queue, std::function<void()> task) {
    if (!queue)
        return false;
    auto rec = std::make_shared<SendRecord>();
    rec->task = [t = std::move(task)] {
        t();
        return LRESULT(0);
    };
    rec->wantsReply = false;
    return enqueueSend(*queue, std::move(rec));
}

// Sent records are left alone; processIncomingSends answers them with 0 once the window can no
// longer be found.
void purgeWindowFromQueue(ThreadQueue& q, HWND hwnd) {
    std::lock_guard<std::mutex> g(q.lock);
    auto gone = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), gone), q.posted.end());
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                  [hwnd](const TimerEntry& t) { return t.hwnd == hwnd; }),
                   q.timers.end());
}

uint64_t nowMs() {
    // Takes no lock, so it may be called with a queue or the tree locked. The acquire pairs with
    // the release in SetMessageClock, so the clock is seen fully built.
    if (IMessageClock* c = clockSlot().current.load(std::memory_order_acquire))
        return c->nowMs();
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12345; the fraction of a millisecond is cut off.
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// The single place where this code runs a window procedure. The trace sees the message before the
// procedure, and the hooks see it with its result afterwards.
LRESULT callWindow(HWND hwnd, WNDPROC proc, UINT message, WPARAM wParam, LPARAM lParam, TraceKind kind) {
    TraceSlot& ts = traceSlot();
    if (ts.on.load(std::memory_order_relaxed)) {
        std::function<void(const TraceEntry&)> fn;
        {
            // The function is copied and called without the lock, so a trace may itself send
            // messages or replace the trace.
            std::lock_guard<std::mutex> g(ts.lock);
            fn = ts.fn;
        }
        if (fn)
            fn(TraceEntry{hwnd, message, wParam, lParam, kind, GetCurrentThreadId()});
    }
    LRESULT result = 0;
    bool ok =
        xdispatch_detail::runGuarded([&] { return "window procedure, message " + std::to_string(message); },
                                     [&] { result = proc(hwnd, message, wParam, lParam); });
    if (!ok)
        result = 0;
    // Posted messages do not reach these hooks. The flag is true for a send within the thread and
    // false for one that came from another.
    if (kind != TraceKind::posted)
        runCallWndProcRetHooks(CWPRETSTRUCT{result, lParam, wParam, message, hwnd}, kind == TraceKind::sent);
    return result;
}

// Runs the procedure on the calling thread, so callers first make sure that the window belongs to
// it. The tree is unlocked before the call, since the procedure may need to change it.
LRESULT sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        if (WindowObj* w = lookupLocked(hwnd))
            proc = w->proc;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return callWindow(hwnd, proc, message, wParam, lParam, TraceKind::sent);
}

} // namespace winlayer

using namespace winlayer;

// ---- errors, ids, time ----

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}
DWORD GetCurrentThreadId() {
    // Asked of the system once per thread. It is the same number that keys the queue in the
    // registry.
    static thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
DWORD GetTickCount() {
    // The cut to 32 bits wraps after about 49.7 days, so compare ticks by unsigned subtraction.
    return static_cast<DWORD>(nowMs());
}
LONG GetMessageTime() {
    return currentQueue()->lastMessageTime;
}
LPARAM GetMessageExtraInfo() {
    return static_cast<LPARAM>(currentQueue()->lastInputSerial);
}
DWORD GetMessagePos() {
    const POINT p = currentQueue()->lastMessagePoint;
    // x is the low word and y the high word. On a monitor left of the origin x = -5 is stored as
    // 0xFFFB, so read each half back as a signed 16-bit value.
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

// ---- posting and sending ----

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd)
        return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    if (isRemoteHandle(hwnd))
        return remote::post(hwnd, message, wParam, lParam);
    std::shared_ptr<ThreadQueue> q;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        // A root window takes no messages and is reported like an invalid handle.
        if (w && !w->root)
            q = w->queue;
    }
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const DWORD time = static_cast<DWORD>(nowMs());
    std::lock_guard<std::mutex> g(q->lock);
    // The thread may have ended since the lookup; a message added now would not be retrieved.
    if (!q->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    q->posted.push_back(MSG{hwnd, message, wParam, lParam, time, {}, 0});
    q->signalLocked();
    return 1;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> q = queueOfThread(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    const DWORD time = static_cast<DWORD>(nowMs());
    std::lock_guard<std::mutex> g(q->lock);
    if (!q->alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    q->posted.push_back(MSG{nullptr, message, wParam, lParam, time, {}, 0});
    q->signalLocked();
    return 1;
}

void PostQuitMessage(int exitCode) {
    auto q = currentQueue();
    std::lock_guard<std::mutex> g(q->lock);
    // A flag rather than a queued message: peekOnce reports it once no posted message matches. A
    // second call before that only replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    q->signalLocked();
}

namespace {

/// Sends a message and waits for the reply, at most limitMs (-1: as long as it takes); false when the
/// window is invalid or the time ran out (ERROR_TIMEOUT).
bool sendWithin(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int limitMs, LRESULT* result) {
    if (isRemoteHandle(hwnd))
        return remote::send(hwnd, message, wParam, lParam, limitMs, result);
    std::shared_ptr<ThreadQueue> target;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            target = w->queue;
    }
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto me = currentQueue();
    // The limit does not apply here: on the window's own thread the procedure is called directly
    // and runs to its end.
    if (target == me) {
        *result = sendLocal(hwnd, message, wParam, lParam);
        return true;
    }
    // After a timeout the receiver may still handle this record, so anything wParam or lParam
    // points to must outlive the call.
    auto rec = std::make_shared<SendRecord>();
    rec->hwnd = hwnd;
    rec->message = message;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = me;
    if (!enqueueSend(*target, rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool finished = true;
    *result = waitForReply(*me, rec, limitMs, &finished);
    if (!finished)
        SetLastError(ERROR_TIMEOUT);
    return finished;
}

} // namespace

// A result of 0 does not tell failure from a procedure that returned 0.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    sendWithin(hwnd, message, wParam, lParam, -1, &result);
    return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT /*flags*/,
                           UINT timeoutMs, LRESULT* result) {
    LRESULT got = 0;
    // Capped because a negative limit means no limit: 0xFFFFFFFF would turn into -1 and wait for
    // ever. The cap is about 24.8 days.
    const bool answered = sendWithin(hwnd, message, wParam, lParam,
                                     static_cast<int>(std::min<UINT>(timeoutMs, INT32_MAX)), &got);
    if (answered && result)
        *result = got;
    return answered ? 1 : 0;
}

// Waits for no reply. A window of the calling thread handles the message before this returns; for
// another thread, 1 means only that it was queued.
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (isRemoteHandle(hwnd))
        return remote::post(hwnd, message, wParam, lParam);
    std::shared_ptr<ThreadQueue> target;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            target = w->queue;
    }
    if (!target) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (target == currentQueue()) {
        sendLocal(hwnd, message, wParam, lParam);
        return 1;
    }
    auto rec = std::make_shared<SendRecord>();
    rec->hwnd = hwnd;
    rec->message = message;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->wantsReply = false;
    if (!enqueueSend(*target, rec)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return 1;
}

// ---- retrieving ----

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT flags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto q = currentQueue();
    WindowFilter f;
    if (!makeFilter(hwnd, *q, f))
        return 0;
    if (!peekOnce(*q, msg, f, filterMin, filterMax, flags))
        return 0;
    if (flags & PM_REMOVE)
        stampRetrieved(*q, *msg);
    return 1;
}

// Returns 1 for a message, 0 for WM_QUIT and -1 for a null `msg` or a bad window filter. As -1 is
// not zero, loops should test for a result above 0.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto q = currentQueue();
    WindowFilter f;
    if (!makeFilter(hwnd, *q, f))
        return -1;
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(q->lock);
            // Read before the look, so a message arriving between a fruitless look and the wait
            // below makes the count differ and the wait returns at once.
            seen = q->changes;
        }
        if (peekOnce(*q, msg, f, filterMin, filterMax, PM_REMOVE)) {
            stampRetrieved(*q, *msg);
            return msg->message == WM_QUIT ? 0 : 1;
        }
        waitForChange(*q, seen, -1);
    }
}

BOOL WaitMessage() {
    return WaitMessageTimeout(-1) ? 1 : 0;
}

bool WaitMessageTimeout(int timeoutMs) {
    auto q = currentQueue();
    uint64_t seen;
    {
        std::lock_guard<std::mutex> g(q->lock);
        // Starts from the last look rather than from now: messages that PeekMessage left in the
        // queue do not end the wait, while those that came after it do.
        seen = q->seenChanges;
    }
    return waitForChange(*q, seen, timeoutMs);
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    // Thread messages have no window procedure; they go to the function set with
    // SetThreadMessageProc, or are dropped without one.
    if (!msg->hwnd) {
        if (THREADMSGPROC proc = currentQueue()->threadMessageProc)
            proc(*msg);
        return 0;
    }
    WNDPROC proc = nullptr;
    bool otherThread = false;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(msg->hwnd);
        if (w && !w->root) {
            // A window procedure runs only on the thread that owns the window, so a message for
            // another thread's window is refused with ERROR_MESSAGE_SYNC_ONLY.
            otherThread = w->queue != currentQueue();
            proc = w->proc;
        }
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (otherThread) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return 0;
    }
    return callWindow(msg->hwnd, proc, msg->message, msg->wParam, msg->lParam, TraceKind::posted);
}

THREADMSGPROC SetThreadMessageProc(THREADMSGPROC proc) {
    return std::exchange(currentQueue()->threadMessageProc, proc);
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    // The character travels in the key message itself. When it is 0, the five control keys below
    // still give their usual characters and other keys give none.
    DWORD code = msg->lPrivate;
    if (code == 0) {
        switch (static_cast<int>(msg->wParam)) {
        case VK_BACK:
            code = 0x08;
            break;
        case VK_TAB:
            code = 0x09;
            break;
        case VK_RETURN:
            code = 0x0D;
            break;
        case VK_ESCAPE:
            code = 0x1B;
            break;
        case VK_SPACE:
            code = 0x20;
            break;
        default:
            return 0;
        }
    }
    // Surrogate halves and values above 0x10FFFF are not characters and could not be encoded
    // below.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    const UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    if (code > 0xFFFF) {
        // Splits the character into a UTF-16 pair, high half first. U+1F600 leaves 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
        DWORD v = code - 0x10000;
        PostMessage(msg->hwnd, charMessage, 0xD800 + (v >> 10), msg->lParam);
        PostMessage(msg->hwnd, charMessage, 0xDC00 + (v & 0x3FF), msg->lParam);
    } else {
        PostMessage(msg->hwnd, charMessage, code, msg->lParam);
    }
    return 1;
}

// ---- timers ----

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs) {
    // Raises short periods, 0 included, to the minimum, so a timer cannot be due again the moment
    // it is retrieved.
    const uint64_t period = std::max<uint64_t>(elapseMs, USER_TIMER_MINIMUM);
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            q = w->queue;
        if (!q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        q = currentQueue();
    }
    std::lock_guard<std::mutex> g(q->lock);
    if (!q->alive)
        return 0;
    const uint64_t due = nowMs() + period;
    if (!hwnd) {
        // Without a window, `id` only selects an existing thread timer to restart. Otherwise a new
        // id is chosen, so callers must keep the returned one for KillTimer.
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const TimerEntry& t) { return !t.hwnd && t.id == id && id != 0; });
        if (it == q->timers.end()) {
            // A fresh id for the thread's timer.
            for (;;) {
                id = q->nextThreadTimer++;
                // Zero means failure to the caller, and the counter may come round to ids still in
                // use, so both are passed over.
                if (id == 0)
                    continue;
                bool used = std::any_of(q->timers.begin(), q->timers.end(),
                                        [&](const TimerEntry& t) { return !t.hwnd && t.id == id; });
                if (!used)
                    break;
            }
            q->timers.push_back(TimerEntry{nullptr, id, period, due});
        } else {
            it->periodMs = period;
            it->dueMs = due;
        }
        // Wakes a sleeping thread so that it works out its wait again with the new time.
        q->signalLocked();
        return id;
    }
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end())
        q->timers.push_back(TimerEntry{hwnd, id, period, due});
    else {
        it->periodMs = period;
        it->dueMs = due;
    }
    q->signalLocked();
    // A window's timer may have id 0. It is reported as 1 because 0 means failure, but the timer
    // keeps id 0 in WM_TIMER and for KillTimer.
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            q = w->queue;
        if (!q) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        q = currentQueue();
    }
    std::lock_guard<std::mutex> g(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const TimerEntry& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q->timers.end())
        return 0;
    // WM_TIMER is made up at retrieval, so no tick of this timer is left in the queue. A thread
    // sleeping for it wakes, finds nothing due and sleeps on.
    q->timers.erase(it);
    return 1;
}

// ---- test hooks ----

void SetMessageTrace(std::function<void(const TraceEntry&)> trace) {
    // An empty function turns the trace off. A thread that has already copied the old function may
    // still call it once after this returns.
    TraceSlot& ts = traceSlot();
    std::lock_guard<std::mutex> g(ts.lock);
    ts.on.store(static_cast<bool>(trace));
    ts.fn = std::move(trace);
}

uint64_t ManualClock::nowMs() {
    return _now.load();
}

void ManualClock::advance(uint64_t ms) {
    _now.fetch_add(ms);
    // Comes after the time has moved, so that woken threads see the new time when they check their
    // timers.
    NotifyMessageClockChanged();
}

void SetMessageClock(std::shared_ptr<IMessageClock> clock) {
    ClockSlot& s = clockSlot();
    {
        // The old clock is retired rather than released, as nowMs() may be using the bare pointer
        // on another thread. A null clock brings back the system's.
        std::lock_guard<std::mutex> g(s.lock);
        if (s.clock)
            s.retired.push_back(s.clock);
        s.clock = clock;
        s.current.store(clock.get(), std::memory_order_release);
    }
    // Sleeping threads worked out their waits by the old clock, so they have to look again.
    NotifyMessageClockChanged();
}

// Always queued, even from the window's own thread, so the task has not run yet when this returns
// there. False for an unknown or root window, or one whose thread has ended.
bool RunOnWindowThread(HWND hwnd, std::function<void()> task) {
    std::shared_ptr<ThreadQueue> q;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (w && !w->root)
            q = w->queue;
    }
    return q && postTask(q, std::move(task));
}

// allQueues has released the registry's lock by the time each queue is signalled, so the two locks
// are not nested.
void NotifyMessageClockChanged() {
    for (auto& q : allQueues())
        q->signal();
}
