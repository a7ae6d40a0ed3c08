// Input through the router: the shared input tables with injected input, resolution when
// read, keys and their state, key names, the low-level mouse hook, activation by clicks,
// cursors, the input-method switch, drops and the clipboard.
#include <atomic>
#include <thread>

#include "windowsystem/window/tests/input_scenarios.h"
#include "windowsystem/window/tests/window_test_support.h"

using namespace wintest;

namespace {

/// Input injected into the router, time from the replaceable clock.
class InjectDriver : public InputDriver {
public:
    explicit InjectDriver(std::shared_ptr<ManualClock> clock) : _clock(std::move(clock)) {}
    void moveTo(POINT p) override {
        _pos = p;
        FeedMouseMove(p);
    }
    void button(MouseButton b, bool down) override { FeedMouseButton(b, down, _pos); }
    void wheel(int notches) override { FeedMouseWheel(notches * WHEEL_DELTA, false, _pos); }
    void type(const std::string& text) override {
        for (char c : text) {
            const int vk = c == ' ' ? VK_SPACE : (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            FeedKey(vk, true, static_cast<char32_t>(c));
            FeedKey(vk, false);
        }
    }
    void wait(int ms) override { _clock->advance(static_cast<uint64_t>(ms)); }
    void otherProgramTakesFocus() override { FeedDisplayActivation(nullptr); }
    void settle() override { drain(); }

private:
    std::shared_ptr<ManualClock> _clock;
    POINT _pos;
};

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<ManualClock>();
        SetMessageClock(clock);
        drain();
    }
    void TearDown() override {
        for (HWND h : made)
            if (IsWindow(h))
                DestroyWindow(h);
        creatingHandler() = nullptr;
        drain();
        SetMessageClock(nullptr);
    }
    HWND window(DWORD style, HWND parent, RECT r) {
        HWND h = makeWindow(style, parent, r);
        made.push_back(h);
        return h;
    }
    std::shared_ptr<ManualClock> clock;
    std::vector<HWND> made;
};

} // namespace

TEST_F(Input, DoubleClicks) {
    InjectDriver d(clock);
    runInputCases(doubleClickCases(), d);
}

TEST_F(Input, OtherButtonsAndTripleClicks) {
    InjectDriver d(clock);
    runInputCases(buttonCases(), d);
}

TEST_F(Input, CaptureLostInTheMiddleOfADragEndsIt) {
    InjectDriver d(clock);
    runInputCases(captureLossCases(), d);
}

TEST_F(Input, WheelGoesToTheWindowUnderThePointer) {
    InjectDriver d(clock);
    runInputCases(wheelCases(), d);
}

TEST_F(Input, MouseLeaveAfterLeaving) {
    InjectDriver d(clock);
    runInputCases(mouseLeaveCases(), d);
}

TEST_F(Input, KeyboardFocusOrder) {
    InjectDriver d(clock);
    runInputCases(focusCases(), d);
}

TEST_F(Input, InputIsResolvedWhenReadNotWhenItArrives) {
    Trace trace;
    trace.only([](UINT m) { return m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_MOUSEMOVE; });
    HWND back = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 300, 300});
    HWND front = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{50, 50, 150, 150});
    HWND child = window(WS_CHILD | WS_VISIBLE, back, RECT{200, 200, 250, 250});
    trace.name(back, "back");
    trace.name(front, "front");
    trace.name(child, "child");
    drain();
    trace.take();

    // A click over `front`, which goes away before the click is read: `back` gets it.
    FeedMouseMove(POINT{60, 60});
    FeedMouseButton(MouseButton::left, true, POINT{60, 60});
    FeedMouseButton(MouseButton::left, false, POINT{60, 60});
    ShowWindow(front, SW_HIDE);
    drain();
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"back:MOUSEMOVE", "back:LBUTTONDOWN", "back:LBUTTONUP"}));

    // A press, then the capture taken before it is read: the capture window gets it, in its
    // own coordinates.
    MSG m;
    FeedMouseButton(MouseButton::left, true, POINT{210, 220});
    SetCapture(front);
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
    EXPECT_EQ(m.hwnd, front);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 160);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), 170);
    EXPECT_EQ(m.pt, (POINT{210, 220}));
    ReleaseCapture();
    FeedMouseButton(MouseButton::left, false, POINT{210, 220});
    // Looking without removing gives the same message twice; a filter for another window
    // leaves it waiting.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, child);
    EXPECT_FALSE(PeekMessage(&m, front, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessage(&m, back, 0, 0, PM_REMOVE)); // back's filter takes its descendants
    EXPECT_EQ(m.hwnd, child);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(GET_X_LPARAM(m.lParam), 10);

    // Moves not yet read merge into the last one.
    FeedMouseMove(POINT{10, 10});
    FeedMouseMove(POINT{11, 10});
    FeedMouseMove(POINT{12, 10});
    drain();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"back:MOUSEMOVE"}));
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(12, 10)));
}

