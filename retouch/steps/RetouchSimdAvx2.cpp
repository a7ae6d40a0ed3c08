// The AVX2 forms of the per-pixel passes of the skin mask (L, C, D) and the retouch steps (the
// band-difference masks, the composite's smoothing and tone, the red and yellow correction), chosen at
// run time on processors that have AVX2. Every header is included before the target switch, so that only
// this unit's own code is built for AVX2.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/thread/XProcessor.h"
#include "retouch/skin/SkinColorLcd.h"
#include "retouch/steps/RedYellowCorrect.h"
#include "retouch/steps/SkinCompositeSmooth.h"
#include "retouch/steps/SkinCompositeTone.h"
#include "retouch/steps/SkinSmoothingMasks.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace retouch_detail {
namespace {

// expf of eight lanes |x| < 88 in the steps, constants and roundings of the C library's expf on
// processors with FMA (the form it takes wherever this unit's forms run with FMA): x = (k + r) / 32 ln 2
// with k an integer, exp x = 2^(k/32) (a table of 32 powers) times a cubic in r, in doubles; the same
// floats. Only explicit fused operations: the unit's plain arithmetic stays unfused.
__attribute__((target("avx2,fma"))) __m256 expLanesFma(__m256 x) {
    alignas(32) static constexpr uint64_t kPowers[32] = {
        0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
        0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
        0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
        0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
        0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
        0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
        0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
    const __m256d invLn2N = _mm256_castsi256_pd(_mm256_set1_epi64x(0x40471547652b82fe)),
                  shift = _mm256_castsi256_pd(_mm256_set1_epi64x(0x4338000000000000)); // 32 / ln 2, 1.5 2^52
    const __m256d c0 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x3ebc6af84b912394)),
                  c1 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x3f2ebfce50fac4f3));
    const __m256d c2 = _mm256_castsi256_pd(_mm256_set1_epi64x(0x3f962e42ff0c52d6)), one = _mm256_set1_pd(1.0);
    __m128 halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d xd = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(x) : _mm256_extractf128_ps(x, 1));
        const __m256d shifted = _mm256_fmadd_pd(invLn2N, xd, shift);
        const __m256i k = _mm256_castpd_si256(shifted);
        const __m256d r = _mm256_fmsub_pd(invLn2N, xd, _mm256_sub_pd(shifted, shift));
        const __m256i power = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kPowers),
                                                     _mm256_and_si256(k, _mm256_set1_epi64x(31)), 8);
        const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(power, _mm256_slli_epi64(k, 47)));
        const __m256d z = _mm256_fmadd_pd(r, c0, c1);
        const __m256d y = _mm256_fmadd_pd(z, _mm256_mul_pd(r, r), _mm256_fmadd_pd(r, c2, one));
        halves[h] = _mm256_cvtpd_ps(_mm256_mul_pd(y, scale));
    }
    return _mm256_set_m128(halves[1], halves[0]);
}

// (asked once, on the first call: this unit's code runs only on processors with AVX2)
bool hasFma() {
    static const bool has = (detectCPUFeatures() & XCPU_FMA3) != 0;
    return has;
}

