// The drawn menu bar: the strip a frame reserves at the top of its client area, and a table of
// keyboard and mouse navigation across the bar and into its popups with the messages the frame
// receives.
#include <thread>

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/menu_pvt.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"
#include "windowsystem/mfc/tests/translated_pump.h"

using namespace mfctest;

namespace {

/// A frame with the menu bar File (Open 100, Recent > 1100, Quit 107), Edit (Copy 201, Paste 202),
/// View (Original 301), Help (About 401); records the menu messages and commands.
class Frame : public CWnd {
public:
    // Builds the popups before the bar, because AppendMenu with MF_POPUP needs a finished handle.
    // Each Detach hands a handle to the parent menu, so the local CMenu's destructor no longer
    // destroys it.
    explicit Frame(const CRect& rect = CRect(100, 100, 700, 500)) {
        CreateEx(0, nullptr, u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect, nullptr, 0);
        CMenu bar, file, recent, edit, view, help;
        bar.CreateMenu();
        file.CreatePopupMenu();
        recent.CreatePopupMenu();
        recent.AppendMenu(MF_STRING, 1100, u"/photos/a.jpg");
        file.AppendMenu(MF_STRING, 100, u"&Open...\tCtrl+O");
        file.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(recent.Detach()), u"Open &Recent");
        file.AppendMenu(MF_STRING, 107, u"&Quit");
        edit.CreatePopupMenu();
        edit.AppendMenu(MF_STRING, 201, u"&Copy");
        edit.AppendMenu(MF_STRING, 202, u"&Paste");
        view.CreatePopupMenu();
        view.AppendMenu(MF_STRING, 301, u"&Original");
        help.CreatePopupMenu();
        help.AppendMenu(MF_STRING, 401, u"&About");
        // The handles are noted while the wrappers still hold them; after Detach the wrapper's
        // m_hMenu is null.
        names = {
            {file.m_hMenu, "file"}, {edit.m_hMenu, "edit"}, {view.m_hMenu, "view"}, {help.m_hMenu, "help"}};
        // The wrapper of this popup was detached above, so its handle is read back from position 1
        // of File.
        names[::GetSubMenu(file.m_hMenu, 1)] = "recent";
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.Detach()), u"&File");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(edit.Detach()), u"&Edit");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(view.Detach()), u"&View");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(help.Detach()), u"&Help");
        menu = bar.m_hMenu;
        SetMenu(&bar);
        names[menu] = "bar";
        // Without this the local wrapper would destroy the menu on leaving the constructor while
        // the window still uses it; the member `menu` keeps the handle for the destructor.
        bar.Detach();
    }
    // The window goes first, while the object is still a whole Frame and its WindowProc override
    // can take the messages of destruction.
    ~Frame() override {
        DestroyWindow();
        ::DestroyMenu(menu);
    }
    // Notes the messages of interest and passes every message on to CWnd, so recording does not
    // change how the frame behaves.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_ENTERMENULOOP:
            // The flag in wParam tells a popup tracked on its own from a menu bar; the bar's loops
            // give 0, hence "ENTERMENULOOP(0)" in the tables.
            log.push_back("ENTERMENULOOP(" + std::to_string(wParam) + ")");
            break;
        case WM_EXITMENULOOP:
            log.push_back("EXITMENULOOP(" + std::to_string(wParam) + ")");
            break;
        case WM_INITMENU:
            log.push_back("INITMENU(" + names[reinterpret_cast<HMENU>(wParam)] + ")");
            break;
        case WM_INITMENUPOPUP:
            // The low word of lParam is the position of the item that opens the popup: Edit is bar
            // item 1 and gives "INITMENUPOPUP(edit,1)". A handle missing from the map is logged
            // with an empty name.
            log.push_back("INITMENUPOPUP(" + names[reinterpret_cast<HMENU>(wParam)] + "," +
                          std::to_string(LOWORD(lParam)) + ")");
            break;
        case WM_COMMAND:
            // The low word is the item's id and the high word is 0 for a menu choice, so Open is
            // logged as "COMMAND(100,0)".
            log.push_back(commandCode(LOWORD(wParam), HIWORD(wParam)));
            break;
        default:
            break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    /// Alt+S stands for a key the program's accelerators take before the menu bar sees it.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_SYSKEYDOWN || msg->wParam != 'S')
            return 0;
        // The nonzero result tells the pump that the message is used up, so it is not dispatched
        // and this entry is the key's trace in the log.
        log.push_back("ACCELERATOR(S)");
        return 1;
    }
    // Hands out the log and leaves it empty, so that each case compares just the messages it
    // caused itself.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    // Searches the children afresh on each call instead of keeping the handle, which lets a test
    // see the strip disappear: after SetMenu(nullptr) the result is null.
    HWND bar() const {
        for (HWND c : GetChildWindows(m_hWnd)) {
            char16_t name[16] = {};
            if (GetClassName(c, name, 16) > 0 && std::u16string_view(name) == u"LmMenuBar")
                return c;
        }
        return nullptr;
    }
    /// The middle of bar item `item` (bar client coordinates).
    POINT itemCentre(int item) const {
        // Asks the hit test for every x at half the bar's height and takes the middle of the first
        // and last hit. An item that answers from 40 to 79 gives (40 + 79) / 2 = 59. With no hit
        // both ends stay -1.
        HWND b = bar();
        RECT r{};
        ::GetClientRect(b, &r);
        int first = -1, last = -1;
        for (int x = 0; x < r.right; ++x)
            if (afx_detail::menuBarItemAt(b, POINT{x, r.bottom / 2}) == item) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return POINT{(first + last) / 2, r.bottom / 2};
    }

    // The bar's handle, kept after its wrapper let go of it; destroying it also destroys the
    // popups attached to it.
    HMENU menu = nullptr;
    // Readable names for the handles, whose values differ from run to run and could not stand in a
    // table.
    std::map<HMENU, std::string> names;
    std::vector<std::string> log;
};

