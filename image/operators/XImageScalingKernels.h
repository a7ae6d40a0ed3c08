#pragma once
// The band bodies of the scaling operator: per-pixel loads into one four-lane
// vector (three and four channels) or a scalar (one channel), weighted sums
// along windows, and the stores that round and clamp. For the scaling unit only.

#include <smmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image/model/XImageInfo.h"
#include "image/operators/XImageOperatorScaling.h"

namespace image_detail::scaling {

/// Windows as the passes read them: first index, sample count and `stride` weights per entry.
struct Windows {
    std::vector<int32_t> lo;
    std::vector<int32_t> count;
    std::vector<float> w;
    uint32_t stride = 0;
};

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));

template <int C> using Acc = std::conditional_t<C == 1, float, v4f>;
template <int C> using IAcc = std::conditional_t<C == 1, uint32_t, v4i>;

template <typename T> constexpr float kMaxSample = std::is_same_v<T, uint8_t> ? 255.0f : 65535.0f;

/// Integer samples of one pixel.
template <typename T, int C> inline IAcc<C> loadI(const T* p) {
    if constexpr (C == 1) {
        return p[0];
    } else if constexpr (std::is_same_v<T, uint8_t>) {
        uint32_t u;
        if constexpr (C == 4)
            std::memcpy(&u, p, 4);
        else
            u = p[0] | (p[1] << 8) | (p[2] << 16);
        return reinterpret_cast<v4i>(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(u))));
    } else {
        __m128i v;
        if constexpr (C == 4) {
            v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        } else {
            uint32_t u;
            std::memcpy(&u, p, 4);
            v = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(u)), p[2], 2);
        }
        return reinterpret_cast<v4i>(_mm_cvtepu16_epi32(v));
    }
}

/// Samples of one pixel as single precision.
template <typename T, int C> inline Acc<C> loadF(const T* p) {
    if constexpr (std::is_same_v<T, float>) {
        if constexpr (C == 1)
            return p[0];
        else if constexpr (C == 4)
            return reinterpret_cast<v4f>(_mm_loadu_ps(p));
        else
            return v4f{p[0], p[1], p[2], 0.0f};
    } else if constexpr (C == 1) {
        return static_cast<float>(p[0]);
    } else {
        return __builtin_convertvector(loadI<T, C>(p), v4f);
    }
}

/// Rounds half away from zero (single-channel integer images).
inline float roundAway(float v) {
    const float t = static_cast<float>(static_cast<int64_t>(v));
    return v - t >= 0.5f ? t + 1.0f : t;
}

/// Stores one pixel. Integer samples: clamped to 0..max, rounded (halves to even for three and four
/// channels, away from zero for one); float samples clamped to 0..1 only when asked.
template <typename T, int C, bool ClampFloat> inline void store(T* p, Acc<C> v) {
    if constexpr (std::is_same_v<T, float>) {
        if constexpr (C == 1) {
            if constexpr (ClampFloat)
                v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            p[0] = v;
        } else {
            __m128 m = reinterpret_cast<__m128>(v);
            if constexpr (ClampFloat)
                m = _mm_min_ps(_mm_max_ps(m, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            if constexpr (C == 4)
                _mm_storeu_ps(p, m);
            else {
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, m);
                std::memcpy(p, lanes, 12);
            }
        }
    } else if constexpr (C == 1) {
        const float clamped = v > 0.0f ? (v < kMaxSample<T> ? v : kMaxSample<T>) : 0.0f;
        p[0] = static_cast<T>(roundAway(clamped));
    } else {
        const __m128 m =
            _mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(v), _mm_setzero_ps()), _mm_set1_ps(kMaxSample<T>));
        const __m128i i = _mm_cvtps_epi32(m); // the default rounding mode: halves to even
        if constexpr (std::is_same_v<T, uint16_t>) {
            const __m128i packed = _mm_packus_epi32(i, i);
            std::memcpy(p, &packed, C * 2);
        } else {
            const __m128i packed = _mm_packus_epi16(_mm_packus_epi32(i, i), _mm_setzero_si128());
            const uint32_t u = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
            std::memcpy(p, &u, C);
        }
    }
}

