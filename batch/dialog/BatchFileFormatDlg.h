#pragma once
// The batch output-format options dialog: the options of the output file type the batch dialog chose
// (JPEG quality, TIFF compression, output colour space, 8 or 16 bits per channel, and the metadata groups
// dropped). It edits a copy of the output format record; the batch dialog takes it back after OK.

#include "batch/params/BatchParams.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// Control ids of the output-format dialog.
enum BATCH_FORMAT_DLG_ID : UINT {
    IDC_FORMAT_QUALITY_SLIDER = 1000,
    IDC_FORMAT_QUALITY = 1001,
    IDC_FORMAT_COMPRESSION = 1002,
    IDC_FORMAT_COLORSPACE = 1003,
    IDC_FORMAT_BITDEPTH = 1004,
    IDC_FORMAT_REMOVE_CAMERA = 1005,
    IDC_FORMAT_REMOVE_COPYRIGHT = 1006,
    IDC_FORMAT_REMOVE_LOCATION = 1007,
    IDC_FORMAT_REMOVE_ALL = 1008,
};

/// The output-format dialog.
class CBatchFileFormatDlg : public CBaseDialog {
public:
    CBatchFileFormatDlg(const BATCH_OUTPUT_FORMAT& format, bool fixed8BitSrgb, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    const BATCH_OUTPUT_FORMAT& Format() const { return m_format; }
    CSliderCtrl& QualitySlider() { return m_slider; }
    CEdit& QualityEdit() { return m_quality; }
    CComboBox& ColorSpaceList() { return m_colorSpace; }
    CComboBox& BitDepthList() { return m_bitDepth; }
    CButton& RemoveAll() { return m_removeAll; }
    CButton& RemoveBox(int i) { return m_remove[i]; }

protected:
    void OnQualityEdit();
    void OnQualityKillFocus();
    void OnRemoveAllClicked();
    LRESULT OnMsgHScroll(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    bool MetadataApplies() const;
    void EnableSingleBoxes();

    BATCH_OUTPUT_FORMAT m_format;
    bool m_bFixed;
    bool m_bSetting = false;
    CButton m_formatGroup, m_metadataGroup;
    CStatic m_qualityLabel, m_compressionLabel, m_colorSpaceLabel, m_bitDepthLabel;
    CSliderCtrl m_slider;
    CEdit m_quality;
    CComboBox m_compression, m_colorSpace, m_bitDepth;
    CButton m_remove[3];
    CButton m_removeAll, m_ok, m_cancel;
};

} // namespace PECTRL