// Presses that arrived while the program was not ready for them are dropped: no window gets them, the
// releases and moves still come (a press seen to begin is seen to end) and the key state follows them;
// what arrives afterwards is delivered as ever.
TEST_F(Input, PendingPressesAreDiscardedReleasesAndMovesKept) {
    Trace trace;
    trace.only([](UINT m) {
        return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
    });
    HWND w = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
    trace.name(w, "w");
    drain();
    ASSERT_EQ(GetFocus(), w);
    trace.take();

    // A click begun before: its press was read, its release still waits.
    FeedMouseButton(MouseButton::left, true, POINT{20, 20});
    drain();
    FeedMouseButton(MouseButton::left, false, POINT{20, 20});
    // Ctrl+S, a click, a wheel notch, typed text and a move, all waiting.
    FeedKey(VK_LCONTROL, true);
    FeedKey('S', true, U's');
    FeedKey('S', false);
    FeedKey(VK_LCONTROL, false);
    FeedMouseButton(MouseButton::right, true, POINT{30, 30});
    FeedMouseButton(MouseButton::right, false, POINT{30, 30});
    FeedMouseWheel(WHEEL_DELTA, false, POINT{30, 30});
    FeedText(U"n");
    FeedMouseMove(POINT{40, 40});
    FeedKey(VK_LSHIFT, true); // held on: its release comes after the discard
    DiscardPendingPresses();
    FeedKey(VK_LSHIFT, false);
    FeedKey('N', true, U'n');
    FeedKey('N', false);
    drain();
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"w:LBUTTONDOWN", "w:LBUTTONUP", "w:KEYUP", "w:KEYUP", "w:RBUTTONUP",
                                        "w:MOUSEMOVE", "w:KEYUP", "w:KEYDOWN", "w:CHAR", "w:KEYUP"}));
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_RBUTTON), 0);
}

// Input waits in one queue for whichever thread looks first; what a thread finds there is resolved as the
// windows are when it looks. Keys typed while the window's thread is busy keep their place behind what
// came before them: an activation the display made (the keyboard went nowhere for a moment, then back to
// the window), or a click that activates the window and puts the focus in it. Another thread that looks
// at its queue in between drops none of them.
TEST_F(Input, KeysTypedBehindAnActivationOrAClickWaitForIt) {
    HWND top = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200});
    HWND field = window(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 100, 50});
    drain();
    SetFocus(field);
    const auto otherThreadLooks = [] {
        std::thread([] {
            MSG m;
            PeekMessage(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE);
        }).join();
    };
    bool lookWhenFocusGoes = false;
    setHandler(top, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETFOCUS)
            SetFocus(field); // as a dialog gives the focus back to its control
        return std::nullopt;
    });
    std::string typed;
    setHandler(field, [&](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CHAR)
            typed += static_cast<char>(wp);
        if (m == WM_LBUTTONDOWN)
            SetFocus(h);
        if (m == WM_KILLFOCUS && lookWhenFocusGoes)
            otherThreadLooks(); // while the window's thread is between the two activations
        return std::nullopt;
    });
    const auto type = [](const std::string& text) {
        for (char c : text) {
            FeedKey(c - 'a' + 'A', true, static_cast<char32_t>(c));
            FeedKey(c - 'a' + 'A', false);
        }
    };

    // The keyboard went nowhere, then back to the window, before the keys came.
    lookWhenFocusGoes = true;
    FeedDisplayActivation(nullptr);
    FeedDisplayActivation(top);
    type("ab");
    otherThreadLooks();
    drain();
    lookWhenFocusGoes = false;
    EXPECT_EQ(typed, "ab");
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), field);

    // Another program has the keyboard; a click into the field and a key come before the thread looks.
    FeedDisplayActivation(nullptr);
    drain();
    ASSERT_EQ(GetActiveWindow(), nullptr);
    typed.clear();
    FeedMouseButton(MouseButton::left, true, POINT{20, 20});
    FeedMouseButton(MouseButton::left, false, POINT{20, 20});
    type("c");
    otherThreadLooks();
    drain();
    EXPECT_EQ(typed, "c");
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), field);

    // Keys that come while another program has the keyboard, with nothing before them, go nowhere.
    FeedDisplayActivation(nullptr);
    drain();
    typed.clear();
    type("d");
    otherThreadLooks();
    FeedDisplayActivation(top);
    drain();
    EXPECT_EQ(typed, "");
    EXPECT_EQ(GetFocus(), field);

    // An activation for a window of a thread that ends before it looks holds up nothing after it.
    std::atomic<bool> activated{false}, keysFed{false};
    std::thread ending([&] {
        FeedDisplayActivation(makeWindow(WS_POPUP, nullptr, RECT{400, 0, 500, 100}));
        activated = true;
        while (!keysFed)
            std::this_thread::yield();
    });
    while (!activated)
        std::this_thread::yield();
    type("e");
    keysFed = true;
    ending.join();
    drain();
    EXPECT_EQ(typed, "e");
}

