#pragma once
// The modeless colour dialog a colour button opens: the hue, saturation and
// value selector, a swatch of the current colour beside the starting one,
// twelve preset colours (the last nine settable with a right click, kept for
// the life of the process), numeric H, S, V and R, G, B fields and optionally
// an opacity slider. Every change goes live to the application's main window
// and the colour button (WMP_COLOR_CURRENT); OK confirms (WMP_COLOR_CONFIRMED),
// Cancel restores the starting colour (WMP_COLOR_CANCELLED). One dialog is open
// at a time.
//
// UI thread only.

#include <array>
#include <cstdint>

#include "controls/buttons/ColorButton.h"
#include "controls/colour/HSVSelCtrl.h"
#include "controls/edit/ValueEdit.h"
#include "controls/window/BaseDialog.h"

namespace PECTRL::ColorSelection {

/// Control ids of the dialog.
enum : UINT {
    IDC_COLOR_SELECTOR = 1000,
    IDC_COLOR_PRESET_FIRST = 1001, ///< 1001-1003 white, grey, black; 1004-1012 the settable presets
    IDC_COLOR_CUSTOM_FIRST = 1004,
    IDC_COLOR_PRESET_LAST = 1012,
    IDC_COLOR_H = 1013,
    IDC_COLOR_S = 1014,
    IDC_COLOR_V = 1015,
    IDC_COLOR_R = 1016,
    IDC_COLOR_G = 1017,
    IDC_COLOR_B = 1018,
    IDC_COLOR_OPACITY_SLIDER = 1019,
    IDC_COLOR_OPACITY = 1020,
};

/// What the dialog is handling (0: nothing); handlers ignore the changes the
/// dialog makes itself.
enum UPDATE_SOURCE : int {
    UPDATE_NONE = 0,
    UPDATE_START_OR_PRESET = 1,
    UPDATE_REWRITE_FIELD = 2,
    UPDATE_SELECTOR = 3,
    UPDATE_HSV_FIELD = 4,
    UPDATE_RGB_FIELD = 5,
    UPDATE_OPACITY = 6,
};

/// A channel 0..1 as a byte: round(255·x), kept within 1..254 while 0 < x < 1.
int ChannelByte(double x);
/// A fraction 0..1 as a percent: round(100·x), kept within 1..99 while 0 < x
/// < 1.
int FractionPercent(double x);
/// R, G, B bytes to hue (degrees, 0..360) and saturation and value (0..1).
void RgbToHsv(int r, int g, int b, double* hue, double* saturation, double* value);

/// The colour dialog.
class CColorDlg : public CBaseDialog {
public:
    CColorDlg(CWnd* parent = nullptr);
    ~CColorDlg() override;

    /// Keeps the opacity flag and colour space, starts from *colour and creates
    /// the dialog modeless.
    virtual BOOL Run(BOOL opacityAllowed, const int* colour, const XColorSpace& colorSpace, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    int GetCurrentColor() const { return m_nCurrent; }
    int GetStartingColor() const { return m_nStarting; }
    void SetTargetButton(CWnd* button) { m_pTarget = button; }

    // The controls (for layouts and tests).
    CHSVSelCtrl& Selector() { return m_selector; }
    CColorButton& Swatch() { return m_swatch; }
    CColorButton& Preset(UINT id);
    CEditEx& Field(UINT id);
    CSliderCtrl& OpacitySlider() { return m_opacitySlider; }
    CStaticDef& OpacityLabel() { return m_opacityLabel; }
    CStaticDef& OpacityUnit() { return m_opacityUnit; }
    CButtonDef& OkButton() { return m_ok; }
    CButtonDef& CancelButton() { return m_cancel; }

protected:
    void OnSelectorPicked(NMHDR*, LRESULT*);
    void OnHsvFieldChange(UINT id);
    void OnRgbFieldChange(UINT id);
    void OnOpacityFieldChange();
    void OnFieldKillFocus(UINT id);
    void OnPresetClicked(UINT id);
    void OnPresetRightClick(UINT id, NMHDR*, LRESULT*);
    LRESULT OnMsgHScroll(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// Brings the controls the source did not set up to date, then the swatch and
    /// WMP_COLOR_CURRENT.
    void UpdateControls(int source);
    /// The integer forms and the colour (alpha kept) from hue, saturation and
    /// value.
    void FromHsv();
    /// Hue, saturation and value and their integer forms from the colour's bytes.
    void FromColor();
    void SetOpacity(int percent, bool fromSlider);
    /// Sends a colour message to the main window and the target button.
    void SendColor(UINT message, int colour);
    void Close(UINT message, int colour);
    int Channel(int shift) const { return (static_cast<uint32_t>(m_nCurrent) >> shift) & 0xFF; }
    void SetChannel(int shift, int byte);

    CStaticDef m_currentLabel;
    CStaticDef m_startLabel;
    CColorButton m_swatch{1, 0};
    std::array<CColorButton, 3> m_fixed{{{0, 0}, {0, 0}, {0, 0}}};
    std::array<CColorButton, 9> m_custom{
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
    CHSVSelCtrl m_selector;
    std::array<CStaticDef, 6> m_names;
    std::array<CStaticDef, 3> m_units;
    std::array<CEditEx, 3> m_hsvFields;
    std::array<CEditEx, 3> m_rgbFields;
    CStaticDef m_opacityLabel;
    CStaticDef m_opacityUnit;
    CSliderCtrl m_opacitySlider;
    CEditEx m_opacityField;
    CButtonDef m_ok;
    CButtonDef m_cancel;
    int m_bOpacityAllowed = 0;
    XColorSpace m_colorSpace;
    int m_nStarting = static_cast<int>(0xFF000000u);
    int m_nCurrent = static_cast<int>(0xFF000000u);
    double m_dHue = 0, m_dSaturation = 1, m_dValue = 1;
    int m_nHue = 0, m_nSaturation = 100, m_nValue = 100;
    int m_nUpdateSource = UPDATE_NONE;
    CWnd* m_pTarget = nullptr;
};

/// Opens the dialog for a colour button (its owner's top-level window as
/// parent, the built-in sRGB space), sends WMP_COLOR_DIALOG_OPEN to that window
/// and the button. FALSE for a null button or one without a window, and while a
/// dialog is open already.
BOOL ShowColorDialogFor(const int* colour, BOOL opacityAllowed, CColorButton* button);
/// 1 while a dialog is open.
int IsColorDialogOpen();
/// The open dialog, or null.
CColorDlg* OpenColorDialog();
/// The settable presets (ids 1004-1012), kept for the life of the process.
std::array<int, 9>& PresetTable();

} // namespace PECTRL::ColorSelection
