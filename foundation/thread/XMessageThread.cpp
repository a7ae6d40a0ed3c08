/*
 * Runs a body on a system thread behind a start/stop handshake and gives that thread a message
 * queue. start creates the thread, which waits in _entry until signalStart lets it into run or a
 * stop request ends it first; _threadEnding then closes the queue and _finished reports the end.
 * _queueMutex guards the queue and its open flag together, while thread id, end flag and exit code
 * are atomics that other threads may read.
 */
#include "foundation/thread/XMessageThread.h"

#include <chrono>
#include <memory>

#include "foundation/log/XLog.h"
#include "foundation/thread/XThread.h"

namespace GS_THREAD {

namespace {
std::atomic<uint32_t> g_nextThreadId{1};
}

bool basic_thread::start(void* argument, XQoS qos) {
    if (isRunning())
        return false;
    _start.reset();
    _stop.reset();
    _finished.reset();
    // The record belongs to _entry once the thread exists; when createThread fails it is still
    // ours and is deleted here.
    auto* record = new EntryRecord{this, argument};
    if (!createThread(record, qos)) {
        delete record;
        return false;
    }
    return true;
}

void basic_thread::signalStart() {
    _start.set();
}

bool basic_thread::isRunning() {
    return _start.tryWait() && !_finished.tryWait();
}

void basic_thread::stop() {
    if (!isRunning())
        return;
    _stop.set();
    _finished.wait(-1);
}

int32_t basic_thread::_entry(EntryRecord* record) {
    std::unique_ptr<EntryRecord> owned(record);
    basic_thread* self = owned->thread;
    int32_t code = 0;
    // The owner prepares what the thread needs between start and signalStart.
    for (;;) {
        if (self->_start.wait(1) == 0) {
            code = self->run(owned->argument);
            break;
        }
        if (self->_stop.wait(1) == 0) {
            // A start signalled just before the stop still runs the body, which then
            // sees the stop request and ends by itself.
            if (self->_start.tryWait())
                code = self->run(owned->argument);
            break;
        }
    }
    self->_threadEnding(code);
    // Read before _finished is set, because a waiter released by it may destroy this object at
    // once.
    bool deleteSelf = self->_deleteWhenDone;
    self->_finished.set();
    if (deleteSelf)
        delete self;
    return code;
}

win32_thread::~win32_thread() {
    if (_thread.joinable() && _thread.get_id() == std::this_thread::get_id()) {
        // Destroyed by its own thread (delete-when-done): nobody is left to wait for it.
        _thread.detach();
        return;
    }
    if (_thread.joinable() && !_ended.load())
        _stop.set();
    _join();
}

bool win32_thread::isRunning() {
    // Unlike the base version this counts from creation, so a thread still waiting for signalStart
    // can be stopped and a second start is refused.
    return _thread.joinable() && !_ended.load();
}

void win32_thread::_join() {
    if (_thread.joinable())
        _thread.join();
    _threadId = 0;
}

void win32_thread::stop() {
    if (isRunning())
        _stop.set();
    // A thread that stops itself only gets the request; joining itself could never succeed.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _join();
}

void win32_thread::kill() {
    // Threads hold locks, files and folder watches; ending one from outside would leak or
    // corrupt them. It is asked to stop like any other.
    if (isRunning())
        logMessage(XLogLevel::warning, "", "thread %u asked to stop instead of being killed", threadId());
    stop();
}

bool win32_thread::createThread(EntryRecord* record, XQoS qos) {
    // An ended thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the program.
    if (_thread.joinable())
        _join();
    // Cleared before the thread exists; done later, it could wipe out the true set by a body that
    // ends quickly.
    _ended = false;
    {
        std::lock_guard lock(_queueMutex);
        _queue.clear();
        _queueOpen = true; // messages posted right after start must reach the thread
    }
    try {
        _thread = std::thread([record, qos, niceValueToo = !_keepNiceValue] {
            setThreadQoS(qos, niceValueToo);
            setCurrentThreadName("GS_THREAD");
            basic_thread::_entry(record);
        });
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "cannot start thread: %s", e.what());
        std::lock_guard lock(_queueMutex);
        _queueOpen = false;
        return false;
    }
    _threadId = g_nextThreadId.fetch_add(1);
    return true;
}

void win32_thread::_threadEnding(int32_t exitCode) {
    _exitCode = exitCode;
    {
        // Closing and clearing under one lock means a post either lands before the clear and is
        // dropped, or returns false.
        std::lock_guard lock(_queueMutex);
        _queueOpen = false;
        _queue.clear();
    }
    // Set after the exit code, so whoever sees the end also finds the code.
    _ended = true;
}

bool win32_thread::postMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!_thread.joinable() || _threadId.load() == 0)
        return false;
    {
        std::lock_guard lock(_queueMutex);
        if (!_queueOpen)
            return false;
        _queue.push_back({message, wParam, lParam});
    }
    _queueCond.notify_all();
    return true;
}

bool win32_thread::peekMessage(XThreadMessage& out, uint32_t first, uint32_t last, bool remove) {
    std::lock_guard lock(_queueMutex);
    // Oldest first: with 3, 7, 8 queued, the range 5..9 yields 7 and leaves 3 and 8 in order.
    for (auto it = _queue.begin(); it != _queue.end(); ++it) {
        if ((first != 0 || last != 0) && (it->message < first || it->message > last))
            continue;
        out = *it;
        if (remove)
            _queue.erase(it);
        return true;
    }
    return false;
}

int32_t win32_thread::waitMessage(int32_t ms) {
    std::unique_lock lock(_queueMutex);
    // Any message satisfies this, even one that the caller's peekMessage range would skip.
    auto ready = [this] { return !_queue.empty(); };
    if (ms < 0) {
        _queueCond.wait(lock, ready);
        return 0;
    }
    return _queueCond.wait_for(lock, std::chrono::milliseconds(ms), ready) ? 0 : 1;
}

} // namespace GS_THREAD
