#pragma once
// The presets manage dialog: the presets of one kind in display order with the default marked, and
// rename, delete, default, apply, export, import and close. Every operation is the manager's; the
// dialog keeps only the list.

#include <vector>

#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"
#include "presetframework/AdjustmentPresets.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

class CPresetsManageDlg : public CBaseDialog {
public:
    enum : UINT { IDC_LIST = 1001, IDC_RENAME, IDC_DELETE, IDC_DEFAULT, IDC_APPLY, IDC_EXPORT, IDC_IMPORT };

    CPresetsManageDlg(CAdjustmentPresetsManager* manager, CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    void OnOK() override;

    /// Cleared by the batch and metadata editors before the dialog runs: no Apply button.
    BOOL m_bShowApply = 1;

    // For tests and the gallery.
    CListCtrl& List() { return m_list; }
    CButtonDef& Button(UINT id) { return m_buttons[id - IDC_RENAME]; }
    CButtonDef& CloseButton() { return m_buttons[6]; }
    /// Fills the list from the manager (display order, "*" on the default).
    void FillList();

protected:
    void OnItemChanged(NMHDR*, LRESULT*);
    void OnDoubleClick(NMHDR*, LRESULT*);
    void OnListKeyDown(NMHDR*, LRESULT*);
    void OnRename();
    void OnDelete();
    void OnDefault();
    void OnApply();
    void OnExport();
    void OnImport();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateButtons();
    /// The id of the row at the selection mark; nil without one.
    UniqueID MarkedId() const;
    std::vector<UniqueID> SelectedIds() const;

    CListCtrl m_list;
    CButtonDef m_buttons[7]; ///< Rename, Delete, Default, Apply, Export, Import, Close
    CAdjustmentPresetsManager* m_pManager;
    /// The ids the rows point at (item data), valid until the next fill.
    std::vector<UniqueID> m_rowIds;
};

} // namespace PECTRL
