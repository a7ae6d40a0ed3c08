// The standard controls' messages and notifications, as tables: buttons, edits, combo boxes,
// progress bars, trackbars and date-time pickers (list views and tooltips have their own files).
#include "windowsystem/mfc/tests/mfc_test_support.h"

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/window/Presenter.h"

using namespace mfctest;

// Drives real button and edit windows by messages under a Recorder parent and compares what they
// report with tables. A table row runs its action, then parent.take() hands over the notices
// gathered since the previous take, and the control's state is read back. Rows build on the state
// the row before them left, so their order matters and a new row shifts the expected values after
// it. The group box test reads painted pixels instead, and the last test checks edit styles and
// line arithmetic directly.
TEST(ButtonControl, ClicksChecksAndGroupsTable) {
    Recorder parent;
    CButton push, check, tri, radio1, radio2, radio3, group;
    push.Create(u"Push", WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 90, 35), &parent, 1);
    check.Create(u"Check", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 40, 90, 60), &parent, 2);
    tri.Create(u"Three", WS_VISIBLE | BS_AUTO3STATE, CRect(10, 65, 90, 85), &parent, 3);
    radio1.Create(u"A", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(10, 90, 90, 110), &parent, 4);
    radio2.Create(u"B", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(10, 115, 90, 135), &parent, 5);
    radio3.Create(u"C", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(10, 140, 90, 160), &parent, 6);
    group.Create(u"Group", WS_VISIBLE | BS_GROUPBOX, CRect(100, 10, 200, 100), &parent, 7);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> notices;
        std::string checks; // push, check, tri, radio1, radio2, radio3
    };
    // Yields five digits in the order check, tri, radio1, radio2, radio3, each a BST_ value: 0
    // unchecked, 1 checked, 2 indeterminate. "02011" therefore means tri indeterminate with radio2
    // and radio3 checked.
    auto states = [&] {
        std::string s;
        for (CButton* b : {&check, &tri, &radio1, &radio2, &radio3})
            s += std::to_string(b->GetCheck());
        return s;
    };
    const Step steps[] = {
        {"BM_CLICK on a push button", [&] { push.SendMessage(BM_CLICK); }, {clicked(1)}, "00000"},
        {"press and release inside",
         [&] {
             push.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
             push.SendMessage(WM_LBUTTONUP, 0, at(6, 6));
         },
         {clicked(1)},
         "00000"},
        {"press, leave, release outside: no click",
         [&] {
             push.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
             // The button is 80 pixels wide, so x = 200 lies outside it while the left button is
             // still held.
             push.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(200, 5));
             push.SendMessage(WM_LBUTTONUP, 0, at(200, 5));
         },
         {},
         "00000"},
        {"Space pressed and released",
         [&] {
             push.SendMessage(WM_KEYDOWN, VK_SPACE);
             push.SendMessage(WM_KEYUP, VK_SPACE);
         },
         {clicked(1)},
         "00000"},
        {"auto check box toggles", [&] { check.SendMessage(BM_CLICK); }, {clicked(2)}, "10000"},
        {"and back", [&] { check.SendMessage(BM_CLICK); }, {clicked(2)}, "00000"},
        {"three states cycle",
         [&] {
             // From unchecked, the first click gives 1 and the second 2, hence the second digit of
             // "02000".
             tri.SendMessage(BM_CLICK);
             tri.SendMessage(BM_CLICK);
         },
         {clicked(3), clicked(3)},
         "02000"},
        {"radio buttons check inside their group only",
         [&] {
             // WS_GROUP on radio3 starts a new group, so its check survives the clicks on the
             // other two. Within the first group, clicking radio2 clears radio1, which leaves 0,
             // 1, 1 for the three.
             radio3.SendMessage(BM_CLICK);
             radio1.SendMessage(BM_CLICK);
             radio2.SendMessage(BM_CLICK);
         },
         {clicked(6), clicked(4), clicked(5)},
         "02011"},
        {"a program's BM_SETCHECK sends nothing", [&] { check.SetCheck(BST_CHECKED); }, {}, "12011"},
        {"a disabled button ignores clicks",
         [&] {
             // Two accepted clicks would toggle the box from 1 to 0 and back to 1, leaving the
             // digits unchanged; the empty notice list is what proves that both were ignored.
             check.EnableWindow(0);
             check.SendMessage(BM_CLICK);
             check.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
             check.SendMessage(WM_LBUTTONUP, 0, at(5, 5));
             check.EnableWindow(1);
         },
         {},
         "12011"},
        {"a group box is no button", [&] { group.SendMessage(BM_CLICK); }, {}, "12011"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(parent.take(), s.notices) << s.what;
        EXPECT_EQ(states(), s.checks) << s.what;
    }
    // Dialog codes tell the dialog manager what each button is.
    EXPECT_EQ(push.SendMessage(WM_GETDLGCODE), DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON);
    // Changes the button type alone; the dialog code follows it from DLGC_UNDEFPUSHBUTTON to
    // DLGC_DEFPUSHBUTTON.
    push.SetButtonStyle(BS_DEFPUSHBUTTON);
    EXPECT_EQ(push.SendMessage(WM_GETDLGCODE), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(radio1.SendMessage(WM_GETDLGCODE), DLGC_BUTTON | DLGC_RADIOBUTTON);
    EXPECT_EQ(group.SendMessage(WM_GETDLGCODE), DLGC_STATIC);
    EXPECT_EQ(push.GetStyle() & (WS_VISIBLE | WS_TABSTOP), WS_VISIBLE | WS_TABSTOP)
        << "BM_SETSTYLE keeps the window styles";
}

