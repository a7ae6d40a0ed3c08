#pragma once
// Scaling of the control library's 96-DPI sizes to a DPI: round(v × DPI / 96) with halves away from
// zero (exactly v at 96 DPI), and the one-pixel unit of lines and shadows.

#include <cmath>
#include <cstdint>

namespace PECTRL {

/// A 96-DPI value at `dpi`: round(v × dpi / 96), halves away from zero, the sign kept; v at 96.
inline int ScaleByDpi(int v, uint32_t dpi) {
    if (dpi == 96)
        return v;
    return static_cast<int>(std::lround(static_cast<double>(v) * dpi / 96.0));
}

/// The one-pixel unit of lines and shadows: 1 at 96 DPI, else round(dpi / 96) (halves away from zero).
inline int DpiUnit(uint32_t dpi) {
    if (dpi == 96)
        return 1;
    return static_cast<int>(std::lround(dpi / 96.0));
}

} // namespace PECTRL
