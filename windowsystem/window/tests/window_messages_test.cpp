// Message core: retrieval order, filters, coalescing, quit, timers, sends across threads,
// hooks, accelerators, character translation and the exception boundary.
#include <atomic>
#include <thread>

#include "windowsystem/window/tests/window_test_support.h"

using namespace wintest;

namespace {

constexpr UINT kRepaint = WM_USER + 3; // a coalesced private message
// As a PeekMessage filter this value matches only messages posted to the thread itself, which have
// no window. A null filter matches those and the messages of all the thread's windows.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Gives each test its own manual clock, so timers fall due when the test advances the clock and
// not through real waiting. The queue belongs to the thread and outlives a test, so it is emptied
// at both ends.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>();
        SetMessageClock(clock);
        drainAll();
    }
    void TearDown() override {
        // A test may destroy a window itself, as the timer test does, so each handle is checked
        // before it is destroyed.
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        // Drained after the windows are gone and while the manual clock is still installed, so no
        // leftover post or quit request reaches the next test.
        drainAll();
        SetMessageClock(nullptr);
    }
    // Ends when PeekMessage finds nothing. A quit is removed but not dispatched, since it has no
    // window to go to. A paint comes back until its window is validated, so a handler that never
    // validates would keep this loop running.
    static void drainAll() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                DispatchMessage(&m);
    }
    // The name matters only together with a trace, which learns it once the window exists. Handles
    // go into made so that TearDown can destroy them.
    HWND window(const std::string& name, Trace* trace = nullptr, DWORD style = WS_POPUP) {
        HWND h = makeWindow(style);
        made.push_back(h);
        if (trace)
            trace->name(h, name);
        return h;
    }
    std::shared_ptr<ManualClock> clock;
    std::vector<HWND> made;
};

// Joins the message and its wParam: WM_USER + 1 with wParam 2 gives "USER+1/2", and a quit with
// exit code 9 gives "18/9", since WM_QUIT is 0x12.
std::string got(const MSG& m) {
    return messageName(m.message) + "/" + std::to_string(m.wParam);
}

} // namespace

TEST_F(Messages, RetrievalOrderIsPostedThenQuitThenPaintThenTimer) {
    HWND a = window("A", nullptr, WS_POPUP | WS_VISIBLE);
    drainAll(); // the first paint
    SetTimer(a, 7, 50);
    // 60 ms is past the 50 ms period, so the timer is due before the paint, the posts and the quit
    // are even requested. The sources are set up in nearly the reverse of the expected order, so
    // the result cannot come from the order of the calls.
    clock->advance(60);
    InvalidateRect(a, nullptr, 0);
    PostMessage(a, WM_USER + 1, 1, 0);
    PostMessage(a, WM_USER + 1, 2, 0);
    PostQuitMessage(9);

    // Peeking without removing never changes the answer.
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(got(m), "USER+1/1");
    std::vector<std::string> order;
    // Removing a WM_PAINT does not clear the update region. Without ValidateRect the loop would
    // return the same paint for ever and never get to the timer.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(got(m));
        if (m.message == WM_PAINT)
            ValidateRect(a, nullptr);
        if (m.message == WM_TIMER)
            KillTimer(a, 7);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"USER+1/1", "USER+1/2", "18/9", "PAINT/0", "TIMER/7"}));
}

TEST_F(Messages, QuitComesAfterWhatWasPostedBeforeIt) {
    HWND a = window("A");
    PostMessage(a, WM_USER, 1, 0);
    PostQuitMessage(3);
    MSG m;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER);
    // GetMessage answers 0 for WM_QUIT, which is what ends an ordinary message loop, but it still
    // fills in m, so the exit code can be read from wParam.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)); // taken once
}

TEST_F(Messages, QuitRequestIsSeenThroughAnyFilterAndStaysUntilRemoved) {
    PostQuitMessage(4);
    MSG m;
    // WM_QUIT is 18 and lies far below this range, yet it is returned. The two looks use
    // PM_NOREMOVE, so the request is still there for the GetMessage at the end, which takes it.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 4u);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
}

