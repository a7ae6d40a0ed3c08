// The adjustment panel windows driven with window messages: a slider drag changes the record while it
// runs and leaves one history step when it ends; the value-box road; the panels' own buttons (portrait
// size auto/custom, use skin mask, Reset) and the rows the even-skin-tone amount enables; the section
// switch messages.
#include <gtest/gtest.h>

#include "controls/DpiScale.h"
#include "editor/panels/AdjustmentPanels.h"
#include "editor/tests/panel_windows_support.h"

using namespace PECTRL;
using namespace edtest;

// Sends mouse, key, wheel, notification and command messages to real panel windows and checks the
// parameter record, the controls and the undo history together. A gesture opens a bracket on the
// panel's road, writes values to the record while it runs and, on closing, records one history
// step if the value changed. Buttons and section switches record directly. The scene's application
// side counts render and navigator calls and passes the steps to a real session, whose history
// starts with the opening state, so the first recorded change makes the count 2.
TEST(AdjustmentPanelWindows, ASliderDragWritesTheRecordAndEndsInOneHistoryStep) {
    PanelScene<CSkinDetailsPanel> s;
    SLIDER_ROW* amount = s.panel.Row(1002);
    ASSERT_NE(amount, nullptr);
    ASSERT_EQ(s.steps(), 1u); // the opening state
    // Taken once before the press. The thumb moves with the drag, so the offsets below are all
    // measured from this fixed point.
    const POINT thumb = thumbOf(amount->slider);
    // Start value that no move would write, so a drag whose moves never arrive fails the check for
    // a positive amount.
    int during = -1;
    uint64_t stepsDuring = 0;
    amount->slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y));
    EXPECT_TRUE(s.panel.Road().IsActive());
    for (int dx : {10, 25, 40}) {
        amount->slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb.x + dx, thumb.y));
        during = s.session.Params().skinDetails.smooth_amount;
        stepsDuring = s.steps();
        EXPECT_EQ(during, amount->slider.GetPos()) << "each move is written at once";
    }
    EXPECT_GT(during, 0);
    EXPECT_EQ(stepsDuring, 1u) << "no history while the drag runs";
    // The render thread starts once for the whole drag and stops on release, while each of the
    // three moves asks for at least one render.
    EXPECT_EQ(s.app.started, 1);
    EXPECT_GE(s.app.requests, 3);
    amount->slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(thumb.x + 40, thumb.y));
    EXPECT_FALSE(s.panel.Road().IsActive());
    EXPECT_EQ(s.app.stopped, 1);
    ASSERT_EQ(s.steps(), 2u) << "the drag coalesces into one step";
    EXPECT_EQ(s.newest()->operation, 12);
    // The step carries the text as the value box formats it, so the history row shows the same
    // figure as the panel.
    EXPECT_EQ(s.newest()->text, std::u16string(amount->value.FormatValue().GetString()));
    EXPECT_EQ(s.newest()->params.skinDetails.smooth_amount, during);
    EXPECT_EQ(s.app.pickerRemovals, 1) << "a detail slider takes the colour pickers off";

    // Away and back: the record follows, no step is recorded, the navigator is refreshed.
    const int navigator = s.app.navigator;
    const POINT again = thumbOf(amount->slider);
    // The drag ends where it began. The closing value equals the opening one, so nothing is
    // recorded, but the preview still has to be brought up to date.
    dragIn(amount->slider, again, {{again.x + 30, again.y}, {again.x, again.y}});
    EXPECT_EQ(s.session.Params().skinDetails.smooth_amount, during);
    EXPECT_EQ(s.steps(), 2u);
    EXPECT_GT(s.app.navigator, navigator);
}

