#pragma once
// The metadata edit dialog: twelve rows, one per modification item (label, field, a history or
// capture-time button, a reset button), under a preset row that applies, creates and manages metadata
// presets. The batch dialog fills the dialog list before the run and takes it back after OK. And the
// dialog that picks which items of a list go into a new metadata preset.

#include <memory>
#include <string>
#include <vector>

#include "controls/dialogs/PresetsDialogUI.h"
#include "controls/edit/ValueEdit.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"
#include "metadata/mods/MetadataModifications.h"
#include "metadata/presets/MetadataEditPresets.h"
#include "metadataui/DateTimeModifyDlg.h"
#include "windowsystem/draw/Gdi.h"

namespace PECTRL {

/// The label of row i (0..11): the item's text followed by ":", looked up once per run.
const CString& MetadataItemLabel(int row);

/// The preset row, the two lists, the embedded capture date/time dialog and the link to the presets.
class CMetadataEditUI : public CBaseDialog, public IMetadataPresetTarget {
public:
    enum : UINT { IDC_PRESET_COMBO = 1000, IDC_CREATE_PRESET, IDC_MANAGE_PRESETS, IDC_RESET_ALL };

    CMetadataEditUI(CWnd* parent, CMetadataEditPresetsManager* manager);
    ~CMetadataEditUI() override;

    BOOL OnInitDialog() override;
    /// Rescans with `reload`; refills the combo after the custom entry and selects the id's preset
    /// (the custom entry when none).
    void UpdatePresetCombo(const UniqueID* select, bool reload) override;
    /// The item choice of a new preset (CMetaPresetCreateDlg).
    bool ChoosePresetItems(ImageFile::MetadataModifications& list) override;

    /// The caller's list: filled before the run, read back after IDOK.
    ImageFile::MetadataModifications m_list;

    CComboBoxDef& PresetCombo() { return m_presetCombo; }
    CDateTimeModifyDlg& DateDialog() { return m_dateDlg; }

protected:
    void OnPresetSelChange();
    void OnCreatePreset();
    void OnManagePresets();
    LRESULT OnMsgDestroy(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    /// A preset is being applied: field changes keep the preset selected.
    bool Applying() const { return m_pManager && m_pManager->IsApplying(); }

    CStaticDef m_presetLabel;
    CComboBoxDef m_presetCombo;
    CButtonDef m_createButton, m_manageButton, m_resetButton;
    CDateTimeModifyDlg m_dateDlg;
    CMetadataEditPresetsManager* m_pManager;
    /// A copy of the dialog list: normalises field texts and holds the capture-time settings chosen.
    ImageFile::MetadataModifications m_scratch;
    std::vector<UniqueID> m_comboIds;
    CPresetsDialogUI m_presetsUI{this};
    IPresetsUI* m_pPreviousUI = nullptr;
};

/// The twelve rows, OK and Cancel and the field behaviour.
class CMetadataEditDlg : public CMetadataEditUI {
public:
    enum : UINT {
        IDC_FIRST_FIELD = 1004,
        IDC_FIRST_HISTORY = 1016,
        IDC_FIRST_RESET = 1028,
        IDC_EDIT_CAPTURE_TIME = 1040
    };

    explicit CMetadataEditDlg(CWnd* parent,
                              CMetadataEditPresetsManager* manager = &GetMetadataEditPresetsManager());
    ~CMetadataEditDlg() override;

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    void OnOK() override;
    void GetModifications(ImageFile::MetadataModifications& out) override;
    bool ApplyPresetValues(CMetadataEditPreset* preset) override;

    CEditEx& Field(int row) { return m_fields[row]; }
    /// The field shows the keep hint, or the delete hint.
    bool ShowsKeepHint(int row) const;
    bool ShowsDeleteHint(int row) const;
    /// Row i's label is drawn in the "empty" colour (field empty or showing the delete hint).
    bool LabelMarked(int row) const;

protected:
    void OnFieldChange(UINT id);
    void OnFieldSetFocus(UINT id);
    void OnFieldKillFocus(UINT id);
    void OnFieldMenu(UINT id);
    void OnFieldReset(UINT id);
    void OnReset();
    void OnEditCaptureTime();
    HBRUSH OnCtlColor(HDC dc, CWnd* control, UINT kind);
    DECLARE_MESSAGE_MAP()

private:
    CString FieldText(int row) const;
    void ShowCaptureTimeSummary(const ImageFile::CapTimeModify& settings);
    void SelectCustom();

    CStaticDef m_labels[ImageFile::kMetadataModCount];
    CEditEx m_fields[ImageFile::kMetadataModCount];
    CButtonDef m_leftButtons[ImageFile::kMetadataModCount]; ///< row 0: the date dialog; else history
    CButtonDef m_resetButtons[ImageFile::kMetadataModCount];
    CButtonDef m_ok, m_cancel;
    draw::Ref<draw::GdiFont> m_glyphFont;
    UINT m_glyphFontDpi = 0;
};

/// Picks which items of a list go into a new metadata preset; the ticks go straight into `enabled`.
class CMetaPresetCreateDlg : public CBaseDialog {
public:
    enum : UINT { IDC_FIELD = 1000, IDC_FIRST_CHECK = 1001, IDC_CHECK_ALL = 1013, IDC_CHECK_NONE = 1014 };

    CMetaPresetCreateDlg(ImageFile::MetadataModifications& list, CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;

    CButtonDef& Check(int row) { return m_checks[row]; }
    CButtonDef& OkButton() { return m_ok; }
    CButtonDef& CheckAllButton() { return m_checkAll; }

protected:
    void OnCheck(UINT id);
    void OnCheckAll();
    void OnCheckNone();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateOk();
    void SetAll(bool on);

    ImageFile::MetadataModifications& m_list;
    CStaticDef m_labels[ImageFile::kMetadataModCount];
    CEditEx m_fields[ImageFile::kMetadataModCount];
    CButtonDef m_checks[ImageFile::kMetadataModCount];
    CButtonDef m_checkAll, m_checkNone, m_ok, m_cancel;
};

} // namespace PECTRL
