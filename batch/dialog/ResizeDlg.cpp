// The resize dialog.
#include "batch/dialog/ResizeDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/MonitorContext.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {

// Edits one set of resize settings in a modal dialog whose controls are created in code.
// OnInitDialog fills the fields from m_settings, and the settings change only in OnOK, after the
// fields needed have passed its check, so a cancelled dialog leaves them as they were. In between,
// m_mode_ and m_unit mirror the two lists and decide which fields show and which range a number
// must fit. Field text goes through ReadField, NormalizeField and FormatField on focus loss, on a
// mode or unit change and on OK.
std::u16string trim(const std::u16string& text) {
    const size_t first = text.find_first_not_of(u" \t\r\n");
    if (first == std::u16string::npos)
        return std::u16string();
    const size_t last = text.find_last_not_of(u" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Only A to Z change, so letters outside ASCII in a translated label stay as they are: "Size"
// gives "size".
std::u16string asciiLowerText(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}
} // namespace

BEGIN_MESSAGE_MAP(CResizeDlg, CBaseDialog)
afx::onControl(CBN_SELCHANGE, IDC_RESIZE_MODE, &CResizeDlg::OnModeChanged),
    afx::onControl(CBN_SELCHANGE, IDC_RESIZE_UNIT, &CResizeDlg::OnUnitChanged),
    afx::onCommand(IDC_RESIZE_SET_RESOLUTION, &CResizeDlg::OnSetResolution),
    afx::onControlRange(EN_KILLFOCUS, IDC_RESIZE_WIDTH, IDC_RESIZE_RESOLUTION, &CResizeDlg::OnFieldKillFocus),
    END_MESSAGE_MAP()

        CResizeDlg::CResizeDlg(bool showDontEnlarge, const BATCH_RESIZE_SETTINGS& settings, CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_bShowDontEnlarge(showDontEnlarge), m_settings(settings) {}

// Zero, negative and NaN values all fail the test and give an empty field, so an unset value shows
// as blank and not as "0". With one decimal, 2.5 gives "2.5"; with none, 300 gives "300".
std::u16string CResizeDlg::FormatField(double value, int decimals) {
    if (!(value > 0))
        return std::u16string();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return utf8ToUTF16(buffer);
}

// Blank text counts as readable and gives 0. Otherwise the whole trimmed text has to be a finite
// number: "12abc" fails because strtod stops before the end, and "inf" fails the isfinite test.
bool CResizeDlg::ReadField(const std::u16string& text, double& value) {
    const std::string t = utf16ToUTF8(trim(text));
    if (t.empty()) {
        value = 0;
        return true;
    }
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    return end && *end == 0 && std::isfinite(value);
}

// Gives the text a field should show: a sign is dropped, the number is clamped and then formatted.
// With the range 0.1 to 100 and one decimal, "-250" becomes "100.0" and "0.04" becomes "0.1".
// Unreadable text and zero become empty, which OnOK then reports as missing input.
std::u16string CResizeDlg::NormalizeField(const std::u16string& text, double minimum, double maximum,
                                          int decimals) {
    if (text.empty())
        return text;
    double value = 0;
    if (!ReadField(text, value) || value == 0)
        return std::u16string();
    return FormatField(std::clamp(std::fabs(value), minimum, maximum), decimals);
}

// An id that is not listed ends at the resolution edit, so a new edit needs its own case here.
CEdit& CResizeDlg::Field(UINT id) {
    switch (id) {
    case IDC_RESIZE_WIDTH:
        return m_width;
    case IDC_RESIZE_HEIGHT:
        return m_height;
    case IDC_RESIZE_LONG:
        return m_long;
    case IDC_RESIZE_SHORT:
        return m_short;
    case IDC_RESIZE_MEGAPIXELS:
        return m_mega;
    default:
        return m_resolution;
    }
}

BOOL CResizeDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_BATCHDLG_RESIZE_OPTIONS"));
    // For a combo box the height includes the dropped list, hence the taller start rectangle. The
    // real positions come from LayoutControls.
    const CRect start(0, 0, 1, 1), dropStart(0, 0, 1, 200);
    m_fitLabel.Create(GetLangString(u"IDS_BATCHDLG_RESIZE_TO_FIT"),
                      kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE, start, this);
    m_mode.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropStart, this,
                  IDC_RESIZE_MODE);
    m_widthLabel.Create(GetLangString(u"IDS_WIDTH_SHORT"), kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE, start,
                        this);
    m_heightLabel.Create(GetLangString(u"IDS_HEIGHT_SHORT"), kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE,
                         start, this);
    const DWORD editStyle = kPlainChildStyle | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    m_width.CreateEx(0, WC_EDIT, u"", editStyle, start, this, IDC_RESIZE_WIDTH);
    m_height.CreateEx(0, WC_EDIT, u"", editStyle, start, this, IDC_RESIZE_HEIGHT);
    m_unitList.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropStart, this,
                      IDC_RESIZE_UNIT);
    m_setResolution.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_RESOLUTION"),
                           kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this,
                           IDC_RESIZE_SET_RESOLUTION);
    m_resolution.CreateEx(0, WC_EDIT, u"", editStyle | ES_NUMBER, start, this, IDC_RESIZE_RESOLUTION);
    m_longLabel.Create(GetLangString(u"IDS_BATCHDLG_LONG_EDGE"), kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE,
                       start, this);
    m_shortLabel.Create(GetLangString(u"IDS_BATCHDLG_SHORT_EDGE"),
                        kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE, start, this);
    m_megaLabel.Create(GetLangString(u"IDS_BATCHDLG_MEGA_PIXELS"),
                       kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE, start, this);
    m_long.CreateEx(0, WC_EDIT, u"", editStyle, start, this, IDC_RESIZE_LONG);
    m_short.CreateEx(0, WC_EDIT, u"", editStyle, start, this, IDC_RESIZE_SHORT);
    m_mega.CreateEx(0, WC_EDIT, u"", editStyle, start, this, IDC_RESIZE_MEGAPIXELS);
    m_resUnit.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropStart, this,
                     IDC_RESIZE_RES_UNIT);
    m_keepAspect.Create(GetLangString(u"IDS_SAVEOPTIONSDLG_KEEP_ASPECT_RATIO"),
                        kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX, start, this, IDC_RESIZE_KEEP_ASPECT);
    // The check box is created even when it is not offered, only without WS_VISIBLE, so the code
    // below can use it without testing for it.
    m_dontEnlarge.Create(GetLangString(u"IDS_BATCHDLG_DONT_ENLARGE"),
                         (m_bShowDontEnlarge ? kPlainChildStyle : kPlainChildStyle & ~WS_VISIBLE) |
                             WS_TABSTOP | BS_AUTOCHECKBOX,
                         start, this, IDC_RESIZE_DONT_ENLARGE);
    m_ok.Create(GetLangString(u"IDS_OK"), kPlainChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this,
                IDOK);
    // The last control to be created: LayoutControls takes its window handle as the sign that all
    // the others exist.
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kPlainChildStyle | WS_TABSTOP, start, this, IDCANCEL);
    SendMessage(DM_SETDEFID, IDOK, 0);
    // The fonts have to be set before UpdateLayout below, because the layout measures the
    // controls' texts.
    ApplyDpiFonts(this, 0);

    CString text;
    text.Format(u"%s & %s", GetLangString(u"IDS_WIDTH"), GetLangString(u"IDS_HEIGHT"));
    // The order of the entries is the stored mode: 0 width and height, 1 long edge, 2 short edge,
    // 3 megapixels.
    m_mode.AddString(text);
    for (const char16_t* key :
         {u"IDS_BATCHDLG_LONG_EDGE", u"IDS_BATCHDLG_SHORT_EDGE", u"IDS_BATCHDLG_MEGA_PIXELS"})
        m_mode.AddString(GetLangString(key));
    // The order of the entries is the stored unit: 0 pixels, 1 inches, 2 centimetres and, added
    // after the loop, 3 percent, which EnableDontEnlarge tests for.
    for (const char16_t* key : {u"IDS_UNIT_PIXELS", u"IDS_UNIT_INCH", u"IDS_UNIT_CM_SHORT"})
        m_unitList.AddString(GetLangString(key));
    m_unitList.AddString(u"%");
    text.Format(u"%s / %s", GetLangString(u"IDS_UNIT_PIXELS"), GetLangString(u"IDS_UNIT_INCH"));
    m_resUnit.AddString(text);
    text.Format(u"%s / %s", GetLangString(u"IDS_UNIT_PIXELS"), GetLangString(u"IDS_UNIT_CM"));
    m_resUnit.AddString(text);
    // The limit holds for typing only; text set by the program is not cut. Five characters for the
    // resolution are just enough for its maximum, 10000.
    for (CEdit* e : {&m_width, &m_height, &m_long, &m_short, &m_mega})
        e->SendMessage(EM_LIMITTEXT, 7, 0);
    m_resolution.SendMessage(EM_LIMITTEXT, 5, 0);

    // Stored values outside the lists are pulled to the nearest entry, so a mode of 9 opens as 3.
    // Without this SetCurSel would select nothing.
    m_mode_ = std::clamp(m_settings.mode, 0, 3);
    m_unit = std::clamp(m_settings.unit, 0, 3);
    m_mode.SetCurSel(m_mode_);
    m_unitList.SetCurSel(m_unit);
    m_setResolution.SetCheck(m_settings.setResolution ? BST_CHECKED : BST_UNCHECKED);
    m_resolution.EnableWindow(m_settings.setResolution);
    m_resUnit.EnableWindow(m_settings.setResolution);
    // Entry 0, per inch, stands for the stored value 7 and entry 1, per centimetre, for 3. Any
    // other stored value shows as entry 1, and OnOK maps the entries back.
    m_resUnit.SetCurSel(m_settings.resolutionUnit == 7 ? 0 : 1);
    const int decimals = resizeValueDecimals(m_unit);
    m_width.SetWindowText(FormatField(m_settings.value1, decimals).c_str());
    m_height.SetWindowText(FormatField(m_settings.value2, decimals).c_str());
    // value1 is shared by all modes, so it goes only into the field of the current mode. With mode
    // 1 and 800 pixels, the long edge gets the 800, the short edge and megapixels stay empty, and
    // width and height are cleared again below.
    m_long.SetWindowText(FormatField(m_mode_ == 1 ? m_settings.value1 : 0, decimals).c_str());
    m_short.SetWindowText(FormatField(m_mode_ == 2 ? m_settings.value1 : 0, decimals).c_str());
    m_mega.SetWindowText(FormatField(m_mode_ == 3 ? m_settings.value1 : 0, 1).c_str());
    if (m_mode_ != 0) {
        m_width.SetWindowText(u"");
        m_height.SetWindowText(u"");
    }
    m_resolution.SetWindowText(FormatField(m_settings.resolution, 0).c_str());
    m_keepAspect.SetCheck(m_settings.keepAspect ? BST_CHECKED : BST_UNCHECKED);
    m_dontEnlarge.SetCheck(m_settings.dontEnlarge ? BST_CHECKED : BST_UNCHECKED);
    UpdateLayout();
    ApplyMode();
    EnableDontEnlarge();
    CenterWindow(GetParent());
    // Zero tells the dialog manager to leave the focus alone instead of giving it to the first
    // control.
    return 0;
}

