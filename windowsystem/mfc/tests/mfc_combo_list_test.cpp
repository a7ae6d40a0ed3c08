// Combo boxes and report list views: their models and the order of their notifications.
#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

// Builds the text expected in the parent's log for one combo notification, so that the expected
// lists below can be compared with what take() returns.
std::string combo(UINT id, WORD code) {
    return commandCode(id, code);
}

// Reads the items back by index through the control, so the result shows the order the combo box
// itself holds. The texts become UTF-8 to compare with plain string literals.
std::vector<std::string> itemsOf(CComboBox& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.GetCount(); ++i) {
        CString t;
        c.GetLBText(i, t);
        out.push_back(t.utf8());
    }
    return out;
}

// Looks the dropped list up by its window class. The result is null while no list is dropped,
// which the step loop uses to check that each choice closed it.
HWND openList() {
    return gallery::findOwnTopLevel(u"ComboLBox");
}

} // namespace

TEST(ComboBox, SortingSearchAndHeights) {
    Recorder parent;
    CComboBox sorted;
    ASSERT_TRUE(sorted.Create(WS_VISIBLE | CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, CRect(10, 10, 160, 300),
                              &parent, 30));
    // The words arrive unsorted and in mixed case. The expected order ignores case: comparing
    // character codes would put Cherry ahead of apricot.
    for (const char16_t* s : {u"pear", u"Apple", u"banana", u"apricot", u"Cherry"})
        sorted.AddString(s);
    EXPECT_EQ(itemsOf(sorted), (std::vector<std::string>{"Apple", "apricot", "banana", "Cherry", "pear"}));
    EXPECT_EQ(sorted.FindString(-1, u"AP"), 0);
    EXPECT_EQ(sorted.FindString(0, u"ap"), 1) << "the search starts after the index given";
    EXPECT_EQ(sorted.FindString(1, u"ap"), 0) << "and wraps";
    EXPECT_EQ(sorted.FindStringExact(-1, u"CHERRY"), 3);
    // An exact search needs the whole text, so "Cher" fails although it begins Cherry; only the
    // case may differ, as the search for CHERRY shows.
    EXPECT_EQ(sorted.FindStringExact(-1, u"Cher"), CB_ERR);
    EXPECT_EQ(sorted.SelectString(-1, u"ba"), 2);
    EXPECT_EQ(sorted.GetCurSel(), 2);
    EXPECT_EQ(sorted.GetWindowText(), u"banana");
    EXPECT_EQ(sorted.SelectString(-1, u"zz"), CB_ERR);
    EXPECT_EQ(sorted.GetCurSel(), 2) << "a failed search keeps the selection";
    // Even with CBS_SORT, InsertString honours the index: zebra lands before Apple, and the
    // selected banana moves from index 2 to 3.
    EXPECT_EQ(sorted.InsertString(0, u"zebra"), 0) << "inserting does not sort";
    EXPECT_EQ(sorted.GetCurSel(), 3) << "the selected item moved down with it";
    // The return value is the number of items left: five added and one inserted make six, less the
    // one deleted.
    EXPECT_EQ(sorted.DeleteString(0), 5);
    // An index past the end is answered with CB_ERR and also clears the selection, unlike the
    // failed SelectString above, which kept it.
    EXPECT_EQ(sorted.SetCurSel(9), CB_ERR);
    EXPECT_EQ(sorted.GetCurSel(), -1);
    EXPECT_TRUE(parent.take().empty()) << "changes by the program send nothing";

    // The window keeps the selection field's height whatever height it is given; that height
    // is the dropped list's.
    CRect r;
    sorted.GetWindowRect(&r);
    // Index -1 addresses the selection field rather than a list item. The closed window is 6
    // pixels higher than that field, so setting it to 30 gives 36, and asking for a height of 200
    // still gives 36.
    const int field = sorted.GetItemHeight(-1) + 6;
    EXPECT_EQ(r.Height(), field);
    sorted.SetItemHeight(-1, 30);
    sorted.GetWindowRect(&r);
    EXPECT_EQ(r.Height(), 36);
    sorted.MoveWindow(10, 10, 150, 200);
    sorted.GetWindowRect(&r);
    EXPECT_EQ(r.Height(), 36);
    // No dropped width has been set yet, so the result is the 150 pixels just given to MoveWindow;
    // the 220 set next is wider and is taken as it is.
    EXPECT_EQ(sorted.GetDroppedWidth(), 150) << "at least the control's width";
    sorted.SetDroppedWidth(220);
    EXPECT_EQ(sorted.GetDroppedWidth(), 220);
    sorted.SetItemData(1, 77);
    EXPECT_EQ(sorted.GetItemData(1), 77u);
}