/// Copies whole pixels picked by the nearest indices.
inline void copyNearestRow(const uint8_t* source, uint8_t* destination, const int32_t* index, int64_t width,
                           uint64_t bpp) {
    for (int64_t x = 0; x < width; ++x)
        std::memcpy(destination + x * bpp, source + index[x] * bpp, bpp);
}

/// Horizontal weighted sums of one source row for every destination column.
template <typename T, int C>
inline void filterRow(const T* row, const Windows& wx, Acc<C>* out, int64_t width) {
    const int32_t* lo = wx.lo.data();
    const int32_t* count = wx.count.data();
    const float* w = wx.w.data();
    for (int64_t x = 0; x < width; ++x, w += wx.stride) {
        const T* p = row + static_cast<int64_t>(lo[x]) * C;
        Acc<C> acc{};
        for (int32_t k = 0; k < count[x]; ++k)
            acc = acc + loadF<T, C>(p + k * C) * w[k];
        out[x] = acc;
    }
}

/// A row band of a two-dimensional pass: the rows of each window are filtered along x once (kept in
/// a ring of eight rows; windows span at most six consecutive rows), then combined along y.
template <typename T, int C, bool ClampFloat>
bool filter2D(const XImageInfo& src, const XImageInfo& dst, const Windows& wx, const Windows& wy,
              const __XRectI& band) {
    constexpr int kRing = 8;
    const int64_t width = dst.width();
    std::vector<Acc<C>> ring(static_cast<size_t>(width) * kRing);
    int64_t tags[kRing];
    for (int64_t& t : tags)
        t = -1;
    for (int64_t y = band.y; y < band.bottom(); ++y) {
        const int32_t lo = wy.lo[y], n = wy.count[y];
        const float* w = wy.w.data() + static_cast<size_t>(y) * wy.stride;
        const Acc<C>* rows[kRing];
        for (int32_t k = 0; k < n; ++k) {
            const int64_t r = lo + k;
            Acc<C>* slot = ring.data() + static_cast<size_t>(r % kRing) * width;
            if (tags[r % kRing] != r) {
                filterRow<T, C>(reinterpret_cast<const T*>(src.pixelAddress(0, r)), wx, slot, width);
                tags[r % kRing] = r;
            }
            rows[k] = slot;
        }
        T* out = reinterpret_cast<T*>(dst.pixelAddress(0, y));
        for (int64_t x = 0; x < width; ++x) {
            Acc<C> acc{};
            for (int32_t k = 0; k < n; ++k)
                acc = acc + rows[k][x] * w[k];
            store<T, C, ClampFloat>(out + x * C, acc);
        }
    }
    return true;
}

/// One axis of a separable run: area tables, or windows with weights (clamped when a kernel).
struct AxisPass {
    bool area = false;
    bool clamp = false;
    const XImageOperatorScaling::AxisTables* tables = nullptr;
    const Windows* windows = nullptr;

    int32_t lo(int64_t i) const { return area ? tables->windows[i].lo : windows->lo[i]; }
    int32_t count(int64_t i) const {
        return area ? std::max(0, tables->windows[i].hi - tables->windows[i].lo + 1) : windows->count[i];
    }
};

template <typename T, int C> using AreaSum = std::conditional_t<std::is_same_v<T, float>, Acc<C>, IAcc<C>>;

template <typename T, int C> inline AreaSum<T, C> loadSum(const T* p) {
    if constexpr (std::is_same_v<T, float>)
        return loadF<T, C>(p);
    else
        return loadI<T, C>(p);
}

template <typename T, int C> inline Acc<C> areaValue(AreaSum<T, C> s, float weight) {
    if constexpr (std::is_same_v<T, float> || C == 1)
        return static_cast<Acc<C>>(s) * weight;
    else
        return __builtin_convertvector(s, v4f) * weight;
}

