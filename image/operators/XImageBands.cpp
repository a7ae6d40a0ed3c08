#include "image/operators/XImageBands.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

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

ScopedBandExtent::ScopedBandExtent(uint64_t extent) : _previous(tForcedExtent) { tForcedExtent = extent; }
ScopedBandExtent::~ScopedBandExtent() { tForcedExtent = _previous; }

std::vector<__XRectI> splitBands(const __XRectI& area, bool byRows, uint64_t alignment) {
    if (area.isEmpty()) return {};
    if (tForcedExtent > 0) return cutFixed(area, byRows, tForcedExtent);
    if (alignment == 0) alignment = 1;
    const double line = static_cast<double>(byRows ? area.width : area.height);
    uint64_t minimum = static_cast<uint64_t>(std::ceil(static_cast<double>(kBandPixelBudget) / line));
    minimum = (minimum + alignment - 1) / alignment * alignment;
    const uint64_t length = static_cast<uint64_t>(byRows ? area.height : area.width);
    if (minimum >= length) return {area};
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    uint64_t thickness = std::max(minimum, (length + 8 * cores - 1) / (8 * cores));
    thickness = (thickness + alignment - 1) / alignment * alignment;
    return cutFixed(area, byRows, thickness);
}

bool runBands(const char* name, const std::vector<__XRectI>& bands, const BandBody& body) {
    if (bands.empty()) return true;
    if (!body) return false;
    std::atomic<bool> failed{false};
    for (uint64_t i = 0; i < bands.size(); ++i) {
        try {
            if (!body(i, bands[i])) failed = true;
        } catch (const std::exception& e) {
            logMessage(XLogLevel::error, "", "[%s[%llu]]band failed: %s", name, static_cast<unsigned long long>(i),
                       e.what());
            failed = true;
        } catch (...) {
            logMessage(XLogLevel::error, "", "[%s[%llu]]band failed", name, static_cast<unsigned long long>(i));
            failed = true;
        }
    }
    return !failed;
}

bool runBandsOver(const char* name, const __XRectI& area, bool byRows, uint64_t alignment, const BandBody& body) {
    if (area.isEmpty()) return true;
    return runBands(name, splitBands(area, byRows, alignment), body);
}

} // namespace image_detail