TEST_F(Messages, PostedQuitBehindRequestsSurvivesTheirCoalescing) {
    // A render thread's loop: thread message 100 asks for a render, WM_QUIT posted behind it.
    std::atomic<DWORD> tid{0};
    // Written by the worker alone and read here only after join, so it needs no lock.
    std::vector<std::string> seen;
    std::thread worker([&] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
        // Published only after the peek has made the queue. The main thread spins on tid and then
        // posts at once, and a post to a thread without a queue fails.
        tid = GetCurrentThreadId();
        while (GetMessage(&m, nullptr, 0, 0) > 0) {
            if (m.message == 100) {
                // Looking at the quit without removing it, then draining every further 100.
                MSG q;
                bool quitWaiting = PeekMessage(&q, kThreadOnly, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0;
                // Each further request overwrites m, so the newest one is served. If all five are
                // waiting, GetMessage takes 1, this loop takes 2 to 5, and one pass logs
                // "render/5". The range of 100 to 100 keeps the loop from removing the quit.
                while (PeekMessage(&q, kThreadOnly, 100, 100, PM_REMOVE))
                    m = q;
                seen.push_back("render/" + std::to_string(m.wParam) + (quitWaiting ? "+quit" : ""));
            }
        }
        seen.push_back("end");
    });
    while (!tid)
        std::this_thread::yield();
    // The worker may already wait in GetMessage; everything is posted before it can run a pass
    // only in the sense that order is kept: renders first, then the quit.
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE(PostThreadMessage(tid, 100, i, 0));
    ASSERT_TRUE(PostThreadMessage(tid, WM_QUIT, 0, 0));
    worker.join();
    // The number of passes depends on how the threads interleave, from one render to five, so only
    // the last two entries are checked. The substr drops the "+quit" ending, because the last pass
    // may run before the quit has been posted.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "end");
    // The last render served the newest request; the quit was never eaten by the coalescing.
    EXPECT_EQ(seen[seen.size() - 2].substr(0, 8), "render/5");
}

TEST_F(Messages, DrainingAThreadMessageRangeKeepsTheLastAndLeavesTheRest) {
    PostThreadMessage(GetCurrentThreadId(), 101, 1, 0);
    PostThreadMessage(GetCurrentThreadId(), 102, 0, 0);
    PostThreadMessage(GetCurrentThreadId(), 101, 2, 0);
    PostThreadMessage(GetCurrentThreadId(), 101, 3, 0);
    MSG m, last{};
    // The filter reaches past the 102 that lies between the 101s and returns them in posting
    // order, with wParam 1, 2 and 3, so last ends at 3 and the 102 stays queued.
    while (PeekMessage(&m, kThreadOnly, 101, 101, PM_REMOVE))
        last = m;
    EXPECT_EQ(last.wParam, 3u);
    ASSERT_TRUE(PeekMessage(&m, kThreadOnly, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, 102u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, CoalescedPrivateMessageIsRemovedForOneWindowOnly) {
    Trace trace;
    trace.only([](UINT m) { return m == kRepaint; });
    HWND a = window("A", &trace), b = window("B", &trace);
    int invalidations = 0;
    // The dispatched message starts the work and the loop throws away the rest waiting for the
    // same window. The hwnd filter matters: with a null filter, A's handler would also remove B's
    // messages and B would never be told.
    auto coalesce = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != kRepaint)
            return std::nullopt;
        MSG m;
        while (PeekMessage(&m, hwnd, kRepaint, kRepaint, PM_REMOVE)) {
        }
        ++invalidations;
        return 0;
    };
    setHandler(a, coalesce);
    setHandler(b, coalesce);
    // A gets five messages and B gets three, at i = 0, 2 and 4. Those eight posts must lead to
    // just two handler runs, one for each window.
    for (int i = 0; i < 5; ++i) {
        PostMessage(a, kRepaint, 0, 0);
        if (i % 2 == 0)
            PostMessage(b, kRepaint, 0, 0);
    }
    drain();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"A:USER+3", "B:USER+3"}));
    EXPECT_EQ(invalidations, 2);
}

