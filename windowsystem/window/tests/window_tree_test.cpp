// The window tree: creation and destruction order, handles, finding, geometry messages, show and
// enable, text, styles, painting state with regions, opacity and shape.
#include <thread>

#include "windowsystem/window/tests/window_test_support.h"

using namespace wintest;

namespace {

// Trace filter that keeps painting messages and WM_NULL out of the log, so the expected lists hold
// creation, geometry, focus and style messages alone.
bool notPaint(UINT m) {
    return m != WM_PAINT && m != WM_ERASEBKGND && m != WM_NULL;
}

class Tree : public ::testing::Test {
protected:
    // The creating handler is process-wide and may capture locals of the test by reference, so it
    // has to go before the next test creates a window. Leftover messages are then drained for the
    // same reason; WM_QUIT is removed but not dispatched.
    void TearDown() override {
        creatingHandler() = nullptr;
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message != WM_QUIT)
                DispatchMessage(&m);
    }
};

} // namespace

TEST_F(Tree, CreationAndDestructionSequences) {
    Trace trace;
    trace.only(notPaint);
    // Names are given out in the order in which the windows get their first message, which here is
    // the order of creation below.
    trace.autoNames({"P", "C", "G", "O"});
    // P is the one window here created with WS_VISIBLE, so its creation goes on into showing,
    // activation and focus. C, G and O stay hidden and get four messages each.
    HWND p = makeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"P:GETMINMAXINFO", "P:NCCREATE", "P:CREATE", "P:SIZE",
                                                      "P:MOVE", "P:SHOWWINDOW", "P:WINDOWPOSCHANGING",
                                                      "P:WINDOWPOSCHANGED", "P:ACTIVATE", "P:SETFOCUS"}));
    HWND c = makeWindow(WS_CHILD, p, RECT{0, 0, 50, 50});
    HWND g = makeWindow(WS_CHILD, c, RECT{0, 0, 10, 10});
    HWND o = makeWindow(WS_POPUP, p); // owned by P
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"C:NCCREATE", "C:CREATE", "C:SIZE", "C:MOVE",
                                                      "G:NCCREATE", "G:CREATE", "G:SIZE", "G:MOVE",
                                                      "O:NCCREATE", "O:CREATE", "O:SIZE", "O:MOVE"}));
    EXPECT_EQ(GetParent(c), p);
    EXPECT_EQ(GetParent(o), p); // the owner of a popup
    EXPECT_EQ(GetWindow(o, GW_OWNER), p);
    EXPECT_EQ(GetAncestor(g, GA_ROOT), p);
    EXPECT_TRUE(IsChild(p, g));
    // IsChild follows parents, not owners: O belongs to P as a popup but is not inside it.
    EXPECT_FALSE(IsChild(p, o));

    // P is hidden and gives up activation and focus first. The owned popup O is then destroyed
    // completely before P gets its own WM_DESTROY. Within the tree WM_DESTROY goes downwards (P,
    // C, G) and WM_NCDESTROY comes back upwards (G, C, P), so a parent's last message arrives
    // after those of its children.
    ASSERT_TRUE(DestroyWindow(p));
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"P:WINDOWPOSCHANGING", "P:WINDOWPOSCHANGED", "P:ACTIVATE",
                                        "P:KILLFOCUS", "O:DESTROY", "O:NCDESTROY", "P:DESTROY", "C:DESTROY",
                                        "G:DESTROY", "G:NCDESTROY", "C:NCDESTROY", "P:NCDESTROY"}));
    // One DestroyWindow call on P ends the handles of the child, the grandchild and the owned
    // popup too.
    for (HWND h : {p, c, g, o})
        EXPECT_FALSE(IsWindow(h));
}