TEST(AdjustmentPanelWindows, EachKeyAndWheelStepIsOneHistoryStepThatUndoes) {
    PanelScene<CSkinDetailsPanel> s;
    SLIDER_ROW* amount = s.panel.Row(1002);
    ASSERT_NE(amount, nullptr);
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        // The cases run on one panel and build on each other: arrows move by 1 and a wheel notch
        // by 5, giving 1, 2, 7, 6, 1 from a start of 0.
        int expected;
    };
    const Case cases[] = {
        {"right arrow", WM_KEYDOWN, VK_RIGHT, 1},
        {"up arrow", WM_KEYDOWN, VK_UP, 2},
        {"wheel up", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 7},
        {"left arrow", WM_KEYDOWN, VK_LEFT, 6},
        {"wheel down", WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 1},
    };
    uint64_t steps = s.steps();
    for (const Case& c : cases) {
        amount->slider.SendMessage(c.message, c.wParam, 0);
        // A key or wheel message has no release to follow it, so the bracket must open and close
        // within the one message.
        EXPECT_FALSE(s.panel.Road().IsActive()) << c.what << " leaves no bracket open";
        EXPECT_EQ(s.session.Params().skinDetails.smooth_amount, c.expected) << c.what;
        // The expected count grows with each case, which catches both a missing step and a doubled
        // one.
        ASSERT_EQ(s.steps(), ++steps) << c.what << " is one history step";
        EXPECT_EQ(s.newest()->operation, 12) << c.what;
        EXPECT_EQ(s.newest()->params.skinDetails.smooth_amount, c.expected) << c.what;
    }
    EXPECT_EQ(s.app.started, s.app.stopped);

    // A step at the end of the range changes nothing and records nothing.
    s.panel.Road().SetSliderPos(1002, 0);
    // Road, slider and record are all set to 0 by hand, without a history step, so that the left
    // arrow starts from the lower end with the three in agreement.
    amount->slider.SetPos(0);
    s.session.Params().skinDetails.smooth_amount = 0;
    amount->slider.SendMessage(WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(s.steps(), steps);

    // The newest state holds 1 and the one before it 6. The 0 written by hand was not recorded, so
    // undo skips over it and loads 6.
    ASSERT_TRUE(s.session.Undo());
    EXPECT_EQ(s.session.Params().skinDetails.smooth_amount, 6) << "undo takes back the last wheel step";

    // Inside a drag a key is one more move of the drag, which still ends in one step.
    const POINT thumb = thumbOf(amount->slider);
    amount->slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y));
    amount->slider.SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
    // Unlike a key on its own, one inside a drag must not close the bracket; that is left to the
    // button's release.
    EXPECT_TRUE(s.panel.Road().IsActive());
    amount->slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(thumb.x, thumb.y));
    EXPECT_FALSE(s.panel.Road().IsActive());
}

TEST(AdjustmentPanelWindows, AValueBoxEditIsOneStepWithTheBoxText) {
    PanelScene<CSkinDetailsPanel> s;
    SLIDER_ROW* fine = s.panel.Row(1004);
    ASSERT_NE(fine, nullptr);
    auto notify = [&](UINT code) {
        // The box with id 1005 belongs to the slider row 1004. SendMessage returns only after the
        // panel has handled the notification, so a header on the stack lives long enough.
        NMHDR nm{fine->value.m_hWnd, 1005, code};
        s.panel.SendMessage(WM_NOTIFY, 1005, reinterpret_cast<LPARAM>(&nm));
    };
    // The order matters: focus opens the edit, a change writes the record, and losing focus
    // records the step.
    notify(NC_VALUE_FOCUS);
    int typed = 25;
    fine->slider.SetPos(typed); // what the box mirrors into its slider as it accepts the value
    notify(NC_VALUE_CHANGED);
    EXPECT_EQ(s.session.Params().skinDetails.smooth_fine, 25);
    // The record already holds 25 here, but the history still has only the opening state.
    EXPECT_EQ(s.steps(), 1u);
    notify(NC_VALUE_KILLFOCUS);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 13);
    EXPECT_EQ(s.newest()->text, u"+25");
    EXPECT_EQ(s.app.pickerRemovals, 0) << "the value box never takes the pickers off";
}

