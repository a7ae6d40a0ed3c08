#pragma once
// The capture date and time dialog: how the capture time of photos is changed (a new date, a new clock
// time or a shift, a new zone offset, each behind its own check box), with the capture time before and
// after the change shown live for a sample time its owner supplies.

#include <string>

#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"
#include "metadata/captime/CaptureTime.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// The zone offsets of the zone list, in minutes east of UTC, in list order.
extern const int kZoneListMinutes[38];
/// The list entry for a zone offset: the nearest after clamping to -720..840; the lower one on a tie.
int ZoneListIndex(int minutes);

class CDateTimeModifyDlg : public CBaseDialog {
public:
    explicit CDateTimeModifyDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    void OnOK() override;

    /// Filled in by the owner before each run: the item name in the title, the sample capture time
    /// and the settings (written back on OK only).
    std::u16string m_strTitleArg;
    ImageFile::CAPTURE_TIME m_originalTime;
    ImageFile::CapTimeModify m_settings;

    // For tests: the settings the controls edit and the corrected-time text.
    const ImageFile::CapTimeModify& WorkingSettings() const { return m_working; }
    CString CorrectedText() const;
    CButtonDef& CheckBox(int index) { return m_checks[index]; }
    CComboBoxDef& SignList() { return m_sign; }
    CComboBoxDef& ZoneList() { return m_zone; }
    CDateTimeCtrl& Picker(int index) { return m_pickers[index]; }

protected:
    void OnCheck(UINT id);
    void OnPickerChange(UINT id, NMHDR* header, LRESULT* result);
    void OnSignChange();
    void OnZoneChange();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateEnableStates();
    void UpdateCorrectedTime();
    int ShiftMagnitude() const;

    CStaticDef m_originalLabel, m_originalValue, m_correctedLabel, m_correctedValue;
    CButtonDef m_checks[4];
    CDateTimeCtrl m_pickers[3]; ///< date, clock time, shift
    CComboBoxDef m_sign, m_zone;
    CButtonDef m_ok, m_cancel;
    ImageFile::CapTimeModify m_working;
};

} // namespace PECTRL