TEST_F(Tree, CreateReturningMinusOneFailsAndDestroys) {
    Trace trace;
    trace.only(notPaint);
    trace.autoNames({"X", "Y"});
    // Set through creatingHandler because WM_CREATE arrives before makeWindow has returned a
    // handle to register.
    creatingHandler() = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_CREATE)
            return -1;
        return std::nullopt;
    };
    EXPECT_EQ(makeWindow(WS_POPUP), nullptr);
    // The window had already accepted WM_NCCREATE, so refusing WM_CREATE takes it through both
    // destruction messages.
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"X:NCCREATE", "X:CREATE", "X:DESTROY", "X:NCDESTROY"}));

    creatingHandler() = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_NCCREATE)
            return 0;
        return std::nullopt;
    };
    EXPECT_EQ(makeWindow(WS_POPUP), nullptr);
    // Refusing at WM_NCCREATE ends earlier: there is no WM_CREATE and so no WM_DESTROY, just the
    // closing WM_NCDESTROY.
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"Y:NCCREATE", "Y:NCDESTROY"}));
}

TEST_F(Tree, StaleForeignAndMadeUpHandlesAreRefused) {
    HWND a = makeWindow(WS_POPUP);
    ASSERT_TRUE(IsWindow(a));
    DestroyWindow(a);
    // A destroyed window's handle, arbitrary small and very large values, and the old handle with
    // bit 22 flipped. That bit is the lowest of the slot number remote::slotOf reads, so the
    // result points at another process's slot. HWND_MESSAGE is a parent marker for creation and
    // searching, not a window.
    const HWND made[] = {
        a,
        reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD)),
        reinterpret_cast<HWND>(static_cast<uintptr_t>(1)),
        reinterpret_cast<HWND>(~static_cast<uintptr_t>(0) - 77),
        reinterpret_cast<HWND>(static_cast<uintptr_t>(reinterpret_cast<uintptr_t>(a) ^ (1u << 22))),
        HWND_MESSAGE};
    for (HWND h : made) {
        // Adds the handle value to a failure message, since the loop runs the same checks for all
        // of them.
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        EXPECT_FALSE(IsWindow(h));
        // Cleared so that the code read below must come from this PostMessage and not from an
        // earlier call.
        SetLastError(0);
        EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
        RECT r;
        EXPECT_FALSE(GetWindowRect(h, &r));
        EXPECT_FALSE(SetWindowPos(h, nullptr, 0, 0, 1, 1, 0));
        EXPECT_FALSE(ShowWindow(h, SW_SHOW));
        EXPECT_FALSE(InvalidateRect(h, nullptr, 1));
        EXPECT_FALSE(DestroyWindow(h));
        EXPECT_EQ(GetParent(h), nullptr);
        EXPECT_EQ(SetTimer(h, 1, 10), 0u);
    }
}

TEST_F(Tree, WindowsOfAnotherThreadCannotBeDestroyedHere) {
    HWND theirs = nullptr;
    // The join comes before `theirs` is read, so the thread has finished both writing the handle
    // and ending its queue.
    std::thread([&] { theirs = makeWindow(WS_POPUP); }).join();
    EXPECT_FALSE(IsWindow(theirs)); // the ending thread took it along
    HWND mine = makeWindow(WS_POPUP);
    BOOL destroyed = 1;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(mine);
        // The last error is kept per thread, so it has to be read on the thread whose call failed.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // The refused attempt left the window intact, and its own thread can still destroy it.
    EXPECT_TRUE(DestroyWindow(mine));
}

TEST_F(Tree, MessageOnlyWindowsAreFoundByClassAndTitle) {
    // `first` and `top` share class and title on purpose: only the parent given to FindWindowEx
    // tells them apart.
    HWND first = makeWindow(WS_POPUP, HWND_MESSAGE, RECT{}, u"msgwnd_Test_startup");
    HWND second = makeWindow(WS_POPUP, HWND_MESSAGE, RECT{}, u"other");
    HWND top = makeWindow(WS_POPUP, nullptr, RECT{}, u"msgwnd_Test_startup");
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"lmtest", u"msgwnd_Test_startup"),
              first); // class case-blind
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"LmTest", u"other"), second);
    // The search starts behind `first`, and a null title matches any title, so it reaches
    // `second`.
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, first, u"LmTest", nullptr), second);
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"LmTest", u"MSGWND_TEST_STARTUP"), nullptr); // title exact
    // A null parent searches the top-level windows and passes over the message-only one with the
    // same title.
    EXPECT_EQ(FindWindowEx(nullptr, nullptr, u"LmTest", u"msgwnd_Test_startup"), top);
    EXPECT_FALSE(IsWindowVisible(first));
    // The message root is internal to the layer and is not reported as a parent.
    EXPECT_EQ(GetAncestor(first, GA_PARENT), nullptr);
    for (HWND h : {first, second, top})
        DestroyWindow(h);
    EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, u"LmTest", u"other"), nullptr);
}

