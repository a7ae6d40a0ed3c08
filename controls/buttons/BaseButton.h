#pragma once
// The base of the library's device-drawn buttons: the press with the mouse capture, the hover and the
// disabled look, the hand cursor, a tooltip over the whole button, and a click reported to the parent as a
// plain WM_COMMAND (BN_CLICKED) on the release inside the button, so parents handle these buttons with
// ordinary command handlers. UI thread only.

#include "controls/window/D2DBaseWnd.h"

namespace PECTRL {

/// The button base. Hover fill: the face in slot 35 while the pointer is over it; pressed fill: the face in
/// slot 41 while pressed.
class CBaseButton : public CD2DBaseWnd {
public:
    CBaseButton(int hoverFill, int pressedFill);
    ~CBaseButton() override;

    /// Creates the child window named `name` with the style 0x56000000; TRUE on success.
    virtual BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    /// Stores the tooltip text and shows it over the whole button (tool id 1).
    void SetToolTipText(LPCWSTR text);
    /// Stores the press state (1 pressed, anything else released) and redraws when it changed.
    void SetPressed(int state);
    int GetPressed() const { return m_nPressState; }
    /// Whether the hand cursor shows over the button (no redraw).
    void SetHandCursor(BOOL hand) { m_bHandCursor = hand; }
    BOOL GetHandCursor() const { return m_bHandCursor; }
    /// The looks of the last draw.
    BOOL IsDisabledLook() const { return m_bDisabledLook; }
    BOOL IsPressedLook() const { return m_bPressedLook; }

    BOOL FocusOwner() override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnMouseEnter(UINT flags, POINT point) override;
    /// The base of every button's drawing: the parent's background and the hover and pressed fills.
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    /// Centred, with an ellipsis; word-wrapped for multi-line text, else one vertically centred line.
    UINT GetDrawTextFlags() override;

    /// When set and it has a window, a click gives it the keyboard focus.
    CWnd* m_pFocusTarget = nullptr;

protected:
    /// The parent's background colour (the own background slot when the parent is no window base).
    draw::ColorF ParentBkColor(const THEME_COLORS* theme) const;
    /// Fills a rectangle with a colour through the target's brush.
    void FillRect(draw::DeviceContext* dc, const draw::ColorF& colour, float l, float t, float r, float b);
    /// Sends the click to the parent: WM_COMMAND with the control id and BN_CLICKED.
    void SendClick();

    LRESULT OnMsgSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgButtonMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgButtonMouseLeave(WPARAM, LPARAM);
    LRESULT OnMsgButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMsgRButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    LRESULT OnMsgClick(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    BOOL m_bDisabledLook = 0;
    BOOL m_bPressedLook = 0;
    BOOL m_bHoverFill;
    BOOL m_bPressedFill;
    BOOL m_bHandCursor = 1;
    int m_nPressState = 0;
};

/// The state fills of the buttons over (0, 0, cx, cy): with `stateFill` (pressed or checked) slot 41,
/// or when disabled an outline in slot 43 inset by half the DPI unit; then with `hoverFill` slot 35.
void DrawButtonFills(draw::DeviceContext* dc, draw::SolidColorBrush& brush, const THEME_COLORS* theme,
                     const DPI_METRICS* m, int cx, int cy, BOOL stateFill, BOOL disabled, BOOL hoverFill);
/// The buttons' text flags: DT_END_ELLIPSIS | DT_CENTER, DT_WORDBREAK for multi-line text or
/// DT_SINGLELINE | DT_VCENTER, DT_NOPREFIX unless "&" marks access keys.
UINT CenteredButtonTextFlags(BOOL multiLine, BOOL prefix);
/// Lays a button's tooltip tool (id 1) over its client area (0, 0, cx, cy).
void SetButtonToolRect(CBaseWnd& button, int cx, int cy);
/// BM_CLICK of the library's buttons (the dialog manager's automatic answers and keyboard clicks): a
/// press and a release at the button's top-left corner, as the system buttons play it.
void PlayButtonClick(CWnd& button);
/// Stores a button's tooltip text and shows it over the client area as tool id 1.
void SetButtonToolTip(CBaseWnd& button, LPCWSTR text);
/// The window's text.
CString windowText(const CWnd& w);

} // namespace PECTRL
