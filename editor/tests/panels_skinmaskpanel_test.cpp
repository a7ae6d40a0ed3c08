// The skin-mask panel window, its two range selectors and the refine panel, driven with window
// messages: a selector drag writes the box while it runs and records one step when it ends; picker
// notifications show the sample markers and set the box; the picker buttons; the mask colours; the
// selectors' own geometry rules; the refine panel's sliders and tool notifications reaching the brush.
#include <gtest/gtest.h>

#include "controls/DpiScale.h"
#include "editor/panels/AdjustmentPanels.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "editor/panels/SkinMaskPanel.h"
#include "editor/tests/panel_windows_support.h"
#include "retouch/skin/LcdColor.h"

using namespace PECTRL;
using namespace edtest;

namespace {

// Adds the mask display state and a log of application commands to the recording host, so that a
// test can see what the panel sends outside the parameter record.
class MaskApp : public RecordingApp {
public:
    using RecordingApp::RecordingApp;
    void GetMaskDisplay(int32_t& s, int32_t& c) override { s = show, c = colour; }
    void SetMaskDisplay(int32_t s, int32_t c) override { show = s, colour = c; }
    void OnAppCommand(int command) override { commands.push_back(command); }
    // These start values mean that the mask is not shown and that colour 2 is remembered for when
    // it is.
    int32_t show = 0, colour = 2;
    std::vector<int> commands;
};

using MaskScene = PanelScene<CSkinMaskPanel, MaskApp>;

/// One sample of a linear grey (R = G = B = v).
COLORPICK_DATA greySample(double v, int32_t mode) {
    COLORPICK_DATA d;
    // Both modes get the same value, so the sample stands for a pick whose mode no modifier key
    // has changed.
    d.mode = d.effectiveMode = mode;
    d.count = 1;
    d.raw[0][0] = d.raw[0][1] = d.raw[0][2] = v;
    return d;
}

} // namespace

// Follows one drag through press, move and release. The press opens the road's bracket, each move
// writes the record at once, and the release adds the single step. Drawing can thus follow the
// mouse while the history stays still.
TEST(SkinMaskPanelWindow, AStripDragWritesTheBoxAndRecordsOneCustomStep) {
    MaskScene s;
    // A copy, because s.mask() gives the live record, which the drag changes.
    const SkinMaskParams before = s.mask();
    EXPECT_DOUBLE_EQ(s.panel.m_strip.Low(), before.lcd_ll);
    EXPECT_DOUBLE_EQ(s.panel.m_strip.High(), before.lcd_lh);
    // The middle of the selection is away from both edges, so the press moves the whole range
    // instead of resizing it.
    const int mid = (s.panel.m_strip.LowEdge() + s.panel.m_strip.HighEdge()) / 2;
    EXPECT_FALSE(CSkinMaskPanel::IsRangeDragged());
    s.panel.m_strip.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mid, 8));
    EXPECT_TRUE(s.panel.Road().IsActive());
    EXPECT_TRUE(CSkinMaskPanel::IsRangeDragged());
    s.panel.m_strip.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(mid - 20, 8));
    EXPECT_LT(s.mask().lcd_ll, before.lcd_ll) << "written while the drag runs";
    // A move shifts both bounds by the same amount, so the width must not change.
    EXPECT_DOUBLE_EQ(s.mask().lcd_lh - s.mask().lcd_ll, before.lcd_lh - before.lcd_ll);
    // The plane shows the colours at one lightness, the middle of the strip's range, and has to
    // follow while the strip is still being dragged.
    EXPECT_DOUBLE_EQ(s.panel.m_plane.Lightness(), (s.mask().lcd_ll + s.mask().lcd_lh) / 2);
    EXPECT_EQ(s.steps(), 1u);
    s.panel.m_strip.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(mid - 20, 8));
    EXPECT_FALSE(s.panel.Road().IsActive());
    EXPECT_FALSE(CSkinMaskPanel::IsRangeDragged());
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 4);
    EXPECT_EQ(s.newest()->text, u"Custom");
    // Choosing a box by hand ends the automatic one, and the Custom button shows it.
    EXPECT_FALSE(s.mask().auto_);
    EXPECT_TRUE(s.panel.m_custom.GetCheck());
    EXPECT_EQ(s.app.started, 1);
    EXPECT_EQ(s.app.stopped, 1);
}