/// The x pass of one source row into one intermediate row of `width` samples (rounded and stored
/// like a destination row).
template <typename T, int C> void xPassRow(const T* in, T* out, int64_t width, const AxisPass& p) {
    if (p.area) {
        const XScalingWindow* win = p.tables->windows.data();
        const float* weight = p.tables->weights.data();
        for (int64_t x = 0; x < width; ++x) {
            AreaSum<T, C> s{};
            for (int64_t i = win[x].lo; i <= win[x].hi; ++i)
                s = s + loadSum<T, C>(in + i * C);
            store<T, C, false>(out + x * C, areaValue<T, C>(s, weight[x]));
        }
        return;
    }
    const Windows& wx = *p.windows;
    const float* w = wx.w.data();
    for (int64_t x = 0; x < width; ++x, w += wx.stride) {
        const T* s = in + static_cast<int64_t>(wx.lo[x]) * C;
        Acc<C> acc{};
        for (int32_t k = 0; k < wx.count[x]; ++k)
            acc = acc + loadF<T, C>(s + k * C) * w[k];
        if (p.clamp)
            store<T, C, true>(out + x * C, acc);
        else
            store<T, C, false>(out + x * C, acc);
    }
}

/// A destination row band of a separable run: the x pass makes the intermediate rows the band's y
/// windows need (each once, in a ring as deep as the band's largest window), then the y pass combines
/// them along the columns. Every intermediate sample is rounded and stored exactly as a whole
/// intermediate image would hold it, so the result does not depend on the bands; only the rows of
/// one band are ever held, which keeps them in cache and spares a destination-wide, source-high image.
template <typename T, int C, bool AreaY>
bool separableBand(const XImageInfo& src, const XImageInfo& dst, const AxisPass& px, const AxisPass& py,
                   const __XRectI& band) {
    const int64_t width = dst.width();
    int64_t depth = 1;
    for (int64_t y = band.y; y < band.bottom(); ++y)
        depth = std::max<int64_t>(depth, py.count(y));
    std::vector<T> ring(static_cast<size_t>(depth * width * C));
    std::vector<int64_t> tags(static_cast<size_t>(depth), -1);
    using Sum = std::conditional_t<AreaY, AreaSum<T, C>, Acc<C>>;
    std::vector<Sum> acc(static_cast<size_t>(width));
    for (int64_t y = band.y; y < band.bottom(); ++y) {
        const int64_t lo = py.lo(y), n = py.count(y);
        std::fill(acc.begin(), acc.end(), Sum{});
        for (int64_t k = 0; k < n; ++k) {
            const int64_t r = lo + k;
            T* row = ring.data() + static_cast<size_t>((r % depth) * width * C);
            if (tags[r % depth] != r) {
                xPassRow<T, C>(reinterpret_cast<const T*>(src.pixelAddress(0, r)), row, width, px);
                tags[r % depth] = r;
            }
            if constexpr (AreaY) {
                for (int64_t x = 0; x < width; ++x)
                    acc[x] = acc[x] + loadSum<T, C>(row + x * C);
            } else {
                const float wk = py.windows->w[static_cast<size_t>(y) * py.windows->stride + k];
                for (int64_t x = 0; x < width; ++x)
                    acc[x] = acc[x] + loadF<T, C>(row + x * C) * wk;
            }
        }
        T* out = reinterpret_cast<T*>(dst.pixelAddress(0, y));
        if constexpr (AreaY) {
            const float weight = py.tables->weights[y];
            for (int64_t x = 0; x < width; ++x)
                store<T, C, false>(out + x * C, areaValue<T, C>(acc[x], weight));
        } else if (py.clamp) {
            for (int64_t x = 0; x < width; ++x)
                store<T, C, true>(out + x * C, acc[x]);
        } else {
            for (int64_t x = 0; x < width; ++x)
                store<T, C, false>(out + x * C, acc[x]);
        }
    }
    return true;
}

} // namespace image_detail::scaling
