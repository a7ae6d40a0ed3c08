/*
 * Fills images with repeatable random samples and computes the blur result that tests can compare
 * against. The bytes per channel alone decide how a sample is read or written: 1 and 2 are
 * unsigned integers, anything else a 4-byte float. The reference filters each needed row, rounds
 * it to the image's depth, then filters the columns of those rounded rows and rounds again.
 */
#pragma once
// Sample access and a slow double-precision reference of the recursive blur, shared by the blur
// and local-histogram tests.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/model/XImage.h"
#include "image/operators/XGaussianBlurPass.h"

namespace blur_test {

// Copies wider samples out with memcpy, so the address need not be aligned for their type.
// Coordinates and channel are not checked here.
inline double sample(const XImageInfo& image, int64_t x, int64_t y, uint64_t ch) {
    const uint8_t* p = image.pixelAddress(x, y) + ch * image.bytesPerChannel();
    switch (image.bytesPerChannel()) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

inline void setSample(const XImageInfo& image, int64_t x, int64_t y, uint64_t ch, double value) {
    uint8_t* p = image.pixelAddress(x, y) + ch * image.bytesPerChannel();
    switch (image.bytesPerChannel()) {
    case 1:
        *p = static_cast<uint8_t>(value);
        break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    default: {
        const float v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
    }
    }
}

/// Random samples over the depth's range.
inline void fillRandom(const XImageInfo& image, uint32_t seed) {
    std::mt19937 rng(seed);
    const double top = image.bytesPerChannel() == 1 ? 255 : image.bytesPerChannel() == 2 ? 65535 : 1.0;
    std::uniform_real_distribution<double> dist(0, top);
    for (int64_t y = 0; y < image.height(); ++y)
        for (int64_t x = 0; x < image.width(); ++x)
            for (uint64_t c = 0; c < image.channelCount(); ++c) {
                double v = dist(rng);
                // Integer depths get whole numbers, so the cast in setSample loses nothing; float
                // samples keep their fraction.
                if (top > 1)
                    v = std::floor(v);
                setSample(image, x, y, c, v);
            }
}

/// Rounds a filtered value to the depth as the blur stores it.
inline double quantise(double v, uint64_t depth) {
    if (depth == 4)
        return static_cast<float>(v);
    const double top = depth == 1 ? 255 : 65535;
    // Clamping comes first, so overshoot ends at 0 or top; in the default rounding mode ties go to
    // even, 2.5 to 2.
    return std::nearbyint(std::clamp(v, 0.0, top));
}

/// The recursion along one line: x(n) gives the (edge-extended) signal; returns y[ax .. ax+n-1].
template <class Signal>
std::vector<double> filterLine(const Signal& x, int64_t ax, int64_t n,
                               const image_detail::FGBCoefficients& k) {
    // The end is not clamped to the signal, so x must answer indices from s - 3 to e - 1. With ax
    // 10, n 4 and margin 5, s is 5 and e is 22.
    const int64_t s = std::max<int64_t>(0, ax - k.margin), e = ax + n + k.margin + 3;
    std::vector<double> w(static_cast<size_t>(e - s + 3));
    // Shifts signal positions so that s - 3 lands at index 0, leaving room for the three start
    // values.
    auto at = [&](int64_t i) -> double& { return w[static_cast<size_t>(i - (s - 3))]; };
    for (int64_t i = s - 3; i < s; ++i)
        at(i) = x(i);
    for (int64_t i = s; i < e; ++i)
        at(i) = ((k.B * x(i) + k.b1 * at(i - 1)) + k.b2 * at(i - 2)) + k.b3 * at(i - 3);
    // Runs in place: at(i) still holds the forward result while the three to its right are already
    // final. The last three forward values, e - 3 to e - 1, start this pass.
    for (int64_t i = e - 4; i >= ax; --i)
        at(i) = ((k.B * at(i) + k.b1 * at(i + 1)) + k.b2 * at(i + 2)) + k.b3 * at(i + 3);
    std::vector<double> out(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j)
        out[static_cast<size_t>(j)] = at(ax + j);
    return out;
}

/// Slow reference of the whole blur: [channel][y][x] of the rectangle, quantised like the blur.
inline std::vector<std::vector<std::vector<double>>> referenceBlur(const XImageInfo& src, const __XRectI& r,
                                                                   double radius, bool singlePrecision) {
    const auto k = image_detail::fgbCoefficients(radius, singlePrecision);
    const uint64_t depth = src.bytesPerChannel();
    const int64_t y0 = std::max<int64_t>(0, r.y - k.margin);
    const int64_t y1 = std::min<int64_t>(src.height(), r.y + r.height + k.margin);
    std::vector<std::vector<std::vector<double>>> out(src.channelCount());
    for (uint64_t c = 0; c < src.channelCount(); ++c) {
        std::vector<std::vector<double>> inter(static_cast<size_t>(y1 - y0));
        for (int64_t row = y0; row < y1; ++row) {
            auto line = filterLine(
                [&](int64_t i) { return sample(src, std::clamp<int64_t>(i, 0, src.width() - 1), row, c); },
                r.x, r.width, k);
            // Rounding between the passes matters: in 8 bits, 100.4 enters the column pass as 100.
            for (double& v : line)
                v = quantise(v, depth);
            inter[static_cast<size_t>(row - y0)] = line;
        }
        out[c].assign(static_cast<size_t>(r.height), std::vector<double>(static_cast<size_t>(r.width)));
        for (int64_t i = 0; i < r.width; ++i) {
            auto line = filterLine(
                [&](int64_t n) {
                    // Indices count from y0, and beyond the kept rows the first or last one
                    // repeats, even where the image itself goes on.
                    return inter[static_cast<size_t>(std::clamp<int64_t>(n, 0, y1 - y0 - 1))]
                                [static_cast<size_t>(i)];
                },
                r.y - y0, r.height, k);
            for (int64_t j = 0; j < r.height; ++j)
                out[c][static_cast<size_t>(j)][static_cast<size_t>(i)] =
                    quantise(line[static_cast<size_t>(j)], depth);
        }
    }
    return out;
}

} // namespace blur_test