TEST_F(Input, KeysTheirStateAndCharacters) {
    HWND w = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    drain();
    ASSERT_EQ(GetFocus(), w);
    std::vector<std::string> got;
    setHandler(w, [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if ((m >= WM_KEYFIRST && m <= WM_KEYLAST)) {
            std::string e = messageName(m) + "/" + std::to_string(wp);
            if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN)
                e += (lp & (1 << 30)) ? "/repeat" : "";
            if (m == WM_KEYDOWN)
                e += GetKeyState(VK_SHIFT) < 0 ? "/shift" : "";
            got.push_back(e);
        }
        return std::nullopt;
    });

    // The key state follows what was retrieved; the asynchronous state what arrived.
    FeedKey(VK_LSHIFT, true);
    EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetAsyncKeyState(VK_LSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    FeedKey('A', true, U'A');
    FeedKey('A', true, U'A'); // held: a repeat
    FeedKey('A', false);
    FeedKey(VK_LSHIFT, false);
    drain();
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"KEYDOWN/16/shift", "KEYDOWN/65/shift", "CHAR/65",
                                             "KEYDOWN/65/repeat/shift", "CHAR/65", "KEYUP/65", "KEYUP/16"}));
    got.clear();

    // Alt and a letter: system keys and WM_SYSCHAR; Ctrl with Alt (AltGr) types normally.
    FeedKey(VK_MENU, true);
    FeedKey('F', true, U'f');
    FeedKey('F', false);
    FeedKey(VK_MENU, false);
    FeedKey(VK_F10, true);
    FeedKey(VK_F10, false);
    FeedKey(VK_RCONTROL, true);
    FeedKey(VK_RMENU, true);
    FeedKey('Q', true, U'@');
    FeedKey('Q', false);
    FeedKey(VK_RMENU, false);
    FeedKey(VK_RCONTROL, false);
    drain();
    EXPECT_EQ(got, (std::vector<std::string>{"SYSKEYDOWN/18", "SYSKEYDOWN/70", "SYSCHAR/102", "SYSKEYUP/70",
                                             "SYSKEYUP/18", "SYSKEYDOWN/121", "SYSKEYUP/121", "KEYDOWN/17",
                                             "KEYDOWN/18", "KEYDOWN/81", "CHAR/64", "KEYUP/81", "KEYUP/18",
                                             "KEYUP/17"}));
    got.clear();

    // Text from the input method: one WM_CHAR per UTF-16 unit.
    FeedText(U"é😀");
    drain();
    EXPECT_EQ(got, (std::vector<std::string>{"CHAR/233", "CHAR/55357", "CHAR/56832"}));
    got.clear();

    // No focus: the keys go to the active window as system keys.
    SetFocus(nullptr);
    FeedKey('K', true, U'k');
    FeedKey('K', false);
    drain();
    EXPECT_EQ(got, (std::vector<std::string>{"SYSKEYDOWN/75", "SYSCHAR/107", "SYSKEYUP/75"}));

    // Mouse buttons are keys too; toggles flip on each press.
    const int16_t toggled = GetKeyState(VK_CAPITAL) & 1;
    FeedKey(VK_CAPITAL, true);
    FeedKey(VK_CAPITAL, false);
    FeedMouseButton(MouseButton::right, true, POINT{10, 10});
    drain();
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, toggled ^ 1);
    EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
    FeedMouseButton(MouseButton::right, false, POINT{10, 10});
    drain();
    EXPECT_GE(GetKeyState(VK_RBUTTON), 0);
}

// Alt+F4 closes the top-level window of the focus (a child has it) through its system command, as the
// window's close box does; F4 alone and Alt+F4 with the window's own answer to WM_CLOSE do not destroy it.
TEST_F(Input, AltF4ClosesTheTopLevelWindowOfTheFocus) {
    HWND top = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200});
    HWND child = window(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 100, 50});
    drain();
    SetFocus(child);
    std::vector<std::string> got;
    bool keepOpen = true;
    setHandler(top, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SYSCOMMAND)
            got.push_back("SYSCOMMAND/" + std::to_string(wp));
        if (m == WM_CLOSE) {
            got.push_back("CLOSE");
            if (keepOpen)
                return 0;
        }
        return std::nullopt;
    });
    auto press = [](bool alt) {
        if (alt)
            FeedKey(VK_MENU, true);
        FeedKey(VK_F4, true);
        FeedKey(VK_F4, false);
        if (alt)
            FeedKey(VK_MENU, false);
        drain();
    };
    press(false);
    EXPECT_TRUE(got.empty()) << "F4 alone";
    press(true);
    EXPECT_EQ(got, (std::vector<std::string>{"SYSCOMMAND/" + std::to_string(SC_CLOSE), "CLOSE"}));
    EXPECT_TRUE(IsWindow(top)) << "the window answered WM_CLOSE itself";
    got.clear();
    keepOpen = false;
    press(true);
    EXPECT_EQ(got, (std::vector<std::string>{"SYSCOMMAND/" + std::to_string(SC_CLOSE), "CLOSE"}));
    EXPECT_FALSE(IsWindow(top)) << "closed by the default handling";
}

