#pragma once
// The pixel kernels of the program's own effects (the work their pixel
// shaders did): the constant blocks they read, the kernels, and the choice
// between the AVX2 and the plain scalar form of the dither.

#include <cstdint>

#include "windowsystem/draw/Effect.h"

namespace ImageProcess::D2D {

/// Constants of the dither kernel (20 bytes).
struct DitherConstants {
    float offsetInSrc[2] = {0, 0};
    float srcSize[2] = {0, 0};
    uint32_t enabled = 0;
};
static_assert(sizeof(DitherConstants) == 20);

/// Constants of the threshold kernel (40 bytes).
struct FillColorThresholdConstants {
    float cLo[4] = {0, 0, 0, 0};
    float cHi[4] = {0, 0, 0, 0};
    float tLo = 0;
    float tHi = 1;
};
static_assert(sizeof(FillColorThresholdConstants) == 40);

/// Constants of the RAW exposure kernel (12 bytes); its tables are textures 1 (tone) and 2 (gamma).
struct RawExposureConstants {
    uint32_t enabled = 0;
    uint32_t isFakeRaw = 0;
    float expMul = 1.0f;
};
static_assert(sizeof(RawExposureConstants) == 12);

/// Entries of the RAW exposure tables (positions 0 .. 8192).
constexpr uint32_t kRawTableSize = 8193;

extern const draw::PixelKernel kDitherKernel;
extern const draw::PixelKernel kFillColorThresholdKernel;
extern const draw::PixelKernel kRawExposureKernel;

/// Which form of the dither runs: the processor's best, or one forced (tests compare them).
enum class KernelPath { automatic, scalar, avx2 };
void forceKernelPath(KernelPath path);
/// Whether the AVX2 form can run here.
bool kernelHasAvx2();

namespace kernel_detail {
/// Per-column sines and cosines of the dither noise for one run of columns.
struct DitherColumns {
    const float* sinA[3];
    const float* cosA[3];
};
/// Dithers `count` pixels of planar channels c[0..2] (R, G, B in 0..1) and alpha into B, G, R, A bytes;
/// sinB and cosB belong to the row.
void ditherRunScalar(const float* const c[3], const float* alpha, const DitherColumns& cols, float sinB,
                     float cosB, uint32_t count, uint8_t* out);
void ditherRunAvx2(const float* const c[3], const float* alpha, const DitherColumns& cols, float sinB,
                   float cosB, uint32_t count, uint8_t* out);
} // namespace kernel_detail

} // namespace ImageProcess::D2D
