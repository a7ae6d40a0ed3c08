// The slider: its range rules, the thumb's geometry at 100 % and 150 %, the WM_HSCROLL reports of a
// drag, a click on the track, the keys, the wheel and a double-click in order, linked controls kept
// in step without reports, the lost capture, and the track's drawing.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/DpiScale.h"
#include "controls/slider/Slider.h"
#include "controls/tests/report_host.h"

using namespace PECTRL;
using ctrltest::ReportHost;
using ctrltest::SimulatedMonitors;
using ctrltest::ValuePeer;

namespace {

constexpr UINT kSliderId = 7;

/// A host with a slider at (20, 20), 215 wide: with the default range (201 positions) one position
/// is one pixel, and position p lies under screen x = 126 + p at 96 DPI.
struct SliderScene {
    // The host is declared before the slider and therefore destroyed after it, so the child never
    // outlives its parent.
    ReportHost host;
    CSlider slider;
    ValuePeer peer;
    // The messages of creation are pumped and their reports thrown away, so that a test starts
    // with an empty report list.
    SliderScene() {
        EXPECT_TRUE(host.Make(400, 80));
        EXPECT_TRUE(slider.Create(20, 20, 215, &host, kSliderId));
        slider.ConnectRow(&peer, nullptr);
        ctrltest::pumpTranslated();
        host.take();
    }
    // The 126 is the slider's left edge 20, plus 6 to the thumb's middle, plus 100 because the
    // range starts at -100. One position is one pixel since 215 less 14 for the thumb and one unit
    // leaves 201 pixels for 201 positions.
    static int xOf(int pos) { return 126 + pos; }
    // The vertical middle of the slider: its top at 20 plus half of its 16 pixels.
    static constexpr int y = 28;
};

// WM_HSCROLL carries the position in 16 bits, so a negative one is expected as its unsigned form:
// -10 becomes 65526.
std::string track(int pos) {
    return "HSCROLL(TRACK," + std::to_string(static_cast<uint16_t>(pos)) + ")";
}
std::string end(int pos) {
    return "HSCROLL(END," + std::to_string(static_cast<uint16_t>(pos)) + ")";
}

} // namespace

// Render contexts are released before and after each test, so none is carried from one test into
// the next. The second monitor, at 144 DPI, begins at x = 1920, which is where the tests put a
// host that needs that scale.
class Sliders : public ::testing::Test {
protected:
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override { ReleaseAllRenderContexts(); }
    SimulatedMonitors monitors{96, 144};
};

TEST_F(Sliders, TheRangeRulesHoldWithoutAWindow) {
    CSlider s;
    EXPECT_EQ(s.GetMin(), -100);
    EXPECT_EQ(s.GetMax(), 100);
    EXPECT_EQ(s.GetStep(), 1);
    EXPECT_EQ(s.GetPrecision(), 0);
    EXPECT_EQ(s.GetDefaultPos(), 0);
    EXPECT_EQ(s.GetPos(), 0);
    EXPECT_EQ(s.GetScale(), 1.0);
    struct Case {
        int min, max;
        unsigned step, precision;
        int wantMax, wantStep, wantDefault, wantPrecision;
        double wantScale;
    };
    // The default becomes 0 where the range holds it and the minimum otherwise, so -50..-10 gives
    // -50 and not the nearer end. The step is limited to the span as passed: 100 over 10..50
    // becomes 40, and 5..5 gives 0 although its maximum is raised to 6. Precision stops at 2, and
    // the scale is ten to that power.
    const Case cases[] = {
        {0, 100, 5, 1, 100, 5, 0, 1, 10.0}, {10, 50, 100, 0, 50, 40, 10, 0, 1.0},
        {5, 5, 1, 0, 6, 0, 5, 0, 1.0},      {-50, -10, 3, 7, -10, 3, -50, 2, 100.0},
        {-20, 0, 1, 2, 0, 1, 0, 2, 100.0},
    };
    // One slider goes through all the rows, so each range also has to pull in the position left by
    // the row before, and to work out the default afresh: -50 turns into 0 in the last row.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        s.SetRange(c.min, c.max, c.step, c.precision);
        EXPECT_EQ(s.GetMin(), c.min);
        EXPECT_EQ(s.GetMax(), c.wantMax);
        EXPECT_EQ(s.GetStep(), c.wantStep);
        EXPECT_EQ(s.GetDefaultPos(), c.wantDefault);
        EXPECT_EQ(s.GetPrecision(), c.wantPrecision);
        EXPECT_EQ(s.GetScale(), c.wantScale);
        EXPECT_GE(s.GetPos(), c.min);
        EXPECT_LE(s.GetPos(), c.wantMax);
    }
    s.SetRange(0, 10, 1, 0);
    // Unlike the default chosen by SetRange, an explicit one goes to the nearest end, here 10.
    s.SetDefaultPos(50);
    EXPECT_EQ(s.GetDefaultPos(), 10) << "the default is clamped into the range";
}