/// A key event of a case: a key down (Alt held: WM_SYSKEYDOWN) or Alt's release alone.
struct Key {
    // WM_KEYDOWN, WM_SYSKEYDOWN or WM_SYSKEYUP; the tests derive the Alt bit of lParam from it
    // when they post the event.
    UINT message;
    int key;
};
constexpr Key down(int key) {
    return {WM_KEYDOWN, key};
}
// Also serves for the press of Alt itself, with VK_MENU as the key, since that press arrives as a
// system key too.
constexpr Key altDown(int key) {
    return {WM_SYSKEYDOWN, key};
}
constexpr Key kAltUp{WM_SYSKEYUP, VK_MENU};

} // namespace

// Measures the strip on a 96-DPI monitor, after a change of width, on a 144-DPI monitor and after
// the menu is taken away.
TEST(MenuBar, TheFrameReservesAStripAtTheTopOfItsClientArea) {
    const gallery::SimulatedMonitors monitors{96, 144};
    Frame frame;
    HWND bar = frame.bar();
    ASSERT_NE(bar, nullptr);
    // The margin grows with the DPI: 6 pixels at 96 become 6 * 144 / 96 = 9 at 144, the number
    // added in the check further down.
    const int height96 = afx_detail::lineHeight(afx_detail::uiFontForDpi(96)) + 6;
    EXPECT_EQ(GetMenuBarHeight(frame.m_hWnd), height96);
    CRect client, below, strip;
    frame.GetClientRect(&client);
    ::GetFrameClientRect(frame.m_hWnd, &below);
    ::GetWindowRect(bar, &strip);
    // GetWindowRect answers in screen coordinates; in the frame's client coordinates the strip
    // must begin at 0,0.
    frame.ScreenToClient(&strip);
    // The strip lies inside the ordinary client area, which keeps its full height.
    // GetFrameClientRect is the call that leaves the strip out and so starts at height96.
    EXPECT_EQ(strip, CRect(0, 0, client.right, height96));
    EXPECT_EQ(below, CRect(0, height96, client.right, client.bottom));

    frame.MoveWindow(100, 100, 800, 500, 1);
    ::GetWindowRect(bar, &strip);
    // The frame has grown from 600 to 800 pixels, so the client rectangle read earlier no longer
    // applies.
    frame.GetClientRect(&client);
    EXPECT_EQ(strip.Width(), client.Width()) << "the strip follows the frame's width";
    // On the 144-DPI monitor the strip is as high as the UI font of that DPI asks.
    frame.MoveWindow(monitors.left(1) + 100, 100, 800, 500, 1);
    // Lets the frame handle what the move to the other monitor left in its queue before the height
    // is read.
    PumpWaitingMessages();
    EXPECT_EQ(GetMenuBarHeight(frame.m_hWnd), afx_detail::lineHeight(afx_detail::uiFontForDpi(144)) + 9);

    // Without a menu the strip's window is gone, its height is 0 and the two client rectangles are
    // equal again.
    frame.SetMenu(nullptr);
    EXPECT_EQ(frame.bar(), nullptr);
    EXPECT_EQ(GetMenuBarHeight(frame.m_hWnd), 0);
    ::GetFrameClientRect(frame.m_hWnd, &below);
    frame.GetClientRect(&client);
    EXPECT_EQ(below, client);
}

