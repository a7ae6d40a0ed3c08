#pragma once
// The resize dialog: how the target size of a batch's photos is found (width and height, long edge, short
// edge or megapixels), in which unit, whether the aspect ratio stays, whether photos may be enlarged and
// whether the written files get a new resolution. It edits a copy of the resize settings.

#include "batch/params/ResizeSettings.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// Control ids of the resize dialog.
enum RESIZE_DLG_ID : UINT {
    IDC_RESIZE_MODE = 1000,
    IDC_RESIZE_UNIT = 1001,
    IDC_RESIZE_RES_UNIT = 1002,
    IDC_RESIZE_WIDTH = 1003,
    IDC_RESIZE_HEIGHT = 1004,
    IDC_RESIZE_LONG = 1005,
    IDC_RESIZE_SHORT = 1006,
    IDC_RESIZE_MEGAPIXELS = 1007,
    IDC_RESIZE_RESOLUTION = 1008,
    IDC_RESIZE_SET_RESOLUTION = 1009,
    IDC_RESIZE_KEEP_ASPECT = 1010,
    IDC_RESIZE_DONT_ENLARGE = 1011,
};

/// The resize dialog.
class CResizeDlg : public CBaseDialog {
public:
    CResizeDlg(bool showDontEnlarge, const BATCH_RESIZE_SETTINGS& settings, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    /// The edited record (what OK took).
    const BATCH_RESIZE_SETTINGS& Settings() const { return m_settings; }

    /// A number field's text: exactly `decimals` decimals; empty for 0 or less.
    static std::u16string FormatField(double value, int decimals);
    /// A field's value: white space trimmed; empty text reads 0; false when it does not parse.
    static bool ReadField(const std::u16string& text, double& value);
    /// The normalised text of a field: empty stays empty, 0 or unparsable becomes empty, otherwise the
    /// absolute value clamped to [minimum, maximum] with the decimals.
    static std::u16string NormalizeField(const std::u16string& text, double minimum, double maximum,
                                         int decimals);

    CComboBox& ModeList() { return m_mode; }
    CEdit& Field(UINT id);

protected:
    void OnModeChanged();
    void OnUnitChanged();
    void OnSetResolution();
    void OnFieldKillFocus(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    void ApplyMode();
    void EnableDontEnlarge();
    void NormalizeAll();
    void Normalize(UINT id);

    bool m_bShowDontEnlarge;
    BATCH_RESIZE_SETTINGS m_settings;
    int m_mode_ = 1, m_unit = 0;
    CStatic m_fitLabel, m_widthLabel, m_heightLabel, m_longLabel, m_shortLabel, m_megaLabel;
    CComboBox m_mode, m_unitList, m_resUnit;
    CEdit m_width, m_height, m_long, m_short, m_mega, m_resolution;
    CButton m_setResolution, m_keepAspect, m_dontEnlarge, m_ok, m_cancel;
};

} // namespace PECTRL
