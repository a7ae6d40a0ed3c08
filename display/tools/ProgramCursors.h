#pragma once
// The program's own cursors, drawn in code: 1100 open hand, 1102 closed hand, 1103 zoom-in
// magnifier, 1105 crosshair, and the colour picker's eyedroppers 1109 (set), 1110 (with a plus sign,
// expand) and 1111 (with a minus sign, exclude) in seven sizes from 32 to 96 pixels. Made once on first
// use.

#include <cstdint>
#include <vector>

#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

enum PROGRAM_CURSOR : int {
    IDC_PROGRAM_OPEN_HAND = 1100,
    IDC_PROGRAM_CLOSED_HAND = 1102,
    IDC_PROGRAM_ZOOM_IN = 1103,
    IDC_PROGRAM_CROSSHAIR = 1105,
    IDC_PROGRAM_PICKER = 1109,
    IDC_PROGRAM_PICKER_PLUS = 1110,
    IDC_PROGRAM_PICKER_MINUS = 1111,
};

/// One picture of a program cursor at a side (the design is 32 pixels): premultiplied ARGB pixels,
/// rows top to bottom, and the hotspot. Empty for an unknown id.
struct ProgramCursorPicture {
    int side = 0;
    int hotX = 0, hotY = 0;
    std::vector<uint32_t> pixels;
};
ProgramCursorPicture DrawProgramCursor(int id, int side);

/// The cursor of a resource id above; the arrow for an unknown id or when it cannot be made.
HCURSOR LoadProgramCursor(int id);

} // namespace PECTRL