// Queues all keys of a case before pumping. The first keys start the menu's loop inside the pump,
// and that loop then reads the remaining keys from the same queue. One frame serves all cases, so
// each of them must end with the menu closed.
TEST(MenuBar, KeyboardNavigationTable) {
    Frame frame;
    struct Case {
        const char* what;
        std::vector<Key> keys;
        std::vector<std::string> log; // after ENTERMENULOOP(0) and INITMENU(bar)
    };
    // The loop ends before the choice is delivered, so this entry stands ahead of COMMAND in the
    // cases that choose something.
    const std::string exit = "EXITMENULOOP(0)";
    // Moving along the bar logs nothing until a popup opens. In the second case Alt selects File,
    // Right goes to Edit, Enter opens it with Copy selected, Down goes to Paste and the last Enter
    // sends 202. In the Escape case, Left moves on the bare bar and leaves no entry.
    const Case cases[] = {
        {"F10 selects File; Down opens it at its first item; Enter chooses",
         {down(VK_F10), down(VK_DOWN), down(VK_RETURN)},
         {"INITMENUPOPUP(file,0)", exit, "COMMAND(100,0)"}},
        {"Alt alone selects the bar; Right moves to Edit; Enter opens it",
         {altDown(VK_MENU), kAltUp, down(VK_RIGHT), down(VK_RETURN), down(VK_DOWN), down(VK_RETURN)},
         {"INITMENUPOPUP(edit,1)", exit, "COMMAND(202,0)"}},
        {"Right in an open popup moves to the next bar item's popup",
         {down(VK_F10), down(VK_DOWN), down(VK_RIGHT), down(VK_RETURN)},
         {"INITMENUPOPUP(file,0)", "INITMENUPOPUP(edit,1)", exit, "COMMAND(201,0)"}},
        {"Left from the first item's popup wraps to the last",
         {down(VK_F10), down(VK_DOWN), down(VK_LEFT), down(VK_RETURN)},
         {"INITMENUPOPUP(file,0)", "INITMENUPOPUP(help,3)", exit, "COMMAND(401,0)"}},
        {"Right on an item with a submenu opens the submenu",
         {down(VK_F10), down(VK_DOWN), down(VK_DOWN), down(VK_RIGHT), down(VK_RETURN)},
         {"INITMENUPOPUP(file,0)", "INITMENUPOPUP(recent,1)", exit, "COMMAND(1100,0)"}},
        {"Escape steps back to the bar, Left moves there, Escape leaves",
         {down(VK_F10), down(VK_DOWN), down(VK_ESCAPE), down(VK_LEFT), down(VK_ESCAPE)},
         {"INITMENUPOPUP(file,0)", exit}},
        {"Alt with an access key opens its item",
         {altDown('V'), down(VK_RETURN)},
         {"INITMENUPOPUP(view,2)", exit, "COMMAND(301,0)"}},
        {"an access key of the selected bar opens its item",
         {down(VK_F10), down('H'), down(VK_RETURN)},
         {"INITMENUPOPUP(help,3)", exit, "COMMAND(401,0)"}},
        {"an access key inside the popup chooses its item",
         {down(VK_F10), down(VK_DOWN), down('Q')},
         {"INITMENUPOPUP(file,0)", exit, "COMMAND(107,0)"}},
        {"Alt leaves from an open popup",
         {down(VK_F10), down(VK_DOWN), altDown(VK_MENU), kAltUp},
         {"INITMENUPOPUP(file,0)", exit}},
        {"F10 leaves the selected bar", {down(VK_F10), down(VK_RIGHT), down(VK_F10)}, {exit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bit 29 of lParam says that Alt is held; it is set for the system-key messages and left
        // clear for plain key downs.
        for (const Key& k : c.keys)
            ::PostMessage(frame.m_hWnd, k.message, static_cast<WPARAM>(k.key),
                          k.message == WM_KEYDOWN ? 0 : 1 << 29);
        ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0); // a menu left open would end here
        mfctest::pumpTranslated();
        std::vector<std::string> expected = {"ENTERMENULOOP(0)", "INITMENU(bar)"};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(frame.take(), expected);
        // A popup window still standing here would take the keys of the next case.
        EXPECT_EQ(gallery::findOwnTopLevel(u"LmMenuPopup"), nullptr);
    }
    // Alt pressed together with another key is no bar selection, also when an accelerator took that key
    // (the keys typed next must reach the window, not the bar), nor is Shift+F10.
    for (const Key& k : {altDown(VK_MENU), altDown('X'), kAltUp, altDown(VK_MENU), altDown('S'), kAltUp})
        ::PostMessage(frame.m_hWnd, k.message, static_cast<WPARAM>(k.key), 1 << 29);
    ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0);
    mfctest::pumpTranslated();
    // Neither sequence may start the menu's loop, which would show as ENTERMENULOOP. Alt+X leaves
    // no entry, and Alt+S leaves the one made by PreTranslateMessage.
    EXPECT_EQ(frame.take(), std::vector<std::string>{"ACCELERATOR(S)"});
    // Shift is set as key state and not posted, because F10's own message does not say whether
    // Shift is down. The state is cleared afterwards so that it does not reach later tests.
    keysDown({VK_SHIFT});
    ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_F10, 0);
    mfctest::pumpTranslated();
    keysDown({});
    EXPECT_TRUE(frame.take().empty());
}

