// The single-precision AVX2 pass routines of the fast Gaussian blur, with
// fused multiply-adds: eight lanes a vector instead of four. Chosen at run
// time on processors that have AVX2 and FMA, for radii whose recursion
// keeps its rounding well below a level in single precision. Every header is
// included before the target switch, so that only this file's own code is
// built for AVX2 and FMA and no shared inline function is emitted with them.

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "image/operators/XGaussianBlurPass.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace image_detail {
namespace {

struct Avx2Fma {
    using S = float;
    using D = __m256;
    static constexpr int W = 8;
    static constexpr bool kRelative = true;
    static D set1(double v) { return _mm256_set1_ps(static_cast<float>(v)); }
    static D load(const float* p) { return _mm256_load_ps(p); }
    static void store(float* p, D v) { _mm256_store_ps(p, v); }
    static D add(D a, D b) { return _mm256_add_ps(a, b); }
    static D sub(D a, D b) { return _mm256_sub_ps(a, b); }
    static D min(D a, D b) { return _mm256_min_ps(a, b); }
    static D max(D a, D b) { return _mm256_max_ps(a, b); }
    /// One step of the recursion, the newest feedback last: c1 p1 + (c2 p2 + (c3 p3 + cB x)).
    static D recur(D cB, D x, D c1, D p1, D c2, D p2, D c3, D p3) {
        return _mm256_fmadd_ps(c1, p1,
                               _mm256_fmadd_ps(c2, p2, _mm256_fmadd_ps(c3, p3, _mm256_mul_ps(cB, x))));
    }
    static void toInts(D v, int32_t* out) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtps_epi32(v));
    }
    static void toFloats(D v, float* out) { _mm256_storeu_ps(out, v); }
    /// Sixteen 16-bit samples at `out` (32-byte aligned) from two vectors already within their range.
    static void packUint16(D a, D b, uint16_t* out) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), packedUint16(a, b));
    }
    /// The sixteen 16-bit samples of packUint16 in a register, a's eight first.
    static __m256i packedUint16(D a, D b) {
        const __m256i packed = _mm256_packus_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        return _mm256_permute4x64_epi64(packed, 0xD8);
    }
    /// The 32 samples of packUint16 of (a, b) and of (c, d) in four registers of eight, in order.
    static void quadsUint16(D a, D b, D c, D d, __m128i (&q)[4]) {
        const __m256i low = packedUint16(a, b), high = packedUint16(c, d);
        q[0] = _mm256_castsi256_si128(low);
        q[1] = _mm256_extracti128_si256(low, 1);
        q[2] = _mm256_castsi256_si128(high);
        q[3] = _mm256_extracti128_si256(high, 1);
    }
    /// Four floats at p (a three-channel row's lanes need not be aligned) from the four 16-bit samples in
    /// `x`'s low half.
    static void widen(__m128i x, float* p) { _mm_storeu_ps(p, _mm_cvtepi32_ps(_mm_cvtepu16_epi32(x))); }
};

#include "image/operators/XGaussianBlurKernel.inl"

} // namespace
} // namespace image_detail

#pragma GCC pop_options

namespace image_detail {

FGBPassRoutine fgbPassAvx2Fma(uint64_t bytesPerChannel) {
    return fgbPassOf<Avx2Fma>(bytesPerChannel);
}

FGBLineRoutine fgbLinesAvx2Fma(uint64_t bytesPerChannel) {
    return fgbLinesOf<Avx2Fma>(bytesPerChannel);
}

} // namespace image_detail
