/*
 * Shows a manager's presets in a two-column list beside a column of command buttons. FillList
 * copies the preset ids into m_rowIds and gives each row its index there as item data, so a
 * command goes from row to index to id and passes that id to the manager. Single-preset commands
 * start from the selection mark, while deleting and exporting several start from the selected
 * rows. After a delete or import that changed something the list is filled afresh, whereas rename
 * and default edit the rows in place. The dialog's size follows from its content: LayoutControls
 * works it out from the button texts and resizes the window to match.
 */
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/window/BaseDialog.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "controls/window/WindowFitting.h"

namespace PECTRL {

namespace {
constexpr int kMarkWidth = 20, kListWidth = 200;
} // namespace

BEGIN_MESSAGE_MAP(CPresetsManageDlg, CBaseDialog)
afx::onNotify(LVN_ITEMCHANGED, IDC_LIST, &CPresetsManageDlg::OnItemChanged),
    afx::onNotify(LVN_DELETEITEM, IDC_LIST, &CPresetsManageDlg::OnItemChanged),
    afx::onNotify(NM_DBLCLK, IDC_LIST, &CPresetsManageDlg::OnDoubleClick),
    afx::onNotify(LVN_KEYDOWN, IDC_LIST, &CPresetsManageDlg::OnListKeyDown),
    afx::onControl(BN_CLICKED, IDC_RENAME, &CPresetsManageDlg::OnRename),
    afx::onControl(BN_CLICKED, IDC_DELETE, &CPresetsManageDlg::OnDelete),
    afx::onControl(BN_CLICKED, IDC_DEFAULT, &CPresetsManageDlg::OnDefault),
    afx::onControl(BN_CLICKED, IDC_APPLY, &CPresetsManageDlg::OnApply),
    afx::onControl(BN_CLICKED, IDC_EXPORT, &CPresetsManageDlg::OnExport),
    afx::onControl(BN_CLICKED, IDC_IMPORT, &CPresetsManageDlg::OnImport),
    END_MESSAGE_MAP()

        CPresetsManageDlg::CPresetsManageDlg(CAdjustmentPresetsManager* manager, CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_pManager(manager) {}

BOOL CPresetsManageDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_MANAGE_PRESETS"));
    const CRect start(0, 0, 1, 1);
    m_list.Create(kDialogChildStyle | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, start, this,
                  IDC_LIST);
    m_list.SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_TWOCLICKACTIVATE | LVS_EX_FULLROWSELECT);
    const CString ellipsis(u'\u2026');
    const CString texts[7] = {GetLangString(u"IDS_RENAME"),
                              GetLangString(u"IDS_DELETE"),
                              GetLangString(u"IDS_PRESETSMANAGEDLG_BUTTON_DEFAULT"),
                              GetLangString(u"IDS_APPLY"),
                              CString(GetLangString(u"IDS_EXPORT")) + ellipsis,
                              CString(GetLangString(u"IDS_IMPORT")) + ellipsis,
                              GetLangString(u"IDS_CLOSE")};
    for (int i = 0; i < 7; ++i) {
        // Button() finds a control by id - IDC_RENAME, so the texts must stand in the order of the
        // enum: i = 4 gives IDC_EXPORT, which is m_buttons[4]. The last button takes IDCANCEL
        // instead, so it closes the dialog through the standard cancel command.
        const UINT id = i == 6 ? IDCANCEL : IDC_RENAME + static_cast<UINT>(i);
        DWORD style = kDialogChildStyle | WS_TABSTOP | BS_NOTIFY;
        // The first five need a selected row, and nothing is selected yet; Import and Close work
        // on an empty list.
        if (i < 5)
            style |= WS_DISABLED;
        // Unoffered buttons are created all the same, just not visible, so UpdateButtons can
        // address them without checking. LayoutControls must skip the same two under the same
        // conditions.
        if ((id == IDC_DEFAULT && !(m_pManager && m_pManager->SupportsDefaultPreset())) ||
            (id == IDC_APPLY && !m_bShowApply))
            style &= ~WS_VISIBLE;
        m_buttons[i].Create(texts[i], style, start, this, id);
    }
    // The fonts come before the layout because the button width is measured from the texts.
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    const UINT dpi = m_dpiContext.xDpi;
    m_list.InsertColumn(0, u"*", LVCFMT_LEFT, ScaleByDpi(kMarkWidth, dpi));
    // Subtracting the two scaled widths, instead of scaling 180, keeps the columns' sum equal to
    // the scaled list width whatever the rounding.
    m_list.InsertColumn(1, GetLangString(u"IDS_PRESETS"), LVCFMT_LEFT,
                        ScaleByDpi(kListWidth, dpi) - ScaleByDpi(kMarkWidth, dpi));
    FillList();
    return 1;
}

