// The window classes on a real X display (Xvfb): xdotool types into an edit control, picks a combo
// box item with the mouse and drives a popup menu of a test dialog with the keys; the dialog's
// notifications arrive in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"
#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxMenu.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/xlib/tests/display_driving.h"

namespace {

using displaytest::g_presenter;

/// Handles what the display reported until it stays quiet.
void settle() {
    displaytest::settle(mfctest::pumpTranslated);
}

/// Runs xdotool command lines one after another on a thread of their own, each followed by a wait
/// for the display's events, while this thread handles its messages (modal loops the input opens
/// included). False when a command failed.
bool drive(std::vector<std::vector<std::string>> commands) {
    std::atomic<bool> done{false}, ok{true};
    std::thread runner([&] {
        for (auto& arguments : commands) {
            arguments.insert(arguments.begin(), "xdotool");
            childprocess::StartOptions o;
            o.arguments = arguments;
            o.searchPath = true;
            std::string error;
            const pid_t pid = childprocess::start(o, &error);
            int status = 0;
            if (pid == 0 || !childprocess::waitFor(pid, 20000, &status) || status != 0) {
                ok = false;
                break;
            }
            g_presenter->sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        done = true;
    });
    while (!done) {
        mfctest::pumpTranslated();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.join();
    settle();
    return ok;
}

constexpr UINT kTemplate = 0x7E60;
constexpr int kEdit = 201, kCombo = 202, kMenuButton = 203;
constexpr UINT kOpen = 301, kGreyed = 302, kSharp = 311;

/// The test dialog: an edit, a drop-down list and a button that opens a popup menu; it records
/// the notifications of its controls and what the menu did.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTemplate) {}

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        edit.Create(WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, CRect(10, 10, 210, 34), this, kEdit);
        combo.Create(CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, CRect(10, 50, 210, 200), this, kCombo);
        for (const char16_t* s : {u"Alpha", u"Beta", u"Gamma"})
            combo.AddString(s);
        button.Create(u"Menu", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, CRect(10, 90, 110, 118), this,
                      kMenuButton);
        return 0;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kEdit)
            log.push_back(code == EN_CHANGE      ? "EN_CHANGE"
                          : code == EN_UPDATE    ? "EN_UPDATE"
                          : code == EN_SETFOCUS  ? "EN_SETFOCUS"
                          : code == EN_KILLFOCUS ? "EN_KILLFOCUS"
                                                 : "EN_" + std::to_string(code));
        else if (id == kCombo)
            log.push_back(code == CBN_DROPDOWN       ? "CBN_DROPDOWN"
                          : code == CBN_SELCHANGE    ? "CBN_SELCHANGE"
                          : code == CBN_SELENDOK     ? "CBN_SELENDOK"
                          : code == CBN_SELENDCANCEL ? "CBN_SELENDCANCEL"
                          : code == CBN_CLOSEUP      ? "CBN_CLOSEUP"
                          : code == CBN_SETFOCUS     ? "CBN_SETFOCUS"
                          : code == CBN_KILLFOCUS    ? "CBN_KILLFOCUS"
                                                     : "CBN_" + std::to_string(code));
        else if (id == kMenuButton && code == BN_CLICKED)
            openMenu();
        return CDialog::OnCommand(wParam, lParam);
    }

    void openMenu() {
        log.push_back("BN_CLICKED");
        HMENU sub = CreatePopupMenu();
        AppendMenu(sub, MF_STRING, kSharp, u"&Sharp");
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, kOpen, u"&Open");
        AppendMenu(menu, MF_STRING | MF_GRAYED, kGreyed, u"&Greyed");
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"O&ptions");
        popups = {menu, sub};
        RECT r;
        button.GetWindowRect(&r);
        const BOOL chosen =
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, r.left, r.bottom, 0, m_hWnd, nullptr);
        log.push_back("chose " + std::to_string(chosen));
        DestroyMenu(menu);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITMENUPOPUP)
            log.push_back(reinterpret_cast<HMENU>(wParam) == popups[0]   ? "INITMENUPOPUP(menu)"
                          : reinterpret_cast<HMENU>(wParam) == popups[1] ? "INITMENUPOPUP(options)"
                                                                         : "INITMENUPOPUP(?)");
        return CDialog::WindowProc(message, wParam, lParam);
    }

    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    CEdit edit;
    CComboBox combo;
    CButton button;
    std::vector<HMENU> popups{nullptr, nullptr};
    std::vector<std::string> log;
};

/// The screen point at the middle of a control's rectangle, moved by (dx, dy).
std::vector<std::string> clickAt(const CWnd& w, int dx = 0, int dy = 0) {
    RECT r;
    w.GetWindowRect(&r);
    return {"mousemove",
            "--sync",
            std::to_string((r.left + r.right) / 2 + dx),
            std::to_string((r.top + r.bottom) / 2 + dy),
            "click",
            "1"};
}

} // namespace

TEST(DialogOnDisplay, TypingAComboChoiceAndAMenuNotifyInOrder) {
    AfxRegisterControlClasses();
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION;
    t.cx = 140;
    t.cy = 80;
    t.title = u"Display test";
    AfxRegisterDialogTemplate(kTemplate, t);
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kTemplate));
    dialog.MoveWindow(100, 100, 240, 160);
    dialog.ShowWindow(SW_SHOW);
    settle();
    dialog.take();

    // Shown, the dialog gives the focus to its first tab stop, the edit; the keys type through the
    // display.
    EXPECT_EQ(GetFocus(), dialog.edit.m_hWnd);
    ASSERT_TRUE(drive({clickAt(dialog.edit), {"type", "--delay", "40", "Hi 5"}}));
    EXPECT_EQ(dialog.edit.GetWindowText(), u"Hi 5");
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back("EN_UPDATE");
        expected.push_back("EN_CHANGE");
    }
    EXPECT_EQ(dialog.take(), expected);

    // A click drops the list; a click on its third row picks it.
    const int rowHeight = dialog.combo.GetItemHeight(0);
    RECT field;
    dialog.combo.GetWindowRect(&field);
    const int rowY = (field.bottom - (field.top + field.bottom) / 2) + 1 + 2 * rowHeight + rowHeight / 2;
    ASSERT_TRUE(drive({clickAt(dialog.combo), clickAt(dialog.combo, -40, rowY)}));
    EXPECT_EQ(dialog.combo.GetCurSel(), 2);
    EXPECT_EQ(dialog.take(), (std::vector<std::string>{"EN_KILLFOCUS", "CBN_SETFOCUS", "CBN_DROPDOWN",
                                                       "CBN_SELCHANGE", "CBN_SELENDOK", "CBN_CLOSEUP"}));

    // The button opens the menu; the keys walk past the separator into the submenu and choose.
    ASSERT_TRUE(
        drive({clickAt(dialog.button), {"key", "--delay", "80", "Down", "Down", "Down", "Right", "Return"}}));
    EXPECT_EQ(dialog.take(), (std::vector<std::string>{"CBN_KILLFOCUS", "BN_CLICKED", "INITMENUPOPUP(menu)",
                                                       "INITMENUPOPUP(options)", "chose 311"}));
    dialog.DestroyWindow();
    settle();
}