TEST(SkinMaskPanelWindow, APlaneDragMovesTheChromaAndBackAgainRecordsNothing) {
    MaskScene s;
    const double* sel = s.panel.m_plane.Selection();
    const int32_t* e = s.panel.m_plane.Edges();
    const POINT centre{(e[0] + e[1]) / 2, (e[2] + e[3]) / 2};
    // Copied as numbers, since sel points at the selection that the drag is about to change.
    const double cLow = sel[0], dLow = sel[2];
    s.panel.m_plane.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    // Window y grows downwards, so 10 pixels less in y raises d, and 15 more in x raises c.
    s.panel.m_plane.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x + 15, centre.y - 10));
    EXPECT_GT(s.mask().lcd_cl, cLow);
    EXPECT_GT(s.mask().lcd_dl, dLow) << "up is positive d";
    s.panel.m_plane.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(centre.x, centre.y));
    s.panel.m_plane.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(centre.x, centre.y));
    EXPECT_DOUBLE_EQ(s.mask().lcd_cl, cLow);
    EXPECT_EQ(s.steps(), 1u);
    // Coming back to the start leaves no trace: no step is added and the automatic box is still on
    // at the end.
    EXPECT_TRUE(s.mask().auto_);
}

// Plays the picker tool's notifications by hand: 102 for hovering, 103 and 104 for a pick, 101 for
// the tools being removed. Hovering may change only what is displayed; the record and the history
// wait for the pick.
TEST(SkinMaskPanelWindow, PickerNotificationsPreviewOnHoverAndSetTheBoxOnAPick) {
    MaskScene s;
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED), 0);
    EXPECT_TRUE(s.panel.m_pickers[0].IsSelected());
    EXPECT_EQ(s.app.toolsAdded, 1);
    EXPECT_EQ(s.app.pickerMode, COLORPICK_SET);

    const SkinMaskParams before = s.mask();
    COLORPICK_DATA grey = greySample(0.18, COLORPICK_SET);
    // The message carries the address of a local sample. That works because SendMessage returns
    // only after the panel has handled it.
    s.panel.SendMessage(CSkinMaskPanel::kToolNotify, 102, reinterpret_cast<LPARAM>(&grey));
    EXPECT_TRUE(s.panel.m_strip.SampleShown());
    EXPECT_TRUE(s.panel.m_plane.SampleShown());
    EXPECT_TRUE(s.app.previewed) << "the navigator previews the box a click would give";
    EXPECT_DOUBLE_EQ(s.mask().lcd_ll, before.lcd_ll) << "hovering leaves the record";
    EXPECT_EQ(s.steps(), 1u);

    s.panel.SendMessage(CSkinMaskPanel::kToolNotify, 103, reinterpret_cast<LPARAM>(&grey));
    s.panel.SendMessage(CSkinMaskPanel::kToolNotify, 104, reinterpret_cast<LPARAM>(&grey));
    // The expected box is built from the colour conversion rather than from fixed numbers, so the
    // test checks how the box is laid around the sample.
    const skincolor::LcdColor grey18 = skincolor::lcdFromLinearRGB(0.18, 0.18, 0.18);
    const double L = grey18.L;
    // A set lays the smallest allowed box around the sample: 4 to each side in lightness makes 8,
    // the strip's least width, and 1 to each side in c and d makes 2, the plane's least.
    EXPECT_NEAR(s.mask().lcd_ll, L - 4, 1e-6);
    EXPECT_NEAR(s.mask().lcd_lh, L + 4, 1e-6);
    EXPECT_NEAR(s.mask().lcd_cl, grey18.C - 1, 1e-6);
    EXPECT_NEAR(s.mask().lcd_dh, grey18.D + 1, 1e-6);
    EXPECT_NEAR(grey18.C, 0, 1e-4) << "a neutral grey";
    // The strip has to show the new record without a separate refresh from the test.
    EXPECT_NEAR(s.panel.m_strip.Low(), L - 4, 1e-6);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 4);
    EXPECT_EQ(s.newest()->text, u"Set");
    EXPECT_EQ(s.app.pickerMode, COLORPICK_EXPAND) << "after a set, picks expand";
    EXPECT_FALSE(s.panel.m_pickers[0].IsSelected());
    EXPECT_TRUE(s.panel.m_pickers[1].IsSelected());

    // The tools taken away by someone else: picking is off and the markers hide.
    s.panel.SendMessage(CSkinMaskPanel::kToolNotify, 101, 0);
    EXPECT_FALSE(s.panel.m_pickers[1].IsSelected());
    EXPECT_FALSE(s.panel.m_strip.SampleShown());
    EXPECT_FALSE(s.panel.MaskRoad().PickerOn());
}