TEST_F(Messages, PeekFilterPatterns) {
    HWND a = window("A", nullptr, WS_POPUP | WS_VISIBLE);
    // Not recorded in made, because destroying its parent destroys it too.
    HWND child = makeWindow(WS_CHILD | WS_VISIBLE, a, RECT{0, 0, 10, 10});
    HWND b = window("B", nullptr, WS_POPUP | WS_VISIBLE);
    drainAll();
    struct Case {
        const char* what;
        HWND filter;
        UINT lo, hi, flags;
        std::string expect; // "" nothing
    };
    // Rebuilds the same queue for each case, since the case before removed something. The posts
    // are ordered thread, b, child, a, and validating all three windows first leaves b as the only
    // one with a paint pending.
    auto load = [&] {
        drainAll();
        for (HWND h : {a, child, b})
            ValidateRect(h, nullptr);
        PostThreadMessage(GetCurrentThreadId(), 100, 0, 0);
        PostMessage(b, WM_USER + 2, 0, 0);
        PostMessage(child, WM_USER + 1, 0, 0);
        PostMessage(a, WM_USER + 1, 1, 0);
        InvalidateRect(b, nullptr, 0);
    };
    // The expected values follow from the posting order in load. Filtering on a skips the thread
    // message and b's post, then finds the child's message with wParam 0 before a's own with
    // wParam 1. The PM_QS flags narrow the search to kinds of message, so b's earlier post is
    // passed over when only paint is asked for.
    const Case cases[] = {
        {"everything, first posted", nullptr, 0, 0, PM_REMOVE, "100/0"},
        {"thread messages only", kThreadOnly, 0, 0, PM_REMOVE, "100/0"},
        {"a window takes its children's", a, 0, 0, PM_REMOVE, "USER+1/0"},
        {"a window and a range", a, WM_USER + 1, WM_USER + 1, PM_REMOVE, "USER+1/0"},
        {"range without a match", a, WM_USER + 2, WM_USER + 2, PM_REMOVE, ""},
        {"the window's paint only", b, 0, 0, PM_REMOVE | PM_QS_PAINT, "PAINT/0"},
        {"paint of a window without any", a, 0, 0, PM_REMOVE | PM_QS_PAINT, ""},
        {"posted and paint of one window", b, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE | PM_QS_PAINT, "USER+2/0"},
        {"input only", nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT, ""},
        {"id range up to WM_USER", nullptr, 1, WM_USER, PM_REMOVE, "100/0"},
        {"a range of the private ids", nullptr, WM_USER + 1, WM_USER + 4, PM_REMOVE, "USER+2/0"},
    };
    for (const Case& c : cases) {
        load();
        MSG m;
        std::string result = PeekMessage(&m, c.filter, c.lo, c.hi, c.flags) ? got(m) : "";
        EXPECT_EQ(result, c.expect) << c.what;
        // PM_NOREMOVE leaves the same message for the next look.
        if (!c.expect.empty() && c.expect != "PAINT/0") {
            MSG again;
            ASSERT_TRUE(PeekMessage(&again, nullptr, 0, 0, PM_NOREMOVE)) << c.what;
        }
    }
    MSG m;
    // A filter that names no existing window gets nothing, even though the last case has left
    // messages in the queue.
    EXPECT_EQ(PeekMessage(&m, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x12345)), 0, 0, PM_REMOVE), 0);
    drainAll();
}

TEST_F(Messages, PaintRepeatsUntilValidatedAndPaintsBeforeTimers) {
    Trace trace;
    trace.only([](UINT m) { return m == WM_PAINT || m == WM_TIMER; });
    HWND a = window("A", &trace, WS_POPUP | WS_VISIBLE);
    drainAll();
    trace.take();
    int paints = 0;
    // The count rises only for WM_PAINT, because the test of m comes first. Paints 1 and 2 return
    // 0 with the region still invalid. The third falls through to the default handling, which
    // validates, and only then does the timer get its turn.
    setHandler(a, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_PAINT && ++paints < 3)
            return 0; // not validated: it comes again
        if (m == WM_TIMER)
            KillTimer(h, 1);
        return std::nullopt;
    });
    SetTimer(a, 1, 10);
    // The timer is already due before the window is invalidated, so its place at the end of the
    // trace comes from priority and not from timing.
    clock->advance(20);
    InvalidateRect(a, nullptr, 0);
    drain();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"A:PAINT", "A:PAINT", "A:PAINT", "A:TIMER"}));
    RECT r;
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
}

