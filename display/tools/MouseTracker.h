#pragma once
// The mouse tracker: every pointer position from the start of a brush stroke until the left button is
// released, recorded through a low-level mouse hook on a serial queue of its own, so that a stroke follows
// the pointer however busy the UI thread is. Moves that came before the hook was installed (the press
// was handled late) or that the hook missed (its thread was slow to answer) are taken from the window
// layer's move history, in the order they arrived. One tracker per process.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/geometry/XGeometry.h"
#include "windowsystem/window/WinTypes.h"

namespace GS_INPUT {

/// Records screen positions for the brush's stroke thread.
class MouseTracker {
public:
    /// The process-wide tracker, made on first use.
    static MouseTracker& Instance();
    virtual ~MouseTracker();

    /// Starts recording at (x, y); when tracking is already on, changes nothing. With `recordTimes` every
    /// point keeps the milliseconds until the next one. `pressInput` is the serial number of the press
    /// that starts the stroke (GetMessageExtraInfo while it is handled): the moves after it are recorded
    /// even when they came before the hook; 0 records from the hook's first move on. True.
    bool StartTracking(int x, int y, bool recordTimes, uintptr_t pressInput = 0);
    /// Stops recording; the hook is removed at the hook loop's next turn. `releaseInput` is the serial
    /// number of the release that ends the stroke: the moves before it not recorded yet are recorded
    /// first (the hook may not have seen them); 0 records nothing more.
    void StopTracking(uintptr_t releaseInput = 0);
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
    void AddPointLocked(const __XTValue2DI& point);
    /// Records the moves of the history from the one at `at` back to the last one recorded, those with
    /// serial numbers below `until` (up to and including it with `including`), oldest first.
    void CatchUp(const MOUSEMOVEPOINT& at, uintptr_t until, bool including);

    XDispatchQueueRef m_queue;
    std::mutex m_mutex;
    std::vector<__XTValue2DI> m_points; // grows in steps of 1024, never shrinks
    std::vector<int32_t> m_times;
    int64_t m_count = 0;
    bool m_hasNew = false;
    __XTValue2DI m_last{INT32_MIN, INT32_MIN};
    bool m_recordTimes = false;
    int32_t m_lastClock = 0;
    uintptr_t m_lastInput = 0; // serial number of the last move recorded (or of the press); 0: none
    std::atomic<int32_t> m_stop{1};
    std::atomic<HHOOK> m_hook{nullptr};
    XDispatchTaskStateRef m_loop;
};

} // namespace GS_INPUT