// Contrasts two kinds of control. The mask colours are display state held by the host, so they
// cause a redraw but no history step; the check box changes the parameter record and is therefore
// recorded.
TEST(SkinMaskPanelWindow, MaskColoursRenderWithoutHistoryAndTheCheckBoxesRecordYesNo) {
    MaskScene s;
    EXPECT_TRUE(s.panel.m_maskColors[0].GetCheck());
    // Button 0 hides the mask and the others stand one place above their colour number, so the
    // remembered colour 2 is marked on button 3, and colour 3 below checks button 4.
    EXPECT_TRUE(s.panel.m_maskColors[3].IsMarked()) << "the hidden colour stays visible";
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
    EXPECT_EQ(s.app.show, 1);
    EXPECT_EQ(s.app.colour, 3);
    EXPECT_TRUE(s.panel.m_maskColors[4].GetCheck());
    EXPECT_EQ(s.app.rerenders, 1);
    EXPECT_EQ(s.steps(), 1u);

    // The command message carries only the id and the click code, so the box has to be given its
    // new state before the message is sent.
    s.panel.m_limitToBody.SetCheck(1);
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1012, BN_CLICKED), 0);
    EXPECT_TRUE(s.mask().restrict_to_body);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 9);
    EXPECT_EQ(s.newest()->text, u"Yes");

    // This button is passed on to the application as a command and leaves the parameters alone.
    s.panel.SendMessage(WM_COMMAND, MAKEWPARAM(1014, BN_CLICKED), 0);
    EXPECT_EQ(s.app.commands, std::vector<int>{210});
}

TEST(SkinMaskPanelWindow, MaskSlidersKeepThePickersAndRecordTheirOperation) {
    MaskScene s;
    SLIDER_ROW* feather = s.panel.Row(1017);
    ASSERT_NE(feather, nullptr);
    const POINT thumb = thumbOf(feather->slider);
    // Two moves inside one press, so the single step below also shows that the moves were merged.
    dragIn(feather->slider, thumb, {{thumb.x - 12, thumb.y}, {thumb.x - 30, thumb.y}});
    EXPECT_LT(s.mask().feather, 50);
    ASSERT_EQ(s.steps(), 2u);
    EXPECT_EQ(s.newest()->operation, 7);
    // Tuning the mask must leave an active picker in place, since the two are used together.
    EXPECT_EQ(s.app.pickerRemovals, 0);
}

// ---- the selectors alone ----

