#pragma once
// Threads with a start/stop hand-shake and a message queue of their own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/dispatch/XQoS.h"
#include "foundation/thread/XLock.h"

/// One thread message: a number and two parameters.
struct XThreadMessage {
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

namespace GS_THREAD {

/// A thread run by its owner: start, then signalStart lets run() begin; stop asks run() to return.
class basic_thread {
public:
    basic_thread() = default;
    virtual ~basic_thread() = default;
    basic_thread(const basic_thread&) = delete;
    basic_thread& operator=(const basic_thread&) = delete;

    /// Starts the system thread at the class's priority; it waits for signalStart. False when it cannot
    /// start.
    bool start(void* argument, XQoS qos);
    /// Lets the started thread enter run().
    void signalStart();
    /// True when run() has been allowed to begin and the thread has not finished.
    virtual bool isRunning();
    /// Sets the stop event and waits until the thread has finished.
    virtual void stop();
    /// Ends the thread; implementations stop it cooperatively.
    virtual void kill() = 0;
    /// Makes the thread destroy this object when it ends (objects built with new only).
    void setDeleteWhenDone(bool value) { _deleteWhenDone = value; }
    /// Makes the next start set only the thread's class: it keeps the nice value of the thread that starts
    /// it. For a thread that starts other programs, which take its nice value with them.
    void keepNiceValue(bool value) { _keepNiceValue = value; }
    /// True once stop was asked for (a run step's check).
    bool stopRequested() { return _stop.tryWait(); }
    /// The stop event, for run steps that wait on it.
    win32_signal& stopEvent() { return _stop; }

protected:
    /// What the system thread gets: this object and the argument given to start.
    struct EntryRecord {
        basic_thread* thread;
        void* argument;
    };
    virtual bool createThread(EntryRecord* record, XQoS qos) = 0;
    /// The work; watches the stop event and returns the exit code. The base does nothing and returns 0.
    virtual int32_t run(void* /*argument*/) { return 0; }
    /// Called on the thread just before it reports itself finished.
    virtual void _threadEnding(int32_t /*exitCode*/) {}
    /// The entry routine every system thread of this family runs; returns the exit code.
    static int32_t _entry(EntryRecord* record);

    win32_signal _start;
    win32_signal _stop;
    win32_signal _finished;
    bool _deleteWhenDone = false;
    bool _keepNiceValue = false;
};

/// A basic_thread over a system thread, with its own message queue.
class win32_thread : public basic_thread {
public:
    win32_thread() = default;
    /// Stops a running thread (cooperatively) and waits for it. Subclasses whose run() uses their own
    /// members must stop the thread in their own destructor.
    ~win32_thread() override;

    bool isRunning() override;
    void stop() override;
    /// Nothing is killed: asks the thread to stop and waits for it, as stop does.
    void kill() override;
    /// Queues a message for the thread; false before start, after the end, or without a thread.
    bool postMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    /// On the thread: takes (or, without remove, copies) the first message numbered first..last
    /// (both 0: any); false when there is none.
    bool peekMessage(XThreadMessage& out, uint32_t first = 0, uint32_t last = 0, bool remove = true);
    /// On the thread: waits up to ms (negative: no limit) for a message; 0 one is waiting, 1 time-out.
    int32_t waitMessage(int32_t ms);
    /// The framework's number of the thread (0 when none).
    uint32_t threadId() const { return _threadId.load(); }
    /// The exit code of the last run (valid once finished).
    int32_t exitCode() const { return _exitCode.load(); }

protected:
    bool createThread(EntryRecord* record, XQoS qos) override;
    void _threadEnding(int32_t exitCode) override;

private:
    void _join();

    std::thread _thread;
    std::atomic<uint32_t> _threadId{0};
    std::atomic<bool> _ended{false};
    std::atomic<int32_t> _exitCode{0};
    std::mutex _queueMutex;
    std::condition_variable _queueCond;
    std::deque<XThreadMessage> _queue;
    bool _queueOpen = false;
};

} // namespace GS_THREAD
