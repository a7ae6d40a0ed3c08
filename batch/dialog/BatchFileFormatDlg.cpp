// The batch output-format options dialog.
#include "batch/dialog/BatchFileFormatDlg.h"

#include <algorithm>
#include <cstdlib>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {} // namespace

// Edit and slider drive each other: typing moves the slider, while moving the slider or leaving
// the edit writes the slider's value back into the edit.
BEGIN_MESSAGE_MAP(CBatchFileFormatDlg, CBaseDialog)
afx::onControl(EN_CHANGE, IDC_FORMAT_QUALITY, &CBatchFileFormatDlg::OnQualityEdit),
    afx::onControl(EN_KILLFOCUS, IDC_FORMAT_QUALITY, &CBatchFileFormatDlg::OnQualityKillFocus),
    afx::onCommand(IDC_FORMAT_REMOVE_ALL, &CBatchFileFormatDlg::OnRemoveAllClicked),
    afx::onMessage(WM_HSCROLL, &CBatchFileFormatDlg::OnMsgHScroll),
    END_MESSAGE_MAP()

        CBatchFileFormatDlg::CBatchFileFormatDlg(const BATCH_OUTPUT_FORMAT& format, bool fixed8BitSrgb,
                                                 CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_format(format), m_bFixed(fixed8BitSrgb) {}

bool CBatchFileFormatDlg::MetadataApplies() const {
    return m_format.fileType != BATCH_FORMAT_PNG && m_format.fileType != BATCH_FORMAT_BMP;
}

// The single boxes can be used only while "remove all" is unticked. Their ticks are kept while
// disabled, so unticking it brings the earlier choice back. For PNG and BMP the early return
// leaves them disabled, as OnInitDialog set them.
void CBatchFileFormatDlg::EnableSingleBoxes() {
    if (!MetadataApplies())
        return;
    const BOOL on = m_removeAll.GetCheck() != BST_CHECKED;
    for (CButton& b : m_remove)
        b.EnableWindow(on);
}

// Creates the controls, adapts them to the file type, fills in the values from m_format and only
// then lays them out, because the layout measures the finished texts.
BOOL CBatchFileFormatDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_BATCHDLG_OUTPUT_FORMATG"));
    // Placeholder rectangles; LayoutControls gives the real positions. A combo box's height
    // includes its drop-down list, hence the larger second one.
    const CRect start(0, 0, 1, 1), dropStart(0, 0, 1, 200);
    const DWORD label = kPlainChildStyle | SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS;
    m_qualityLabel.Create(GetLangString(u"IDS_QUALITY"), label, start, this);
    // Slider, edit and compression list start disabled, and the switch below enables those that
    // the file type uses.
    m_slider.Create(kPlainChildStyle | WS_TABSTOP | WS_DISABLED | TBS_NOTICKS, start, this,
                    IDC_FORMAT_QUALITY_SLIDER);
    m_quality.CreateEx(0, WC_EDIT, u"",
                       kPlainChildStyle | WS_BORDER | WS_TABSTOP | WS_DISABLED | ES_NUMBER | ES_AUTOHSCROLL,
                       start, this, IDC_FORMAT_QUALITY);
    // Three characters are enough for the largest value, 100.
    m_quality.SendMessage(EM_LIMITTEXT, 3, 0);
    m_compressionLabel.Create(GetLangString(u"IDS_COMPRESSION"), label, start, this);
    m_compression.Create(kPlainChildStyle | WS_TABSTOP | WS_DISABLED | WS_VSCROLL | CBS_DROPDOWNLIST,
                         dropStart, this, IDC_FORMAT_COMPRESSION);
    // In fixed mode these four windows are never created, so later code has to test m_bFixed or
    // the window handle before using them.
    if (!m_bFixed) {
        m_colorSpaceLabel.Create(GetLangString(u"IDS_COLORSPACE"), label, start, this);
        m_colorSpace.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropStart, this,
                            IDC_FORMAT_COLORSPACE);
        m_bitDepthLabel.Create(GetLangString(u"IDS_BITDEPTH"), label, start, this);
        m_bitDepth.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropStart, this,
                          IDC_FORMAT_BITDEPTH);
    }
    // The index links a name key, a control id counted up from IDC_FORMAT_REMOVE_CAMERA and a bit
    // in kSaveRemoveBits, so all three must keep the same order.
    for (int i = 0; i < 3; ++i) {
        CString text;
        text.Format(GetLangString(u"IDS_SAVEOPTIONSDLG_REMOVE_INFORMATION"),
                    GetLangString(kSaveRemoveNameKeys[i]));
        m_remove[i].Create(text, kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this,
                           UINT(IDC_FORMAT_REMOVE_CAMERA + i));
    }
    m_removeAll.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_REMOVE_ALL"),
                       kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this, IDC_FORMAT_REMOVE_ALL);
    m_ok.Create(GetLangString(u"IDS_OK"), kPlainChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this,
                IDOK);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kPlainChildStyle | WS_TABSTOP, start, this, IDCANCEL);
    // The group boxes last: earlier windows lie in front of later ones.
    m_formatGroup.Create(GetLangString(u"IDS_BATCHDLG_OUTPUT_FORMATG"), kPlainChildStyle | BS_GROUPBOX, start,
                         this, 0xFFFF);
    m_metadataGroup.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_GROUP_METADATA"),
                           kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);
    SendMessage(DM_SETDEFID, IDOK, 0);
    ApplyDpiFonts(this, 0);

    // By file type.
    switch (m_format.fileType) {
    case BATCH_FORMAT_JPEG:
        m_slider.EnableWindow(1);
        m_quality.EnableWindow(1);
        // OnOK takes a disabled depth list as 8 bits, whatever entry it shows.
        if (!m_bFixed)
            m_bitDepth.EnableWindow(0);
        m_compressionLabel.ShowWindow(SW_HIDE);
        m_compression.ShowWindow(SW_HIDE);
        break;
    // Quality and compression share one row in the layout, so showing one means hiding the other.
    case BATCH_FORMAT_TIFF:
        m_qualityLabel.ShowWindow(SW_HIDE);
        m_slider.ShowWindow(SW_HIDE);
        m_quality.ShowWindow(SW_HIDE);
        m_compressionLabel.ShowWindow(SW_SHOW);
        m_compression.ShowWindow(SW_SHOW);
        m_compression.EnableWindow(1);
        break;
    case BATCH_FORMAT_BMP:
        if (!m_bFixed) {
            m_colorSpace.EnableWindow(0);
            m_bitDepth.EnableWindow(0);
        }
        m_compressionLabel.ShowWindow(SW_HIDE);
        m_compression.ShowWindow(SW_HIDE);
        break;
    // Other types keep the quality row visible but disabled, and their colour space and bit depth
    // stay selectable.
    default:
        m_compressionLabel.ShowWindow(SW_HIDE);
        m_compression.ShowWindow(SW_HIDE);
        break;
    }
    if (!MetadataApplies()) {
        for (CButton& b : m_remove)
            b.EnableWindow(0);
        m_removeAll.EnableWindow(0);
    }
    // The range comes before the position, since a trackbar confines the position to its current
    // range.
    m_slider.SetRange(1, 100);
    m_format.quality = clampSaveQuality(m_format.quality);
    m_slider.SetPos(m_format.quality);
    CString number;
    number.Format(u"%u", unsigned(m_format.quality));
    // Setting the text raises EN_CHANGE just as typing does; the flag makes OnQualityEdit ignore
    // it.
    m_bSetting = true;
    m_quality.SetWindowText(number);
    m_bSetting = false;
    // The list index is itself the stored compression value (0 none, 1 LZW, 2 ZIP), so the order
    // of these entries must not change.
    m_compression.AddString(GetLangString(u"IDS_NONE"));
    m_compression.AddString(u"LZW");
    m_compression.AddString(u"ZIP");
    m_compression.SetCurSel(clampSaveCompression(m_format.compression));

    COLOR_SPACE_LISTS& lists = sharedColorSpaceLists();
    if (!m_bFixed) {
        for (const std::vector<XColorSpace>* list : {&lists.builtIn, &lists.installed})
            for (const XColorSpace& space : *list)
                m_colorSpace.AddString(utf8ToUTF16(space.shownName()).c_str());
        SAVE_OPTIONS_EX probe;
        probe.colorSpace = m_format.colorSpace;
        probe.use16Bit = m_format.use16Bit;
        // The resolved space goes back into m_format, so that the stored space, its name and the
        // entry selected below agree. The name holds the description, while the list shows
        // shownName().
        m_format.colorSpace = resolveSaveColorSpace(probe, utf16ToUTF8(m_format.colorSpaceName), lists);
        m_format.colorSpaceName = std::u16string(m_format.colorSpace.description().view());
        m_colorSpace.SelectString(-1, utf8ToUTF16(m_format.colorSpace.shownName()).c_str());
        FitComboDropWidth(&m_colorSpace);
        // Index 0 stands for 8 bits and index 1 for 16; OnOK relies on this order.
        CString bits;
        bits.Format(u"8 %s", GetLangString(u"IDS_BIT_CHANNEL"));
        m_bitDepth.AddString(bits);
        bits.Format(u"16 %s", GetLangString(u"IDS_BIT_CHANNEL"));
        m_bitDepth.AddString(bits);
        m_bitDepth.SetCurSel(m_format.use16Bit ? 1 : 0);
    }
    for (int i = 0; i < 3; ++i)
        m_remove[i].SetCheck(m_format.removeMetadata & kSaveRemoveBits[i] ? BST_CHECKED : BST_UNCHECKED);
    m_removeAll.SetCheck(m_format.removeAllMetadata ? BST_CHECKED : BST_UNCHECKED);
    // Has to follow the line above, because it reads the tick of "remove all".
    EnableSingleBoxes();
    UpdateLayout();
    // Centred after the layout, which may still change the dialog's size.
    CenterWindow(GetParent());
    // Nonzero leaves it to the dialog manager to set the first focus.
    return 1;
}

