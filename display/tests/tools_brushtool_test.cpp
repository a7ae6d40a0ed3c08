// The brush tools in an image window: strokes driven by pointer input to the window at 50 %, 100 % and
// 200 % zoom against the reference rasterisation, with the live re-render of the touched rectangle; the
// notifications around a stroke; wheel, Shift and Alt; the cursor picture. The colour picker tool's
// modes, samples and notifications.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "display/tests/brush_reference_support.h"
#include "display/tests/imagewnd_test_support.h"
#include "display/tools/BrushTool.h"
#include "display/tools/ColorPickerTool.h"
#include "display/tools/MouseTracker.h"
#include "display/tools/ProgramCursors.h"
#include "windowsystem/window/InputFeed.h"

using namespace PECTRL;
using namespace PECTRL::IMGWND_TOOL;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;
using imgtest::pumpUntil;

namespace {

/// The notify window of a tool: records the codes of message 11024 in order, and runs a hook on each.
class NotifyWnd : public CBaseWnd {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WMP_TOOL_NOTIFY) {
            codes.push_back(static_cast<int>(wParam));
            if (onNotify)
                onNotify(static_cast<int>(wParam), lParam);
            *result = 0;
            return 1;
        }
        return CBaseWnd::OnWndMsg(message, wParam, lParam, result);
    }
    int count(int code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int> codes;
    std::function<void(int, LPARAM)> onNotify;
};

/// The tool under test in the render callback below.
CBrushTool* g_tool = nullptr;

/// A render callback that shows the current canvas in the first channel of what it renders (the reduced
/// canvas when the window shows prepared copies), so the display tells what the live re-render saw.
int showCanvas(CImageWnd* window, CImageDataInfo* destination, const CImageDataInfo*, double, int x, int y,
               const CImageDataInfo*) {
    const CSelectedRegion* canvas = g_tool ? g_tool->GetCanvasMask(window->IsPreparedMode(), -1) : nullptr;
    for (int64_t j = 0; j < destination->height(); ++j)
        for (int64_t i = 0; i < destination->width(); ++i) {
            uint16_t v = 0;
            const int64_t cx = x + i, cy = y + j;
            if (canvas && cx < canvas->mask().width() && cy < canvas->mask().height())
                v = brushref::at(*canvas, cx, cy);
            std::memcpy(const_cast<uint8_t*>(destination->image().pixels()) + destination->stride() * j +
                            i * destination->channelCount() * 2,
                        &v, 2);
        }
    return 0;
}

int stepIndexOf(double scale) {
    for (int i = 0; i < kZoomStepCount; ++i)
        if (ZoomStepScale(i) == scale)
            return i;
    return -1;
}

