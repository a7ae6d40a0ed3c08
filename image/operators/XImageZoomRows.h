#pragma once
// The row routines of the reduction and enlargement (XImageZoom): plain forms for every processor and
// the reference of the AVX2 forms, which run on processors that have AVX2. For implementers of image
// operations only.

#include <cstdint>

namespace image_detail {

/// out[i] = the four rows' samples i weighted as zoomSample weights them, for i in [0, n).
void zoomWeightedRowScalar(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n);
void zoomWeightedRowAvx2(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n);
/// out[j] = the row's samples in[index[t][j]] (t = 0 .. 3) weighted by weight[t][j] as zoomSample weights
/// them, for j in [0, n); the row holds `inSamples` samples, and the taps of a result are in order
/// (index[0][j] <= .. <= index[3][j]).
void zoomGatherRowScalar(const uint16_t* in, int64_t inSamples, const int32_t* const index[4],
                         const float* const weight[4], uint16_t* out, int64_t n);
/// The same over `count` rows of `inSamples` samples each, `inStride` samples apart, into rows `outStride`
/// samples apart: the taps of a run of results are looked at once for all the rows. The AVX2 form reads no
/// sample outside the rows.
void zoomGatherRowsScalar(const uint16_t* in, int64_t inStride, int64_t count, int64_t inSamples,
                          const int32_t* const index[4], const float* const weight[4], uint16_t* out,
                          int64_t outStride, int64_t n);
void zoomGatherRowsAvx2(const uint16_t* in, int64_t inStride, int64_t count, int64_t inSamples,
                        const int32_t* const index[4], const float* const weight[4], uint16_t* out,
                        int64_t outStride, int64_t n);
/// acc[i] += k * in[i] for i in [0, n).
void zoomAccumulateScalar(float* acc, const uint16_t* in, float k, int64_t n);
void zoomAccumulateAvx2(float* acc, const uint16_t* in, float k, int64_t n);
void zoomAccumulateFloatScalar(float* acc, const float* in, float k, int64_t n);
void zoomAccumulateFloatAvx2(float* acc, const float* in, float k, int64_t n);
/// acc[i] += in[i] for i in [0, n).
void zoomSumRowScalar(uint32_t* acc, const uint16_t* in, int64_t n);
void zoomSumRowAvx2(uint32_t* acc, const uint16_t* in, int64_t n);

/// The routines this processor runs.
struct ZoomRowRoutines {
    void (*weightedRow)(const uint16_t* const[4], const float[4], uint16_t*, int64_t);
    void (*gatherRows)(const uint16_t*, int64_t, int64_t, int64_t, const int32_t* const[4],
                       const float* const[4], uint16_t*, int64_t, int64_t);
    void (*accumulate)(float*, const uint16_t*, float, int64_t);
    void (*accumulateFloat)(float*, const float*, float, int64_t);
    void (*sumRow)(uint32_t*, const uint16_t*, int64_t);
};
const ZoomRowRoutines& zoomRowRoutines();

} // namespace image_detail
