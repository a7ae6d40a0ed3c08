#include "imagefile/ImageFileBands.h"

#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/thread/XProcessor.h"

namespace ImageFile::detail {

uint64_t maxBandSlots() {
    uint64_t cores = getCPUTopology().physicalCores;
    return 8 * (cores ? cores : 1);
}

uint64_t countRowBands(int64_t width, int64_t height) {
    if (width < 1 || height < 1)
        return 0;
    return splitRectIntoBands(__XRectI{0, 0, width, height}, 1024, true, 1).size();
}

bool runRowBands(const std::string& name, int64_t width, int64_t height,
                 const std::function<void(int64_t, int64_t, uint64_t)>& body) {
    if (width < 1 || height < 1)
        return false;
    std::vector<__XRectI> bands = splitRectIntoBands(__XRectI{0, 0, width, height}, 1024, true, 1);
    if (bands.empty())
        return false;
    XDispatchTask task(XDispatchTaskKind::compute, name, bands.size());
    task.setBody(XDispatchTask::IndexBody([&](uint64_t i) {
        const __XRectI& r = bands[i];
        body(r.y, r.y + r.height, i);
    }));
    return dispatchSyncCurrentQoS(std::move(task));
}

} // namespace ImageFile::detail
