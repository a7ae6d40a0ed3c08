#pragma once
// The push buttons of the library: the bevelled push button with a centred text and an optional
// drop-down menu that its parent fills, the flat text-only button (optionally highlighted like a link),
// and the small glyph button (plus, minus, up or down triangle) with its name as tooltip. UI thread only.

#include "controls/buttons/BaseButton.h"

namespace PECTRL {

/// The glyphs of the glyph button.
enum CUSTOM_BUTTON_GLYPH : int { GLYPH_PLUS = 0, GLYPH_MINUS = 1, GLYPH_UP = 2, GLYPH_DOWN = 3 };

/// The bevelled push button. With the menu flag it draws a down arrow and, on release, asks its parent
/// to fill a popup menu (WMP_BUTTON_MENU), tracks it and reports the chosen command
/// (WMP_BUTTON_MENU_COMMAND) before the click's WM_COMMAND.
class CPushButton : public CBaseButton {
public:
    CPushButton();
    ~CPushButton() override;

    void SetMenuButton(BOOL menu);
    BOOL IsMenuButton() const { return m_bMenuButton; }

    /// Left and right padding: size 12 of the metrics, the right one plus 8 px and size 5 with the menu.
    std::pair<int, int> GetTextPaddingX(DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    LRESULT OnMsgPushButtonUp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    BOOL m_bMenuButton = 0;
};

/// The flat button that is only its text, with the one-pixel shadow; highlighted it is drawn in slot 45
/// and underlined. Its text alignment follows the BS_ alignment styles of the window.
class CTextPushButton : public CBaseButton {
public:
    CTextPushButton(int hoverFill, int pressedFill);
    ~CTextPushButton() override;

    /// Switches the highlighted look; a change repaints at once.
    void SetHighlighted(BOOL highlighted);
    BOOL IsHighlighted() const { return m_bHighlighted; }

    UINT GetDrawTextFlags() override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    BOOL m_bHighlighted = 0;
};

/// The small glyph button; its window name becomes its tooltip.
class CCustomPushButton : public CBaseButton {
public:
    explicit CCustomPushButton(int drawId);
    ~CCustomPushButton() override;

    BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) override;
    using CBaseButton::Create;
    int GetDrawId() const { return m_nDrawId; }

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    int m_nDrawId;
};

} // namespace PECTRL
