// The SSE4.1 forms of the per-pixel passes of the skin mask (L, C, D) and the retouch steps (the
// band-difference masks, the composite's smoothing and tone, the red and yellow correction), chosen at
// run time on processors that have SSE4.1. Every header is included before the target switch, so that only
// this unit's own code is built for SSE4.1.

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "retouch/skin/SkinColorLcd.h"
#include "retouch/steps/RedYellowCorrect.h"
#include "retouch/steps/SkinCompositeSmooth.h"
#include "retouch/steps/SkinCompositeTone.h"
#include "retouch/steps/SkinSmoothingMasks.h"

#pragma GCC push_options
#pragma GCC target("sse4.1")

namespace retouch_detail {
namespace {

struct RetouchLanesSse41 {
    using F = __m128;
    static constexpr int W = 4;
    static F set1(float v) { return _mm_set1_ps(v); }
    static F load(const float* p) { return _mm_load_ps(p); }
    static F loadUnaligned(const float* p) { return _mm_loadu_ps(p); }
    static void storeUnaligned(float* p, F v) { _mm_storeu_ps(p, v); }
    static void store(float* p, F v) { _mm_store_ps(p, v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F sqrt(F a) { return _mm_sqrt_ps(a); }
    static F abs(F a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a); }
    static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
    // no exp of its own: std::exp lane by lane
    static bool exp(F, F&) { return false; }
    static F select(F mask, F whenSet, F otherwise) { return _mm_blendv_ps(otherwise, whenSet, mask); }
    // 32-bit integer lanes
    using I = __m128i;
    static I set1i(int32_t v) { return _mm_set1_epi32(v); }
    static I loadInts(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static void storeInts(int32_t* out, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(out), v); }
    static I truncate(F a) { return _mm_cvttps_epi32(a); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I maskInts(F mask) { return _mm_castps_si128(mask); }
    static F maskFloats(I mask) { return _mm_castsi128_ps(mask); }
    static I addi(I a, I b) { return _mm_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm_sub_epi32(a, b); }
    static I mulLow(I a, I b) { return _mm_mullo_epi32(a, b); }
    template <int n> static I shiftRight(I a) { return _mm_srli_epi32(a, n); }
    static I andi(I a, I b) { return _mm_and_si128(a, b); }
    static I ori(I a, I b) { return _mm_or_si128(a, b); }
    static I absi(I a) { return _mm_abs_epi32(a); }
    static I mini(I a, I b) { return _mm_min_epi32(a, b); }
    static I maxi(I a, I b) { return _mm_max_epi32(a, b); }
    static I maxUnsigned(I a, I b) { return _mm_max_epu32(a, b); }
    static I equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I greater(I a, I b) { return _mm_cmpgt_epi32(a, b); }
    static I selecti(I mask, I whenSet, I otherwise) { return _mm_blendv_epi8(otherwise, whenSet, mask); }
    // true when every lane of the mask is set
    static bool allSet(I a) { return _mm_movemask_epi8(a) == 0xffff; }
    // 16-bit samples widened into the lanes, and lanes (0 .. 65535) narrowed into 16-bit samples
    static I loadU16(const uint16_t* p) {
        return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }
    static void storeU16(uint16_t* p, I v) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(v, v));
    }
    // Table entries at the lanes' indexes, put straight into the lanes (no store and reload).
    template <class T> static F fromTable(const T* table, const int32_t* i) {
        // 16-bit entries as integer lanes, converted together (the same floats)
        if constexpr (std::is_same_v<T, uint16_t>)
            return _mm_cvtepi32_ps(fromTable16(table, i));
        return _mm_setr_ps(static_cast<float>(table[i[0]]), static_cast<float>(table[i[1]]),
                           static_cast<float>(table[i[2]]), static_cast<float>(table[i[3]]));
    }
    static I fromTable16(const uint16_t* table, const int32_t* i) {
        return _mm_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }
    // Three-sample pixels: the W pixels from p on, channel by channel (p[3 j + c] into lane j of out[c]),
    // and back (lanes 0 .. 65535).
    static void loadPixels3(const uint16_t* p, I out[3]) {
        for (int c = 0; c < 3; ++c)
            out[c] = _mm_setr_epi32(p[c], p[3 + c], p[6 + c], p[9 + c]);
    }
    static void storePixels3(uint16_t* p, const I in[3]) {
        alignas(16) int32_t lanes[3][W];
        for (int c = 0; c < 3; ++c)
            storeInts(lanes[c], in[c]);
        for (int j = 0; j < W; ++j)
            for (int c = 0; c < 3; ++c)
                p[3 * j + c] = static_cast<uint16_t>(lanes[c][j]);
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

void lcdRowSse41(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1) {
    lcdRowVector<RetouchLanesSse41>(row, tables, x0, x1);
}

void bandMaskRowSse41(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1) {
    bandMaskRowVector<RetouchLanesSse41>(row, tables, x0, x1);
}

void labRowSse41(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& tables, int64_t x0,
                 int64_t x1) {
    labRowVector<RetouchLanesSse41>(source, channels, out, tables, x0, x1);
}

void zoomRowSse41(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    zoomRowVector<RetouchLanesSse41>(rows, weights, out, n);
}

void compositeSmoothSse41(const CompositeSmoothRow& row, const CompositeSmoothSettings& settings, int64_t x0,
                          int64_t x1) {
    compositeSmoothVector<RetouchLanesSse41>(row, settings, x0, x1);
}

void compositeToneSse41(const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                        int64_t x1) {
    compositeToneVector<RetouchLanesSse41>(row, settings, x0, x1);
}

void compositeRowSse41(const CompositeSmoothRow& smoothing, const CompositeSmoothSettings& smoothSettings,
                       const CompositeToneRow& row, const CompositeToneSettings& settings, int64_t x0,
                       int64_t x1) {
    compositeRowVector<RetouchLanesSse41>(smoothing, smoothSettings, row, settings, x0, x1);
}

void redYellowLabSse41(const RedYellowLabRow& row, const skincolor::LabTables& tables, int64_t x0,
                       int64_t x1) {
    redYellowLabVector<RetouchLanesSse41>(row, tables, x0, x1);
}

void redYellowCorrectSse41(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& settings,
                           int64_t x0, int64_t x1) {
    redYellowCorrectVector<RetouchLanesSse41>(row, settings, x0, x1);
}

void redYellowPlanesSse41(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& settings, int64_t x0,
                          int64_t x1) {
    redYellowPlanesVector<RetouchLanesSse41>(row, settings, x0, x1);
}

} // namespace retouch_detail

#pragma GCC pop_options
