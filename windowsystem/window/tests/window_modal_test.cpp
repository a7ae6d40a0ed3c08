// Modal loops: three dialogs nested with their owners disabled and enabled again in order, the
// popup tracking loop, and busy loops that keep messages flowing.
#include <algorithm>
#include <atomic>
#include <thread>

#include "windowsystem/window/tests/window_test_support.h"

using namespace wintest;

namespace {

constexpr UINT kOpenNext = WM_USER + 20;
constexpr UINT kClose = WM_USER + 21;

// Keeps the trace to the enable changes and the messages that drive the loops, so its order can be
// compared exactly.
bool enableOrLoop(UINT m) {
    return m == WM_ENABLE || m == kOpenNext || m == kClose;
}

} // namespace

TEST(ModalLoop, ThreeNestedDialogsDisableAndEnableTheirOwnersInOrder) {
    Trace trace;
    trace.only(enableOrLoop);
    HWND main = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    trace.name(main, "main");
    HWND dialog = makeWindow(WS_POPUP, main);
    HWND progress = makeWindow(WS_POPUP, dialog);
    HWND box = makeWindow(WS_POPUP, progress);
    trace.name(dialog, "dialog");
    trace.name(progress, "progress");
    trace.name(box, "box");
    std::vector<std::string> states;
    // Writes one letter each for main, dialog and progress, so "ddE" means that only progress is
    // enabled. The box is left out because it owns no other window and so is not disabled by a
    // loop.
    auto snapshot = [&] {
        std::string s;
        for (HWND h : {main, dialog, progress})
            s += IsWindowEnabled(h) ? "E" : "d";
        states.push_back(s);
    };
    // Each level opens the next one from inside its own loop; the innermost closes itself.
    auto opener = [&](HWND next, INT_PTR result) {
        // next and result are copied because they are parameters of opener, which has returned
        // long before the handler runs. The rest is captured by reference and lives until the end
        // of the test.
        return [&, next, result](HWND self, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == kOpenNext) {
                snapshot();
                // Does not return until the nested loop has ended. The second snapshot therefore
                // shows this window enabled again while its own loop is still running.
                INT_PTR r = next ? RunModalLoop(next) : 0;
                snapshot();
                // The results add up on the way out: the box ends with 1, progress with 10 + 1 =
                // 11 and dialog with 100 + 11 = 111.
                EndModalLoop(self, result + r);
                return 0;
            }
            return std::nullopt;
        };
    };
    setHandler(dialog, opener(progress, 100));
    setHandler(progress, opener(box, 10));
    setHandler(box, [&](HWND self, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == kOpenNext) {
            snapshot();
            EndModalLoop(self, 1);
            return 0;
        }
        return std::nullopt;
    });
    // All three are posted before any loop starts. The dialog's loop takes the first, whose
    // handler opens a nested loop that takes the second, and so on inwards.
    for (HWND h : {dialog, progress, box})
        PostMessage(h, kOpenNext, 0, 0);
    EXPECT_EQ(RunModalLoop(dialog), 111);
    // main, dialog, progress: each level's owner is disabled while it runs.
    EXPECT_EQ(states, (std::vector<std::string>{"dEE", "ddE", "ddd", "ddE", "dEE"}));
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"main:ENABLE", "dialog:USER+20", "dialog:ENABLE",
                                                      "progress:USER+20", "progress:ENABLE", "box:USER+20",
                                                      "progress:ENABLE", "dialog:ENABLE", "main:ENABLE"}));
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsInModalLoop(dialog));
    EXPECT_FALSE(EndModalLoop(dialog, 0)); // no loop runs
    // Destroying a window destroys those it owns, so the whole chain down to the box goes with
    // main.
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(box));
}

TEST(ModalLoop, QuitEndsTheLoopAndIsPostedAgain) {
    HWND main = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND dialog = makeWindow(WS_POPUP, main);
    // The quit is already waiting when the loop starts, so the loop has to end at once with -1 and
    // not wait for the dialog.
    PostQuitMessage(5);
    EXPECT_EQ(RunModalLoop(dialog), -1);
    EXPECT_TRUE(IsWindowEnabled(main));
    MSG m;
    // The loop puts the quit back with its exit code, so that a message loop further out can end
    // as well. If it were swallowed, that loop would go on waiting.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 5u);
    DestroyWindow(main);
    PumpWaitingMessages();
}

