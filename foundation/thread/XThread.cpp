/*
 * Starts named threads with a priority class and keeps each thread's class and full name in
 * thread-local storage. xthread::start packs body, argument, name and class into a context that
 * threadEntry takes over, applying class and name before the body runs. Handle and thread share
 * one STATE_INFO, so a detached thread can outlive its handle and still record its end.
 */
#include "foundation/thread/XThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "foundation/dispatch/XExceptionBoundary.h"
#include "foundation/text/XFormat.h"

namespace {

thread_local XQoS t_qos = XQoS::utility;

std::string& fullNameSlot() {
    thread_local std::string name;
    return name;
}

struct ThreadContext {
    std::shared_ptr<xthread::STATE_INFO> state;
    xthread::Body body;
    std::shared_ptr<void> argument;
    std::string fullName;
    XQoS qos;
};

void threadEntry(std::unique_ptr<ThreadContext> ctx) {
    setThreadQoS(ctx->qos);
    setCurrentThreadName(ctx->fullName);
    xdispatch_detail::runGuarded([&] { return ctx->fullName; }, [&] { ctx->body(std::move(ctx->argument)); });
    ctx->state->setState(3);
    // The argument's last handle may go with the context, here on this thread.
    ctx.reset();
}

} // namespace

int32_t xthread::STATE_INFO::setState(int32_t value) {
    std::lock_guard lock(_mutex);
    int32_t previous = _state;
    if (value != previous) {
        _state = value;
        _cond.notify_all();
    }
    return previous;
}

int32_t xthread::STATE_INFO::state() const {
    std::lock_guard lock(_mutex);
    return _state;
}

bool xthread::STATE_INFO::waitForState(int32_t value, int64_t ms) {
    std::unique_lock lock(_mutex);
    // Tests for equality, not for having got that far: a wait for 1 is not satisfied by a thread
    // already at 3.
    auto ready = [&] { return _state == value; };
    if (ms < 0) {
        _cond.wait(lock, ready);
        return true;
    }
    return _cond.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

xthread::~xthread() {
    // A moved-from handle is not joinable, so handing one out of start neither detaches the thread
    // nor changes its state.
    if (_thread.joinable())
        detach();
}

xthread xthread::start(XQoS qos, const std::string& name, Body body, std::shared_ptr<void> argument) {
    xthread t;
    t._state = std::make_shared<STATE_INFO>();
    std::string shortName = name;
    // An unnamed thread is called after the low 32 bits of the handle's address: 0x7FFD12345678
    // gives "0x12345678".
    if (shortName.empty())
        shortName = formatString(XLocale::currentLocale(), "0x%X",
                                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(&t) & 0xFFFFFFFFu));
    t._fullName = formatString(XLocale::currentLocale(), "xthread(%s|%s)", shortName, qosName(qos));
    auto ctx = std::make_unique<ThreadContext>(
        ThreadContext{t._state, std::move(body), std::move(argument), t._fullName, qos});
    // Set before the thread exists; afterwards it could overwrite the 3 of a body that has already
    // finished.
    t._state->setState(1);
    // std::thread throws std::system_error(resource_unavailable_try_again) when refused.
    t._thread = std::thread(threadEntry, std::move(ctx));
    return t;
}

void xthread::detach() {
    if (_thread.joinable())
        _thread.detach();
    // If the body ended first, this replaces its 3, so state 2 does not prove that the thread is
    // still running.
    if (_state)
        _state->setState(2);
}

void xthread::join() {
    // Called on the thread itself this returns at once, as a thread cannot join itself.
    if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
        _thread.join();
}

XQoS getThreadQoS() {
    return t_qos;
}

int niceValueForQoS(XQoS qos) {
    switch (qos) {
    case XQoS::background:
        return 10;
    case XQoS::utility:
        return 0;
    case XQoS::userInitiated:
        return -5;
    case XQoS::userInteractive:
        return -10;
    }
    return 0;
}

bool setThreadQoS(XQoS qos, bool niceValueToo) {
    if (static_cast<int32_t>(qos) < 0 || static_cast<int32_t>(qos) > 3)
        qos = XQoS::utility;
    // Recorded before the nice value is considered, so getThreadQoS reports the class even when
    // the nice value is kept or refused.
    t_qos = qos;
    if (!niceValueToo)
        return true;
    // Raising priority needs privileges we usually lack; the class itself is what
    // the dispatch library reads, the nice value only helps the scheduler.
    pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), niceValueForQoS(qos));
    return true;
}

bool setCurrentThreadName(const std::string& fullName) {
    if (fullName.empty())
        return false;
    fullNameSlot() = fullName;
    std::string name = fullName;
    if (name.rfind("xthread(", 0) == 0) {
        // "xthread(loader|x)" has its last bar at 14, so 6 characters from position 8 give
        // "loader"; a bar inside the name itself survives.
        size_t bar = name.rfind('|');
        name = name.substr(8, bar == std::string::npos ? std::string::npos : bar - 8);
    }
    // The system keeps 15 bytes; never cut a UTF-8 sequence in half.
    if (name.size() > 15) {
        // name[n] is the first byte dropped. With 14 ASCII letters and a two-byte character, byte
        // 15 is a continuation byte, so n falls to 14 and the whole character goes.
        size_t n = 15;
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
        name.resize(n);
    }
    (void)::pthread_setname_np(::pthread_self(), name.c_str());
    return true;
}

const std::string& currentThreadFullName() {
    return fullNameSlot();
}
