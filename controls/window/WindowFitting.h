#pragma once
// Sizing windows to their texts: library controls through their text mix-in, other windows by the
// GDI extent of their text in their font; combo drop-down widths; two texts side by side. Sizes
// are device pixels. UI thread only.

#include "windowsystem/mfc/AfxWnd.h"

namespace draw {
class GdiFont;
}

namespace PECTRL {

/// GDI width of a text (null: the window text) in a font (null: the window's WM_GETFONT font) plus
/// twice the padding, plus 1 when the window is enabled.
int CalcTextWidth(CWnd* window, LPCWSTR text, draw::GdiFont* font, int padding);
/// Fits a window to its text: a library control through its text mix-in (maxWidth 0: no limit),
/// any other window by CalcTextWidth, keeping its left edge (anchorLeft) or its right edge, never
/// past the parent's client area when anchored left without a maximum. Returns the width found.
int FitWindowToText(CWnd* window, int padding, BOOL anchorLeft, int maxWidth);
/// FitWindowToText with the text padding (size 12) and no maximum.
int FitWindowToTextPadded(CWnd* window, BOOL anchorLeft);
/// FitWindowToText with the check mark's half width + 1 as padding and no maximum.
int FitCheckBoxToText(CWnd* window, BOOL anchorLeft);
/// Widens a combo box's drop-down list to its widest item (+ the gap, size 5); the width set, 0
/// without a window.
int FitComboDropWidth(CWnd* combo);
/// Places two library controls side by side at (x, y), each fitted to its text in one row height;
/// returns x + both widths.
int LayoutTextPair(CWnd* first, CWnd* second, int y, int x);

} // namespace PECTRL