void CPresetsManageDlg::FillList() {
    m_list.DeleteAllItems();
    m_rowIds.clear();
    std::vector<CAdjustmentPreset*> presets;
    if (m_pManager)
        m_pManager->GetPresetList(presets);
    m_rowIds.reserve(presets.size());
    for (size_t i = 0; i < presets.size(); ++i) {
        const int row = m_list.InsertItem(static_cast<int>(i), u"");
        m_rowIds.push_back(presets[i]->id);
        m_list.SetItemText(row, 1, presets[i]->name.c_str());
        // The index stored here must match the position of the id just pushed into m_rowIds.
        m_list.SetItemData(row, static_cast<UINT_PTR>(i));
        // The loop body runs only for presets the manager supplied, so m_pManager is not null
        // here.
        if (presets[i]->id == m_pManager->defaultPresetId)
            m_list.SetItemText(row, 0, u"*");
    }
    UpdateButtons();
}

void CPresetsManageDlg::UpdateButtons() {
    // List notifications can arrive while the dialog is still being built. Close is created last,
    // so its handle shows that the other buttons exist too.
    if (!m_buttons[6].m_hWnd)
        return;
    const UINT n = m_list.GetSelectedCount();
    Button(IDC_DELETE).EnableWindow(n >= 1);
    Button(IDC_EXPORT).EnableWindow(n >= 1);
    Button(IDC_RENAME).EnableWindow(n == 1);
    Button(IDC_DEFAULT).EnableWindow(n == 1);
    Button(IDC_APPLY).EnableWindow(n == 1);
}

UniqueID CPresetsManageDlg::MarkedId() const {
    const int row = m_list.GetSelectionMark();
    if (row < 0 || row >= m_list.GetItemCount())
        return UniqueID();
    const auto index = static_cast<size_t>(m_list.GetItemData(row));
    return index < m_rowIds.size() ? m_rowIds[index] : UniqueID();
}

// Walks the selection from the top, starting before row 0, until GetNextItem returns -1; the ids
// come out in row order.
std::vector<UniqueID> CPresetsManageDlg::SelectedIds() const {
    std::vector<UniqueID> ids;
    for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = m_list.GetNextItem(row, LVNI_SELECTED)) {
        const auto index = static_cast<size_t>(m_list.GetItemData(row));
        if (index < m_rowIds.size())
            ids.push_back(m_rowIds[index]);
    }
    return ids;
}

void CPresetsManageDlg::OnItemChanged(NMHDR*, LRESULT* result) {
    UpdateButtons();
    *result = 0;
}

void CPresetsManageDlg::OnDoubleClick(NMHDR*, LRESULT* result) {
    OnApply();
    *result = 0;
}

void CPresetsManageDlg::OnListKeyDown(NMHDR* header, LRESULT* result) {
    const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(header);
    const UINT n = m_list.GetSelectedCount();
    // The keys do not pass through the buttons, so the counts that enable Rename and Delete are
    // tested again here.
    if (key->wVKey == VK_F2 && n == 1)
        OnRename();
    else if (key->wVKey == VK_DELETE && n >= 1)
        OnDelete();
    *result = 0;
}

// The base handler is not called, so Enter does not close the dialog.
void CPresetsManageDlg::OnOK() {
    // Enter applies the marked preset while the list has the focus and does nothing elsewhere.
    if (::GetFocus() == m_list.m_hWnd && m_list.GetSelectedCount() == 1)
        OnApply();
}

void CPresetsManageDlg::OnRename() {
    const UniqueID id = MarkedId();
    if (!m_pManager || id.isNullID())
        return;
    // An empty result leaves the row as it was. A new name replaces only the text; the row keeps
    // its place, so its index into m_rowIds still holds.
    if (const std::optional<std::u16string> name = m_pManager->RenamePreset(id))
        m_list.SetItemText(m_list.GetSelectionMark(), 1, name->c_str());
}

void CPresetsManageDlg::OnDelete() {
    const std::vector<UniqueID> ids = SelectedIds();
    if (!m_pManager || ids.empty())
        return;
    if (ShowMessageBox(GetLangString(u"IDS_MSG_PRESET_DELETE_SELECTED"), MB_YESNO | MB_ICONQUESTION,
                       nullptr) != IDYES)
        return;
    // Deleting shifts the indexes, so rows and m_rowIds are rebuilt together.
    if (m_pManager->DeletePresets(ids) > 0)
        FillList();
}