// The modifiers follow the display's state: Alt whose release went to another window (Alt+F4 closed
// the window that had the keyboard) is let go when the next event's state has no Alt, so Esc is a key of
// its own again; a modifier pressed while another window had the keyboard counts as held.
TEST_F(Input, ModifiersFollowTheStateTheDisplayReports) {
    HWND w = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    drain();
    ASSERT_EQ(GetFocus(), w);
    std::vector<std::string> got;
    setHandler(w, [&](HWND, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
        if (m >= WM_KEYFIRST && m <= WM_KEYLAST)
            got.push_back(messageName(m) + "/" + std::to_string(wp) + ((lp & (1 << 29)) ? "/alt" : ""));
        return std::nullopt;
    });
    FeedKey(VK_LMENU, true);
    FeedKey('Q', true);
    FeedKey('Q', false); // the release of Alt goes elsewhere
    FeedModifiers(false, false, false);
    EXPECT_GE(GetAsyncKeyState(VK_MENU), 0);
    EXPECT_GE(GetAsyncKeyState(VK_LMENU), 0);
    FeedKey(VK_ESCAPE, true);
    FeedKey(VK_ESCAPE, false);
    drain();
    EXPECT_EQ(got, (std::vector<std::string>{"SYSKEYDOWN/18/alt", "SYSKEYDOWN/81/alt", "SYSKEYUP/81/alt",
                                             "KEYDOWN/27", "CHAR/27", "KEYUP/27"}));
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    got.clear();

    // Held as the display says, with their toggles kept: Ctrl and Shift pressed elsewhere, then Ctrl let
    // go elsewhere; a modifier seen held is not pressed again.
    const int16_t toggle = GetKeyState(VK_CONTROL) & 1;
    FeedKey(VK_RSHIFT, true);
    FeedModifiers(true, true, false);
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetAsyncKeyState(VK_LCONTROL), 0);
    EXPECT_LT(GetAsyncKeyState(VK_RSHIFT), 0);
    EXPECT_GE(GetAsyncKeyState(VK_LSHIFT), 0);
    FeedKey('S', true, U's');
    FeedModifiers(true, false, false);
    FeedKey('T', true, U't');
    drain();
    EXPECT_EQ(got,
              (std::vector<std::string>{"KEYDOWN/16", "KEYDOWN/83", "CHAR/115", "KEYDOWN/84", "CHAR/116"}));
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 1, toggle);
    FeedModifiers(false, false, false);
    EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetAsyncKeyState(VK_RSHIFT), 0);
}

TEST(InputKeys, KeyNamesOfAUsKeyboard) {
    struct Row {
        int vk;
        const char16_t* name;
    };
    const Row rows[] = {
        {'A', u"A"},
        {'7', u"7"},
        {VK_F1 + 4, u"F5"},
        {VK_ADD, u"Num +"},
        {VK_SUBTRACT, u"Num -"},
        {VK_OEM_PLUS, u"="},
        {VK_OEM_MINUS, u"-"},
        {VK_DELETE, u"Delete"},
        {VK_PRIOR, u"Page Up"},
        {VK_LEFT, u"Left"},
        {VK_NUMPAD0 + 5, u"Num 5"},
        {VK_RCONTROL, u"Right Ctrl"},
        {VK_DIVIDE, u"Num /"},
        {VK_SPACE, u"Space"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.vk);
        // As a menu builds an accelerator's text from a key code.
        const UINT scan = MapVirtualKey(static_cast<UINT>(r.vk), MAPVK_VK_TO_VSC);
        char16_t buffer[50];
        const int n = GetKeyNameText(static_cast<LONG>((scan << 16) | 0x40000001u), buffer, 50);
        EXPECT_EQ(std::u16string(buffer, static_cast<size_t>(n)), r.name);
    }
    EXPECT_EQ(MapVirtualKey(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
    EXPECT_EQ(MapVirtualKey(VK_OEM_COMMA, MAPVK_VK_TO_CHAR), static_cast<UINT>(','));
    char16_t small[3];
    EXPECT_EQ(GetKeyNameText(static_cast<LONG>(0x149u << 16), small, 3), 2); // "Page Up" cut to fit
    EXPECT_EQ(std::u16string(small), u"Pa");
    EXPECT_EQ(GetKeyNameText(static_cast<LONG>(0x7Fu << 16), small, 3), 0);
}

TEST_F(Input, LowLevelMouseHookSeesEveryEventOnItsOwnThread) {
    // As a stroke tracker does: a hook on a thread of its own that polls its queue, recording
    // every move until the left button comes up, however busy the window's thread is.
    HWND w = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
    drain();
    struct Seen {
        std::mutex lock;
        std::vector<std::string> events;
        std::atomic<bool> stop{false};
        std::atomic<DWORD> thread{0};
        DWORD hookThread = 0;
    };
    static Seen* seen = nullptr;
    Seen s;
    seen = &s;
    static HHOOK hook = nullptr;
    std::atomic<bool> ready{false};
    std::thread tracker([&] {
        hook = SetWindowsHookEx(
            WH_MOUSE_LL,
            [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
                auto* d = reinterpret_cast<MSLLHOOKSTRUCT*>(lp);
                {
                    std::lock_guard<std::mutex> g(seen->lock);
                    seen->thread = GetCurrentThreadId();
                    seen->events.push_back(messageName(static_cast<UINT>(wp)) + "@" +
                                           std::to_string(d->pt.x) +
                                           ((d->flags & LLMHF_INJECTED) ? "i" : ""));
                }
                if (wp == WM_LBUTTONUP)
                    seen->stop = true;
                if (wp == WM_RBUTTONDOWN)
                    return 1; // swallowed: no window sees it
                return CallNextHookEx(hook, code, wp, lp);
            },
            0);
        s.hookThread = GetCurrentThreadId();
        ready = true;
        MSG m;
        while (!s.stop)
            if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
            else
                std::this_thread::yield();
        UnhookWindowsHookEx(hook);
    });
    while (!ready)
        std::this_thread::yield();
    Trace trace;
    trace.only([](UINT m) { return m == WM_MOUSEMOVE || m == WM_RBUTTONDOWN || m == WM_LBUTTONUP; });
    trace.name(w, "W");
    // The window's thread does not retrieve anything meanwhile: the hook still sees every move.
    FeedMouseMove(POINT{10, 5});
    FeedMouseMove(POINT{11, 5});
    FeedMouseMove(POINT{12, 5});
    FeedMouseButton(MouseButton::right, true, POINT{12, 5});
    FeedMouseButton(MouseButton::left, false, POINT{12, 5});
    tracker.join();
    EXPECT_EQ(s.events, (std::vector<std::string>{"MOUSEMOVE@10i", "MOUSEMOVE@11i", "MOUSEMOVE@12i",
                                                  "RBUTTONDOWN@12i", "LBUTTONUP@12i"}));
    EXPECT_EQ(s.thread.load(), s.hookThread);
    drain();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"W:MOUSEMOVE", "W:LBUTTONUP"}));
    EXPECT_GE(GetAsyncKeyState(VK_RBUTTON), 0); // the swallowed press never happened
    seen = nullptr;
}

