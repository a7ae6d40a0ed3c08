// The AVX2 form of the dither run, eight pixels at a time, with the scalar
// form's operations in the same order. Every header is included before the
// target switch, so only this file's own code is built for AVX2.

#include <immintrin.h>

#include <cstdint>

#include "render/EffectKernels.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace ImageProcess::D2D::kernel_detail {

namespace {

// Clamps to 0..1, scales and rounds by the current rounding mode, as nearbyint does in the scalar
// form; 127.5 becomes 128 under the default mode. Each result sits in the low byte of its 32-bit
// lane with the rest zero, so the caller can shift and OR without masking.
inline __m256i toBytes(__m256 v) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
    return _mm256_cvtps_epi32(_mm256_mul_ps(clamped, _mm256_set1_ps(255.0f)));
}

} // namespace

// Call this only where kernelHasAvx2() is true. The loads and stores accept unaligned pointers,
// and count may be any length, including 0.
void ditherRunAvx2(const float* const c[3], const float* alpha, const DitherColumns& cols, float sinB,
                   float cosB, uint32_t count, uint8_t* out) {
    const __m256 vSinB = _mm256_set1_ps(sinB), vCosB = _mm256_set1_ps(cosB);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), minusOne = _mm256_set1_ps(-1.0f);
    const __m256 half = _mm256_set1_ps(0.5f), k255 = _mm256_set1_ps(255.0f),
                 big = _mm256_set1_ps(43758.5469f);
    const __m256 threeQuarters = _mm256_set1_ps(0.75f);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 r = _mm256_loadu_ps(c[0] + i), g = _mm256_loadu_ps(c[1] + i),
                     b = _mm256_loadu_ps(c[2] + i);
        // Only pixels with all three channels exactly 0, or all exactly 1, are kept undithered;
        // (0, 0, 0.5) is dithered in every channel.
        const __m256 black = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(r, zero, _CMP_EQ_OQ), _mm256_cmp_ps(g, zero, _CMP_EQ_OQ)),
            _mm256_cmp_ps(b, zero, _CMP_EQ_OQ));
        const __m256 white =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(r, one, _CMP_EQ_OQ), _mm256_cmp_ps(g, one, _CMP_EQ_OQ)),
                          _mm256_cmp_ps(b, one, _CMP_EQ_OQ));
        const __m256 keep = _mm256_or_ps(black, white);
        __m256i bytes[3];
        for (int k = 0; k < 3; ++k) {
            const __m256 ck = _mm256_loadu_ps(c[k] + i);
            // The sine of column plus row angle, by the addition formula. The order of operations
            // matters: a last-bit change near 1, about 6e-8, grows to about 0.0026 once multiplied
            // by 43758.5469, and shifts the noise.
            const __m256 s = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(cols.sinA[k] + i), vCosB),
                                           _mm256_mul_ps(_mm256_loadu_ps(cols.cosA[k] + i), vSinB));
            const __m256 t = _mm256_mul_ps(s, big);
            const __m256 h = _mm256_sub_ps(t, _mm256_floor_ps(t));
            const __m256 x = _mm256_sub_ps(_mm256_add_ps(h, h), one);
            // Each comparison yields an all-ones mask, and AND with 1.0 turns it into 1 or 0; the
            // difference is the sign, with 0 for x = 0.
            const __m256 sg = _mm256_sub_ps(_mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_GT_OQ), one),
                                            _mm256_and_ps(_mm256_cmp_ps(x, zero, _CMP_LT_OQ), one));
            const __m256 root = _mm256_sqrt_ps(_mm256_and_ps(x, absMask));
            // Reshapes the even noise x into a triangular one: x = 0.25 gives n = 0, x = -0.25
            // gives n = 1. For a channel of 0.5, or 127.5 in bytes, these lead to v = 127 and v =
            // 128.
            const __m256 n =
                _mm256_add_ps(_mm256_sub_ps(_mm256_max_ps(_mm256_mul_ps(sg, root), minusOne), sg), half);
            const __m256 v = _mm256_floor_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(ck, k255), n), half));
            // A channel at 0 can reach v = -1 through the noise, hence the clamp.
            const __m256 d = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(v, k255), zero), one);
            const __m256 e = _mm256_add_ps(ck, _mm256_mul_ps(threeQuarters, _mm256_sub_ps(d, ck)));
            bytes[k] = toBytes(_mm256_blendv_ps(e, ck, keep));
        }
        // Alpha is rounded but gets no noise.
        const __m256i a = toBytes(_mm256_loadu_ps(alpha + i));
        // One 32-bit word per pixel: B, G, R, A from the low byte up.
        const __m256i packed =
            _mm256_or_si256(_mm256_or_si256(bytes[2], _mm256_slli_epi32(bytes[1], 8)),
                            _mm256_or_si256(_mm256_slli_epi32(bytes[0], 16), _mm256_slli_epi32(a, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<size_t>(i)), packed);
    }
    // The last 1 to 7 pixels go through the scalar form, as a full load could read past the
    // arrays. The column tables advance with the pixels; sinB and cosB hold for the whole row.
    // With count 20, two rounds leave 4 pixels.
    if (i < count) {
        const float* const rest[3] = {c[0] + i, c[1] + i, c[2] + i};
        const DitherColumns tail{{cols.sinA[0] + i, cols.sinA[1] + i, cols.sinA[2] + i},
                                 {cols.cosA[0] + i, cols.cosA[1] + i, cols.cosA[2] + i}};
        ditherRunScalar(rest, alpha + i, tail, sinB, cosB, count - i, out + 4 * static_cast<size_t>(i));
    }
}

} // namespace ImageProcess::D2D::kernel_detail

#pragma GCC pop_options
