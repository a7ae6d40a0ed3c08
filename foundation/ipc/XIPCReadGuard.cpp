#include "foundation/ipc/XIPCReadGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

/// A guarded range of addresses ([start, end), whole pages); start 0 marks a free slot. The signal
/// handler reads the slots without locks.
struct GuardSlot {
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> faulted{false};
};

GuardSlot slots[XIPCReadGuard::kSlots];
std::mutex slotsMutex; // taking and freeing slots, installing the handler
struct sigaction previousAction {};

void guardFilter(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    for (GuardSlot& slot : slots) {
        const uintptr_t start = slot.start.load(std::memory_order_acquire);
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (start == 0 || address < start || address >= end)
            continue;
        // Zero pages over the whole block (a plain system call): the faulting read runs again on them.
        if (::mmap(reinterpret_cast<void*>(start), end - start, PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.faulted.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not ours: the handler from before takes it.
    if ((previousAction.sa_flags & SA_SIGINFO) && previousAction.sa_sigaction) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

/// Puts the filter in front of the SIGBUS handler there now, unless it is there already (a crash filter
/// installed later would have replaced it). Under slotsMutex.
void installFilter() {
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &guardFilter)
        return;
    struct sigaction filter {};
    filter.sa_sigaction = &guardFilter;
    filter.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&filter.sa_mask);
    previousAction = current;
    ::sigaction(SIGBUS, &filter, nullptr);
}

} // namespace

XIPCReadGuard::XIPCReadGuard(const XIPCData& block) : _block(block) {
    const __XIPCDataObj* body = block.body();
    if (!body || !body->view || body->mapLength == 0)
        return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(body->view);
    const uintptr_t end = (start + body->mapLength + page - 1) & ~(page - 1);
    std::lock_guard<std::mutex> lock(slotsMutex);
    installFilter();
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].start.load(std::memory_order_relaxed) != 0)
            continue;
        slots[i].faulted.store(false, std::memory_order_relaxed);
        slots[i].end.store(end, std::memory_order_release);
        slots[i].start.store(start, std::memory_order_release);
        _slot = i;
        return;
    }
}

XIPCReadGuard::~XIPCReadGuard() {
    if (_slot < 0)
        return;
    std::lock_guard<std::mutex> lock(slotsMutex);
    slots[_slot].start.store(0, std::memory_order_release);
    slots[_slot].end.store(0, std::memory_order_release);
}

bool XIPCReadGuard::faulted() const {
    return _slot >= 0 && slots[_slot].faulted.load(std::memory_order_acquire);
}