// A window invalidated and then made smaller keeps the part of its update region that now lies
// outside it; validating the whole window clears that too, so no paint is asked for again.
TEST_F(Messages, ValidatingTheWholeWindowEndsPaintingAfterAShrink) {
    HWND a = window("A", nullptr, WS_POPUP | WS_VISIBLE);
    drainAll();
    SetWindowPos(a, nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(a, nullptr, 0);
    // The update region was made for 200 by 200, so rows 50 to 199 now lie outside the window.
    // Taking away only the current client area would leave them behind and keep asking for a
    // paint.
    SetWindowPos(a, nullptr, 0, 0, 200, 50, SWP_NOMOVE | SWP_NOZORDER);
    ValidateRect(a, nullptr);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, a, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

TEST_F(Messages, TimersFireOncePerPeriodOnTheReplacedClock) {
    HWND a = window("A");
    ASSERT_EQ(SetTimer(a, 5, 1), 5u); // raised to the 10 ms minimum
    MSG m;
    // With the requested period of 1 ms the timer would be due by now, so the empty answer shows
    // that the minimum is applied.
    clock->advance(9);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    clock->advance(100); // many periods late: still one message
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // The late message was taken at 109 ms. Ten more milliseconds make a full period from there,
    // so one new message is due.
    clock->advance(10);
    EXPECT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_TRUE(KillTimer(a, 5));
    EXPECT_FALSE(KillTimer(a, 5));
    clock->advance(50);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // A thread timer gets a fresh id; a window's timers end with the window.
    UINT_PTR t = SetTimer(nullptr, 0, 10);
    EXPECT_NE(t, 0u);
    EXPECT_TRUE(KillTimer(nullptr, t));
    SetTimer(a, 6, 10);
    // The timer is set but not yet due when its window goes, so advancing past its period must
    // bring nothing.
    DestroyWindow(a);
    clock->advance(20);
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(Messages, AnotherThreadSetsATimerOnAWindowAndWakesItsLoop) {
    HWND a = window("A");
    // Joined at once, so the timer exists before the main thread starts to wait for it.
    std::thread([&] { EXPECT_EQ(SetTimer(a, 202, 40), 202u); }).join();
    // The real sleep gives the main thread time to block in GetMessage. Advancing by the full 40
    // ms period must then wake that wait, since the manual clock does not move by itself.
    std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        clock->advance(40);
    }).detach();
    MSG m;
    ASSERT_EQ(GetMessage(&m, a, WM_TIMER, WM_TIMER), 1); // woken by the clock
    EXPECT_EQ(m.wParam, 202u);
    KillTimer(a, 202);
}

TEST_F(Messages, PostThreadMessageNeedsAQueue) {
    std::atomic<DWORD> tid{0};
    // Steps the two threads through the test: 0 while the worker has no queue, 1 once the failed
    // post has been checked, 2 when the queue exists.
    std::atomic<int> step{0};
    std::thread worker([&] {
        tid = GetCurrentThreadId();
        // Spins on the atomic instead of waiting for a message, because a message call would make
        // the queue too early.
        while (step.load() == 0)
            std::this_thread::yield();
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE); // the queue is made here
        step = 2;
        GetMessage(&m, nullptr, 0, 0);
        EXPECT_EQ(m.message, WM_USER + 9u);
    });
    while (!tid)
        std::this_thread::yield();
    // Cleared first so that the error code checked below must come from the failing post.
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessage(tid, WM_USER + 9, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    step = 1;
    while (step.load() != 2)
        std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessage(tid, WM_USER + 9, 0, 0));
    worker.join();
    EXPECT_FALSE(PostThreadMessage(tid, WM_USER + 9, 0, 0)); // the thread has ended
}

TEST_F(Messages, SendAcrossThreadsHandlesSendsBackWhileWaiting) {
    Trace trace;
    trace.only([](UINT m) { return m >= WM_USER; });
    HWND mine = window("main", &trace);
    setHandler(mine, [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 2)
            return static_cast<LRESULT>(w * 10);
        return std::nullopt;
    });
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        HWND w = makeWindow(WS_POPUP);
        trace.name(w, "worker");
        setHandler(w, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            // The main thread is blocked in its own SendMessage and has to serve this nested send
            // while it waits, or both threads would hang. The 4 goes back as 5, the main window
            // answers 50, and adding 1 gives 51.
            if (m == WM_USER + 1)
                return SendMessage(mine, WM_USER + 2, wp + 1, 0) + 1; // back to the sender, re-entrant
            return std::nullopt;
        });
        // Published last, so the main thread cannot send before the name and the handler are in
        // place.
        theirs = w;
        PumpMessagesUntil([&] { return stop.load(); }, 5);
        DestroyWindow(w);
    });
    while (!theirs)
        std::this_thread::yield();
    EXPECT_EQ(SendMessage(theirs, WM_USER + 1, 4, 0), 51);
    // A notification returns at once and is handled later.
    EXPECT_TRUE(SendNotifyMessage(theirs, WM_USER + 5, 0, 0));
    std::vector<std::string> seen;
    // The worker handles the notification in its own time, so the trace is polled up to 2000 times
    // with a short sleep between. Each take empties the trace, which is why the lines are gathered
    // in seen.
    for (int i = 0; i < 2000 && std::find(seen.begin(), seen.end(), "worker:~USER+5") == seen.end(); ++i) {
        auto t = trace.take();
        seen.insert(seen.end(), t.begin(), t.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), "worker:~USER+5"), seen.end());
    stop = true;
    // An empty message that gives the worker's pump something to wake for, so that it looks at
    // stop again.
    PostMessage(theirs, WM_NULL, 0, 0);
    worker.join();
    // The send to a window of an ended thread answers 0 and fails.
    EXPECT_EQ(SendMessage(theirs, WM_USER + 1, 4, 0), 0);
    EXPECT_FALSE(IsWindow(theirs));
}

