// The dialog manager: Tab order over tab stops (also inside WS_EX_CONTROLPARENT children), arrow
// keys in groups, the default push button following the focus, Enter and Esc; modal dialogs
// with their owners disabled and a message box answered automatically inside one.
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

// Runs dialogs built on a registered test template, feeds them keys and messages, and compares the
// focus, the commands and the order of control messages with tables. This filter limits a Trace to
// focus, button style and check messages. NavigationDialog notes OK and Cancel instead of closing,
// so one window serves a whole table whose rows continue from each other. The modal tests install
// an automatic answer before the modal run and clear it afterwards, because the callback refers to
// locals of the test; it either ends a dialog with an id or lets it run on.
bool focusAndButtons(UINT m) {
    return m == WM_SETFOCUS || m == WM_KILLFOCUS || m == BM_SETSTYLE || m == BM_SETCHECK;
}

/// A modeless dialog with controls in this tab order: edit, check box, a radio group of two,
/// a WS_EX_CONTROLPARENT panel holding an edit (and a hidden one), a disabled button, OK
/// (default) and Cancel.
class NavigationDialog : public CDialog {
public:
    NavigationDialog() : CDialog(kTestTemplate) {}
    // The template is only the frame; the controls are created here, and the order of creation is
    // the tab order. Moving a Create call changes the expected focus in the tests.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        const DWORD child = WS_CHILD | WS_VISIBLE;
        edit1.Create(child | WS_TABSTOP | WS_GROUP, CRect(5, 5, 100, 25), this, 10);
        check.Create(u"Check", child | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, CRect(5, 30, 100, 50), this,
                     11);
        // WS_GROUP here and on the panel below bounds the radio group to radio1 and radio2, and
        // arrow keys stay within those bounds.
        radio1.Create(u"One", child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, CRect(5, 55, 100, 75), this,
                      12);
        // Has no WS_TABSTOP at first: Tab enters the group at radio1, and the arrow keys reach
        // this one.
        radio2.Create(u"Two", child | BS_AUTORADIOBUTTON, CRect(5, 80, 100, 100), this, 13);
        // WS_EX_CONTROLPARENT makes the dialog manager look for tab stops among the panel's
        // children; without it Tab would pass edit2 by.
        panel.CreateEx(WS_EX_CONTROLPARENT, nullptr, u"", child | WS_GROUP, CRect(110, 5, 250, 100), this,
                       14);
        edit2.Create(child | WS_TABSTOP, CRect(5, 5, 100, 25), &panel, 15);
        // A tab stop without WS_VISIBLE, which Tab must skip.
        hidden.Create(WS_CHILD | WS_TABSTOP, CRect(5, 30, 100, 50), &panel, 16);
        disabled.Create(u"Off", child | WS_TABSTOP | WS_DISABLED | WS_GROUP, CRect(5, 110, 80, 130), this,
                        17);
        ok.Create(u"OK", child | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(100, 110, 170, 130), this, IDOK);
        cancel.Create(u"Cancel", child | WS_TABSTOP, CRect(180, 110, 250, 130), this, IDCANCEL);
        radio1.SetCheck(BST_CHECKED);
        // Records which id Enter gives while no push button has the focus; BS_DEFPUSHBUTTON above
        // is only the matching look.
        SetDefID(IDOK);
        return 1;
    }
    // Neither override calls the base class, whose version would end the dialog, so the window
    // lives on for the next row.
    void OnOK() override { commands.push_back(IDOK); }
    void OnCancel() override { commands.push_back(IDCANCEL); }

    CEdit edit1, edit2, hidden;
    CButton check, radio1, radio2, disabled, ok, cancel;
    CWnd panel;
    std::vector<int> commands;
};

} // namespace