// Reads the position from the slider and not from the message, which is why OnQualityKillFocus can
// call it with zeros.
LRESULT CBatchFileFormatDlg::OnMsgHScroll(WPARAM, LPARAM) {
    CString number;
    number.Format(u"%u", unsigned(m_slider.GetPos()));
    m_bSetting = true;
    m_quality.SetWindowText(number);
    m_bSetting = false;
    return 0;
}

void CBatchFileFormatDlg::OnQualityEdit() {
    if (m_bSetting)
        return;
    CString text;
    m_quality.GetWindowText(text);
    // An empty edit reads as 0 and puts the slider at 1; "250" puts it at 100. The typed text
    // stays as it is until the focus leaves, so the user can clear the field and type anew.
    const long typed = std::strtol(utf16ToUTF8(text.str()).c_str(), nullptr, 10);
    m_slider.SetPos(int(std::clamp<long>(typed, 1, 100)));
}

void CBatchFileFormatDlg::OnQualityKillFocus() {
    // Replaces what was typed by the slider's clamped value: "250" turns into "100".
    OnMsgHScroll(0, 0);
}

void CBatchFileFormatDlg::OnRemoveAllClicked() {
    // An automatic check box changes its tick before it reports the click, so the new state is
    // read here.
    EnableSingleBoxes();
}