// Splits Alt's press, what happens in between and Alt's release into separate pumps, so that each
// case can put its disturbance before the press is read or after it.
TEST(MenuBar, AltReleaseSelectsTheBarOnlyAfterThePressTheWindowSaw) {
    // Time moves only when the test advances it, so the order of a key press and a focus change is
    // under the test's control.
    auto clock = std::make_shared<ManualClock>(1000);
    SetMessageClock(clock);
    Frame frame;
    CWnd other;
    other.CreateEx(0, nullptr, u"Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(150, 150, 450, 350), nullptr,
                   0);
    auto post = [](HWND to, Key k) {
        ::PostMessage(to, k.message, static_cast<WPARAM>(k.key), k.message == WM_KEYDOWN ? 0 : 1 << 29);
    };
    // Leaves the frame with the focus it had before; the fact that it was away for a moment is
    // what must cancel the selection.
    const auto focusAway = [&] {
        other.SetFocus();
        frame.SetFocus();
    };
    struct Case {
        const char* what;
        HWND pressedIn;
        std::function<void()> beforeRead; // after Alt's press arrived, before it is read
        std::function<void()> between;    // after Alt's press has been read, before its release
        // True when Alt's release must select the bar; otherwise the frame's log has to stay
        // empty.
        bool selects;
    };
    const Case cases[] = {
        {"pressed and released in the frame", frame.m_hWnd, [] {}, [] {}, true},
        {"pressed in another window (a dialog Alt+F4 closed) and released in the frame", other.m_hWnd, [] {},
         [] {}, false},
        {"another key between", frame.m_hWnd, [] {}, [&] { post(frame.m_hWnd, down(VK_SHIFT)); }, false},
        {"a click between", frame.m_hWnd, [] {},
         [&] { ::PostMessage(frame.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 200)); }, false},
        {"the focus went to another window and came back", frame.m_hWnd, [] {}, focusAway, false},
        {"the focus moved after the press arrived and before it was read (the dialog closed first)",
         frame.m_hWnd,
         [&] {
             // Puts the focus change at 1005, after the press posted at 1000. With equal times the
             // two could not be told apart by time.
             clock->advance(5);
             focusAway();
         },
         [] {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the focus in the frame, whatever the case before did with it.
        frame.SetFocus();
        post(c.pressedIn, altDown(VK_MENU));
        c.beforeRead();
        mfctest::pumpTranslated();
        c.between();
        // What `between` posted is handled here, before Alt's release enters the queue.
        mfctest::pumpTranslated();
        post(frame.m_hWnd, kAltUp);
        ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0); // ends a bar selection
        mfctest::pumpTranslated();
        // No INITMENUPOPUP belongs here: releasing Alt selects the bar without opening a popup,
        // and WM_CANCELMODE then ends the loop.
        const std::vector<std::string> selected = {"ENTERMENULOOP(0)", "INITMENU(bar)", "EXITMENULOOP(0)"};
        EXPECT_EQ(frame.take(), c.selects ? selected : std::vector<std::string>{});
    }
    other.DestroyWindow();
    // Takes the manual clock out again, so that later tests do not run on a time that stands
    // still.
    SetMessageClock(nullptr);
}

