// The AVX2 row routines of the reduction and enlargement, chosen at run time on processors that have
// AVX2. Every header is included before the target switch, so that only this file's own code is built
// for AVX2.

#include <immintrin.h>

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

void zoomGatherRowAvx2(const uint16_t* in, const int32_t* const index[4], const float* const weight[4],
                       uint16_t* out, int64_t n) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    // Each tap's sample, from the four bytes at its index (the sample and the next).
    auto tap = [&](int t, int64_t j) {
        const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index[t] + j));
        const __m256i pair = _mm256_i32gather_epi32(reinterpret_cast<const int*>(in), at, 2);
        return _mm256_mul_ps(_mm256_loadu_ps(weight[t] + j), _mm256_cvtepi32_ps(_mm256_and_si256(pair, low)));
    };
    int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
        __m256 acc = tap(0, j);
        acc = _mm256_add_ps(acc, tap(1, j));
        acc = _mm256_add_ps(acc, tap(2, j));
        acc = _mm256_add_ps(acc, tap(3, j));
        const __m256i v =
            _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(acc, zero), top), half));
        const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), packed);
    }
    const int32_t* restIndex[4] = {index[0] + j, index[1] + j, index[2] + j, index[3] + j};
    const float* restWeight[4] = {weight[0] + j, weight[1] + j, weight[2] + j, weight[3] + j};
    zoomGatherRowScalar(in, restIndex, restWeight, out + j, n - j);
}

void zoomAccumulateAvx2(float* acc, const uint16_t* in, float k, int64_t n) {
    const __m256 kk = _mm256_set1_ps(k);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(acc + i,
                         _mm256_add_ps(_mm256_loadu_ps(acc + i), _mm256_mul_ps(kk, loadSamples(in + i))));
    }
    zoomAccumulateScalar(acc + i, in + i, k, n - i);
}

void zoomAccumulateFloatAvx2(float* acc, const float* in, float k, int64_t n) {
    const __m256 kk = _mm256_set1_ps(k);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(acc + i,
                         _mm256_add_ps(_mm256_loadu_ps(acc + i), _mm256_mul_ps(kk, _mm256_loadu_ps(in + i))));
    zoomAccumulateFloatScalar(acc + i, in + i, k, n - i);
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

} // namespace image_detail

#pragma GCC pop_options