struct SelectorScene {
    // Declared first, so the 96 DPI setting is in force before any window is made. Members are
    // destroyed in reverse order, so the selectors go before their host window.
    gallery::SimulatedMonitors monitors{96};
    PanelHostWindow host;
    CSkinColorCtrlL strip;
    CSkinColorCtrlCD plane;
    SelectorScene() {
        EXPECT_TRUE(host.Make(300, 200));
        EXPECT_TRUE(strip.Create(CRect(10, 10, 210, 30), &host, 1008));
        EXPECT_TRUE(plane.Create(CRect(10, 40, 130, 160), &host, 1007));
        // The strip covers 93 units of lightness, from 5 to 98; the click test below uses this
        // number to turn pixels into lightness.
        strip.SetRange(5, 98);
        plane.SetRanges(-50, 50, -10, 80);
    }
};

// The selection must stay between 8 and 75 wide. From a low edge of 20 the high edge can reach 95,
// short of the range's end at 98, and can go down no further than 28; the low edge is not pushed
// along.
TEST(SkinColorSelectors, TheStripKeepsItsWidthRulesUnderDragsAndClicks) {
    SelectorScene s;
    s.strip.SetSelection(10, 12);
    EXPECT_DOUBLE_EQ(s.strip.Low(), 10);
    EXPECT_DOUBLE_EQ(s.strip.High(), 18) << "raised to 8 wide";
    s.strip.SetSelection(20, 50);
    // The high edge to the far right: at most low + 75.
    dragIn(s.strip, {s.strip.HighEdge(), 10}, {{195, 10}});
    EXPECT_DOUBLE_EQ(s.strip.High(), 95);
    // ... and past the low edge: stops at low + 8.
    dragIn(s.strip, {s.strip.HighEdge(), 10}, {{2, 10}});
    EXPECT_DOUBLE_EQ(s.strip.High(), 28);
    // A click outside the selection centres it on the clicked lightness.
    s.strip.SetSelection(20, 40);
    const RECT area = s.strip.GetImageArea();
    // Three quarters along the strip is a lightness near 75, well outside the selection from 20 to
    // 40 and far enough from the ends for a range 20 wide to be centred without hitting a limit.
    const int x = area.left + (area.right - area.left) * 3 / 4;
    // With no moves in the list this is a bare press and release.
    dragIn(s.strip, {x, 10}, {});
    const double scale = (area.right - area.left) / 93.0;
    // Half a pixel is added because a click stands for the middle of its pixel, not for its left
    // border.
    const double v = (x - area.left + 0.5) / scale + 5;
    EXPECT_NEAR((s.strip.Low() + s.strip.High()) / 2, v, 1e-9);
    EXPECT_NEAR(s.strip.High() - s.strip.Low(), 20, 1e-9);
    // Frames: white (slot 1) up to lightness 85, black (slot 0) above.
    EXPECT_EQ(s.strip.GetMarkerColorIndex(), v <= 85 ? 1 : 0);
    // The middle of this range is 90, above the limit of 85, although its low edge is still below
    // it.
    s.strip.SetSelection(84, 96);
    EXPECT_EQ(s.strip.GetMarkerColorIndex(), 0);
}

// Selection values come as c low, c high, d low, d high. A move that hits a border stops there and
// keeps its size: 20 wide in c, it ends at -50 to -30, and 20 high in d, at 60 to 80.
TEST(SkinColorSelectors, ThePlaneMovesAgainstItsBordersWithoutResizingAndCornersMove) {
    SelectorScene s;
    s.plane.SetSelection(-10, 10, 20, 40);
    const int32_t* e = s.plane.Edges();
    // A press exactly on a corner starts a move.
    s.plane.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(e[0], e[3]));
    EXPECT_EQ(s.plane.GetDragMode(), 1);
    // The target lies left of the window, so its x is negative. It must be read from the message
    // as a signed 16-bit number, or the selection would jump to the right.
    s.plane.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(e[0] - 200, e[3] - 200));
    s.plane.SendMessage(WM_LBUTTONUP, 0, 0);
    const double* sel = s.plane.Selection();
    EXPECT_DOUBLE_EQ(sel[0], -50);
    EXPECT_DOUBLE_EQ(sel[1], -30);
    EXPECT_DOUBLE_EQ(sel[3], 80);
    EXPECT_DOUBLE_EQ(sel[2], 60);
    // An edge inside the other axis's span drags that edge; the width stays within 2..60.
    const int32_t* f = s.plane.Edges();
    // Halfway between the corners, so the press takes the edge and does not start a move.
    const int midY = (f[2] + f[3]) / 2;
    dragIn(s.plane, {f[1], midY}, {{f[1] + 500, midY}});
    // With c low at -50 the width limit gives -50 + 60 = 10, well before the range's end at 50.
    // The pointer sel from above still shows the current values.
    EXPECT_DOUBLE_EQ(sel[1], 10) << "c high at most c low + 60";
    s.plane.SetLightness(90);
    EXPECT_EQ(s.plane.GetMarkerColorIndex(), 0);
}

