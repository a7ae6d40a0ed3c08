#pragma once
// The save options dialog: before a retouched photo is written with save-as, the user chooses the file
// format, the JPEG quality, the TIFF compression, the output colour space, 8 or 16 bits per channel, the
// metadata groups dropped, the output size with its resolution, and a prefix and suffix for the proposed
// file name. It edits one save options record; Save is possible only at the image's own size, a resized
// output is written as a copy.

#include <string>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// Control ids and results of the save options dialog.
enum SAVE_OPTIONS_DLG_ID : UINT {
    IDC_SAVE_FORMAT = 1000,
    IDC_SAVE_QUALITY_SLIDER = 1001,
    IDC_SAVE_QUALITY = 1002,
    IDC_SAVE_COMPRESSION = 1003,
    IDC_SAVE_COLORSPACE = 1004,
    IDC_SAVE_BITDEPTH = 1005,
    IDC_SAVE_PREFIX = 1006,
    IDC_SAVE_SUFFIX = 1007,
    IDC_SAVE_WIDTH = 1008,
    IDC_SAVE_HEIGHT = 1009,
    IDC_SAVE_SIZE_UNIT = 1010,
    IDC_SAVE_RESOLUTION = 1011,
    IDC_SAVE_RES_UNIT = 1012,
    IDC_SAVE_KEEP_ASPECT = 1013,
    IDC_SAVE_REMOVE_CAMERA = 1014,
    IDC_SAVE_REMOVE_COPYRIGHT = 1015,
    IDC_SAVE_REMOVE_LOCATION = 1016,
    IDC_SAVE_REMOVE_ALL = 1017,
    IDC_SAVE_SAVE = 1018,
    IDC_SAVE_SAVE_AS_COPY = 1019,
};

/// The save options dialog.
class CSaveOptionsDlgEx : public CBaseDialog {
public:
    explicit CSaveOptionsDlgEx(CWnd* parent);

    /// Takes the record (its output size is the image's own size) before the dialog runs.
    void SetOptions(const SAVE_OPTIONS_EX& options);
    /// The record after Save or Save as copy (always with a colour space).
    const SAVE_OPTIONS_EX& Options() const { return m_options; }
    /// The name under which the last chosen colour space was stored (finds the space when the record has
    /// none); after the dialog, the chosen space's description.
    std::string m_colorSpaceName;

    BOOL OnInitDialog() override;
    /// Enter: Save when it is enabled, else Save as copy.
    void OnOK() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    double WidthInches() const { return m_widthInches; }
    double HeightInches() const { return m_heightInches; }
    CWnd& Control(UINT id) { return *GetDlgItem(int(id)); }
    CString ExampleText() const;

protected:
    void OnFormat();
    void OnQualityEdit();
    void OnCompression();
    void OnColorSpace();
    void OnBitDepth();
    void OnPrefix();
    void OnSuffix();
    void OnWidth();
    void OnHeight();
    void OnSizeUnit();
    void OnResolution();
    void OnResolutionUnit();
    void OnKeepAspect();
    void OnRemoveBit(UINT id);
    void OnRemoveAll();
    void OnClose(UINT id);
    LRESULT OnMsgHScroll(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void UpdateFormatControls(UINT trigger);
    void UpdateSizeControls(UINT trigger);
    void UpdateMetadataControls();
    void UpdateExample();
    /// The edited side changed: the other follows with keep aspect ratio, the controls are updated.
    void SizeEdited(bool width);
    /// The resolution or its unit changed: the size follows, then the controls.
    void ResolutionChanged(UINT trigger);
    double Ppi() const { return pixelsPerInch(m_options.resolution, m_options.resolutionUnit); }
    int FormatIndex() const;
    bool CheckNameParts();

    SAVE_OPTIONS_EX m_options;
    int m_sourceWidth = 1, m_sourceHeight = 1;
    double m_widthInches = 0, m_heightInches = 0;
    int m_sizeUnit = kSizeUnitPixel;
    bool m_keepAspect = true;
    bool m_guard = false, m_metadataGuard = false, m_prefixGuard = false, m_suffixGuard = false;

    CButton m_formatGroup, m_nameGroup, m_sizeGroup, m_metadataGroup;
    CStatic m_formatLabel, m_qualityLabel, m_compressionLabel, m_colorSpaceLabel, m_bitDepthLabel;
    CStatic m_prefixLabel, m_suffixLabel, m_exampleLabel, m_example;
    CStatic m_sizeLabel, m_times, m_resolutionLabel;
    CComboBox m_format, m_compression, m_colorSpace, m_bitDepth, m_sizeUnitList, m_resUnit;
    CSliderCtrl m_slider;
    CEdit m_quality, m_prefix, m_suffix, m_width, m_height, m_resolution;
    CButton m_keepAspectBox, m_remove[3], m_removeAll, m_save, m_saveCopy, m_cancel;
};

} // namespace PECTRL