TEST(DialogManager, TabOrderFocusAndDefaultButtonTable) {
    registerTestTemplate();
    NavigationDialog dlg;
    ASSERT_TRUE(dlg.Create(kTestTemplate));
    dlg.ShowWindow(SW_SHOW);
    // Created after the dialog is shown, so the messages of the initial focus change stay out of
    // the first row.
    Trace trace(focusAndButtons);
    const std::pair<CWnd*, const char*> names[] = {
        {&dlg.edit1, "edit1"}, {&dlg.check, "check"}, {&dlg.radio1, "radio1"}, {&dlg.radio2, "radio2"},
        {&dlg.edit2, "edit2"}, {&dlg.ok, "ok"},       {&dlg.cancel, "cancel"}, {&dlg.disabled, "off"}};
    for (auto& [w, n] : names)
        trace.name(w->m_hWnd, n);
    // WM_INITDIALOG answered TRUE: the focus went to the first tab stop.
    EXPECT_EQ(GetFocus(), dlg.edit1.m_hWnd);

    // A row presses one key from the focus the row before it left, then names the expected focus
    // and the exact order of messages.
    struct Step {
        const char* what;
        int key;
        std::vector<int> modifiers;
        CWnd* focus;
        std::vector<std::string> trace;
    };
    // The default look moves only when it has to. Tab to OK changes no style, as OK already has
    // it; Tab to Cancel takes it from OK, and leaving Cancel for an edit gives it back to OK, the
    // default id. In the Down row the focus moves first, then the old radio button is cleared and
    // the new one checked.
    const Step steps[] = {
        {"Tab to the check box", VK_TAB, {}, &dlg.check, {"edit1:KILLFOCUS", "check:SETFOCUS"}},
        {"Tab to the checked radio button", VK_TAB, {}, &dlg.radio1, {"check:KILLFOCUS", "radio1:SETFOCUS"}},
        {"Down moves inside the group and checks",
         VK_DOWN,
         {},
         &dlg.radio2,
         {"radio1:KILLFOCUS", "radio2:SETFOCUS", "radio1:BM_SETCHECK", "radio2:BM_SETCHECK"}},
        {"Tab into the control parent's edit",
         VK_TAB,
         {},
         &dlg.edit2,
         {"radio2:KILLFOCUS", "edit2:SETFOCUS"}},
        {"Tab skips the disabled button; OK keeps the default look",
         VK_TAB,
         {},
         &dlg.ok,
         {"edit2:KILLFOCUS", "ok:SETFOCUS"}},
        {"Tab to Cancel: the default look follows the focus",
         VK_TAB,
         {},
         &dlg.cancel,
         {"ok:KILLFOCUS", "cancel:SETFOCUS", "ok:BM_SETSTYLE(push)", "cancel:BM_SETSTYLE(def)"}},
        {"Tab wraps around; the default look goes back to OK",
         VK_TAB,
         {},
         &dlg.edit1,
         {"cancel:KILLFOCUS", "edit1:SETFOCUS", "cancel:BM_SETSTYLE(push)", "ok:BM_SETSTYLE(def)"}},
        {"Shift+Tab wraps back to Cancel",
         VK_TAB,
         {VK_SHIFT},
         &dlg.cancel,
         {"edit1:KILLFOCUS", "cancel:SETFOCUS", "ok:BM_SETSTYLE(push)", "cancel:BM_SETSTYLE(def)"}},
        {"Shift+Tab to OK",
         VK_TAB,
         {VK_SHIFT},
         &dlg.ok,
         {"cancel:KILLFOCUS", "ok:SETFOCUS", "cancel:BM_SETSTYLE(push)", "ok:BM_SETSTYLE(def)"}},
    };
    for (const Step& s : steps) {
        // A vector does not convert to an initializer_list, so a row's modifiers only choose
        // between no key and Shift; rows must name nothing but VK_SHIFT.
        std::initializer_list<int> none{};
        if (s.modifiers.empty())
            pressKey(s.key, none);
        else
            pressKey(s.key, {VK_SHIFT});
        EXPECT_EQ(GetFocus(), s.focus->m_hWnd) << s.what;
        EXPECT_EQ(trace.take(), s.trace) << s.what;
    }
    // The Down row moved the check from radio1, checked at creation, to radio2, and the later Tab
    // rows left it there.
    EXPECT_EQ(dlg.radio1.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.radio2.GetCheck(), BST_CHECKED);
    EXPECT_TRUE(dlg.radio2.GetStyle() & WS_TABSTOP) << "the checked radio button is the group's tab stop";
    // The styles are now the reverse of those given at creation: checking a button moved
    // WS_TABSTOP along with the check.
    EXPECT_FALSE(dlg.radio1.GetStyle() & WS_TABSTOP);
    dlg.DestroyWindow();
}

