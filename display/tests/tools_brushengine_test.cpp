// The brush painting engine: dabs, the traced path, compositing, and strokes along known paths at 50 %,
// 100 % and 200 % zoom checked against a reference rasterisation of the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "display/tests/brush_reference_support.h"
#include "display/tools/BrushEngine.h"
#include "display/tools/MouseTracker.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"
#include "windowsystem/window/WinTypes.h"

using namespace brushref;

namespace {

/// An image window stand-in: the image shown at `scale` with its top-left at screen (100, 50), on a
/// 1000 x 1000 monitor (size 20 then gives R0 = 10 screen pixels).
struct TestView : IBrushView {
    double scale = 1;
    __XSizeI size{160, 120};
    CImageDataInfo source, prepared;
    int painted = 0;
    bool HasImage() const override { return true; }
    __XSizeI ImageSize() const override { return size; }
    double Scale() const override { return scale; }
    __XTValue2DF ScreenToImage(const __XTValue2DI& s) const override {
        return {(static_cast<double>(s.x) - 100) / scale, (static_cast<double>(s.y) - 50) / scale};
    }
    const CImageDataInfo* Source() const override { return source.isUsable() ? &source : nullptr; }
    const CImageDataInfo* PreparedSource() const override {
        return prepared.isUsable() ? &prepared : nullptr;
    }
    __XSizeI MonitorSize() const override { return {1000, 1000}; }
    void StrokePainted(const __XRectI&, const __XRectI&) override { ++painted; }
    __XTValue2DI ToScreen(double x, double y) const {
        return {static_cast<int64_t>(std::lround(100 + x * scale)),
                static_cast<int64_t>(std::lround(50 + y * scale))};
    }
};

/// Paints a stroke through the image-coordinate vertices: the first vertex alone (a click), then the rest
/// in one batch, as the stroke thread takes them from the tracker.
void stroke(CBrushEngine& engine, const TestView& view, const std::vector<__XTValue2DF>& path) {
    ASSERT_TRUE(engine.BeginStroke());
    engine.ProcessBatch({view.ToScreen(path[0].x, path[0].y)});
    std::vector<__XTValue2DI> rest;
    for (size_t i = 1; i < path.size(); ++i)
        rest.push_back(view.ToScreen(path[i].x, path[i].y));
    engine.ProcessBatch(rest);
    engine.EndStroke();
}

const std::vector<__XTValue2DF> kPath = {{30, 40}, {110, 50}, {120, 90}};

/// Binds the engine to the view with the hard brush, starts its threads and a tracked stroke at image
/// point (30, 50), and waits up to five seconds until the tracker is hooked and `ready` holds.
bool startTrackedStroke(CBrushEngine& engine, TestView& view, const std::function<bool()>& ready = {}) {
    engine.SetView(&view);
    engine.SetSettings(hardBrush());
    engine.SetCanvasImage(nullptr);
    engine.StartThreads();
    if (!engine.StartTrackedStroke(view.ToScreen(30, 50)))
        return false;
    GS_INPUT::MouseTracker& tracker = GS_INPUT::MouseTracker::Instance();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((!tracker.IsHooked() || (ready && !ready())) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return tracker.IsHooked() && (!ready || ready());
}

} // namespace

TEST(BuildBrushDab, PeaksAndEdges) {
    struct Case {
        double inner, outer;
        int flow;
        uint16_t centre;
        double hardEdge; // radius of the last non-zero pixel along a row for a hard dab, 0 to skip
    };
    const Case cases[] = {
        {10, 10, 100, 65535, 10}, // feather 0: a hard disc
        {10, 10, 50, 8192, 10},   // 0.125 x 65535, rounded
        {10, 20, 100, 65535, 0},  // feather 100: falls off from the centre to 20
        {3.5, 3.5, 100, 65535, 3},
    };
    for (const Case& c : cases) {
        CSelectedRegion dab;
        const int64_t R = BuildBrushDab(dab, c.inner, c.outer, c.flow, nullptr);
        ASSERT_EQ(R, static_cast<int64_t>(std::ceil(c.outer)));
        EXPECT_EQ(dab.left(), -R);
        EXPECT_EQ(dab.mask().width(), 2 * R + 1);
        EXPECT_EQ(at(dab, 0, 0), c.centre);
        if (c.hardEdge > 0) {
            const auto e = static_cast<int64_t>(c.hardEdge);
            EXPECT_EQ(at(dab, e, 0), c.centre) << c.outer;
            if (e + 1 <= R) {
                EXPECT_EQ(at(dab, e + 1, 0), 0) << c.outer;
            }
        }
        // Mirror symmetry and the analytic falloff of a soft dab: g (b - d)^2 / (2 (b - a))^2.
        for (int64_t y = -R; y <= R; ++y)
            for (int64_t x = -R; x <= R; ++x) {
                ASSERT_EQ(at(dab, x, y), at(dab, -x, y));
                ASSERT_EQ(at(dab, x, y), at(dab, x, -y));
                if (c.outer > c.inner) {
                    const double d = std::hypot(static_cast<double>(x), static_cast<double>(y));
                    const double want = d > c.outer ? 0
                                                    : c.centre * (c.outer - d) * (c.outer - d) /
                                                          (4 * (c.outer - c.inner) * (c.outer - c.inner));
                    ASSERT_NEAR(at(dab, x, y), want, 0.5 + 1e-9) << x << "," << y;
                }
            }
    }
    int32_t cancel = 1;
    CSelectedRegion untouched;
    EXPECT_EQ(BuildBrushDab(untouched, 5, 5, 100, &cancel), 0);
    EXPECT_TRUE(untouched.mask().image().isEmpty());
}

TEST(TraceLinePoints, FourConnectedWithEveryPixel) {
    struct Case {
        __XTValue2DI a, b;
        size_t count;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}, 1},   {{0, 0}, {10, 0}, 11},  {{5, 5}, {5, -3}, 9},   {{0, 0}, {3, 3}, 7},
        {{0, 0}, {10, 3}, 14}, {{0, 0}, {-3, 10}, 14}, {{7, 2}, {-6, -9}, 25}, {{-4, 9}, {11, 8}, 17},
    };
    for (const Case& c : cases) {
        std::vector<__XTValue2DI> out = {{99, 99}}; // appended to, not replaced
        TraceLinePoints(c.a, c.b, out);
        ASSERT_EQ(out.size(), c.count + 1);
        EXPECT_EQ(out[1].x, c.a.x);
        EXPECT_EQ(out[1].y, c.a.y);
        EXPECT_EQ(out.back().x, c.b.x);
        EXPECT_EQ(out.back().y, c.b.y);
        for (size_t i = 2; i < out.size(); ++i) {
            EXPECT_EQ(std::abs(out[i].x - out[i - 1].x) + std::abs(out[i].y - out[i - 1].y), 1)
                << "4-connected";
            // Never past B's coordinates.
            EXPECT_LE(std::abs(out[i].x - c.a.x), std::abs(c.b.x - c.a.x));
            EXPECT_LE(std::abs(out[i].y - c.a.y), std::abs(c.b.y - c.a.y));
        }
    }
}

