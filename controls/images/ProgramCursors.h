#pragma once
// The program's own cursors: cursor groups by resource number, made from the artwork's pictures at
// the seven DPI steps (32 to 96 pixels square) with their hot spots.

#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// The open hand of the colour strips.
constexpr UINT IDC_HAND_OPEN = 1100;
/// The closed, grabbing hand.
constexpr UINT IDC_HAND_CLOSED = 1102;

/// A new cursor of the resource `id` (the caller destroys it with DestroyCursor); null for an unknown
/// number or when no picture of it decodes.
HCURSOR LoadProgramCursor(UINT id);

} // namespace PECTRL
