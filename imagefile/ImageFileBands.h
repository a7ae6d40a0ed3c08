#pragma once
// Private to the image-file layer: running a per-row-band body over an image
// area through the band runner and waiting for it.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace ImageFile::detail {

/// Runs body(firstRow, endRow, bandIndex) for the row bands of the band runner covering rows
/// 0..height-1 of a width-wide area and waits (image_detail::runBands: its band budget, its
/// failure rule). False when the area is empty or a band failed.
bool runRowBands(const std::string& name, int64_t width, int64_t height,
                 const std::function<void(int64_t, int64_t, uint64_t)>& body);

/// The number of bands runRowBands cuts that area into (the same every time for the same area on
/// the same thread): the size of per-band slots.
uint64_t countRowBands(int64_t width, int64_t height);

/// Round to nearest, halves away from zero (what the callers' tables and sizes are specified with).
inline double roundHalfAway(double v) {
    return v < 0 ? -static_cast<double>(static_cast<int64_t>(-v + 0.5))
                 : static_cast<double>(static_cast<int64_t>(v + 0.5));
}

} // namespace ImageFile::detail

namespace ImageFile::detail {

/// The size that fits (w, h) into (maxW, maxH) keeping the aspect: each side times the smaller
/// ratio, rounded half away from zero, at least 1. Unchanged when it already fits.
inline void fitSize(int64_t w, int64_t h, int64_t maxW, int64_t maxH, int64_t& outW, int64_t& outH) {
    outW = w;
    outH = h;
    if (w <= maxW && h <= maxH)
        return;
    double scale = std::min(double(maxW) / double(w), double(maxH) / double(h));
    outW = std::max<int64_t>(1, static_cast<int64_t>(roundHalfAway(double(w) * scale)));
    outH = std::max<int64_t>(1, static_cast<int64_t>(roundHalfAway(double(h) * scale)));
}

} // namespace ImageFile::detail
