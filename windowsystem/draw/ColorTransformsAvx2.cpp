// The AVX2 form of the matrix-shaper table transform: eight pixels at a time,
// table reads by gathers, the scalar form's arithmetic in the same order.
// Every header is included before the target switch, so only this file's own
// code is built for AVX2.

#include <immintrin.h>

#include <cstdint>

#include "windowsystem/draw/detail/ColorTransforms.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace draw::detail {

void matrixShaperRunAvx2(const MatrixShaperTables& t, const uint16_t* in, uint16_t* out, uint32_t count) {
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 scale = _mm256_set1_ps(65535.0f), half = _mm256_set1_ps(0.5f);
    __m256 m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = _mm256_set1_ps(t.m[i]);
    uint32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        // Eight pixels of 64 bits: the low halves (R, G) and the high halves (B, A) into lanes of their own.
        const __m256i x0 = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * static_cast<size_t>(k))), order);
        const __m256i x1 = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * static_cast<size_t>(k) + 16)),
            order);
        const __m256i rg = _mm256_permute2x128_si256(x0, x1, 0x20);
        const __m256i ba = _mm256_permute2x128_si256(x0, x1, 0x31);
        const __m256 r = _mm256_i32gather_ps(t.in[0], _mm256_and_si256(rg, low16), 4);
        const __m256 g = _mm256_i32gather_ps(t.in[1], _mm256_srli_epi32(rg, 16), 4);
        const __m256 b = _mm256_i32gather_ps(t.in[2], _mm256_and_si256(ba, low16), 4);
        __m256i v[3];
        for (int c = 0; c < 3; ++c) {
            const __m256 lin =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m[3 * c], r), _mm256_mul_ps(m[3 * c + 1], g)),
                              _mm256_mul_ps(m[3 * c + 2], b));
            const __m256 s =
                _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(_mm256_max_ps(lin, zero), one), scale), half);
            const __m256i index = _mm256_cvttps_epi32(s);
            // 32-bit reads at 16-bit steps: the entry is the low half (the table has one entry of padding).
            v[c] = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(t.out[c]), index, 2),
                                    low16);
        }
        const __m256i rgOut = _mm256_or_si256(v[0], _mm256_slli_epi32(v[1], 16));
        const __m256i baOut = _mm256_or_si256(v[2], _mm256_andnot_si256(low16, ba));
        const __m256i lo = _mm256_unpacklo_epi32(rgOut, baOut);
        const __m256i hi = _mm256_unpackhi_epi32(rgOut, baOut);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<size_t>(k)),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * static_cast<size_t>(k) + 16),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    if (k < count)
        matrixShaperRunScalar(t, in + 4 * static_cast<size_t>(k), out + 4 * static_cast<size_t>(k),
                              count - k);
}

} // namespace draw::detail

#pragma GCC pop_options
