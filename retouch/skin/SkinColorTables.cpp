#include "retouch/skin/SkinColorTables.h"

namespace skincolor {

LabTables makeLabTables(const RGBLabConverter& converter, const uint16_t* linearToWorking,
                        const uint16_t* workingToLinear, const uint16_t* membership) {
    // The converter keeps its matrices by columns; the per-pixel code reads them by rows.
    LabTables t{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            t.toXYZ[row][col] = converter->rgbToXyz[col][row];
            t.fromXYZ[row][col] = converter->xyzToRgb[col][row];
        }
        t.white[row] = converter->white[row];
        t.invWhite[row] = converter->whiteReciprocal[row];
    }
    t.labF = static_cast<const float*>(converter->table);
    t.linearToWorking = linearToWorking;
    t.workingToLinear = workingToLinear;
    t.membership = membership;
    return t;
}

} // namespace skincolor