// A window made smaller than its least size is made at that size, and its surface with it (the presenter
// made the surface at the size asked for); the limits are what the window answers, and only windows the
// user sizes have them.
TEST_F(Tree, AWindowMadeBelowItsLeastSizeIsMadeAtItAndItsSurfaceFollows) {
    // Fills in the limits but returns no value, so DefWindowProc still runs on the same structure
    // afterwards.
    const Handler limits = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMinTrackSize = POINT{300, 200};
            mmi->ptMaxTrackSize = POINT{900, 0x7FFFFFFF};
        }
        return std::nullopt;
    };
    // The size is settled during creation, so the limits must be answered before a handle is
    // known.
    creatingHandler() = limits;
    HWND p = makeWindow(WS_OVERLAPPEDWINDOW, nullptr, RECT{10, 20, 110, 120});
    HWND popup = makeWindow(WS_POPUP, nullptr, RECT{10, 20, 110, 120});
    HWND child = makeWindow(WS_CHILD, p, RECT{0, 0, 50, 50});
    creatingHandler() = nullptr;
    // With the creating handler cleared, the windows need their own entries to keep answering when
    // GetWindowTrackLimits asks below. The popup gets one as well, so its refusal there comes from
    // its style and not from a missing answer.
    setHandler(p, limits);
    setHandler(popup, limits);
    RECT r;
    GetWindowRect(p, &r);
    // Asked for 100 by 100, it grows to the least size of 300 by 200 while its top-left corner
    // stays: 10 + 300 = 310 and 20 + 200 = 220.
    EXPECT_EQ(r, (RECT{10, 20, 310, 220}));
    const WindowSurface s = GetWindowPresenter()->surface(p);
    EXPECT_EQ((POINT{s.width, s.height}), (POINT{300, 200}));
    GetWindowRect(popup, &r);
    EXPECT_EQ(r, (RECT{10, 20, 110, 120})) << "a popup without a sizing border keeps its size";

    POINT least{}, most{};
    ASSERT_TRUE(GetWindowTrackLimits(p, &least, &most));
    EXPECT_EQ(least, (POINT{300, 200}));
    // The height limit of 0x7FFFFFFF is reported capped at 32767, while the width limit of 900
    // passes unchanged.
    EXPECT_EQ(most, (POINT{900, 32767}));
    EXPECT_FALSE(GetWindowTrackLimits(popup, &least, &most));
    EXPECT_FALSE(GetWindowTrackLimits(child, &least, &most));
    for (HWND h : {p, popup})
        DestroyWindow(h);
    EXPECT_FALSE(GetWindowTrackLimits(p, &least, &most));
}