TEST(AdjustmentPanelWindows, PortraitSizeSliderSwitchesToCustomAndAutoRestoresThePhotosValue) {
    PanelScene<CSkinDetailsPanel> s;
    EXPECT_TRUE(s.panel.m_auto.GetCheck());
    SLIDER_ROW* portrait = s.panel.Row(1012);
    ASSERT_NE(portrait, nullptr);
    const POINT thumb = thumbOf(portrait->slider);
    dragIn(portrait->slider, thumb, {{thumb.x + 8, thumb.y}, {thumb.x + 20, thumb.y}});
    const int moved = s.session.Params().skinDetails.portrait_size;
    // The exact value depends on the pixel geometry of the slider, so only the direction is fixed
    // and the later checks compare with the value read here.
    EXPECT_GT(moved, 50);
    EXPECT_FALSE(s.session.Params().skinDetails.auto_portrait_size);
    EXPECT_TRUE(s.panel.m_custom.GetCheck());
    EXPECT_FALSE(s.panel.m_auto.GetCheck());
    // The gauge takes a fraction while the record holds whole percent steps, so 70 in the record
    // would be 0.7 in the gauge.
    EXPECT_DOUBLE_EQ(s.panel.m_gauge.GetPortraitSize(), moved * 0.01);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 17);

    // Auto: the photo's value, one step with the Auto text and a synchronous render.
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED),
                        reinterpret_cast<LPARAM>(s.panel.m_auto.m_hWnd));
    // 40 is what the scene's application side returns from AutoPortraitSize; the size set by the
    // drag is discarded.
    EXPECT_EQ(s.session.Params().skinDetails.portrait_size, 40);
    EXPECT_EQ(portrait->slider.GetPos(), 40);
    ASSERT_EQ(s.steps(), 3u);
    EXPECT_EQ(s.newest()->operation, 17);
    EXPECT_EQ(s.newest()->text, u"Auto");
    EXPECT_EQ(s.app.rerenders, 1);
    // Auto again, and Custom: nothing recorded.
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED), 0);
    // The size does not change on the way to Custom, only the flag does, so the history keeps its
    // three steps.
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
    EXPECT_FALSE(s.session.Params().skinDetails.auto_portrait_size);
    EXPECT_EQ(s.steps(), 3u);
}

TEST(AdjustmentPanelWindows, ResetRecordsOnceAndTakesTheAutomaticPortraitSize) {
    PanelScene<CSkinDetailsPanel> s;
    // Written straight to the record, which adds no history step and leaves the controls behind
    // until Refresh copies the value to them.
    s.session.Params().skinDetails.smooth_amount = 70;
    s.panel.Refresh();
    EXPECT_EQ(s.panel.Row(1002)->slider.GetPos(), 70);
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(SUBPANEL_RESET, BN_CLICKED), 0);
    EXPECT_EQ(s.session.Params().skinDetails.smooth_amount, 0);
    // Reset does not use a fixed default for this field but asks the application side, which
    // answers 40.
    EXPECT_EQ(s.session.Params().skinDetails.portrait_size, 40);
    EXPECT_EQ(s.panel.Row(1002)->slider.GetPos(), 0);
    EXPECT_EQ(s.panel.Row(1012)->slider.GetPos(), 40);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 11);
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(SUBPANEL_RESET, BN_CLICKED), 0);
    EXPECT_EQ(s.steps(), 2u) << "a section at its defaults records nothing";
}

TEST(AdjustmentPanelWindows, EvenSkinToneAmountEnablesItsRowsDuringTheDrag) {
    PanelScene<CSkinImperfectPanel> s;
    for (int id : {1004, 1006, 1008, 1010, 1012})
        EXPECT_FALSE(s.panel.Row(id)->slider.IsWindowEnabled()) << id;
    // Row 1000 does not depend on the amount, so it is usable from the start.
    EXPECT_TRUE(s.panel.Row(1000)->slider.IsWindowEnabled());
    SLIDER_ROW* amount = s.panel.Row(1002);
    const POINT thumb = thumbOf(amount->slider);
    amount->slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y));
    amount->slider.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb.x + 30, thumb.y));
    EXPECT_GT(s.session.Params().skinImperfect.amountRY, 0);
    // Checked before the button is released: the rows must follow the amount during the drag, not
    // only once the step is recorded.
    for (int id : {1004, 1006, 1008, 1010, 1012})
        EXPECT_TRUE(s.panel.Row(id)->slider.IsWindowEnabled()) << id;
    amount->slider.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(thumb.x + 30, thumb.y));
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 20);
}

