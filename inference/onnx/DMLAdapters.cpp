#include "inference/onnx/DMLAdapters.h"

#include <algorithm>
#include <mutex>

namespace Sibyls {

const std::vector<DMLAdapter>& getDMLAdapters() {
    static std::mutex mutex;
    static bool built = false;
    static std::vector<DMLAdapter> adapters;
    std::lock_guard<std::mutex> lock(mutex);
    if (built)
        return adapters;
    built = true;
    adapters.reserve(10);
    // No DirectML on this platform: nothing to probe, so every session runs on the CPU.
    rankDMLAdapters(adapters);
    return adapters;
}

void rankDMLAdapters(std::vector<DMLAdapter>& adapters) {
    std::sort(adapters.begin(), adapters.end(), [](const DMLAdapter& a, const DMLAdapter& b) {
        if (a.highPerformance != b.highPerformance)
            return a.highPerformance;
        if (a.dedicatedVideoMemory != b.dedicatedVideoMemory)
            return a.dedicatedVideoMemory > b.dedicatedVideoMemory;
        return a.index < b.index;
    });
}

} // namespace Sibyls