class BrushToolInWindow : public ImageWndFixture {
protected:
    void TearDown() override {
        g_tool = nullptr;
        if (notify)
            notify->DestroyWindow();
        notify.reset();
        ImageWndFixture::TearDown();
    }
    /// A 400 x 300 window showing a black 160 x 120 picture at `scale`, with `tool` attached.
    void show(CBrushTool& tool, double scale) {
        make(400, 300);
        display = makeImage(160, 120, 0);
        source = makeImage(160, 120, 0);
        wnd->SetRenderCallback(showCanvas);
        ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
        if (scale == 1.0) {
            wnd->SetZoom(ZOOM_ONE);
        } else {
            const int index = stepIndexOf(scale);
            ASSERT_GE(index, 0);
            wnd->SetZoom(ZOOM_STEP, &index);
        }
        if (scale < 1) {
            ASSERT_EQ(wnd->WaitPrepared(5000), 0);
        }
        notify = std::make_unique<NotifyWnd>();
        ASSERT_TRUE(notify->CreateEx(WS_POPUP, 0, CRect(0, 0, 10, 10), u"notify", nullptr, 0));
        tool.SetNotifyWnd(notify.get());
        g_tool = &tool;
        wnd->AddTool(&tool);
        tool.SetCanvasImage(nullptr, 1);
        pump();
    }
    /// The screen point of an image point.
    POINT screenOf(double x, double y) {
        float cx = 0, cy = 0;
        wnd->ImageToClient(static_cast<float>(x), static_cast<float>(y), &cx, &cy);
        POINT p{static_cast<LONG>(std::lround(cx)), static_cast<LONG>(std::lround(cy))};
        wnd->ClientToScreen(&p);
        return p;
    }
    /// Presses the left button at the path's first vertex, moves through every image pixel of the path
    /// and releases it at the last, as a user would; `afterMove` runs after each move with its number
    /// (from 1) within the path's segment.
    void drag(CBrushTool& tool, const std::vector<__XTValue2DF>& path,
              const std::function<void(int)>& afterMove = {}) {
        const POINT start = screenOf(path[0].x, path[0].y);
        FeedMouseMove(start);
        pump();
        FeedMouseButton(MouseButton::left, true, start);
        ASSERT_TRUE(pumpUntil([&] { return tool.IsPainting() != 0; }));
        GS_INPUT::MouseTracker& tracker = GS_INPUT::MouseTracker::Instance();
        ASSERT_TRUE(pumpUntil([&] { return tracker.IsHooked(); }));
        POINT last = start;
        for (size_t i = 1; i < path.size(); ++i) {
            const double dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y;
            const int steps = static_cast<int>(std::ceil(std::max(std::fabs(dx), std::fabs(dy))));
            for (int k = 1; k <= steps; ++k) {
                last = screenOf(path[i - 1].x + dx * k / steps, path[i - 1].y + dy * k / steps);
                FeedMouseMove(last);
                if (afterMove)
                    afterMove(k);
            }
            pump();
        }
        FeedMouseButton(MouseButton::left, false, last);
        ASSERT_TRUE(pumpUntil([&] { return tool.IsPainting() == 0; }));
    }

    /// The pointer comes to `at` and the left button goes down there: the tool's stroke starts.
    void press(CBrushTool& tool, POINT at) {
        FeedMouseMove(at);
        pump();
        FeedMouseButton(MouseButton::left, true, at);
        ASSERT_TRUE(pumpUntil([&] { return tool.IsPainting() != 0; }));
    }
    /// The whole drag arrives before the window takes the press (a busy UI thread, or input played back
    /// at once): press, moves every few screen pixels along the path, release.
    void dragAtOnce(const std::vector<__XTValue2DF>& path) {
        const POINT start = screenOf(path[0].x, path[0].y);
        FeedMouseMove(start);
        pump();
        FeedMouseButton(MouseButton::left, true, start);
        POINT last = start;
        for (size_t i = 1; i < path.size(); ++i) {
            const POINT a = screenOf(path[i - 1].x, path[i - 1].y), b = screenOf(path[i].x, path[i].y);
            const int steps =
                std::max(1, static_cast<int>(std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)) / 6));
            for (int k = 1; k <= steps; ++k) {
                last = screenOf(path[i - 1].x + (path[i].x - path[i - 1].x) * k / steps,
                                path[i - 1].y + (path[i].y - path[i - 1].y) * k / steps);
                FeedMouseMove(last);
            }
        }
        FeedMouseButton(MouseButton::left, false, last);
    }

    std::unique_ptr<CImageDataInfo> display, source;
    std::unique_ptr<NotifyWnd> notify;
};

const std::vector<__XTValue2DF> kToolPath = {{30, 40}, {110, 50}, {120, 90}};

/// The tool's first canvas holds the reference rasterisation of `path` at `scale` with `radius` (image
/// pixels; 0: the tool's radius).
void expectPathPainted(const CBrushTool& tool, double scale,
                       const std::vector<__XTValue2DF>& path = kToolPath, double radius = 0) {
    if (radius == 0)
        radius = tool.Engine().RequestedDab().outer;
    const double step = 1 / scale, deviation = step + 1;
    const double slack = (radius / 4 + step) / 2 + deviation;
    const brushref::Coverage c = brushref::compare(*tool.GetCanvasMask(0, 0), path, radius, slack, deviation);
    EXPECT_EQ(c.insideMissing, 0);
    EXPECT_EQ(c.outsidePainted, 0);
    EXPECT_GE(c.painted, c.reference * 9 / 10);
}

} // namespace

