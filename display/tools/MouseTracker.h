#pragma once
// The mouse tracker: every pointer position from the start of a brush stroke until the left button is
// released, recorded through a low-level mouse hook on a serial queue of its own, so that a stroke follows
// the pointer however busy the UI thread is. One tracker per process.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/geometry/XGeometry.h"
#include "platform/window/WinTypes.h"

namespace GS_INPUT {

/// Records screen positions for the brush's stroke thread.
class MouseTracker {
public:
    /// The process-wide tracker, made on first use.
    static MouseTracker& Instance();
    virtual ~MouseTracker();

    /// Starts recording at (x, y); when tracking is already on, changes nothing. With `recordTimes` every
    /// point keeps the milliseconds until the next one. True.
    bool StartTracking(int x, int y, bool recordTimes);
    /// Stops recording; the hook is removed at the hook loop's next turn.
    void StopTracking();
    /// Moves the pending points (and, when asked and recorded, their times) to the end of the outputs;
    /// nothing when no point was added since the last take.
    void TakePoints(std::vector<__XTValue2DI>& points, std::vector<int32_t>* times);
    /// Adds one position (dropped when it repeats the last one).
    void AddPoint(const __XTValue2DI& point);
    /// True while tracking.
    bool IsTracking() const { return (m_stop.load() & 1) == 0; }
    /// True while the hook is installed (the loop runs).
    bool IsHooked() const { return m_hook.load() != nullptr; }
    /// Returns once the hook loop of the last start has ended (tests, shut-down).
    void WaitIdle();

private:
    MouseTracker();
    void HookLoop();
    static LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam);

    XDispatchQueueRef m_queue;
    std::mutex m_mutex;
    std::vector<__XTValue2DI> m_points; // grows in steps of 1024, never shrinks
    std::vector<int32_t> m_times;
    int64_t m_count = 0;
    bool m_hasNew = false;
    __XTValue2DI m_last{INT32_MIN, INT32_MIN};
    bool m_recordTimes = false;
    int32_t m_lastClock = 0;
    std::atomic<int32_t> m_stop{1};
    std::atomic<HHOOK> m_hook{nullptr};
    XDispatchTaskStateRef m_loop;
};

} // namespace GS_INPUT
