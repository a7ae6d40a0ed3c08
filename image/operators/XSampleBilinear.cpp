// One pixel value at a fractional position of a raw image description.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "image/operators/XImageOperatorScaling.h"

namespace {

/// Mirrors an index into 0..n-1: ..., 1, 0, 0, 1, ..., n-1, n-1, n-2, ...
int64_t mirrorIndex(int64_t i, int64_t n) {
    if (i >= 0 && i < n)
        return i;
    // Negative indices fold onto the positive side first (-1 to 0, -2 to 1), and then every odd
    // period runs backwards. With n = 4, i = 5 gives q = 1, m = 1 and index 2; i = -5 gives k = 4,
    // q = 1, m = 0 and index 3.
    const int64_t k = i >= 0 ? i : -i - 1;
    const int64_t q = k / n, m = k % n;
    return (q & 1) ? n - 1 - m : m;
}

// 8-bit and 16-bit samples both produce uint16_t output, so out needs two bytes per channel even
// for an 8-bit image; float stays float. Samples are read with memcpy, so the corner addresses
// need no alignment.
template <typename T>
void blend(const uint8_t* const corners[4], const float weights[4], uint64_t channels, void* out) {
    if constexpr (std::is_same_v<T, float>) {
        float* o = static_cast<float*>(out);
        for (uint64_t c = 0; c < channels; ++c) {
            float sum = 0.0f;
            for (int i = 0; i < 4; ++i) {
                float s;
                std::memcpy(&s, corners[i] + c * sizeof(float), sizeof s);
                sum += weights[i] * s;
            }
            o[c] = sum;
        }
    } else {
        // Fixed-point weights, with 65535 for 1. Midway between four pixels each is 16383.75,
        // rounded to 16384; four 16-bit samples of 100 sum to 6553600, which shifts back to 100,
        // while four 8-bit ones give 25600.
        uint32_t w[4];
        for (int i = 0; i < 4; ++i)
            w[i] = static_cast<uint32_t>(std::nearbyint(weights[i] * 65535.0f));
        uint16_t* o = static_cast<uint16_t*>(out);
        for (uint64_t c = 0; c < channels; ++c) {
            uint64_t sum = 0;
            for (int i = 0; i < 4; ++i) {
                T s;
                std::memcpy(&s, corners[i] + c * sizeof(T), sizeof s);
                sum += static_cast<uint64_t>(w[i]) * s;
            }
            // 8-bit samples land on a 16-bit scale: (sum + 128) >> 8.
            o[c] = static_cast<uint16_t>(sizeof(T) == 2 ? (sum + 32768) >> 16 : (sum + 128) >> 8);
        }
    }
}

} // namespace

bool sampleBilinear(const __XSizeI& size, __XPixelFormat format, int64_t stride, const void* data,
                    const __XTValue2DF& position, void* out, const void* border) {
    const uint64_t bpc = pixelFormatBytesPerChannel(format), channels = pixelFormatChannelCount(format);
    if (!data || !out || size.width <= 0 || size.height <= 0 || channels == 0 ||
        (bpc != 1 && bpc != 2 && bpc != 4))
        return false;
    const uint64_t bpp = bpc * channels;
    const float x = static_cast<float>(position.x), y = static_cast<float>(position.y);
    // A position without a pixel index (not finite, or beyond any index) reads nothing.
    if (!(std::fabs(x) < 4e18f) || !(std::fabs(y) < 4e18f))
        return false;
    // floor rather than truncation keeps the fraction in range left of zero: x = -0.25 gives
    // columns -1 and 0 with fx = 0.75.
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int64_t xs[2] = {static_cast<int64_t>(fx0), static_cast<int64_t>(fx0) + 1};
    const int64_t ys[2] = {static_cast<int64_t>(fy0), static_cast<int64_t>(fy0) + 1};
    const uint8_t* base = static_cast<const uint8_t*>(data);
    // A non-null border must point to one whole pixel in the image's own format, because blend
    // reads it like any other corner.
    auto address = [&](int64_t cx, int64_t cy) -> const uint8_t* {
        if (border) {
            if (cx < 0 || cx >= size.width || cy < 0 || cy >= size.height)
                return static_cast<const uint8_t*>(border);
        } else {
            cx = mirrorIndex(cx, size.width);
            cy = mirrorIndex(cy, size.height);
        }
        // With a negative stride the last row lies at base: for stride -8 and height 3, row 0 is
        // at base + 16.
        const uint8_t* row = stride >= 0 ? base + stride * cy : base + (-stride) * (size.height - 1 - cy);
        return row + static_cast<uint64_t>(cx) * bpp;
    };
    const uint8_t* corners[4] = {address(xs[0], ys[0]), address(xs[1], ys[0]), address(xs[0], ys[1]),
                                 address(xs[1], ys[1])};
    // Same order as corners; fx = 0.25, fy = 0.5 gives 0.375, 0.125, 0.375, 0.125.
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    if (bpc == 1)
        blend<uint8_t>(corners, weights, channels, out);
    else if (bpc == 2)
        blend<uint16_t>(corners, weights, channels, out);
    else
        blend<float>(corners, weights, channels, out);
    return true;
}
