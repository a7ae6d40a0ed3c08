#pragma once
// The smoothing part of the skin composite, row by row, with SSE4.1 and AVX2 forms chosen at run time;
// for the composite and its tests.

#include <cstdint>

#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RetouchSimd.h"

namespace retouch_detail {

struct BandMaskTables;

/// One row of the composite's smoothing: the source pixels (blue, green, red first), the five bands in
/// working colours, the three band masks and the blend, skin and tone masks, all from the row's first
/// pixel. The outputs are each pixel's colour after the smoothing (blue, green, red, 0 .. 1) and the
/// luma of the mixed bands, written for every pixel the composite goes on with (blend mask above 0,
/// and skin or tone mask above 0); other pixels' outputs are left as they are.
struct CompositeSmoothRow {
    const uint16_t* source = nullptr;
    int sourceChannels = 3;
    const uint16_t* bands[5] = {};
    int bandChannels = 3;
    /// Bit k: band k holds Lab samples (the first three of each pixel), turned to working colours as they are
    /// read, as the band pass turns them with `labTables` (the band's samples stay as they are).
    uint32_t labBands = 0;
    const BandMaskTables* labTables = nullptr;
    const uint16_t* bandMasks[3] = {};
    const uint16_t* blendMask = nullptr;
    const uint16_t* skinMask = nullptr;
    const uint16_t* toneMask = nullptr;
    float* colour = nullptr; ///< 3 per pixel
    float* luma = nullptr;
};

/// The smoothing's settings on the 0 .. 1 scale (of the prepared controls) and the Lab tables.
struct CompositeSmoothSettings {
    bool smooth = false; ///< the amount is not 0
    float amount = 0, fine = 0, medium = 0, coarse = 0, balance = 0, fineX = 0;
    const skincolor::LabTables* lab = nullptr;
};

/// Computes the row's pixels [x0, x1).
using CompositeSmoothRoutine = void (*)(const CompositeSmoothRow& row,
                                        const CompositeSmoothSettings& settings, int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void compositeSmoothScalar(const CompositeSmoothRow& row, const CompositeSmoothSettings& settings, int64_t x0,
                           int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void compositeSmoothSse41(const CompositeSmoothRow& row, const CompositeSmoothSettings& settings, int64_t x0,
                          int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void compositeSmoothAvx2(const CompositeSmoothRow& row, const CompositeSmoothSettings& settings, int64_t x0,
                         int64_t x1);

/// The routine of a form.
CompositeSmoothRoutine compositeSmoothRoutine(RetouchSimd simd);

} // namespace retouch_detail
