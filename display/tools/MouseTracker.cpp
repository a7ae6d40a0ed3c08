#include "display/tools/MouseTracker.h"

#include <algorithm>
#include <chrono>

#include "windowsystem/window/WinApi.h"

namespace GS_INPUT {

namespace {

constexpr size_t kGrowth = 1024;
// With nothing in the queue the loop waits this long for the next event instead of spinning a core;
// hook calls arrive as messages, so a waiting loop still sees every move at once.
constexpr int kIdleWaitMs = 1;

bool isNone(const __XTValue2DI& p) {
    return p.x == INT32_MIN && p.y == INT32_MIN;
}

// Milliseconds of wall time since an arbitrary start (the C run-time clock counts processor time here).
int32_t clockMs() {
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

} // namespace

MouseTracker& MouseTracker::Instance() {
    static MouseTracker tracker;
    return tracker;
}

MouseTracker::MouseTracker()
    : m_queue(createDispatchQueue(false, XQoS::userInteractive, "qs_mouse_tracker")) {}

MouseTracker::~MouseTracker() {
    StopTracking();
    WaitIdle();
}

bool MouseTracker::StartTracking(int x, int y, bool recordTimes, uintptr_t pressInput) {
    if (IsTracking())
        return true; // already tracking: nothing changes
    // A loop of an earlier stroke may still be leaving (its stop flag is set); the hook belongs to one
    // loop at a time.
    WaitIdle();
    m_stop.exchange(0);
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_last = {INT32_MIN, INT32_MIN};
        m_lastClock = 0;
        m_recordTimes = recordTimes;
        m_hasNew = false;
        m_count = 0;
        m_lastInput = pressInput;
    }
    AddPoint({x, y});
    m_loop = dispatchAsync(
        m_queue, XDispatchTask(XDispatchTaskKind::lazy, "mouse_tracking", 1, [this] { HookLoop(); }));
    return true;
}

void MouseTracker::StopTracking(uintptr_t releaseInput) {
    if (releaseInput != 0) {
        // The newest move is where the pointer is now; the history goes back from there.
        POINT now{};
        ::GetCursorPos(&now);
        CatchUp({static_cast<int>(now.x), static_cast<int>(now.y), 0, 0}, releaseInput, false);
    }
    m_stop.exchange(1);
}

void MouseTracker::CatchUp(const MOUSEMOVEPOINT& at, uintptr_t until, bool including) {
    MOUSEMOVEPOINT history[64];
    const int n = ::GetMouseMovePointsEx(sizeof(MOUSEMOVEPOINT), &at, history, 64, GMMP_USE_DISPLAY_POINTS);
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_lastInput == 0)
        return; // no known start: the moves before are not the stroke's
    for (int i = n - 1; i >= 0; --i) {
        const uintptr_t serial = history[i].dwExtraInfo;
        if (serial > m_lastInput && (serial < until || (including && serial == until))) {
            AddPointLocked({history[i].x, history[i].y});
            m_lastInput = serial;
        }
    }
}

void MouseTracker::WaitIdle() {
    if (m_loop)
        m_loop->wait();
}

void MouseTracker::AddPoint(const __XTValue2DI& point) {
    std::lock_guard<std::mutex> hold(m_mutex);
    AddPointLocked(point);
}

void MouseTracker::AddPointLocked(const __XTValue2DI& point) {
    if (!m_recordTimes ? (point.x == m_last.x && point.y == m_last.y)
                       : (m_count > 0 && point.x == m_points[static_cast<size_t>(m_count - 1)].x &&
                          point.y == m_points[static_cast<size_t>(m_count - 1)].y))
        return;
    const int32_t now = clockMs();
    if (static_cast<size_t>(m_count) == m_points.size()) {
        m_points.resize(m_points.size() + kGrowth);
        if (m_recordTimes)
            m_times.resize(m_points.size());
    }
    m_points[static_cast<size_t>(m_count)] = point;
    if (m_recordTimes) {
        if (m_times.size() < m_points.size())
            m_times.resize(m_points.size());
        if (m_count > 0)
            m_times[static_cast<size_t>(m_count - 1)] = now - m_lastClock;
        m_times[static_cast<size_t>(m_count)] = 0;
        m_lastClock = now;
    }
    ++m_count;
    m_last = point;
    m_hasNew = true;
}

void MouseTracker::TakePoints(std::vector<__XTValue2DI>& points, std::vector<int32_t>* times) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_hasNew || m_count <= 0)
        return;
    points.insert(points.end(), m_points.begin(), m_points.begin() + m_count);
    if (times && m_recordTimes) {
        m_times[static_cast<size_t>(m_count - 1)] = clockMs() - m_lastClock;
        times->insert(times->end(), m_times.begin(), m_times.begin() + m_count);
    }
    m_count = 0;
    m_hasNew = false;
}

void MouseTracker::HookLoop() {
    m_hook = SetWindowsHookEx(WH_MOUSE_LL, &MouseTracker::HookProc, 0);
    while ((m_stop.load() & 1) == 0) {
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        {
            // A resting pointer is reported again when times are recorded and the points were taken.
            // Read and added under one hold: a catch-up that adds later moves in between must not be
            // followed by this older point, which would draw a line back across the stroke.
            std::lock_guard<std::mutex> hold(m_mutex);
            if (!isNone(m_last))
                AddPointLocked(m_last);
        }
        WaitMessageTimeout(kIdleWaitMs);
    }
    if (HHOOK hook = m_hook.exchange(nullptr))
        UnhookWindowsHookEx(hook);
}

LRESULT MouseTracker::HookProc(int code, WPARAM wParam, LPARAM lParam) {
    MouseTracker& tracker = Instance();
    const auto* data = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    if (code >= 0 && wParam == WM_MOUSEMOVE && data) {
        // The moves before this one that the hook did not see come first, then this one.
        tracker.CatchUp(
            {static_cast<int>(data->pt.x), static_cast<int>(data->pt.y), data->time, data->dwExtraInfo},
            data->dwExtraInfo, true);
        std::lock_guard<std::mutex> hold(tracker.m_mutex);
        if (data->dwExtraInfo == 0 || data->dwExtraInfo > tracker.m_lastInput) {
            tracker.AddPointLocked({data->pt.x, data->pt.y});
            tracker.m_lastInput = std::max(tracker.m_lastInput, data->dwExtraInfo);
        }
    }
    if (wParam == WM_LBUTTONUP) {
        if (data)
            tracker.CatchUp({static_cast<int>(data->pt.x), static_cast<int>(data->pt.y), 0, 0},
                            data->dwExtraInfo, false);
        tracker.m_stop.exchange(1);
    }
    return CallNextHookEx(tracker.m_hook.load(), code, wParam, lParam);
}

} // namespace GS_INPUT