TEST(ModalLoop, DialogEndedFromAnotherThread) {
    HWND main = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND dialog = makeWindow(WS_POPUP, main);
    std::thread ender([&] {
        // Running the loop shows the dialog, so visibility serves as the sign that it has started.
        // An earlier EndModalLoop would find no loop to end, and the main thread would wait for
        // ever.
        while (!IsWindowVisible(dialog))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EndModalLoop(dialog, 42);
    });
    EXPECT_EQ(RunModalLoop(dialog), 42);
    ender.join();
    DestroyWindow(main);
    PumpWaitingMessages();
}

TEST(ModalLoop, PopupTrackingEndsWithACommandOrOnAPressElsewhere) {
    Trace trace;
    trace.only([](UINT m) {
        return m == WM_ENTERMENULOOP || m == WM_EXITMENULOOP || m == WM_KEYDOWN || m == WM_LBUTTONDOWN;
    });
    HWND owner = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND popup = makeWindow(WS_POPUP, owner);
    HWND sub = makeWindow(WS_POPUP, popup); // a submenu owned by the popup
    trace.name(owner, "owner");
    trace.name(popup, "popup");
    trace.name(sub, "sub");
    // Only Enter picks a command. The handler still returns no result of its own, so the default
    // handling follows.
    setHandler(popup, [](HWND self, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_KEYDOWN && w == VK_RETURN)
            EndTrackPopupLoop(self, 7);
        return std::nullopt;
    });
    struct Case {
        const char* what;
        std::function<void()> input;
        UINT_PTR command;
        std::vector<std::string> trace;
    };
    // The Enter in the first case is posted to the owner but appears in the trace at the popup,
    // because the loop redirects keys. The dismissing inputs appear nowhere in the trace, since
    // the loop uses them up.
    const Case cases[] = {
        {"a key goes to the popup, which picks",
         [&] {
             PostMessage(sub, WM_LBUTTONDOWN, 0, 0); // inside: the submenu belongs to the popup
             PostMessage(owner, WM_KEYDOWN, VK_RETURN, 0);
         },
         7,
         {"owner:ENTERMENULOOP", "sub:LBUTTONDOWN", "popup:KEYDOWN", "owner:EXITMENULOOP"}},
        {"a press on the owner dismisses and is used up",
         [&] { PostMessage(owner, WM_LBUTTONDOWN, 0, 0); },
         0,
         {"owner:ENTERMENULOOP", "owner:EXITMENULOOP"}},
        {"escape dismisses",
         [&] { PostMessage(owner, WM_KEYDOWN, VK_ESCAPE, 0); },
         0,
         {"owner:ENTERMENULOOP", "owner:EXITMENULOOP"}},
        {"cancel mode dismisses",
         [&] { PostMessage(popup, WM_CANCELMODE, 0, 0); },
         0,
         {"owner:ENTERMENULOOP", "owner:EXITMENULOOP"}},
    };
    // The input is posted before the loop runs, so it is waiting when tracking begins. The same
    // popup serves each case, and taking the trace empties it for the next one.
    for (const Case& c : cases) {
        c.input();
        EXPECT_EQ(RunTrackPopupLoop(popup, owner), c.command) << c.what;
        EXPECT_EQ(trace.take(), c.trace) << c.what;
        EXPECT_FALSE(IsWindowVisible(popup)) << c.what;
    }
    DestroyWindow(owner);
    PumpWaitingMessages();
}

TEST(ModalLoop, BusyLoopPumpsWhileAWorkerFinishes) {
    HWND main = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    std::atomic<bool> done{false};
    std::vector<WPARAM> progress;
    setHandler(main, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_USER + 1)
            progress.push_back(w);
        return std::nullopt;
    });
    std::thread worker([&] {
        for (WPARAM i = 1; i <= 3; ++i)
            PostMessage(main, WM_USER + 1, i, 0);
        // Blocks the worker until the main thread has handled the message, so done can only become
        // true if the busy loop really pumps.
        SendMessage(main, WM_USER + 1, 4, 0); // answered by the busy loop
        done = true;
    });
    // Disabling the window keeps user input away, but posted and sent messages must still reach
    // it.
    EnableWindow(main, 0);
    EXPECT_TRUE(PumpMessagesUntil([&] { return done.load(); }));
    EnableWindow(main, 1);
    worker.join();
    // The send may be answered ahead of the posts, so done can be true while some of them still
    // wait. This pump collects them before the comparison.
    PumpWaitingMessages();
    std::sort(progress.begin(), progress.end()); // the send may overtake the posts
    EXPECT_EQ(progress, (std::vector<WPARAM>{1, 2, 3, 4}));
    DestroyWindow(main);
}