TEST(DialogManager, EnterEscapeAndTheDefaultId) {
    registerTestTemplate();
    NavigationDialog dlg;
    ASSERT_TRUE(dlg.Create(kTestTemplate));
    dlg.ShowWindow(SW_SHOW);
    Trace trace(focusAndButtons);
    // Only these two are named, and the expected traces hold only named windows: edit1 loses the
    // focus in a later row without an entry.
    trace.name(dlg.ok.m_hWnd, "ok");
    trace.name(dlg.cancel.m_hWnd, "cancel");
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> commands;
        std::vector<std::string> trace;
    };
    // The default id is OK for the first two rows and Cancel from the DM_SETDEFID row on, so the
    // rows cannot be reordered.
    const Step steps[] = {
        {"Enter in an edit: the default button (OK)", [] { pressKey(VK_RETURN); }, {IDOK}, {}},
        {"Esc: Cancel", [] { pressKey(VK_ESCAPE); }, {IDCANCEL}, {}},
        {"DM_SETDEFID moves the default look while an edit has the focus",
         [&] { dlg.SetDefID(IDCANCEL); },
         {},
         {"ok:BM_SETSTYLE(push)", "cancel:BM_SETSTYLE(def)"}},
        {"Enter now gives Cancel", [] { pressKey(VK_RETURN); }, {IDCANCEL}, {}},
        {"Enter on a focused push button clicks it",
         [&] {
             // The focused button takes over both Enter and the default look, although the default
             // id is still Cancel.
             dlg.GotoDlgCtrl(&dlg.ok);
             pressKey(VK_RETURN);
         },
         {IDOK},
         {"ok:SETFOCUS", "cancel:BM_SETSTYLE(push)", "ok:BM_SETSTYLE(def)"}},
        {"a disabled default button makes Enter do nothing",
         [&] {
             // Leaving OK hands the look back to Cancel. With that button disabled, Enter finds a
             // default it may not click and no command results.
             dlg.GotoDlgCtrl(&dlg.edit1);
             dlg.cancel.EnableWindow(0);
             pressKey(VK_RETURN);
         },
         {},
         {"ok:KILLFOCUS", "ok:BM_SETSTYLE(push)", "cancel:BM_SETSTYLE(def)"}},
        {"closing the window is IDCANCEL while Cancel is enabled",
         [&] {
             // Cancel has to be enabled again first, because closing yields IDCANCEL only while
             // that button is enabled.
             dlg.cancel.EnableWindow(1);
             dlg.SendMessage(WM_CLOSE);
             PumpWaitingMessages();
         },
         {IDCANCEL},
         {}},
    };
    for (const Step& s : steps) {
        // Empties the list before the action, so a row sees its own commands only.
        dlg.commands.clear();
        s.act();
        EXPECT_EQ(dlg.commands, s.commands) << s.what;
        EXPECT_EQ(trace.take(), s.trace) << s.what;
    }
    // The low word holds the id and the high word DC_HASDEFID. The id is still Cancel, since
    // focusing OK moved the look and not the default id.
    EXPECT_EQ(dlg.GetDefID(), static_cast<DWORD>(MAKELONG(IDCANCEL, DC_HASDEFID)));
    dlg.DestroyWindow();
}

// A letter is a control's access key ("&" before it) where the focus takes no characters, and with Alt
// wherever the focus is: a push button is clicked, a check box gets the focus and is clicked; a disabled
// control and a letter that is no access key do nothing; an edit field with the focus takes its letters.
TEST(DialogManager, AccessKeysClickTheirControls) {
    registerTestTemplate();
    NavigationDialog dlg;
    ASSERT_TRUE(dlg.Create(kTestTemplate));
    dlg.ShowWindow(SW_SHOW);
    // Gives the controls access keys: S for OK, C for the check box and O for the disabled button.
    dlg.ok.SetWindowText(u"&Save");
    dlg.check.SetWindowText(u"&Check");
    dlg.disabled.SetWindowText(u"&Off");
    dlg.cancel.SetWindowText(u"Ca&&ncel"); // "&&" is an ampersand, no key
    // Builds the message by hand: bit 29 of lParam says that Alt is down. It is offered to
    // AfxPreTranslateMessage first and dispatched only if that did not consume it, as a message
    // loop does.
    auto altLetter = [](char16_t c) {
        MSG msg{};
        msg.hwnd = GetFocus();
        msg.message = WM_SYSCHAR;
        msg.wParam = c;
        msg.lParam = 1 << 29;
        if (!AfxPreTranslateMessage(&msg))
            DispatchMessage(&msg);
        PumpWaitingMessages();
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<int> commands;
        HWND focus;
        UINT checked;
    };
    // In the last row "o" belongs to the disabled button, "n" follows an escaped ampersand and "x"
    // is in no caption, so focus and check stay as the row before left them.
    const Step steps[] = {
        {"a letter in the edit field is typed", [] { typeText(u"s"); }, {}, dlg.edit1.m_hWnd, BST_UNCHECKED},
        {"Alt+S clicks Save from the edit field",
         [&] { altLetter(u'S'); },
         {IDOK},
         dlg.edit1.m_hWnd,
         BST_UNCHECKED},
        {"on a button, a plain letter in either case is the key",
         [&] {
             // A push button takes no characters, so a plain letter is tried as an access key. The
             // click on OK leaves the focus on Cancel.
             dlg.GotoDlgCtrl(&dlg.cancel);
             typeText(u"S");
         },
         {IDOK},
         dlg.cancel.m_hWnd,
         BST_UNCHECKED},
        {"a check box's key focuses and ticks it", [] { typeText(u"c"); }, {}, dlg.check.m_hWnd, BST_CHECKED},
        {"a disabled control's key, an escaped ampersand and no key do nothing",
         [] { typeText(u"onx"); },
         {},
         dlg.check.m_hWnd,
         BST_CHECKED},
    };
    for (const Step& s : steps) {
        dlg.commands.clear();
        s.act();
        EXPECT_EQ(dlg.commands, s.commands) << s.what;
        EXPECT_EQ(GetFocus(), s.focus) << s.what;
        EXPECT_EQ(dlg.check.GetCheck(), static_cast<int>(s.checked)) << s.what;
    }
    // Only the first row's letter was typed; Alt+S and the later letters added nothing to the
    // field.
    EXPECT_EQ(dlg.edit1.GetWindowText(), u"s");
    dlg.DestroyWindow();
}