TEST(ComboBox, TheUsersChoicesNotifyInOrder) {
    Recorder parent;
    // Runs code from inside the message loop of the dropped list. The key or click that drops the
    // list returns only once the list has closed, so whatever closes it must be queued beforehand.
    LoopAction inLoop;
    CComboBox list, drop;
    list.Create(WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(10, 10, 160, 300), &parent, 31);
    drop.Create(WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, CRect(10, 50, 160, 300), &parent, 32);
    for (const char16_t* s : {u"+00:00", u"+01:00", u"+02:00", u"-01:00"}) {
        list.AddString(s);
        drop.AddString(s);
    }
    list.SetCurSel(0);
    list.SetFocus();
    // Throws away what the setup and the focus change logged, so the first step sees its own
    // notices alone.
    parent.take();
    // Alt turns the key into WM_SYSKEYDOWN. That matters for Down: alone it moves the selection of
    // the closed list, with Alt it drops the list.
    auto key = [](CWnd& w, int k, bool alt = false) {
        w.SendMessage(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(k));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        int selection;
        std::vector<std::string> notices;
    };
    // The steps share one combo box and each starts from the selection the previous one left: 0,
    // then 1, 3, 2, 2, 0, 0, 0. Moving or removing a step changes what the later ones must expect.
    const Step steps[] = {
        {"Down on the closed list", [&] { key(list, VK_DOWN); }, 1, {combo(31, CBN_SELCHANGE)}},
        {"typing a character picks by its first letter",
         [&] { list.SendMessage(WM_CHAR, u'-'); },
         3,
         {combo(31, CBN_SELCHANGE)}},
        {"F4 drops the list; Up and Enter choose",
         [&] {
             // Queued before F4 so that the list's loop finds them. Up moves the selection from 3
             // to 2 and sends CBN_SELCHANGE; Enter then accepts it with CBN_SELENDOK before
             // CBN_CLOSEUP.
             list.PostMessage(WM_KEYDOWN, VK_UP);
             list.PostMessage(WM_KEYDOWN, VK_RETURN);
             key(list, VK_F4);
         },
         2,
         {combo(31, CBN_DROPDOWN), combo(31, CBN_SELCHANGE), combo(31, CBN_SELENDOK),
          combo(31, CBN_CLOSEUP)}},
        {"Escape puts the selection back",
         [&] {
             // Down moves from 2 to 3 and Escape goes back to 2, which explains the two
             // CBN_SELCHANGE entries: restoring the old selection is reported as a change too.
             list.PostMessage(WM_KEYDOWN, VK_DOWN);
             list.PostMessage(WM_KEYDOWN, VK_ESCAPE);
             key(list, VK_DOWN, true);
         },
         2,
         {combo(31, CBN_DROPDOWN), combo(31, CBN_SELCHANGE), combo(31, CBN_SELCHANGE),
          combo(31, CBN_SELENDCANCEL), combo(31, CBN_CLOSEUP)}},
        {"a click drops the list; moving over an item and releasing picks it",
         [&] {
             // The list window does not exist until the click below drops it, so finding it has to
             // wait for the loop. The point lies 1 pixel plus half a row down, in the middle of
             // row 0, and the selection goes from 2 to 0.
             inLoop.post([&] {
                 HWND l = openList();
                 const int h = list.GetItemHeight(0);
                 ::PostMessage(l, WM_MOUSEMOVE, 0, at(5, 1 + h / 2));
                 ::PostMessage(l, WM_LBUTTONUP, 0, at(5, 1 + h / 2));
             });
             list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
         },
         0,
         {combo(31, CBN_DROPDOWN), combo(31, CBN_SELCHANGE), combo(31, CBN_SELENDOK),
          combo(31, CBN_CLOSEUP)}},
        {"picking the selected item again changes nothing but ends the choice",
         [&] {
             // Enter accepts the row that is selected already. CBN_SELENDOK still comes, but no
             // CBN_SELCHANGE, since the index stays 0.
             list.PostMessage(WM_KEYDOWN, VK_RETURN);
             key(list, VK_F4);
         },
         0,
         {combo(31, CBN_DROPDOWN), combo(31, CBN_SELENDOK), combo(31, CBN_CLOSEUP)}},
        {"a press elsewhere dismisses the list",
         [&] {
             // The point (400, 300) lies outside both combo boxes, which end at x 160. The press
             // counts as a cancel, so CBN_SELENDCANCEL comes in place of CBN_SELENDOK.
             inLoop.post([&] { parent.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300)); });
             key(list, VK_F4);
         },
         0,
         {combo(31, CBN_DROPDOWN), combo(31, CBN_SELENDCANCEL), combo(31, CBN_CLOSEUP)}},
    };
    // Taking the log after each step also empties it, so a notice sent too often or too late shows
    // up as a mismatch in that step or the next.
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(list.GetCurSel(), s.selection) << s.what;
        EXPECT_EQ(parent.take(), s.notices) << s.what;
        EXPECT_EQ(openList(), nullptr) << s.what;
    }
    EXPECT_EQ(list.GetWindowText(), u"+00:00");

    // The drop-down combo's edit field: typing reports edit changes, the list fills the field.
    drop.SetFocus();
    parent.take();
    // The edit field is a child window of the combo box, found by its control id 1001; the typing
    // below goes straight to it.
    HWND edit = ::GetDlgItem(drop.m_hWnd, 1001);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetFocus(), edit) << "the combo box hands its focus to its edit field";
    for (char16_t c : std::u16string(u"+05"))
        ::SendMessage(edit, WM_CHAR, c, 0);
    EXPECT_EQ(drop.GetWindowText(), u"+05");
    const auto typed = parent.take();
    // Each of the three characters sends both notices once. They are counted, not compared as a
    // list, so other entries in the log and the order between the two do not matter here.
    EXPECT_EQ(std::count(typed.begin(), typed.end(), combo(32, CBN_EDITCHANGE)), 3);
    EXPECT_EQ(std::count(typed.begin(), typed.end(), combo(32, CBN_EDITUPDATE)), 3);
    ::SendMessage(edit, WM_KEYDOWN, VK_DOWN, 0); // the arrows move through the items from the edit
    // Nothing was selected in this combo box before, so the first Down lands on item 0, and its
    // text replaces the typed "+05".
    EXPECT_EQ(drop.GetCurSel(), 0);
    EXPECT_EQ(drop.GetWindowText(), u"+00:00");
    // The limit is set on the combo box but read back from the edit field, which shows that it was
    // passed on.
    drop.LimitText(3);
    EXPECT_EQ(::SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 3);
}