// Pixels are stored as blue, green, red, alpha, so index 2 is red and index 1 green. Alpha is
// expected to be full.
TEST(SkinColorSelectors, SkinColourPixelsFollowLightness) {
    uint8_t dark[4], light[4], red[4];
    SkinColorPixel(20, 0, 0, dark);
    SkinColorPixel(80, 0, 0, light);
    SkinColorPixel(60, 30, 0, red); // c > 0: a* up, b* down
    EXPECT_LT(dark[1], light[1]);
    EXPECT_NEAR(dark[0], dark[2], 2) << "neutral grey";
    EXPECT_EQ(light[3], 255);
    EXPECT_GT(red[2], red[1]);
}

// ---- the refine panel ----

namespace {

// The logged words follow the buttons and not the method names: ClearRefineMask writes "reset" and
// ApplyRefineMask writes "clear". Keep this in mind when reading the expected list at the end of
// the test.
class RefineApp : public IRefineHost {
public:
    void SetRefineTarget(int t) override { target = t; }
    int RefineTarget() override { return target; }
    // Counted apart from calls, so that strokes do not disturb the order of the button log.
    void StoreRefineMask() override { ++stored; }
    void ClearRefineMask() override { calls.push_back("reset"); }
    void ApplyRefineMask() override { calls.push_back("clear"); }
    void SmoothRefineMask() override { calls.push_back("soften"); }
    // One method serves both ways of leaving the mode; a nonzero argument keeps the result.
    void RefreshResult(int keep) override { calls.push_back(keep ? "apply" : "cancel"); }
    int target = 1, stored = 0;
    std::vector<std::string> calls;
};

} // namespace

