// The text input dialog: the illegal file-name characters refused with their message (the Must-show
// table), OK enabled only for a non-empty text, white space, the unchanged text, the choices' combo
// box, the text limit and the layout with a minimum width at 96 and 144 DPI.
#include <gtest/gtest.h>

#include "controls/dialogs/TextInputDlg.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

/// Drives the dialog: `act` runs while it is up (and may end it); message boxes it opens are
/// recorded and answered with OK.
struct Driver {
    // Must end the dialog itself, by OK or Cancel, because the hook gives no answer for it.
    std::function<void(CTextInputDlg&)> act;
    // One entry for each message box, in the order they opened, holding the lines it showed.
    std::vector<std::vector<CString>> boxes;
    std::vector<UINT> boxIcons;

    void install() {
        // The hook keeps a pointer to this Driver. No dialog may run after the Driver has gone out
        // of scope until another install() or TearDown has replaced the hook.
        AfxSetDialogAutoAnswer([this](CDialog& d) -> std::optional<int> {
            // Message boxes have to be sorted out first: the reference cast further down throws
            // std::bad_cast for a dialog that is not a CTextInputDlg. This branch also runs
            // nested, while `act` is still inside the pressOk that opened the box.
            if (auto* box = dynamic_cast<CMessageBox*>(&d)) {
                boxes.push_back(box->Lines());
                return IDOK;
            }
            // Messages already queued are handled before `act` looks at the dialog's state.
            PumpWaitingMessages();
            act(dynamic_cast<CTextInputDlg&>(d));
            // No answer from the hook: the dialog goes on, or ends through what `act` has sent it.
            return std::nullopt;
        });
    }
};

// Works on whichever control the dialog has. With a plain edit field the combo's handle is null
// and setting the text is enough; with a combo box the change notice is sent by hand so that the
// dialog updates its OK button.
void type(CTextInputDlg& d, const CString& text) {
    d.Input().SetWindowText(text);
    if (d.Combo().m_hWnd) // the program's change sends nothing; the user's typing would
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEXT_INPUT, CBN_EDITCHANGE),
                      reinterpret_cast<LPARAM>(d.Combo().m_hWnd));
}

// SendMessage returns only after the dialog has handled the command. A message box opened by a
// refusal has therefore been recorded and answered by the time this returns, and callers can look
// at Driver::boxes straight away.
void pressOk(CTextInputDlg& d) {
    d.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(d.OkButton().m_hWnd));
}

} // namespace

class TextInput : public ::testing::Test {
protected:
    // The texts must be loaded before a test calls GetLangString for its expected message or
    // title.
    void SetUp() override { ctrltest::loadProgramTexts(); }
    // Removes the hook, which still points to a Driver on the finished test's stack.
    void TearDown() override { AfxSetDialogAutoAnswer({}); }
};

// The Must-show table: every illegal file-name character is refused with the message listing all
// nine, the dialog stays open, and a clean name then goes through.
TEST_F(TextInput, TheIllegalFileNameCharactersAreRefused) {
    SimulatedMonitors monitors{96};
    const CString listed = u"\\ / : * ? \" < > |";
    CString expectedMessage;
    // The loaded text serves as the format pattern and the list of characters is put into it, so
    // the expectation follows the program's wording instead of repeating it.
    expectedMessage.Format(GetLangString(u"IDS_MSG_ILLEGAL_TEXT"), listed.GetString());
    EXPECT_EQ(FormatForbiddenChars(kFileNameForbiddenChars), listed);
    struct Case {
        CString name;
        bool refused;
    };
    std::vector<Case> cases;
    // One refused name for each forbidden character, for example "Soft : warm" for the colon.
    for (char16_t c : std::u16string(kFileNameForbiddenChars))
        cases.push_back({CString(u"Soft ") + c + u" warm", true});
    // The counter-examples: comma, brackets and digits pass, and so do letters and signs outside
    // ASCII. "Noon: soft" has its colon directly after a letter, without the blank the generated
    // names have.
    cases.push_back({u"Soft, warm (2)", false});
    cases.push_back({u"Noon: soft", true});
    cases.push_back({u"Ünïcode ✓ name", false});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.str().size());
        CTextInputDlg dialog(nullptr);
        dialog.m_strTitle = u"Snapshot name";
        dialog.m_strForbiddenChars = kFileNameForbiddenChars;
        // Longer than any name typed here, so the limit plays no part in the results.
        dialog.m_nTextLimit = 50;
        bool openAfterOk = false;
        Driver driver;
        driver.act = [&](CTextInputDlg& d) {
            type(d, c.name);
            pressOk(d);
            openAfterOk = !driver.boxes.empty(); // refused: the message came and the dialog goes on
            // After a refusal the dialog is still up, so a clean name has to end it; otherwise
            // DoModal would not return. That is why IDOK is expected for refused and accepted
            // names alike, and openAfterOk tells them apart.
            if (openAfterOk) {
                type(d, u"Clean name");
                pressOk(d);
            }
        };
        driver.install();
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(openAfterOk, c.refused);
        EXPECT_EQ(dialog.m_strResultText, c.refused ? CString(u"Clean name") : c.name);
        if (c.refused) {
            // Exactly one box: the clean name must not raise a second one. The assertion also
            // guards the access to boxes[0] below.
            ASSERT_EQ(driver.boxes.size(), 1u);
            CString shown;
            // The box records its text line by line; the line breaks are put back between the
            // lines to compare it with the one formatted string.
            for (size_t i = 0; i < driver.boxes[0].size(); ++i)
                shown += (i ? u"\n" : u"") + driver.boxes[0][i];
            EXPECT_EQ(shown, expectedMessage);
        } else {
            EXPECT_TRUE(driver.boxes.empty());
        }
    }
}

