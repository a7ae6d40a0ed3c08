#pragma once
// Locks and events of the framework: a re-entrant lock, manual-reset events,
// a reader/writer lock and scope guards for them.

#include <condition_variable>
#include <cstdint>
#include <mutex>

/// A lock that can be taken and released.
class basic_lock {
public:
    virtual ~basic_lock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

/// A lock that its owning thread may take again (re-entrant).
class win32_lock : public basic_lock {
public:
    void lock() override { _mutex.lock(); }
    void unlock() override { _mutex.unlock(); }

private:
    std::recursive_mutex _mutex;
};

/// Scope guard: takes the lock when built, releases it when destroyed (on the same thread).
class life_lock {
public:
    explicit life_lock(basic_lock* lock) : _lock(lock) {
        if (_lock)
            _lock->lock();
    }
    virtual ~life_lock() {
        if (_lock)
            _lock->unlock();
    }
    life_lock(const life_lock&) = delete;
    life_lock& operator=(const life_lock&) = delete;

private:
    basic_lock* _lock;
};

/// An event that can be set, cleared and waited for.
class basic_signal {
public:
    virtual ~basic_signal() = default;
    virtual void set() = 0;
    virtual void reset() = 0;
    /// 0 when the event is set, 1 when ms ran out (negative ms: no limit), -1 when the wait failed.
    virtual int32_t wait(int32_t ms) = 0;
    /// True when the event is set within one millisecond.
    virtual bool tryWait() = 0;
};

/// A manual-reset event, not set when built: once set it stays set until reset.
class win32_signal : public basic_signal {
public:
    void set() override;
    void reset() override;
    int32_t wait(int32_t ms) override;
    bool tryWait() override { return wait(1) == 0; }
    /// True when set, without waiting.
    bool isSet();

private:
    std::mutex _mutex;
    std::condition_variable _cond;
    bool _set = false;
};

/// Reader/writer lock: any number of readers or one writer. Waits return 0 (taken), 1 (time-out) or -1.
class read_wirte_lock {
public:
    read_wirte_lock() = default;
    virtual ~read_wirte_lock() = default;
    read_wirte_lock(const read_wirte_lock&) = delete;
    read_wirte_lock& operator=(const read_wirte_lock&) = delete;

    /// Waits up to ms (negative: no limit) until no writer holds the lock, then counts one more reader.
    virtual int32_t beginRead(int32_t ms);
    /// One reader fewer; the lock is free for a writer only when the last reader has ended.
    virtual void endRead();
    /// Waits up to ms for the readers to end (1 when they do not), then without limit for the
    /// lock to be free of readers and writers, and takes it.
    virtual int32_t beginWrite(int32_t ms);
    /// Releases the writer's hold.
    virtual void endWrite();

    /// Readers holding the lock now (tests and diagnostics).
    int64_t readerCount();

private:
    std::mutex _mutex;
    std::condition_variable _cond;
    int64_t _readers = 0;
    bool _writer = false;
};

/// Scope guard for read_wirte_lock: mode 1 reads, any other mode writes.
class life_read_write_lock {
public:
    life_read_write_lock(read_wirte_lock* lock, int mode);
    virtual ~life_read_write_lock();
    life_read_write_lock(const life_read_write_lock&) = delete;
    life_read_write_lock& operator=(const life_read_write_lock&) = delete;

private:
    read_wirte_lock* _lock;
    int _mode;
};
