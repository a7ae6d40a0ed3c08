#include "image/operators/XImageBands.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"

namespace image_detail {
namespace {
thread_local uint64_t tForcedExtent = 0;

std::vector<__XRectI> cutFixed(const __XRectI& area, bool byRows, uint64_t extent) {
    std::vector<__XRectI> bands;
    const int64_t length = byRows ? area.height : area.width;
    for (int64_t start = 0; start < length; start += static_cast<int64_t>(extent)) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(extent), length - start);
        bands.push_back(byRows ? __XRectI{area.x, area.y + start, area.width, n}
                               : __XRectI{area.x + start, area.y, n, area.height});
    }
    return bands;
}
} // namespace

ScopedBandExtent::ScopedBandExtent(uint64_t extent) : _previous(tForcedExtent) {
    tForcedExtent = extent;
}
ScopedBandExtent::~ScopedBandExtent() {
    tForcedExtent = _previous;
}

std::vector<__XRectI> splitBands(const __XRectI& area, bool byRows, uint64_t alignment) {
    if (area.isEmpty())
        return {};
    if (tForcedExtent > 0)
        return cutFixed(area, byRows, tForcedExtent);
    return splitRectIntoBands(area, kBandPixelBudget, byRows, alignment == 0 ? 1 : alignment);
}

bool runBands(const char* name, const std::vector<__XRectI>& bands, const BandBody& body) {
    if (bands.empty())
        return true;
    if (!body)
        return false;
    // A band that throws is logged by the task's exception boundary and fails the dispatch;
    // a band that answers false is counted here.
    std::atomic<bool> failed{false};
    XDispatchTask task(XDispatchTaskKind::compute, name ? name : "", bands.size());
    task.setBody(XDispatchTask::IndexBody([&](uint64_t i) {
        if (!body(i, bands[i]))
            failed = true;
    }));
    bool ran = false;
    try {
        ran = dispatchSyncCurrentQoS(std::move(task));
    } catch (const std::exception& e) {
        logMessage(XLogLevel::error, "", "[%s]band dispatch refused: %s", name ? name : "", e.what());
        return false;
    }
    return ran && !failed;
}

bool runBandsOver(const char* name, const __XRectI& area, bool byRows, uint64_t alignment,
                  const BandBody& body) {
    if (area.isEmpty())
        return true;
    return runBands(name, splitBands(area, byRows, alignment), body);
}

} // namespace image_detail
