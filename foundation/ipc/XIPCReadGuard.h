#pragma once
// Reading a shared block that another process made straight through its mapping.
//
// The block's maker can shrink it while this process reads it; a read of a page that is gone then
// raises SIGBUS, which would end the reader. While a guard lives, such a fault inside the guarded
// block's mapping is answered with zero pages laid over the whole mapping instead: the reader goes on,
// finds zeros, and learns from faulted() that what it read is not the block's content. Any other
// SIGBUS goes to the handler that was there before (the crash filter, or the default end).
#include "foundation/ipc/XIPCData.h"

class XIPCReadGuard {
public:
    /// Guards the mapping of `block` (the guard keeps the block mapped while it lives). Unguarded when
    /// the block is empty or too many guards live at once: isGuarded() tells.
    explicit XIPCReadGuard(const XIPCData& block);
    ~XIPCReadGuard();
    XIPCReadGuard(const XIPCReadGuard&) = delete;
    XIPCReadGuard& operator=(const XIPCReadGuard&) = delete;

    /// Whether faults in the block are caught; an unguarded block must not be read through its mapping.
    bool isGuarded() const { return _slot >= 0; }
    /// Whether the block shrank under a read: what was read from the mapping since the guard was made
    /// may be zeros in place of its bytes.
    bool faulted() const;

    /// Guards that can live at once.
    static constexpr int kSlots = 32;

private:
    XIPCData _block;
    int _slot = -1;
};
