#pragma once
// The library's device-drawn check boxes and radio buttons: one class with a type and a checked state
// that reacts on the press of the left button and then reports WM_COMMAND to its parent; radio buttons
// uncheck the others of their group, which follows the WS_GROUP rule of dialog controls. Its forms: the
// colour radio button (a swatch, or a cross for no colour), the text-only radio button (a segment of a
// segmented control with the checked fill) and the text check box with a drawn box and check mark.
// UI thread only.

#include "controls/window/D2DBaseWnd.h"
#include "windowsystem/draw/Geometry.h"

namespace PECTRL {

/// Types of CCheckButton.
enum CHECK_BUTTON_TYPE : int { CHECK_BOX = 0, RADIO_BUTTON = 1 };

/// The check box and radio button base.
class CCheckButton : public CD2DBaseWnd {
public:
    /// `type` RADIO_BUTTON (1) makes a radio button, anything else a check box. Hover fill: slot 35 while
    /// the pointer is over it; checked fill: slot 41 while checked.
    CCheckButton(int type, int hoverFill, int checkedFill);
    ~CCheckButton() override;

    /// Creates the child window named `name` with the style 0x56000000; TRUE on success.
    virtual BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    /// Sets the checked state, returns the earlier one; sends nothing. A radio button that becomes
    /// checked unchecks the other radio buttons of its group.
    virtual BOOL SetCheck(BOOL check);
    virtual BOOL GetCheck();
    int GetType() const { return m_nType; }
    BOOL IsDisabledLook() const { return m_bDisabledLook; }
    /// Stores the tooltip text and shows it over the whole button (tool id 1).
    void SetToolTipText(LPCWSTR text);

    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnMouseEnter(UINT flags, POINT point) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    void FillRect(draw::DeviceContext* dc, const draw::ColorF& colour, float l, float t, float r, float b);
    /// Unchecks the radio button of window `h` when it is one.
    static void UncheckRadio(HWND h);

    LRESULT OnMsgCheckDown(WPARAM, LPARAM);
    LRESULT OnMsgCheckSetCursor(WPARAM, LPARAM);
    LRESULT OnMsgCheckMouseLeave(WPARAM, LPARAM);
    LRESULT OnMsgCheckClick(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    int m_nType;
    BOOL m_bHoverFill;
    BOOL m_bCheckedFill;
    BOOL m_bChecked = 0;
    BOOL m_bDisabledLook = 0;
};

/// A radio button showing a colour swatch (or a cross for no colour): framed when checked, a dashed
/// frame when only marked.
class CColorRadioButton : public CCheckButton {
public:
    CColorRadioButton();
    ~CColorRadioButton() override;

    /// Stores the colour (0x00BBGGRR) and the no-colour flag and creates the window "color_radio".
    virtual BOOL Create(COLORREF colour, const RECT& rect, CWnd* parent, UINT id, BOOL noColour);
    using CCheckButton::Create;
    /// Shows or clears the mark (a dashed frame while not checked).
    void SetMarked(BOOL marked);
    BOOL IsMarked() const { return m_bMarked; }
    COLORREF GetColor() const { return m_color; }
    BOOL IsNoColor() const { return m_bNoColor; }

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    BOOL m_bNoColor = 0;
    BOOL m_bMarked = 0;
    COLORREF m_color = 0xFFFFFF;
    draw::Ref<draw::StrokeStyle> m_dashStyle;
};

/// A radio button that is only its text; with the checked fill a segment of a segmented control.
class CTextRadioButton : public CCheckButton {
public:
    CTextRadioButton(int hoverFill, int checkedFill);
    ~CTextRadioButton() override;

    UINT GetDrawTextFlags() override;
    /// Size 6 of the metrics on both sides with a fill, else none.
    std::pair<int, int> GetTextPaddingX(DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
};

/// A check box with a drawn box and check mark at the left or the right of its text.
class CTextCheckButton : public CCheckButton {
public:
    explicit CTextCheckButton(int boxAtLeft);
    ~CTextCheckButton() override;

    UINT GetDrawTextFlags() override;
    /// The box and the gap on the box's side.
    std::pair<int, int> GetTextPaddingX(DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    BOOL m_bBoxAtLeft;
    draw::Ref<draw::StrokeStyle> m_checkStyle;
};

} // namespace PECTRL
