// The adjustment road: drags and value-box edits as brackets, one history step per bracket, Reset and
// the section switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/history/EditorSession.h"
#include "editor/panels/AdjustmentRoad.h"

namespace {

/// Records what the road asked; history steps go into a real session so that the coalescing shows in
/// the history itself.
struct RecordingHost : IAdjustmentHost {
    // A real session, since the tests check the history entries themselves and not just the calls
    // made on this host.
    CEditorSession session;
    std::vector<std::string> calls;
    std::u16string title = u"Skin Tone";

    void StartRenderThread() override { calls.push_back("start"); }
    void StopRenderThread() override { calls.push_back("stop"); }
    void RequestRender() override { calls.push_back("render"); }
    void Rerender() override { calls.push_back("rerender"); }
    // Logged first, then forwarded to the session with the same operation and text, so the call
    // log and the history describe the same step.
    void OnParamChanged(int operation, const char16_t* text) override {
        calls.push_back("history " + std::to_string(operation));
        session.OnParamChanged(operation, text);
    }
    void RefreshNavigator(const SkinMaskParams*) override { calls.push_back("navigator"); }
    void RemoveColorPickerTools() override { calls.push_back("pickers off"); }
    void ForwardToAccordionTitle(uint32_t) override {}
    std::u16string AccordionTitleText() override { return title; }
    // An arbitrary figure that the test of the details reset looks for again in the record and on
    // the slider.
    int AutoPortraitSize() override { return 37; }
};

// Counts exact matches of the whole string, so "history 26" has to be asked for with its number.
int count(const std::vector<std::string>& calls, const std::string& what) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), what));
}

} // namespace

// Each case replays its scroll messages on a fresh host and road, then compares the record, the
// history, the step's own copy of the parameters and the host calls. A bracket opens with the
// first message and closes with code 8. Its start and end values decide whether a step is added,
// however many positions lie between them.
TEST(CAdjustmentRoad, DragsCoalesceIntoOneHistoryStep) {
    // A drag: scroll messages at positions, the last one SB_ENDSCROLL (8).
    struct Case {
        const char* name;
        int section;
        int slider;
        std::vector<std::pair<int, int>> scrolls; // (code, position)
        int recordValue;                          // the field afterwards
        int steps;                                // history steps added
        std::u16string text;                      // text of the step
        bool pickersOff;
    };
    // In the hue drag the first message opens the bracket at 0, the positions 10, 20 and 25 each
    // render, and code 8 closes it: three renders, one step "+25". The drag away and back renders
    // twice and still adds no step, because it ends at its start value, yet the pickers are
    // switched off all the same.
    const Case cases[] = {
        {"hue drag", 8, 1001, {{5, 0}, {5, 10}, {5, 20}, {5, 25}, {8, 25}}, 25, 1, u"+25", true},
        {"negative value", 8, 1001, {{5, 0}, {5, -40}, {8, -40}}, -40, 1, u"-40", true},
        {"away and back records nothing", 8, 1003, {{5, 0}, {5, 30}, {5, 0}, {8, 0}}, 0, 0, u"", true},
        {"0..100 range has no plus sign", 2, 1002, {{5, 0}, {5, 35}, {8, 35}}, 35, 1, u"35", true},
        {"skin-mask slider keeps the pickers", 1, 1015, {{5, 30}, {5, 45}, {8, 45}}, 45, 1, u"45", false},
        {"end without a bracket does nothing", 8, 1005, {{8, 10}}, 0, 0, u"", false},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        // Opening an image puts the first entry into the history, which is why the checks below
        // count from 1 and look for the new step at index 1.
        host.session.OnImageOpened();
        CAdjustmentRoad road(c.section, &host.session.Params(), &host);
        road.UpdateControls();
        for (auto [code, position] : c.scrolls)
            road.OnHScroll(code, c.slider, position);
        // The binding supplies the field's reader and its operation number, so one set of checks
        // serves sliders of different sections.
        const SliderBinding* b = nullptr;
        for (const SliderBinding& s : SlidersOfSection(c.section))
            if (s.id == c.slider)
                b = &s;
        ASSERT_NE(b, nullptr) << c.name;
        EXPECT_EQ(b->read(host.session.Params()), c.recordValue) << c.name;
        const CHistory& h = host.session.History();
        // Fatal on purpose: the lines below read entry 1, which exists only if the count is right.
        ASSERT_EQ(h.GetCount(), 1u + c.steps) << c.name;
        if (c.steps) {
            EXPECT_EQ(h.GetAt(1)->operation, b->operation) << c.name;
            EXPECT_EQ(h.GetAt(1)->text, c.text) << c.name;
            // The step must carry the values from after the drag, not those from before it.
            EXPECT_EQ(b->read(h.GetAt(1)->params), c.recordValue) << c.name;
        }
        EXPECT_FALSE(road.IsActive()) << c.name;
        // Holds for the case without a bracket as well, where both counts are 0.
        EXPECT_EQ(count(host.calls, "start"), count(host.calls, "stop")) << c.name;
        EXPECT_EQ(count(host.calls, "pickers off") > 0, c.pickersOff) << c.name;
        // The lone end message is left out, since the formula below would expect 1 - 2 = -1
        // renders.
        if (c.scrolls.size() > 1) {
            // The first message only opens the bracket; every later one before the end renders.
            EXPECT_EQ(count(host.calls, "render"), static_cast<int>(c.scrolls.size()) - 2) << c.name;
            EXPECT_EQ(count(host.calls, "navigator"), 1) << c.name;
        }
    }
}

