#pragma once
// The working-space constants and data-pack tables that the skin-colour classification reads.

#include <algorithm>
#include <cstdint>

#include "image/colour/RGBLabConverter.h"

namespace skincolor {

/// What the RGB/Lab arithmetic of the skin mask needs: the working space's matrices and white, and
/// the data-pack tables (each 65536 elements).
struct LabTables {
    float toXYZ[3][3];   ///< [row X, Y, Z][column R, G, B]
    float fromXYZ[3][3]; ///< [row R, G, B][column X, Y, Z]
    float white[3];
    float invWhite[3];
    const float* labF = nullptr;               ///< entry 100
    const uint16_t* linearToWorking = nullptr; ///< entry 201
    const uint16_t* workingToLinear = nullptr; ///< entry 203
    const uint16_t* membership = nullptr;      ///< entry 207

    /// True when every table pointer is set.
    bool complete() const { return labF && linearToWorking && workingToLinear && membership; }
};

/// The converter's constants and Lab table with the given curves.
LabTables makeLabTables(const RGBLabConverter& converter, const uint16_t* linearToWorking,
                        const uint16_t* workingToLinear, const uint16_t* membership);

/// The process-wide tables from the data pack (pointers null when the pack is missing).
const LabTables& processLabTables();

/// A float clamped into 0 .. hi and rounded to the nearest integer: a table index.
inline int32_t tableIndex(float v, float hi) {
    return static_cast<int32_t>((v < 0.0f ? 0.0f : (v > hi ? hi : v)) + 0.5f);
}

/// Lab of one encoded 16-bit working pixel by the tables (curve 203, the matrix, the Lab f table), as
/// the skin-colour mask computes it.
inline void labOfPixel(const LabTables& t, uint16_t red, uint16_t green, uint16_t blue, float& L, float& a,
                       float& b) {
    const float R = t.workingToLinear[red] * (1.0f / 65535.0f);
    const float G = t.workingToLinear[green] * (1.0f / 65535.0f);
    const float B = t.workingToLinear[blue] * (1.0f / 65535.0f);
    float f[3];
    for (int i = 0; i < 3; ++i) {
        const float v =
            (R * t.toXYZ[i][0] + G * t.toXYZ[i][1] + B * t.toXYZ[i][2]) * t.invWhite[i] * 65535.0f;
        f[i] = t.labF[tableIndex(v, 65535.0f)];
    }
    L = std::clamp(116.0f * f[1] - 16.0f, 0.0f, 100.0f);
    a = std::clamp(500.0f * (f[0] - f[1]), -200.0f, 200.0f);
    b = std::clamp(200.0f * (f[1] - f[2]), -200.0f, 200.0f);
}

/// Lab to encoded 16-bit working red, green, blue through the converter's constants and curve 201.
inline void workingOfLab(const LabTables& t, float L, float a, float b, uint16_t rgb[3]) {
    const float fy = (L + 16.0f) * (1.0f / 116.0f);
    const float fx = fy + a * 0.002f;
    const float fz = fy - b * 0.005f;
    auto inv = [](float f) {
        const float c = f * f * f;
        return c > 0.008856452f ? c : (f - 16.0f / 116.0f) * (1.0f / 7.787f);
    };
    const float xyz[3] = {inv(fx) * t.white[0], (L > 8 ? fy * fy * fy : L * (1.0f / 903.3f)) * t.white[1],
                          inv(fz) * t.white[2]};
    for (int i = 0; i < 3; ++i) {
        const float v = t.fromXYZ[i][0] * xyz[0] + t.fromXYZ[i][1] * xyz[1] + t.fromXYZ[i][2] * xyz[2];
        rgb[i] = t.linearToWorking[tableIndex(v * 65535.0f, 65535.0f)];
    }
}

} // namespace skincolor