// Checks the link in both directions: the panel's sliders and buttons write the brush's settings,
// and the tool's notices bring the controls up to date when the settings change elsewhere.
TEST(RefineSkinMaskPanelWindow, SlidersWriteTheBrushAndToolNoticesComeBack) {
    gallery::SimulatedMonitors monitors{96};
    loadTexts();
    RefineApp app;
    IMGWND_TOOL::CPairBrushTool brush(2);
    PanelHostWindow host;
    ASSERT_TRUE(host.Make(320, 340));
    {
        // The inner block destroys the panel while the brush is still alive. It must then have
        // withdrawn itself as notify window, or the brush would go on sending to a window that no
        // longer exists.
        CRefineSkinMaskPanel panel(&app, &brush);
        ASSERT_TRUE(panel.Create(0, 0, 300, 0, &host));
        EXPECT_EQ(brush.GetNotifyWnd(), &panel) << "the panel hears the brush from its creation on";
        panel.ShowWindow(SW_SHOW);
        panel.Refresh();
        EXPECT_TRUE(panel.m_expand.GetCheck());
        EXPECT_TRUE(panel.m_brushRadio.GetCheck());
        EXPECT_EQ(panel.m_sliders[0].slider.GetPos(), 20);

        CSlider& size = panel.m_sliders[0].slider;
        const POINT thumb = thumbOf(size);
        size.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb.x, thumb.y));
        size.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb.x + 25, thumb.y));
        EXPECT_EQ(brush.GetSettings().size, size.GetPos()) << "written during the drag";
        EXPECT_GT(brush.GetSettings().size, 20);
        size.SendMessage(WM_LBUTTONUP, 0, 0);

        // The wheel over the image changes the tool's size; its notice brings the slider along, so that
        // the next move of another slider does not write the old size back.
        BRUSH_SETTINGS wheeled;
        // All settings are copied and just the size altered, so the other sliders have nothing new
        // to show.
        CopyBrushSettings(wheeled, brush.GetSettings());
        wheeled.size = 61;
        brush.Engine().SetSettings(wheeled);
        brush.OnModifierKey(VK_SHIFT, false); // the tool's notice 102, as after its own wheel step
        EXPECT_EQ(size.GetPos(), 61);
        CSlider& flow = panel.m_sliders[2].slider;
        const POINT flowThumb = thumbOf(flow);
        flow.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(flowThumb.x, flowThumb.y));
        // Moving flow must leave the size at 61. A slider still standing at the older size would
        // put that back.
        flow.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(flowThumb.x - 25, flowThumb.y));
        flow.SendMessage(WM_LBUTTONUP, 0, 0);
        EXPECT_EQ(brush.GetSettings().size, 61);
        EXPECT_LT(brush.GetSettings().flow, 100);

        // Alt held over the image switches the tool to its eraser: the panel follows by itself.
        brush.OnModifierKey(VK_MENU, true);
        EXPECT_TRUE(panel.m_eraserRadio.GetCheck());
        // The fourth slider is disabled while the eraser is active and must come back with the
        // brush.
        EXPECT_FALSE(panel.m_sliders[3].slider.IsWindowEnabled());
        brush.OnModifierKey(VK_MENU, false);
        EXPECT_TRUE(panel.m_brushRadio.GetCheck());
        EXPECT_TRUE(panel.m_sliders[3].slider.IsWindowEnabled());
        // The Eraser and Brush buttons switch the tool's record.
        panel.SendMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
        EXPECT_EQ(brush.GetSettings().mode, 1);
        EXPECT_TRUE(panel.m_eraserRadio.GetCheck());
        panel.SendMessage(WM_COMMAND, MAKEWPARAM(1002, BN_CLICKED), 0);
        EXPECT_EQ(brush.GetSettings().mode, 0);
        EXPECT_EQ(brush.GetSettings().size, 61);

        // The notice is sent by hand, without a stroke; the mask has to be stored as soon as a
        // stroke begins.
        panel.SendMessage(CRefineSkinMaskPanel::kToolNotify, IMGWND_TOOL::BRUSH_NOTIFY_STROKE_BEGIN, 0);
        EXPECT_EQ(app.stored, 1);

        panel.SendMessage(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
        EXPECT_EQ(app.target, 0);
        // The order matters, as the log is compared as a sequence: reset, clear, soften, apply,
        // cancel. The second cancel comes from Escape.
        for (UINT id : {1005u, 1006u, 1007u, 2001u, 2002u})
            panel.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        // Escape over the image cancels the mode.
        panel.SendMessage(CRefineSkinMaskPanel::kToolNotify, CRefineSkinMaskPanel::kNotifyEscape, 0);
        EXPECT_EQ(app.calls,
                  (std::vector<std::string>{"reset", "clear", "soften", "apply", "cancel", "cancel"}));
    }
    EXPECT_EQ(brush.GetNotifyWnd(), nullptr) << "a destroyed panel is not notified";
}

// ---- layout: every panel at 100 % and 150 % ----