TEST(BrushStroke, CoverageAgainstTheReferenceAtThreeZooms) {
    for (double scale : {0.5, 1.0, 2.0}) {
        TestView view;
        view.scale = scale;
        CBrushEngine engine(1, false);
        engine.SetView(&view);
        engine.SetSettings(hardBrush());
        engine.SetCanvasImage(nullptr);
        const double radius = 10 / scale; // image pixels
        EXPECT_DOUBLE_EQ(engine.RequestedDab().outer, radius);
        stroke(engine, view, kPath);
        // Stamps lie at most a spacing (a quarter radius) plus one path step apart, and off the ideal path
        // by the trace and the flooring to image pixels.
        const double step = 1 / scale, deviation = step + 1;
        const double slack = (radius / 4 + step) / 2 + deviation;
        const Coverage c = compare(*engine.GetCanvasMask(false, 0), kPath, radius, slack, deviation);
        EXPECT_EQ(c.insideMissing, 0) << scale;
        EXPECT_EQ(c.outsidePainted, 0) << scale;
        EXPECT_GE(c.painted, c.reference * 9 / 10) << scale;
        EXPECT_GT(view.painted, 0);
        if (scale < 1) {
            // Prepared mode paints the reduced copy in step, with the screen-size dab.
            const CSelectedRegion* reduced = engine.GetCanvasMask(true, 0);
            ASSERT_NE(reduced, nullptr);
            EXPECT_EQ(reduced->mask().width(), 80);
            std::vector<__XTValue2DF> half;
            for (const __XTValue2DF& p : kPath)
                half.push_back({p.x * scale, p.y * scale});
            const Coverage r = compare(*reduced, half, 10, (10.0 / 4 + 1) / 2 + 2, 2);
            EXPECT_EQ(r.insideMissing, 0);
            EXPECT_EQ(r.outsidePainted, 0);
        } else {
            EXPECT_EQ(engine.GetCanvasMask(true, 0), nullptr);
        }
    }
}