TEST_F(Tree, GeometryMessagesAndMinMax) {
    Trace trace;
    trace.only(notPaint);
    // The window has no name yet and no automatic names are set, so its creation messages stay out
    // of the log.
    HWND p = makeWindow(WS_OVERLAPPEDWINDOW);
    trace.name(p, "P");
    setHandler(p, [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
            mmi->ptMinTrackSize = POINT{300, 200};
        }
        return std::nullopt;
    });
    std::vector<std::string> sizes;
    // SWP_NOMOVE makes the call ignore the position 0,0, so the list below has WM_SIZE but no
    // WM_MOVE. The limits are asked for first because they change the size that is applied.
    ASSERT_TRUE(SetWindowPos(p, nullptr, 0, 0, 100, 100, SWP_NOZORDER | SWP_NOMOVE));
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"P:GETMINMAXINFO", "P:WINDOWPOSCHANGING",
                                                      "P:WINDOWPOSCHANGED", "P:SIZE"}));
    RECT r;
    GetWindowRect(p, &r);
    EXPECT_EQ(r, (RECT{10, 20, 310, 220})); // clamped to the minimum
    MoveWindow(p, 5, 6, 400, 300, 1);
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"P:GETMINMAXINFO", "P:WINDOWPOSCHANGING",
                                                      "P:WINDOWPOSCHANGED", "P:MOVE", "P:SIZE"}));
    // A child with a border: client area inside it, coordinates relative to the parent.
    HWND c = makeWindow(WS_CHILD | WS_BORDER, p, RECT{10, 10, 60, 40});
    GetClientRect(c, &r);
    // The child is 50 by 30 with a one-pixel border on each side, which leaves 48 by 28.
    EXPECT_EQ(r, (RECT{0, 0, 48, 28}));
    POINT pt{0, 0};
    ClientToScreen(c, &pt);
    // Parent position plus child position plus the child's border gives 16,17. The parent's frame
    // styles add nothing to its client origin.
    EXPECT_EQ(pt, (POINT{5 + 10 + 1, 6 + 10 + 1}));
    RECT adj{0, 0, 48, 28};
    AdjustWindowRectEx(&adj, WS_CHILD | WS_BORDER, 0, 0);
    // The reverse of the client rectangle above: 48 by 28 grows by one pixel on each side back to
    // 50 by 30.
    EXPECT_EQ(adj, (RECT{-1, -1, 49, 29}));
    // Maximise fills the work area and restores to the normal rectangle.
    trace.take();
    ShowWindow(p, SW_SHOWMAXIMIZED);
    GetWindowRect(p, &r);
    MONITORINFO mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(p, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_EQ(r, mi.rcWork);
    EXPECT_TRUE(IsZoomed(p));
    WINDOWPLACEMENT wp;
    GetWindowPlacement(p, &wp);
    // The normal rectangle is kept while the window is maximised: 5 + 400 = 405 and 6 + 300 = 306.
    EXPECT_EQ(wp.rcNormalPosition, (RECT{5, 6, 405, 306}));
    // Minimised from the maximised state, restoring maximises it again; a second restore, and a
    // restore after minimising from the normal state, give the normal rectangle.
    ShowWindow(p, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(p));
    ShowWindow(p, SW_RESTORE);
    GetWindowRect(p, &r);
    EXPECT_EQ(r, mi.rcWork);
    EXPECT_TRUE(IsZoomed(p));
    // The window is now maximised and no longer minimised, so this restore goes to the normal
    // rectangle.
    ShowWindow(p, SW_RESTORE);
    GetWindowRect(p, &r);
    EXPECT_EQ(r, (RECT{5, 6, 405, 306}));
    ShowWindow(p, SW_MINIMIZE);
    ShowWindow(p, SW_RESTORE);
    GetWindowRect(p, &r);
    EXPECT_EQ(r, (RECT{5, 6, 405, 306}));
    EXPECT_FALSE(IsZoomed(p));
    DestroyWindow(p);
}

TEST_F(Tree, ShowEnableTextAndStyles) {
    Trace trace;
    trace.only(notPaint);
    HWND a = makeWindow(WS_POPUP, nullptr, RECT{0, 0, 100, 100}, u"first");
    trace.name(a, "A");
    // ShowWindow returns whether the window was visible before the call, not whether the call
    // worked.
    EXPECT_FALSE(ShowWindow(a, SW_SHOW));
    EXPECT_TRUE(ShowWindow(a, SW_SHOW)); // already visible and active: no messages
    EXPECT_TRUE(ShowWindow(a, SW_HIDE));
    // Covers all three calls: five messages for the first show, none for the second, five for
    // hiding.
    EXPECT_EQ(trace.take(),
              (std::vector<std::string>{"A:SHOWWINDOW", "A:WINDOWPOSCHANGING", "A:WINDOWPOSCHANGED",
                                        "A:ACTIVATE", "A:SETFOCUS", "A:SHOWWINDOW", "A:WINDOWPOSCHANGING",
                                        "A:WINDOWPOSCHANGED", "A:ACTIVATE", "A:KILLFOCUS"}));
    // EnableWindow returns whether the window was disabled before, so the first call gives false.
    EXPECT_FALSE(EnableWindow(a, 0)); // was enabled
    EXPECT_TRUE(EnableWindow(a, 0));  // already disabled: no message
    EXPECT_FALSE(IsWindowEnabled(a));
    EXPECT_TRUE(EnableWindow(a, 1));
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"A:ENABLE", "A:ENABLE"}));
    EXPECT_EQ(GetWindowTextString(a), u"first");
    SetWindowText(a, u"Grüße 😀");
    // Lengths count UTF-16 units: six for the word and the space, two for the emoji's surrogate
    // pair.
    EXPECT_EQ(GetWindowTextLength(a), 8);
    char16_t small[4];
    // A buffer of four holds three characters and the terminating NUL; the returned count leaves
    // the NUL out.
    EXPECT_EQ(GetWindowText(a, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"Grü");
    trace.take();
    LONG_PTR old = SetWindowLongPtr(a, GWL_STYLE, WS_POPUP | WS_BORDER);
    // Hiding and enabling above removed the visible and disabled bits again, so the old style is
    // exactly what the window was created with.
    EXPECT_EQ(old, static_cast<LONG_PTR>(WS_POPUP));
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"A:STYLECHANGING", "A:STYLECHANGED"}));
    DestroyWindow(a);
}