TEST_F(TextInput, OkFollowsTheTextAndWhiteSpace) {
    SimulatedMonitors monitors{96};
    struct Step {
        CString typed;
        bool okEnabled;
    };
    struct Case {
        const char* what;
        // With 0 a text of blanks alone does not enable OK, but blanks around other characters are
        // not trimmed from the result. With 1 blanks alone are a valid text.
        int keepWhitespace;
        CString initial;
        bool okAtStart;
        std::vector<Step> steps;
        INT_PTR result;
        CString resultText;
    };
    // The unchanged-text case types "Preset 2" and then "Preset 1" again. OK stays enabled
    // throughout, yet the result is IDCANCEL, so what counts is the final text against the initial
    // one and not whether anything was typed. The comparison is exact: "preset 1" counts as a
    // change.
    const Case cases[] = {
        {"an empty start keeps OK off until the first non-blank character",
         0,
         u"",
         false,
         {{u" ", false}, {u"   ", false}, {u"  a", true}},
         IDOK,
         u"  a"},
        {"surrounding spaces stay in the name", 0, u"", false, {{u"  Warm  ", true}}, IDOK, u"  Warm  "},
        {"spaces are a text when kept", 1, u"", false, {{u"   ", true}}, IDOK, u"   "},
        {"clearing the text turns OK off",
         0,
         u"Preset 1",
         true,
         {{u"", false}, {u"Preset 2", true}},
         IDOK,
         u"Preset 2"},
        {"OK on the unchanged text is a cancel",
         0,
         u"Preset 1",
         true,
         {{u"Preset 2", true}, {u"Preset 1", true}},
         IDCANCEL,
         u"Preset 1"},
        {"the unchanged text compares with letter case",
         0,
         u"Preset 1",
         true,
         {{u"preset 1", true}},
         IDOK,
         u"preset 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextInputDlg dialog(nullptr);
        dialog.m_bKeepWhitespace = c.keepWhitespace;
        dialog.m_strInitialText = c.initial;
        bool okAtStart = false;
        std::vector<bool> enabled;
        Driver driver;
        driver.act = [&](CTextInputDlg& d) {
            okAtStart = d.OkButton().IsWindowEnabled();
            EXPECT_EQ(d.Input().GetWindowText(), c.initial);
            EXPECT_EQ(::GetFocus(), d.Input().m_hWnd) << "the input has the focus";
            // DM_GETDEFID returns the button's ID in the low word and a marker in the high word,
            // hence LOWORD.
            EXPECT_EQ(LOWORD(d.SendMessage(DM_GETDEFID, 0, 0)), IDOK);
            for (const Step& s : c.steps) {
                type(d, s.typed);
                // Read after each step, since a later step may switch the button back.
                enabled.push_back(d.OkButton().IsWindowEnabled());
            }
            pressOk(d);
        };
        driver.install();
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(okAtStart, c.okAtStart);
        // Comparing whole vectors also checks the number of steps, so the test fails if the driver
        // did not get through all of them.
        std::vector<bool> expected;
        for (const Step& s : c.steps)
            expected.push_back(s.okEnabled);
        EXPECT_EQ(enabled, expected);
        EXPECT_EQ(dialog.m_strResultText, c.resultText);
    }

    // The cases above leave m_bUnchangedCancels at its default, under which unchanged text
    // cancels. Here it is switched off and OK is pressed without typing.
    CTextInputDlg unchangedOk(nullptr);
    unchangedOk.m_strInitialText = u"Same";
    unchangedOk.m_bUnchangedCancels = 0;
    Driver driver;
    driver.act = [](CTextInputDlg& d) { pressOk(d); };
    driver.install();
    EXPECT_EQ(unchangedOk.DoModal(), IDOK) << "without the flag the unchanged text is taken";
}

TEST_F(TextInput, ChoicesGiveASortedComboBoxWhoseSelectionIsTheText) {
    SimulatedMonitors monitors{96};
    const std::vector<CString> choices{u"Warm", u"Cool", u"Neutral"};
    CTextInputDlg dialog(nullptr);
    // The dialog gets a pointer to the vector, so `choices` is declared first and outlives it.
    dialog.m_pChoices = &choices;
    dialog.m_nTextLimit = 12;
    Driver driver;
    driver.act = [](CTextInputDlg& d) {
        // The combo box takes the place of the edit field and uses the same control ID, so only
        // one of the two windows exists.
        EXPECT_EQ(d.Edit().m_hWnd, nullptr);
        ASSERT_NE(d.Combo().m_hWnd, nullptr);
        EXPECT_EQ(d.Combo().GetDlgCtrlID(), static_cast<int>(IDC_TEXT_INPUT));
        ASSERT_EQ(d.Combo().GetCount(), 3);
        CString first;
        d.Combo().GetLBText(0, first);
        EXPECT_EQ(first, CString(u"Cool"));
        EXPECT_FALSE(d.OkButton().IsWindowEnabled());
        // Sorted, the list reads Cool, Neutral, Warm, so index 2 is "Warm", which was given first.
        d.Combo().SetCurSel(2);
        // SetCurSel sends no notification. The CBN_SELCHANGE that a user's choice would cause is
        // sent here, and the dialog reacts to it by enabling OK.
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TEXT_INPUT, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(d.Combo().m_hWnd));
        EXPECT_TRUE(d.OkButton().IsWindowEnabled());
        pressOk(d);
    };
    driver.install();
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_strResultText, CString(u"Warm"));

    CTextInputDlg limited(nullptr);
    limited.m_nTextLimit = 5;
    // Without choices the dialog has a plain edit field, and the limit must have reached that
    // control. Cancel then ends the dialog, as there is no text to accept.
    driver.act = [](CTextInputDlg& d) {
        EXPECT_EQ(d.Edit().GetLimitText(), 5u);
        d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    };
    driver.install();
    EXPECT_EQ(limited.DoModal(), IDCANCEL);
}