TEST(BrushStroke, SoftClickStampsOneAnalyticDab) {
    TestView view;
    CBrushEngine engine(1, false);
    engine.SetView(&view);
    BRUSH_SETTINGS s;
    InitBrushSettings(s); // feather 100: R0 = 10, outer 20
    engine.SetSettings(s);
    engine.SetCanvasImage(nullptr);
    ASSERT_TRUE(engine.BeginStroke());
    engine.ProcessBatch({view.ToScreen(60, 60)});
    engine.EndStroke();
    const CSelectedRegion& canvas = *engine.GetCanvasMask(false, -1);
    // Painting with opacity 100 onto an empty mask leaves the dab's own values: m' = w.
    for (int64_t y = 0; y < 120; ++y)
        for (int64_t x = 0; x < 160; ++x) {
            const double d = std::hypot(x - 60.0, y - 60.0);
            const double want = d > 20 ? 0 : 65535.0 * (20 - d) * (20 - d) / 400.0;
            ASSERT_NEAR(at(canvas, x, y), want, 1.0) << x << "," << y;
        }
}

TEST(BrushStroke, ErasingTheStrokeRestoresTheCanvas) {
    for (double scale : {0.5, 1.0, 2.0}) {
        TestView view;
        view.scale = scale;
        CBrushEngine engine(1, true);
        engine.SetView(&view);
        engine.SetSettings(hardBrush());
        engine.UseEraser();
        engine.SetSettings([] {
            BRUSH_SETTINGS e = hardBrush();
            e.mode = 1;
            e.opacity = 40; // erasing pulls to 0 whatever the opacity
            return e;
        }());
        engine.UseBrush();
        // The canvas starts from a region: a selected block at the right edge, away from the stroke.
        CSelectedRegion loaded;
        ASSERT_TRUE(loaded.Create(150, 0, 10, 30, 50000));
        engine.SetCanvasImage(&loaded);
        std::vector<uint16_t> before;
        for (int64_t y = 0; y < 120; ++y)
            for (int64_t x = 0; x < 160; ++x)
                before.push_back(at(*engine.GetCanvasMask(false, 0), x, y));
        ASSERT_EQ(before[5 * 160 + 155], 50000);
        const std::vector<__XTValue2DF> path = {{30, 70}, {100, 80}};
        stroke(engine, view, path);
        EXPECT_EQ(at(*engine.GetCanvasMask(false, 0), 60, 74), 65535) << scale;
        engine.UseEraser();
        stroke(engine, view, path);
        std::vector<uint16_t> after;
        for (int64_t y = 0; y < 120; ++y)
            for (int64_t x = 0; x < 160; ++x)
                after.push_back(at(*engine.GetCanvasMask(false, 0), x, y));
        EXPECT_EQ(after, before) << scale;
    }
}

