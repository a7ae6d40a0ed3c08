/*
 * Lets the user pick the sections and options of a preset, for creating or updating one. The
 * member fields hold the choice: OnInitDialog copies them into nine check boxes and OnOK copies
 * the boxes back, so leaving by Cancel keeps the old values. In between, OnBoxClicked enables the
 * options that belong to a checked section and allows OK only while at least one section is
 * checked. LayoutControls measures the texts, sizes the dialog to them and then places the
 * controls.
 */
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/window/BaseDialog.h"

#include <algorithm>

#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"

namespace PECTRL {

namespace {
// Box i has the id 1000 + i and the text kBoxTexts[i]. Boxes 0 to 3 are the sections and 4 to 8
// their options; the loops and the switch below rely on this order.
constexpr UINT kFirstBox = 1000;
const char16_t* const kBoxTexts[9] = {u"IDS_SKINMASKPANEL_TITLE",
                                      u"IDS_SKINDETAILSPANEL_TITLE",
                                      u"IDS_SKINIMPERFECTPANEL_TITLE",
                                      u"IDS_SKINTONEPANEL_TITLE",
                                      u"IDS_CREATEPRESETDLG_AUTO_SKIN_COLOR",
                                      u"IDS_SKINMASKPANEL_LIMIT_TO_BODY",
                                      u"IDS_SKINMASKPANEL_EXCLUDE_FEATURES",
                                      u"IDS_CREATEPRESETDLG_AUTO_PORTRAIT_SIZE",
                                      u"IDS_SKINTONEPANEL_USE_SKINMASK"};
} // namespace

BEGIN_MESSAGE_MAP(CCreatePresetDlg, CBaseDialog)
afx::onControlRange(BN_CLICKED, kFirstBox, kFirstBox + 8, &CCreatePresetDlg::OnBoxClicked),
    END_MESSAGE_MAP()

        CCreatePresetDlg::CCreatePresetDlg(CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent) {}

BOOL CCreatePresetDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(mode == 1 ? u"IDS_UPDATE_PRESET" : u"IDS_CREATE_PRESET"));
    const CRect start(0, 0, 1, 1);
    for (int i = 0; i < 9; ++i)
        m_boxes[i].Create(GetLangString(kBoxTexts[i]),
                          kDialogChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX | (i >= 4 ? WS_DISABLED : 0),
                          start, this, kFirstBox + static_cast<UINT>(i));
    m_ok.Create(GetLangString(u"IDS_OK"), kDialogChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this,
                IDOK);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kDialogChildStyle | WS_TABSTOP, start, this, IDCANCEL);
    // Bit i of panels stands for section i, so the value 5 checks boxes 0 and 2.
    for (int i = 0; i < 4; ++i)
        m_boxes[i].SetCheck(((panels >> i) & 1) ? BST_CHECKED : BST_UNCHECKED);
    // The order must match boxes 4 to 8 and the reads in OnOK.
    const int options[5] = {autoSkinColor, limitToBody, excludeFeatures, autoPortraitSize, useSkinMask};
    for (int i = 0; i < 5; ++i)
        m_boxes[4 + i].SetCheck(options[i] ? BST_CHECKED : BST_UNCHECKED);
    SendMessage(DM_SETDEFID, IDOK, 0);
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    // Setting a check in code sends no click, so the handler is called by hand. Section 2 has no
    // options and needs no call; each call also updates the OK button from all four sections.
    for (UINT id : {kFirstBox, kFirstBox + 1, kFirstBox + 3})
        OnBoxClicked(id); // the option boxes follow their sections
    return 1;
}

// Section 0 controls boxes 4 to 6, section 1 box 7 and section 3 box 8. Disabling an option keeps
// its check mark, so it returns unchanged when the section is checked again.
void CCreatePresetDlg::OnBoxClicked(UINT id) {
    const auto checked = [this](int i) { return m_boxes[i].GetCheck() == BST_CHECKED ? 1 : 0; };
    switch (id - kFirstBox) {
    case 0:
        for (int i = 4; i <= 6; ++i)
            m_boxes[i].EnableWindow(checked(0));
        break;
    case 1:
        m_boxes[7].EnableWindow(checked(1));
        break;
    case 3:
        m_boxes[8].EnableWindow(checked(3));
        break;
    default:
        break;
    }
    m_ok.EnableWindow(checked(0) || checked(1) || checked(2) || checked(3));
}

void CCreatePresetDlg::OnOK() {
    const auto checked = [this](int i) { return m_boxes[i].GetCheck() == BST_CHECKED ? 1 : 0; };
    // Sections 0 and 3 checked give 1 | 8 = 9. The options are read even when disabled, so their
    // marks are kept too.
    panels = checked(0) | (checked(1) << 1) | (checked(2) << 2) | (checked(3) << 3);
    autoSkinColor = checked(4);
    limitToBody = checked(5);
    excludeFeatures = checked(6);
    autoPortraitSize = checked(7);
    useSkinMask = checked(8);
    CDialog::OnOK();
}

void CCreatePresetDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Cancel is created last, so its handle shows that all the controls exist.
    if (!m_cancel.m_hWnd)
        return;
    // New fonts must be in place before the texts are measured below.
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int margin = m->Size(DPI_SIZE_TEXT_PADDING), gap = m->Size(DPI_SIZE_GAP),
              row = m->Size(DPI_SIZE_COMBO_HEIGHT), bw = m->Size(DPI_SIZE_14), bh = row;
    int widths[9];
    // The window layer draws the check mark wider than the system's check width: one text padding more.
    for (int i = 0; i < 9; ++i)
        widths[i] = FitCheckBoxToText(&m_boxes[i], 1) + margin;
    const int left = std::max({widths[1], widths[2], widths[3], widths[0] + bh});
    const int right = *std::max_element(widths + 4, widths + 9);
    // With margin 10, gap 5 and row 20 the height is 20 + 120 + 30 + 15 = 185. The buttons then
    // start at 155 and end one margin above the bottom.
    const int wantX = left + right + 2 * margin, wantY = bh + 6 * row + 3 * margin + 3 * gap;
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // placed when the layout runs at this size
    }
    // The first section is followed by three rows of space because its three options stand beside
    // it. With the same numbers the sections start at 10, 75, 100 and 125.
    const int leftY[4] = {margin, margin + gap + 3 * row, margin + 2 * gap + 4 * row,
                          margin + 3 * gap + 5 * row};
    for (int i = 0; i < 4; ++i)
        m_boxes[i].MoveWindow(margin, leftY[i], left, row, 1);
    const int x = margin + left;
    for (int i = 0; i < 3; ++i)
        m_boxes[4 + i].MoveWindow(x, margin + i * row, right, row, 1);
    m_boxes[7].MoveWindow(x, leftY[1], right, row, 1);
    m_boxes[8].MoveWindow(x, leftY[3], right, row, 1);
    const int y = margin + 3 * gap + 6 * row + margin;
    m_cancel.MoveWindow(cx - margin - bw, y, bw, bh, 1);
    m_ok.MoveWindow(cx - margin - 2 * bw - gap, y, bw, bh, 1);
}

} // namespace PECTRL
