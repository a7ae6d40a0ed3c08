#pragma once
// Small helpers shared by the image tests: images from sample grids and back.

#include <cstring>
#include <vector>

#include "image/model/XImage.h"

namespace image_test {

using Grid = std::vector<std::vector<uint32_t>>;

/// Writes sample values (channel 0 of each pixel for multi-channel formats; all channels get
/// value + channel index) into an image of integer samples.
inline void writeGrid(const XImageInfo& image, const Grid& grid) {
    const uint64_t bpc = image.bytesPerChannel(), channels = image.channelCount();
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x)
            for (uint64_t c = 0; c < channels; ++c) {
                uint8_t* p = image.pixelAddress(x, y) + c * bpc;
                const uint32_t v = grid[y][x] + static_cast<uint32_t>(c);
                if (bpc == 1)
                    *p = static_cast<uint8_t>(v);
                else {
                    const uint16_t s = static_cast<uint16_t>(v);
                    std::memcpy(p, &s, 2);
                }
            }
}

/// Channel 0 of every pixel as a grid (integer formats).
inline Grid readGrid(const XImageInfo& image) {
    Grid grid(image.height(), std::vector<uint32_t>(image.width()));
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x) {
            const uint8_t* p = image.pixelAddress(x, y);
            if (image.bytesPerChannel() == 1)
                grid[y][x] = *p;
            else {
                uint16_t s;
                std::memcpy(&s, p, 2);
                grid[y][x] = s;
            }
        }
    return grid;
}

/// An owning image holding the grid.
inline XImage makeImage(const Grid& grid, __XPixelFormat format, bool bottomUp = false) {
    XImage image(__XSizeI{static_cast<int64_t>(grid[0].size()), static_cast<int64_t>(grid.size())}, format,
                 bottomUp);
    if (!image.isEmpty())
        writeGrid(image, grid);
    return image;
}

/// A grid of w x h values, value = 1 + x + 10 y (distinct for small images).
inline Grid counting(int64_t w, int64_t h, uint32_t base = 1) {
    Grid g(h, std::vector<uint32_t>(w));
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            g[y][x] = base + static_cast<uint32_t>(x + 10 * y);
    return g;
}

/// Every byte of the pixels of each row (the padding excluded), in picture order.
/// A w x h grid of one value.
inline Grid constant(int64_t w, int64_t h, uint32_t v) {
    return Grid(h, std::vector<uint32_t>(w, v));
}

inline std::vector<uint8_t> pixelBytes(const XImageInfo& image) {
    std::vector<uint8_t> out;
    const uint64_t row = image.bytesPerPixel() * image.width();
    for (int64_t y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.pixelAddress(0, y);
        out.insert(out.end(), p, p + row);
    }
    return out;
}

} // namespace image_test