// Typing 25 arrives as 2 and then 25. Focus opens the bracket and blur closes it, so the
// intermediate 2 reaches neither the history nor the step's text. Control ids mean something only
// within a section: here 1002 is the box belonging to hue, while in section 2 the same number is a
// slider.
TEST(CAdjustmentRoad, ValueBoxEditIsOneStepWithTheBoxText) {
    RecordingHost host;
    host.session.OnImageOpened();
    CAdjustmentRoad road(8, &host.session.Params(), &host);
    road.UpdateControls();
    road.OnNotify(NOTIFY_VALUEBOX_FOCUS, 1002, 0);
    road.OnNotify(NOTIFY_VALUEBOX_CHANGED, 1002, 2);
    road.OnNotify(NOTIFY_VALUEBOX_CHANGED, 1002, 25);
    road.OnNotify(NOTIFY_VALUEBOX_BLUR, 1002, 25);
    road.OnNotify(120, 1002, 99); // another code changes nothing
    ASSERT_EQ(host.session.History().GetCount(), 2u);
    EXPECT_EQ(host.session.History().GetAt(1)->operation, 28);
    EXPECT_EQ(host.session.History().GetAt(1)->text, u"+25");
    EXPECT_EQ(host.session.Params().skinTone.hue, 25);
    EXPECT_EQ(count(host.calls, "pickers off"), 0) << "typing never switches the picking off";
}

// The start value is 0. If the second Begin took 10 as a new start, End would compare 10 with 0
// and record a step. Because it is ignored, End compares 0 with 0 and the history keeps its single
// opening entry. The render thread is likewise started just once.
TEST(CAdjustmentRoad, SecondBeginKeepsTheFirstStartValue) {
    RecordingHost host;
    host.session.OnImageOpened();
    CAdjustmentRoad road(8, &host.session.Params(), &host);
    road.SetSliderPos(1001, 0);
    road.Begin(1001);
    road.SetSliderPos(1001, 10);
    road.Begin(1001); // inside the bracket: ignored
    road.Change(1001);
    road.SetSliderPos(1001, 0);
    road.Change(1001);
    road.End(1001);
    EXPECT_EQ(host.session.History().GetCount(), 1u) << "back at the first start value";
    EXPECT_EQ(count(host.calls, "start"), 1);
}

TEST(CAdjustmentRoad, ScrollsBeforeTheWindowIsCompleteAreIgnored) {
    RecordingHost host;
    CAdjustmentRoad road(8, &host.session.Params(), &host);
    // Until the window is ready a scroll must not even open a bracket, so the host hears nothing,
    // not even a start.
    road.SetWindowReady(false);
    road.OnHScroll(5, 1001, 50);
    EXPECT_FALSE(road.IsActive());
    EXPECT_TRUE(host.calls.empty());
}

// Slider 1012 shows the portrait size. Moving it by hand has to clear the automatic flag too, or
// the record would still claim that the size is chosen automatically.
TEST(CAdjustmentRoad, PortraitSizeSliderLeavesTheAutomaticSize) {
    RecordingHost host;
    host.session.OnImageOpened();
    CAdjustmentRoad road(2, &host.session.Params(), &host);
    road.UpdateControls();
    road.OnHScroll(5, 1012, 50);
    road.OnHScroll(5, 1012, 60);
    road.OnHScroll(8, 1012, 60);
    EXPECT_FALSE(host.session.Params().skinDetails.auto_portrait_size);
    EXPECT_EQ(host.session.History().GetAt(1)->operation, 17);
}

TEST(CAdjustmentRoad, ResetTable) {
    struct Case {
        const char* name;
        int section;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*change)(LumidermaParam&);
        int steps;
        int operation;
    };
    // Cases without a step carry -1, which is not compared. The lightness bound of the mask box
    // does not count as a change while the automatic box is on, whereas the tolerance does.
    const Case cases[] = {
        {"tone at defaults records nothing", 8, [](LumidermaParam&) {}, 0, -1},
        {"tone changed", 8, [](LumidermaParam& p) { p.skinTone.hue = 5; }, 1, 26},
        {"mask: only the box while auto is on records nothing", 1,
         [](LumidermaParam& p) { p.skinMask.lcd_ll = 40; }, 0, -1},
        {"mask: tolerance", 1, [](LumidermaParam& p) { p.skinMask.tolerance = 10; }, 1, 5},
        {"details: smoothing", 2, [](LumidermaParam& p) { p.skinDetails.smooth_fine = 10; }, 1, 11},
        {"imperfections: eye bags", 4, [](LumidermaParam& p) { p.skinImperfect.eyebags = 10; }, 1, 18},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.session.OnImageOpened();
        c.change(host.session.Params());
        CAdjustmentRoad road(c.section, &host.session.Params(), &host);
        road.OnResetButton();
        ASSERT_EQ(host.session.History().GetCount(), 1u + c.steps) << c.name;
        if (c.steps) {
            EXPECT_EQ(host.session.History().GetAt(1)->operation, c.operation) << c.name;
        }
        // Checked for the cases without a step too: the section must count as default whether or
        // not Reset recorded anything.
        EXPECT_TRUE(host.session.Params().IsDefault(c.section)) << c.name;
    }
}