TEST_F(TextInput, TheLayoutHonoursTheMinimumWidthAtEachDpi) {
    struct Case {
        UINT dpi;
        int minWidth;
    };
    for (const Case& c : {Case{96, 0}, Case{96, 150}, Case{96, 400}, Case{144, 150}, Case{144, 400}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " " << c.minWidth);
        SimulatedMonitors monitors{c.dpi};
        CTextInputDlg dialog(nullptr);
        // The minimum is given in pixels at 96 DPI and scaled by the dialog. No title is set, so
        // the caption does not affect the width.
        dialog.m_nMinInputWidth = c.minWidth;
        Driver driver;
        driver.act = [&](CTextInputDlg& d) {
            DPI_METRICS* m = d.GetDpiContext()->metrics;
            const int g = m->Size(DPI_SIZE_TEXT_PADDING), dd = m->Size(DPI_SIZE_COMBO_HEIGHT),
                      bw = m->Size(DPI_SIZE_14);
            // The input is as wide as the two buttons with the gap between them, or as the scaled
            // minimum if that is larger. A minimum of 0 leaves the buttons to decide; 150 at 144
            // DPI becomes 150 * 144 / 96 = 225.
            const int inner = std::max(2 * bw + g, static_cast<int>(std::lround(c.minWidth * c.dpi / 96.0)));
            CRect client, input, ok, cancel;
            d.GetClientRect(&client);
            EXPECT_EQ(client.Width(), inner + 2 * g);
            // Two rows, the input and the buttons, with a gap above, between and below them.
            EXPECT_EQ(client.Height(), 3 * g + 2 * dd);
            d.Input().GetWindowRect(&input);
            // GetWindowRect gives screen coordinates, while the expected rectangles are relative
            // to the client area.
            d.ScreenToClient(&input);
            EXPECT_EQ(input, CRect(g, g, g + inner, g + dd));
            if (c.dpi == 144 && c.minWidth == 150) {
                EXPECT_GE(input.Width(), 225);
            }
            d.CancelButton().GetWindowRect(&cancel);
            d.ScreenToClient(&cancel);
            d.OkButton().GetWindowRect(&ok);
            d.ScreenToClient(&ok);
            // The buttons are aligned to the right edge of the input: Cancel ends at inner + g,
            // and OK ends one gap to the left of Cancel.
            EXPECT_EQ(cancel, CRect(inner + g - bw, 2 * g + dd, inner + g, 2 * g + 2 * dd));
            EXPECT_EQ(ok.right + g, cancel.left);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        };
        driver.install();
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

// A window manager's title bar shows the caption whole, beside an icon and five buttons (icewm cut "Snapshot
// name" to "Snapshot ..." at 238 pixels; it needs about 270 at 96 DPI): a title widens the dialog beyond its
// buttons' width to the room its caption asks for, at each DPI ("Rename" too); a title longer than a sensible
// width widens it no further (480 pixels at 96 DPI); without a title the dialog keeps the buttons' width.
TEST_F(TextInput, TheCaptionWidensTheDialogToShowItWhole) {
    // Names which of the three rules decides the client width in a case.
    enum class Width { buttons, caption, limit };
    struct Case {
        UINT dpi;
        std::u16string title;
        Width width;
    };
    const std::u16string snapshotName = GetLangString(u"IDS_SNAPSHOTPANEL_SNAPSHOT_NAME");
    // The 120 wide letters ask for far more than the limit, at both DPI values, while the empty
    // title asks for nothing.
    for (const Case& c :
         {Case{96, snapshotName, Width::caption}, Case{144, snapshotName, Width::caption},
          Case{96, GetLangString(u"IDS_FOLDERBROWSER_COMMAND_RENAME_TITLE"), Width::caption},
          Case{96, std::u16string(120, u'W'), Width::limit},
          Case{144, std::u16string(120, u'W'), Width::limit}, Case{96, u"", Width::buttons}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " \"" << XString(c.title).toStdString() << "\"");
        SimulatedMonitors monitors{c.dpi};
        CTextInputDlg dialog(nullptr);
        dialog.m_strTitle = c.title.c_str();
        Driver driver;
        driver.act = [&](CTextInputDlg& d) {
            DPI_METRICS* m = d.GetDpiContext()->metrics;
            const int g = m->Size(DPI_SIZE_TEXT_PADDING), bw = m->Size(DPI_SIZE_14);
            CRect client, input;
            d.GetClientRect(&client);
            d.Input().GetWindowRect(&input);
            switch (c.width) {
            case Width::caption:
                // These two checks make sure that the caption's room lies strictly between the
                // buttons' width and the limit. Without them the equality that follows could hold
                // for a width that one of the bounds had set.
                EXPECT_GT(d.CaptionRoom(m), 2 * bw + 3 * g);
                EXPECT_LT(d.CaptionRoom(m), ScaleByDpi(480, c.dpi));
                EXPECT_EQ(client.Width(), d.CaptionRoom(m));
                EXPECT_EQ(input.Width(), client.Width() - 2 * g) << "the field takes the width";
                // The 270 pixels are a figure for this title at 96 DPI only, so the other cases
                // skip the check.
                if (c.title == snapshotName && c.dpi == 96) {
                    EXPECT_GE(client.Width(), 270) << "room for icewm's title bar";
                }
                break;
            case Width::limit:
                // The limit scales with the DPI: 480 at 96 becomes 480 * 144 / 96 = 720 at 144.
                EXPECT_EQ(client.Width(), ScaleByDpi(480, c.dpi));
                break;
            case Width::buttons:
                // The same width as in the layout test with a minimum of 0: an inner width of 2 *
                // bw + g and a margin of g on each side.
                EXPECT_EQ(client.Width(), 2 * bw + 3 * g);
                break;
            }
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        };
        driver.install();
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}
