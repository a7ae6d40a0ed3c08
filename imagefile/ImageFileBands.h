#pragma once
// Private to the image-file layer: running a per-row-band body over an image
// area on the dispatch pool and waiting for it.

#include <cstdint>
#include <functional>
#include <string>

namespace ImageFile::detail {

/// Runs body(firstRow, endRow, bandIndex) for row bands of about 1024 pixels covering
/// rows 0..height-1 of a width-wide area, in parallel, and waits. The band count is never
/// above 8 x the core count. False when the area is empty or a band threw.
bool runRowBands(const std::string& name, int64_t width, int64_t height,
                 const std::function<void(int64_t, int64_t, uint64_t)>& body);

/// The number of bands runRowBands uses at most (8 x the core count): the size of per-band slots.
uint64_t maxBandSlots();

/// Round to nearest, halves away from zero (what the callers' tables and sizes are specified with).
inline double roundHalfAway(double v) {
    return v < 0 ? -static_cast<double>(static_cast<int64_t>(-v + 0.5)) : static_cast<double>(static_cast<int64_t>(v + 0.5));
}

} // namespace ImageFile::detail