TEST(CAdjustmentRoad, ResetOfDetailsTakesTheAutomaticPortraitSize) {
    RecordingHost host;
    host.session.OnImageOpened();
    // Moves the section off its defaults, so that there is something to reset.
    host.session.Params().skinDetails.smooth_amount = 20;
    CAdjustmentRoad road(2, &host.session.Params(), &host);
    road.OnResetButton();
    EXPECT_EQ(host.session.Params().skinDetails.portrait_size, 37);
    // No UpdateControls call comes before this, so Reset itself has to bring the slider to the new
    // value.
    EXPECT_EQ(road.SliderPos(1012), 37);
}

// The record outlives the photo: closed (Ctrl+W), the panels keep showing the values the next photo
// opens with, not a fresh record's.
TEST(CAdjustmentRoad, AfterClosingThePhotoTheControlsShowTheRecordTheNextPhotoGets) {
    RecordingHost host;
    host.session.OnImageOpened();
    host.session.Params().skinDetails.smooth_amount = 65;
    host.session.Params().skinTone.hue = -30;
    // Both roads keep a pointer to the same record across closing and reopening, so the session
    // must go on using that object and not replace it.
    CAdjustmentRoad details(2, &host.session.Params(), &host), tone(8, &host.session.Params(), &host);
    details.UpdateControls();
    tone.UpdateControls();
    EXPECT_EQ(details.SliderPos(1002), 65);
    EXPECT_EQ(tone.SliderPos(1001), -30);
    host.session.CloseImage();
    details.UpdateControls();
    tone.UpdateControls();
    EXPECT_EQ(details.SliderPos(1002), 65);
    EXPECT_EQ(tone.SliderPos(1001), -30);
    host.session.OnImageOpened();
    EXPECT_EQ(host.session.Params().skinDetails.smooth_amount, 65) << "the next photo opens with them";
}

// The section number doubles as its bit in sectionFlags: section 8 owns bit 8. Switching off
// records operation 3 and switching on operation 2, each with the accordion title as text.
// Together with the opening entry that makes three. Each step stores the flags as they are after
// the switch, so entry 1 has the bit cleared.
TEST(CAdjustmentRoad, SectionSwitchRecordsWithTheTitle) {
    RecordingHost host;
    host.session.OnImageOpened();
    CAdjustmentRoad road(8, &host.session.Params(), &host);
    road.OnSectionSwitch(MSG_SECTION_OFF);
    EXPECT_EQ(host.session.Params().sectionFlags & 8, 0);
    road.OnSectionSwitch(MSG_SECTION_ON);
    EXPECT_EQ(host.session.Params().sectionFlags & 8, 8);
    const CHistory& h = host.session.History();
    ASSERT_EQ(h.GetCount(), 3u);
    EXPECT_EQ(h.GetAt(1)->operation, 3);
    EXPECT_EQ(h.GetAt(2)->operation, 2);
    EXPECT_EQ(h.GetAt(1)->text, u"Skin Tone");
    EXPECT_EQ(h.GetAt(1)->params.sectionFlags & 8, 0);
    EXPECT_EQ(count(host.calls, "rerender"), 2);
    EXPECT_EQ(count(host.calls, "pickers off"), 2);
}

TEST(SliderTables, IdsOperationsAndValueTexts) {
    EXPECT_EQ(SlidersOfSection(1).size(), 3u);
    EXPECT_EQ(SlidersOfSection(2).size(), 6u);
    EXPECT_EQ(SlidersOfSection(4).size(), 7u);
    EXPECT_EQ(SlidersOfSection(8).size(), 6u);
    // Sections are single bits, so 3, a mix of sections 1 and 2, has no sliders of its own.
    EXPECT_TRUE(SlidersOfSection(3).empty());
    EXPECT_EQ(ResetOperationOfSection(16), -1);
    // The second argument is the low end of the slider's range. A plus sign appears just for
    // positive values in a range that starts below zero: 25 gives "+25" from -100 but "25" from 0,
    // and zero has no sign in either.
    EXPECT_EQ(SliderValueText(25, -100), u"+25");
    EXPECT_EQ(SliderValueText(0, -100), u"0");
    EXPECT_EQ(SliderValueText(-5, -100), u"-5");
    EXPECT_EQ(SliderValueText(25, 0), u"25");
}