namespace {

// Equal selStart and selEnd mean a bare caret with nothing selected.
struct EditState {
    std::string text;
    int selStart, selEnd;
};

EditState stateOf(CEdit& e) {
    int a = 0, b = 0;
    e.GetSel(a, b);
    return EditState{e.GetWindowText().utf8(), a, b};
}

} // namespace

// A group box's caption is cut into its top edge as wide as the caption shows: "&&" is one "&" (the edge
// went on a few pixels short of the text by the width of the dropped characters).
TEST(ButtonControl, TheGroupBoxEdgeResumesRightAfterItsCaption) {
    Recorder parent;
    CButton group;
    group.Create(u"Rotate && Flip && Resize", WS_VISIBLE | BS_GROUPBOX, CRect(20, 20, 400, 120), &parent, 7);
    // The edge has to be painted before its pixels can be read from the surface.
    PumpWaitingMessages();
    CRect top, box;
    parent.GetWindowRect(&top);
    group.GetWindowRect(&box);
    // The surface is that of the parent's top-level window, so the box's screen coordinates are
    // made relative to the parent's window rectangle below.
    const WindowSurface s = GetWindowPresenter()->surface(parent.m_hWnd);
    ASSERT_FALSE(s.isNull());
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    // A pixel takes four bytes in the order blue, green, red, so p[2] is the red part; rows are
    // stride bytes apart.
    auto isEdge = [&](int x, int y) {
        const uint8_t* p = s.pixels + static_cast<size_t>(y) * s.stride + static_cast<size_t>(x) * 4;
        return RGB(p[2], p[1], p[0]) == shadow;
    };
    // The top edge runs half a text line below the box's top, level with the middle of the
    // caption.
    const int y = box.top - top.top + afx_detail::lineHeight() / 2, left = box.left - top.left;
    // Starts on the edge near its right end and walks left to the first pixel of another colour,
    // which is the last pixel of the gap around the caption. The bound on left ends the walk if
    // there is no gap.
    int x = box.right - top.left - 2;
    ASSERT_TRUE(isEdge(x, y));
    while (x > left && isEdge(x, y))
        --x;
    // The width is that of the shown text, 22 characters, not of the 24 in the caption with its
    // doubled ampersands.
    EXPECT_EQ(x - left, 9 + afx_detail::textWidth(u"Rotate & Flip & Resize"));
    // A single "&" marks the access key and takes no width, while "&&" counts as one ampersand.
    EXPECT_EQ(afx_detail::labelWidth(u"&Rotate && Flip"), afx_detail::textWidth(u"Rotate & Flip"));
}

