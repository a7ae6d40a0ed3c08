// The value box: its number formats, typing (valid, invalid, clamped) with the parent's focus and
// change reports in order, stepping by keys and wheel across zero, the first click, Escape, the
// colours of its states; and the dialogs' edit in integer mode.
#include <gtest/gtest.h>

#include "controls/edit/ValueEdit.h"
#include "controls/tests/report_host.h"

using namespace PECTRL;
using ctrltest::ReportHost;
using ctrltest::SimulatedMonitors;
using ctrltest::ValuePeer;

namespace {

constexpr UINT kBoxId = 9;

/// A host with a value box at (20, 20), 60 x 20, linked to a recording peer.
struct BoxScene {
    ReportHost host;
    CValueEdit box;
    ValuePeer peer;
    BoxScene() {
        EXPECT_TRUE(host.Make(200, 60));
        EXPECT_TRUE(box.Create(20, 20, 60, &host, kBoxId));
        box.MoveWindow(20, 20, 60, 20, 1);
        box.Connect(&peer, 1);
        ctrltest::pumpTranslated();
        // Reports caused by creating and connecting the box are thrown away, so a test starts with
        // an empty record.
        host.take();
    }
    CString text() { return box.Edit().GetWindowText(); }
    // Must match the host's wording of a report letter for letter, since the tests compare whole
    // strings: code 5 gives NOTIFY(9,5).
    static std::string note(int code) {
        return "NOTIFY(" + std::to_string(kBoxId) + "," + std::to_string(code) + ")";
    }
};

} // namespace

// Render contexts are released before and after a test so that none is carried over to the next.
// The monitors member is made before SetUp and destroyed after TearDown, so the simulated 96 dpi
// screen exists during both releases.
class ValueEdits : public ::testing::Test {
protected:
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override { ReleaseAllRenderContexts(); }
    SimulatedMonitors monitors{96};
};

TEST_F(ValueEdits, TheValueIsShownWithItsDecimalsAndSign) {
    BoxScene scene;
    struct Case {
        int min, max;
        unsigned precision;
        int value;
        const char16_t* text;
    };
    // The value is a whole number in units of the last decimal: 25 with one decimal is +2.5, -1234
    // with two is -12.34. The plus sign appears where the range goes below zero, but not for the
    // value 0.
    const Case cases[] = {
        {-100, 100, 1, 25, u"+2.5"},   {0, 100, 0, 25, u"25"},      {-10000, 10000, 2, -1234, u"-12.34"},
        {-100, 100, 0, 0, u"0"},       {-100, 100, 2, 7, u"+0.07"}, {0, 500, 1, 500, u"50.0"},
        {-100, 100, 5, 100, u"+1.00"}, // the precision is at most 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        scene.box.SetRange(c.min, c.max, 1, c.precision);
        int v = c.value;
        scene.box.OnConnectedNotify(&scene.peer, CONNECTED_VALUE_CHANGED, &v);
        EXPECT_EQ(scene.box.GetValue(), c.value);
        EXPECT_EQ(scene.text(), c.text);
    }
    EXPECT_TRUE(scene.host.take().empty()) << "changes made by program calls report nothing";
}

