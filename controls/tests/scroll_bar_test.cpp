// The scroll bar without arrows: its thumb geometry, range and position rules, a page run by a held
// press, a drag and runs of wheel notches as injected input with the parent's scroll messages in order,
// the place-holder's cell size by DPI, and the gallery page against its golden pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controls/paint/DrawHelpers.h"
#include "controls/scroll/NoArrowScrollBar.h"
#include "controls/tests/control_input_support.h"

using namespace PECTRL;
using ctrltest::MouseStep;
using ctrltest::Recorder;

namespace {

/// A vertical bar 12 x 100 at the right side of a recording parent.
struct BarFixture {
    ctrltest::SimulatedMonitors monitors{96};
    ctrltest::TestClock clock;
    Recorder parent;
    CNoArrowScrollBar bar;
    explicit BarFixture(int side = SCROLL_SIDE_RIGHT, CRect rect = CRect(100, 10, 112, 110)) {
        parent.Make(300, 200);
        bar.Create(side, rect, &parent, 1004);
        PumpWaitingMessages();
        parent.Take();
    }
    std::vector<std::string> take() { return parent.Take(); }
};

std::string v(int code, int pos) {
    return "VSCROLL(" + std::to_string(code) + "," + std::to_string(pos) + ")";
}

} // namespace

TEST(ScrollBars, AShortTrackKeepsAThumbLongEnoughToGrab) {
    BarFixture f;
    f.bar.SetRange(0, 10000, 10);
    EXPECT_FLOAT_EQ(f.bar.GetThumbLength(), 20.0f) << "(thickness 12 - margin 2) x 2";
    EXPECT_FLOAT_EQ(f.bar.GetPixelsPerUnit(), 81.0f / 9991.0f);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_THUMBTRACK, 0)}) << "a new geometry is reported";
    f.bar.SetRange(0, 100, 25);
    EXPECT_FLOAT_EQ(f.bar.GetThumbLength(), 25.0f);
    EXPECT_FLOAT_EQ(f.bar.GetPixelsPerUnit(), 1.0f);
}

TEST(ScrollBars, RangeAndPositionRules) {
    BarFixture f;
    f.bar.SetRange(0, 0, 0);
    EXPECT_EQ(f.bar.GetRange(), 1);
    EXPECT_EQ(f.bar.GetPage(), 1);
    // No thumb to draw (range <= page), yet a press anywhere lands on it: a drag, no page step.
    ctrltest::Play(f.bar, {MouseStep::down(6, 0), MouseStep::up(6, 0)});
    EXPECT_EQ(f.take(), (std::vector<std::string>{v(SB_ENDSCROLL, 0)}));

    f.bar.SetRange(10, 100, 20);
    f.bar.SetPos(60);
    f.take();
    f.bar.SetRange(10, 50, 80); // the page is cut to the range: the position becomes the minimum
    EXPECT_EQ(f.bar.GetPage(), 50);
    EXPECT_EQ(f.bar.GetPos(), 10);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_THUMBTRACK, 10)});
    f.bar.SetRange(10, 50, 80);
    EXPECT_TRUE(f.take().empty()) << "the same range again: nothing";

    f.bar.SetRange(0, 100, 20);
    f.take();
    EXPECT_EQ(f.bar.SetPos(500), 80) << "clamped to minimum + range - page";
    EXPECT_EQ(f.bar.SetPos(-5), 0);
    EXPECT_EQ(f.take(), (std::vector<std::string>{v(SB_THUMBTRACK, 80), v(SB_THUMBTRACK, 0)}));
    EXPECT_EQ(f.bar.SetPos(0), 0);
    EXPECT_TRUE(f.take().empty()) << "an unchanged position sends nothing";
}

TEST(ScrollBars, AHeldPressPagesTowardTheCursorEveryHundredMilliseconds) {
    BarFixture f;
    f.bar.SetRange(0, 100, 20); // thumb 20 px at 0
    f.take();
    ctrltest::Play(f.bar, {MouseStep::down(6, 70)});
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_THUMBTRACK, 20)}) << "one page at once";
    f.clock.later(100);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_THUMBTRACK, 40)});
    f.clock.later(100);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_THUMBTRACK, 60)}) << "the thumb now covers 60..80";
    f.clock.later(100);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_ENDSCROLL, 60)}) << "the thumb reached the cursor";
    f.clock.later(100);
    EXPECT_TRUE(f.take().empty()) << "the repeat has ended";
    ctrltest::Play(f.bar, {MouseStep::up(6, 70)});
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_ENDSCROLL, 60)});

    // Released before the thumb arrives: SB_ENDSCROLL at once and again at the next tick.
    f.bar.SetPos(0);
    f.take();
    ctrltest::Play(f.bar, {MouseStep::down(6, 90), MouseStep::up(6, 90)});
    EXPECT_EQ(f.take(), (std::vector<std::string>{v(SB_THUMBTRACK, 20), v(SB_ENDSCROLL, 20)}));
    f.clock.later(100);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_ENDSCROLL, 20)});
    f.clock.later(100);
    EXPECT_TRUE(f.take().empty());
}

TEST(ScrollBars, TheThumbIsDraggedUnitByUnit) {
    BarFixture f;
    f.bar.SetRange(0, 100, 20);
    f.take();
    ctrltest::Play(f.bar, {MouseStep::down(6, 5), MouseStep::move(6, 15), MouseStep::move(6, 200),
                           MouseStep::move(6, -50), MouseStep::up(6, -50)});
    EXPECT_EQ(f.take(), (std::vector<std::string>{v(SB_THUMBTRACK, 10), v(SB_THUMBTRACK, 80),
                                                  v(SB_THUMBTRACK, 0), v(SB_ENDSCROLL, 0)}));
    EXPECT_EQ(::GetCapture(), nullptr);
    // A horizontal bar at the bottom reports WM_HSCROLL.
    BarFixture h(SCROLL_SIDE_BOTTOM, CRect(10, 150, 110, 162));
    h.bar.SetRange(0, 100, 20);
    h.take();
    ctrltest::Play(h.bar, {MouseStep::down(5, 6), MouseStep::move(35, 6), MouseStep::up(35, 6)});
    EXPECT_EQ(h.take(), (std::vector<std::string>{"HSCROLL(5,30)", "HSCROLL(8,30)"}));
}