TEST_F(BrushToolInWindow, StrokeThroughTheWindowPaintsTheReferenceAndReRendersLive) {
    for (double scale : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CBrushTool tool(1);
        tool.m_bRerenderAtStrokeEnd = 0; // the display then shows only what the live re-render wrote
        show(tool, scale);
        tool.SetSettings(brushref::hardBrush());
        const double radius = tool.Engine().RequestedDab().outer;
        EXPECT_NEAR(radius, BrushRadiiOnScreen(brushref::hardBrush(), 1920, 1080).outer / scale, 1e-9);
        drag(tool, kToolPath);
        EXPECT_EQ(notify->codes, (std::vector<int>{100, 103, 104}));
        expectPathPainted(tool, scale);

        // The live re-render wrote the touched rectangle of the displayed image (the prepared copy below
        // one to one) with what the canvas held.
        const bool prepared = scale < 1;
        const CSelectedRegion* canvas = tool.GetCanvasMask(prepared, 0);
        ASSERT_NE(canvas, nullptr);
        const CImageDataInfo& shown = prepared ? wnd->GetPreparedDisplay() : *display;
        int64_t differing = 0, painted = 0;
        for (int64_t y = 0; y < shown.height(); ++y)
            for (int64_t x = 0; x < shown.width(); ++x) {
                const uint16_t v = brushref::at(*canvas, x, y);
                painted += v > 0;
                differing += imgtest::channel0(shown, static_cast<int>(x), static_cast<int>(y)) != v;
            }
        EXPECT_GT(painted, 0);
        EXPECT_EQ(differing, 0);
        wnd->RemoveTool(&tool, 0);
        EXPECT_EQ(tool.GetCanvasMask(0, 0), nullptr); // detaching empties the canvases
        TearDown();
    }
}

// A stroke whose moves all arrived before the window handled the press paints the whole path, not only
// the dab at the press: the tracker takes the moves the hook was too late for from the move history.
TEST_F(BrushToolInWindow, AStrokeDrawnBeforeThePressIsHandledPaintsItsWholePath) {
    for (double scale : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CBrushTool tool(1);
        show(tool, scale);
        tool.SetSettings(brushref::hardBrush());
        dragAtOnce(kToolPath);
        ASSERT_TRUE(pumpUntil([&] { return notify->count(104) == 1; }));
        EXPECT_FALSE(tool.IsPainting());
        expectPathPainted(tool, scale);
        wnd->RemoveTool(&tool, 0);
        TearDown();
    }
}

// The window renders again and again (its render callback reads the canvas) while the stroke thread
// paints the canvas: a render reads the canvas only while no batch is being painted into it.
TEST_F(BrushToolInWindow, TheWindowRendersTheCanvasWhileAStrokePaintsIt) {
    CBrushTool tool(1);
    show(tool, 1.0);
    tool.SetSettings(brushref::hardBrush());
    POINT last = screenOf(10, 10);
    press(tool, last);
    for (int i = 0; i < 60; ++i) {
        last = screenOf(10 + (i * 7) % 140, 10 + (i / 20) * 40);
        FeedMouseMove(last);
        wnd->Rerender();
    }
    FeedMouseButton(MouseButton::left, false, last);
    ASSERT_TRUE(pumpUntil([&] { return tool.IsPainting() == 0; }));
    // The render at the stroke's end shows the whole canvas.
    const CSelectedRegion* canvas = tool.GetCanvasMask(0, 0);
    ASSERT_NE(canvas, nullptr);
    int64_t differing = 0, painted = 0;
    for (int64_t y = 0; y < display->height(); ++y)
        for (int64_t x = 0; x < display->width(); ++x) {
            const uint16_t v = brushref::at(*canvas, x, y);
            painted += v > 0;
            differing += imgtest::channel0(*display, static_cast<int>(x), static_cast<int>(y)) != v;
        }
    EXPECT_GT(painted, 0);
    EXPECT_EQ(differing, 0);
    wnd->RemoveTool(&tool, 0);
}