// With a percentage the choice is greyed out, except in the megapixel mode, where the unit list is
// hidden and m_unit has no say. Both values matter, so this runs after a change of either. The
// check mark itself is kept.
void CResizeDlg::EnableDontEnlarge() {
    m_dontEnlarge.EnableWindow(m_unit != 3 || m_mode_ == 3);
}

// Hides the fields of all modes first and then shows those of m_mode_, so nothing of the former
// mode stays behind. It changes visibility, enabling and focus; the places of the controls depend
// on the mode too and come from LayoutControls.
void CResizeDlg::ApplyMode() {
    for (CWnd* w :
         std::initializer_list<CWnd*>{&m_widthLabel, &m_heightLabel, &m_width, &m_height, &m_longLabel,
                                      &m_shortLabel, &m_megaLabel, &m_long, &m_short, &m_mega, &m_unitList})
        w->ShowWindow(SW_HIDE);
    m_keepAspect.EnableWindow(1);
    CEdit* first = nullptr;
    switch (m_mode_) {
    case 0:
        for (CWnd* w :
             std::initializer_list<CWnd*>{&m_widthLabel, &m_heightLabel, &m_width, &m_height, &m_unitList})
            w->ShowWindow(SW_SHOW);
        first = &m_width;
        break;
    case 1:
        for (CWnd* w : std::initializer_list<CWnd*>{&m_longLabel, &m_long, &m_unitList})
            w->ShowWindow(SW_SHOW);
        first = &m_long;
        break;
    case 2:
        for (CWnd* w : std::initializer_list<CWnd*>{&m_shortLabel, &m_short, &m_unitList})
            w->ShowWindow(SW_SHOW);
        first = &m_short;
        break;
    default:
        m_megaLabel.ShowWindow(SW_SHOW);
        m_mega.ShowWindow(SW_SHOW);
        first = &m_mega;
        break;
    }
    // The aspect choice is open only for the long and the short edge.
    if (m_mode_ == 0 || m_mode_ == 3)
        m_keepAspect.EnableWindow(0);
    // A window that is not visible, for instance because its dialog is not shown yet, is not given
    // the focus.
    if (first && first->IsWindowVisible())
        first->SetFocus();
    EnableDontEnlarge();
}