TEST(EditControl, TypingSelectionClipboardAndUndoTable) {
    Recorder parent;
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(10, 10, 200, 32), &parent, 20));
    edit.SetFocus();
    // Drops what creation and focusing reported, so the first row sees its own notices only.
    parent.take();
    const std::string changed = commandCode(20, EN_CHANGE);
    const std::string updated = commandCode(20, EN_UPDATE);
    // WM_KEYDOWN carries no modifier state, so Shift is set through keysDown beforehand and
    // released afterwards, or it would affect the next key.
    auto key = [&](int k, std::initializer_list<int> mods = {}) {
        keysDown(mods);
        edit.SendMessage(WM_KEYDOWN, static_cast<WPARAM>(k));
        keysDown({});
    };
    // Sends one WM_CHAR per UTF-16 unit, so a surrogate pair arrives as two messages. Ctrl
    // shortcuts are passed as control characters, such as \x01 for Ctrl+A.
    auto type = [&](std::u16string_view s) {
        for (char16_t c : s)
            edit.SendMessage(WM_CHAR, c);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string text;
        int selStart, selEnd;
        int changes; // EN_UPDATE + EN_CHANGE pairs
    };
    const Step steps[] = {
        {"typing", [&] { type(u"Hello"); }, "Hello", 5, 5, 5},
        {"Left twice, type inside",
         [&] {
             // The caret goes from 5 to 3, X is inserted at index 3 and the caret ends behind it
             // at 4.
             key(VK_LEFT);
             key(VK_LEFT);
             type(u"X");
         },
         "HelXlo", 4, 4, 1},
        {"Shift+Home selects to the start", [&] { key(VK_HOME, {VK_SHIFT}); }, "HelXlo", 0, 4, 0},
        {"typing replaces the selection", [&] { type(u"J"); }, "Jlo", 1, 1, 1},
        {"Backspace", [&] { type(u"\b"); }, "lo", 0, 0, 1},
        {"Ctrl+A selects all", [&] { type(u"\x01"); }, "lo", 0, 2, 0},
        {"Ctrl+C then End and Ctrl+V",
         [&] {
             // Copies the "lo" selected by the row before; End drops the selection, so the paste
             // appends instead of replacing. Copying itself reports no change.
             type(u"\x03");
             key(VK_END);
             type(u"\x16");
         },
         "lolo", 4, 4, 1},
        {"Ctrl+Z undoes the paste", [&] { type(u"\x1A"); }, "lo", 2, 2, 1},
        {"Ctrl+Z again redoes it", [&] { type(u"\x1A"); }, "lolo", 4, 4, 1},
        {"Ctrl+X cuts the selection",
         [&] {
             edit.SetSel(0, 2);
             type(u"\x18");
         },
         "lo", 0, 0, 1},
        {"Delete removes the next character", [&] { key(VK_DELETE); }, "o", 0, 0, 1},
        {"a surrogate pair is one character for the caret and Backspace",
         [&] {
             // The emoji's two WM_CHAR messages count as one change and Backspace as the other.
             // Left and Right step over the whole pair, so Backspace removes both units and leaves
             // "o".
             edit.SetSel(-1, 0);
             key(VK_END);
             type(u"\U0001F600");
             key(VK_LEFT);
             key(VK_RIGHT);
             type(u"\b");
         },
         "o", 1, 1, 2},
        {"WM_SETTEXT reports a change too", [&] { edit.SetWindowText(u"abc"); }, "abc", 0, 0, 1},
    };
    for (const Step& s : steps) {
        s.act();
        const EditState st = stateOf(edit);
        EXPECT_EQ(st.text, s.text) << s.what;
        EXPECT_EQ(st.selStart, s.selStart) << s.what;
        EXPECT_EQ(st.selEnd, s.selEnd) << s.what;
        std::vector<std::string> expected;
        // Each change must report EN_UPDATE before EN_CHANGE.
        for (int i = 0; i < s.changes; ++i) {
            expected.push_back(updated);
            expected.push_back(changed);
        }
        EXPECT_EQ(parent.take(), expected) << s.what;
    }
}

