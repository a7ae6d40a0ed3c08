#pragma once
// The library's drop-down selector: a device-drawn control that shows the current choice as
// right-aligned text beside a small up-and-down arrow pair and opens a popup menu of every choice
// when clicked. Choices are kept in groups shown one after the other between menu separators; a
// choice is (group, item). A new choice is reported like a standard combo box's (WM_COMMAND with
// CBN_SELCHANGE), and the control can size itself to its text.
//
// UI thread only; the popup runs a modal menu loop inside the click.

#include <vector>

#include "controls/window/ConnectedCtrl.h"
#include "controls/window/D2DBaseWnd.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

/// The item texts of one group of a menu combo box, in order.
class CComboBoxStringGroup : public std::vector<CString> {};

/// The menu combo box.
class CMenuComboBox : public CD2DBaseWnd, public IConnectedCtrl {
public:
    CMenuComboBox();
    ~CMenuComboBox() override;

    // ---- the library's hooks ----
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnMouseEnter(UINT flags, POINT point) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    /// The base flags with right alignment.
    UINT GetDrawTextFlags() override;
    /// Left 0; right the arrow area (while the window exists) plus the gap (size 5).
    std::pair<int, int> GetTextPaddingX(DPI_METRICS* m) override;
    void SetConnectedHot(BOOL hot) override;

    // ---- its own virtual operations ----
    /// Creates the window (at least 10 pixels high), style CBS_HASSTRINGS | CBS_DROPDOWNLIST.
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    /// Replaces an item text by the text to show; the base shows it as stored.
    virtual void GetItemDisplayText(CString& text);
    /// Whether a menu choice becomes the current choice; TRUE here.
    virtual BOOL CanSelectItem(INT_PTR item, INT_PTR group);

    /// Adds a text to a group (groups up to it are made), at the front or at the end; the item's
    /// index. The first item of an empty group becomes current when nothing is.
    INT_PTR AddString(LPCWSTR text, INT_PTR group, BOOL insertAtFront);
    /// The current item (-1: none) and, when asked, its group.
    INT_PTR GetCurSel(INT_PTR* group = nullptr) const;
    /// Turns auto-fit on or off with its anchor (TRUE keeps the left edge); fits at once when on.
    void SetIcons(BOOL enable, BOOL anchor);
    /// Stores the maximum width and fits the control to its text at once; the width applied.
    int SetDropWidth(DPI_METRICS* m, BOOL anchor, int maxWidth);

    // ---- state ----
    const std::vector<CComboBoxStringGroup>& Groups() const { return m_groups; }
    int GetArrowSize() const { return m_nArrowSize; }
    BOOL IsPopupOpen() const { return m_popupMenu.m_hMenu != nullptr; }
    /// The popup menu while it is open.
    CMenu& PopupMenu() { return m_popupMenu; }
    BOOL IsConnectedHot() const { return m_connectedHot; }
    /// The arrow area's width: 2a + 1 + s.
    int ArrowAreaWidth(const DPI_METRICS* m) const;
    /// The colour slot the text and arrows are drawn in now (43 disabled, 42 hot, else 41).
    int CurrentColorSlot() const;

    BOOL m_bAutoFit = 0;
    BOOL m_bAnchor = 1;
    int m_nMaxWidth = 65535;
    BOOL m_bSilent = 0;

protected:
    /// The change-of-choice steps: window text, auto-fit, CBN_SELCHANGE unless silent.
    void OnChoiceChanged();
    /// Makes (group, item) current and runs the change-of-choice steps.
    void SelectChoice(INT_PTR group, INT_PTR item);
    /// Removes an item of a group, keeping the current choice on the same text where it can.
    void RemoveItem(INT_PTR group, INT_PTR item);
    int FitToText(DPI_METRICS* m, BOOL anchor);

    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeaveCombo(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDownCombo(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nArrowSize = 2;
    std::vector<CComboBoxStringGroup> m_groups;
    INT_PTR m_nCurItem = -1;
    INT_PTR m_nCurGroup = -1;
    CMenu m_popupMenu;
};

} // namespace PECTRL