TEST_F(Input, MovesMergedForTheWindowStayInTheMoveHistoryWithTheirSerialNumbers) {
    // A drag that arrives before the window's thread looks: the window gets one merged move, but the
    // history keeps each, numbered after the press, so a late handler of the press finds the path.
    HWND w = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
    FeedMouseMove(POINT{20, 20});
    drain();
    FeedMouseButton(MouseButton::left, true, POINT{20, 20});
    for (int x = 21; x <= 30; ++x)
        FeedMouseMove(POINT{x, 20 + x % 2});
    FeedMouseButton(MouseButton::left, false, POINT{30, 20});
    std::vector<std::pair<UINT, uintptr_t>> got; // message, its extra information
    MSG m;
    while (PeekMessage(&m, w, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
        got.emplace_back(m.message, static_cast<uintptr_t>(GetMessageExtraInfo()));
    ASSERT_EQ(got.size(), 3u) << "press, one merged move, release";
    EXPECT_EQ(got[0].first, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[1].first, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(got[2].first, static_cast<UINT>(WM_LBUTTONUP));
    const uintptr_t press = got[0].second, lastMove = got[1].second, release = got[2].second;
    EXPECT_EQ(lastMove, press + 10) << "each move numbered as it arrived";
    EXPECT_EQ(release, lastMove + 1);

    MOUSEMOVEPOINT history[64];
    const MOUSEMOVEPOINT newest{30, 20, 0, 0};
    ASSERT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &newest, history, 11, GMMP_USE_DISPLAY_POINTS),
              11);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(history[i].x, 30 - i);
        EXPECT_EQ(history[i].y, 20 + (30 - i) % 2);
        EXPECT_EQ(history[i].dwExtraInfo, lastMove - static_cast<uintptr_t>(i));
    }
    EXPECT_EQ(history[10].x, 20) << "the move before the press";
    const DWORD newestTime = history[0].time;
    EXPECT_LT(history[10].dwExtraInfo, press);
    // Found at its time too; an older point, then back from it.
    const MOUSEMOVEPOINT older{25, 21, history[5].time, 0};
    ASSERT_EQ(GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &older, history, 2, GMMP_USE_DISPLAY_POINTS), 2);
    EXPECT_EQ(history[0].x, 25);
    EXPECT_EQ(history[1].x, 24);

    struct Refused {
        UINT size;
        MOUSEMOVEPOINT point;
        int count;
        DWORD resolution;
        DWORD error;
    };
    const Refused refused[] = {
        {sizeof(MOUSEMOVEPOINT), {999, 999, 0, 0}, 64, GMMP_USE_DISPLAY_POINTS, ERROR_POINT_NOT_FOUND},
        {sizeof(MOUSEMOVEPOINT),
         {30, 20, newestTime + 1000, 0},
         64,
         GMMP_USE_DISPLAY_POINTS,
         ERROR_POINT_NOT_FOUND},
        {sizeof(MOUSEMOVEPOINT) - 1, {30, 20, 0, 0}, 64, GMMP_USE_DISPLAY_POINTS, ERROR_INVALID_PARAMETER},
        {sizeof(MOUSEMOVEPOINT), {30, 20, 0, 0}, 65, GMMP_USE_DISPLAY_POINTS, ERROR_INVALID_PARAMETER},
        {sizeof(MOUSEMOVEPOINT), {30, 20, 0, 0}, -1, GMMP_USE_DISPLAY_POINTS, ERROR_INVALID_PARAMETER},
        {sizeof(MOUSEMOVEPOINT), {30, 20, 0, 0}, 64, 2, ERROR_INVALID_PARAMETER},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(testing::Message()
                     << r.point.x << " " << r.point.time << " " << r.size << " " << r.count);
        SetLastError(0);
        EXPECT_EQ(GetMouseMovePointsEx(r.size, &r.point, history, r.count, r.resolution), -1);
        EXPECT_EQ(GetLastError(), r.error);
    }
}