TEST(EditControl, LimitNumberReadOnlyAndLines) {
    Recorder parent;
    CEdit number, readOnly, lines;
    number.Create(WS_VISIBLE | ES_NUMBER, CRect(10, 10, 100, 30), &parent, 21);
    readOnly.Create(WS_VISIBLE | ES_READONLY, CRect(10, 40, 100, 60), &parent, 22);
    lines.Create(WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, CRect(10, 70, 200, 200), &parent, 23);
    number.SetLimitText(4);
    // The letter and the sign are dropped without a notice; 1, 2, 3 and 4 fill the limit, and the
    // final 5 causes the single EN_MAXTEXT.
    for (char16_t c : std::u16string(u"12a3-45"))
        number.SendMessage(WM_CHAR, c);
    EXPECT_EQ(number.GetWindowText(), u"1234") << "letters and signs refused, the limit holds";
    const auto notices = parent.take();
    EXPECT_EQ(std::count(notices.begin(), notices.end(), commandCode(21, EN_MAXTEXT)), 1);
    // Selecting everything frees all four places, so "99999" is cut to four digits.
    number.SetSel(0, -1);
    number.ReplaceSel(u"99999");
    EXPECT_EQ(number.GetWindowText(), u"9999") << "a program's replacement is held to the limit too";

    // ES_READONLY stops typing, Backspace and pasting, but not a program's SetWindowText.
    readOnly.SetWindowText(u"fixed");
    readOnly.SendMessage(WM_CHAR, u'x');
    readOnly.SendMessage(WM_CHAR, u'\b');
    readOnly.SendMessage(WM_PASTE);
    EXPECT_EQ(readOnly.GetWindowText(), u"fixed");
    EXPECT_EQ(readOnly.SendMessage(WM_GETDLGCODE), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);

    // Return is stored as "\r\n", so the lines begin at indexes 0, 5 and 10.
    for (char16_t c : std::u16string(u"one\rtwo\rthree"))
        lines.SendMessage(WM_CHAR, c);
    EXPECT_EQ(lines.GetWindowText(), u"one\r\ntwo\r\nthree");
    EXPECT_EQ(lines.GetLineCount(), 3);
    EXPECT_EQ(lines.LineIndex(2), 10);
    // LineLength takes a character index, not a line number: index 5 is the start of "two".
    EXPECT_EQ(lines.LineLength(5), 3);
    EXPECT_EQ(lines.LineFromChar(10), 2);
    char16_t buffer[16] = {};
    EXPECT_EQ(lines.GetLine(1, buffer, 16), 3);
    // The string is built from the returned length, without counting on a terminator from GetLine.
    EXPECT_EQ(std::u16string(buffer, 3), u"two");
    EXPECT_TRUE(lines.SendMessage(WM_GETDLGCODE) & DLGC_WANTALLKEYS);
    // Releases the modifiers, since a held Shift would make Up extend the selection.
    keysDown({});
    lines.SendMessage(WM_KEYDOWN, VK_UP);
    int a = 0, b = 0;
    lines.GetSel(a, b);
    // The caret stood at column 5 behind "three"; "two" has three characters, so it lands at that
    // line's end, 5 + 3 = 8.
    EXPECT_EQ(a, 8) << "up keeps the column";
}