void CBatchFileFormatDlg::OnOK() {
    // Taken from the slider, which stays within 1 to 100, and not from the edit, which may hold
    // unfinished text.
    m_format.quality = m_slider.GetPos();
    // GetCurSel gives -1 without a selection; that becomes 0, no compression.
    m_format.compression = std::max(0, m_compression.GetCurSel());
    if (m_bFixed) {
        m_format.use16Bit = false;
        m_format.colorSpace = XColorSpace::builtIn(0);
        m_format.colorSpaceName = std::u16string(m_format.colorSpace.description().view());
    } else {
        CString text;
        m_colorSpace.GetWindowText(text);
        const XColorSpace found = findListedColorSpace(sharedColorSpaceLists(), utf16ToUTF8(text.str()));
        // If the shown text matches no listed space, the one resolved in OnInitDialog stays.
        if (!found.isEmpty()) {
            m_format.colorSpace = found;
            m_format.colorSpaceName = std::u16string(found.description().view());
        }
        m_format.use16Bit = m_bitDepth.GetCurSel() == 1;
        if (!m_bitDepth.IsWindowEnabled())
            m_format.use16Bit = false;
    }
    // Rebuilt from zero, so that an unticked box clears its bit. The single bits are stored even
    // when "remove all" is ticked.
    m_format.removeMetadata = 0;
    for (int i = 0; i < 3; ++i)
        if (m_remove[i].GetCheck() == BST_CHECKED)
            m_format.removeMetadata |= kSaveRemoveBits[i];
    m_format.removeAllMetadata = m_removeAll.GetCheck() == BST_CHECKED;
    // Comes last, so m_format is complete when the dialog closes.
    CDialog::OnOK();
}

