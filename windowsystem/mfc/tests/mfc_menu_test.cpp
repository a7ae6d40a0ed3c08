// Menus as data and the popup tracking loop: keyboard navigation through submenus, greyed and
// separator items, access keys, WM_INITMENUPOPUP before each popup, TPM_RETURNCMD, and the mouse.
#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

/// The owner of the tracked menus: records the menu messages and posted commands.
class MenuOwner : public CWnd {
public:
    // The window must exist before tracking starts, because its queue feeds the menu's loop and it
    // receives the menu's messages.
    MenuOwner() {
        CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(100, 100, 600, 500), nullptr,
                 0);
    }
    ~MenuOwner() override { DestroyWindow(); }
    // Records the messages and then hands them to CWnd unchanged. The preparation hook runs inside
    // WM_INITMENUPOPUP, before the popup is shown, so changes it makes to the menu are already
    // visible in it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_ENTERMENULOOP:
            log.push_back("ENTERMENULOOP");
            break;
        case WM_EXITMENULOOP:
            log.push_back("EXITMENULOOP");
            break;
        case WM_INITMENUPOPUP:
            log.push_back("INITMENUPOPUP(" + names[reinterpret_cast<HMENU>(wParam)] + "," +
                          std::to_string(LOWORD(lParam)) + ")");
            // The hook is empty unless a test sets it, and calling an empty std::function would
            // throw.
            if (onInit)
                onInit(reinterpret_cast<HMENU>(wParam));
            break;
        case WM_COMMAND:
            log.push_back("COMMAND(" + std::to_string(LOWORD(wParam)) + "," + std::to_string(HIWORD(wParam)) +
                          ")");
            break;
        default:
            break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Empties the log on the way out, so the next tracking starts with a clean record.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    std::map<HMENU, std::string> names;
    std::function<void(HMENU)> onInit;
};

/// File: Open (100), Open Recent > (1100, 1101), separator, Save (102, greyed), &Batch (105),
/// separator, &Quit (107).
struct FileMenu {
    // Detach passes the submenu to File, which from then on destroys it; the member `recent` is
    // left empty. That is why sub() asks File for the handle.
    FileMenu() {
        file.CreatePopupMenu();
        recent.CreatePopupMenu();
        recent.AppendMenu(MF_STRING, 1100, u"/photos/a.jpg");
        recent.AppendMenu(MF_STRING, 1101, u"/photos/b.jpg");
        file.AppendMenu(MF_STRING, 100, u"Open\u2026\tCtrl+O");
        file.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(recent.Detach()), u"Open Recent");
        file.AppendMenu(MF_SEPARATOR);
        file.AppendMenu(MF_STRING | MF_GRAYED, 102, u"Save\tCtrl+S");
        file.AppendMenu(MF_STRING, 105, u"&Batch\u2026");
        file.AppendMenu(MF_SEPARATOR);
        file.AppendMenu(MF_STRING, 107, u"&Quit\tAlt+F4");
    }
    // Valid while Open Recent is at position 1; once that item is removed, another item or nothing
    // is found there.
    HMENU sub() const { return ::GetSubMenu(file.m_hMenu, 1); }
    CMenu file, recent;
};

// Meant to be called before TrackPopupMenu, which does not return until its loop ends and finds
// these keys waiting.
void postKeys(HWND to, const std::vector<int>& keys) {
    for (int k : keys)
        ::PostMessage(to, WM_KEYDOWN, static_cast<WPARAM>(k), 0);
}

} // namespace

