#pragma once
// Switching the input method off for windows that ask for it. The window layer's input-method
// switch is always there (no library to load at run time); edit controls keep their input method.

#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// Detaches the input method from a window (and with `recursive` from all its descendants), so
/// that keys give their plain characters. Nothing for a null or dead window; edit controls (class
/// "Edit", whatever object handles them) keep theirs.
void DisableIme(HWND window, BOOL recursive);

} // namespace PECTRL