TEST_F(Input, ClicksActivateUnlessTheWindowSaysOtherwise) {
    Trace trace;
    trace.only([](UINT m) { return m == WM_MOUSEACTIVATE || m == WM_ACTIVATE || m == WM_LBUTTONDOWN; });
    HWND a = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    HWND b = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{200, 0, 300, 100});
    HWND tip =
        CreateWindowEx(WS_EX_NOACTIVATE, testClass(), u"", WS_POPUP, 400, 0, 50, 50, nullptr, 0, nullptr);
    made.push_back(tip);
    ShowWindow(tip, SW_SHOWNA);
    trace.name(a, "A");
    trace.name(b, "B");
    trace.name(tip, "T");
    drain();
    ASSERT_EQ(GetActiveWindow(), b);
    trace.take();
    auto press = [](POINT p) {
        FeedMouseButton(MouseButton::left, true, p);
        FeedMouseButton(MouseButton::left, false, p);
        drain();
    };
    press(POINT{10, 10});
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"A:MOUSEACTIVATE", "B:ACTIVATE", "A:ACTIVATE", "A:LBUTTONDOWN"}));
    // A window answering "activate and eat": activated, the press used up.
    setHandler(b, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_MOUSEACTIVATE)
            return MA_ACTIVATEANDEAT;
        return std::nullopt;
    });
    press(POINT{210, 10});
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"B:MOUSEACTIVATE", "A:ACTIVATE", "B:ACTIVATE"}));
    // A window that never activates: pressed without a change.
    press(POINT{410, 10});
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"T:LBUTTONDOWN"}));
    EXPECT_EQ(GetActiveWindow(), b);
    // A press on a window disabled by its dialog brings the dialog forward and is used up.
    HWND dialog = CreateWindowEx(0, testClass(), u"", WS_POPUP | WS_CAPTION, 20, 20, 50, 50, a, 0, nullptr);
    made.push_back(dialog);
    trace.name(dialog, "D");
    ShowWindow(dialog, SW_SHOW);
    EnableWindow(a, 0);
    SetActiveWindow(b);
    drain();
    trace.take();
    press(POINT{5, 90});
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"B:ACTIVATE", "D:ACTIVATE"}));
    EnableWindow(a, 1);
}

TEST_F(Input, HidingOrDestroyingMovesFocusActivationAndCapture) {
    Trace trace;
    trace.only([](UINT m) {
        return m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_ACTIVATE || m == WM_CAPTURECHANGED;
    });
    HWND owner = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{0, 0, 300, 300});
    HWND other = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{400, 0, 600, 200});
    HWND popup = CreateWindowEx(0, testClass(), u"", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 100, 100,
                                owner, 0, nullptr);
    made.push_back(popup);
    HWND child = window(WS_CHILD | WS_VISIBLE, popup, RECT{0, 0, 20, 20});
    trace.name(owner, "O");
    trace.name(other, "X");
    trace.name(popup, "P");
    trace.name(child, "C");
    drain();
    SetFocus(child);
    SetCapture(child);
    trace.take();
    ShowWindow(child, SW_HIDE); // the parent takes over the focus
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"C:CAPTURECHANGED", "C:KILLFOCUS", "P:SETFOCUS"}));
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(popup); // the owner, not the last window, is activated
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"P:ACTIVATE", "O:ACTIVATE", "P:KILLFOCUS", "O:SETFOCUS"}));
    // Disabling the focus window takes the focus away.
    EnableWindow(owner, 0);
    EXPECT_EQ(GetFocus(), nullptr);
    EnableWindow(owner, 1);
    // Another program becomes active (Alt held to switch): deactivated, focus gone, and the keys
    // it gets released no longer count as held; back again.
    FeedKey(VK_MENU, true);
    FeedDisplayActivation(nullptr);
    drain();
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_GE(GetAsyncKeyState(VK_MENU), 0);
    FeedDisplayActivation(other);
    drain();
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(GetFocus(), other);
    trace.take();
}