TEST_F(Sliders, TheThumbStandsWhereThePositionSaysAtEachDpi) {
    struct Case {
        UINT dpi;
        int half, size, height;
    };
    // The thumb is twice its half plus one pixel, 13 or 19, so that it has a true middle pixel.
    for (const Case c : {Case{96, 6, 13, 16}, Case{144, 9, 19, 24}}) {
        SCOPED_TRACE(c.dpi);
        ReportHost host;
        const LONG left = c.dpi == 96 ? 0 : 1920;
        ASSERT_TRUE(
            host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(left, 0, left + 500, 100), u"host", nullptr, 0));
        ctrltest::pumpTranslated();
        ASSERT_EQ(host.GetDpiContext()->xDpi, c.dpi);
        CSlider s;
        ASSERT_TRUE(s.Create(10, 10, 301, &host, 1));
        CRect r;
        s.GetClientRect(&r);
        EXPECT_EQ(r.Height(), c.height) << "16 px high at the y DPI";
        const RECT thumb = s.GetThumbRect();
        EXPECT_EQ(thumb.bottom - thumb.top, c.size);
        EXPECT_EQ(thumb.top, (c.height - c.size) / 2);
        // The travel is the width less the thumb and one unit: 301 - 14 = 287 pixels at 96 DPI and
        // 301 - 21 = 280 at 144, shared among 201 positions.
        const float ppp = static_cast<float>(301 - (DpiUnit(c.dpi) + c.size)) / 201.0f;
        EXPECT_FLOAT_EQ(s.GetPixelsPerPos(), ppp);
        s.SetPos(100);
        // Position 100 is 200 steps from the minimum. At 96 DPI that is 200 * 287 / 201 = 285.6,
        // so the thumb starts at 286 and ends at 299, inside the 301.
        EXPECT_EQ(s.GetThumbRect().left, static_cast<LONG>(std::lround(200 * ppp)));
        EXPECT_LT(s.GetThumbRect().right, 301)
            << "with the divisor range + 1 the thumb stops short of the end";
        // ValueFromX takes the x of the thumb's middle, so the minimum lies at half a thumb and
        // not at 0; points beyond either end are clamped.
        EXPECT_EQ(s.ValueFromX(c.half), -100);
        EXPECT_EQ(s.ValueFromX(-50), -100);
        EXPECT_EQ(s.ValueFromX(1000), 100);
    }
}

