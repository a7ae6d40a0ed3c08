#pragma once
// The row routines of the reduction and enlargement (XImageZoom): plain forms for every processor and
// the reference of the AVX2 forms, which run on processors that have AVX2. For implementers of image
// operations only.

#include <algorithm>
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
/// acc[i] += in[i] for i in [0, n).
void zoomSumRowScalar(uint32_t* acc, const uint16_t* in, int64_t n);
void zoomSumRowAvx2(uint32_t* acc, const uint16_t* in, int64_t n);
/// Sample i of zoomConvolveRow's output.
inline uint16_t zoomConvolveSample(const uint16_t* const* rows, const float* weights, int64_t taps,
                                   int64_t i) {
    float acc = 0.0f;
    for (int64_t t = 0; t < taps; ++t)
        acc += weights[t] * static_cast<float>(rows[t][i]);
    return static_cast<uint16_t>(static_cast<int32_t>(std::clamp(acc, 0.0f, 65535.0f) + 0.5f));
}
/// out[i] = the sum of weights[t] * rows[t][i] over t in [0, taps), taken in that order from 0 in single
/// precision (each product rounded, then added), clamped into [0, 65535] and rounded to the nearest, for
/// i in [0, n). Both forms give the same samples.
void zoomConvolveRowScalar(const uint16_t* const* rows, const float* weights, int64_t taps, uint16_t* out,
                           int64_t n);
void zoomConvolveRowAvx2(const uint16_t* const* rows, const float* weights, int64_t taps, uint16_t* out,
                         int64_t n);

/// The routines this processor runs.
struct ZoomRowRoutines {
    void (*weightedRow)(const uint16_t* const[4], const float[4], uint16_t*, int64_t);
    void (*gatherRows)(const uint16_t*, int64_t, int64_t, int64_t, const int32_t* const[4],
                       const float* const[4], uint16_t*, int64_t, int64_t);
    void (*sumRow)(uint32_t*, const uint16_t*, int64_t);
    void (*convolveRow)(const uint16_t* const*, const float*, int64_t, uint16_t*, int64_t);
};
const ZoomRowRoutines& zoomRowRoutines();

} // namespace image_detail
