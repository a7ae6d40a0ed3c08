#pragma once
// The working-space constants and data-pack tables that the skin-colour classification reads.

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

} // namespace skincolor