TEST_F(ValueEdits, ParsingTakesNumbersAndRefusesTheRest) {
    CValueEdit box;
    box.SetRange(-100, 100, 1, 1);
    struct Case {
        const char16_t* text;
        bool ok;
        int value;
    };
    // With one decimal the number is multiplied by 10 and rounded: -0.05 gives -0.5 and ends at
    // -1, 0.04 gives 0.4 and ends at 0. 150 becomes 1500 and is limited to 100, not refused. A
    // lone sign or point counts as 0, while an empty text or a trailing blank is refused.
    const Case cases[] = {
        {u"2.5", true, 25}, {u"-3", true, -30},   {u"+.5", true, 5},    {u"-", true, 0},
        {u".", true, 0},    {u"1.2.3", false, 0}, {u"", false, 0},      {u"a1", false, 0},
        {u"1-2", false, 0}, {u"150", true, 100},  {u"-0.05", true, -1}, {u"99999999", true, 100},
        {u"0.04", true, 0}, {u"1 ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.text).str().size());
        int v = 12345;
        EXPECT_EQ(box.ParseText(c.text, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

// The injected-input table of a box with precision 0, range -100..100 and step 10: each action with
// the reports the parent gets in order, the value and the text shown.
TEST_F(ValueEdits, TypingSteppingAndLeavingReportInOrder) {
    BoxScene scene;
    CValueEdit& box = scene.box;
    box.SetRange(-100, 100, 10, 0);
    int five = 5;
    box.OnConnectedNotify(&scene.peer, CONNECTED_VALUE_CHANGED, &five);
    // Both records are emptied after the start value is set, so the lists below begin with the
    // first click.
    scene.peer.values.clear();
    scene.host.take();
    const int cx = 50, cy = 30; // the middle of the box on the screen
    const std::string focus = BoxScene::note(NC_VALUE_FOCUS), changed = BoxScene::note(NC_VALUE_CHANGED),
                      left = BoxScene::note(NC_VALUE_KILLFOCUS);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> reports;
        int value;
        const char16_t* text;
    };
    // The steps share one box, and each starts from the value, text and focus the one before it
    // left, so they cannot be reordered. After typing 150 the value is 100 while the text stays
    // 150; Up then adds 1 to 100, is held at 100 and rewrites the text as +100.
    const std::vector<Step> steps = {
        {"the first click takes the focus and selects all",
         [&] {
             ctrltest::press(cx, cy);
             ctrltest::release(cx, cy);
         },
         {focus},
         5,
         u"+5"},
        {"typing replaces the selection: 1, 15, then 150 clamped to 100",
         [&] { ctrltest::type(U"150"); },
         {changed, changed, changed},
         100,
         u"150"},
        {"Up steps by one from the value, not the text",
         [&] { ctrltest::key(VK_UP); },
         {changed},
         100,
         u"+100"},
        {"Down", [&] { ctrltest::key(VK_DOWN); }, {changed}, 99, u"+99"},
        {"an invalid text keeps the value",
         [&] {
             // Selecting everything first makes the typing replace the old text. With precision 0
             // the accepted 1.2 rounds to 1, so the three reports carry the same value.
             box.Edit().SetSel(0, -1);
             ctrltest::type(U"1.2.3");
         },
         {changed, changed, changed},
         1,
         u"1.2.3"}, // 1, 1. and 1.2 are numbers, the rest is not
        {"a lone minus sign is zero",
         [&] {
             box.Edit().SetSel(0, -1);
             ctrltest::type(U"-");
         },
         {changed},
         0,
         u"-"},
        {"the wheel steps by 10", [&] { ctrltest::wheel(cx, cy, -120); }, {changed}, -10, u"-10"},
        {"up from -10 by 10 lands on 0", [&] { ctrltest::wheel(cx, cy, 120); }, {changed}, 0, u"0"},
        {"typed 7 then Escape: the value stays, the box is left and normalised",
         [&] {
             // The 7 is already the value once it is typed, so Escape has nothing to undo; leaving
             // the box rewrites the text as +7.
             box.Edit().SetSel(0, -1);
             ctrltest::type(U"7");
             ctrltest::key(VK_ESCAPE, 27);
         },
         {changed, left},
         7,
         u"+7"},
        {"the wheel does nothing without the focus", [&] { ctrltest::wheel(cx, cy, 120); }, {}, 7, u"+7"},
    };
    std::vector<int> heard;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = scene.peer.values.size();
        step.act();
        EXPECT_EQ(scene.host.take(), step.reports);
        EXPECT_EQ(box.GetValue(), step.value);
        EXPECT_EQ(scene.text(), step.text);
        for (size_t i = before; i < scene.peer.values.size(); ++i)
            heard.push_back(scene.peer.values[i]);
    }
    EXPECT_EQ(GetFocus(), scene.host.m_hWnd) << "Escape hands the focus to the owner";
    // The peer hears one value more than the parent gets change reports: 7 comes a second time in
    // the Escape step, where the parent is told of one change and the lost focus.
    EXPECT_EQ(heard, (std::vector<int>{1, 15, 100, 100, 99, 1, 1, 1, 0, -10, 0, 7, 7}));
}

TEST_F(ValueEdits, ItsColoursFollowHoverFocusAndTheDisabledState) {
    BoxScene scene;
    CValueEdit& box = scene.box;
    ValuePeer other;
    box.Connect(&other, 1);
    const THEME_COLORS* theme = box.GetDpiContext()->Theme();
    // Pending messages are handled first so that the box has painted. (22, 22) lies inside the
    // field, two pixels in from the corner, while (20, 20) below is on the frame. The mask drops
    // the top byte, leaving the three colour bytes.
    auto fieldColour = [&] {
        ctrltest::pumpTranslated();
        return ctrltest::windowPixel(scene.host.m_hWnd, 22, 22) & 0xFFFFFF;
    };
    auto frameColour = [&] {
        ctrltest::pumpTranslated();
        return ctrltest::windowPixel(scene.host.m_hWnd, 20, 20) & 0xFFFFFF;
    };
    const uint32_t plain = theme->Argb(static_cast<int>(box.GetBkColorIndex())) & 0xFFFFFF;
    EXPECT_EQ(fieldColour(), plain);
    ctrltest::moveTo(50, 30);
    EXPECT_TRUE(other.hot) << "hovering the edit lights the row";
    EXPECT_EQ(fieldColour(), theme->Argb(22) & 0xFFFFFF);
    ctrltest::press(50, 30);
    ctrltest::release(50, 30);
    EXPECT_EQ(box.GetBkColorIndex(), 28u) << "the frame shows the focus";
    EXPECT_EQ(frameColour(), theme->Argb(28) & 0xFFFFFF);
    EXPECT_EQ(fieldColour(), theme->Argb(23) & 0xFFFFFF);
    // This point is outside the box, so the hover ends while the focus stays; the two are taken
    // away one after the other.
    ctrltest::moveTo(190, 55);
    FeedPointerLeft();
    ctrltest::pumpTranslated();
    EXPECT_FALSE(other.hot);
    scene.host.SetFocus();
    ctrltest::pumpTranslated();
    // Without the focus the frame takes the host's background colour and no longer stands out from
    // it.
    EXPECT_EQ(box.GetBkColorIndex(), scene.host.GetBkColorIndex());
    EXPECT_EQ(fieldColour(), plain);
    // Disabled, neither the pointer nor a click lights the field or takes the focus.
    box.EnableWindow(0);
    ctrltest::moveTo(50, 30);
    EXPECT_EQ(fieldColour(), plain) << "no hover colour while disabled";
    ctrltest::press(50, 30);
    ctrltest::release(50, 30);
    EXPECT_NE(box.GetBkColorIndex(), 28u) << "no focus frame while disabled";
    EXPECT_EQ(fieldColour(), plain);
    ctrltest::moveTo(190, 55);
    FeedPointerLeft();
    box.EnableWindow(1);
    ctrltest::moveTo(50, 30);
    EXPECT_EQ(fieldColour(), theme->Argb(22) & 0xFFFFFF) << "enabled again, hovering lights it";
}

TEST_F(ValueEdits, TheDialogsEditTakesIntegersInItsRange) {
    ReportHost host;
    ASSERT_TRUE(host.Make(200, 60));
    struct Case {
        int min, max;
        UINT limit;
        bool number;
    };
    // The limit is the length of the longest number in the range: "-5" has 2 characters, "1000"
    // has 4. ES_NUMBER lets only digits be typed, so it is set just for the range without negative
    // numbers.
    for (const Case c : {Case{-5, 5, 2, false}, Case{0, 1000, 4, true}}) {
        CEditEx edit;
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 90, 30), &host, 5));
        edit.SetIntegerRange(c.min, c.max);
        EXPECT_EQ(edit.GetLimitText(), c.limit);
        EXPECT_EQ((edit.GetStyle() & ES_NUMBER) != 0, c.number);
        EXPECT_EQ(edit.GetValue(), c.min);
        edit.SetValue(c.max + 10);
        EXPECT_EQ(edit.GetValue(), c.max);
        const std::string maxText = std::to_string(c.max);
        EXPECT_EQ(edit.GetWindowText(), CString(std::u16string(maxText.begin(), maxText.end())));
        edit.SetFocus();
        ctrltest::key(VK_DOWN);
        EXPECT_EQ(edit.GetValue(), c.max - 1);
        edit.SetWindowText(u"3");
        EXPECT_EQ(edit.GetValue(), 3) << "a typed number is taken, the text is left as it is";
        // Five characters exceed both limits, yet the text stays whole: the limit holds for
        // typing, not for text set by a call. The value is still held to the range.
        edit.SetWindowText(u"99999");
        EXPECT_EQ(edit.GetValue(), c.max);
        EXPECT_EQ(edit.GetWindowText(), u"99999");
    }
}