// Widths around the thumb's size plus a one-pixel unit (14 at 96 DPI, 21 at 144): up to it the thumb has no
// travel, stays inside the slider, and neither a point nor a drag picks another value; one pixel more
// and the two ends reach the range's ends.
TEST_F(Sliders, ANarrowSliderKeepsItsValueWhenItHasNoTravel) {
    struct Case {
        UINT dpi;
        int width;
        bool travels;
    };
    const Case cases[] = {{96, 1, false},   {96, 8, false},   {96, 13, false},
                          {96, 14, false},  {96, 15, true},   {144, 1, false},
                          {144, 20, false}, {144, 21, false}, {144, 22, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(c.width) + " px");
        ReportHost host;
        const LONG left = c.dpi == 96 ? 0 : 1920;
        ASSERT_TRUE(
            host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(left, 0, left + 300, 100), u"host", nullptr, 0));
        ctrltest::pumpTranslated();
        CSlider s;
        ASSERT_TRUE(s.Create(10, 10, c.width, &host, kSliderId));
        ctrltest::pumpTranslated();
        // The value is neither an end of the range nor the default, so any unwanted jump shows up
        // in the checks below.
        s.SetPos(50);
        // For a width of 1 the subtraction would give 1 - 14 = -13 pixels of travel, so it has to
        // be held at zero.
        EXPECT_GE(s.GetPixelsPerPos(), 0.0f);
        EXPECT_GE(s.GetThumbRect().left, 0) << "the thumb starts inside the slider";
        if (c.travels) {
            EXPECT_EQ(s.ValueFromX(-50), -100);
            EXPECT_EQ(s.ValueFromX(1000), 100);
            // The press and drag below expect an unchanged value, which holds only for widths
            // without travel.
            continue;
        }
        for (int x : {-50, 0, c.width / 2, c.width, 1000})
            EXPECT_EQ(s.ValueFromX(x), 50) << x;
        // A press on the track and a drag across it.
        host.take();
        CRect r;
        s.GetWindowRect(&r);
        // The left edge is the one x that lies inside the slider even when it is a single pixel
        // wide. The moves that follow leave it on both sides while the button is down.
        ctrltest::press(r.left, r.top + r.Height() / 2);
        ctrltest::moveTo(r.left + 500, r.top + r.Height() / 2);
        ctrltest::moveTo(r.left - 500, r.top + r.Height() / 2);
        ctrltest::release(r.left - 500, r.top + r.Height() / 2);
        EXPECT_EQ(s.GetPos(), 50);
        // Reports may still be sent, and their number is left open, but each one has to carry the
        // unchanged 50.
        for (const std::string& report : host.take())
            EXPECT_NE(report.find(",50)"), std::string::npos) << report;
    }
}

