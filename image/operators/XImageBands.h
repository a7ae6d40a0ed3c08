#pragma once
// Band dispatch shared by the image operators and the band utilities: an area
// is cut into bands, and one compute task with one iteration per band runs on
// the global queue of the calling thread's priority class while the caller
// takes part and waits. For implementers of image operations only.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/geometry/XGeometry.h"

namespace image_detail {

/// Pixels every band holds at least.
constexpr uint64_t kBandPixelBudget = 1024;

/// Work of one band: (band index, band rectangle) -> false when the band failed.
using BandBody = std::function<bool(uint64_t, const __XRectI&)>;

/// Cuts the area into row (or column) bands of at least kBandPixelBudget pixels, extents aligned.
std::vector<__XRectI> splitBands(const __XRectI& area, bool byRows, uint64_t alignment);

/// Runs one compute task named `name` with one iteration per band and waits for all of them.
/// False when a band returned false or threw, or the dispatch was refused; every failure is logged.
bool runBands(const char* name, const std::vector<__XRectI>& bands, const BandBody& body);

/// splitBands then runBands; an empty area runs nothing and succeeds.
bool runBandsOver(const char* name, const __XRectI& area, bool byRows, uint64_t alignment,
                  const BandBody& body);

/// For tests: while alive, bands made on this thread have exactly this extent (rows or columns;
/// the last band may be shorter), so the same work can be run as one band and as many.
class ScopedBandExtent {
public:
    explicit ScopedBandExtent(uint64_t extent);
    ~ScopedBandExtent();
    ScopedBandExtent(const ScopedBandExtent&) = delete;
    ScopedBandExtent& operator=(const ScopedBandExtent&) = delete;

private:
    uint64_t _previous;
};

} // namespace image_detail