TEST(Menu, ItemsStatesAndInfo) {
    FileMenu m;
    // Separators count as items: Open, Open Recent, separator, Save, Batch, separator and Quit
    // make 7.
    EXPECT_EQ(m.file.GetMenuItemCount(), 7);
    EXPECT_EQ(m.file.GetMenuItemID(0), 100u);
    EXPECT_EQ(m.file.GetMenuItemID(1), static_cast<UINT>(-1)) << "a submenu";
    EXPECT_EQ(m.file.GetMenuItemID(2), 0u) << "a separator";
    // For a submenu the high byte of the state holds its number of items, here 2, and the low byte
    // the flags.
    EXPECT_EQ(m.file.GetMenuState(1, MF_BYPOSITION), MF_POPUP | (2u << 8));
    EXPECT_EQ(m.file.GetMenuState(102, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(m.file.GetMenuState(1101, MF_BYCOMMAND), 0u) << "found in the submenu";
    EXPECT_EQ(m.file.GetMenuState(999, MF_BYCOMMAND), static_cast<UINT>(-1));
    // These calls return the state before the change, so the greyed item answers MF_GRAYED while
    // it is being enabled.
    EXPECT_EQ(m.file.EnableMenuItem(102, MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(m.file.CheckMenuItem(105, MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(m.file.CheckMenuItem(105, MF_UNCHECKED), MF_CHECKED);
    CString text;
    EXPECT_EQ(m.file.GetMenuString(0, text, MF_BYPOSITION), 12);
    EXPECT_EQ(text.str(), u"Open\u2026\tCtrl+O");

    // Radio marks across a range; items inserted by command go before that item.
    CMenu view;
    view.CreatePopupMenu();
    for (UINT id : {300u, 301u, 302u})
        view.AppendMenu(MF_STRING, id, u"View");
    // Goes in before command 301, which gives 300, separator, 301, 302; position 1 then has the
    // separator's id 0.
    view.InsertMenu(301, MF_BYCOMMAND | MF_SEPARATOR);
    EXPECT_EQ(view.GetMenuItemID(1), 0u);
    // Marks 301 and takes the mark from the rest of the range 300 to 302.
    EXPECT_TRUE(view.CheckMenuRadioItem(300, 302, 301, MF_BYCOMMAND));
    MENUITEMINFO info;
    info.fMask = MIIM_FTYPE | MIIM_STATE;
    view.GetMenuItemInfo(301, &info);
    EXPECT_EQ(info.fType & MFT_RADIOCHECK, MFT_RADIOCHECK);
    EXPECT_EQ(info.fState & MFS_CHECKED, MFS_CHECKED);
    EXPECT_EQ(view.GetMenuState(300, MF_BYCOMMAND) & MF_CHECKED, 0u);

    // Menu-wide style, also for submenus; removing keeps a submenu, deleting destroys it.
    MENUINFO mi;
    mi.fMask = MIM_STYLE | MIM_APPLYTOSUBMENUS;
    mi.dwStyle = MNS_NOCHECK;
    EXPECT_TRUE(m.file.SetMenuInfo(&mi));
    MENUINFO got;
    got.fMask = MIM_STYLE;
    ::GetMenuInfo(m.sub(), &got);
    EXPECT_EQ(got.dwStyle, MNS_NOCHECK);
    // Kept in a variable because sub() can no longer find the popup by position once its item is
    // removed.
    HMENU sub = m.sub();
    EXPECT_TRUE(m.file.RemoveMenu(1, MF_BYPOSITION));
    EXPECT_TRUE(::IsMenu(sub));
    m.file.InsertMenu(1, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Open Recent");
    EXPECT_TRUE(m.file.DeleteMenu(1, MF_BYPOSITION));
    EXPECT_FALSE(::IsMenu(sub));
    // A handle that belongs to no menu must make the call fail.
    EXPECT_FALSE(::AppendMenu(reinterpret_cast<HMENU>(static_cast<uintptr_t>(12345)), MF_STRING, 1, u"x"));
}

// Posts the keys first and then tracks; TrackPopupMenu blocks until they have chosen an item or
// closed the menu.
TEST(Menu, TrackingWithTheKeyboardTable) {
    MenuOwner owner;
    struct Case {
        const char* what;
        std::vector<int> keys;
        UINT flags;
        // With TPM_RETURNCMD this is the chosen id, or 0 if the menu was dismissed; without it, 1
        // for success, and the id arrives in WM_COMMAND.
        BOOL result;
        std::vector<std::string> log;
    };
    const std::vector<std::string> rootOnly = {"ENTERMENULOOP", "INITMENUPOPUP(file,0)", "EXITMENULOOP"};
    // In the second case Down goes to Open, Open Recent and, past the separator, Save. Enter on
    // the greyed Save is refused and the menu stays open, so the next Down reaches Batch and Enter
    // returns 105. In the case with Left, the selection is back on Open Recent, and Up leads to
    // Open, 100.
    const Case cases[] = {
        {"Down picks the first item", {VK_DOWN, VK_RETURN}, TPM_RETURNCMD, 100, rootOnly},
        {"the separator and the greyed item are passed over or refused",
         {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_RETURN},
         TPM_RETURNCMD,
         105,
         rootOnly},
        {"Up from nothing wraps to the last item", {VK_UP, VK_RETURN}, TPM_RETURNCMD, 107, rootOnly},
        {"Right opens the submenu at its first item",
         {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN},
         TPM_RETURNCMD,
         1101,
         {"ENTERMENULOOP", "INITMENUPOPUP(file,0)", "INITMENUPOPUP(recent,1)", "EXITMENULOOP"}},
        {"Escape closes the submenu first, then the menu",
         {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE, VK_ESCAPE},
         TPM_RETURNCMD,
         0,
         {"ENTERMENULOOP", "INITMENUPOPUP(file,0)", "INITMENUPOPUP(recent,1)", "EXITMENULOOP"}},
        {"Left closes the submenu",
         {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN},
         TPM_RETURNCMD,
         100,
         {"ENTERMENULOOP", "INITMENUPOPUP(file,0)", "INITMENUPOPUP(recent,1)", "EXITMENULOOP"}},
        {"an access key chooses its item", {'Q'}, TPM_RETURNCMD, 107, rootOnly},
        {"without TPM_RETURNCMD the choice is posted as WM_COMMAND",
         {'B'},
         0,
         1,
         {"ENTERMENULOOP", "INITMENUPOPUP(file,0)", "EXITMENULOOP", "COMMAND(105,0)"}},
        {"TPM_NONOTIFY sends no WM_INITMENUPOPUP",
         {VK_DOWN, VK_RETURN},
         TPM_RETURNCMD | TPM_NONOTIFY,
         100,
         {"ENTERMENULOOP", "EXITMENULOOP"}},
    };
    for (const Case& c : cases) {
        FileMenu m;
        // Every case builds a new menu with new handles, so the names are assigned again.
        owner.names = {{m.file.m_hMenu, "file"}, {m.sub(), "recent"}};
        postKeys(owner.m_hWnd, c.keys);
        const BOOL r = m.file.TrackPopupMenu(c.flags, 200, 200, &owner);
        // The choice is posted, not sent, so WM_COMMAND reaches the log only when the queue is
        // pumped after tracking.
        PumpWaitingMessages();
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(owner.take(), c.log) << c.what;
        EXPECT_EQ(gallery::findOwnTopLevel(u"LmMenuPopup"), nullptr) << c.what;
    }
}

TEST(Menu, TheOwnerPreparesEachPopupAndTheMouseChooses) {
    MenuOwner owner;
    LoopAction inLoop;
    FileMenu m;
    owner.names = {{m.file.m_hMenu, "file"}, {m.sub(), "recent"}};
    // The owner greys Open and appends a third recent file when the popups open.
    owner.onInit = [&](HMENU menu) {
        // The first tracking never opens the submenu, because Enter is refused on the greyed Open.
        // The item 1102 is therefore appended just once, during the second tracking.
        if (menu == m.file.m_hMenu)
            ::EnableMenuItem(menu, 100, MF_GRAYED);
        else
            ::AppendMenu(menu, MF_STRING, 1102, u"/photos/c.jpg");
    };
    postKeys(owner.m_hWnd, {VK_DOWN, VK_RETURN, VK_ESCAPE});
    EXPECT_EQ(m.file.TrackPopupMenu(TPM_RETURNCMD, 200, 200, &owner), 0)
        << "Open is greyed: Enter does nothing";
    owner.take();

    // The mouse: moving over "Open Recent" opens it; releasing over its third item chooses it.
    auto popupOwnedBy = [](HWND owner) -> HWND {
        // The owner tells the popups apart: the first level belongs to the tracking window, and a
        // submenu belongs to the popup it opened from.
        for (HWND h = gallery::findOwnTopLevel(u"LmMenuPopup"); h;
             h = gallery::findOwnTopLevel(u"LmMenuPopup", h))
            if (::GetWindow(h, GW_OWNER) == owner)
                return h;
        return nullptr;
    };
    std::vector<RECT> popups;
    // Runs once the root popup is open and moves to the middle of its second row: 2 pixels of
    // edge, one whole row and half of the next.
    inLoop.post([&] {
        HWND root = popupOwnedBy(owner.m_hWnd);
        const int row = afx_detail::lineHeight() + 8;
        ::PostMessage(root, WM_MOUSEMOVE, 0, at(20, 2 + row + row / 2));
        // A second action is needed because the submenu opens only after the move above has been
        // handled. It copies `root` and `row`, since the outer action has returned by the time it
        // runs.
        inLoop.post([&, root, row] {
            HWND sub = popupOwnedBy(root);
            for (HWND h : {root, sub}) {
                RECT r{};
                ::GetWindowRect(h, &r);
                popups.push_back(r);
            }
            // Without the submenu the loop would wait: Escape then ends it.
            if (!sub)
                ::PostMessage(owner.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
            ::PostMessage(sub, WM_MOUSEMOVE, 0, at(20, 2 + 2 * row + row / 2));
            ::PostMessage(sub, WM_LBUTTONUP, 0, at(20, 2 + 2 * row + row / 2));
        });
    });
    // With these flags the point 400,400 is the lower right corner of the popup and not its upper
    // left.
    EXPECT_EQ(m.file.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 400, 400, &owner),
              1102);
    // Stops here if a rectangle is missing, before the list is indexed below.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].right, 400) << "right-aligned";
    EXPECT_EQ(popups[0].bottom, 400) << "bottom-aligned";
    // Allows the submenu to overlap its parent's edge by up to 5 pixels.
    EXPECT_GE(popups[1].left, popups[0].right - 5) << "the submenu opens beside its item";
    // A release without a move first is the press that opened the menu: nothing is chosen then.
    inLoop.post([&] {
        HWND root = popupOwnedBy(owner.m_hWnd);
        ::PostMessage(root, WM_LBUTTONUP, 0, at(20, 5));
        ::PostMessage(owner.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    });
    EXPECT_EQ(m.file.TrackPopupMenu(TPM_RETURNCMD, 200, 200, &owner), 0);
}
