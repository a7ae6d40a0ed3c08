/*
 * Hands out dispatch queues, sends tasks to them, and cuts ranges and rectangles into pieces. The
 * asynchronous short forms end in dispatchTaskOnQueue, while the blocking ones call the queue's
 * dispatchTask themselves. The only state kept here is the map of global queues, guarded by its
 * mutex.
 */
#include "foundation/dispatch/XDispatch.h"
#include "foundation/dispatch/dispatch_pvt.h"

#include <cmath>
#include <map>
#include <mutex>

#include "foundation/thread/XProcessor.h"
#include "foundation/thread/XThread.h"

XDispatchQueueRef getGlobalQueue(XQoS qos) {
    if (qos == XQoS::userInteractive)
        qos = XQoS::userInitiated;
    // A value outside 0 to 3 falls back to utility before it becomes a key, so the map never holds
    // more than four queues.
    if (static_cast<int32_t>(qos) < 0 || static_cast<int32_t>(qos) > 3)
        qos = XQoS::utility;
    // Kept for the life of the process, like the pools under them.
    static std::mutex* mutex = new std::mutex;
    static auto* queues = new std::map<int32_t, XDispatchQueueRef>;
    // Held over both lookup and creation, so that threads asking for a class at the same time get
    // one and the same queue.
    std::lock_guard lock(*mutex);
    XDispatchQueueRef& queue = (*queues)[static_cast<int32_t>(qos)];
    if (!queue)
        queue = std::make_shared<__XDispatchCQueue>(qos, "global", true);
    return queue;
}

XDispatchQueueRef createDispatchQueue(bool concurrent, XQoS qos, const std::string& name) {
    if (concurrent)
        return std::make_shared<__XDispatchCQueue>(qos, name, false);
    return std::make_shared<__XDispatchSQueue>(qos, name);
}

XDispatchTaskStateRef dispatchTaskOnQueue(const XDispatchQueueRef& queue, XDispatchMode mode,
                                          XDispatchTask task) {
    if (!queue)
        return {};
    return queue->dispatchTask(mode, std::move(task));
}

XDispatchTaskStateRef dispatchAsync(const XDispatchQueueRef& queue, XDispatchTask task) {
    return dispatchTaskOnQueue(queue, XDispatchMode::asynchronous, std::move(task));
}

XDispatchTaskStateRef dispatchAsyncGlobal(XQoS qos, XDispatchTask task) {
    return dispatchTaskOnQueue(getGlobalQueue(qos), XDispatchMode::asynchronous, std::move(task));
}

XDispatchTaskStateRef dispatchAsyncCurrentQoS(XDispatchTask task) {
    return dispatchAsyncGlobal(getThreadQoS(), std::move(task));
}

bool dispatchSync(const XDispatchQueueRef& queue, XDispatchTask task) {
    if (!queue)
        return false;
    // Nothing to run (no bands) is no failure; a task without a body is.
    if (!task.isValid())
        return task.iterationCount() == 0;
    // Taken before the task is moved away: a synchronous dispatch returns an empty handle, so this
    // is the only way left to learn of a failure.
    XDispatchTaskStateRef state = task.state();
    queue->dispatchTask(XDispatchMode::synchronous, std::move(task));
    return !state->hasFailed();
}

bool dispatchSyncCurrentQoS(XDispatchTask task) {
    return dispatchSync(getGlobalQueue(getThreadQoS()), std::move(task));
}

void waitSerialQueue(const XDispatchQueueRef& queue) {
    if (!queue)
        return;
    // An empty task queued behind the others: a serial queue runs in order, so its end means the
    // earlier ones have ended. Being a blocking lazy task, it throws when called from a task of
    // the same queue or from a compute task.
    queue->dispatchTask(XDispatchMode::postAndWait,
                        XDispatchTask(XDispatchTaskKind::lazy, "wait serial queue", 1, [] {}));
}

std::vector<XSplitRange> splitRange(uint64_t n, uint64_t m, uint64_t a) {
    std::vector<XSplitRange> ranges;
    if (n == 0)
        return ranges;
    if (m >= n) {
        ranges.push_back({0, n});
        return ranges;
    }
    if (a == 0)
        a = 1;
    uint64_t cores = getCPUTopology().physicalCores;
    if (cores == 0)
        cores = 1;
    // Rounded up, so at least 1 even for m == 0, which keeps the division by t valid. With n =
    // 1000, m = 10, a = 16 and 4 cores, t0 and t are 32, giving 32 ranges, the last of length 8.
    uint64_t t0 = (n + 8 * cores - 1) / (8 * cores);
    uint64_t t = std::max(m, t0);
    t = (t + a - 1) / a * a;
    uint64_t count = (n + t - 1) / t;
    ranges.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        ranges.push_back({i * t, std::min(t, n - i * t)});
    return ranges;
}

std::vector<__XRectI> splitRectIntoBands(const __XRectI& rect, uint64_t budget, bool byRows,
                                         uint64_t alignment) {
    std::vector<__XRectI> bands;
    if (rect.width <= 0 || rect.height <= 0)
        return bands;
    if (alignment == 0)
        alignment = 1;
    const double line = static_cast<double>(byRows ? rect.width : rect.height);
    // Pixels become whole lines, rounded up: a budget of 100000 on rows of 1920 gives 53, and 56
    // with an alignment of 8.
    uint64_t minimum = static_cast<uint64_t>(std::ceil(static_cast<double>(budget) / line));
    minimum = (minimum + alignment - 1) / alignment * alignment;
    const uint64_t extent = static_cast<uint64_t>(byRows ? rect.height : rect.width);
    for (const XSplitRange& r : splitRange(extent, minimum, alignment)) {
        // Ranges start at 0, so the rectangle's own origin is added back.
        int64_t s = static_cast<int64_t>(r.start), l = static_cast<int64_t>(r.length);
        if (byRows)
            bands.push_back({rect.x, rect.y + s, rect.width, l});
        else
            bands.push_back({rect.x + s, rect.y, l, rect.height});
    }
    return bands;
}
