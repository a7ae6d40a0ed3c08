#pragma once
// Test hooks of the window layer: a message trace and a replaceable clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "windowsystem/window/WinTypes.h"

/// How a message reached a window procedure.
enum class TraceKind : uint8_t {
    sent,       ///< SendMessage (or the layer's own notifications) on the window's thread
    sentAcross, ///< sent from another thread or process
    posted,     ///< DispatchMessage of a retrieved message
};

/// One call of a window procedure, recorded before the call.
struct TraceEntry {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    TraceKind kind = TraceKind::sent;
    DWORD threadId = 0;
};

/// Installs a function called for every window procedure call of the process (empty: none).
/// It runs on the window's thread and must not call into the layer.
void SetMessageTrace(std::function<void(const TraceEntry&)> trace);

/// The clock of timers, message times and GetTickCount.
class IMessageClock {
public:
    virtual ~IMessageClock() = default;
    /// Milliseconds, never decreasing.
    virtual uint64_t nowMs() = 0;
};

/// A clock that moves only when told (tests).
class ManualClock : public IMessageClock {
public:
    explicit ManualClock(uint64_t startMs = 1000) : _now(startMs) {}
    uint64_t nowMs() override;
    /// Moves the clock on and wakes every waiting queue so that due timers fire.
    void advance(uint64_t ms);

private:
    std::atomic<uint64_t> _now;
};

/// Installs a clock (null: the system's monotonic clock).
void SetMessageClock(std::shared_ptr<IMessageClock> clock);
/// Wakes every thread waiting for messages (after a clock change).
void NotifyMessageClockChanged();
