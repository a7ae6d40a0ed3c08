#pragma once
// The skin mask's L, C, D of a row of working pixels, with SSE4.1 and AVX2 forms chosen at run time; for
// the skin mask and its tests.

#include <cstdint>

#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RetouchSimd.h"

namespace retouch_detail {

/// One row of 16-bit working pixels and where their L16, C16 and D16 go (as lcdOfPixel computes them),
/// every pointer at the row's first pixel.
struct LcdRow {
    const uint16_t* pixels = nullptr;
    int channels = 3;                 ///< samples per pixel (1, 3 or 4)
    int red = 2, green = 1, blue = 0; ///< sample positions in a pixel
    int32_t* L = nullptr;
    int32_t* C = nullptr;
    int32_t* D = nullptr;
};

/// Computes L, C and D of the row's pixels [x0, x1).
using LcdRowRoutine = void (*)(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1);

/// The plain form: every processor, and the reference of the vector forms.
void lcdRowScalar(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1);
/// The SSE4.1 form; only for processors with SSE4.1.
void lcdRowSse41(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1);
/// The AVX2 form; only for processors with AVX2.
void lcdRowAvx2(const LcdRow& row, const skincolor::LabTables& tables, int64_t x0, int64_t x1);

/// The routine of a form.
LcdRowRoutine lcdRowRoutine(RetouchSimd simd);

} // namespace retouch_detail
