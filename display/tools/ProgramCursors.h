#pragma once
// The program's own cursors, drawn in code: 1100 open hand, 1102 closed hand, 1103 zoom-in
// magnifier, 1105 crosshair (1109-1111 belong to the colour picker). Made once on first use.

#include "platform/window/WinTypes.h"

namespace PECTRL {

enum PROGRAM_CURSOR : int {
    IDC_PROGRAM_OPEN_HAND = 1100,
    IDC_PROGRAM_CLOSED_HAND = 1102,
    IDC_PROGRAM_ZOOM_IN = 1103,
    IDC_PROGRAM_CROSSHAIR = 1105,
};

/// The cursor of a resource id above; the arrow for an unknown id or when it cannot be made.
HCURSOR LoadProgramCursor(int id);

} // namespace PECTRL