TEST_F(Tree, ValidatingTheWholeWindowAlsoClearsWhatAShrinkLeftOutside) {
    // Invalidated at 100 wide, then made 60 wide before it painted: the part beyond the new client
    // area must not keep WM_PAINT coming once the window validated itself.
    HWND a = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 40});
    MSG m;
    // Lets the window paint once, so that what is invalid later comes from the calls below alone.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    InvalidateRect(a, nullptr, 0);
    MoveWindow(a, 0, 0, 60, 40, 0);
    // Validates the client area, now 60 wide. The strip from 60 to 100, invalidated before the
    // shrink, lies outside it; left in the update region, it would keep that region non-empty for
    // good.
    ValidateRect(a, nullptr);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    // PM_NOREMOVE only looks into the queue, and the range limits the look to WM_PAINT.
    EXPECT_FALSE(PeekMessage(&m, a, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// A window shows its own icon; one with a caption and none of its own shows that of its nearest owner
// with one (a dialog, a dialog of a dialog); a popup without a caption (a menu, a tip) shows none.
TEST_F(Tree, AWindowWithoutAnIconShowsItsNearestOwnersWhenItHasACaption) {
    // Each icon is a single pixel of its own colour, so that one value tells whose icon is shown.
    const uint32_t mainPixels[1] = {0xFF0000FFu}, dialogPixels[1] = {0xFF00FF00u};
    const IconImage mainIcon{1, 1, mainPixels}, dialogIcon{1, 1, dialogPixels};
    HWND main = makeWindow(WS_OVERLAPPEDWINDOW);
    HWND dialog = makeWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU, main);
    HWND nested = makeWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU, dialog);
    HWND tip = makeWindow(WS_POPUP, main);
    // Returns 0 for no icon, which neither picture's pixel can be.
    auto shown = [](HWND h) {
        const std::vector<WindowIconPicture> icon = GetShownWindowIcon(h);
        return icon.empty() ? 0u : icon.front().pixels.front();
    };
    EXPECT_EQ(shown(dialog), 0u) << "no icon anywhere yet";
    ASSERT_TRUE(SetWindowIcon(main, &mainIcon, 1));
    EXPECT_EQ(shown(main), mainPixels[0]);
    EXPECT_EQ(shown(dialog), mainPixels[0]);
    EXPECT_EQ(shown(nested), mainPixels[0]);
    EXPECT_EQ(shown(tip), 0u) << "no caption";
    // The owner's icon is found when it is asked for and is not copied into the dialog.
    EXPECT_TRUE(GetWindowIcon(dialog).empty()) << "the dialog's own icon is still none";
    ASSERT_TRUE(SetWindowIcon(dialog, &dialogIcon, 1));
    EXPECT_EQ(shown(nested), dialogPixels[0]) << "the nearest owner with an icon";
    // Owned windows go before their owners, because destroying an owner takes its owned windows
    // along.
    for (HWND h : {tip, nested, dialog, main})
        DestroyWindow(h);
}

