// The dither kernel: a light triangular noise tied to the pixel's place in
// the whole source image, moving each channel three quarters of the way to a
// dithered 8-bit value; it writes 8-bit rows. The noise is
// frac(sin(12.9898 (qx/3 + k/3) + 78.233 qy) x 43758.5469); the sine of the
// sum is taken from per-column and per-row sines and cosines made in double
// precision, so a pixel costs a few multiplications instead of three sines.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/EffectKernels.h"

namespace ImageProcess::D2D {

namespace {

std::atomic<KernelPath> gPath{KernelPath::automatic};

bool useAvx2() {
    const KernelPath p = gPath.load();
    if (p == KernelPath::scalar)
        return false;
    if (p == KernelPath::avx2)
        return kernelHasAvx2();
    return kernelHasAvx2();
}

const DitherConstants& constantsOf(const draw::KernelInput& in) {
    static const DitherConstants none;
    if (in.constantSize < sizeof(DitherConstants))
        return none;
    return *reinterpret_cast<const DitherConstants*>(in.constants);
}

/// A size of 0 (never set) would make the noise undefined; it counts as 1.
double sizeOr1(float v) {
    return v > 0 ? static_cast<double>(v) : 1.0;
}

/// The per-column sines and cosines of one run of columns; kept per worker while the columns stay.
struct ColumnCache {
    int32_t x0 = 0;
    uint32_t count = 0;
    float offset = 0, size = 0;
    std::vector<float> sinA[3], cosA[3];
    bool valid = false;