struct RetouchLanesAvx2 {
    using F = __m256;
    static constexpr int W = 8;
    static F set1(float v) { return _mm256_set1_ps(v); }
    static F load(const float* p) { return _mm256_load_ps(p); }
    static F loadUnaligned(const float* p) { return _mm256_loadu_ps(p); }
    static void storeUnaligned(float* p, F v) { _mm256_storeu_ps(p, v); }
    static void store(float* p, F v) { _mm256_store_ps(p, v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F sqrt(F a) { return _mm256_sqrt_ps(a); }
    static F abs(F a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
    static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static F select(F mask, F whenSet, F otherwise) { return _mm256_blendv_ps(otherwise, whenSet, mask); }
    // 32-bit integer lanes
    using I = __m256i;
    static I set1i(int32_t v) { return _mm256_set1_epi32(v); }
    static I loadInts(const int32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void storeInts(int32_t* out, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(out), v); }
    static I truncate(F a) { return _mm256_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I maskInts(F mask) { return _mm256_castps_si256(mask); }
    static F maskFloats(I mask) { return _mm256_castsi256_ps(mask); }
    static I addi(I a, I b) { return _mm256_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I mulLow(I a, I b) { return _mm256_mullo_epi32(a, b); }
    template <int n> static I shiftRight(I a) { return _mm256_srli_epi32(a, n); }
    static I andi(I a, I b) { return _mm256_and_si256(a, b); }
    static I ori(I a, I b) { return _mm256_or_si256(a, b); }
    static I absi(I a) { return _mm256_abs_epi32(a); }
    static I mini(I a, I b) { return _mm256_min_epi32(a, b); }
    static I maxi(I a, I b) { return _mm256_max_epi32(a, b); }
    static I maxUnsigned(I a, I b) { return _mm256_max_epu32(a, b); }
    static I equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    static I greater(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
    static I selecti(I mask, I whenSet, I otherwise) { return _mm256_blendv_epi8(otherwise, whenSet, mask); }
    // exp of each lane as std::exp gives it, where the form has its own (false: the lanes are left to
    // std::exp one by one)
    static bool exp(F x, F& out) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castps_si256(x), _mm256_set1_epi32(0x7fffffff));
        if (!hasFma() ||
            _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x42b00000), magnitude)) != -1)
            return false;
        out = expLanesFma(x);
        return true;
    }
    // true when every lane of the mask is set
    static bool allSet(I a) { return _mm256_movemask_epi8(a) == -1; }
    // 16-bit samples widened into the lanes, and lanes (0 .. 65535) narrowed into 16-bit samples
    static I loadU16(const uint16_t* p) {
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static void storeU16(uint16_t* p, I v) {
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
    }
    // Table entries at the lanes' indexes, put straight into the lanes (no store and reload).
    template <class T> static F fromTable(const T* table, const int32_t* i) {
        // 16-bit entries as integer lanes, converted together (the same floats)
        if constexpr (std::is_same_v<T, uint16_t>)
            return _mm256_cvtepi32_ps(fromTable16(table, i));
        return _mm256_setr_ps(static_cast<float>(table[i[0]]), static_cast<float>(table[i[1]]),
                              static_cast<float>(table[i[2]]), static_cast<float>(table[i[3]]),
                              static_cast<float>(table[i[4]]), static_cast<float>(table[i[5]]),
                              static_cast<float>(table[i[6]]), static_cast<float>(table[i[7]]));
    }
    static I fromTable16(const uint16_t* table, const int32_t* i) {
        return _mm256_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]], table[i[4]], table[i[5]],
                                 table[i[6]], table[i[7]]);
    }
    // Three-sample pixels: the W pixels from p on, channel by channel (p[3 j + c] into lane j of out[c]),
    // and back. The 24 samples go as three runs of eight, each shuffled into or out of its eight places.
    using Shuffles = std::array<std::array<std::array<int8_t, 16>, 3>, 3>; // [run][channel][byte]
    static constexpr Shuffles kToChannels = [] {
        Shuffles s{};
        for (int run = 0; run < 3; ++run)
            for (int c = 0; c < 3; ++c)
                for (int j = 0; j < 8; ++j) {
                    const int at = 3 * j + c - 8 * run; // place of sample 3 j + c inside the run
                    const bool inside = at >= 0 && at < 8;
                    s[run][c][2 * j] = static_cast<int8_t>(inside ? 2 * at : -128);
                    s[run][c][2 * j + 1] = static_cast<int8_t>(inside ? 2 * at + 1 : -128);
                }
        return s;
    }();
    static constexpr Shuffles kToPixels = [] {
        Shuffles s{};
        for (int run = 0; run < 3; ++run)
            for (int c = 0; c < 3; ++c)
                for (int at = 0; at < 8; ++at) {
                    const int sample = 8 * run + at, j = sample / 3;
                    const bool mine = sample % 3 == c;
                    s[run][c][2 * at] = static_cast<int8_t>(mine ? 2 * j : -128);
                    s[run][c][2 * at + 1] = static_cast<int8_t>(mine ? 2 * j + 1 : -128);
                }
        return s;
    }();
    static __m128i shuffleOf(const Shuffles& s, int run, int c) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[run][c].data()));
    }
    static void loadPixels3(const uint16_t* p, I out[3]) {
        const __m128i runs[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
        for (int c = 0; c < 3; ++c) {
            __m128i v = _mm_shuffle_epi8(runs[0], shuffleOf(kToChannels, 0, c));
            v = _mm_or_si128(v, _mm_shuffle_epi8(runs[1], shuffleOf(kToChannels, 1, c)));
            v = _mm_or_si128(v, _mm_shuffle_epi8(runs[2], shuffleOf(kToChannels, 2, c)));
            out[c] = _mm256_cvtepu16_epi32(v);
        }
    }
    // (lanes 0 .. 65535)
    static void storePixels3(uint16_t* p, const I in[3]) {
        __m128i packed[3];
        for (int c = 0; c < 3; ++c)
            packed[c] = _mm_packus_epi32(_mm256_castsi256_si128(in[c]), _mm256_extracti128_si256(in[c], 1));
        for (int run = 0; run < 3; ++run) {
            __m128i v = _mm_shuffle_epi8(packed[0], shuffleOf(kToPixels, run, 0));
            v = _mm_or_si128(v, _mm_shuffle_epi8(packed[1], shuffleOf(kToPixels, run, 1)));
            v = _mm_or_si128(v, _mm_shuffle_epi8(packed[2], shuffleOf(kToPixels, run, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * run), v);
        }
    }
};

// the lane helpers first, then the passes' kernels that use them
#include "retouch/steps/RetouchLanesKernel.inl"

// (the band pass first: the composite's smoothing turns Lab bands with its lanes)
#include "retouch/steps/SkinSmoothingMasksKernel.inl"

#include "retouch/skin/SkinColorLcdKernel.inl"
#include "retouch/steps/RedYellowCorrectKernel.inl"
#include "retouch/steps/SkinCompositeSmoothKernel.inl"
#include "retouch/steps/SkinCompositeToneKernel.inl"

} // namespace

