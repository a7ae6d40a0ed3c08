// The menu combo box and the folder combo box: adding strings and the current choice, the menu's
// items, checks, separators and placement, choosing from the menu, auto-fit, the folder history
// (trailing separators, case, the limit, vanished folders, restoring), the select-folder command
// with the folder chooser, and the drawing colours.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/combos/FolderComboBox.h"
#include "controls/panels/DockablePanel.h"
#include "controls/panels/SubPanel.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxThread.h"

using namespace PECTRL;
using ctrltest::ScratchFolder;
using ctrltest::SimulatedMonitors;

namespace {

/// A parent that counts CBN_SELCHANGE from its combo boxes.
class Parent : public CBaseWnd {
public:
    // For WM_COMMAND the high word of wParam is the notification, the low word the control's id,
    // and lParam the handle of the sender. The message still goes on to the base class after being
    // counted.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
            ++changes;
            lastId = LOWORD(wParam);
            lastSender = reinterpret_cast<HWND>(lParam);
        }
        return CBaseWnd::WindowProc(message, wParam, lParam);
    }
    int changes = 0;
    UINT lastId = 0;
    HWND lastSender = nullptr;
};

/// What the open menu held and where it opened.
struct MenuSeen {
    // Runs in step with the ids, separators included, so an index into either is a position in the
    // menu.
    std::vector<CString> texts; ///< "-" for separators
    std::vector<UINT> ids;
    // Stays -1 when no item is checked.
    int checked = -1; ///< position of the checked item
    RECT popup{};
};

/// Clicks a combo box and answers its menu with `command` (0: dismissed), recording the menu.
MenuSeen clickAndChoose(CMenuComboBox& combo, UINT_PTR command) {
    // The menu is tracked while the click is being handled, so nothing after the click could look
    // at it while open. A helper window therefore gets a message posted beforehand, reads the menu
    // when the tracking delivers it, and ends the tracking. Its window procedure is a lambda
    // without captures, so it reaches the current call's data through these statics.
    static MenuSeen* target = nullptr;
    static UINT_PTR answer = 0;
    static CMenuComboBox* current = nullptr;
    // The initializer runs on the first call only; registering the same class name again would
    // fail.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != WM_APP)
                return DefWindowProc(h, m, w, l);
            // Walks all top-level windows of the menu's class, each search continuing after the
            // previous hit, because a popup window may exist without being visible.
            for (HWND p = FindWindowEx(nullptr, nullptr, u"LmMenuPopup", nullptr); p;
                 p = FindWindowEx(nullptr, p, u"LmMenuPopup", nullptr))
                if (IsWindowVisible(p)) {
                    // Position and items are read before the tracking ends, as the menu does not
                    // outlast it.
                    GetWindowRect(p, &target->popup);
                    CMenu& menu = current->PopupMenu();
                    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
                        CString text;
                        const UINT state = menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
                        if (state & MF_SEPARATOR)
                            text = u"-";
                        else
                            menu.GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
                        if (state & MF_CHECKED)
                            target->checked = i;
                        target->texts.push_back(text);
                        target->ids.push_back(menu.GetMenuItemID(i));
                    }
                    // Ends the tracking as if this command had been chosen; 0 stands for a
                    // dismissed menu.
                    EndTrackPopupLoop(p, answer);
                    break;
                }
            return 0;
        };
        wc.lpszClassName = u"LmComboTestDriver";
        return RegisterClass(&wc) != 0;
    }();
    MenuSeen seen;
    EXPECT_TRUE(registered);
    // Set before the message is posted, since the helper reads all three when it runs.
    target = &seen;
    answer = command;
    current = &combo;
    HWND driver = CreateWindowEx(0, u"LmComboTestDriver", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr);
    // Posted, not sent: a sent message would be handled at once, before the click has opened any
    // menu.
    PostMessage(driver, WM_APP, 0, 0);
    combo.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    combo.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    // The helper must go before `seen` does, because its procedure writes through `target`.
    DestroyWindow(driver);
    EXPECT_FALSE(combo.IsPopupOpen()) << "the menu goes with the tracking";
    return seen;
}

struct Fixture {
    Fixture() {
        ctrltest::loadProgramTexts();
        // Lies in the upper half of the monitor, so menus open downward unless a test moves the
        // parent.
        parent.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(100, 100, 500, 200), u"host", nullptr, 0);
    }
    Parent parent;
};

} // namespace

class MenuCombo : public ::testing::Test {
protected:
    // As a member it is set up before the test body creates windows and goes only after they are
    // destroyed.
    SimulatedMonitors monitors{96};
};