TEST_F(Tree, InvalidationKeepsRealRegions) {
    HWND a = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    RECT r;
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    RECT one{0, 0, 10, 10}, two{50, 50, 60, 60};
    InvalidateRect(a, &one, 0);
    InvalidateRect(a, &two, 0);
    ASSERT_TRUE(GetUpdateRect(a, &r, 0));
    // GetUpdateRect gives the box around both squares, including the valid space between them.
    EXPECT_EQ(r, (RECT{0, 0, 60, 60}));
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetUpdateRgn(a, rgn, 0), COMPLEXREGION);
    // The region itself still holds the two squares separately, which is what makes it complex.
    EXPECT_EQ(GetRegionRects(rgn), (std::vector<RECT>{one, two}));
    ValidateRect(a, &one);
    ASSERT_TRUE(GetUpdateRect(a, &r, 0));
    EXPECT_EQ(r, two);
    // BeginPaint clips to the update region and validates it.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(a, &ps);
    ASSERT_TRUE(dc);
    EXPECT_EQ(ps.rcPaint, two);
    PaintTarget t;
    ASSERT_TRUE(GetPaintTarget(dc, &t));
    EXPECT_EQ(t.clip, (std::vector<RECT>{two}));
    EXPECT_EQ(t.surface.width, 100);
    // The stride is in bytes: 100 pixels of 4 bytes each.
    EXPECT_EQ(t.surface.stride, 400);
    EndPaint(a, &ps);
    // The paint context ends with EndPaint, so its handle no longer leads to a surface.
    EXPECT_FALSE(GetPaintTarget(dc, &t));
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    // Painting switched off collects nothing; hidden windows neither.
    SendMessage(a, WM_SETREDRAW, 0, 0);
    InvalidateRect(a, nullptr, 1);
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    SendMessage(a, WM_SETREDRAW, 1, 0);
    EXPECT_TRUE(IsWindowVisible(a));
    // Switching painting back on does not bring back the invalidation that came while it was off.
    EXPECT_FALSE(GetUpdateRect(a, &r, 0));
    // UpdateWindow paints at once when something is invalid.
    int paints = 0;
    // Counts and returns no value, so DefWindowProc still handles WM_PAINT and validates the
    // window. Otherwise the second UpdateWindow would find it invalid and paint again.
    setHandler(a, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_PAINT)
            ++paints;
        return std::nullopt;
    });
    InvalidateRect(a, &one, 0);
    UpdateWindow(a);
    EXPECT_EQ(paints, 1);
    UpdateWindow(a);
    EXPECT_EQ(paints, 1);
    DeleteRgn(rgn);
    DestroyWindow(a);
}

