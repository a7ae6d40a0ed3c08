#include "platform/process/AbruptEnd.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace abruptend {
namespace {

// A slot's life: taken and filled by its owner, then settled by the end or given back by the owner.
enum SlotState : int {
    kFree = 0,
    kFilling,   // the owner writes the paths; the end leaves it (the paths are not whole yet)
    kRemove,    // the end removes the file
    kCommit,    // the end renames the file over its target
    kCommitted, // the rename is done: nothing to settle until the owner gives the slot back
    kClosed,    // taken by the end: never used again
};

// Saves write one file at a time; the batch, the editor and the command line together a handful.
constexpr int kSlots = 32;
constexpr int kHooks = 8;

struct Slot {
    std::atomic<int> state{kFree};
    uint64_t check = 0; // of both paths: a crash that wrote over the slot must not name other files
    char path[PATH_MAX];
    char target[PATH_MAX];
};

uint64_t checkOf(const Slot& slot) {
    // FNV-1a over both names and their ends.
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char* text : {slot.path, slot.target})
        for (const char* c = text;; ++c) {
            hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3ULL;
            if (!*c)
                break;
        }
    return hash;
}

Slot g_slots[kSlots];
std::atomic<void (*)()> g_hooks[kHooks];
std::atomic<long> g_settler{0};
std::atomic<bool> g_settled{false};

long currentThread() {
    return ::syscall(SYS_gettid);
}

} // namespace

PendingFile::PendingFile(const char* path, const char* target) {
    if (!path || !target)
        return;
    const size_t pathLength = std::strlen(path), targetLength = std::strlen(target);
    if (pathLength >= PATH_MAX || targetLength >= PATH_MAX)
        return;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling))
            continue;
        std::memcpy(slot.path, path, pathLength + 1);
        std::memcpy(slot.target, target, targetLength + 1);
        slot.check = checkOf(slot);
        expected = kFilling;
        // An end that began meanwhile closed the table: the file stays unregistered.
        if (slot.state.compare_exchange_strong(expected, kRemove))
            _slot = i;
        return;
    }
}

PendingFile::~PendingFile() {
    if (_slot < 0)
        return;
    std::atomic<int>& state = g_slots[_slot].state;
    int current = state.load();
    while (current != kClosed && !state.compare_exchange_weak(current, kFree)) {
    }
}

bool PendingFile::beginCommit() {
    if (_slot < 0)
        return true;
    int expected = kRemove;
    return g_slots[_slot].state.compare_exchange_strong(expected, kCommit);
}

void PendingFile::endCommit(bool renamed) {
    if (_slot < 0)
        return;
    int expected = kCommit;
    g_slots[_slot].state.compare_exchange_strong(expected, renamed ? kCommitted : kRemove);
}

bool addHook(void (*hook)()) {
    if (!hook)
        return false;
    for (auto& slot : g_hooks) {
        void (*expected)() = nullptr;
        if (slot.compare_exchange_strong(expected, hook) || expected == hook)
            return true;
    }
    return false;
}

Settled settle(SettledReport report, void* context) {
    Settled settled;
    const long self = currentThread();
    long expected = 0;
    if (!g_settler.compare_exchange_strong(expected, self)) {
        // Another thread settles: the process must not end before it has.
        if (expected != self)
            while (!g_settled.load()) {
                timespec pause{0, 1000000};
                ::nanosleep(&pause, nullptr);
            }
        return settled;
    }
    // What still writes the files (a child process) is stopped first: it could put a file back.
    for (auto& hook : g_hooks)
        if (void (*step)() = hook.load())
            step();
    int states[kSlots];
    for (int i = 0; i < kSlots; ++i) {
        states[i] = g_slots[i].state.exchange(kClosed);
        if ((states[i] == kCommit || states[i] == kRemove) && checkOf(g_slots[i]) != g_slots[i].check)
            states[i] = kClosed;
    }
    // Commits before removals: a begun commit may replace a file that is itself to be removed (a save
    // into a temporary file of its caller's).
    for (int i = 0; i < kSlots; ++i) {
        if (states[i] != kCommit)
            continue;
        const Slot& slot = g_slots[i];
        // Gone already: its owner's rename was done a moment before.
        const bool written = ::rename(slot.path, slot.target) == 0 || errno == ENOENT;
        if (written)
            ++settled.finished;
        else if (::unlink(slot.path) == 0)
            ++settled.removed;
        if (report)
            report(slot.target, written, context);
    }
    for (int i = 0; i < kSlots; ++i) {
        if (states[i] != kRemove)
            continue;
        const Slot& slot = g_slots[i];
        if (::unlink(slot.path) == 0)
            ++settled.removed;
        if (report)
            report(slot.target, false, context);
    }
    g_settled = true;
    return settled;
}

} // namespace abruptend
