#pragma once
// The per-pixel pass of the smoothing's band-difference masks, row by row, with SSE4.1 and AVX2 forms
// chosen at run time; for the smoothing and its tests.

#include <cstdint>

#include "image/operators/XImageZoom.h"
#include "retouch/steps/RetouchSimd.h"
#include "retouch/steps/RetouchTiles.h"

namespace retouch_detail {

/// What one row of the pass reads and writes: five Lab band rows (16-bit L, a, b first in each pixel), of
/// which the columns [toWorkingBegin, toWorkingEnd) of the bands named in toWorkingBands are turned back
/// to working colours in place, and the three band masks (none made when masks[0] is null).
struct BandMaskRow {
    uint16_t* bands[5] = {};
    uint16_t* masks[3] = {};
    int64_t width = 0;
    int channels = 3; ///< samples per band pixel
    int64_t toWorkingBegin = 0, toWorkingEnd = 0;
    uint32_t toWorkingBands = 0x1f; ///< bit k: band k is turned to working colours
};

/// The working space and the tables the pass reads.
struct BandMaskTables {
    const uint16_t* linearToWorking = nullptr; ///< curve 201, 65536 entries
    const float* bandLightness = nullptr;      ///< curve 303, 65536 entries
    float fromXYZ[3][3] = {};                  ///< [row red, green, blue][column X, Y, Z]
    float white[3] = {};
};

/// L, a* and b* of a band pixel's Lab samples (L x 655.35, a and b x 32767/128 + 32767).
inline void labOfBandPixel(const uint16_t* p, float& L, float& a, float& b) {
    L = p[0] * (100.0f / 65535.0f);
    a = (static_cast<float>(p[1]) - 32767.0f) * (128.0f / 32767.0f);
    b = (static_cast<float>(p[2]) - 32767.0f) * (128.0f / 32767.0f);
}

/// The working colour of L, a*, b* as the band pass turns a band pixel (blue, green, red into `out`).
void workingOfBandLab(float L, float a, float b, const BandMaskTables& tables, uint16_t out[3]);

/// Computes the row's pixels [x0, x1).
using BandMaskRowRoutine = void (*)(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0,
                                    int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void bandMaskRowScalar(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void bandMaskRowSse41(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void bandMaskRowAvx2(const BandMaskRow& row, const BandMaskTables& tables, int64_t x0, int64_t x1);

/// The band-mask routine of a form.
BandMaskRowRoutine bandMaskRowRoutine(RetouchSimd simd);

/// What the smoothing's conversion of working pixels into 16-bit Lab reads.
struct LabRowTables {
    const uint16_t* workingToLinear = nullptr; ///< curve 203, 65536 entries
    const float* labF = nullptr;               ///< the converter's Lab f table, 65536 entries
    float toXYZ[3][3] = {};                    ///< [row X, Y, Z][column red, green, blue]
    float scale[3] = {};                       ///< the white's reciprocals times 65535
};

/// Working pixels (blue, green, red first, `channels` samples each) [x0, x1) into 16-bit Lab (L x 655.35,
/// a and b x 32767/128 + 32767; 3 samples a pixel).
using LabRowRoutine = void (*)(const uint16_t* source, int channels, uint16_t* out,
                               const LabRowTables& tables, int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void labRowScalar(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& tables, int64_t x0,
                  int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void labRowSse41(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& tables, int64_t x0,
                 int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void labRowAvx2(const uint16_t* source, int channels, uint16_t* out, const LabRowTables& tables, int64_t x0,
                int64_t x1);

/// The Lab conversion routine of a form.
LabRowRoutine labRowRoutine(RetouchSimd simd);

/// One sample of the bands' four-tap enlargement.
using image_detail::zoomSample;

/// The enlargement down the columns of a row: out[i] = zoomSample(weights, rows[0][i] .. rows[3][i]) for
/// i in [0, n).
using ZoomRowRoutine = void (*)(const uint16_t* const rows[4], const float weights[4], uint16_t* out,
                                int64_t n);

/// The plain form: every processor, and the reference of the vector forms.
void zoomRowScalar(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n);
/// The SSE4.1 form; only for processors with SSE4.1.
void zoomRowSse41(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n);
/// The AVX2 form; only for processors with AVX2.
void zoomRowAvx2(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n);

/// The enlargement routine of a form.
ZoomRowRoutine zoomRowRoutine(RetouchSimd simd);

} // namespace retouch_detail
