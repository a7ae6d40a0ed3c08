#pragma once
// The colour button: a colour swatch (optionally two colours side by side or one above the other, with a
// checkerboard behind translucent colours) that, when asked to, opens the library's colour dialog on a
// click and follows the dialog's live, confirmed and cancelled colours. UI thread only.

#include <functional>

#include "controls/buttons/BaseButton.h"
#include "image/colour/XColorSpace.h"

namespace PECTRL {

/// Split modes: how the colour and the second colour share the swatch.
enum COLOR_SPLIT_MODE : int {
    COLOR_SPLIT_NONE = 0,   ///< the whole swatch (the second colour follows the colour)
    COLOR_SPLIT_LEFT = 1,   ///< the colour in the left half, the second at the right
    COLOR_SPLIT_RIGHT = 2,  ///< the colour in the right part, the second in the left half
    COLOR_SPLIT_TOP = 3,    ///< the colour in the top half, the second below
    COLOR_SPLIT_BOTTOM = 4, ///< the colour in the bottom part, the second in the top half
};

/// The colour button. Colours are 0xAARRGGBB.
class CColorButton : public CBaseButton {
public:
    /// Without `alphaAllowed` every colour set gets alpha 255; with `opensDialog` a click opens the colour
    /// dialog instead of reaching the parent's command handler.
    CColorButton(int alphaAllowed, int opensDialog);
    ~CColorButton() override;

    /// Keeps the colour space the colours are given in (empty: shown unconverted) and creates the window
    /// "ColorButton".
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id, const XColorSpace& colorSpace);
    using CBaseButton::Create;
    /// Stores the colour (opaque unless alpha is allowed; in split mode 0 the second colour too) and
    /// repaints at once.
    void SetColor(const int* colour);
    void SetSplitMode(int mode);
    /// Stores the second colour as given and repaints at once.
    void SetSecondColor(const int* colour);
    int GetColor() const { return m_nColor; }
    int GetSecondColor() const { return m_nSecondColor; }
    int GetSplitMode() const { return m_nSplitMode; }
    BOOL IsAlphaAllowed() const { return m_bAlphaAllowed; }
    BOOL OpensDialog() const { return m_bOpensDialog; }
    const XColorSpace& GetColorSpace() const { return m_colorSpace; }

    void DiscardDeviceResources() override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    BOOL OnReflectClicked();
    LRESULT OnMsgDialogColor(WPARAM, LPARAM);
    LRESULT OnMsgDialogConfirmed(WPARAM, LPARAM);
    LRESULT OnMsgDialogCancelled(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    BOOL m_bAlphaAllowed;
    BOOL m_bOpensDialog;
    int m_nSplitMode = COLOR_SPLIT_NONE;
    int m_nColor = static_cast<int>(0xFF7F7F7Fu);
    int m_nSecondColor = static_cast<int>(0xFF7F7F7Fu);
    XColorSpace m_colorSpace;
    draw::Ref<draw::BitmapBrush> m_checkerBrush;
};

/// Opens the colour dialog for a colour button: starting colour `*colour`, opacity editable with
/// `opacityAllowed`; the dialog updates the button with WMP_COLOR_CURRENT, WMP_COLOR_CONFIRMED and
/// WMP_COLOR_CANCELLED. FALSE when the button is null or has no window, or no dialog can be opened.
BOOL ShowColorDialogFor(const int* colour, BOOL opacityAllowed, CColorButton* button);
/// What ShowColorDialogFor runs instead of the library's colour dialog (empty: that dialog).
using ColorDialogOpener = std::function<BOOL(const int* colour, BOOL opacityAllowed, CColorButton* button)>;
void SetColorDialogOpener(ColorDialogOpener opener);

} // namespace PECTRL
