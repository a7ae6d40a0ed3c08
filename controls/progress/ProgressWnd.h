#pragma once
// The busy-progress object the application shares with one worker, and the small rounded progress
// bar that shows it over the main window while the user interface waits: a 70 % opaque popup that
// reads the object every 100 ms and goes away by itself once the work is done.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "controls/window/D2DBaseWnd.h"

/// The busy-progress state shared by the UI thread and one worker: a number of steps (1..65535), the
/// current step (never decreasing, at most total − 1), the progress inside that step (its low 32 bits
/// the amount done, its high 32 bits the amount in all) and a done flag. Each field is written with
/// an atomic exchange, so any thread may report and the UI thread reads without a lock.
struct __XProgressObj {
    /// A fresh object of `total` steps, clamped to 1..65535 (0 gives 1): position 0, step 0 of 1.
    explicit __XProgressObj(uint64_t total = 1)
        : total(std::clamp<uint64_t>(total, 1, 65535)), position(0), stepProgress(uint64_t{1} << 32),
          done(0) {}

    /// Moves to step `n` (kept at most total − 1, never backwards) and restarts the step at 0 of 1;
    /// returns the position now in effect.
    uint64_t SetPosition(uint64_t n) {
        const uint64_t target = std::min(n, total.load() - 1);
        uint64_t now = position.load();
        while (now < target && !position.compare_exchange_weak(now, target)) {
        }
        stepProgress.exchange(uint64_t{1} << 32);
        return std::max(now, target);
    }
    /// The progress inside the current step: `part` of `all`.
    void SetStepProgress(uint32_t part, uint32_t all) {
        stepProgress.exchange((static_cast<uint64_t>(all) << 32) | part);
    }
    /// Marks the work as ended.
    void SetDone() { done.exchange(1); }

    uint32_t StepPart() const { return static_cast<uint32_t>(stepProgress.load() & 0xFFFFFFFFu); }
    uint32_t StepAll() const { return static_cast<uint32_t>(stepProgress.load() >> 32); }

    std::atomic<uint64_t> total;
    std::atomic<uint64_t> position;
    std::atomic<uint64_t> stepProgress;
    std::atomic<uint8_t> done;
};

namespace PECTRL {

/// The progress bar of a waiting user interface.
class CProgressWnd : public CD2DBaseWnd {
public:
    /// `owner` null: the application's main window becomes the parent when shown.
    explicit CProgressWnd(CWnd* owner);
    ~CProgressWnd() override;

    /// Shows the bar for `progress` over `rect` (screen pixels; grown to at least 10 × 10 pixels at the
    /// parent's DPI from its top-left corner). FALSE when the window cannot be made. Once the work is done
    /// the window goes, and enables its parent again when that took input as the window showed.
    BOOL Show(std::shared_ptr<__XProgressObj> progress, const RECT* rect);

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDestroyWindow() override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    /// What the window shows (for callers and tests).
    const RECT& GetShownRect() const { return m_windowRect; }
    /// The filled part of the bar for a client size: (c, c, c + round((cx − 2c) × f), cy − c).
    draw::RectF GetBarRect(int cx, int cy, const DPI_METRICS* m) const;
    BOOL HasProgress() const { return m_progress != nullptr; }

    static constexpr UINT_PTR kTimerId = 100;

protected:
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

private:
    void CopyProgress();

    RECT m_windowRect{0, 0, 0, 0};
    RECT m_clientRect{0, 0, 0, 0};
    HRGN m_region = nullptr;
    CWnd* m_pOwner;
    CWnd* m_pShownParent = nullptr;
    /// The owner took input as the window showed: the end gives it back.
    bool m_enablesShownParent = false;
    std::shared_ptr<__XProgressObj> m_progress;
    uint64_t m_total = 1;
    uint64_t m_position = 0;
    uint32_t m_subPosition = 0;
    uint32_t m_subTotal = 1;
};

} // namespace PECTRL
