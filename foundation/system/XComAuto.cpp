// The per-thread initialisation count behind XComAuto.
#include "foundation/system/XComAuto.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "foundation/log/XLog.h"

namespace {
thread_local unsigned tDepth = 0;
thread_local XComThreading tThreading = XComThreading::apartment;

// The kernel's id for the calling thread, so the numbers logged on a mismatch are the ones system
// tools show.
uint64_t threadId() {
    return static_cast<uint64_t>(::syscall(SYS_gettid));
}
} // namespace

XComAuto::XComAuto(XComThreading threading) : _result(XComResult::ok), _thread(threadId()) {
    // Refuses before the count changes: a constructor that throws gets no destructor call, so an
    // increment made earlier would never be balanced.
    if (tDepth > 0 && tThreading != threading)
        throw static_cast<long>(XComResult::changedMode);
    // Only the outermost scope sets the model. The value outlives that scope, which is why the
    // check above also asks for a depth above 0.
    if (tDepth == 0)
        tThreading = threading;
    _result = tDepth == 0 ? XComResult::ok : XComResult::alreadyInitialized;
    ++tDepth;
}

XComAuto::~XComAuto() {
    if (_thread != threadId()) {
        // Another thread's count must not be touched; the making thread keeps its scope open.
        logMessage(XLogLevel::error, "", "XComAuto released on thread %llu, made on thread %llu",
                   static_cast<unsigned long long>(threadId()), static_cast<unsigned long long>(_thread));
        return;
    }
    if (tDepth > 0)
        --tDepth;
}

unsigned XComAuto::depthOnCurrentThread() {
    return tDepth;
}