TEST_F(MenuCombo, TheFirstStringBecomesCurrentAtOnceAndFrontInsertsKeepTheChoice) {
    Fixture f;
    CMenuComboBox combo;
    combo.AddString(u"dropped", 0, 0); // before the window: discarded by its start
    // The rectangle is only 4 pixels high (10 to 14), to bring the minimum height into play.
    ASSERT_TRUE(combo.Create(CRect(10, 10, 200, 14), &f.parent, 1000));
    CRect r;
    combo.GetWindowRect(&r);
    EXPECT_EQ(r.Height(), 10) << "at least 10 pixels high";
    EXPECT_TRUE(combo.Groups().empty());
    EXPECT_EQ(combo.GetStyle() & 0xFFFF, 0x203u);

    EXPECT_EQ(combo.AddString(u"sRGB", 0, 0), 0);
    // Starts at a value no group here has, so reading 0 afterwards proves that GetCurSel wrote it.
    INT_PTR group = 9;
    EXPECT_EQ(combo.GetCurSel(&group), 0);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(f.parent.changes, 1) << "the first string is a change of choice";
    EXPECT_EQ(f.parent.lastId, 1000u);
    EXPECT_EQ(f.parent.lastSender, combo.m_hWnd);
    EXPECT_EQ(combo.GetWindowText(), CString(u"sRGB"));

    EXPECT_EQ(combo.AddString(u"Adobe RGB", 0, 0), 1);
    // The last argument puts the string at the front: "Display P3" gets index 0 and "sRGB" moves
    // from 0 to 1, still the current one.
    EXPECT_EQ(combo.AddString(u"Display P3", 0, 1), 0);
    EXPECT_EQ(combo.GetCurSel(), 1) << "the same string stays current";
    // Only group 0 exists so far, so groups 1 and 2 are both made. The result 0 is the index
    // within the string's own group.
    EXPECT_EQ(combo.AddString(u"Custom…", 2, 0), 0);
    EXPECT_EQ(combo.Groups().size(), 3u) << "groups up to the one named are made";
    EXPECT_EQ(f.parent.changes, 1);
    EXPECT_EQ(combo.GetWindowText(), CString(u"sRGB"));
}

TEST_F(MenuCombo, TheMenuListsTheGroupsAndAChoiceBecomesCurrent) {
    Fixture f;
    CMenuComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 200, 30), &f.parent, 1000));
    combo.AddString(u"Fast & small", 0, 0);
    combo.AddString(u"Balanced", 0, 0);
    combo.AddString(u"Best", 1, 0);
    // Adding the first string has already notified the parent, so later counts are taken relative
    // to this.
    const int before = f.parent.changes;

    // A command is 1000 times the group plus the index plus one: 2 is index 1 of group 0,
    // "Balanced", and 1001 is index 0 of group 1, "Best".
    MenuSeen seen = clickAndChoose(combo, 2);
    EXPECT_EQ(seen.texts, (std::vector<CString>{u"Fast && small", u"Balanced", u"-", u"Best"}))
        << "an ampersand is shown, not taken as an access key";
    EXPECT_EQ(seen.ids, (std::vector<UINT>{1, 2, 0, 1001}));
    EXPECT_EQ(seen.checked, 0);
    CRect comboRect;
    combo.GetWindowRect(&comboRect);
    EXPECT_EQ(seen.popup.right, comboRect.right) << "right edges aligned";
    EXPECT_EQ(seen.popup.top, comboRect.bottom) << "opens downward in the upper half";
    INT_PTR group = -1;
    EXPECT_EQ(combo.GetCurSel(&group), 1);
    EXPECT_EQ(group, 0);
    EXPECT_EQ(f.parent.changes, before + 1);

    clickAndChoose(combo, 2); // the current one again
    EXPECT_EQ(f.parent.changes, before + 1) << "choosing the current entry sends nothing";
    clickAndChoose(combo, 0); // dismissed
    EXPECT_EQ(f.parent.changes, before + 1);
    clickAndChoose(combo, 1001);
    EXPECT_EQ(combo.GetCurSel(&group), 0);
    EXPECT_EQ(group, 1);
    EXPECT_EQ(combo.GetWindowText(), CString(u"Best"));

    // Silence holds back only the notification: the choice itself still changes, as the index
    // below shows. The two counted changes are commands 2 and 1001 from before.
    combo.m_bSilent = 1;
    clickAndChoose(combo, 1);
    EXPECT_EQ(f.parent.changes, before + 2) << "silent changes send nothing";
    EXPECT_EQ(combo.GetCurSel(), 0);
}

