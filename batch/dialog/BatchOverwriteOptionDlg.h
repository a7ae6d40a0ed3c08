#pragma once
// The overwrite-option dialog: when a run starts with the option "ask" and outputs exist already, it
// lists their full paths once and the user decides for the whole run: other names, overwrite, skip, or
// no run at all.

#include <string>
#include <vector>

#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// The choice buttons (the result is the id − 999: 1 rename, 2 overwrite, 3 skip).
enum BATCH_OVERWRITE_DLG_ID : UINT {
    IDC_OVERWRITE_RENAME = 1000,
    IDC_OVERWRITE_REPLACE = 1001,
    IDC_OVERWRITE_SKIP = 1002,
};

/// The overwrite-option dialog.
class CBatchOverwriteOptionDlg : public CBaseDialog {
public:
    /// The paths are borrowed and must outlive the dialog.
    CBatchOverwriteOptionDlg(const std::vector<std::u16string>& paths, CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    /// Enter chooses the default button (Rename).
    void OnOK() override { OnChoice(IDC_OVERWRITE_RENAME); }

    /// 0 (cancelled), 1 rename, 2 overwrite, 3 skip.
    int Result() const { return m_nResult; }
    CListCtrl& List() { return m_list; }

protected:
    void OnChoice(UINT id);
    DECLARE_MESSAGE_MAP()

private:
    const std::vector<std::u16string>& m_paths;
    int m_nResult = 0;
    CStatic m_question;
    CListCtrl m_list;
    CButton m_rename, m_overwrite, m_skip, m_cancel;
};

} // namespace PECTRL