// Posts presses and moves to the bar and reaches into the popup through actions that run in the
// menu's loop, since the popup does not exist before that loop has opened it.
TEST(MenuBar, MouseNavigationTable) {
    Frame frame;
    HWND bar = frame.bar();
    ASSERT_NE(bar, nullptr);
    // The point is worked out now, with the menu closed, but the message is read later in the
    // pump.
    auto press = [&](int item) {
        const POINT p = frame.itemCentre(item);
        ::PostMessage(bar, WM_LBUTTONDOWN, MK_LBUTTON, at(p.x, p.y));
    };
    auto hover = [&](int item) {
        const POINT p = frame.itemCentre(item);
        ::PostMessage(bar, WM_MOUSEMOVE, 0, at(p.x, p.y));
    };
    // Clicks an item of the open popup (row `row`), from inside the menu's loop.
    LoopAction inLoop;
    auto clickRow = [&](int row) {
        inLoop.post([row] {
            // Looked up when the action runs, so after several hovers it finds the popup that is
            // open by then.
            HWND popup = gallery::findOwnTopLevel(u"LmMenuPopup");
            // A row is the text's line height plus 8, below a 2-pixel edge. If h were 24, row 1
            // would be hit at 2 + 24 + 12 = 38. The move comes first because a release without one
            // chooses nothing.
            const int h = afx_detail::lineHeight() + 8;
            ::PostMessage(popup, WM_MOUSEMOVE, 0, at(20, 2 + row * h + h / 2));
            ::PostMessage(popup, WM_LBUTTONUP, 0, at(20, 2 + row * h + h / 2));
            ::PostMessage(popup, WM_CANCELMODE, 0, 0); // a menu left open would end here
        });
    };
    struct Case {
        const char* what;
        std::function<void()> act; // ends with a WM_CANCELMODE after its last step
        std::vector<std::string> log;
    };
    // Ends the menu in the cases that do not finish with clickRow, which posts its own
    // WM_CANCELMODE.
    const auto guard = [&] { ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0); };
    const std::string exit = "EXITMENULOOP(0)";
    // In the hover case the pointer jumps from Edit to Help, so View's popup is never opened or
    // logged. In the Escape case the bar is still at File, Right goes to Edit, Down opens it and
    // Enter takes Copy, 201.
    const Case cases[] = {
        {"a press opens the item's popup, a click in it chooses",
         [&] {
             press(1);
             clickRow(1);
         },
         {"INITMENUPOPUP(edit,1)", exit, "COMMAND(202,0)"}},
        {"moving across the bar moves the open popup",
         [&] {
             press(0);
             hover(1);
             hover(3);
             clickRow(0);
         },
         {"INITMENUPOPUP(file,0)", "INITMENUPOPUP(edit,1)", "INITMENUPOPUP(help,3)", exit, "COMMAND(401,0)"}},
        {"moving over the open item itself changes nothing",
         [&] {
             press(2);
             hover(2);
             clickRow(0);
         },
         {"INITMENUPOPUP(view,2)", exit, "COMMAND(301,0)"}},
        {"a press outside the popup closes the menu",
         [&] {
             press(0);
             ::PostMessage(frame.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at(300, 200));
             guard();
         },
         {"INITMENUPOPUP(file,0)", exit}},
        {"Escape in a popup opened by the mouse steps back to the selected bar",
         [&] {
             press(0);
             ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
             ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_RIGHT, 0);
             ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
             ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
             guard();
         },
         {"INITMENUPOPUP(file,0)", "INITMENUPOPUP(edit,1)", exit, "COMMAND(201,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This call just queues work; the menu opens and closes inside the pump that follows.
        c.act();
        mfctest::pumpTranslated();
        std::vector<std::string> expected = {"ENTERMENULOOP(0)", "INITMENU(bar)"};
        expected.insert(expected.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(frame.take(), expected);
        EXPECT_EQ(gallery::findOwnTopLevel(u"LmMenuPopup"), nullptr);
    }
}

namespace {

// Lies in the WM_APP range, which is left to applications, so it cannot be taken for a system
// message.
constexpr UINT kRequest = WM_APP + 7;

/// An application whose thread runs each kind of nested loop with a thread message waiting in it (a
/// request to end the program while the user has the menu bar selected, a menu open, a dialog up or a
/// wait running), and notes which loops handed it to the application's message map.
class NestedLoops : public CWinApp {
public:
    // Constructing a CWinApp makes it the application that AfxWinMain runs, so the object must
    // exist before that call.
    NestedLoops() : CWinApp(u"LmNestedLoops") {}
    // The whole test runs in here, on the thread of AfxWinMain. Each block queues what opens a
    // loop, then the request, then the message that ends the loop, and that order puts the request
    // inside the loop.
    BOOL InitInstance() override {
        Frame frame;
        // Each loop reads the request and then WM_CANCELMODE or WM_CLOSE, which ends it whether the
        // request reached the thread or not.
        const auto request = [&](const char* loop) {
            // Set before posting and changed again only after the loop has ended, so OnRequest
            // finds the name of the loop that was running.
            current = loop;
            ::PostThreadMessage(m_nThreadID, kRequest, 0, 0);
        };
        // The menu bar selected by Alt.
        ::PostMessage(frame.m_hWnd, WM_SYSKEYDOWN, VK_MENU, 1 << 29);
        ::PostMessage(frame.m_hWnd, WM_SYSKEYUP, VK_MENU, 1 << 29);
        // Must stand between Alt's release and WM_CANCELMODE; posted later, it would be read after
        // the bar's loop had ended.
        request("the selected menu bar");
        ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0);
        mfctest::pumpTranslated();
        // A popup of the bar open.
        ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_F10, 0);
        ::PostMessage(frame.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
        request("an open menu");
        ::PostMessage(frame.m_hWnd, WM_CANCELMODE, 0, 0);
        mfctest::pumpTranslated();
        // A dialog's loop with no pre-translation of its own.
        CWnd dialog;
        dialog.CreateEx(0, nullptr, u"Dialog", WS_POPUP | WS_CAPTION, CRect(200, 200, 400, 300), &frame, 0);
        // Waits in the thread's queue until RunModalLoop reads it. The WM_CLOSE behind it closes
        // the dialog, and with that the loop returns.
        request("a dialog");
        dialog.PostMessage(WM_CLOSE);
        ::RunModalLoop(dialog.m_hWnd);
        // A wait that pumps.
        request("a busy wait");
        PumpWaitingMessages();
        // Taken while the frame still exists; it is a local of this function and goes away on
        // return.
        menus = frame.take();
        // Zero makes AfxWinMain finish without entering the application's main message loop.
        return 0;
    }
    // Notes the loop by name. A loop that dropped the thread message would leave its name out of
    // the list.
    void OnRequest(WPARAM, LPARAM) { reached.push_back(current); }
    const char* current = "";
    std::vector<std::string> reached;
    std::vector<std::string> menus; ///< the frame's menu messages
    DECLARE_MESSAGE_MAP()
};

// A thread message has no window to be dispatched to, so it can reach the handler only through the
// application's own map.
BEGIN_MESSAGE_MAP(NestedLoops, CWinApp)
afx::onThreadMessage(kRequest, &NestedLoops::OnRequest), END_MESSAGE_MAP()

} // namespace

TEST(MenuBar, AThreadMessageReachesTheApplicationFromEveryNestedLoop) {
    NestedLoops app;
    // The application gets a thread and message queue of its own; the join ends that thread before
    // its results are read here.
    std::thread([] { AfxWinMain(0, nullptr); }).join();
    EXPECT_EQ(app.reached,
              (std::vector<std::string>{"the selected menu bar", "an open menu", "a dialog", "a busy wait"}));
    const std::string enter = "ENTERMENULOOP(0)", init = "INITMENU(bar)", exit = "EXITMENULOOP(0)";
    // The first three entries come from Alt selecting the bar, the other four from F10 and Down.
    // The dialog and the wait add no menu message.
    EXPECT_EQ(app.menus,
              (std::vector<std::string>{enter, init, exit, enter, init, "INITMENUPOPUP(file,0)", exit}))
        << "the bar was selected, then its File menu opened";
}