TEST_F(MenuCombo, AControlInTheLowerHalfOpensItsMenuUpward) {
    Fixture f;
    // At y = 900 the box lies in the lower half of the monitor, so the menu's bottom edge has to
    // meet the top of the box.
    f.parent.MoveWindow(100, 900, 400, 100, 1);
    CMenuComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 200, 30), &f.parent, 1000));
    combo.AddString(u"One", 0, 0);
    combo.AddString(u"Two", 0, 0);
    const MenuSeen seen = clickAndChoose(combo, 0);
    CRect comboRect;
    combo.GetWindowRect(&comboRect);
    EXPECT_EQ(seen.popup.bottom, comboRect.top);
    EXPECT_EQ(seen.popup.right, comboRect.right);
}

TEST_F(MenuCombo, AutoFitSizesToTheTextKeepingTheAnchoredEdge) {
    Fixture f;
    CMenuComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(100, 10, 300, 30), &f.parent, 1000));
    combo.AddString(u"A", 0, 0);
    combo.AddString(u"A much longer choice", 0, 0);
    combo.SetIcons(1, 0);
    CRect r;
    combo.GetWindowRect(&r);
    f.parent.ScreenToClient(&r);
    EXPECT_EQ(r.right, 300) << "anchored right";
    // Taken with the short text "A" current, as the base for comparing the longer choice.
    const int small = r.Width();
    DPI_METRICS* m = combo.GetDpiContext()->metrics;
    EXPECT_GE(small, combo.ArrowAreaWidth(m) + m->Size(DPI_SIZE_GAP));
    // Command 2 picks the longer string; the box grows to the left because its right edge is the
    // anchored one.
    clickAndChoose(combo, 2);
    combo.GetWindowRect(&r);
    f.parent.ScreenToClient(&r);
    EXPECT_GT(r.Width(), small);
    EXPECT_EQ(r.right, 300);
    const LONG left = r.left;
    // Cuts the width to 40 while holding the left edge, the opposite of the resize above.
    EXPECT_EQ(combo.SetDropWidth(m, 1, 40), 40) << "the maximum width holds";
    combo.GetWindowRect(&r);
    f.parent.ScreenToClient(&r);
    EXPECT_EQ(r.left, left) << "anchored left this time: the left edge stays";
    EXPECT_EQ(r.Width(), 40);
}

TEST_F(MenuCombo, TheColourFollowsHoverLinkAndDisabledState) {
    Fixture f;
    CMenuComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 200, 30), &f.parent, 1000));
    EXPECT_EQ(combo.CurrentColorSlot(), 41);
    // A linked control being hot gives the same colour slot as the pointer over the box itself.
    combo.SetConnectedHot(1);
    EXPECT_EQ(combo.CurrentColorSlot(), 42);
    combo.SetConnectedHot(0);
    combo.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(combo.CurrentColorSlot(), 42);
    // Sent by hand, as no real pointer leaves the box.
    combo.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(combo.CurrentColorSlot(), 41);
    CBaseWnd panel;
    ASSERT_TRUE(panel.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 60), u"", &f.parent, 5));
    CMenuComboBox inner;
    ASSERT_TRUE(inner.Create(CRect(10, 10, 200, 30), &panel, 1000));
    // Disables only the enclosing panel; the box inside is not disabled itself and still has to
    // look so.
    panel.EnableWindow(0);
    EXPECT_EQ(inner.CurrentColorSlot(), 43) << "a disabled enclosing child window";
    EXPECT_EQ(combo.GetArrowSize(), 3);
}

TEST_F(MenuCombo, OnASubPanelOrADockablePanelTheBoxTakesThePanelsBackground) {
    Fixture f;
    CMenuComboBox plain;
    ASSERT_TRUE(plain.Create(CRect(10, 10, 200, 30), &f.parent, 1000));
    // Checked against 19 and 20 first, so that the panel colours expected below cannot be just
    // what any box would get.
    const uint64_t inherited = plain.GetBkColorIndex();
    EXPECT_NE(inherited, 19u);
    EXPECT_NE(inherited, 20u);
    CSubPanel sub;
    ASSERT_TRUE(sub.Create(0, 0, 300, 0, &f.parent));
    CMenuComboBox onSub;
    ASSERT_TRUE(onSub.Create(CRect(10, 2, 200, 22), &sub, 1001));
    EXPECT_EQ(onSub.GetBkColorIndex(), 20u);
    CDockablePanel dock;
    ASSERT_TRUE(dock.Create(&f.parent, 0, 1));
    CFolderComboBox onDock;
    ASSERT_TRUE(onDock.Create(CRect(10, 2, 200, 22), &dock, 1002));
    EXPECT_EQ(onDock.GetBkColorIndex(), 19u) << "the folder combo box as well";
}