namespace {

// Used both for creating the button and in the message map, which is how its click reaches
// OnDelete.
constexpr UINT kDelete = 100;

/// A modal dialog whose Delete button asks a yes/no question and ends with the answer.
class AskingDialog : public CDialog {
public:
    // The owner must not be null, as OnDelete reads its window handle.
    AskingDialog(CWnd* owner) : CDialog(kTestTemplate, owner) {}
    // The click is posted, not sent, so it waits in the queue until the modal loop runs; a sent
    // one would open the message box while the dialog is still being initialised.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        deleteButton.Create(u"Delete", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(5, 5, 80, 30), this,
                            kDelete);
        // The user clicks Delete once the dialog runs.
        deleteButton.PostMessage(BM_CLICK);
        return 1;
    }
    // The owner's state is read before the box opens, when this dialog's own modal run should
    // already have disabled it. AfxMessageBox returns only once answered, and by then this dialog
    // must be enabled again. The answer is passed on as 1 for Yes and 2 for anything else.
    void OnDelete() {
        ownerEnabledDuringBox = ::IsWindowEnabled(GetOwner()->m_hWnd) != 0;
        answer = AfxMessageBox(u"Delete the preset?", MB_YESNO | MB_ICONQUESTION, this);
        selfEnabledAfterBox = IsWindowEnabled() != 0;
        EndDialog(answer == IDYES ? 1 : 2);
    }
    CButton deleteButton;
    // These starting values are the opposite of what the test expects, or no valid answer, so the
    // test fails if OnDelete does not run.
    int answer = 0;
    bool ownerEnabledDuringBox = true;
    bool selfEnabledAfterBox = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AskingDialog, CDialog)
afx::onControl(BN_CLICKED, kDelete, &AskingDialog::OnDelete), END_MESSAGE_MAP()

} // namespace

TEST(ModalDialog, AMessageBoxAnsweredAutomaticallyInsideAModalDialog) {
    registerTestTemplate();
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300),
                              nullptr, 0));
    struct Case {
        int answer;
        INT_PTR result;
    } cases[] = {{IDYES, 1}, {IDNO, 2}};
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        std::vector<std::string> enabled;
        // Called for the outer dialog as well as for the box. An empty result leaves the dialog
        // running, while an id ends it as if that button had been chosen.
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            auto* box = dynamic_cast<CAfxMessageBox*>(&d);
            if (!box)
                return std::nullopt; // the outer dialog runs on its own
            asked.push_back(box->text().utf8());
            // Both the main window and the asking dialog wait while the box is up.
            enabled.push_back(std::string(main.IsWindowEnabled() ? "E" : "d") +
                              (::IsWindowEnabled(::GetWindow(d.m_hWnd, GW_OWNER)) ? "E" : "d"));
            // By now a two-letter entry has been stored, main window first and the box's owner
            // second; "dd" means both were disabled.
            return c.answer;
        });
        AskingDialog dlg(&main);
        EXPECT_EQ(dlg.DoModal(), c.result);
        // The callback holds references to asked and enabled, which end with this pass of the
        // loop, so it must be removed here.
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(dlg.answer, c.answer);
        // Exactly one entry: the question came up once, and the outer dialog was not taken for a
        // message box.
        EXPECT_EQ(asked, std::vector<std::string>{"Delete the preset?"});
        EXPECT_EQ(enabled, std::vector<std::string>{"dd"});
        EXPECT_FALSE(dlg.ownerEnabledDuringBox);
        EXPECT_TRUE(dlg.selfEnabledAfterBox);
        // Ending the modal run has to enable the owner again, or the next case would start with a
        // disabled main window.
        EXPECT_TRUE(main.IsWindowEnabled());
        EXPECT_EQ(dlg.m_hWnd, nullptr) << "the modal run destroys its window";
    }
    main.DestroyWindow();
}

