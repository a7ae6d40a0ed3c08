#pragma once
// How the library's windows talk to each other: the program-wide WM_NOTIFY codes, the library's
// private window messages, and linked controls that mirror one value among themselves.

#include <vector>

#include "windowsystem/window/WinTypes.h"

class CWnd;
struct NMHDR;

namespace PECTRL {

/// WM_NOTIFY codes, numbered across the whole program (a code means the same from any sender).
enum NOTIFY_CODE : UINT {
    NC_SIZE_CHANGED = 101,         ///< a child window base received WM_SIZE
    NC_PANEL_SHOWN_OR_MOVED = 102, ///< dockable panel shown, hidden or moved; docking bar opened
    NC_BODY_EXPANDED = 103,        ///< collapsible body expanded (sent to its owner)
    NC_BODY_COLLAPSED = 104,       ///< collapsible body collapsed (sent to its owner)
    NC_SECTION_EXPANDED = 105,     ///< accordion section expanded
    NC_SECTION_COLLAPSED = 106,    ///< accordion section collapsed
    NC_EDIT_MOUSE_ENTER = 107,     ///< value box's edit: pointer entered
    NC_EDIT_MOUSE_LEAVE = 108,     ///< value box's edit: pointer left
    NC_EDIT_STEP = 109,            ///< value box's edit: Up, Down or wheel (data: direction)
    NC_EDIT_ENTER_ESCAPE = 110,    ///< value box's edit: Enter or Escape typed
    NC_VALUE_FOCUS = 111,          ///< value box: the edit got the focus
    NC_VALUE_CHANGED = 112,        ///< value box: the user changed the value
    NC_VALUE_KILLFOCUS = 113,      ///< value box: the edit lost the focus
    NC_IMAGE_LBUTTONUP = 114,      ///< image window: left button released
    NC_IMAGE_RBUTTONUP = 115,      ///< image window: right button released
    NC_IMAGE_MOUSEMOVE = 116,      ///< image window: pointer moved
    NC_IMAGE_ZOOM = 117,           ///< image window: zoom scale changed
    NC_IMAGE_RENDERED = 118,       ///< image window: a frame was rendered
    NC_IMAGE_TAG_CLICKED = 119,    ///< image window: a tag label was clicked
    NC_FOLDER_LISTED = 120,        ///< folder photo list: a folder was listed
    NC_FOLDER_COUNTS = 121,        ///< folder photo list: item counts changed
    NC_FOLDER_ITEM_DBLCLK = 122,   ///< folder photo list: an item was double-clicked
    NC_FOLDER_HOT_ITEM = 123,      ///< folder photo list: hot item changed
    NC_FOLDER_SELECTION = 124,     ///< folder photo list: selection changed
    NC_FOLDER_CONTEXT_MENU = 125,  ///< folder photo list: right-click menu asked for
    NC_FOLDER_COMMAND = 126,       ///< folder photo list: a command was chosen for items
    NC_FILES_CHANGED = 127,        ///< file thumbnail list: the list of files changed
    NC_FILES_SELECTION = 128,      ///< file thumbnail list: selection changed
    NC_HSV_PICKED = 129,           ///< hue, saturation and value selector: a colour was picked
    NC_COLOR_SET = 130,            ///< colour button: set from the dialog's current or starting colour
    NC_COLOR_CONFIRMED = 131,      ///< colour button: set from the confirmed colour
};

/// The library's private window messages.
enum PRIVATE_MESSAGE : UINT {
    WMP_REDRAW = 1027,              ///< coalesced repaint (posted to itself)
    WMP_SUBPANEL_REQUEST = 1029,    ///< sub-panel Apply, Close, Cancel (wParam id, lParam window)
    WMP_QUERY_DPI_CHANGING = 1030,  ///< lParam int*: receives the DPI-changing flag of a top-level window
    WMP_DPI_CONTEXT_CHANGED = 1031, ///< lParam DPI_CONTEXT*: the monitor or DPI of the tree changed
    WMP_BUTTON_MENU = 1032,         ///< push button: fill the drop-down menu (lParam the menu)
    WMP_BUTTON_MENU_COMMAND = 1033, ///< push button: a menu command was chosen (wParam its id)
    WMP_SWITCH_ON = 1038,           ///< accordion switch on
    WMP_SWITCH_OFF = 1039,          ///< accordion switch off
    WMP_SUBPANEL_REFIT = 1040,      ///< sub-panel: re-fit in the parent
    WMP_NAVIGATOR_REFRESH = 1042,   ///< navigator: refresh the binding
    WMP_COLOR_DRAG_BEGIN = 1055,    ///< colour strip: drag begun
    WMP_COLOR_DRAG_CHANGE = 1056,   ///< colour strip: drag changed
    WMP_COLOR_DRAG_END = 1057,      ///< colour strip: drag ended
    WMP_COLOR_DIALOG_OPEN = 1061,   ///< colour dialog opened for a colour button
    WMP_COLOR_CURRENT = 1062,       ///< colour dialog: current colour (wParam)
    WMP_COLOR_CONFIRMED = 1063,     ///< colour dialog: OK (wParam the colour)
    WMP_COLOR_CANCELLED = 1064,     ///< colour dialog: Cancel or close (wParam the starting colour)
};

/// Sends WM_NOTIFY with `code` to the parent of a child window: `nm` (null: a header of its own;
/// data structures start with an NMHDR) gets the sender's window and control id. The parent's answer.
LRESULT SendNotifyToParent(CWnd* from, UINT code, NMHDR* nm);

/// Code of the link: the value changed, data an int* to the new value.
constexpr UINT CONNECTED_VALUE_CHANGED = 100;

/// A control linked with others that show the same value. Used on the UI thread.
class IConnectedCtrl {
public:
    IConnectedCtrl() = default;
    IConnectedCtrl(const IConnectedCtrl&) = delete;
    IConnectedCtrl& operator=(const IConnectedCtrl&) = delete;
    virtual ~IConnectedCtrl() = default;

    /// A linked control's notification; the base ignores it (0).
    virtual LRESULT OnConnectedNotify(IConnectedCtrl* from, UINT code, void* data);
    /// Shows or clears the linked-hot look.
    virtual void SetConnectedHot(BOOL hot) = 0;

    /// Links another control (nothing for null; no duplicates); with `both` this one to it too.
    void Connect(IConnectedCtrl* other, BOOL both);
    /// Hands a notification to every peer in order, each marked busy while it handles it; nothing
    /// while this control is busy itself (so a broadcast never echoes back).
    void NotifyConnected(UINT code, void* data);
    /// SetConnectedHot on every peer.
    void SetPeersHot(BOOL hot);

    const std::vector<IConnectedCtrl*>& Peers() const { return m_peers; }

protected:
    BOOL m_connectedHot = 0;
    BOOL m_connectedBusy = 0;
    std::vector<IConnectedCtrl*> m_peers;
};

} // namespace PECTRL
