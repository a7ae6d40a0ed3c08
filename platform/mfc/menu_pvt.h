#pragma once
// Menus as data, shared by the menu functions, the popup tracking and the menu bar.

#include <string>
#include <vector>

#include "platform/mfc/AfxMenu.h"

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

} // namespace afx_detail