TEST_F(Input, CursorsComeFromWmSetCursor) {
    HWND parent = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
    HWND child = window(WS_CHILD | WS_VISIBLE | WS_BORDER, parent, RECT{100, 100, 150, 150});
    drain();
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), hand = LoadCursor(nullptr, IDC_HAND);
    ASSERT_TRUE(arrow && hand);
    EXPECT_EQ(LoadCursor(nullptr, MAKEINTRESOURCE(1234)), nullptr);
    // An eight-pixel cursor made from ARGB pixels.
    std::vector<uint32_t> px(64, 0xFF000000u);
    CursorImage small{8, 8, 3, 4, px.data()};
    std::vector<uint32_t> px16(256, 0x80800000u);
    CursorImage large{16, 16, 40, 7, px16.data()};
    const CursorImage both[] = {large, small};
    HCURSOR made = CreateCursorFromImages(both, 2);
    ASSERT_NE(made, nullptr);
    CursorPictures pictures;
    ASSERT_TRUE(GetCursorPictures(made, &pictures));
    ASSERT_EQ(pictures.pictures.size(), 2u);
    EXPECT_EQ(pictures.pictures[0].width, 8); // smallest first
    EXPECT_EQ(pictures.pictures[1].hotX, 15); // the hot spot is kept inside
    EXPECT_EQ(pictures.pictures[1].pixels[0], 0x80800000u);
    ASSERT_TRUE(GetCursorPictures(hand, &pictures));
    EXPECT_EQ(pictures.stockId, 32649);

    // The child picks its cursor over its client area; the parent decides first over the child.
    bool parentDecides = false;
    setHandler(child, [&](HWND, UINT m, WPARAM, LPARAM lp) -> std::optional<LRESULT> {
        // A child leaving the choice to the default handling lets the parent decide first.
        if (m == WM_SETCURSOR && !parentDecides && LOWORD(static_cast<uintptr_t>(lp)) == HTCLIENT) {
            SetCursor(made);
            return 1;
        }
        return std::nullopt;
    });
    setHandler(parent, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETCURSOR && parentDecides && reinterpret_cast<HWND>(wp) == child) {
            SetCursor(hand);
            return 1;
        }
        return std::nullopt;
    });
    struct Row {
        POINT at;
        bool parentDecides;
        HCURSOR expected;
    };
    const Row rows[] = {
        {{10, 10}, false, arrow},   // the parent: its class has none, the cursor stays
        {{120, 120}, false, made},  // the child's own
        {{100, 120}, false, arrow}, // the child's border: the arrow
        {{120, 120}, true, hand},   // the parent overrides
    };
    SetCursor(arrow);
    for (const Row& r : rows) {
        parentDecides = r.parentDecides;
        FeedMouseMove(r.at);
        drain();
        EXPECT_EQ(GetCursor(), r.expected) << r.at.x << "," << r.at.y;
    }
    // With the capture nobody is asked.
    SetCursor(arrow);
    SetCapture(parent);
    FeedMouseMove(POINT{121, 121});
    drain();
    EXPECT_EQ(GetCursor(), arrow);
    ReleaseCapture();
    SetCursor(made);
    EXPECT_TRUE(DestroyCursor(made));
    EXPECT_EQ(GetCursor(), arrow); // a destroyed cursor is not kept on show
    EXPECT_FALSE(DestroyCursor(made));
}

TEST_F(Input, TheInputMethodIsSwitchedOffPerWindow) {
    HWND a = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    HWND edit = window(WS_CHILD | WS_VISIBLE, a, RECT{0, 0, 50, 20});
    HWND other = window(WS_CHILD | WS_VISIBLE, a, RECT{0, 50, 50, 70});
    drain();
    HIMC context = ImmGetContext(other);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(ImmAssociateContext(other, nullptr), context);
    ImmReleaseContext(other, context);
    EXPECT_EQ(ImmGetContext(other), nullptr);
    SetFocus(edit);
    EXPECT_TRUE(FocusWantsInputMethod());
    SetFocus(other);
    EXPECT_FALSE(FocusWantsInputMethod());
    EXPECT_EQ(ImmAssociateContext(other, context), nullptr);
    EXPECT_TRUE(FocusWantsInputMethod());
}

TEST(InputDrop, UriListsGiveLocalPathsOnly) {
    struct Row {
        const char* uri;
        const char* path; ///< null: refused
    };
    const Row rows[] = {
        {"file:///home/u/My%20Photo.jpg", "/home/u/My Photo.jpg"},
        {"file://localhost/tmp/a.png", "/tmp/a.png"},
        {"file://thishost/tmp/b.png", "/tmp/b.png"},
        {"file:/tmp/c.png", "/tmp/c.png"},
        {"FILE:///tmp/%C3%A9t%C3%A9.tif", "/tmp/été.tif"},
        {"file:///tmp/line%0Abreak.jpg", "/tmp/line\nbreak.jpg"},
        {"file://otherhost/tmp/d.png", nullptr},
        {"http://example.com/e.jpg", nullptr},
        {"smb://server/share/f.jpg", nullptr},
        {"/tmp/plain-path.jpg", nullptr},
        {"file:///tmp/nul%00.jpg", nullptr},
        {"file:///tmp/bad%ZZ.jpg", nullptr},
        {"file:///tmp/cut%4", nullptr},
        {"file:///tmp/latin1-%E9.jpg", "/tmp/latin1-\xE9.jpg"},
        {"file:///tmp/q.jpg?x=1", nullptr},
        {"file://thishost", nullptr},
        {"file:relative.jpg", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.uri);
        DroppedPaths got = ParseDroppedUriList(std::string(r.uri) + "\r\n", "thishost");
        if (r.path) {
            ASSERT_EQ(got.paths.size(), 1u);
            EXPECT_EQ(got.paths[0], r.path);
            EXPECT_TRUE(got.refused.empty());
        } else {
            EXPECT_TRUE(got.paths.empty());
            EXPECT_EQ(got.refused, (std::vector<std::string>{r.uri}));
        }
    }
    // Comments and blank lines are not entries.
    DroppedPaths list = ParseDroppedUriList("# from a file manager\n\nfile:///a\nfile:///b", "");
    EXPECT_EQ(list.paths, (std::vector<std::string>{"/a", "/b"}));
}