namespace {

/// A render callback that fills what it renders with bytes 0x40, whatever the canvas holds.
int fillWith40(CImageWnd*, CImageDataInfo* destination, const CImageDataInfo*, double, int, int,
               const CImageDataInfo*) {
    const size_t rowBytes = static_cast<size_t>(destination->width() * destination->channelCount() *
                                                destination->bytesPerChannel());
    for (int64_t y = 0; y < destination->height(); ++y)
        std::memset(const_cast<uint8_t*>(destination->image().pixels()) + destination->stride() * y, 0x40,
                    rowBytes);
    return 0;
}

} // namespace

// Below one to one the stroke thread re-renders the touched rectangles into the prepared display copy
// while the window paints from it: a stroke of many small moves with the window painted after each.
TEST_F(BrushToolInWindow, ThePreparedCopyIsReRenderedWhileTheWindowPaintsIt) {
    CBrushTool tool(1);
    tool.m_bRerenderAtStrokeEnd = 0;
    show(tool, 0.5);
    wnd->SetRenderCallback(fillWith40);
    ASSERT_TRUE(wnd->IsPreparedMode());
    tool.SetSettings(brushref::hardBrush());
    POINT last = screenOf(10, 10);
    press(tool, last);
    ASSERT_TRUE(pumpUntil([&] { return GS_INPUT::MouseTracker::Instance().IsHooked(); }));
    for (int i = 0; i < 150; ++i) {
        last = screenOf(10 + i % 140, 10 + (i / 14) * 9);
        FeedMouseMove(last);
        ::InvalidateRect(wnd->m_hWnd, nullptr, 0);
        pump();
    }
    FeedMouseButton(MouseButton::left, false, last);
    ASSERT_TRUE(pumpUntil([&] { return tool.IsPainting() == 0; }));
    const CImageDataInfo& shown = wnd->GetPreparedDisplay();
    int64_t rendered = 0;
    for (int64_t y = 0; y < shown.height(); ++y)
        for (int64_t x = 0; x < shown.width(); ++x)
            rendered += imgtest::channel0(shown, static_cast<int>(x), static_cast<int>(y)) == 0x4040;
    EXPECT_GT(rendered, 0) << "the touched rectangles reached the displayed copy";
    wnd->RemoveTool(&tool, 0);
}

TEST_F(BrushToolInWindow, StrokeStartIsAnnouncedBeforeAnythingIsPainted) {
    CPairBrushTool tool(2);
    show(tool, 1.0);
    int64_t paintedAt103 = -1;
    notify->onNotify = [&](int code, LPARAM) {
        if (code != 103)
            return;
        paintedAt103 = 0;
        const CSelectedRegion* canvas = tool.GetCanvasMask(0, -1);
        for (int64_t y = 0; y < canvas->mask().height(); ++y)
            for (int64_t x = 0; x < canvas->mask().width(); ++x)
                paintedAt103 += brushref::at(*canvas, x, y) != 0;
    };
    drag(tool, {{40, 40}, {80, 40}});
    EXPECT_EQ(paintedAt103, 0);
    EXPECT_EQ(notify->count(104), 1);
    // A second canvas never loaded: a press there starts nothing.
    tool.SelectCanvas(1);
    notify->codes.clear();
    const POINT p = screenOf(60, 60);
    FeedMouseButton(MouseButton::left, true, p);
    FeedMouseButton(MouseButton::left, false, p);
    pump();
    EXPECT_EQ(notify->count(103), 0);
    EXPECT_EQ(tool.GetCanvasMask(0, 1), nullptr);
    wnd->RemoveTool(&tool, 0);
}