// Tracks around the least thumb's length (20 on a 12 px thick bar): shorter, the thumb has no travel
// and a drag leaves the position alone; from that length on it has a pixel of travel or more.
TEST(ScrollBars, ATrackNoLongerThanTheLeastThumbLeavesTheThumbNoTravel) {
    struct Case {
        int track;
        bool travels;
    };
    for (const Case c : {Case{1, false}, Case{10, false}, Case{19, false}, Case{20, true}, Case{21, true}}) {
        SCOPED_TRACE(c.track);
        BarFixture f(SCROLL_SIDE_RIGHT, CRect(100, 10, 112, 10 + c.track));
        f.bar.SetRange(0, 100, 20);
        f.bar.SetPos(40);
        f.take();
        EXPECT_GE(f.bar.GetPixelsPerUnit(), 0.0f);
        EXPECT_GE(f.bar.GetThumbOffset(), 0.0f);
        EXPECT_FLOAT_EQ(f.bar.GetThumbLength(), 20.0f);
        // Pressed on the thumb and dragged a little down, far down and far up.
        const int grab = static_cast<int>(f.bar.GetThumbOffset()) + std::min(c.track, 20) / 2;
        ctrltest::Play(f.bar, {MouseStep::down(6, grab), MouseStep::move(6, grab + 1),
                               MouseStep::move(6, 500), MouseStep::move(6, -500), MouseStep::up(6, -500)});
        const std::vector<std::string> reports = f.take();
        if (c.travels) {
            EXPECT_EQ(reports, (std::vector<std::string>{v(SB_THUMBTRACK, 80), v(SB_THUMBTRACK, 0),
                                                         v(SB_ENDSCROLL, 0)}));
        } else {
            EXPECT_EQ(reports, std::vector<std::string>{v(SB_ENDSCROLL, 40)});
            EXPECT_EQ(f.bar.GetPos(), 40);
        }
    }
}

TEST(ScrollBars, WheelRunsEndWithOneEndScrollHalfASecondAfterTheLastNotch) {
    BarFixture f;
    f.bar.SetRange(0, 200, 30); // a notch moves 30 / 10 = 3 units
    f.bar.SetPos(100);
    f.take();
    ctrltest::Play(f.bar, {MouseStep::wheel(6, 50, -120), MouseStep::wheel(6, 50, -120)});
    f.clock.later(400);
    ctrltest::Play(f.bar, {MouseStep::wheel(6, 50, 120)});
    f.clock.later(400);
    EXPECT_EQ(f.take(), (std::vector<std::string>{v(SB_THUMBTRACK, 103), v(SB_THUMBTRACK, 106),
                                                  v(SB_THUMBTRACK, 103)}));
    f.clock.later(100);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_ENDSCROLL, 103)});
    // A page of 9 units or a high-resolution notch of 60 does not move the bar; the run still ends.
    f.bar.SetRange(0, 200, 9);
    f.take();
    ctrltest::Play(f.bar, {MouseStep::wheel(6, 50, -120)});
    f.bar.SetRange(0, 200, 30);
    f.take();
    ctrltest::Play(f.bar, {MouseStep::wheel(6, 50, -60)});
    EXPECT_TRUE(f.take().empty());
    f.clock.later(500);
    EXPECT_EQ(f.take(), std::vector<std::string>{v(SB_ENDSCROLL, 103)});
}

namespace {

struct PatternProbe : CScrollBarPlaceHolder {
    int tile() const { return CheckerTileSize(m_patternBrush); }
};

} // namespace

TEST(ScrollBars, ThePlaceHolderCellFollowsTheWholePixelScale) {
    for (auto [dpi, cell] : {std::pair{96u, 1}, std::pair{120u, 1}, std::pair{144u, 2}, std::pair{192u, 2}}) {
        SCOPED_TRACE(dpi);
        ctrltest::SimulatedMonitors monitors{dpi};
        Recorder host;
        host.Make(200, 100);
        PatternProbe strip;
        ASSERT_TRUE(strip.Create(SCROLL_SIDE_RIGHT, &host));
        PumpWaitingMessages();
        CRect r;
        strip.GetWindowRect(&r);
        host.ScreenToClient(&r);
        const int t = GetWndDpiContext(&host)->metrics->Size(DPI_SIZE_LARGE_SPACING);
        CRect client;
        host.GetClientRect(&client);
        EXPECT_EQ(r, CRect(client.right - t, 0, client.right, client.bottom));
        EXPECT_EQ(strip.tile(), 2 * cell);
    }
}

TEST(ScrollBars, TheGalleryPageMatchesItsGoldenPictures) {
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "scroll_bars")
            continue;
        for (const int percent : {100, 150}) {
            SCOPED_TRACE(percent);
            const gallery::Snapshot shot = kind.shoot(percent / 100.0);
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_TRUE(golden::matches(LUMIDERMA_DRAW_GOLDEN,
                                        "gallery_scroll_bars_" + std::to_string(percent), shot.pixels.data(),
                                        shot.stride, shot.width, shot.height, {16, 0.0002}));
        }
        return;
    }
    FAIL() << "no scroll bar page in the gallery";
}