// The injected-input table: every gesture with the reports the parent gets, in order, and where the
// slider ends up; the linked peer hears each real change.
TEST_F(Sliders, DragKeysWheelAndDoubleClickReportInOrder) {
    SliderScene scene;
    CSlider& s = scene.slider;
    const int y = SliderScene::y;
    using ctrltest::key;
    using ctrltest::moveTo;
    using ctrltest::press;
    using ctrltest::release;
    using ctrltest::wheel;

    // The position is checked apart from the reports because a report can repeat an old value, and
    // a program call can move the slider without any report.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> reports;
        int pos;
    };
    // The steps share one slider and each starts from the state the one before left, the held
    // button and the grip offset included, so they cannot be reordered or removed singly.
    const std::vector<Step> steps = {
        {"press on the track at 30: the old position first",
         [&] { press(SliderScene::xOf(30), y); },
         {track(0), track(30)},
         30},
        {"drag to 50", [&] { moveTo(SliderScene::xOf(50), y); }, {track(50)}, 50},
        {"drag to 50 again: no report", [&] { moveTo(SliderScene::xOf(50), y + 1); }, {}, 50},
        {"release", [&] { release(SliderScene::xOf(50), y + 1); }, {end(50)}, 50},
        {"press on the thumb 2 px right of its middle: nothing moves",
         [&] { press(SliderScene::xOf(50) + 2, y); },
         {track(50)},
         50},
        {"drag keeps the grip offset", [&] { moveTo(SliderScene::xOf(60) + 2, y); }, {track(60)}, 60},
        {"dragged past the left end", [&] { moveTo(0, y); }, {track(-100)}, -100},
        {"back to 60 and release",
         [&] {
             // The pointer is again 2 pixels right of the middle for 60: the offset taken at the
             // press must survive the trip past the left end, or this would give 62.
             moveTo(SliderScene::xOf(60) + 2, y);
             release(SliderScene::xOf(60) + 2, y);
         },
         {track(60), end(60)},
         60},
        {"Right steps by one", [&] { key(VK_RIGHT); }, {track(61)}, 61},
        {"Down steps back", [&] { key(VK_DOWN); }, {track(60)}, 60},
        {"Up at the maximum still reports",
         [&] {
             // SetPos sends the parent nothing, so the single report comes from the key, which
             // reports even though the position cannot rise.
             s.SetPos(100);
             key(VK_UP);
         },
         {track(100)},
         100},
        {"wheel down by step 10 from 5 stops at 0",
         [&] {
             s.SetRange(-100, 100, 10, 0);
             // Ten down from 5 would be -5. The move crosses zero and stops there, and only the
             // next notch goes on to -10.
             s.SetPos(5);
             wheel(SliderScene::xOf(0), y, -120);
         },
         {track(0)},
         0},
        {"the next notch goes below zero; -10 arrives as its low 16 bits",
         [&] { wheel(SliderScene::xOf(0), y, -120); },
         {track(-10)},
         -10},
        {"Left moves by one whatever the step", [&] { key(VK_LEFT); }, {track(-11)}, -11},
        {"a double-click on the thumb restores the default",
         [&] {
             // The first click merely grips the thumb and lets go. The second press reports the
             // old position and then the default 0, and the last of the two end reports belongs to
             // the final release.
             press(SliderScene::xOf(-11), y);
             release(SliderScene::xOf(-11), y);
             press(SliderScene::xOf(-11), y);
             release(SliderScene::xOf(-11), y);
         },
         {track(-11), end(-11), track(-11), track(0), end(0), end(0)},
         0},
    };
    std::vector<int> heard;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The peer's list keeps growing over the whole test, so each step adds only the entries
        // that came after this mark.
        const size_t before = scene.peer.values.size();
        step.act();
        EXPECT_EQ(scene.host.take(), step.reports);
        EXPECT_EQ(s.GetPos(), step.pos);
        for (size_t i = before; i < scene.peer.values.size(); ++i)
            heard.push_back(scene.peer.values[i]);
    }
    // The 100 and the 5 come from the SetPos calls inside the steps. Gestures that leave the
    // position alone, such as the press on the thumb at 50 or Up at the maximum, add no entry.
    EXPECT_EQ(heard, (std::vector<int>{30, 50, 60, -100, 60, 61, 60, 100, 5, 0, -10, -11, 0}))
        << "the linked control hears every change, also those made by program calls";
    EXPECT_EQ(GetFocus(), s.m_hWnd) << "a click gives the slider the keys";
}

TEST_F(Sliders, LinkedValuesMoveTheThumbWithoutReportsAndALostCaptureEndsTheDrag) {
    SliderScene scene;
    CSlider& s = scene.slider;
    ValuePeer other;
    s.ConnectRow(&scene.peer, &other);
    int value = 250;
    // The call stands in for a linked control announcing its new value. At 250 it lies above the
    // maximum, so it must be clamped on the way in.
    s.OnConnectedNotify(&scene.peer, CONNECTED_VALUE_CHANGED, &value);
    EXPECT_EQ(s.GetPos(), 100) << "clamped";
    EXPECT_TRUE(scene.host.take().empty()) << "linked changes send no WM_HSCROLL";
    s.SetRange(-100, 100, 1, 0);
    EXPECT_TRUE(scene.host.take().empty()) << "nor do range changes";

    ctrltest::press(SliderScene::xOf(100), SliderScene::y);
    EXPECT_TRUE(s.IsDragging());
    // Taking the capture away while the button is still down must end the drag and report its end,
    // or the slider would go on following the pointer.
    ReleaseCapture();
    ctrltest::pumpTranslated();
    EXPECT_FALSE(s.IsDragging());
    EXPECT_EQ(scene.host.take(), (std::vector<std::string>{track(100), end(100)}));
    // The button goes up only now, with no drag left to finish, and still gives an end report, so
    // a parent may get two for one press.
    ctrltest::release(SliderScene::xOf(100), SliderScene::y);
    EXPECT_EQ(scene.host.take(), (std::vector<std::string>{end(100)}))
        << "every release ends with SB_ENDSCROLL";

    ctrltest::moveTo(SliderScene::xOf(0), SliderScene::y);
    EXPECT_TRUE(scene.peer.hot && other.hot) << "hovering the slider lights its row";
    // The point is still inside the 400 by 80 host but off the slider, which covers x 20 to 235
    // and y 20 to 36.
    ctrltest::moveTo(390, 70);
    FeedPointerLeft();
    ctrltest::pumpTranslated();
    EXPECT_FALSE(scene.peer.hot || other.hot);
}