TEST_F(BrushToolInWindow, WheelShiftAndAltChangeTheSettings) {
    CPairBrushTool tool(1);
    show(tool, 1.0);
    struct Case {
        int size, feather;
        UINT flags;
        short delta;
        int wantSize, wantFeather;
        BOOL handled;
    };
    const Case cases[] = {
        {99, 50, 0, 120, 100, 50, 1},
        {100, 50, 0, 120, 100, 50, 1},
        {2, 50, 0, -120, 1, 50, 1},
        {20, 1, MK_SHIFT, -120, 20, 0, 1},
        {20, 99, MK_SHIFT | MK_CONTROL, 120, 20, 100, 1},
        {20, 50, MK_CONTROL, 120, 20, 50, 0}, // Ctrl + wheel is the window's zoom
    };
    for (const Case& c : cases) {
        BRUSH_SETTINGS s = tool.GetSettings();
        s.size = c.size;
        s.feather = c.feather;
        tool.SetSettings(s);
        notify->codes.clear();
        EXPECT_EQ(tool.OnMouseWheel(c.flags, c.delta, {0, 0}), c.handled);
        EXPECT_EQ(tool.GetSettings().size, c.wantSize);
        EXPECT_EQ(tool.GetSettings().feather, c.wantFeather);
        EXPECT_EQ(notify->count(102), c.handled ? 1 : 0);
    }

    // Alt held switches the pair brush to its erase record and back on release, 102 each time.
    notify->codes.clear();
    EXPECT_EQ(tool.GetSettings().mode, 0);
    FeedKey(VK_MENU, true);
    pump();
    tool.OnTimer(kBrushKeyTimer);
    EXPECT_EQ(tool.GetSettings().mode, 1);
    FeedKey(VK_MENU, false);
    pump();
    tool.OnTimer(kBrushKeyTimer);
    EXPECT_EQ(tool.GetSettings().mode, 0);
    EXPECT_EQ(notify->count(102), 2);
    // Shift forces the auto mask while held; the record's own value stays.
    FeedKey(VK_SHIFT, true);
    pump();
    tool.OnTimer(kBrushKeyTimer);
    tool.OnTimer(kBrushKeyTimer);
    EXPECT_TRUE(tool.GetShiftAutoMask());
    EXPECT_EQ(tool.GetSettings().autoMask, 0);
    EXPECT_EQ(notify->count(102), 3);
    FeedKey(VK_SHIFT, false);
    pump();
    tool.OnTimer(kBrushKeyTimer);
    EXPECT_FALSE(tool.GetShiftAutoMask());
    EXPECT_EQ(tool.OnTimer(7), 0);
    wnd->RemoveTool(&tool, 0);
}

// The wheel turns while the stroke thread paints the moves (sizes and feathers arriving between them):
// the stroke goes on with the dab and spacing it started with, and the next stroke has the new size.
TEST_F(BrushToolInWindow, TheWheelDuringAStrokeResizesTheNextStroke) {
    CBrushTool tool(1);
    show(tool, 1.0);
    tool.SetSettings(brushref::hardBrush());
    const double startRadius = tool.Engine().RequestedDab().outer;
    int notches = 0;
    drag(tool, kToolPath, [&](int move) {
        // A notch every few moves, at once after them: the stroke thread is painting them.
        if (move % 4 == 0) {
            EXPECT_EQ(tool.OnMouseWheel(0, 120, {0, 0}), 1);
            EXPECT_EQ(tool.OnMouseWheel(MK_SHIFT, -120, {0, 0}), 1);
            ++notches;
        }
    });
    ASSERT_GT(notches, 10);
    EXPECT_EQ(tool.GetSettings().size, std::min(100, 20 + 2 * notches));
    EXPECT_EQ(tool.GetSettings().feather, 0);
    expectPathPainted(tool, 1.0, kToolPath, startRadius);

    // The next stroke paints with the size the wheel left.
    const double newRadius = tool.Engine().RequestedDab().outer;
    EXPECT_GT(newRadius, 2 * startRadius);
    tool.SetCanvasImage(nullptr, 1);
    const std::vector<__XTValue2DF> across = {{20, 60}, {140, 60}};
    drag(tool, across);
    expectPathPainted(tool, 1.0, across, newRadius);
    wnd->RemoveTool(&tool, 0);
}

TEST_F(BrushToolInWindow, CursorFollowsTheSettingsAndTheRightButton) {
    CBrushTool tool(1);
    show(tool, 1.0);
    ASSERT_TRUE(tool.OnSetCursor({10, 10}));
    ASSERT_NE(tool.GetCursor(), nullptr);
    EXPECT_EQ(wnd->m_hToolCursor, tool.GetCursor());
    BRUSH_SETTINGS s = tool.GetSettings();
    s.size = 60;
    tool.SetSettings(s); // new radii: a new cursor
    EXPECT_NE(tool.GetCursor(), nullptr);
    FeedMouseButton(MouseButton::right, true, {390, 290});
    pump();
    EXPECT_EQ(tool.OnSetCursor({10, 10}), 0);
    FeedMouseButton(MouseButton::right, false, {390, 290});
    pump();
    wnd->RemoveTool(&tool, 0);
}