namespace {

/// The visible children's rectangles of a panel that overlap, or that leave the panel, by name.
template <typename Panel, typename... Args> std::vector<std::string> layoutFaults(UINT dpi, Args&&... args) {
    // Sets the scale before the windows are made, so that the panel lays itself out for it from
    // the start.
    gallery::SimulatedMonitors monitors{dpi};
    PanelHostWindow host;
    EXPECT_TRUE(host.Make(ScaleByDpi(320, dpi), ScaleByDpi(480, dpi)));
    Panel panel(std::forward<Args>(args)...);
    // The height is passed as 0 and the panel finds its own, which is why its client area is
    // measured only after Refresh.
    EXPECT_TRUE(panel.Create(0, 0, ScaleByDpi(300, dpi), 0, &host));
    // Needed for the loop below: IsWindowVisible reports a child as visible only if its parents
    // are visible too.
    panel.ShowWindow(SW_SHOW);
    panel.Refresh();
    CRect client;
    panel.GetClientRect(&client);
    std::vector<std::pair<CRect, std::string>> boxes;
    // Walks the direct children only; windows nested inside a control are not compared.
    for (HWND h = ::GetWindow(panel.m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(h))
            continue;
        CRect r;
        ::GetWindowRect(h, &r);
        // Window rectangles come in screen coordinates and have to be brought into the panel's own
        // before they are compared with its client area.
        panel.ScreenToClient(&r);
        if (r.Width() <= 0 || r.Height() <= 0)
            continue;
        CString name;
        CWnd::FromHandle(h)->GetWindowText(name);
        // The control id comes first, so that a control without text can still be told apart in
        // the failure message.
        boxes.push_back({r, std::to_string(::GetDlgCtrlID(h)) + " " +
                                std::string(name.GetString(), name.GetString() + name.GetLength())});
    }
    std::vector<std::string> faults;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const CRect& a = boxes[i].first;
        // The right and bottom of a rectangle lie just outside it, so a control ending exactly at
        // the client border still fits.
        if (a.left < 0 || a.top < 0 || a.right > client.right || a.bottom > client.bottom)
            faults.push_back(boxes[i].second + " outside the panel");
        // Starting at i + 1 visits each pair once and never compares a control with itself.
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            CRect both;
            // IntersectRect reports only a shared area that is not empty: controls from 0 to 10
            // and from 10 to 20 touch without overlapping.
            if (both.IntersectRect(a, boxes[j].first))
                faults.push_back(boxes[i].second + " overlaps " + boxes[j].second);
        }
    }
    return faults;
}

} // namespace

// The result is compared with an empty list rather than by its size, so a failure prints the names
// of the controls concerned.
TEST(AdjustmentPanelLayout, NoControlOverlapsAnotherOrLeavesThePanel) {
    // The program's own English texts (the test dictionary leaves keys as long texts).
    PECTRL::LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
    // Called after the dictionary is loaded, because the operation names are translated from it.
    TranslateOperationNames();
    // 96 DPI is 100 % and 144 is 150 %, where the panel 300 wide becomes 450. Rounding of scaled
    // sizes can make controls collide at one scale and not at the other.
    for (UINT dpi : {96u, 144u}) {
        // Created anew for each scale. The four adjustment panels share it one after another, as
        // each is destroyed before layoutFaults returns.
        LumidermaParam record;
        MaskApp app(nullptr);
        RefineApp refine;
        IMGWND_TOOL::CPairBrushTool brush(2);
        const std::string at = " at " + std::to_string(dpi) + " DPI";
        EXPECT_EQ(layoutFaults<CSkinMaskPanel>(dpi, &record, &app), std::vector<std::string>{}) << at;
        EXPECT_EQ(layoutFaults<CSkinDetailsPanel>(dpi, &record, &app), std::vector<std::string>{}) << at;
        EXPECT_EQ(layoutFaults<CSkinImperfectPanel>(dpi, &record, &app), std::vector<std::string>{}) << at;
        EXPECT_EQ(layoutFaults<CSkinTonePanel>(dpi, &record, &app), std::vector<std::string>{}) << at;
        EXPECT_EQ(layoutFaults<CRefineSkinMaskPanel>(dpi, &refine, &brush), std::vector<std::string>{}) << at;
    }
}
