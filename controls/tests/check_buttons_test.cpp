// Check boxes and radio buttons: radio groups by WS_GROUP clicked as injected input, check boxes
// toggled by clicks and double-clicks, the state set by the program, the colour radio's mark, and the
// gallery page of every form in every state against its golden pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/buttons/CheckButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/tests/control_input_support.h"

using namespace PECTRL;
using ctrltest::MouseStep;
using ctrltest::Recorder;

namespace {

/// Two radio groups with a push button (another class) inside the first:
///   r1 (WS_GROUP) r2 [push] r3 | r4 (WS_GROUP) r5 | check box (WS_GROUP)
struct Groups {
    ctrltest::SimulatedMonitors monitors{96};
    ctrltest::TestClock clock;
    Recorder parent;
    std::vector<std::unique_ptr<CCheckButton>> radios;
    CPushButton push;
    CTextCheckButton check{1};
    Groups() {
        parent.Make(400, 200);
        auto radio = [&](UINT id, int y, bool group) {
            auto r = std::make_unique<CTextRadioButton>(1, 1);
            r->Create(u"Option", CRect(10, y, 110, y + 20), &parent, id);
            if (group)
                r->ModifyStyle(0, WS_GROUP);
            radios.push_back(std::move(r));
        };
        radio(1, 10, true);
        radio(2, 34, false);
        push.Create(u"Other", CRect(120, 34, 200, 54), &parent, 9);
        radio(3, 58, false);
        radio(4, 92, true);
        radio(5, 116, false);
        check.Create(u"Sharpen", CRect(10, 150, 150, 170), &parent, 10);
        check.ModifyStyle(0, WS_GROUP);
        PumpWaitingMessages();
        parent.Take();
    }
    CCheckButton& r(int id) { return *radios[static_cast<size_t>(id - 1)]; }
    std::string checked() {
        std::string s;
        for (auto& b : radios)
            s += b->GetCheck() ? '1' : '0';
        return s;
    }
};

} // namespace

TEST(CheckButtons, RadioGroupsClickedTable) {
    struct Step {
        int radio;           // clicked
        std::string checked; // r1..r5 afterwards
        std::vector<std::string> parentSaw;
    };
    Groups g;
    const Step steps[] = {
        {2, "01000", {"COMMAND(2,0)"}}, {2, "01000", {}}, // a checked radio button: nothing, no report
        {3, "00100", {"COMMAND(3,0)"}}, // the push button between them does not end the group
        {1, "10000", {"COMMAND(1,0)"}}, {5, "10001", {"COMMAND(5,0)"}}, // the other group keeps its own
        {4, "10010", {"COMMAND(4,0)"}}, {3, "00110", {"COMMAND(3,0)"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.radio);
        g.clock.later();
        ctrltest::Play(g.r(s.radio), {MouseStep::down(20, 10), MouseStep::up(20, 10)});
        EXPECT_EQ(g.checked(), s.checked);
        EXPECT_EQ(g.parent.Take(), s.parentSaw);
    }
    // The program's changes follow the same group rule and report nothing.
    EXPECT_EQ(g.r(5).SetCheck(1), 0);
    EXPECT_EQ(g.checked(), "00101");
    EXPECT_EQ(g.r(5).SetCheck(1), 1) << "the current state is returned";
    EXPECT_TRUE(g.parent.Take().empty());
    // BM_CLICK (the dialog manager's) presses like the mouse.
    g.r(2).SendMessage(BM_CLICK);
    EXPECT_EQ(g.checked(), "01001");
    EXPECT_EQ(g.parent.Take(), std::vector<std::string>{"COMMAND(2,0)"});
}

TEST(CheckButtons, CheckBoxesToggleOnThePressOnce) {
    Groups g;
    ctrltest::Play(g.check, {MouseStep::down(20, 10)});
    EXPECT_TRUE(g.check.GetCheck()) << "on the press, before the release";
    EXPECT_EQ(g.parent.Take(), std::vector<std::string>{"COMMAND(10,0)"});
    ctrltest::Play(g.check, {MouseStep::up(20, 10)});
    EXPECT_TRUE(g.parent.Take().empty()) << "the release reports nothing";
    // A quick double-click: the second press is a double-click message, which changes nothing.
    g.clock.later();
    ctrltest::Play(g.check, {MouseStep::down(20, 10), MouseStep::up(20, 10), MouseStep::down(20, 10),
                             MouseStep::up(20, 10)});
    EXPECT_FALSE(g.check.GetCheck());
    EXPECT_EQ(g.parent.Take(), std::vector<std::string>{"COMMAND(10,0)"});
    // Radio buttons of the check box's neighbourhood are not touched by it.
    EXPECT_EQ(g.checked(), "00000");
}

TEST(CheckButtons, AStateSetBeforeTheWindowDoesNotSurviveItsCreation) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(200, 100);
    CTextCheckButton b(1);
    EXPECT_EQ(b.SetCheck(1), 0);
    ASSERT_TRUE(b.Create(u"Sharpen", CRect(10, 10, 110, 30), &parent, 1));
    EXPECT_FALSE(b.GetCheck());
}

TEST(CheckButtons, AMarkedColourRadioLosesItsMarkWhenChecked) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(200, 100);
    CColorRadioButton a, b;
    ASSERT_TRUE(a.Create(0x3070D0, CRect(10, 10, 34, 34), &parent, 1, 0));
    ASSERT_TRUE(b.Create(0, CRect(40, 10, 64, 34), &parent, 2, 1));
    EXPECT_EQ(std::u16string(a.GetWindowText().GetString()), u"color_radio");
    a.SetMarked(1);
    PumpWaitingMessages();
    EXPECT_TRUE(a.IsMarked());
    a.SetCheck(1);
    PumpWaitingMessages();
    EXPECT_FALSE(a.IsMarked()) << "cleared as soon as it is drawn checked";
    b.SetCheck(1);
    EXPECT_FALSE(a.GetCheck()) << "colour radio buttons form groups too";
}

TEST(CheckButtons, TextPaddingAndFlags) {
    DPI_METRICS* m = GetDpiMetrics(144, 144);
    CTextCheckButton left(1), right(0);
    EXPECT_EQ(left.GetTextPaddingX(m), std::make_pair(18 + 6, 0));
    EXPECT_EQ(right.GetTextPaddingX(m), std::make_pair(0, 18 + 6));
    EXPECT_EQ(right.GetDrawTextFlags() & DT_RIGHT, DT_RIGHT) << "the text stands next to a box at the right";
    CTextRadioButton plain(0, 0), segment(0, 1);
    EXPECT_EQ(plain.GetTextPaddingX(m), std::make_pair(0, 0));
    EXPECT_EQ(segment.GetTextPaddingX(m), std::make_pair(9, 9));
    EXPECT_EQ(segment.GetDrawTextFlags() & DT_CENTER, DT_CENTER);
}

TEST(CheckButtons, EveryFormInEveryStateMatchesItsGoldenPictures) {
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "check_buttons")
            continue;
        for (const int percent : {100, 150}) {
            SCOPED_TRACE(percent);
            const gallery::Snapshot shot = kind.shoot(percent / 100.0);
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_TRUE(
                golden::matches(LUMIDERMA_DRAW_GOLDEN, "gallery_check_buttons_" + std::to_string(percent),
                                shot.pixels.data(), shot.stride, shot.width, shot.height, {16, 0.0002}));
        }
        return;
    }
    FAIL() << "no check button page in the gallery";
}
