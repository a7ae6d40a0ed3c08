// The SSE4.1 pass routines of the fast Gaussian blur (the baseline path).

#include <smmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "image/operators/XGaussianBlurPass.h"

namespace image_detail {
namespace {

struct Sse41 {
    using S = double;
    using D = __m128d;
    static constexpr int W = 2;
    static constexpr bool kRelative = false;
    static D set1(double v) { return _mm_set1_pd(v); }
    static D load(const double* p) { return _mm_load_pd(p); }
    static void store(double* p, D v) { _mm_store_pd(p, v); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
    /// One step of the recursion: ((cB x + c1 p1) + c2 p2) + c3 p3.
    static D recur(D cB, D x, D c1, D p1, D c2, D p2, D c3, D p3) {
        return add(add(add(mul(cB, x), mul(c1, p1)), mul(c2, p2)), mul(c3, p3));
    }
    static D min(D a, D b) { return _mm_min_pd(a, b); }
    static D max(D a, D b) { return _mm_max_pd(a, b); }
    static void toInts(D v, int32_t* out) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvtpd_epi32(v));
    }
    static void toFloats(D v, float* out) { _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(v)); }
    /// Four doubles at p (a three-channel row's lanes need not be aligned) from the four 16-bit samples in
    /// `x`'s low half.
    static void widen(__m128i x, double* p) {
        const __m128i ints = _mm_cvtepu16_epi32(x);
        _mm_storeu_pd(p, _mm_cvtepi32_pd(ints));
        _mm_storeu_pd(p + 2, _mm_cvtepi32_pd(_mm_srli_si128(ints, 8)));
    }
};

#include "image/operators/XGaussianBlurKernel.inl"

} // namespace

FGBPassRoutine fgbPassSse41(uint64_t bytesPerChannel) {
    return fgbPassOf<Sse41>(bytesPerChannel);
}

FGBLineRoutine fgbLinesSse41(uint64_t bytesPerChannel) {
    return fgbLinesOf<Sse41>(bytesPerChannel);
}

} // namespace image_detail