TEST_F(Sliders, TheTrackIsPlainOrItsGradient) {
    EXPECT_EQ(SliderTrackStops(7), (std::vector<uint32_t>{0xFF802662, 0xFF802644, 0xFF805326}));
    EXPECT_EQ(SliderTrackStops(14), (std::vector<uint32_t>{0xFF712680, 0xFF802662, 0xFF802644}));
    EXPECT_EQ(SliderTrackStops(15), (std::vector<uint32_t>{0xFF808080, 0xFF802644}));
    EXPECT_EQ(SliderTrackStops(30), (std::vector<uint32_t>{0xFF323232, 0xFF802662}));
    // Styles without stops are the ones drawn as the plain track, which the pixel checks below
    // confirm for the same 0 and 32.
    EXPECT_TRUE(SliderTrackStops(0).empty());
    EXPECT_TRUE(SliderTrackStops(32).empty());

    SliderScene scene;
    CSlider& s = scene.slider;
    // At the minimum the thumb covers only the slider's first 13 pixels, so both places sampled on
    // the track are clear of it.
    s.SetPos(-100);
    const THEME_COLORS* theme = s.GetDpiContext()->Theme();
    auto pixel = [&](int x, int y) {
        // A style change is seen only once the pending paint has run, so the messages are pumped
        // before each pixel is read.
        PumpWaitingMessages();
        return ctrltest::windowPixel(scene.host.m_hWnd, x, y) & 0xFFFFFF;
    };
    // Track rows 26..29 (top (16 − 4) / 2 = 6 in the slider); the first is the colour-32 line.
    const int trackY = 20 + 6 + 2, farX = 20 + 200;
    // Slots 37 and 32 are see-through: the track lies over the host's background.
    const auto over = [](uint32_t below, const draw::ColorF& c) {
        uint32_t out = 0;
        for (int shift : {0, 8, 16}) {
            const float channel = shift == 16 ? c.r : shift == 8 ? c.g : c.b;
            const float v = ((below >> shift) & 0xFF) * (1 - c.a) + channel * 255 * c.a;
            out |= static_cast<uint32_t>(std::lround(v)) << shift;
        }
        return out;
    };
    // A difference of one per channel is let through, since the renderer may round a blend
    // differently from the sum above.
    const auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    const uint32_t back = theme->Argb(static_cast<int>(scene.host.GetBkColorIndex())) & 0xFFFFFF;
    const uint32_t plainTrack = over(back, (*theme)[37]);
    for (int kind : {0, 32}) {
        s.SetTrackStyle(kind);
        EXPECT_PRED2(near, pixel(farX, trackY), plainTrack) << "kind " << kind << " is the plain track";
    }
    // The line is blended onto the track, which is itself blended onto the background, so the
    // expected colour is built in the same two stages.
    EXPECT_PRED2(near, pixel(farX, 20 + 6), over(plainTrack, (*theme)[32])) << "the line on top of the track";
    s.SetTrackStyle(1); // black to light grey
    // Both samples lie on the same row, 20 and 200 pixels into the slider's 215. For a grey one
    // channel is enough, and the limits are loose because neither point is at the very end of the
    // gradient.
    const uint32_t leftPx = pixel(20 + 20, trackY), rightPx = pixel(farX, trackY);
    EXPECT_LT(leftPx & 0xFF, 0x40u);
    EXPECT_GT(rightPx & 0xFF, 0xA0u);
    // The thumb's middle is 6 pixels in from the left, and 1 + 6 down because the 13-pixel thumb
    // is centred in 16 and so starts at row 1.
    EXPECT_EQ(pixel(20 + 6, 20 + 1 + 6), theme->Argb(40) & 0xFFFFFF) << "the thumb's middle";
}