TEST(BrushCursorPicture, CirclesDashesAndCross) {
    // R0 40 and Router 80 at 96 DPI: 163 pixels, both circles, the outer one in 21 dashes.
    EXPECT_EQ(BrushCursorSide(80, 1), 163);
    EXPECT_EQ(BrushCursorDashCount(80, 1), 21);
    EXPECT_EQ(BrushCursorSide(3, 1), 17); // at least the cross
    EXPECT_EQ(BrushCursorSide(120, 1.5), 245);
    const draw::ColorF white{1, 1, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    const auto alphaAt = [](const BrushCursorPicture& p, double angle, double r) {
        const double c = p.side / 2.0;
        const auto x = static_cast<int>(std::floor(c + r * std::cos(angle)));
        const auto y = static_cast<int>(std::floor(c + r * std::sin(angle)));
        return p.pixels[static_cast<size_t>(y * p.side + x)] >> 24;
    };
    BrushCursorPicture big;
    ASSERT_TRUE(DrawBrushCursor(40, 80, 1, white, grey, big));
    ASSERT_EQ(big.side, 163);
    EXPECT_GT(alphaAt(big, 0.8, 40), 200u);
    EXPECT_EQ(alphaAt(big, 0.8, 60), 0u);
    int onOuter = 0, samples = 0;
    for (int i = 0; i < 420; ++i, ++samples)
        onOuter += alphaAt(big, 2 * 3.14159265358979 * i / 420, 80) > 128;
    EXPECT_GT(onOuter, samples / 4); // dashed: about half of the ring
    EXPECT_LT(onOuter, samples * 3 / 4);
    EXPECT_GT(alphaAt(big, 0, 4), 200u); // the cross
    BrushCursorPicture small;
    ASSERT_TRUE(DrawBrushCursor(8, 8, 1, white, grey, small));
    EXPECT_EQ(alphaAt(small, 0.8, 8), 0u); // below 10 pixels: no circle
    EXPECT_GT(alphaAt(small, 0, 5), 200u);
}

// ---- the colour picker ----

class ColorPickerInWindow : public BrushToolInWindow {};

TEST_F(ColorPickerInWindow, ModesSamplesAndNotifications) {
    make(400, 300);
    display = makeImage(160, 120);
    ASSERT_TRUE(wnd->SetImage(display.get(), nullptr, nullptr, nullptr));
    wnd->SetZoom(ZOOM_ONE);
    notify = std::make_unique<NotifyWnd>();
    ASSERT_TRUE(notify->CreateEx(WS_POPUP, 0, CRect(0, 0, 10, 10), u"notify", nullptr, 0));
    CColorPicker picker(1);
    picker.m_nSampleRadius = 2;
    picker.SetNotifyWnd(notify.get());
    wnd->AddTool(&picker);
    std::vector<std::pair<int, int>> modes; // (code, effective mode)
    std::vector<int> counts;
    notify->onNotify = [&](int code, LPARAM data) {
        if (code >= 102 && code <= 104) {
            const auto* d = reinterpret_cast<const COLORPICK_DATA*>(data);
            modes.emplace_back(code, d->effectiveMode);
            counts.push_back(d->count);
        }
    };
    wnd->SetFocus();
    FeedMouseMove(screenOf(50, 50));
    pump();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), std::make_pair(102, 0));
    // Shift pressed with the pointer resting: the plus cursor and a fresh 102 in expand mode at once;
    // the configured mode stays.
    FeedKey(VK_SHIFT, true);
    pump();
    EXPECT_EQ(wnd->m_hToolCursor, LoadProgramCursor(IDC_PROGRAM_PICKER_PLUS));
    EXPECT_EQ(modes.back(), std::make_pair(102, 1));
    EXPECT_EQ(picker.GetMode(), 0);
    FeedKey(VK_SHIFT, false);
    pump();
    EXPECT_EQ(modes.back(), std::make_pair(102, 0));
    // Alt held: the minus cursor, and the next hover samples in exclude mode.
    FeedKey(VK_MENU, true);
    pump();
    FeedMouseMove(screenOf(52, 50));
    pump();
    EXPECT_EQ(wnd->m_hToolCursor, LoadProgramCursor(IDC_PROGRAM_PICKER_MINUS));
    EXPECT_EQ(modes.back(), std::make_pair(102, 2));
    FeedKey(VK_MENU, false);
    FeedMouseMove(screenOf(50, 50));
    pump();
    // A drag keeps the mode the button went down with, whatever keys are pressed on the way.
    modes.clear();
    counts.clear();
    FeedMouseButton(MouseButton::left, true, screenOf(50, 50));
    pump();
    FeedKey(VK_SHIFT, true);
    for (int x = 52; x <= 70; x += 2)
        FeedMouseMove(screenOf(x, 50));
    pump();
    FeedMouseButton(MouseButton::left, false, screenOf(70, 50));
    FeedKey(VK_SHIFT, false);
    pump();
    // Pressed: 103 in set mode on every step, then 104 with no samples (a hover may follow).
    const auto finished = std::find(modes.begin(), modes.end(), std::make_pair(104, 0));
    ASSERT_NE(finished, modes.end());
    const auto steps = static_cast<size_t>(finished - modes.begin());
    ASSERT_GE(steps, 2u);
    for (size_t i = 0; i < steps; ++i) {
        EXPECT_EQ(modes[i], std::make_pair(103, 0));
        EXPECT_EQ(counts[i], 25);
    }
    EXPECT_EQ(counts[steps], 0);
    // The image's corner pixel with radius 2: 3 x 3 samples; radius 0: one.
    modes.clear();
    counts.clear();
    float cx = 0, cy = 0;
    wnd->ImageToClient(0.5f, 0.5f, &cx, &cy);
    picker.OnMouseMove(0, {static_cast<LONG>(cx), static_cast<LONG>(cy)});
    picker.m_nSampleRadius = 0;
    picker.OnMouseMove(0, {static_cast<LONG>(cx), static_cast<LONG>(cy)});
    EXPECT_EQ(counts, (std::vector<int>{9, 1}));
    // A click outside the image: no 103, but 104 on release; leaving sends 105.
    modes.clear();
    notify->codes.clear();
    picker.OnLButtonDown(0, {2, 2});
    picker.OnLButtonUp(0, {2, 2});
    picker.OnMouseLeave();
    EXPECT_EQ(notify->codes, (std::vector<int>{104, 105}));
    // SetMode sets both modes.
    picker.SetMode(COLORPICK_EXCLUDE);
    EXPECT_EQ(picker.GetMode(), 2);
    EXPECT_EQ(picker.GetEffectiveMode(), 2);
    wnd->RemoveTool(&picker, 0);
}