TEST_F(Messages, SendOrderAcrossThreadsIsKept) {
    Trace trace;
    trace.only([](UINT m) { return m >= WM_USER; });
    HWND mine = window("main", &trace);
    std::thread([&] {
        // The notifications return without waiting for the main thread, while the send after them
        // blocks. It must still be handled behind them, not ahead.
        for (UINT i = 0; i < 3; ++i)
            SendNotifyMessage(mine, WM_USER + i, 0, 0);
        SendMessage(mine, WM_USER + 3, 0, 0); // waits for the main thread's pump below
    }).detach();
    std::vector<std::string> seen;
    // The condition also collects the trace, and the pump ends once all four messages have been
    // handled.
    PumpMessagesUntil([&] {
        auto t = trace.take();
        seen.insert(seen.end(), t.begin(), t.end());
        return seen.size() >= 4;
    });
    EXPECT_EQ(seen,
              (std::vector<std::string>{"main:~USER+0", "main:~USER+1", "main:~USER+2", "main:~USER+3"}));
}

TEST_F(Messages, AThrowingWindowProcedureLeavesTheQueueWhole) {
    HWND a = window("A");
    std::vector<WPARAM> handled;
    setHandler(a, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER)
            return std::nullopt;
        if (w == 2)
            throw std::runtime_error("broken handler");
        handled.push_back(w);
        return 7;
    });
    for (WPARAM i = 1; i <= 3; ++i)
        PostMessage(a, WM_USER, i, 0);
    // The exception for 2 must not escape from the dispatch, or the message with 3 would stay in
    // the queue.
    drain();
    EXPECT_EQ(handled, (std::vector<WPARAM>{1, 3}));
    // A direct send does not pass the exception on to its caller either but answers 0, and the
    // next send reaches the handler as usual.
    EXPECT_EQ(SendMessage(a, WM_USER, 2, 0), 0);
    EXPECT_EQ(SendMessage(a, WM_USER, 4, 0), 7);
}

namespace {
// Hook procedures are plain functions with no context argument, so the log and the hook handles
// have to be globals. The pointer must refer to a live vector while either hook is installed.
std::vector<std::string>* g_hookLog = nullptr;
HHOOK g_first = nullptr, g_second = nullptr;
// Runs after the window procedure, so lResult already holds its answer. CallNextHookEx hands the
// call on, and without it hookTwo would not run.
LRESULT hookOne(int code, WPARAM w, LPARAM l) {
    auto* r = reinterpret_cast<CWPRETSTRUCT*>(l);
    g_hookLog->push_back("one:" + messageName(r->message) + "=" + std::to_string(r->lResult));
    return CallNextHookEx(g_first, code, w, l);
}
LRESULT hookTwo(int code, WPARAM w, LPARAM l) {
    auto* r = reinterpret_cast<CWPRETSTRUCT*>(l);
    g_hookLog->push_back("two:" + messageName(r->message));
    return CallNextHookEx(g_second, code, w, l);
}
} // namespace