TEST(ModalDialog, EnterEscapeAndCloseEndTheRun) {
    registerTestTemplate();
    // An empty act marks the case where the callback itself gives the answer; the others post
    // input and let the dialog handle it.
    struct Case {
        const char* what;
        std::function<void(CDialog&)> act;
        INT_PTR result;
    } cases[] = {
        {"Enter", [](CDialog& d) { d.PostMessage(WM_KEYDOWN, VK_RETURN); }, IDOK},
        {"Esc", [](CDialog& d) { d.PostMessage(WM_KEYDOWN, VK_ESCAPE); }, IDCANCEL},
        {"the close box", [](CDialog& d) { d.PostMessage(WM_CLOSE); }, IDCANCEL},
        {"an answer given as a click on OK", nullptr, IDOK},
    };
    for (const Case& c : cases) {
        CDialog dlg(kTestTemplate);
        if (c.act)
            AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
                // Posted messages stay queued until the modal loop fetches them, so the dialog
                // ends through its normal key or close handling.
                c.act(d);
                return std::nullopt;
            });
        else
            AfxSetDialogAutoAnswer([](CDialog&) -> std::optional<int> { return IDOK; });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.what;
        AfxSetDialogAutoAnswer({});
    }
    CDialog missing(0x7E77); // no such template
    // Failure to create the dialog gives -1, which differs from both IDOK and IDCANCEL.
    EXPECT_EQ(missing.DoModal(), -1);
}

// The class layer's box shows the icon its type's icon bits ask for left of the text (the error's red
// disc, the question's blue one), and the text alone at the margin without them.
TEST(ModalDialog, TheMessageBoxShowsTheIconOfItsType) {
    // An empty iconColour means that no icon is expected. The text then starts at 11 instead of 11
    // + 32 + 11 = 54.
    struct Case {
        UINT type;
        int textLeft;
        std::function<bool(int r, int g, int b)> iconColour;
    };
    // The colour checks are loose bounds and not exact values: red needs r above 150 with g and b
    // below 90, and blue ignores green.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, 11 + 32 + 11, [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; }},
        {MB_YESNO | MB_ICONQUESTION, 11 + 32 + 11, [](int r, int, int b) { return b > 150 && r < 90; }},
        {MB_OK, 11, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // An impossible position, so the comparison below fails if the callback is not called.
        int textLeft = -1;
        bool iconSeen = false;
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            PumpWaitingMessages();
            CRect label;
            // 0xFFFF is the id of the box's text control. Its rectangle comes in screen
            // coordinates and is converted, because the expected positions count from the client
            // area's left.
            d.GetDlgItem(0xFFFF)->GetWindowRect(&label);
            d.ScreenToClient(&label);
            textLeft = label.left;
            if (c.iconColour) {
                CRect window;
                d.GetWindowRect(&window);
                // The surface covers the whole window including its frame, so the client area's
                // offset within the window is added to client positions.
                CPoint origin(0, 0);
                d.ClientToScreen(&origin);
                // Forces a full repaint at once, so the surface holds the icon before the pixel is
                // read.
                d.InvalidateRect(nullptr, 1);
                d.UpdateWindow();
                const WindowSurface s = GetWindowPresenter()->surface(d.m_hWnd);
                // Samples 16 pixels into the client area, level with the middle of the text, where
                // the disc's colour shows and not the glyph's.
                const int x = origin.x - window.left + 11 + 5, // the disc left of the glyph
                    y = origin.y - window.top + label.CenterPoint().y;
                const uint8_t* p = s.pixels + static_cast<size_t>(y) * s.stride + static_cast<size_t>(x) * 4;
                iconSeen = !s.isNull() && c.iconColour(p[2], p[1], p[0]);
            }
            // Closes the box for every type, the yes/no one included; the result of AfxMessageBox
            // is not used.
            return IDOK;
        });
        AfxMessageBox(u"The language files cannot be read.", c.type);
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(textLeft, c.textLeft);
        // Without an iconColour no pixel is read and iconSeen stays false, so for plain MB_OK it
        // is the text position that shows no room was kept for an icon.
        EXPECT_EQ(iconSeen, c.iconColour != nullptr);
    }
}
