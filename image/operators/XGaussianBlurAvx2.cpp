// The AVX2 pass routines of the fast Gaussian blur, chosen at run time on
// processors that have AVX2. Every header is included before the target
// switch, so that only this file's own code is built for AVX2 and no shared
// inline function is emitted with AVX2 instructions.

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "image/operators/XGaussianBlurPass.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace image_detail {
namespace {

struct Avx2 {
    using S = double;
    using D = __m256d;
    static constexpr int W = 4;
    static constexpr bool kRelative = false;
    static D set1(double v) { return _mm256_set1_pd(v); }
    static D load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, D v) { _mm256_store_pd(p, v); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
    /// One step of the recursion: ((cB x + c1 p1) + c2 p2) + c3 p3.
    static D recur(D cB, D x, D c1, D p1, D c2, D p2, D c3, D p3) {
        return add(add(add(mul(cB, x), mul(c1, p1)), mul(c2, p2)), mul(c3, p3));
    }
    static D min(D a, D b) { return _mm256_min_pd(a, b); }
    static D max(D a, D b) { return _mm256_max_pd(a, b); }
    static void toInts(D v, int32_t* out) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtpd_epi32(v));
    }
    static void toFloats(D v, float* out) { _mm_storeu_ps(out, _mm256_cvtpd_ps(v)); }
    /// Four doubles at p (a three-channel row's lanes need not be aligned) from the four 16-bit samples in
    /// `x`'s low half.
    static void widen(__m128i x, double* p) {
        _mm256_storeu_pd(p, _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(x)));
    }
};

#include "image/operators/XGaussianBlurKernel.inl"

} // namespace
} // namespace image_detail

#pragma GCC pop_options

namespace image_detail {

FGBPassRoutine fgbPassAvx2(uint64_t bytesPerChannel) {
    return fgbPassOf<Avx2>(bytesPerChannel);
}

FGBLineRoutine fgbLinesAvx2(uint64_t bytesPerChannel) {
    return fgbLinesOf<Avx2>(bytesPerChannel);
}

} // namespace image_detail