TEST(AdjustmentPanelWindows, SkinToneRowsUseTheOperationNamesAndTheMaskBoxRecordsYesNo) {
    PanelScene<CSkinTonePanel> s;
    CString label;
    s.panel.m_sliders[1].label.GetWindowText(label);
    EXPECT_EQ(std::u16string(label.GetString()), OperationName(29));
    EXPECT_TRUE(s.panel.m_useMask.GetCheck());
    // The check mark is changed before the click is sent, because the panel takes the new setting
    // from the box when the message arrives.
    s.panel.m_useMask.SetCheck(0);
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1000, BN_CLICKED),
                        reinterpret_cast<LPARAM>(s.panel.m_useMask.m_hWnd));
    EXPECT_FALSE(s.session.Params().skinTone.use_mask);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 27);
    EXPECT_EQ(s.newest()->text, u"No");
}

TEST(AdjustmentPanelWindows, SectionSwitchMessagesSetTheFlagRenderAndRecord) {
    PanelScene<CSkinTonePanel> s;
    s.panel.SendMessage(MSG_SECTION_OFF, 0, 0);
    // Switching a section off clears only its flag bit. Operation 3 records the switch off and
    // operation 2 the switch on.
    EXPECT_FALSE(s.session.Params().sectionFlags & LumidermaParam::kSkinTone);
    EXPECT_EQ(s.app.rerenders, 1);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 3);
    s.panel.SendMessage(MSG_SECTION_ON, 0, 0);
    EXPECT_TRUE(s.session.Params().sectionFlags & LumidermaParam::kSkinTone);
    EXPECT_EQ(s.newest()->operation, 2);
}

TEST(AdjustmentPanelWindows, HeightsFollowTheRowsAtEachScale) {
    // Run at 100% and 150% scaling, so that a distance left unscaled shows up in the second pass.
    for (UINT dpi : {96u, 144u}) {
        gallery::SimulatedMonitors monitors{dpi};
        LumidermaParam record;
        IAdjustmentHost app;
        PanelHostWindow host;
        ASSERT_TRUE(host.Make(500, 600));
        // This panel is never created as a window; its height comes from the metrics alone.
        CSkinImperfectPanel imperfect(&record, &app);
        CSkinTonePanel tone(&record, &app);
        DPI_METRICS* m = host.GetDpiContext()->metrics;
        const int row = m->Size(DPI_SIZE_ROW_HEIGHT);
        EXPECT_EQ(imperfect.CalcHeight(m),
                  10 * row + 7 * ScaleByDpi(4, dpi) + 6 * ScaleByDpi(6, dpi) + 2 * m->Size(DPI_SIZE_LINE));
        // Created with height 0: the panel sizes itself, and the window must come out at the
        // height CalcHeight gives.
        ASSERT_TRUE(tone.Create(0, 0, ScaleByDpi(300, dpi), 0, &host));
        CRect r;
        tone.GetWindowRect(&r);
        EXPECT_EQ(r.Height(), tone.CalcHeight(m));
        // Every row fits inside the panel, one below the other.
        int lastBottom = 0;
        for (SLIDER_ROW& row : tone.m_sliders) {
            CRect box;
            row.value.GetWindowRect(&box);
            // GetWindowRect gives screen coordinates, so the box is converted before it is
            // compared with the panel's own size.
            tone.ScreenToClient(&box);
            // Rows may touch but not overlap.
            EXPECT_GE(box.top, lastBottom);
            EXPECT_LE(box.right, r.Width());
            lastBottom = box.bottom;
        }
        CRect reset;
        tone.m_resetButton.GetWindowRect(&reset);
        tone.ScreenToClient(&reset);
        EXPECT_LE(reset.bottom, r.Height());
        // Strictly below the last row, so a gap is required here, while the bottom edge may
        // coincide with the panel's.
        EXPECT_GT(reset.top, lastBottom);
    }
}
