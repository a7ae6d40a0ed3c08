// The message box: icons, sounds and button rows of the type word, focus and default on the first
// button, every way of closing with the don't-ask-again write-back, the text's lines and size, and
// snapshots of each icon with and without the don't-ask-again box at 100 % and 150 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "controls/gallery/WindowPages.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

/// Answers the next modal dialog: `look` sees the box while it is up and painted, then the dialog
/// gets the answer (a click on that id; nullopt: let it run, the look must end it).
void answerNext(std::function<void(CMessageBox&)> look, std::optional<int> answer) {
    AfxSetDialogAutoAnswer([look, answer](CDialog& d) -> std::optional<int> {
        auto& box = dynamic_cast<CMessageBox&>(d);
        PumpWaitingMessages();
        if (look)
            look(box);
        return answer;
    });
}

void loadTexts() {
    static bool loaded = [] {
        LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
        return true;
    }();
    (void)loaded;
}

struct TypeCase {
    UINT type;
    const char16_t* icon;
    shell::SystemSound sound;
    std::vector<int> buttons;
};

} // namespace

class MessageBoxes : public ::testing::Test {
protected:
    void SetUp() override { loadTexts(); }
    void TearDown() override { AfxSetDialogAutoAnswer({}); }
    SimulatedMonitors monitors{96};
};

TEST_F(MessageBoxes, TheTypeWordChoosesIconSoundButtonsAndTheFirstButtonLeads) {
    const TypeCase cases[] = {
        {MB_OK, u"icon_msg_info", shell::SystemSound::defaultBeep, {IDOK}},
        {MB_ICONERROR | MB_OKCANCEL, u"icon_msg_error", shell::SystemSound::hand, {IDOK, IDCANCEL}},
        {MB_ICONQUESTION | MB_YESNO, u"icon_msg_question", shell::SystemSound::question, {IDYES, IDNO}},
        {MB_ICONWARNING | MB_ABORTRETRYIGNORE,
         u"icon_msg_warning",
         shell::SystemSound::exclamation,
         {IDABORT, IDRETRY, IDIGNORE}},
        {MB_ICONINFORMATION | MB_YESNOCANCEL,
         u"icon_msg_info",
         shell::SystemSound::asterisk,
         {IDYES, IDNO, IDCANCEL}},
        {MB_RETRYCANCEL, u"icon_msg_info", shell::SystemSound::defaultBeep, {IDRETRY, IDCANCEL}},
        {MB_CANCELTRYCONTINUE,
         u"icon_msg_info",
         shell::SystemSound::defaultBeep,
         {IDCANCEL, IDTRYAGAIN, IDCONTINUE}},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        CMessageBox box;
        box.SetText(u"Text", u"Caption");
        int focusId = 0, defaultId = 0;
        std::vector<int> shown;
        answerNext(
            [&](CMessageBox& b) {
                focusId = GetDlgCtrlID(GetFocus());
                defaultId = LOWORD(b.SendMessage(DM_GETDEFID, 0, 0));
                std::vector<std::pair<LONG, int>> row; // shown buttons by their left edge
                for (int id = 1; id <= 11; ++id)
                    if (b.Button(id).IsWindowVisible() && b.Button(id).IsWindowEnabled()) {
                        CRect r;
                        b.Button(id).GetWindowRect(&r);
                        row.push_back({r.left, id});
                    }
                std::sort(row.begin(), row.end());
                for (auto [x, id] : row)
                    shown.push_back(id);
            },
            c.buttons.back());
        EXPECT_EQ(box.DoModal(c.type), c.buttons.back());
        EXPECT_EQ(std::u16string(box.IconName()), c.icon);
        EXPECT_EQ(box.Sound(), c.sound);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(focusId, c.buttons.front()) << "the first button of the row has the focus";
        EXPECT_EQ(defaultId, c.buttons.front()) << "and is the default";
    }
}