// Megapixels and resolution have fixed ranges that do not depend on the unit; the other four
// fields take range and decimals from m_unit.
void CResizeDlg::Normalize(UINT id) {
    CEdit& field = Field(id);
    CString text;
    field.GetWindowText(text);
    double minimum = 1, maximum = 10000;
    int decimals = 0;
    if (id == IDC_RESIZE_MEGAPIXELS) {
        minimum = 0.1;
        maximum = 100;
        decimals = 1;
    } else if (id != IDC_RESIZE_RESOLUTION) {
        resizeValueRange(m_unit, minimum, maximum);
        decimals = resizeValueDecimals(m_unit);
    }
    const std::u16string normal = NormalizeField(text.str(), minimum, maximum, decimals);
    // The text is set only when it differs, so a field that is already in order keeps its caret
    // and sends no change notification.
    if (normal != text.str())
        field.SetWindowText(normal.c_str());
}

// Walks the id range, as the focus entry of the message map does, so the ids of all edits have to
// lie between these two. Hidden fields are included.
void CResizeDlg::NormalizeAll() {
    for (UINT id = IDC_RESIZE_WIDTH; id <= IDC_RESIZE_RESOLUTION; ++id)
        Normalize(id);
}

void CResizeDlg::OnFieldKillFocus(UINT id) {
    Normalize(id);
}

