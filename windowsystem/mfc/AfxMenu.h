#pragma once
// Menus: menu bars and popup menus as data (items with ids, texts, check and grey states,
// separators and submenus), the popup tracking loop with keyboard and mouse navigation, and the
// CMenu class over a menu handle.
//
// Menus are process-wide objects named by checked handles; they are used on the thread that
// shows them. TrackPopupMenu sends WM_INITMENUPOPUP to the owner before each popup opens
// (unless TPM_NONOTIFY) and, without TPM_RETURNCMD, posts WM_COMMAND (MAKEWPARAM(id, 0), 0) to
// the owner for the chosen item.

#include <string>
#include <vector>

#include "windowsystem/mfc/AfxWnd.h"

HMENU CreateMenu();
HMENU CreatePopupMenu();
/// Destroys a menu and its submenus; FALSE for an unknown menu.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
/// Appends an item: MF_STRING (text), MF_SEPARATOR, or MF_POPUP (idOrPopup is a submenu, now
/// owned by this menu), with MF_GRAYED, MF_DISABLED, MF_CHECKED.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
/// Inserts before the item `position` names (MF_BYPOSITION: an index, -1 or past the end appends;
/// else a command id, searched in submenus too).
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
/// Replaces an item.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
/// Removes an item and destroys its submenu.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
/// Removes an item; its submenu is kept (the caller owns it again).
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
/// -1 for an unknown menu.
int GetMenuItemCount(HMENU menu);
/// The command id of the item at a position; -1 (as UINT) for a submenu or an unknown item.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
/// MF_CHECKED or MF_UNCHECKED; returns the previous check state, or -1 (as DWORD) when missing.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
/// Checks `check` with a radio mark and unchecks the others of first..last.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
/// MF_ENABLED, MF_GRAYED or MF_DISABLED; returns the previous state, -1 when missing.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
/// The item's flags (MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP with the submenu's
/// item count in the high byte), or -1 (as UINT) when missing.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
/// Copies the item's text; returns its length (buffer null: only the length).
int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags);
BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info);
BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
BOOL InsertMenuItem(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info);
/// MIM_STYLE (MNS_NOCHECK: no room for check marks), MIM_MENUDATA, MIM_APPLYTOSUBMENUS.
BOOL SetMenuInfo(HMENU menu, const MENUINFO* info);
BOOL GetMenuInfo(HMENU menu, MENUINFO* info);

/// Shows a popup menu at a screen point (TPM_ alignment flags) owned by `owner` and tracks it
/// until an item is chosen or the menu is dismissed. With TPM_RETURNCMD the chosen id (0: none);
/// otherwise nonzero, the choice going to the owner as WM_COMMAND.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* unused);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
/// Ends the menu tracking of the calling thread (as if dismissed).
BOOL EndMenu();

/// The menu bar of a top-level window. The window layer has no non-client area: the bar is drawn
/// by a strip child window across the top of the client area, made by SetMenu and removed by
/// SetMenu(hwnd, null). A CWnd window fits the strip to its width on WM_SIZE (before its own
/// handling); other windows call DrawMenuBar after a size change. The window lays its other
/// children out below the strip (GetFrameClientRect). Alt alone or F10 select the bar, Alt with an
/// access key opens an item, Left and Right move across it, the mouse opens and moves too; a
/// chosen item is posted to the window as WM_COMMAND (MAKEWPARAM(id, 0), 0) after WM_INITMENU,
/// WM_INITMENUPOPUP (low word: the bar item) and WM_ENTERMENULOOP/WM_EXITMENULOOP (wParam 0).
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
/// Redraws the menu bar after its items changed and fits it to the window's width.
BOOL DrawMenuBar(HWND hwnd);
/// The height of the window's menu bar strip; 0 without a menu bar.
int GetMenuBarHeight(HWND hwnd);
/// The client rectangle below the menu bar strip (the whole client area without one).
BOOL GetFrameClientRect(HWND hwnd, RECT* rect);

/// A menu object over a menu handle.
class CMenu {
public:
    CMenu() = default;
    /// Destroys the menu when still attached.
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    operator HMENU() const { return m_hMenu; }
    HMENU GetSafeHmenu() const { return m_hMenu; }
    /// A temporary object for a handle (freed by the idle processing); null for null.
    static CMenu* FromHandle(HMENU menu);
    BOOL Attach(HMENU menu);
    HMENU Detach();

    BOOL CreateMenu();
    BOOL CreatePopupMenu();
    BOOL DestroyMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, LPCWSTR text = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags);
    BOOL RemoveMenu(UINT position, UINT flags);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    CMenu* GetSubMenu(int position) const;
    UINT CheckMenuItem(UINT item, UINT flags);
    BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags);
    UINT EnableMenuItem(UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    BOOL GetMenuItemInfo(UINT item, MENUITEMINFO* info, BOOL byPosition = 0);
    BOOL SetMenuItemInfo(UINT item, const MENUITEMINFO* info, BOOL byPosition = 0);
    BOOL SetMenuInfo(const MENUINFO* info);
    BOOL GetMenuInfo(MENUINFO* info) const;
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

private:
    bool _temporary = false;
};