TEST(BrushStroke, PairBrushPaintsAndErasesTwoCanvases) {
    TestView view;
    CBrushEngine engine(2, true);
    engine.SetView(&view);
    engine.SetSettings(hardBrush());
    for (int i = 0; i < 2; ++i) {
        engine.SelectCanvas(i);
        engine.SetCanvasImage(nullptr);
    }
    const std::vector<__XTValue2DF> a = {{20, 20}, {60, 20}}, b = {{20, 90}, {60, 90}};
    engine.SelectCanvas(0);
    stroke(engine, view, a);
    engine.SelectCanvas(1);
    stroke(engine, view, b);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 0), 40, 20), 65535);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 0), 40, 90), 0);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 1), 40, 90), 65535);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 1), 40, 20), 0);

    // Alt held: the erase record (with its own settings); released: the paint record again.
    engine.OnModifierKey(VK_MENU, true);
    EXPECT_EQ(engine.Settings().mode, 1);
    engine.SetSettings([] {
        BRUSH_SETTINGS e = hardBrush();
        e.mode = 1;
        return e;
    }());
    engine.SelectCanvas(0);
    stroke(engine, view, a);
    engine.OnModifierKey(VK_MENU, false);
    EXPECT_EQ(engine.Settings().mode, 0);
    for (int64_t x = 0; x < 160; ++x)
        ASSERT_EQ(at(*engine.GetCanvasMask(false, 0), x, 20), 0);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 1), 40, 90), 65535) << "the other canvas is untouched";

    // Swapping a stroke out and back is a one-step undo and its redo.
    CSelectedRegion kept;
    ASSERT_TRUE(kept.Create(0, 0, 160, 120, 7));
    engine.SelectCanvas(1);
    engine.SwapCanvasStroke(kept);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 1), 40, 90), 7);
    EXPECT_EQ(at(kept, 40, 90), 65535);
    engine.SwapCanvasStroke(kept);
    EXPECT_EQ(at(*engine.GetCanvasMask(false, 1), 40, 90), 65535);
    EXPECT_EQ(at(kept, 40, 90), 7);
}

TEST(BrushStroke, ZoomingInHalvesTheImageRadius) {
    TestView view;
    CBrushEngine engine(1, false);
    engine.SetView(&view);
    BRUSH_SETTINGS s;
    InitBrushSettings(s);
    s.size = 50; // 0.2 of an eighth of the monitor: R0 = 25, outer 50
    engine.SetSettings(s);
    EXPECT_DOUBLE_EQ(engine.RequestedDab().inner, 25);
    EXPECT_DOUBLE_EQ(engine.RequestedDab().outer, 50);
    view.scale = 2;
    engine.ApplySettings();
    EXPECT_DOUBLE_EQ(engine.RequestedDab().outer, 25);
    view.scale = 0.5;
    engine.ApplySettings();
    EXPECT_DOUBLE_EQ(engine.RequestedDab().outer, 100);
    EXPECT_DOUBLE_EQ(engine.RequestedReducedDab().outer, 50) << "the reduced copy keeps the screen radius";
}

TEST(BrushStroke, StrokeNeedsAUsableCanvas) {
    TestView view;
    CBrushEngine engine(1, false);
    engine.SetView(&view);
    EXPECT_EQ(engine.GetCanvasMask(false, 0), nullptr);
    EXPECT_FALSE(engine.BeginStroke());
    engine.SetCanvasImage(nullptr);
    EXPECT_TRUE(engine.BeginStroke());
    EXPECT_FALSE(engine.BeginStroke()) << "one stroke at a time";
    engine.EndStroke();
    engine.ResetCanvases();
    EXPECT_EQ(engine.GetCanvasMask(false, 0), nullptr);
}

TEST(CompositeDab, AutoMaskFollowsTheSampledColours) {
    // A 16-bit picture: left half mid grey, right half much brighter (Y far outside the grey's range).
    CImageDataInfo picture(20, 10, 3, 2);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 20; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(picture.image().pixelAddress(x, y));
            p[0] = p[1] = p[2] = x < 10 ? 20000 : 20000 + 10923 + 2000;
        }
    const BrushColorKey grey = BrushColorKeyOf(20000, 20000, 20000, nullptr);
    const int32_t lo[4] = {grey.y, grey.cb, grey.cr, 0}, hi[4] = {grey.y, grey.cb, grey.cr, 0};
    CSelectedRegion dab, plain, masked;
    BuildBrushDab(dab, 30, 30, 100, nullptr); // covers the whole picture
    ASSERT_TRUE(plain.Create(0, 0, 20, 10, 0));
    ASSERT_TRUE(masked.Create(0, 0, 20, 10, 0));
    CompositeDab(plain, dab, 0, 100, 20, 10, 3, picture.stride(), static_cast<const uint16_t*>(nullptr),
                 nullptr, nullptr, nullptr);
    CompositeDab(masked, dab, 0, 100, 20, 10, 3, picture.stride(),
                 reinterpret_cast<const uint16_t*>(picture.image().pixels()), nullptr, lo, hi);
    for (int64_t x = 0; x < 20; ++x) {
        EXPECT_EQ(at(plain, x, 5), 65535);
        // On the uniform area the auto mask paints like the plain brush; far outside it touches nothing.
        EXPECT_EQ(at(masked, x, 5), x < 10 ? 65535 : 0) << x;
    }
    // Erasing ignores the opacity without the auto mask.
    CompositeDab(plain, dab, 1, 30, 20, 10, 3, 0, static_cast<const uint16_t*>(nullptr), nullptr, nullptr,
                 nullptr);
    EXPECT_EQ(at(plain, 3, 3), 0);
}

