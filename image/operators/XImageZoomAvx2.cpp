// The AVX2 row routines of the reduction and enlargement, chosen at run time on processors that have
// AVX2. Every header is included before the target switch, so that only this file's own code is built
// for AVX2.

#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "image/operators/XImageZoomRows.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace image_detail {
namespace {

/// Eight 16-bit samples as floats.
inline __m256 loadSamples(const uint16_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}

} // namespace

void zoomWeightedRowAvx2(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    const __m256 w0 = _mm256_set1_ps(weights[0]), w1 = _mm256_set1_ps(weights[1]),
                 w2 = _mm256_set1_ps(weights[2]), w3 = _mm256_set1_ps(weights[3]);
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 acc = _mm256_mul_ps(w0, loadSamples(rows[0] + i));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w1, loadSamples(rows[1] + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w2, loadSamples(rows[2] + i)));
        acc = _mm256_add_ps(acc, _mm256_mul_ps(w3, loadSamples(rows[3] + i)));
        const __m256i v =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(acc, zero), top), half));
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
    const uint16_t* const rest[4] = {rows[0] + i, rows[1] + i, rows[2] + i, rows[3] + i};
    zoomWeightedRowScalar(rest, weights, out + i, n - i);
}

void zoomGatherRowsAvx2(const uint16_t* in, int64_t inStride, int64_t count, int64_t inSamples,
                        const int32_t* const index[4], const float* const weight[4], uint16_t* out,
                        int64_t outStride, int64_t n) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    const __m256i low = _mm256_set1_epi32(0xFFFF), seven = _mm256_set1_epi32(7),
                  fifteen = _mm256_set1_epi32(15);
    const __m256i lastPair =
        _mm256_set1_epi32(static_cast<int32_t>(std::min<int64_t>(inSamples - 2, INT32_MAX)));
    int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        // The eight results' taps and weights, and how they are read, are the same in every row.
        __m256i at[4];
        __m256 w[4];
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            at[t] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index[t] + j));
            w[t] = _mm256_loadu_ps(weight[t] + j);
        }
        // The taps mostly lie within sixteen samples from the smallest (the first tap's): then those
        // samples are read once and each tap's lanes picked from them.
        __m256i first = _mm256_min_epi32(at[0], _mm256_permute2x128_si256(at[0], at[0], 1));
        first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, 0x4E));
        first = _mm256_min_epi32(first, _mm256_shuffle_epi32(first, 0xB1));
        const int64_t base = _mm256_extract_epi32(first, 0);
        const bool windowed =
            base + 16 <= inSamples &&
            _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_sub_epi32(at[3], first), fifteen)) == 0;
        // Enlarged by 8 or more, the taps of one-channel runs lie within the window's first eight samples:
        // then only those are widened and no lane is picked from the second eight.
        const bool firstEight =
            windowed && _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_sub_epi32(at[3], first), seven)) == 0;
        // else each tap's sample from the four bytes at its index (the sample and the next)
        const bool gathered = _mm256_movemask_epi8(_mm256_cmpgt_epi32(at[3], lastPair)) == 0;
        __m256i place[4];
        // Whether all of a tap's lanes lie in the window's first eight samples, or all in its second eight:
        // then they are picked from those alone, without the other eight and the blend.
        bool lowOnly[4], highOnly[4];
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            place[t] = _mm256_sub_epi32(at[t], first);
            const int above = _mm256_movemask_epi8(_mm256_cmpgt_epi32(place[t], seven));
            lowOnly[t] = above == 0;
            highOnly[t] = above == -1;
        }
        for (int64_t r = 0; r < count; ++r) {
            const uint16_t* row = in + r * inStride;
            uint16_t* o = out + r * outStride + j;
            __m256 sample[4];
            if (firstEight) {
                const __m256 lo = _mm256_cvtepi32_ps(
                    _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + base))));