// ---- the folder combo box ----

class FolderCombo : public ::testing::Test {
protected:
    void SetUp() override {
        // "Mixed" and "MIXED" are two folders only on a file system that tells letter case apart,
        // which one row of the history table depends on.
        for (const char* name : {"a", "b", "c", "Mixed", "MIXED"})
            std::filesystem::create_directory(folder / name);
    }
    CString path(const std::string& name) const { return CString((folder / name).u16string()); }
    SimulatedMonitors monitors{96};
    ScratchFolder folder;
};

TEST_F(FolderCombo, ANewBoxOffersTheSelectFolderCommandUntilTheFirstFolder) {
    Fixture f;
    CFolderComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 300, 30), &f.parent, 1004));
    EXPECT_EQ(f.parent.changes, 1) << "one CBN_SELCHANGE during the creation";
    INT_PTR group = -1;
    EXPECT_EQ(combo.GetCurSel(&group), 0);
    // Group 0 holds the folders and group 1 the select-folder command, which is current only while
    // there is no folder.
    EXPECT_EQ(group, 1);
    const CString command = CString(GetLangString(u"IDS_FOLDERCOMBO_SELECTFOLDER")) + u"\u2026";
    EXPECT_EQ(combo.GetWindowText(), command);
    ASSERT_TRUE(combo.SetFolder(path("a")));
    EXPECT_EQ(combo.GetCurSel(&group), 0);
    EXPECT_EQ(group, 0);
    // One change from the creation and one from this folder.
    EXPECT_EQ(f.parent.changes, 2);
    std::vector<CString> history;
    combo.GetFolderHistory(history);
    EXPECT_EQ(history, std::vector<CString>{path("a")});
}

TEST_F(FolderCombo, SetFolderKeepsAHistoryMostRecentFirst) {
    struct Case {
        const char* what;
        std::vector<CString> calls;
        std::vector<CString> history;
        int changes; ///< CBN_SELCHANGE after the creation's
        bool lastResult;
    };
    const CString a = path("a"), b = path("b"), c = path("c");
    // In the separator row, "Mixed/" is trimmed to "Mixed", found as the older entry and moved to
    // the front, leaving two entries after three calls. Trimming the root the same way would leave
    // an empty path, so "/" is kept.
    const Case cases[] = {
        {"newest first", {a, b, c}, {c, b, a}, 3, true},
        {"the current folder again moves nothing but still notifies", {a, b, b}, {b, a}, 3, true},
        {"a trailing separator is dropped and the older copy removed",
         {path("Mixed"), a, path("Mixed") + u"/"},
         {path("Mixed"), a},
         3,
         true},
        {"folders that differ in letter case are two folders",
         {path("Mixed"), path("MIXED")},
         {path("MIXED"), path("Mixed")},
         2,
         true},
        {"a folder that does not exist changes nothing", {a, path("gone")}, {a}, 1, false},
        {"the computer view is a folder too", {a, u"<COMPUTER>"}, {u"<COMPUTER>", a}, 2, true},
        {"the root keeps its only character", {u"/", a}, {a, u"/"}, 2, true},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.what);
        // Each row gets a new parent and box, so history and counts do not carry over from the row
        // before.
        Fixture f;
        CFolderComboBox combo;
        ASSERT_TRUE(combo.Create(CRect(10, 10, 300, 30), &f.parent, 1004));
        bool result = false;
        // Only the last call's result is kept and compared.
        for (const CString& p : c2.calls)
            result = combo.SetFolder(p);
        EXPECT_EQ(result, c2.lastResult);
        std::vector<CString> history;
        combo.GetFolderHistory(history);
        EXPECT_EQ(history, c2.history);
        // Takes off the one notification that creating the box sends.
        EXPECT_EQ(f.parent.changes - 1, c2.changes);
        INT_PTR group = -1;
        EXPECT_EQ(combo.GetCurSel(&group), 0);
        EXPECT_EQ(group, 0);
        EXPECT_EQ(combo.GetWindowText(), history.front());
    }
}