TEST_F(Tree, ChildrenShareTheInvalidationUnlessClipped) {
    HWND p = makeWindow(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    HWND c = makeWindow(WS_CHILD | WS_VISIBLE, p, RECT{20, 20, 40, 40});
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    RECT r;
    RECT area{30, 30, 60, 60};
    InvalidateRect(p, &area, 0);
    ASSERT_TRUE(GetUpdateRect(c, &r, 0));
    // The area from 30 to 60 overlaps the child, placed at 20 to 40, between 30 and 40. Less the
    // child's origin of 20, that is 10 to 20 in its own coordinates.
    EXPECT_EQ(r, (RECT{10, 10, 20, 20}));
    // Parent and child keep separate update regions, so both are cleared before the second case.
    ValidateRect(c, nullptr);
    ValidateRect(p, nullptr);
    // GWL_STYLE replaces the whole style, so WS_POPUP and WS_VISIBLE have to be given again.
    SetWindowLongPtr(p, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    InvalidateRect(p, &area, 0);
    EXPECT_FALSE(GetUpdateRect(c, &r, 0));
    // With WS_CLIPCHILDREN the parent's paint context leaves the child out.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(p, &ps);
    PaintTarget t;
    ASSERT_TRUE(GetPaintTarget(dc, &t));
    // Starts empty and collects the clip rectangles one by one, so that single points can be
    // tested whatever way the clip is split up.
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& x : t.clip) {
        HRGN part = CreateRectRgnIndirect(&x);
        CombineRgn(clip, clip, part, RGN_OR);
        DeleteRgn(part);
    }
    // Both points lie in the invalidated area, but 30,50 is below the child, which ends at 40,
    // while 35,35 is inside it.
    EXPECT_TRUE(PtInRegion(clip, 30, 50));
    EXPECT_FALSE(PtInRegion(clip, 35, 35));
    EndPaint(p, &ps);
    DeleteRgn(clip);
    // Moving the child exposes its old place in the parent and has the child painted at its new one.
    SetWindowPos(c, nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    HRGN parentUpdate = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(p, parentUpdate, 0);
    // 25,25 was under the child's old place and is now exposed; 10,10 was never covered and stays
    // valid.
    EXPECT_TRUE(PtInRegion(parentUpdate, 25, 25));
    EXPECT_FALSE(PtInRegion(parentUpdate, 10, 10));
    DeleteRgn(parentUpdate);
    ASSERT_TRUE(GetUpdateRect(c, &r, 0));
    // The whole 20 by 20 child is invalid after the move, although the parent has WS_CLIPCHILDREN.
    EXPECT_EQ(r, (RECT{0, 0, 20, 20}));
    DestroyWindow(p);
}

TEST_F(Tree, RegionsCombineAndRoundRectanglesCutTheCorners) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    struct Case {
        int op;
        int kind;
        RECT box;
        int area;
    };
    // Two 10 by 10 squares overlap in 5 by 5. AND keeps 25, OR gives 100 + 100 - 25 = 175, XOR
    // drops the overlap from both for 150, and DIFF takes it from the first for 75.
    const Case cases[] = {{RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 25},
                          {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 175},
                          {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 150},
                          {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 75}};
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, c.op), c.kind) << c.op;
        RECT box;
        GetRgnBox(d, &box);
        EXPECT_EQ(box, c.box) << c.op;
        int area = 0;
        // OR and XOR have the same box, so the area tells them apart. Adding up the rectangles
        // works because a region's rectangles do not overlap.
        for (const RECT& r : GetRegionRects(d))
            area += (r.right - r.left) * (r.bottom - r.top);
        EXPECT_EQ(area, c.area) << c.op;
    }
    // Right and bottom edges are exclusive, so 40,20 is the last pixel. The corner pixels are cut
    // away, while points along the straight edges such as 0,10 and 5,0 remain.
    HRGN round = CreateRoundRectRgn(0, 0, 41, 21, 10, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_FALSE(PtInRegion(round, 40, 20));
    EXPECT_TRUE(PtInRegion(round, 20, 10));
    EXPECT_TRUE(PtInRegion(round, 0, 10));
    EXPECT_TRUE(PtInRegion(round, 5, 0));
    RECT box;
    GetRgnBox(round, &box);
    EXPECT_EQ(box, (RECT{0, 0, 41, 21}));
    // A shaped, half-transparent window.
    HWND w = CreateWindowEx(WS_EX_LAYERED, testClass(), u"", WS_POPUP, 0, 0, 40, 20, nullptr, 0, nullptr);
    // With LWA_ALPHA alone the colour key is not applied; 128 of 255 is about half opaque.
    EXPECT_TRUE(SetLayeredWindowAttributes(w, 0, 128, LWA_ALPHA));
    BYTE alpha = 0;
    DWORD flags = 0;
    EXPECT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 128);
    EXPECT_EQ(flags, LWA_ALPHA);
    EXPECT_TRUE(SetWindowRgn(w, round, 1)); // the window owns the region now
    // The handle was handed over with the region and no longer works here, so `round` is missing
    // from the clean-up below.
    EXPECT_FALSE(PtInRegion(round, 20, 10));
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    // Copies the shape into a region the test owns, which stays valid after the window is
    // destroyed.
    EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 20, 10));
    DestroyWindow(w);
    for (HRGN h : {a, b, d, copy})
        EXPECT_TRUE(DeleteRgn(h));
    // A region handle can be deleted once; the second attempt is refused.
    EXPECT_FALSE(DeleteRgn(a));
}
