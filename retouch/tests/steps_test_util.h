#pragma once
// Small images and comparisons shared by the retouch-step tests.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "retouch/steps/RetouchTiles.h"

namespace steps_test {

/// A BGR16 image whose pixel (x, y) has the red, green, blue of colour(x, y, rgb).
template <typename F> XImage makeImage(int64_t w, int64_t h, F colour) {
    XImage img({w, h}, XPixelFormats::BGR16);
    for (int64_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
        for (int64_t x = 0; x < w; ++x) {
            uint16_t rgb[3];
            colour(x, y, rgb);
            row[3 * x] = rgb[2];
            row[3 * x + 1] = rgb[1];
            row[3 * x + 2] = rgb[0];
        }
    }
    return img;
}

/// A skin-like test picture: a warm base with pseudo-random pore noise and a few reddish blotches.
/// A runner that runs the job with a fixed tile edge.
inline RetouchJobRunner edgeRunner(uint64_t edge) {
    return [edge](const char*, uint64_t, const RetouchJob& job) { return job(edge); };
}

inline XImage skinPicture(int64_t w, int64_t h) {
    return makeImage(w, h, [](int64_t x, int64_t y, uint16_t* rgb) {
        const uint32_t hash = static_cast<uint32_t>(x * 73856093u ^ y * 19349663u) * 2654435761u;
        const int noise = static_cast<int>(hash >> 22) - 512; // -512 .. 511
        const bool blotch = ((x / 23) + (y / 17)) % 5 == 0;
        const int shade = static_cast<int>((x + y) * 40);
        rgb[0] =
            static_cast<uint16_t>(std::clamp(46000 + shade / 4 + 6 * noise + (blotch ? 6000 : 0), 0, 65535));
        rgb[1] =
            static_cast<uint16_t>(std::clamp(33000 + shade / 4 + 5 * noise - (blotch ? 3000 : 0), 0, 65535));
        rgb[2] = static_cast<uint16_t>(std::clamp(27000 + shade / 4 + 5 * noise, 0, 65535));
    });
}

/// A copy of the pixels (same format and size).
inline XImage copyOf(const XImageInfo& image) {
    XImage out(image.size(), image.pixelFormat());
    image.copyTo(out);
    return out;
}

/// An image of the size and format filled with one byte value.
inline XImage garbage(const XImageInfo& like) {
    XImage out(like.size(), like.pixelFormat());
    for (int64_t y = 0; y < out.height(); ++y)
        std::fill_n(out.pixelAddress(0, y), out.width() * static_cast<int64_t>(out.bytesPerPixel()),
                    uint8_t(0x5a));
    return out;
}

/// True when both images hold the same bytes.
inline bool sameBytes(const XImageInfo& a, const XImageInfo& b) {
    if (!(a.size() == b.size()) || a.pixelFormat() != b.pixelFormat())
        return false;
    const size_t n = static_cast<size_t>(a.width()) * a.bytesPerPixel();
    for (int64_t y = 0; y < a.height(); ++y)
        if (!std::equal(a.pixelAddress(0, y), a.pixelAddress(0, y) + n, b.pixelAddress(0, y)))
            return false;
    return true;
}

/// Largest difference of any 16-bit sample.
inline int maxDifference(const XImageInfo& a, const XImageInfo& b) {
    int worst = 0;
    const int64_t n = a.width() * static_cast<int64_t>(a.channelCount());
    for (int64_t y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const uint16_t*>(a.pixelAddress(0, y));
        const auto* q = reinterpret_cast<const uint16_t*>(b.pixelAddress(0, y));
        for (int64_t i = 0; i < n; ++i)
            worst = std::max(worst, std::abs(int(p[i]) - int(q[i])));
    }
    return worst;
}

/// Sample c of pixel (x, y) of a 16-bit image.
inline uint16_t sample(const XImageInfo& image, int64_t x, int64_t y, int c) {
    return reinterpret_cast<const uint16_t*>(image.pixelAddress(x, y))[c];
}

/// A PNG file as a 16-bit BGR image (8-bit samples widened by 257); empty when it cannot be read.
inline XImage readPNG16(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return XImage();
    png.format = PNG_FORMAT_BGR;
    XImage rgb8({static_cast<int64_t>(png.width), static_cast<int64_t>(png.height)}, XPixelFormats::RGB8);
    if (rgb8.isEmpty() || !png_image_finish_read(&png, nullptr, rgb8.pixels(),
                                                 static_cast<png_int_32>(rgb8.stride()), nullptr)) {
        png_image_free(&png);
        return XImage();
    }
    XImage out(rgb8.size(), XPixelFormats::BGR16);
    for (int64_t y = 0; y < out.height(); ++y) {
        const uint8_t* s = rgb8.pixelAddress(0, y);
        auto* d = reinterpret_cast<uint16_t*>(out.pixelAddress(0, y));
        for (int64_t i = 0; i < out.width() * 3; ++i)
            d[i] = static_cast<uint16_t>(s[i] * 257);
    }
    return out;
}

} // namespace steps_test
