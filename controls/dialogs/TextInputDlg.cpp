// The text input dialog.
#include "controls/dialogs/TextInputDlg.h"

#include <algorithm>
#include <cstdlib>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "windowsystem/draw/Gdi.h"

namespace PECTRL {

namespace {

constexpr int kCaptionMeasureFont = 5; // the dialog font
constexpr int kCaptionRoomLimit = 480; // the widest the caption makes the dialog, at 96 DPI

bool isBlank(const CString& text) {
    return std::all_of(text.str().begin(), text.str().end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
    });
}
} // namespace

BEGIN_MESSAGE_MAP(CTextInputDlg, CBaseDialog)
afx::onControl(EN_CHANGE, IDC_TEXT_INPUT, &CTextInputDlg::OnTextChanged),
    afx::onControl(CBN_SELCHANGE, IDC_TEXT_INPUT, &CTextInputDlg::OnTextChanged),
    afx::onControl(CBN_EDITCHANGE, IDC_TEXT_INPUT, &CTextInputDlg::OnTextChanged),
    END_MESSAGE_MAP()

        CString FormatForbiddenChars(const CString& characters) {
    CString list;
    for (int i = 0; i < characters.GetLength(); ++i) {
        if (i)
            list += u' ';
        list += characters[i];
    }
    return list;
}

CTextInputDlg::CTextInputDlg(CWnd* parent) : CBaseDialog(IDD_BASE_DIALOG, parent) {}

CWnd& CTextInputDlg::Input() {
    return HasChoices() ? static_cast<CWnd&>(m_combo) : static_cast<CWnd&>(m_edit);
}

BOOL CTextInputDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(m_strTitle);
    const int d = m_dpiContext.metrics->Size(DPI_SIZE_COMBO_HEIGHT);
    const CRect start(0, 0, 1, d);
    if (HasChoices()) {
        m_combo.Create(kDialogChildStyle | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_AUTOHSCROLL |
                           CBS_SORT,
                       start, this, IDC_TEXT_INPUT);
        if (m_nTextLimit)
            m_combo.SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(m_nTextLimit), 0);
        for (const CString& choice : *m_pChoices)
            m_combo.AddString(choice);
    } else {
        m_edit.CreateEx(0, WC_EDIT, u"", kDialogChildStyle | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, start,
                        this, IDC_TEXT_INPUT);
        if (m_nTextLimit)
            m_edit.SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(m_nTextLimit), 0);
    }
    m_cancelButton.Create(GetLangString(u"IDS_CANCEL"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, start,
                          this, IDCANCEL);
    m_okButton.Create(GetLangString(u"IDS_OK"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, start, this,
                      IDOK);
    m_okButton.EnableWindow(m_strInitialText.IsEmpty() ? 0 : 1);
    SendMessage(DM_SETDEFID, IDOK, 0);
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    Input().SetWindowText(m_strInitialText);
    return 1;
}

void CTextInputDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    if (!m_okButton.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING), d = m->Size(DPI_SIZE_COMBO_HEIGHT),
              bw = m->Size(DPI_SIZE_14);
    const int minimum = (m_nMinInputWidth < 0 ? -1 : 1) * ScaleByDpi(std::abs(m_nMinInputWidth), m->xDpi);
    const int w = std::max({2 * bw + g, minimum, CaptionRoom(m) - 2 * g});
    const int wantX = w + 2 * g, wantY = 3 * g + 2 * d;
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // the WM_SIZE of the new size lays out again
    }
    // A drop-down combo box takes the height with its list dropped and keeps its field's own height, so
    // it is given room for eight entries below the field (the system's lists size themselves).
    Input().MoveWindow(g, g, w, HasChoices() ? 9 * d : d, 1);
    m_cancelButton.MoveWindow(w + g - bw, 2 * g + d, bw, d, 1);
    m_okButton.MoveWindow(w - 2 * bw, 2 * g + d, bw, d, 1);
}

int CTextInputDlg::CaptionRoom(DPI_METRICS* m) const {
    if (m_strTitle.IsEmpty())
        return 0;
    // The window manager draws the caption in a title font of its own, often bold and larger, beside
    // an icon and up to five buttons (a menu, minimise, maximise, roll up, close): a third more than
    // the dialog font's width, and seven squares of 24 pixels at 96 DPI for the icon, the buttons and
    // the frame's padding. A caption longer than a sensible dialog's width is left to be cut.
    draw::Ref<draw::GdiDc> dc = draw::GdiDc::createMemoryDc();
    dc->selectFont(m->fonts[kCaptionMeasureFont]);
    draw::SizeU size;
    if (!dc->getTextExtent(m_strTitle.view(), size))
        return 0;
    return std::min(static_cast<int>(size.width) * 4 / 3 + ScaleByDpi(7 * 24, m->xDpi),
                    ScaleByDpi(kCaptionRoomLimit, m->xDpi));
}

CString CTextInputDlg::ReadText() {
    CString text;
    if (HasChoices() && m_combo.m_hWnd) {
        const int selection = m_combo.GetCurSel();
        if (selection >= 0)
            m_combo.GetLBText(selection, text);
        else
            m_combo.GetWindowText(text);
    } else if (m_edit.m_hWnd) {
        m_edit.GetWindowText(text);
    }
    if (!m_bKeepWhitespace && isBlank(text))
        text.Empty();
    return text;
}

void CTextInputDlg::OnTextChanged() {
    m_strResultText = ReadText();
    if (m_okButton.m_hWnd)
        m_okButton.EnableWindow(m_strResultText.IsEmpty() ? 0 : 1);
}

void CTextInputDlg::OnOK() {
    m_strResultText = ReadText();
    const std::u16string& text = m_strResultText.str();
    if (!m_strForbiddenChars.IsEmpty() &&
        text.find_first_of(m_strForbiddenChars.str()) != std::u16string::npos) {
        CString message;
        message.Format(GetLangString(u"IDS_MSG_ILLEGAL_TEXT"),
                       FormatForbiddenChars(m_strForbiddenChars).GetString());
        ShowMessageBox(message, MB_ICONINFORMATION, nullptr);
        return;
    }
    if (m_bUnchangedCancels && m_strResultText == m_strInitialText) {
        OnCancel();
        return;
    }
    CDialog::OnOK();
}

void CTextInputDlg::OnCancel() {
    CDialog::OnCancel();
}

} // namespace PECTRL