// GetCurSel gives -1 without a selection, which counts as mode 0. The layout has to follow
// ApplyMode's change because the size row is arranged differently for each mode.
void CResizeDlg::OnModeChanged() {
    m_mode_ = std::max(0, m_mode.GetCurSel());
    ApplyMode();
    UpdateLayout();
    NormalizeAll();
}

// The numbers are not converted to the new unit, only clamped and rounded to what it permits.
void CResizeDlg::OnUnitChanged() {
    m_unit = std::max(0, m_unitList.GetCurSel());
    EnableDontEnlarge();
    NormalizeAll();
}

void CResizeDlg::OnSetResolution() {
    const BOOL on = m_setResolution.GetCheck() == BST_CHECKED;
    m_resolution.EnableWindow(on);
    m_resUnit.EnableWindow(on);
}

// Checks the fields of the current mode, then copies the controls into m_settings and closes. An
// early return leaves both the settings and the dialog as they are.
void CResizeDlg::OnOK() {
    // Enter can arrive while an edit still has the focus; moving it away ends the typing before
    // the fields are read.
    m_ok.SetFocus();
    NormalizeAll();
    auto empty = [](CEdit& e) {
        CString t;
        e.GetWindowText(t);
        return t.IsEmpty();
    };
    // The result of ReadField can be ignored: after NormalizeAll a field is either empty, giving
    // 0, or holds a readable number.
    auto value = [](CEdit& e) {
        CString t;
        e.GetWindowText(t);
        double v = 0;
        ReadField(t.str(), v);
        return v;
    };
    CEdit* missing = nullptr;
    const char16_t* name = u"IDS_SIZE";
    switch (m_mode_) {
    case 0:
        missing = empty(m_width) ? &m_width : empty(m_height) ? &m_height : nullptr;
        break;
    case 1:
        missing = empty(m_long) ? &m_long : nullptr;
        break;
    case 2:
        missing = empty(m_short) ? &m_short : nullptr;
        break;
    default:
        missing = empty(m_mega) ? &m_mega : nullptr;
        break;
    }
    const bool setResolution = m_setResolution.GetCheck() == BST_CHECKED;
    // Comes after the size check and replaces its result, so when both are empty the message names
    // the resolution.
    if (setResolution && empty(m_resolution)) {
        missing = &m_resolution;
        name = u"IDS_SAVEOPTIONSDLG_RESOLUTION";
    }
    if (missing) {
        CString message;
        message.Format(GetLangString(u"IDS_MSG_PLEASE_INPUT"), asciiLowerText(GetLangString(name)).c_str());
        ShowMessageBox(message, MB_ICONINFORMATION, nullptr);
        missing->SetFocus();
        return;
    }
    m_settings.mode = m_mode_;
    m_settings.unit = m_unit;
    m_settings.resolutionUnit = m_resUnit.GetCurSel() == 1 ? 3 : 7;
    // Cleared first, because only the width and height mode fills value2; otherwise an old height
    // would stay in the settings of another mode.
    m_settings.value1 = m_settings.value2 = 0;
    switch (m_mode_) {
    case 0:
        m_settings.value1 = value(m_width);
        m_settings.value2 = value(m_height);
        break;
    case 1:
        m_settings.value1 = value(m_long);
        break;
    case 2:
        m_settings.value1 = value(m_short);
        break;
    default:
        m_settings.value1 = value(m_mega);
        break;
    }
    m_settings.setResolution = setResolution;
    // With the box off, the former resolution stays stored and shows again the next time these
    // settings are edited.
    if (setResolution)
        m_settings.resolution = value(m_resolution);
    m_settings.keepAspect = m_keepAspect.GetCheck() == BST_CHECKED;
    // When the choice is not offered, the stored flag becomes false, whatever the caller passed
    // in.
    m_settings.dontEnlarge = m_bShowDontEnlarge && m_dontEnlarge.GetCheck() == BST_CHECKED;
    CDialog::OnOK();
}