TEST_F(MessageBoxes, EveryWayOfClosingWritesTheCheckBoxBack) {
    // Cancel sent to a Yes/No box ends it with IDCANCEL although no Cancel button shows.
    int flag = 1;
    {
        CMessageBox box;
        box.SetText(u"Overwrite?", nullptr);
        box.SetDontAskAgain(&flag);
        bool startedChecked = false;
        answerNext(
            [&](CMessageBox& b) {
                startedChecked = b.CheckBox().GetCheck() == BST_CHECKED;
                b.PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0); // Esc through the dialog manager
            },
            std::nullopt);
        EXPECT_EQ(box.DoModal(MB_ICONQUESTION | MB_YESNO), IDCANCEL);
        EXPECT_TRUE(startedChecked) << "a non-zero flag starts the box checked";
        EXPECT_EQ(flag, 1) << "rewritten on Cancel as well";
    }
    // Closing from the title bar: No when it shows; the box unchecked by the user.
    {
        CMessageBox box;
        box.SetText(u"Overwrite?", nullptr);
        box.SetDontAskAgain(&flag);
        answerNext(
            [](CMessageBox& b) {
                b.CheckBox().SetCheck(BST_UNCHECKED);
                b.PostMessage(WM_CLOSE);
            },
            std::nullopt);
        EXPECT_EQ(box.DoModal(MB_ICONQUESTION | MB_YESNO), IDNO);
        EXPECT_EQ(flag, 0);
    }
    // Closing an OK box gives OK; one with Abort/Retry/Ignore gives Ignore.
    for (auto [type, expected] :
         {std::pair{UINT(MB_OK), IDOK}, std::pair{UINT(MB_ABORTRETRYIGNORE), IDIGNORE}}) {
        answerNext([](CMessageBox& b) { b.PostMessage(WM_CLOSE); }, std::nullopt);
        CMessageBox box;
        box.SetText(u"x", nullptr);
        EXPECT_EQ(box.DoModal(type), expected);
    }
    // Through the one-call function, with the check box ticked by the user.
    flag = 0;
    answerNext([](CMessageBox& b) { b.CheckBox().SetCheck(BST_CHECKED); }, IDYES);
    EXPECT_EQ(ShowMessageBox(u"Overwrite?", MB_ICONQUESTION | MB_YESNO, &flag), IDYES);
    EXPECT_EQ(flag, 1);
}

// Esc typed into the box answers as its close box does, also where no Cancel shows (Yes/No: No).
TEST_F(MessageBoxes, EscapeAnswersEveryBox) {
    const std::pair<UINT, int> cases[] = {{MB_ICONQUESTION | MB_YESNO, IDNO},
                                          {MB_YESNOCANCEL, IDCANCEL},
                                          {MB_OKCANCEL, IDCANCEL},
                                          {MB_OK, IDOK}};
    for (auto [type, expected] : cases) {
        SCOPED_TRACE(type);
        answerNext(
            [](CMessageBox&) {
                FeedKey(VK_ESCAPE, true);
                FeedKey(VK_ESCAPE, false);
            },
            std::nullopt);
        CMessageBox box;
        box.SetText(u"Move it to the trash?", nullptr);
        EXPECT_EQ(box.DoModal(type), expected);
    }
}

// The buttons a letter answers carry it as their access key (OK and Cancel have Enter and Esc); the
// letter typed, alone or with Alt, answers the box, and a letter of no button does nothing.
TEST_F(MessageBoxes, TheLettersOfTheButtonsAnswer) {
    struct Case {
        UINT type;
        int key;
        bool alt;
        int expected;
    };
    const Case cases[] = {{MB_ICONQUESTION | MB_YESNO, 'N', false, IDNO},
                          {MB_YESNOCANCEL, 'Y', true, IDYES},
                          {MB_ABORTRETRYIGNORE, 'R', false, IDRETRY},
                          {MB_CANCELTRYCONTINUE, 'C', false, IDCONTINUE},
                          {MB_OKCANCEL, 'O', false, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::u16string> texts;
        answerNext(
            [&](CMessageBox& b) {
                for (int id : AfxMessageBoxButtons(c.type))
                    texts.push_back(b.Button(id).GetWindowText().str());
                if (c.alt)
                    FeedKey(VK_MENU, true);
                FeedKey(c.key, true, static_cast<char32_t>(c.key + ('a' - 'A')));
                FeedKey(c.key, false);
                if (c.alt)
                    FeedKey(VK_MENU, false);
                if (c.expected == IDCANCEL) { // a letter of no button: Esc after it ends the box
                    FeedKey(VK_ESCAPE, true);
                    FeedKey(VK_ESCAPE, false);
                }
            },
            std::nullopt);
        CMessageBox box;
        box.SetText(u"Save the changes?", nullptr);
        EXPECT_EQ(box.DoModal(c.type), c.expected);
        if (c.type == (MB_ICONQUESTION | MB_YESNO)) {
            EXPECT_EQ(texts, (std::vector<std::u16string>{u"&Yes", u"&No"}));
        } else if (c.type == MB_OKCANCEL) {
            EXPECT_EQ(texts, (std::vector<std::u16string>{u"OK", u"Cancel"}));
        }
    }
}

TEST_F(MessageBoxes, LinesAndSizeFollowTheText) {
    CMessageBox box;
    box.SetText(u"one\ntwo\r\nthree\n", u"c");
    ASSERT_EQ(box.Lines().size(), 4u) << "three line feeds make four lines";
    EXPECT_EQ(box.Lines()[1], u"two\r");
    EXPECT_EQ(box.Lines()[3], u"");

    CRect shortClient, longClient;
    {
        CMessageBox b;
        b.SetText(u"Short.", nullptr);
        answerNext([&](CMessageBox& x) { x.GetClientRect(&shortClient); }, IDOK);
        b.DoModal(MB_OKCANCEL);
    }
    {
        CMessageBox b;
        b.SetText(u"A single long line that is much wider than the two buttons of the row under it.",
                  nullptr);
        answerNext([&](CMessageBox& x) { x.GetClientRect(&longClient); }, IDOK);
        b.DoModal(MB_OKCANCEL);
    }
    const DPI_METRICS* m = GetDpiMetrics(96, 96);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING), bw = m->Size(DPI_SIZE_14);
    EXPECT_EQ(shortClient.Width(), 2 * (bw + g) + 2 * g + 32) << "the button row decides the width";
    EXPECT_GT(longClient.Width(), shortClient.Width()) << "a long line widens the box";
    EXPECT_EQ(shortClient.Height(), 32 + 4 * g + m->Size(DPI_SIZE_COMBO_HEIGHT));
}

