#pragma once
// Menus as data, shared by the menu functions, the popup tracking and the menu bar.

#include <string>
#include <vector>

#include "windowsystem/mfc/AfxMenu.h"

namespace afx_detail {

struct MenuItem {
    UINT type = MFT_STRING; ///< MFT_STRING, MFT_SEPARATOR, with MFT_RADIOCHECK
    UINT state = 0;         ///< MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_HILITE, MF_DEFAULT bits
    UINT id = 0;
    HMENU sub = nullptr;
    std::u16string text;
    UINT_PTR data = 0;

    bool separator() const { return (type & MFT_SEPARATOR) != 0; }
    bool disabled() const { return (state & (MF_GRAYED | MF_DISABLED)) != 0; }
    bool checked() const { return (state & MF_CHECKED) != 0; }
};

struct MenuData {
    bool bar = false;
    std::vector<MenuItem> items;
    DWORD style = 0;
    UINT_PTR menuData = 0;
};

/// A copy of a menu's data; false for an unknown menu.
bool menuSnapshot(HMENU menu, MenuData* out);

/// The text of an item before its tab (the label) and after it (the shortcut).
std::u16string menuLabel(const std::u16string& text);
std::u16string menuShortcut(const std::u16string& text);
/// The access key of a label: the character after a single "&" (lower case), 0 when none.
char16_t menuAccessKey(const std::u16string& label);

/// A popup opened from a menu bar: the bar item it hangs from and how it ended.
struct BarLink {
    HWND bar = nullptr;
    int item = -1;            ///< the bar item whose popup this is
    int count = 0;            ///< the bar's items
    bool selectFirst = false; ///< opened from the keyboard: its first item is selected
    int next = -1;            ///< out: the bar item to move to (Left, Right, the pointer over another)
    bool escaped = false;     ///< out: Escape closed it (the bar item stays selected)
};

/// Tracks a popup menu at a screen point (TPM_ alignment flags) for `owner`; the chosen command, 0
/// for none. A popup that does not fit below the point goes above `flipY`. With a bar link the
/// popup belongs to a menu bar: the bar's session sends the menu-loop messages, WM_INITMENUPOPUP
/// carries the bar item, Left and Right at the top level leave for the neighbour bar items and
/// the pointer over another bar item moves there.
UINT trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner, BarLink* bar, int flipY);

/// The item of a menu bar window under a client point; -1 for none.
int menuBarItemAt(HWND bar, POINT p);
/// Makes (or removes) the bar window of a top-level window and fits it.
void attachMenuBar(HWND window, bool shown);
/// Fits the bar window of a top-level window (if it has one) to the width of its client area.
void fitMenuBar(HWND window);
/// The menu bar's keys seen by the pre-translation (Alt alone, F10, Alt with an access key of a
/// window that has a menu bar); true when the bar took the message. A key that an accelerator has
/// `taken` already only counts for whether Alt is released alone.
bool menuBarPreTranslate(const MSG& msg, bool taken);

} // namespace afx_detail
