#include "foundation/thread/XLock.h"

#include <chrono>

namespace {

// Waits on cond until ready() or ms pass (negative: no limit); false on time-out.
template <typename Ready>
bool waitUpTo(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int32_t ms, Ready ready) {
    if (ms < 0) {
        cond.wait(lock, ready);
        return true;
    }
    // Steady clock: a wall-clock change must not stretch or cut a time-out.
    return cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms), ready);
}

} // namespace

void win32_signal::set() {
    std::lock_guard lock(_mutex);
    _set = true;
    _cond.notify_all();
}

void win32_signal::reset() {
    std::lock_guard lock(_mutex);
    _set = false;
}

int32_t win32_signal::wait(int32_t ms) {
    try {
        std::unique_lock lock(_mutex);
        return waitUpTo(_cond, lock, ms, [this] { return _set; }) ? 0 : 1;
    } catch (...) {
        return -1;
    }
}

bool win32_signal::isSet() {
    std::lock_guard lock(_mutex);
    return _set;
}

int32_t read_wirte_lock::beginRead(int32_t ms) {
    try {
        std::unique_lock lock(_mutex);
        if (!waitUpTo(_cond, lock, ms, [this] { return !_writer; }))
            return 1;
        ++_readers;
        return 0;
    } catch (...) {
        return -1;
    }
}

void read_wirte_lock::endRead() {
    {
        std::lock_guard lock(_mutex);
        if (_readers > 0)
            --_readers;
    }
    _cond.notify_all();
}

int32_t read_wirte_lock::beginWrite(int32_t ms) {
    try {
        std::unique_lock lock(_mutex);
        if (!waitUpTo(_cond, lock, ms, [this] { return _readers == 0; }))
            return 1;
        // Check and take in one step under the mutex: a reader that slipped in after
        // another writer's end is waited for too, so a writer never joins a reader.
        _cond.wait(lock, [this] { return !_writer && _readers == 0; });
        _writer = true;
        return 0;
    } catch (...) {
        return -1;
    }
}

void read_wirte_lock::endWrite() {
    {
        std::lock_guard lock(_mutex);
        _writer = false;
    }
    _cond.notify_all();
}

int64_t read_wirte_lock::readerCount() {
    std::lock_guard lock(_mutex);
    return _readers;
}

life_read_write_lock::life_read_write_lock(read_wirte_lock* lock, int mode) : _lock(lock), _mode(mode) {
    if (!_lock)
        return;
    if (_mode == 1)
        _lock->beginRead(-1);
    else
        _lock->beginWrite(-1);
}

life_read_write_lock::~life_read_write_lock() {
    if (!_lock)
        return;
    if (_mode == 1)
        _lock->endRead();
    else
        _lock->endWrite();
}