TEST(BrushStroke, ThreadsPaintTheTrackedPointerPath) {
    TestView view;
    CBrushEngine engine(1, false);
    ASSERT_TRUE(startTrackedStroke(engine, view));
    // The pointer moves right along image row 50, then down; every position reaches the hook.
    for (int x = 31; x <= 130; ++x)
        FeedMouseMove({static_cast<LONG>(view.ToScreen(x, 50).x), static_cast<LONG>(view.ToScreen(x, 50).y)});
    for (int y = 51; y <= 90; y += 3)
        FeedMouseMove(
            {static_cast<LONG>(view.ToScreen(130, y).x), static_cast<LONG>(view.ToScreen(130, y).y)});
    FeedMouseButton(
        MouseButton::left, false,
        {static_cast<LONG>(view.ToScreen(130, 90).x), static_cast<LONG>(view.ToScreen(130, 90).y)});
    engine.EndTrackedStroke();
    engine.StopThreads();
    const std::vector<__XTValue2DF> path = {{30, 50}, {130, 50}, {130, 90}};
    const Coverage c = compare(*engine.GetCanvasMask(false, 0), path, 10, (10.0 / 4 + 1) / 2 + 2, 2);
    EXPECT_EQ(c.insideMissing, 0);
    EXPECT_EQ(c.outsidePainted, 0);
    EXPECT_FALSE(engine.Painting());
}

// The dab thread rebuilds the dabs as the settings change while strokes start on this thread and build
// them too: each stroke paints with the dab of the settings it started with.
TEST(BrushStroke, EveryStrokeHasTheDabOfItsSettingsWhileTheDabThreadRebuilds) {
    TestView view;
    CBrushEngine engine(1, false);
    engine.SetView(&view);
    engine.SetSettings(hardBrush());
    engine.SetCanvasImage(nullptr);
    engine.StartThreads();
    BRUSH_SETTINGS s = hardBrush();
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        s.size = 10 + i % 5 * 7;
        engine.SetSettings(s);
        // Every other change is left to the dab thread a while before the stroke starts.
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_TRUE(engine.BeginStroke());
        const int64_t R = static_cast<int64_t>(std::ceil(engine.RequestedDab().outer));
        EXPECT_EQ(engine.Dab().mask().width(), 2 * R + 1);
        engine.ProcessBatch({view.ToScreen(20 + i, 40)});
        engine.EndStroke();
    }
    engine.StopThreads();
}

namespace {

/// The first canvas's mask values, row by row.
std::vector<uint16_t> canvasValues(const CBrushEngine& engine) {
    const CSelectedRegion* canvas = engine.GetCanvasMask(false, 0);
    std::vector<uint16_t> values;
    if (!canvas)
        return values;
    for (int64_t y = 0; y < canvas->mask().height(); ++y)
        for (int64_t x = 0; x < canvas->mask().width(); ++x)
            values.push_back(brushref::at(*canvas, x, y));
    return values;
}

} // namespace