TEST_F(Messages, CallWndProcRetHooksSeeSentMessagesNewestFirst) {
    HWND a = window("A");
    setHandler(a, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER)
            return 42;
        return std::nullopt;
    });
    std::vector<std::string> log;
    g_hookLog = &log;
    // Installed first and therefore called second, because the newest hook heads the chain.
    g_second = SetWindowsHookEx(WH_CALLWNDPROCRET, hookTwo, 0);
    g_first = SetWindowsHookEx(WH_CALLWNDPROCRET, hookOne, 0);
    ASSERT_TRUE(g_first && g_second);
    SendMessage(a, WM_USER, 0, 0);
    PostMessage(a, WM_USER, 0, 0); // posted messages do not reach these hooks
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"one:USER+0=42", "two:USER+0"}));
    log.clear();
    SetWindowPos(a, nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_NE(std::find(log.begin(), log.end(), "two:WINDOWPOSCHANGED"), log.end());
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));
    log.clear();
    SendMessage(a, WM_USER, 0, 0);
    EXPECT_TRUE(log.empty());
    g_hookLog = nullptr;
}

TEST_F(Messages, AcceleratorsTranslateKeysAndCharacters) {
    HWND a = window("A");
    std::vector<WPARAM> commands;
    setHandler(a, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_COMMAND)
            commands.push_back(w);
        return std::nullopt;
    });
    // The first two entries match virtual keys and the last matches a character, so '+' is found
    // through WM_CHAR. Modifiers must match exactly: Ctrl+S counts but S alone does not, and F5
    // stops counting while Ctrl is held.
    ACCEL entries[] = {{FVIRTKEY | FCONTROL, 'S', 101}, {FVIRTKEY, 0x74 /* F5 */, 102}, {0, '+', 103}};
    HACCEL table = CreateAcceleratorTable(entries, 3);
    ASSERT_TRUE(table);
    EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 3);
    BYTE keys[256] = {};
    struct Case {
        UINT message;
        WPARAM key;
        bool ctrl;
        int expect; // command or 0
    };
    const Case cases[] = {{WM_KEYDOWN, 'S', true, 101},   {WM_KEYDOWN, 'S', false, 0},
                          {WM_KEYDOWN, 0x74, false, 102}, {WM_KEYDOWN, 0x74, true, 0},
                          {WM_CHAR, '+', false, 103},     {WM_KEYUP, 'S', true, 0}};
    for (const Case& c : cases) {
        // The high bit of a key's byte marks it as held down.
        keys[VK_CONTROL] = c.ctrl ? 0x80 : 0;
        SetKeyboardState(keys);
        commands.clear();
        MSG m{a, c.message, c.key, 0, 0, {}, 0};
        EXPECT_EQ(TranslateAccelerator(a, table, &m), c.expect ? 1 : 0) << c.key;
        if (c.expect) {
            // The high word of 1 tells a command from an accelerator apart from one chosen in a
            // menu, so command 101 arrives as 0x10065.
            EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(static_cast<WORD>(c.expect), 1)}));
        }
    }
    // The last case leaves Ctrl held, which would affect the F5 check below and any later key
    // handling on this thread.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    MSG m{a, WM_KEYDOWN, 0x74, 0, 0, {}, 0};
    EXPECT_EQ(TranslateAccelerator(a, table, &m), 0);
}

TEST_F(Messages, TranslateMessagePostsUtf16Characters) {
    HWND a = window("A");
    std::vector<WPARAM> chars;
    setHandler(a, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR)
            chars.push_back(w);
        return std::nullopt;
    });
    // The last field carries the character the key produces, as a code point. 0xE9 fits into one
    // UTF-16 unit and gives a single WM_CHAR.
    MSG key{a, WM_KEYDOWN, 'E', 1, 0, {}, 0xE9};
    EXPECT_TRUE(TranslateMessage(&key));
    // Above 0xFFFF the character needs two messages. 0x1F600 less 0x10000 is 0xF600, whose upper
    // ten bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    key.lPrivate = 0x1F600;
    EXPECT_TRUE(TranslateMessage(&key));
    // Enter carries no character here and still yields 0x0D, while Shift below yields none and the
    // call returns false.
    MSG enter{a, WM_KEYDOWN, VK_RETURN, 1, 0, {}, 0};
    EXPECT_TRUE(TranslateMessage(&enter));
    MSG shift{a, WM_KEYDOWN, VK_SHIFT, 1, 0, {}, 0};
    EXPECT_FALSE(TranslateMessage(&shift));
    // The characters are posted and not sent, so chars stays empty until the queue is drained.
    drain();
    EXPECT_EQ(chars, (std::vector<WPARAM>{0xE9, 0xD83D, 0xDE00, 0x0D}));
}