#pragma GCC unroll 4
                for (int t = 0; t < 4; ++t)
                    sample[t] = _mm256_permutevar8x32_ps(lo, place[t]);
            } else if (windowed) {
                const __m256i window = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + base));
                const __m256 lo = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(window)));
                const __m256 hi =
                    _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(window, 1)));
#pragma GCC unroll 4
                for (int t = 0; t < 4; ++t)
                    sample[t] =
                        lowOnly[t] ? _mm256_permutevar8x32_ps(lo, place[t])
                        : highOnly[t]
                            ? _mm256_permutevar8x32_ps(hi, place[t])
                            : _mm256_blendv_ps(_mm256_permutevar8x32_ps(lo, place[t]),
                                               _mm256_permutevar8x32_ps(hi, place[t]),
                                               _mm256_castsi256_ps(_mm256_cmpgt_epi32(place[t], seven)));
            } else if (gathered) {
#pragma GCC unroll 4
                for (int t = 0; t < 4; ++t)
                    sample[t] = _mm256_cvtepi32_ps(_mm256_and_si256(
                        _mm256_i32gather_epi32(
                            reinterpret_cast<const int*>(row),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index[t] + j)), 2),
                        low));
            } else {
                const int32_t* blockIndex[4] = {index[0] + j, index[1] + j, index[2] + j, index[3] + j};
                const float* blockWeight[4] = {weight[0] + j, weight[1] + j, weight[2] + j, weight[3] + j};
                zoomGatherRowScalar(row, inSamples, blockIndex, blockWeight, o, 8);
                continue;
            }
            __m256 acc = _mm256_mul_ps(w[0], sample[0]);
#pragma GCC unroll 4
            for (int t = 1; t < 4; ++t)
                acc = _mm256_add_ps(acc, _mm256_mul_ps(w[t], sample[t]));
            const __m256i v =
                _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(acc, zero), top), half));
            const __m128i packed =
                _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
        }
    }
    const int32_t* restIndex[4] = {index[0] + j, index[1] + j, index[2] + j, index[3] + j};
    const float* restWeight[4] = {weight[0] + j, weight[1] + j, weight[2] + j, weight[3] + j};
    zoomGatherRowsScalar(in, inStride, count, inSamples, restIndex, restWeight, out + j, outStride, n - j);
}

void zoomSumRowAvx2(uint32_t* acc, const uint16_t* in, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
        __m256i* a = reinterpret_cast<__m256i*>(acc + i);
        _mm256_storeu_si256(a, _mm256_add_epi32(_mm256_loadu_si256(a), v));
    }
    zoomSumRowScalar(acc + i, in + i, n - i);
}

void zoomConvolveRowAvx2(const uint16_t* const* rows, const float* weights, int64_t taps, uint16_t* out,
                         int64_t n) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    auto store = [&](__m256 acc, uint16_t* to) {
        const __m256i v =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(acc, zero), top), half));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    };
    // Four runs of eight samples at a time keep their sums in registers over all the taps.
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 a0 = zero, a1 = zero, a2 = zero, a3 = zero;
        for (int64_t t = 0; t < taps; ++t) {
            const __m256 k = _mm256_set1_ps(weights[t]);
            const uint16_t* r = rows[t] + i;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(k, loadSamples(r)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(k, loadSamples(r + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(k, loadSamples(r + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(k, loadSamples(r + 24)));
        }
        store(a0, out + i);
        store(a1, out + i + 8);
        store(a2, out + i + 16);
        store(a3, out + i + 24);
    }
    for (; i + 8 <= n; i += 8) {
        __m256 a = zero;
        for (int64_t t = 0; t < taps; ++t)
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_set1_ps(weights[t]), loadSamples(rows[t] + i)));
        store(a, out + i);
    }
    for (; i < n; ++i)
        out[i] = zoomConvolveSample(rows, weights, taps, i);
}

} // namespace image_detail

#pragma GCC pop_options