void lcdRowAvx2(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1) {
    lcdRowVector<RetouchLanesAvx2>(row, tables, x0, x1);
}

void bandMaskRowAvx2(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1) {
    bandMaskRowVector<RetouchLanesAvx2>(row, tables, x0, x1);
}

void labRowAvx2(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& tables, int64_t x0,
                int64_t x1) {
    labRowVector<RetouchLanesAvx2>(source, channels, out, tables, x0, x1);
}

void zoomRowAvx2(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    zoomRowVector<RetouchLanesAvx2>(rows, weights, out, n);
}

void expRowAvx2(const float* in, float* out, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, expLanes<RetouchLanesAvx2>(_mm256_loadu_ps(in + i)));
    for (; i < n; ++i)
        out[i] = std::exp(in[i]);
}

void compositeSmoothAvx2(const CompositeSmoothRow& row, const CompositeSmoothSettings& settings, int64_t x0,
                         int64_t x1) {
    compositeSmoothVector<RetouchLanesAvx2>(row, settings, x0, x1);
}

void compositeToneAvx2(const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                       int64_t x1) {
    compositeToneVector<RetouchLanesAvx2>(row, settings, x0, x1);
}

void compositeRowAvx2(const CompositeSmoothRow& smoothing, const CompositeSmoothSettings& smoothSettings,
                      const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                      int64_t x1) {
    compositeRowVector<RetouchLanesAvx2>(smoothing, smoothSettings, row, settings, x0, x1);
}

void redYellowLabAvx2(const RedYellowLabRow& row, const skincolor::LabTables& tables, int64_t x0,
                      int64_t x1) {
    redYellowLabVector<RetouchLanesAvx2>(row, tables, x0, x1);
}

void redYellowCorrectAvx2(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& settings,
                          int64_t x0, int64_t x1) {
    redYellowCorrectVector<RetouchLanesAvx2>(row, settings, x0, x1);
}

void redYellowPlanesAvx2(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& settings, int64_t x0,
                         int64_t x1) {
    redYellowPlanesVector<RetouchLanesAvx2>(row, settings, x0, x1);
}

} // namespace retouch_detail

#pragma GCC pop_options