namespace {

/// A parent that names list notices: "CHANGED(2:0->3)" is LVN_ITEMCHANGED of item 2 from state 0 to
/// selected and focused; it can refuse changes.
class ListRecorder : public Recorder {
public:
    // Turns list notices into log entries and answers them. Other messages go straight to CWnd,
    // past Recorder, and codes without a case return 0 unlogged, so the expected lists need to
    // hold just the notices named here.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_NOTIFY)
            return CWnd::WindowProc(message, wParam, lParam);
        // The three pointers are views of the same lParam, each structure starting with an NMHDR.
        // Only nm may be read before the code is known; lv and act are valid just for the codes
        // that carry their structure.
        const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
        const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
        const auto* act = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        auto states = [&] {
            return std::to_string(lv->iItem) + ":" + std::to_string(lv->uOldState) + "->" +
                   std::to_string(lv->uNewState);
        };
        std::string s;
        LRESULT answer = 0;
        switch (nm->code) {
        case LVN_ITEMCHANGING:
            s = "CHANGING(" + states() + ")";
            // A nonzero answer to LVN_ITEMCHANGING forbids the change. The entry is logged all the
            // same, so a refused change appears as CHANGING without a CHANGED after it.
            answer = refuse && lv->iItem == refuseItem ? 1 : 0;
            break;
        case LVN_ITEMCHANGED:
            s = "CHANGED(" + states() + ")";
            break;
        case LVN_INSERTITEM:
            s = "INSERT(" + std::to_string(lv->iItem) + ")";
            break;
        case LVN_DELETEITEM:
            s = "DELETE(" + std::to_string(lv->iItem) + ")";
            break;
        case LVN_DELETEALLITEMS:
            s = "DELETEALL";
            // Answering 1 tells the list not to send LVN_DELETEITEM for each row; the rows are
            // removed either way.
            answer = quietDeleteAll ? 1 : 0;
            break;
        case LVN_KEYDOWN:
            s = "KEYDOWN(" + std::to_string(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey) + ")";
            break;
        case LVN_COLUMNCLICK:
            s = "COLUMNCLICK(" + std::to_string(lv->iSubItem) + ")";
            break;
        case NM_CLICK:
            s = "CLICK(" + std::to_string(act->iItem) + ")";
            break;
        case NM_DBLCLK:
            s = "DBLCLK(" + std::to_string(act->iItem) + ")";
            break;
        case NM_RCLICK:
            s = "RCLICK(" + std::to_string(act->iItem) + ")";
            break;
        case LVN_ITEMACTIVATE:
            s = "ACTIVATE(" + std::to_string(act->iItem) + ")";
            break;
        default:
            return 0;
        }
        log.push_back(s);
        return answer;
    }
    bool refuse = false;
    int refuseItem = -1;
    bool quietDeleteAll = false;
};

