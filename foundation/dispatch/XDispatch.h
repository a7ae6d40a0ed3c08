#pragma once
// The entry points of the dispatch library: global queues, private queues,
// short forms of dispatch and the band splitting of image areas.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/dispatch/XDispatchQueue.h"
#include "foundation/dispatch/XDispatchTask.h"
#include "foundation/dispatch/XQoS.h"
#include "foundation/geometry/XGeometry.h"

/// One range along an axis: start and length.
struct XSplitRange {
    uint64_t start = 0;
    uint64_t length = 0;
    bool operator==(const XSplitRange&) const = default;
};

/// The global concurrent queue of a class (userInteractive is served by the userInitiated queue).
XDispatchQueueRef getGlobalQueue(XQoS qos);
/// A new private queue: concurrent or serial, of a class, with a name ("" allowed).
XDispatchQueueRef createDispatchQueue(bool concurrent, XQoS qos, const std::string& name);
/// queue->dispatchTask(mode, task); an empty queue handle gives an empty state handle.
XDispatchTaskStateRef dispatchTaskOnQueue(const XDispatchQueueRef& queue, XDispatchMode mode,
                                          XDispatchTask task);
/// Posts the task on the queue and returns its state at once (empty for an invalid task).
XDispatchTaskStateRef dispatchAsync(const XDispatchQueueRef& queue, XDispatchTask task);
/// Posts the task on the global queue of a class.
XDispatchTaskStateRef dispatchAsyncGlobal(XQoS qos, XDispatchTask task);
/// Posts the task on the global queue of the calling thread's class.
XDispatchTaskStateRef dispatchAsyncCurrentQoS(XDispatchTask task);
/// Runs the task on the global queue of the calling thread's class, the caller taking part, and returns
/// when it has ended: true when every iteration ran without an exception (or the count is 0), false when
/// one failed or the task has no body. Throws std::runtime_error for a dispatch that could dead-lock (a band
/// dispatching synchronously on its own queue, a lazy task inside a compute task).
bool dispatchSyncCurrentQoS(XDispatchTask task);
/// Runs the task on a queue in a blocking mode and reports as dispatchSyncCurrentQoS does.
bool dispatchSync(const XDispatchQueueRef& queue, XDispatchTask task);
/// Returns once everything queued before on that serial queue has run.
void waitSerialQueue(const XDispatchQueueRef& queue);

/// Cuts a rectangle into bands of at least budget pixels (rows or columns, extents a multiple of
/// alignment), about eight per physical core at most; empty for an empty rectangle.
std::vector<__XRectI> splitRectIntoBands(const __XRectI& rect, uint64_t budget, bool byRows,
                                         uint64_t alignment);
/// Cuts 0..length-1 into ranges of at least minimum (a multiple of alignment) and about eight per core.
std::vector<XSplitRange> splitRange(uint64_t length, uint64_t minimum, uint64_t alignment);