// Measures the texts, derives the client size they need and places the controls only when the
// client area already has that size. The width does not depend on the mode, so switching modes
// moves controls without resizing the window.
void CResizeDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // A layout request can come before OnInitDialog has created the controls.
    if (!m_cancel.m_hWnd)
        return;
    // The new fonts have to be in place before the widths below are measured.
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int M = m->Size(DPI_SIZE_MARGIN), G = m->Size(DPI_SIZE_SPACING), R = m->Size(DPI_SIZE_COMBO_HEIGHT),
              B = m->Size(DPI_SIZE_14), pad = m->Size(DPI_SIZE_TEXT_PADDING);
    const int editWidth = CalcTextWidth(&m_width, u"000.000", nullptr, 0) + M;
    // The extra R leaves room for the square of the check box, which shares this column with the
    // plain label.
    const int labelWidth = std::max(CalcTextWidth(&m_fitLabel, nullptr, nullptr, 0),
                                    CalcTextWidth(&m_setResolution, nullptr, nullptr, 0) + R);
    const int smallLabel = std::max(CalcTextWidth(&m_widthLabel, nullptr, nullptr, 0),
                                    CalcTextWidth(&m_heightLabel, nullptr, nullptr, 0));
    const int unitWidth =
        std::max(CalcTextWidth(&m_resUnit, u"pixels / inches", nullptr, pad), 2 * editWidth);
    const int contentWidth = labelWidth + G + 2 * (smallLabel + G + editWidth + G) + unitWidth;
    const int rows = m_bShowDontEnlarge ? 6 : 5;
    // The third margin is the wider gap above the buttons. With M 10, G 5, R 20 and six rows the
    // height is 30 + 120 + 25 = 175; the buttons then start at 145 and end at 165, one margin
    // above the edge.
    const int wantX = 2 * M + contentWidth, wantY = 2 * M + rows * R + (rows - 1) * G + M;
    if (cx != wantX || cy != wantY) {
        // Nothing is placed in this pass; the controls are placed by the layout call that arrives
        // with the wanted size.
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return;
    }
    // Combo boxes are given the height of their dropped list, here eight rows, not that of the
    // closed box.
    const int right = M + contentWidth, drop = 8 * R;
    int y = M;
    m_fitLabel.MoveWindow(M, y, labelWidth, R, 1);
    m_mode.MoveWindow(M + labelWidth + G, y, contentWidth - labelWidth - G, drop, 1);
    y += R + G;
    // The size row: for width and height two labelled edits, else the mode's label and its edit.
    int x = M;
    int lastEditRight = M;
    if (m_mode_ == 0) {
        m_widthLabel.MoveWindow(x, y, smallLabel, R, 1);
        m_width.MoveWindow(x + smallLabel + G, y, editWidth, R, 1);
        x += smallLabel + G + editWidth + G;
        m_heightLabel.MoveWindow(x, y, smallLabel, R, 1);
        m_height.MoveWindow(x + smallLabel + G, y, editWidth, R, 1);
        lastEditRight = x + smallLabel + G + editWidth;
    } else {
        CStatic& label = m_mode_ == 1 ? m_longLabel : m_mode_ == 2 ? m_shortLabel : m_megaLabel;
        CEdit& edit = m_mode_ == 1 ? m_long : m_mode_ == 2 ? m_short : m_mega;
        edit.MoveWindow(x + labelWidth + G, y, editWidth, R, 1);
        lastEditRight = x + labelWidth + G + editWidth;
        // Megapixels read as number and then unit, so the label stands to the right of the edit,
        // in the place of the unit list that ApplyMode hides in this mode.
        if (m_mode_ == 3)
            label.MoveWindow(lastEditRight + G, y, right - lastEditRight - G, R, 1);
        else
            label.MoveWindow(x, y, labelWidth, R, 1);
    }
    // Takes whatever the row has left, so its right edge lines up with the other rows in each
    // mode.
    m_unitList.MoveWindow(lastEditRight + G, y, right - lastEditRight - G, drop, 1);
    y += R + G;
    m_setResolution.MoveWindow(M, y, labelWidth, R, 1);
    m_resolution.MoveWindow(M + labelWidth + G, y, editWidth, R, 1);
    m_resUnit.MoveWindow(M + labelWidth + 2 * G + editWidth, y, right - (M + labelWidth + 2 * G + editWidth),
                         drop, 1);
    y += R + G;
    m_keepAspect.MoveWindow(M, y, contentWidth, R, 1);
    y += R + G;
    if (m_bShowDontEnlarge) {
        m_dontEnlarge.MoveWindow(M, y, contentWidth, R, 1);
        y += R + G;
    }
    y += M;
    // Both buttons get the width of the wider text, but at least B, and are set from the right
    // edge inwards.
    const int bw = std::max(B, std::max(CalcTextWidth(&m_ok, nullptr, nullptr, pad),
                                        CalcTextWidth(&m_cancel, nullptr, nullptr, pad)));
    m_cancel.MoveWindow(right - bw, y, bw, R, 1);
    m_ok.MoveWindow(right - 2 * bw - G, y, bw, R, 1);
}

} // namespace PECTRL