TEST(ProgramCursorPictures, EyedroppersInEverySizeWithTheirSigns) {
    for (int id : {IDC_PROGRAM_PICKER, IDC_PROGRAM_PICKER_PLUS, IDC_PROGRAM_PICKER_MINUS})
        for (int side : {32, 48, 96}) {
            const ProgramCursorPicture p = DrawProgramCursor(id, side);
            ASSERT_EQ(p.side, side);
            // The hotspot is the dropper's tip, at the bottom left.
            EXPECT_LT(p.hotX, side / 4);
            EXPECT_GT(p.hotY, side * 3 / 4);
            EXPECT_NE(p.pixels[static_cast<size_t>(p.hotY * side + p.hotX)] >> 24, 0u);
        }
    // The sign's upright bar is what tells the plus from the minus.
    const auto upright = [](int id) {
        const ProgramCursorPicture p = DrawProgramCursor(id, 32);
        return p.pixels[static_cast<size_t>(21 * 32 + 24)];
    };
    EXPECT_EQ(upright(IDC_PROGRAM_PICKER_PLUS), 0xFF000000u);
    EXPECT_NE(upright(IDC_PROGRAM_PICKER_MINUS), 0xFF000000u);
    EXPECT_TRUE(DrawProgramCursor(4242, 32).pixels.empty());
}
