#pragma once
// The display-area bar: three view buttons (single view, side by side, stacked), a button that shows
// the before image while it is held, a zoom label, the fit, fill, 1:1 and current-scale buttons, a
// button that opens a menu of the thirteen scales, and zoom-in and zoom-out buttons. The view buttons
// act on the display area, the others on the after window; as a navigator control bound to the after
// window the bar mirrors its image, zoom and show-before state. UI thread only.

#include "controls/buttons/BaseButton.h"
#include "controls/buttons/CheckButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/labels/Label.h"
#include "display/imagewnd/NavigatorCtrl.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

class CImageWnd;

/// A view button drawn as a screen icon: kind 0 one frame, 1 split by a vertical line, 2 by a
/// horizontal line.
class CIDARadioButton : public CCheckButton {
public:
    explicit CIDARadioButton(int kind) : CCheckButton(RADIO_BUTTON, 1, 1), m_nKind(kind) {}
    /// Creates the button; its name becomes its tooltip.
    BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) override;
    using CCheckButton::Create;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    int m_nKind;
};

/// A push button drawn as a glyph: kind 0 up and down triangles (the scale menu), 1 plus, 2 minus.
class CIDAPushButton : public CBaseButton {
public:
    explicit CIDAPushButton(int kind) : CBaseButton(1, 0), m_nKind(kind) {}
    BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) override;
    using CBaseButton::Create;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    int m_nKind;
};

/// Shows the before image of its window while the left button is held on it.
class CShowBeforeButton : public CPushButton {
public:
    void SetImageWnd(CImageWnd* window) { m_pImageWnd = window; }
    CImageWnd* GetImageWnd() const { return m_pImageWnd; }

protected:
    LRESULT OnMsgBeforeDown(WPARAM, LPARAM);
    LRESULT OnMsgBeforeUp(WPARAM, LPARAM);
    LRESULT OnMsgBeforeCaptureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CImageWnd* m_pImageWnd = nullptr;
};

/// The bar ("IDAPanel").
class CIDAPanel : public CD2DBaseWnd, public INavigatorCtrl {
public:
    CIDAPanel();
    ~CIDAPanel() override;

    /// Creates the bar along the bottom of the parent's client area.
    virtual BOOL Create(CWnd* parent, UINT id);
    using CBaseWnd::Create;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    /// Moves the bar to the bottom of its parent; its new top edge, −1 without a window.
    int PlaceAtBottom();
    /// The bar's height: 36 px at 96 DPI, scaled by the vertical DPI.
    int BarHeight() const;
    /// Checks the view button of a display mode (which unchecks the other two).
    void CheckViewButton(int mode);

    void OnImageChanged(BOOL newImage, BOOL now) override;
    void OnViewChanged(const float* view, int imageWidth, int imageHeight, int zoomMode,
                       int zoomIndex) override;
    void OnViewLocked(BOOL locked) override;
    void OnShowBefore(BOOL shown) override;

    int GetScaleIndex() const { return m_nScaleIndex; }
    CIDARadioButton& ViewButton(int mode) {
        return mode == 0 ? m_single : mode == 1 ? m_sideBySide : m_stacked;
    }
    CTextRadioButton& ZoomButton(int mode) {
        return mode == 0 ? m_fit : mode == 1 ? m_fill : mode == 2 ? m_one : m_scale;
    }
    CIDAPushButton& MenuButton() { return m_menuButton; }
    CIDAPushButton& ZoomInButton() { return m_zoomIn; }
    CIDAPushButton& ZoomOutButton() { return m_zoomOut; }
    CShowBeforeButton& ShowBeforeButton() { return m_showBefore; }
    CLabel& ZoomLabel() { return m_label; }
    CMenu& ScaleMenu() { return m_scaleMenu; }
    /// Command 1007 with the menu's choice given (tests; 0: dismissed).
    void ChooseScale(UINT_PTR command);

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CImageWnd* LiveWnd() const;
    void OpenScaleMenu();

    CIDARadioButton m_single{0}, m_sideBySide{1}, m_stacked{2};
    CLabel m_label{0};
    CTextRadioButton m_fit{1, 1}, m_fill{1, 1}, m_one{1, 1}, m_scale{1, 1};
    CIDAPushButton m_menuButton{0}, m_zoomIn{1}, m_zoomOut{2};
    CShowBeforeButton m_showBefore;
    CMenu m_scaleMenu;
    int m_nScaleIndex = 6;
};

} // namespace PECTRL