// Snapshots of the box with each icon, with and without the don't-ask-again box, at 100 % and 150 %.
TEST(MessageBoxSnapshots, EachIconWithAndWithoutTheCheckBox) {
    loadTexts();
    struct Icon {
        UINT type;
        const char* name;
    };
    const Icon icons[] = {{MB_ICONERROR | MB_OK, "error"},
                          {MB_ICONQUESTION | MB_YESNO, "question"},
                          {MB_ICONWARNING | MB_OKCANCEL, "warning"},
                          {MB_ICONINFORMATION | MB_OK, "info"}};
    for (UINT dpi : {96u, 144u}) {
        SimulatedMonitors monitors{dpi};
        for (const Icon& icon : icons)
            for (bool withCheck : {false, true}) {
                const std::string name = std::string("message_box_") + icon.name +
                                         (withCheck ? "_check_" : "_") + std::to_string(dpi);
                SCOPED_TRACE(name);
                int flag = 0;
                CMessageBox box;
                box.SetText(ctrlgallery::kMessageBoxText, ctrlgallery::kMessageBoxCaption);
                box.SetDontAskAgain(withCheck ? &flag : nullptr);
                answerNext(
                    [&](CMessageBox& b) {
                        InvalidateTree(&b);
                        PumpWaitingMessages();
                        EXPECT_TRUE(ctrltest::windowMatchesGolden(b.m_hWnd, name, {24, 0.01}));
                        b.PostMessage(WM_CLOSE);
                    },
                    std::nullopt);
                box.DoModal(icon.type);
                AfxSetDialogAutoAnswer({});
            }
    }
}

// The box opens centred on its owner (the main window when it has no parent) at each text size of a
// 1920 x 1080 screen, and inside the work area when its owner lies partly off the screen.
TEST(MessageBoxPlacement, CentredOnTheOwnerInsideTheWorkArea) {
    loadTexts();
    gallery::fixedScreenPixels() = true;
    struct Case {
        UINT dpi;
        CRect owner;
        bool centred; // else only inside the work area
    };
    const Case cases[] = {{96, {300, 200, 1500, 900}, true},
                          {144, {300, 200, 1500, 900}, true},
                          {192, {0, 0, 1920, 1080}, true},
                          {144, {1700, 900, 2600, 1500}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI, owner at " << c.owner.left << "," << c.owner.top);
        SimulatedMonitors monitors{c.dpi};
        CWnd owner;
        ASSERT_TRUE(
            owner.CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, c.owner, nullptr, 0));
        CRect box;
        answerNext([&](CMessageBox& x) { x.GetWindowRect(&box); }, IDOK);
        CMessageBox b(&owner);
        b.SetText(u"The retouched picture was saved.\nOpen its folder now?", nullptr);
        EXPECT_EQ(b.DoModal(MB_OKCANCEL | MB_ICONQUESTION), IDOK);
        CRect both;
        EXPECT_TRUE(both.IntersectRect(box, CRect(0, 0, 1920, 1080)) && both == box)
            << "inside the work area";
        if (c.centred) {
            EXPECT_LE(std::abs(box.CenterPoint().x - c.owner.CenterPoint().x), 1);
            EXPECT_LE(std::abs(box.CenterPoint().y - c.owner.CenterPoint().y), 1);
        }
        owner.DestroyWindow();
    }
    gallery::fixedScreenPixels() = false;
}
