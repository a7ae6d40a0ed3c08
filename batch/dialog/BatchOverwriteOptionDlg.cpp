// The overwrite-option dialog.
#include "batch/dialog/BatchOverwriteOptionDlg.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"

namespace PECTRL {

namespace {} // namespace

// Shows a list of paths with three choice buttons and Cancel, and turns the click into a number.
// OnInitDialog creates the controls one pixel in size, LayoutControls settles the client size and
// places them, and only then do the paths go into the list. OnChoice stores the result before it
// ends the dialog; the caller reads Result() after DoModal, and leaving without a choice keeps it
// 0.
BEGIN_MESSAGE_MAP(CBatchOverwriteOptionDlg, CBaseDialog)
afx::onCommandRange(IDC_OVERWRITE_RENAME, IDC_OVERWRITE_SKIP, &CBatchOverwriteOptionDlg::OnChoice),
    END_MESSAGE_MAP()

        CBatchOverwriteOptionDlg::CBatchOverwriteOptionDlg(const std::vector<std::u16string>& paths,
                                                           CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_paths(paths) {}

BOOL CBatchOverwriteOptionDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_BATCH_OVERWRITE_OPTION_DLG_TITLE"));
    const CRect start(0, 0, 1, 1);
    m_question.Create(GetLangString(u"IDS_BATCH_OVERWRITE_OPTION_DLG_QUESTION"),
                      kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS, start, this);
    m_list.Create(kPlainChildStyle | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL,
                  start, this, 0xFFFF);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    m_list.InsertColumn(0, u"", LVCFMT_LEFT, 100);
    m_rename.Create(GetLangString(u"IDS_BATCHDLG_OVERWRITE_RENAME"),
                    kPlainChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this, IDC_OVERWRITE_RENAME);
    m_overwrite.Create(GetLangString(u"IDS_BATCH_OVERWRITE_OPTION_DLG_OVERWRITE"),
                       kPlainChildStyle | WS_TABSTOP, start, this, IDC_OVERWRITE_REPLACE);
    m_skip.Create(GetLangString(u"IDS_BATCHDLG_OVERWRITE_SKIP"), kPlainChildStyle | WS_TABSTOP, start, this,
                  IDC_OVERWRITE_SKIP);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kPlainChildStyle | WS_TABSTOP, start, this, IDCANCEL);
    SendMessage(DM_SETDEFID, IDC_OVERWRITE_RENAME, 0);
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    for (size_t i = 0; i < m_paths.size(); ++i)
        m_list.InsertItem(int(i), m_paths[i].c_str());
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    return 1;
}

// The number doubles as the overwrite option: OnStartBatch copies Result() into its parameters for
// the run, so the order of the button ids must match that option's values.
void CBatchOverwriteOptionDlg::OnChoice(UINT id) {
    m_nResult = int(id) - 999;
    EndDialog(int(id));
}

void CBatchOverwriteOptionDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Cancel is created last, so its handle shows that the other controls exist too.
    if (!m_cancel.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int M = ScaleByDpi(8, m->xDpi), R = ScaleByDpi(20, m->xDpi), G = ScaleByDpi(4, m->xDpi),
              B = m->Size(DPI_SIZE_14), H = m->Size(DPI_SIZE_ITEM_HEIGHT);
    // The client height is one row of H, a list of 12 R, the button row of R and four margins. A
    // pass with another size only asks for the wanted one and stops; the controls are placed in a
    // pass that already has it.
    const int wantX = 25 * R + 2 * M, wantY = 13 * R + 4 * M + H;
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return;
    }
    m_question.MoveWindow(M, M, 25 * R, H, 1);
    m_list.MoveWindow(M, H + 2 * M, 25 * R, 12 * R, 1);
    m_list.SetColumnWidth(0, LVSCW_AUTOSIZE);
    const int y = H + 12 * R + 3 * M;
    int right = M + 25 * R;
    // Placed from the right edge leftwards, so Rename, last in this array, ends up leftmost.
    for (CButton* b : {&m_cancel, &m_skip, &m_overwrite, &m_rename}) {
        const int w = std::max(B, CalcTextWidth(b, nullptr, nullptr, m->Size(DPI_SIZE_TEXT_PADDING)));
        b->MoveWindow(right - w, y, w, R, 1);
        right -= w + G;
    }
}

} // namespace PECTRL
