#pragma once
// The red and yellow reduction's per-pixel correction, row by row, with SSE4.1 and AVX2 forms chosen at
// run time; for the reduction and its tests.

#include <cstdint>

#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RetouchSimd.h"

namespace retouch_detail {

/// One row of the correction, every pointer at the row's first pixel: the source and destination (blue,
/// green, red first), the skin mask, the pixels' Lab (L on the unsigned 16-bit scale, a* and b* at 163.835
/// per unit; null: the routine takes them from the source pixels, as RedYellowLabRow makes them), the
/// neighbourhood's colour (the planes of mask-weighted a*, b*, L and the mask), the spread
/// red and yellow excess, and the spread red and yellow brightening masks (null when unused).
struct RedYellowCorrectRow {
    const uint16_t* source = nullptr;
    int sourceChannels = 3;
    uint16_t* destination = nullptr;
    int destinationChannels = 3; ///< at most sourceChannels
    const uint16_t* skinMask = nullptr;
    const int16_t* lab = nullptr;          ///< 3 per pixel
    const uint16_t* neighbourhood[4] = {}; ///< a*, b*, L, mask: 1 per pixel each
    const uint16_t* redExcess = nullptr;
    const uint16_t* yellowExcess = nullptr;
    const uint16_t* redMask = nullptr;
    const uint16_t* yellowMask = nullptr;
};

/// One row of the reduction's Lab samples: from the source pixels (blue, green, red first) where the skin
/// mask is above 0, L on the unsigned 16-bit scale and a* and b* at 163.835 per unit into `lab` (3 per
/// pixel), and a* and b* as they are into `a` and `b` (each may be null); all 0 where the mask is 0.
struct RedYellowLabRow {
    const uint16_t* source = nullptr;
    int sourceChannels = 3;
    const uint16_t* skinMask = nullptr;
    int16_t* lab = nullptr;
    float* a = nullptr;
    float* b = nullptr;
};

/// Computes the row's pixels [x0, x1).
using RedYellowLabRoutine = void (*)(const RedYellowLabRow& row, const skincolor::LabTables& tables,
                                     int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void redYellowLabScalar(const RedYellowLabRow& row, const skincolor::LabTables& tables, int64_t x0,
                        int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void redYellowLabSse41(const RedYellowLabRow& row, const skincolor::LabTables& tables, int64_t x0,
                       int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void redYellowLabAvx2(const RedYellowLabRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1);

/// The Lab routine of a form.
RedYellowLabRoutine redYellowLabRoutine(RetouchSimd simd);

/// One row of the reduction's spread planes, every pointer at the row's first pixel: from the source
/// (blue, green, red first), the skin mask and the row's Lab samples (as RedYellowLabRow makes them: `lab`,
/// and a* and b* as they are; with `lab` null the routine takes them from the source pixels and reads no
/// `a` and `b`), the red and yellow excess over the reference, the neighbourhood's colour
/// samples (a* and b* offset into the unsigned range, and L, each weighted by the mask, then the mask),
/// and the red and yellow brightening masks (null when unused).
struct RedYellowPlanesRow {
    const uint16_t* source = nullptr;
    int sourceChannels = 3;
    const uint16_t* skinMask = nullptr;
    const int16_t* lab = nullptr; ///< 3 per pixel
    const float* a = nullptr;
    const float* b = nullptr;
    uint16_t* redExcess = nullptr;
    uint16_t* yellowExcess = nullptr;
    uint16_t* around[4] = {};
    uint16_t* redMask = nullptr;
    uint16_t* yellowMask = nullptr;
};

/// The reference the planes are measured against: a*, b* and chroma, and its luma (16-bit); the tables
/// the rows without Lab samples are converted by.
struct RedYellowPlanesSettings {
    float aRef = 0, bRef = 0, refChroma = 0;
    uint32_t refLuma = 0;
    const skincolor::LabTables* lab = nullptr;
};

/// Computes the row's pixels [x0, x1).
using RedYellowPlanesRoutine = void (*)(const RedYellowPlanesRow& row,
                                        const RedYellowPlanesSettings& settings, int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void redYellowPlanesScalar(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& settings, int64_t x0,
                           int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void redYellowPlanesSse41(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& settings, int64_t x0,
                          int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void redYellowPlanesAvx2(const RedYellowPlanesRow& row, const RedYellowPlanesSettings& settings, int64_t x0,
                         int64_t x1);

/// The planes routine of a form.
RedYellowPlanesRoutine redYellowPlanesRoutine(RetouchSimd simd);

/// The reference colour and the amounts (0 .. 65535 each) of the correction, and its tables.
struct RedYellowCorrectSettings {
    const skincolor::LabTables* lab = nullptr;
    const uint16_t* brightening = nullptr; ///< curve 233
    float dA = 0, dB = 0;                  ///< the reference hue as a unit vector in a*, b*
    float refL = 0, refChroma = 0;
    bool hueStep = false; ///< redness or yellow is not 0
    uint64_t amount = 0, red = 0, yellow = 0, redBright = 0, yellowBright = 0;
};

/// Computes the row's pixels [x0, x1): every destination pixel is the source's, corrected where the
/// skin mask is above 0.
using RedYellowCorrectRoutine = void (*)(const RedYellowCorrectRow& row,
                                         const RedYellowCorrectSettings& settings, int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void redYellowCorrectScalar(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& settings,
                            int64_t x0, int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void redYellowCorrectSse41(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& settings,
                           int64_t x0, int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void redYellowCorrectAvx2(const RedYellowCorrectRow& row, const RedYellowCorrectSettings& settings,
                          int64_t x0, int64_t x1);

/// The routine of a form for the settings (the plain form where an amount passes 65535, beyond the
/// vector forms' 32-bit products).
RedYellowCorrectRoutine redYellowCorrectRoutine(RetouchSimd simd, const RedYellowCorrectSettings& settings);

} // namespace retouch_detail