// Works out the client size that the texts and DPI metrics call for. If the current size differs,
// it requests that size and returns; controls are moved only in a call whose cx and cy already
// match.
void CBatchFileFormatDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Sizing can happen before OnInitDialog has created the controls; Cancel is the last one
    // created before the group boxes.
    if (!m_cancel.m_hWnd)
        return;
    // The fonts must fit the new DPI before any text is measured below.
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int G = m->Size(DPI_SIZE_GAP), M = m->Size(DPI_SIZE_MARGIN), R = m->Size(DPI_SIZE_COMBO_HEIGHT),
              CR = m->Size(DPI_SIZE_ROW_HEIGHT), B = m->Size(DPI_SIZE_14), C = m->Size(DPI_SIZE_ITEM_HEIGHT);
    int checks = 0;
    // The row height and a gap are added to each text width as room for the box itself.
    for (CButton* b : {&m_remove[0], &m_remove[1], &m_remove[2], &m_removeAll})
        checks = std::max(checks, CalcTextWidth(b, nullptr, nullptr, 0) + CR + G);
    const int innerWidth = std::max(3 * B, checks);
    int labelWidth = 0;
    // Skips the labels that fixed mode leaves out. A label hidden for the file type still counts,
    // so the column is equally wide for all types.
    for (CStatic* s : {&m_qualityLabel, &m_compressionLabel, &m_colorSpaceLabel, &m_bitDepthLabel})
        if (s->m_hWnd)
            labelWidth = std::max(labelWidth, CalcTextWidth(s, nullptr, nullptr, 0));
    const int formatRows = m_bFixed ? 1 : 3;
    // Three rows have two gaps between them: C + G + 3R + 2G + M. The single row of fixed mode has
    // none: C + G + R + M.
    const int formatHeight = C + G + formatRows * R + (formatRows - 1) * G + M;
    const int metadataHeight = C + G + 4 * CR + 3 * G + M;
    // Two margins outside the group boxes and two inside, which leaves exactly innerWidth for iw
    // below.
    const int width = innerWidth + 4 * M;
    const int height = M + formatHeight + G + metadataHeight + M + R + M;
    if (cx != width || cy != height) {
        SetDialogClientSizeOnMonitor(m_hWnd, width, height);
        return;
    }
    const int gx = M, gw = width - 2 * M, ix = gx + M, iw = gw - 2 * M, right = ix + iw, drop = 8 * R;
    int y = M;
    m_formatGroup.MoveWindow(gx, y, gw, formatHeight, 1);
    int row = y + C + G;
    const int fieldX = ix + labelWidth + G;
    m_qualityLabel.MoveWindow(ix, row, labelWidth, R, 1);
    m_compressionLabel.MoveWindow(ix, row, labelWidth, R, 1);
    const int editWidth = 2 * R;
    m_quality.MoveWindow(right - editWidth, row, editWidth, R, 1);
    // The slider fills what remains between the label column and the edit at the right edge.
    m_slider.MoveWindow(fieldX, row, right - editWidth - G - fieldX, R, 1);
    m_compression.MoveWindow(fieldX, row, B, drop, 1);
    if (!m_bFixed) {
        row += R + G;
        m_colorSpaceLabel.MoveWindow(ix, row, labelWidth, R, 1);
        m_colorSpace.MoveWindow(fieldX, row, right - fieldX, drop, 1);
        row += R + G;
        m_bitDepthLabel.MoveWindow(ix, row, labelWidth, R, 1);
        m_bitDepth.MoveWindow(fieldX, row, right - fieldX, drop, 1);
    }
    y += formatHeight + G;
    m_metadataGroup.MoveWindow(gx, y, gw, metadataHeight, 1);
    row = y + C + G;
    for (CButton* b : {&m_remove[0], &m_remove[1], &m_remove[2], &m_removeAll}) {
        b->MoveWindow(ix, row, iw, CR, 1);
        row += CR + G;
    }
    y += metadataHeight + M;
    // The buttons are placed from the right: Cancel ends flush with the group boxes, and OK stands
    // one gap to its left.
    m_cancel.MoveWindow(gx + gw - B, y, B, R, 1);
    m_ok.MoveWindow(gx + gw - 2 * B - G, y, B, R, 1);
}

} // namespace PECTRL