void CPresetsManageDlg::OnDefault() {
    const UniqueID id = MarkedId();
    if (!m_pManager || id.isNullID())
        return;
    // The stars are cleared first, then the choice toggles: with A as default, marking B moves the
    // star to B, and pressing the button again on B leaves no default.
    for (int row = 0; row < m_list.GetItemCount(); ++row)
        m_list.SetItemText(row, 0, u"");
    if (m_pManager->defaultPresetId == id) {
        m_pManager->defaultPresetId = UniqueID();
    } else {
        m_pManager->defaultPresetId = id;
        m_list.SetItemText(m_list.GetSelectionMark(), 0, u"*");
    }
}

void CPresetsManageDlg::OnApply() {
    const UniqueID id = MarkedId();
    if (m_pManager && !id.isNullID())
        m_pManager->ApplyPreset(id);
}

void CPresetsManageDlg::OnExport() {
    if (!m_pManager)
        return;
    if (m_list.GetSelectedCount() == 1) {
        const UniqueID id = MarkedId();
        if (!id.isNullID())
            m_pManager->ExportPreset(id);
    } else if (const std::vector<UniqueID> ids = SelectedIds(); !ids.empty()) {
        m_pManager->ExportPresets(ids);
    }
}

void CPresetsManageDlg::OnImport() {
    if (m_pManager && m_pManager->ImportPresets() > 0)
        FillList();
}

// Works in two passes: a client size other than the wanted one is corrected and the call returns,
// and the pass started by that resize places the controls.
void CPresetsManageDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    if (!m_buttons[6].m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int margin = m->Size(DPI_SIZE_TEXT_PADDING), spacing = m->Size(DPI_SIZE_GAP),
              h = m->Size(DPI_SIZE_COMBO_HEIGHT);
    const bool withDefault = m_pManager && m_pManager->SupportsDefaultPreset();
    const int L = ScaleByDpi(kListWidth, m->xDpi);
    int B = m->Size(DPI_SIZE_14);
    // B becomes the widest fitted text among the offered buttons, with DPI_SIZE_14 as the least,
    // so the column has one width.
    for (int i = 0; i < 7; ++i) {
        const UINT id = i == 6 ? IDCANCEL : IDC_RENAME + static_cast<UINT>(i);
        if ((id == IDC_DEFAULT && !withDefault) || (id == IDC_APPLY && !m_bShowApply))
            continue;
        B = std::max(B, FitWindowToTextPadded(&m_buttons[i], 1));
    }
    const int wantX = L + B + 2 * margin + spacing;
    // With margin 10, spacing 5 and h 20 this is 40 + 10 + 160 = 210, or 235 with the Default
    // button. m_bShowApply does not change the height.
    const int wantY = 4 * margin + 2 * spacing + 8 * h + (withDefault ? spacing + h : 0);
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // the resize lays out again
    }
    m_list.MoveWindow(margin, margin, L, cy - 2 * margin, 1);
    const int mark = ScaleByDpi(kMarkWidth, m->xDpi);
    if (m_list.GetHeaderCtrl()) {
        m_list.SetColumnWidth(0, mark);
        m_list.SetColumnWidth(1, L - mark);
        m_list.GetHeaderCtrl()->Invalidate(1);
    }
    const int x = margin + L + spacing;
    int y = margin;
    Button(IDC_RENAME).MoveWindow(x, y, B, h, 1);
    y += spacing + h;
    Button(IDC_DELETE).MoveWindow(x, y, B, h, 1);
    // A button that is not offered does not advance y, so those below move up.
    if (withDefault) {
        y += spacing + h;
        Button(IDC_DEFAULT).MoveWindow(x, y, B, h, 1);
    }
    if (m_bShowApply) {
        y += spacing + h;
        Button(IDC_APPLY).MoveWindow(x, y, B, h, 1);
    }
    // A margin instead of the smaller step sets the export and import pair apart from the commands
    // above; Close is set apart the same way.
    y += margin + h;
    Button(IDC_EXPORT).MoveWindow(x, y, B, h, 1);
    y += spacing + h;
    Button(IDC_IMPORT).MoveWindow(x, y, B, h, 1);
    y += margin + h;
    CloseButton().MoveWindow(x, y, B, h, 1);
}

} // namespace PECTRL