// The settings change while a stroke paints (the wheel, Alt, the panel): the stroke goes on with the
// record, dab and spacing it started with, and the change takes effect at the next stroke. Each case
// paints kPath in three batches with the change after the first, then clicks once more; the same as
// the whole stroke before the change and the click after it.
TEST(BrushStroke, SettingsChangedDuringAStrokeTakeEffectAtTheNextStroke) {
    struct Case {
        const char* name;
        std::function<void(CBrushEngine&)> change;
    };
    auto settings = [](int size, int feather, int opacity, int mode) {
        return [=](CBrushEngine& engine) {
            BRUSH_SETTINGS s = engine.Settings();
            s.size = size;
            s.feather = feather;
            s.opacity = opacity;
            s.mode = mode;
            engine.SetSettings(s);
        };
    };
    const Case cases[] = {
        {"size 20 to 100", settings(100, 0, 100, 0)},
        {"size 20 to 4", settings(4, 0, 100, 0)},
        {"feather 0 to 100", settings(20, 100, 100, 0)},
        {"opacity 100 to 30", settings(20, 0, 30, 0)},
        {"paint to erase", settings(20, 0, 100, 1)},
        {"Alt: the erase record", [](CBrushEngine& engine) { engine.OnModifierKey(VK_MENU, true); }},
    };
    TestView view;
    std::vector<__XTValue2DI> points;
    for (const __XTValue2DF& p : kPath)
        points.push_back(view.ToScreen(p.x, p.y));
    const __XTValue2DI click = view.ToScreen(140, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enum When { before, during, after };
        auto paint = [&](When when) {
            CBrushEngine engine(1, true);
            engine.SetView(&view);
            engine.SetSettings(hardBrush());
            engine.SetCanvasImage(nullptr);
            if (when == before)
                c.change(engine);
            EXPECT_TRUE(engine.BeginStroke());
            for (size_t i = 0; i < points.size(); ++i) {
                if (when == during && i == 1)
                    c.change(engine);
                engine.ProcessBatch({points[i]});
            }
            engine.EndStroke();
            if (when == after)
                c.change(engine);
            EXPECT_TRUE(engine.BeginStroke());
            engine.ProcessBatch({click});
            engine.EndStroke();
            return canvasValues(engine);
        };
        const std::vector<uint16_t> changedAfter = paint(after);
        ASSERT_FALSE(changedAfter.empty());
        EXPECT_TRUE(paint(before) != changedAfter) << "the change alters a stroke it is made before";
        EXPECT_TRUE(paint(during) == changedAfter) << "the change made during the stroke altered it";
    }
}

namespace {

/// A window of the test's thread counting the paints and timer ticks it is served.
struct ServedWindow {
    static inline std::atomic<int> paints{0}, ticks{0};
    HWND hwnd = nullptr;
    static LRESULT procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps))
                EndPaint(hwnd, &ps);
            ++paints;
            return 0;
        }
        if (message == WM_TIMER) {
            ++ticks;
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    ServedWindow() {
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = &ServedWindow::procedure;
            wc.lpszClassName = u"LumidermaBrushServedWindow";
            return RegisterClass(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        hwnd = CreateWindowEx(0, u"LumidermaBrushServedWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20,
                              nullptr, 0, nullptr);
        paints = 0;
        ticks = 0;
    }
    ~ServedWindow() { DestroyWindow(hwnd); }
};

/// A view whose stroke thread, once `hold` is set, waits in each batch's report (up to five seconds)
/// until the window above was painted and its timer ticked.
struct HoldingView : TestView {
    std::atomic<bool> hold{false}, served{false};
    std::atomic<int> batches{0};
    void StrokePainted(const __XRectI&, const __XRectI&) override {
        ++batches;
        if (!hold)
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((ServedWindow::paints == 0 || ServedWindow::ticks == 0) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        served = ServedWindow::paints > 0 && ServedWindow::ticks > 0;
    }
};

} // namespace

// The button goes up while the stroke thread still paints its last points: the UI thread waits for it,
// yet its windows are painted and their timers tick meanwhile.
TEST(BrushStroke, EndingATrackedStrokeServesPaintsAndTimersWhileItWaits) {
    ServedWindow window;
    ASSERT_TRUE(window.hwnd);
    HoldingView view;
    CBrushEngine engine(1, false);
    ASSERT_TRUE(startTrackedStroke(engine, view, [&view] { return view.batches > 0; }))
        << "the click's dab is painted";
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&msg);
    ServedWindow::paints = 0;
    ServedWindow::ticks = 0;
    // Nothing is served from here until the stroke ends.
    view.hold = true;
    InvalidateRect(window.hwnd, nullptr, 0);
    SetTimer(window.hwnd, 1, 10);
    for (int x = 31; x <= 40; ++x)
        FeedMouseMove({static_cast<LONG>(view.ToScreen(x, 50).x), static_cast<LONG>(view.ToScreen(x, 50).y)});
    FeedMouseButton(MouseButton::left, false,
                    {static_cast<LONG>(view.ToScreen(40, 50).x), static_cast<LONG>(view.ToScreen(40, 50).y)});
    engine.EndTrackedStroke();
    KillTimer(window.hwnd, 1);
    engine.StopThreads();
    EXPECT_TRUE(view.served) << "the stroke thread saw the window painted and its timer tick";
    EXPECT_FALSE(engine.Painting());
}
