// The mouse tracker: positions fed to the window layer reach the tracker's hook on its own queue; the
// left button's release ends tracking anywhere; taking points hands over each position once.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "display/tools/MouseTracker.h"
#include "windowsystem/window/InputFeed.h"

using GS_INPUT::MouseTracker;

namespace {

/// Waits until the tracker holds `count` points in all (taken into `out`), or a few seconds passed.
void takeUntil(MouseTracker& t, std::vector<__XTValue2DI>& out, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        t.TakePoints(out, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/// Waits until the tracker's hook is installed: a probe move shows up.
void waitForHook(MouseTracker& t, std::vector<__XTValue2DI>& out) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int probe = 5000;
    while (std::chrono::steady_clock::now() < end) {
        FeedMouseMove({probe, probe});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const size_t before = out.size();
        t.TakePoints(out, nullptr);
        if (out.size() > before)
            return;
        ++probe;
    }
    FAIL() << "the hook never saw a move";
}

} // namespace

TEST(MouseTracker, RecordsFedMovesUntilTheButtonIsReleased) {
    MouseTracker& t = MouseTracker::Instance();
    ASSERT_TRUE(t.StartTracking(10, 20, false));
    EXPECT_TRUE(t.IsTracking());
    std::vector<__XTValue2DI> points;
    t.TakePoints(points, nullptr);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 10);
    EXPECT_EQ(points[0].y, 20);
    points.clear();
    waitForHook(t, points);
    points.clear();

    // Starting again while tracking changes nothing and keeps what is pending.
    t.AddPoint({1, 1});
    EXPECT_TRUE(t.StartTracking(99, 99, false));
    for (int i = 0; i < 1500; ++i) // more than one growth step of the buffer before the first take
        FeedMouseMove({100 + i, 200});
    takeUntil(t, points, 1501);
    ASSERT_EQ(points.size(), 1501u);
    EXPECT_EQ(points[0].x, 1);
    for (int i = 0; i < 1500; ++i)
        ASSERT_EQ(points[static_cast<size_t>(i) + 1].x, 100 + i);

    // A pointer that does not move adds nothing more; a take with nothing new leaves the output alone.
    FeedMouseMove({1599, 200});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<__XTValue2DI> none = {{7, 7}};
    t.TakePoints(none, nullptr);
    EXPECT_EQ(none.size(), 1u);

    FeedMouseButton(MouseButton::left, false, {1599, 200});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (t.IsTracking() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(t.IsTracking()) << "releasing the left button ends tracking";
    t.WaitIdle();
    FeedMouseMove({3000, 3000});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    t.TakePoints(none, nullptr);
    EXPECT_EQ(none.size(), 1u) << "no hook after the end";
}

TEST(MouseTracker, RecordsTimesBetweenPoints) {
    MouseTracker& t = MouseTracker::Instance();
    ASSERT_TRUE(t.StartTracking(0, 0, true));
    t.AddPoint({1, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    t.AddPoint({2, 0});
    t.StopTracking();
    t.WaitIdle();
    std::vector<__XTValue2DI> points;
    std::vector<int32_t> times;
    t.TakePoints(points, &times);
    // The resting pointer may have been reported again by the loop; the first three are ours.
    ASSERT_GE(points.size(), 3u);
    ASSERT_EQ(times.size(), points.size());
    EXPECT_EQ(points[2].x, 2);
    EXPECT_GE(times[1], 25) << "the time until the next point";
    EXPECT_LT(times[0], 25);
}