// Joins the selected row indexes without a separator: rows 1 and 3 give "13". This is unambiguous
// only while a list has at most ten rows.
std::string selection(CListCtrl& l) {
    std::string s;
    for (int i = l.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = l.GetNextItem(i, LVNI_SELECTED))
        s += std::to_string(i);
    return s;
}

} // namespace

TEST(ListView, RowsColumnsAndNotificationOrder) {
    ListRecorder parent;
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                            CRect(10, 10, 310, 210), &parent, 40));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    EXPECT_EQ(list.InsertColumn(0, u"*", LVCFMT_LEFT, 20), 0);
    EXPECT_EQ(list.InsertColumn(1, u"Name", LVCFMT_LEFT, 180), 1);
    for (int i = 0; i < 4; ++i) {
        const std::u16string name = u"Preset " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        EXPECT_EQ(list.InsertItem(i, u""), i);
        list.SetItemText(i, 1, name.c_str());
        list.SetItemData(i, static_cast<UINT_PTR>(100 + i));
    }
    // Four INSERT entries and nothing else: setting the text of column 1 and the item data
    // produced no notice that the recorder names.
    EXPECT_EQ(parent.take(), (std::vector<std::string>{"INSERT(0)", "INSERT(1)", "INSERT(2)", "INSERT(3)"}));
    EXPECT_EQ(list.GetItemText(2, 1), u"Preset C");
    EXPECT_EQ(list.GetItemData(3), 103u);
    EXPECT_NE(list.GetHeaderCtrl(), nullptr);

    // The row height is measured, because it depends on the font; the click points are then
    // computed from it.
    const int rowHeight = [&] {
        CRect r;
        list.GetItemRect(0, &r, LVIR_BOUNDS);
        return r.Height();
    }();
    CRect first;
    list.GetItemRect(0, &first, LVIR_BOUNDS);
    // Gives a point 2 pixels below the top of a row. At x 60 it lies in the Name column, which
    // starts at 20, so the clicks rely on LVS_EX_FULLROWSELECT to hit the row.
    auto rowPoint = [&](int row) { return at(60, first.top + row * rowHeight + 2); };
    constexpr UINT SF = LVIS_SELECTED | LVIS_FOCUSED;
    // The states as they appear in log entries: selected is "2", focused is "1" and both together
    // "3".
    const std::string sf = std::to_string(SF), s = std::to_string(LVIS_SELECTED),
                      f = std::to_string(LVIS_FOCUSED);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string selected;
        std::vector<std::string> notices;
    };
    // Rows whose state does not change send nothing. Ctrl+click leaves row 1 selected and moves
    // the mark to row 3; Shift+click on row 0 then covers 0 to 3 but reports a selection just for
    // rows 0 and 2, since 1 and 3 have it already. After that the focus moves from 3 to 0.
    const Step steps[] = {
        {"a click selects and focuses a row",
         [&] {
             // The press selects and then focuses in two separate changes, and NM_CLICK follows
             // the release. The Ctrl and Shift steps send no release and so expect no CLICK.
             list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, rowPoint(1));
             list.SendMessage(WM_LBUTTONUP, 0, rowPoint(1));
         },
         "1",
         {"CHANGING(1:0->" + s + ")", "CHANGED(1:0->" + s + ")", "CHANGING(1:" + s + "->" + sf + ")",
          "CHANGED(1:" + s + "->" + sf + ")", "CLICK(1)"}},
        {"Ctrl+click adds a row and takes the focus",
         [&] { list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, rowPoint(3)); },
         "13",
         {"CHANGING(1:" + sf + "->" + s + ")", "CHANGED(1:" + sf + "->" + s + ")",
          "CHANGING(3:0->" + sf + ")", "CHANGED(3:0->" + sf + ")"}},
        {"Shift+click selects from the mark",
         [&] { list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, rowPoint(0)); },
         "0123",
         {"CHANGING(0:0->" + s + ")", "CHANGED(0:0->" + s + ")", "CHANGING(2:0->" + s + ")",
          "CHANGED(2:0->" + s + ")", "CHANGING(3:" + sf + "->" + s + ")", "CHANGED(3:" + sf + "->" + s + ")",
          "CHANGING(0:" + s + "->" + sf + ")", "CHANGED(0:" + s + "->" + sf + ")"}},
        {"Down: LVN_KEYDOWN first, then one row selected",
         [&] {
             // Without a modifier Down leaves a single row selected. Row 0 loses its selection but
             // keeps the focus until rows 2 and 3 are deselected; then the focus moves to row 1,
             // which was selected already and so goes from 2 to 3.
             keysDown({});
             list.SendMessage(WM_KEYDOWN, VK_DOWN);
         },
         "1",
         {"KEYDOWN(" + std::to_string(VK_DOWN) + ")", "CHANGING(0:" + sf + "->" + f + ")",
          "CHANGED(0:" + sf + "->" + f + ")", "CHANGING(2:" + s + "->0)", "CHANGED(2:" + s + "->0)",
          "CHANGING(3:" + s + "->0)", "CHANGED(3:" + s + "->0)", "CHANGING(0:" + f + "->0)",
          "CHANGED(0:" + f + "->0)", "CHANGING(1:" + s + "->" + sf + ")",
          "CHANGED(1:" + s + "->" + sf + ")"}},
        {"a refused change does not happen",
         [&] {
             // Row 1 is deselected before row 2 is asked about, and it gives up the focus although
             // row 2 refuses that as well. The click therefore ends with no row selected or
             // focused. Refusal is switched off again because the next step clicks the same row.
             parent.refuse = true;
             parent.refuseItem = 2;
             list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, rowPoint(2));
             parent.refuse = false;
         },
         "",
         {"CHANGING(1:" + sf + "->" + f + ")", "CHANGED(1:" + sf + "->" + f + ")", "CHANGING(2:0->" + s + ")",
          "CHANGING(1:" + f + "->0)", "CHANGED(1:" + f + "->0)", "CHANGING(2:0->" + f + ")"}},
        {"a double click: click notices, then NM_DBLCLK and LVN_ITEMACTIVATE",
         [&] {
             // No row has a selection or the focus at this point, so only row 2 reports changes.
             // The second press arrives as WM_LBUTTONDBLCLK and changes no state, as the row is
             // selected and focused already.
             list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, rowPoint(2));
             list.SendMessage(WM_LBUTTONUP, 0, rowPoint(2));
             list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, rowPoint(2));
         },
         "2",
         {"CHANGING(2:0->" + s + ")", "CHANGED(2:0->" + s + ")", "CHANGING(2:" + s + "->" + sf + ")",
          "CHANGED(2:" + s + "->" + sf + ")", "CLICK(2)", "DBLCLK(2)", "ACTIVATE(2)"}},
        {"a right click on an unselected row selects it",
         [&] {
             // The old row is deselected, the new one selected, and then the focus moves across;
             // NM_RCLICK comes after all the state changes.
             list.SendMessage(WM_RBUTTONDOWN, 0x0002, rowPoint(0));
             list.SendMessage(WM_RBUTTONUP, 0, rowPoint(0));
         },
         "0",
         {"CHANGING(2:" + sf + "->" + f + ")", "CHANGED(2:" + sf + "->" + f + ")", "CHANGING(0:0->" + s + ")",
          "CHANGED(0:0->" + s + ")", "CHANGING(2:" + f + "->0)", "CHANGED(2:" + f + "->0)",
          "CHANGING(0:" + s + "->" + sf + ")", "CHANGED(0:" + s + "->" + sf + ")", "RCLICK(0)"}},
        {"a click below the rows clears the selection",
         [&] { list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(60, 190)); },
         "",
         {"CHANGING(0:" + sf + "->" + f + ")", "CHANGED(0:" + sf + "->" + f + ")"}},
        {"the header reports column clicks",
         [&] { ::SendMessage(list.GetHeaderCtrl()->m_hWnd, WM_LBUTTONUP, 0, at(30, 5)); },
         "",
         {"COLUMNCLICK(1)"}},
    };
    // Each step builds on the states left by the one before. In the last two, the click at y 190
    // deselects row 0 but leaves it focused, and the header click at x 30 falls past the 20 pixels
    // of column 0, so it reports column 1.
    for (const Step& st : steps) {
        st.act();
        EXPECT_EQ(selection(list), st.selected) << st.what;
        EXPECT_EQ(parent.take(), st.notices) << st.what;
    }
    // The right click on row 0 set the mark last; neither the click below the rows nor the header
    // click moved it.
    EXPECT_EQ(list.GetSelectionMark(), 0);

    // Program changes are reported as the user's are; deleting tells each row unless the parent
    // declines it.
    list.SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // Deleting a selected row sends LVN_DELETEITEM alone, with no state change to report that its
    // selection is gone.
    EXPECT_TRUE(list.DeleteItem(3));
    EXPECT_EQ(parent.take(),
              (std::vector<std::string>{"CHANGING(3:0->" + s + ")", "CHANGED(3:0->" + s + ")", "DELETE(3)"}));
    list.DeleteAllItems();
    EXPECT_EQ(parent.take(), (std::vector<std::string>{"DELETEALL", "DELETE(0)", "DELETE(1)", "DELETE(2)"}));
    // One new row is enough to show the difference: its INSERT is logged, but with quietDeleteAll
    // set no DELETE(0) follows DELETEALL, and the count still drops to 0.
    list.InsertItem(0, u"x");
    parent.quietDeleteAll = true;
    list.DeleteAllItems();
    EXPECT_EQ(parent.take(), (std::vector<std::string>{"INSERT(0)", "DELETEALL"}));
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST(ListView, SortedInsertFindAndAutosize) {
    Recorder parent;
    CListCtrl list;
    list.Create(WS_VISIBLE | LVS_REPORT | LVS_SORTASCENDING | LVS_SINGLESEL, CRect(0, 0, 300, 200), &parent,
                41);
    list.InsertColumn(0, u"Name", LVCFMT_LEFT, 50);
    // Each insert asks for index 99, far past the end, yet LVS_SORTASCENDING decides the place.
    // Case is ignored, so Alpha and Bravo come before charlie.
    for (const char16_t* s : {u"delta", u"Alpha", u"charlie", u"Bravo"})
        list.InsertItem(99, s);
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back(list.GetItemText(i, 0).utf8());
    EXPECT_EQ(rows, (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
    LVFINDINFO find;
    // With LVFI_PARTIAL a prefix is enough, and "CH" finds charlie in row 2 whatever the case.
    // Without the flag the whole text has to match, so the same search gives -1.
    find.flags = LVFI_STRING | LVFI_PARTIAL;
    find.psz = u"CH";
    EXPECT_EQ(list.FindItem(&find), 2);
    find.flags = LVFI_STRING;
    EXPECT_EQ(list.FindItem(&find), -1);
    // A single-selection list keeps one selected row.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Selecting row 2 takes the selection from row 0; without LVS_SINGLESEL the result would be
    // "02".
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(selection(list), "2");
    list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    // The width fitted to the texts depends on the font, so it is only checked to be positive. The
    // header variant has a fixed answer: the one column is also the last and takes the full 300
    // pixels of the borderless list.
    EXPECT_GT(list.GetColumnWidth(0), 0);
    list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
    EXPECT_EQ(list.GetColumnWidth(0), 300) << "the last column fills the list";
}

// An item height made for a smaller font does not cut the dropped list's lines: each row is at least a
// line of the combo box's font and its margins high.
TEST(ComboBox, DroppedRowsHoldALineOfTheFont) {
    Recorder parent;
    CComboBox formats;
    ASSERT_TRUE(formats.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 200, 300), &parent, 31));
    for (const char16_t* s : {u"JPEG", u"TIFF", u"PNG", u"Bitmap"})
        formats.AddString(s);
    const HFONT large = afx_detail::uiFontForDpi(192);
    formats.SetFont(large);
    // Asks for rows that fit a line of the 96 dpi font, while the combo box itself uses the larger
    // 192 dpi one, so the height requested is too small for its text.
    formats.SetItemHeight(0, afx_detail::lineHeight(afx_detail::uiFontForDpi(96)) + 2);
    LoopAction inLoop;
    CRect list;
    // The list exists only while F4 is being handled, so it is measured from inside its loop.
    // Escape then closes it; without that the F4 call below would not return.
    inLoop.post([&] {
        ::GetWindowRect(openList(), &list);
        formats.PostMessage(WM_KEYDOWN, VK_ESCAPE);
    });
    formats.SetFocus();
    formats.SendMessage(WM_KEYDOWN, VK_F4);
    // Each row takes a line of the large font plus 2 pixels, and the list adds 2 more around the
    // four rows. If a line were 40 pixels high, that would make 4 * 42 + 2 = 170.
    EXPECT_EQ(list.Height(), 4 * (afx_detail::lineHeight(large) + 2) + 2)
        << "four rows of a line and its margins";
}