    kernel_detail::DitherColumns get(int32_t x, uint32_t n, float off, float sz) {
        if (!valid || x != x0 || n != count || off != offset || sz != size) {
            x0 = x;
            count = n;
            offset = off;
            size = sz;
            valid = true;
            const double s = sizeOr1(sz);
            for (int k = 0; k < 3; ++k) {
                sinA[k].resize(n);
                cosA[k].resize(n);
                for (uint32_t i = 0; i < n; ++i) {
                    const double qx = ((x + static_cast<double>(i) + 0.5) + off) / s;
                    const double a = 12.9898 * (qx / 3.0 + k / 3.0);
                    sinA[k][i] = static_cast<float>(std::sin(a));
                    cosA[k][i] = static_cast<float>(std::cos(a));
                }
            }
        }
        return {{sinA[0].data(), sinA[1].data(), sinA[2].data()},
                {cosA[0].data(), cosA[1].data(), cosA[2].data()}};
    }
};
thread_local ColumnCache tColumns;

constexpr uint32_t kChunk = 256;

/// Reads `count` pixels of a format into planar R, G, B and alpha in 0..1.
template <draw::KernelFormat F>
void toPlanar(const void* in, uint32_t from, uint32_t count, float* c[3], float* a) {
    if constexpr (F == draw::KernelFormat::rgba16) {
        const auto* p = static_cast<const uint16_t*>(in) + 4 * static_cast<size_t>(from);
        for (uint32_t i = 0; i < count; ++i) {
            c[0][i] = p[4 * i + 0] * (1.0f / 65535.0f);
            c[1][i] = p[4 * i + 1] * (1.0f / 65535.0f);
            c[2][i] = p[4 * i + 2] * (1.0f / 65535.0f);
            a[i] = p[4 * i + 3] * (1.0f / 65535.0f);
        }
    } else if constexpr (F == draw::KernelFormat::rgbaFloat) {
        const auto* p = static_cast<const float*>(in) + 4 * static_cast<size_t>(from);
        for (uint32_t i = 0; i < count; ++i) {
            c[0][i] = p[4 * i + 0];
            c[1][i] = p[4 * i + 1];
            c[2][i] = p[4 * i + 2];
            a[i] = p[4 * i + 3];
        }
    } else {
        const auto* p = static_cast<const uint8_t*>(in) + 4 * static_cast<size_t>(from);
        for (uint32_t i = 0; i < count; ++i) {
            c[0][i] = p[4 * i + 2] * (1.0f / 255.0f);
            c[1][i] = p[4 * i + 1] * (1.0f / 255.0f);
            c[2][i] = p[4 * i + 0] * (1.0f / 255.0f);
            a[i] = p[4 * i + 3] * (1.0f / 255.0f);
        }
    }
}

template <draw::KernelFormat F> void ditherRow(const draw::KernelInput& input, const draw::KernelRun& run) {
    const DitherConstants& k = constantsOf(input);
    const kernel_detail::DitherColumns cols = tColumns.get(run.x, run.count, k.offsetInSrc[0], k.srcSize[0]);
    const double qy = ((run.y + 0.5) + k.offsetInSrc[1]) / sizeOr1(k.srcSize[1]);
    const double b = 78.233 * qy;
    const auto sinB = static_cast<float>(std::sin(b)), cosB = static_cast<float>(std::cos(b));
    const bool avx2 = useAvx2();
    alignas(32) float planes[3][kChunk];
    alignas(32) float alpha[kChunk];
    float* c[3] = {planes[0], planes[1], planes[2]};
    auto* out = static_cast<uint8_t*>(run.out);
    for (uint32_t from = 0; from < run.count; from += kChunk) {
        const uint32_t n = std::min(kChunk, run.count - from);
        toPlanar<F>(run.in, from, n, c, alpha);
        const kernel_detail::DitherColumns part{
            {cols.sinA[0] + from, cols.sinA[1] + from, cols.sinA[2] + from},
            {cols.cosA[0] + from, cols.cosA[1] + from, cols.cosA[2] + from}};
        const float* const cc[3] = {c[0], c[1], c[2]};
        if (avx2)
            kernel_detail::ditherRunAvx2(cc, alpha, part, sinB, cosB, n, out + 4 * static_cast<size_t>(from));
        else
            kernel_detail::ditherRunScalar(cc, alpha, part, sinB, cosB, n,
                                           out + 4 * static_cast<size_t>(from));
    }
}

draw::KernelStep selectDither(const draw::KernelInput& input, draw::KernelFormat in) {
    if (!constantsOf(input).enabled)
        return {nullptr, in, true};
    switch (in) {
    case draw::KernelFormat::rgba16:
        return {ditherRow<draw::KernelFormat::rgba16>, draw::KernelFormat::bgra8, false};
    case draw::KernelFormat::rgbaFloat:
        return {ditherRow<draw::KernelFormat::rgbaFloat>, draw::KernelFormat::bgra8, false};
    default:
        return {ditherRow<draw::KernelFormat::bgra8>, draw::KernelFormat::bgra8, false};
    }
}

inline uint8_t toByte(float v) {
    return static_cast<uint8_t>(std::nearbyint(std::min(std::max(v, 0.0f), 1.0f) * 255.0f));
}

inline float signOf(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

} // namespace

void forceKernelPath(KernelPath path) {
    gPath.store(path);
}

bool kernelHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

namespace kernel_detail {

// The same operations in the same order as the AVX2 form, so that both give the same bytes.
void ditherRunScalar(const float* const c[3], const float* alpha, const DitherColumns& cols, float sinB,
                     float cosB, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; ++i) {
        const float r = c[0][i], g = c[1][i], b = c[2][i];
        const bool keep = (r == 0.0f && g == 0.0f && b == 0.0f) || (r == 1.0f && g == 1.0f && b == 1.0f);
        float e[3];
        for (int k = 0; k < 3; ++k) {
            const float ck = c[k][i];
            const float s = cols.sinA[k][i] * cosB + cols.cosA[k][i] * sinB;
            const float t = s * 43758.5469f;
            const float h = t - std::floor(t);
            const float x = (h + h) - 1.0f;
            const float sg = signOf(x);
            const float n = (std::max(sg * std::sqrt(std::fabs(x)), -1.0f) - sg) + 0.5f;
            const float v = std::floor(((ck * 255.0f) + n) - 0.5f);
            const float d = std::min(std::max(v / 255.0f, 0.0f), 1.0f);
            e[k] = keep ? ck : ck + 0.75f * (d - ck);
        }
        out[4 * i + 0] = toByte(e[2]);
        out[4 * i + 1] = toByte(e[1]);
        out[4 * i + 2] = toByte(e[0]);
        out[4 * i + 3] = toByte(alpha[i]);
    }
}

} // namespace kernel_detail

const draw::PixelKernel kDitherKernel{"Dither", selectDither};

} // namespace ImageProcess::D2D