TEST_F(FolderCombo, TheHistoryDropsItsOldestEntryBeyondTheLimit) {
    Fixture f;
    CFolderComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 300, 30), &f.parent, 1004));
    for (int i = 0; i < 103; ++i) {
        // The folder has to exist first, because SetFolder refuses one that does not.
        std::filesystem::create_directory(folder / ("f" + std::to_string(i)));
        ASSERT_TRUE(combo.SetFolder(path("f" + std::to_string(i))));
    }
    std::vector<CString> history;
    combo.GetFolderHistory(history);
    // Of the 103 folders f0 to f102 the three oldest, f0 to f2, have been dropped, so f3 is the
    // last one left.
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front(), path("f102"));
    EXPECT_EQ(history.back(), path("f3"));
}

TEST_F(FolderCombo, RestoringAHistorySkipsVanishedFoldersAndNotifiesOnce) {
    Fixture f;
    CFolderComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 300, 30), &f.parent, 1004));
    const int created = f.parent.changes;
    EXPECT_FALSE(combo.SetFirstValidFolder({path("gone1"), path("gone2")}));
    EXPECT_EQ(f.parent.changes, created) << "nothing restored, nothing sent";
    // The given order is kept, with the first existing folder becoming current. Three entries are
    // restored with a single notification, and "<COMPUTER>" passes although it is no folder on
    // disk.
    EXPECT_TRUE(combo.SetFirstValidFolder({path("gone"), path("b"), path("a"), u"<COMPUTER>"}));
    EXPECT_EQ(f.parent.changes, created + 1);
    std::vector<CString> history;
    combo.GetFolderHistory(history);
    EXPECT_EQ(history, (std::vector<CString>{path("b"), path("a"), u"<COMPUTER>"}));
    EXPECT_EQ(combo.GetWindowText(), path("b"));
}

TEST_F(FolderCombo, MenuChoicesOfVanishedFoldersAndTheChooser) {
    Fixture f;
    CFolderComboBox combo;
    ASSERT_TRUE(combo.Create(CRect(10, 10, 300, 30), &f.parent, 1004));
    combo.SetFirstValidFolder({path("a"), path("b"), u"<COMPUTER>"});
    const MenuSeen seen = clickAndChoose(combo, 0);
    // Three folders, the separator and the select-folder command.
    ASSERT_EQ(seen.texts.size(), 5u);
    EXPECT_EQ(seen.texts[2], CString(GetLangString(u"IDS_COMPUTER"))) << "the computer shown by its text";
    EXPECT_EQ(seen.texts[3], CString(u"-"));
    EXPECT_EQ(seen.checked, 0);

    // Deleted after it entered the history, so the menu still offers it and the check has to
    // happen when it is chosen.
    std::filesystem::remove(folder / "b");
    const int before = f.parent.changes;
    clickAndChoose(combo, 2); // "b", deleted meanwhile
    EXPECT_EQ(combo.GetWindowText(), path("a"));
    EXPECT_EQ(f.parent.changes, before) << "a vanished folder cannot be chosen";

    auto chooser = std::make_shared<ScriptedFileDialogProvider>();
    AfxSetFileDialogProvider(chooser);
    CBaseWnd mainWindow;
    ASSERT_TRUE(mainWindow.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 50, 50), u"main", nullptr, 0));
    CWinApp app(u"menu_combo_test"); // the chooser is owned by the application's main window
    app.m_pMainWnd = &mainWindow;
    // No answer is queued, so the chooser counts as cancelled, yet its request is recorded with
    // the current folder as the starting point.
    clickAndChoose(combo, 1001); // the command, cancelled
    EXPECT_EQ(combo.GetWindowText(), path("a"));
    EXPECT_EQ(f.parent.changes, before);
    ASSERT_EQ(chooser->folderRequests().size(), 1u);
    EXPECT_EQ(chooser->folderRequests()[0].initialFolder, path("a").str());
    // The folder picked goes to the front of group 0, the same as one set through SetFolder.
    chooser->answerFolder({true, path("c").str()});
    clickAndChoose(combo, 1001);
    EXPECT_EQ(combo.GetWindowText(), path("c"));
    EXPECT_EQ(f.parent.changes, before + 1);
    INT_PTR group = -1;
    EXPECT_EQ(combo.GetCurSel(&group), 0);
    EXPECT_EQ(group, 0) << "the command itself never becomes current";
    // Undone here because this fixture has no TearDown: the application lets go of the local
    // window, and the provider does not stay installed for later tests.
    app.m_pMainWnd = nullptr;
    AfxSetFileDialogProvider(nullptr);
}