TEST_F(Input, DroppedFilesReachTheWindowThatAcceptsThem) {
    HWND frame = window(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 300, 300});
    HWND list = window(WS_CHILD | WS_VISIBLE, frame, RECT{10, 10, 110, 110});
    HWND inner = window(WS_CHILD | WS_VISIBLE, list, RECT{5, 5, 50, 50});
    drain();
    std::vector<std::pair<HWND, std::vector<std::u16string>>> drops;
    POINT where{};
    BOOL inClient = 0;
    auto collect = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_DROPFILES)
            return std::nullopt;
        HDROP d = reinterpret_cast<HDROP>(wp);
        std::vector<std::u16string> names;
        const UINT n = DragQueryFile(d, 0xFFFFFFFFu, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            std::u16string name(DragQueryFile(d, i, nullptr, 0) + 1, u'\0');
            name.resize(DragQueryFile(d, i, name.data(), static_cast<UINT>(name.size())));
            names.push_back(name);
        }
        inClient = DragQueryPoint(d, &where);
        DragFinish(d);
        drops.emplace_back(h, names);
        return 0;
    };
    setHandler(frame, collect);
    setHandler(list, collect);
    setHandler(inner, collect);
    // Nobody accepts files: nothing arrives.
    FeedDrop(POINT{30, 30}, {"/tmp/a.jpg"});
    drain();
    EXPECT_TRUE(drops.empty());
    // The list accepts them: a drop on its child reaches it, with the point in its coordinates.
    DragAcceptFiles(list, 1);
    EXPECT_TRUE(GetWindowLongPtr(list, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    FeedDrop(POINT{30, 30}, {"/tmp/My Photo.jpg", "/tmp/été 1.png"});
    drain();
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, list);
    EXPECT_EQ(drops[0].second, (std::vector<std::u16string>{u"/tmp/My Photo.jpg", u"/tmp/été 1.png"}));
    EXPECT_EQ(where, (POINT{20, 20}));
    EXPECT_TRUE(inClient);
    // A short buffer gets a cut, terminated path; a finished drop is gone.
    HDROP again = nullptr;
    setHandler(list, [&](HWND, UINT m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DROPFILES)
            again = reinterpret_cast<HDROP>(wp);
        return std::nullopt;
    });
    FeedDrop(POINT{30, 30}, {"/tmp/long-name.jpg"});
    drain();
    ASSERT_NE(again, nullptr);
    char16_t cut[5];
    EXPECT_EQ(DragQueryFile(again, 0, cut, 5), 4u);
    EXPECT_EQ(std::u16string(cut), u"/tmp");
    EXPECT_EQ(DragQueryFile(again, 1, cut, 5), 0u);
    DragFinish(again);
    EXPECT_EQ(DragQueryFile(again, 0xFFFFFFFFu, nullptr, 0), 0u);
}

TEST_F(Input, ClipboardTextWithoutADisplayStaysInTheProcess) {
    EXPECT_TRUE(SetClipboardText(u"Grüße 😀"));
    std::u16string text;
    EXPECT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(text, u"Grüße 😀");
}

namespace {

/// The off-screen presenter, noting the windows the layer asks the display to activate, and to
/// activate again as the user's doing.
class ActivationRecorder : public OffscreenPresenter {
public:
    void activate(HWND topLevel) override { asked.push_back(topLevel); }
    void reactivate(HWND topLevel) override { askedAgain.push_back(topLevel); }
    std::vector<HWND> asked, askedAgain;
};

} // namespace

// A window manager may give the keyboard to the owner of a dialog that stays active here (one that
// picks the window itself when a nested dialog closes): the owner is disabled, the dialog stays the
// active window without a message, and the display is asked to give the keyboard back to it.
TEST_F(Input, AnOwnerGivenTheKeyboardByTheDisplayHandsItBackToItsDialog) {
    auto recorder = std::make_shared<ActivationRecorder>();
    SetWindowPresenter(recorder);
    Trace trace;
    trace.only([](UINT m) { return m == WM_ACTIVATE || m == WM_SETFOCUS || m == WM_KILLFOCUS; });
    HWND owner = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, RECT{0, 0, 600, 400});
    HWND dialog =
        CreateWindowEx(0, testClass(), u"", WS_POPUP | WS_CAPTION, 100, 100, 300, 200, owner, 0, nullptr);
    made.push_back(dialog);
    trace.name(owner, "O");
    trace.name(dialog, "D");
    EnableWindow(owner, 0);
    ShowWindow(dialog, SW_SHOW);
    drain();
    EXPECT_EQ(GetActiveWindow(), dialog);
    trace.take();
    recorder->asked.clear();
    FeedDisplayActivation(owner);
    drain();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(trace.take(), std::vector<std::string>{});
    EXPECT_EQ(recorder->askedAgain, std::vector<HWND>{dialog});
    // The keyboard went nowhere first (the closed dialog's window is gone), then to the owner.
    FeedDisplayActivation(nullptr);
    FeedDisplayActivation(owner);
    drain();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"D:ACTIVATE", "D:KILLFOCUS", "D:ACTIVATE", "D:SETFOCUS"}));
    EXPECT_EQ(recorder->askedAgain, (std::vector<HWND>{dialog, dialog}));
    EXPECT_EQ(recorder->asked, std::vector<HWND>{});
    // Enabled again (the dialog ended), the owner the display chose is taken as it is.
    EnableWindow(owner, 1);
    FeedDisplayActivation(owner);
    drain();
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"D:ACTIVATE", "O:ACTIVATE", "D:KILLFOCUS", "O:SETFOCUS"}));
    EXPECT_EQ(recorder->askedAgain, (std::vector<HWND>{dialog, dialog}));
    EXPECT_EQ(recorder->asked, std::vector<HWND>{});
    for (HWND h : made)
        if (IsWindow(h))
            DestroyWindow(h);
    made.clear();
    SetWindowPresenter(nullptr);
}
