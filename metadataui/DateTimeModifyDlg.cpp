/*
 * Edits one capture time change on a private working copy and shows its effect on a sample time at
 * once. Opening the dialog copies m_settings to m_working and loads the controls from it; after
 * that each handler writes its part into m_working and has the corrected time worked out again.
 * Only OK copies the result back to m_settings, so Cancel leaves the owner's settings as they
 * were. A new clock time and a shift share flag 2 and are told apart by timeMode, which is why
 * their check boxes exclude each other. The layout code sets the dialog's size from its texts, not
 * the other way round.
 */
#include "metadataui/DateTimeModifyDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/text/UiText.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XFormat.h"

namespace PECTRL {

namespace {

constexpr DWORD kValue = kDialogChildStyle | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS;
constexpr DWORD kCheck = kDialogChildStyle | WS_TABSTOP | BS_RIGHT | BS_LEFTTEXT | BS_AUTOCHECKBOX;
// The handlers subtract the first id of a range to get an array index, so the ids must stay
// consecutive: 1000 to 1003 for the boxes, 1004 to 1006 for the pickers, then the sign list.
constexpr UINT kFirstCheck = 1000, kFirstPicker = 1004, kSignId = 1007, kZoneId = 1008;
// These values index m_checks, are the offsets from kFirstCheck and give the row order in
// LayoutControls, so all three must change together.
enum { kDateBox, kTimeBox, kShiftBox, kZoneBox };
enum { kDatePicker, kTimePicker, kShiftPicker };

// Runs parallel to kZoneListMinutes: entry 14 is "+00:00" here and 0 there. An entry added to one
// table belongs at the same index in the other.
const char16_t* const kZoneTexts[38] = {
    u"-12:00", u"-11:00", u"-10:00", u"-09:30", u"-09:00", u"-08:00", u"-07:00", u"-06:00",
    u"-05:00", u"-04:00", u"-03:30", u"-03:00", u"-02:00", u"-01:00", u"+00:00", u"+01:00",
    u"+02:00", u"+03:00", u"+03:30", u"+04:00", u"+04:30", u"+05:00", u"+05:30", u"+05:45",
    u"+06:00", u"+06:30", u"+07:00", u"+08:00", u"+08:45", u"+09:00", u"+09:30", u"+10:00",
    u"+10:30", u"+11:00", u"+12:00", u"+12:45", u"+13:00", u"+14:00"};

SYSTEMTIME toPicker(const ImageFile::SYSTEMTIME& s) {
    SYSTEMTIME t;
    t.wYear = s.year;
    t.wMonth = s.month;
    t.wDayOfWeek = s.dayOfWeek;
    t.wDay = s.day;
    t.wHour = s.hour;
    t.wMinute = s.minute;
    t.wSecond = s.second;
    t.wMilliseconds = s.milliseconds;
    return t;
}

CString labelText(const char16_t* key) {
    return CString(GetLangString(key)) + u":";
}

} // namespace

const int kZoneListMinutes[38] = {-720, -660, -600, -570, -540, -480, -420, -360, -300, -240,
                                  -210, -180, -120, -60,  0,    60,   120,  180,  210,  240,
                                  270,  300,  330,  345,  360,  390,  420,  480,  525,  540,
                                  570,  600,  630,  660,  720,  765,  780,  840};

// Clamping first also keeps the subtractions from overflowing on extreme input. 900 becomes 840
// and gives index 37; 30 is as far from 0 as from 60 and gives index 14, "+00:00".
int ZoneListIndex(int minutes) {
    const int clamped = std::clamp(minutes, -720, 840);
    int best = 0;
    for (int i = 1; i < 38; ++i)
        if (std::abs(kZoneListMinutes[i] - clamped) < std::abs(kZoneListMinutes[best] - clamped))
            best = i; // strictly nearer: on a tie the lower entry stays
    return best;
}

BEGIN_MESSAGE_MAP(CDateTimeModifyDlg, CBaseDialog)
afx::onControlRange(BN_CLICKED, kFirstCheck, kFirstCheck + 3, &CDateTimeModifyDlg::OnCheck),
    afx::onNotifyRange(DTN_DATETIMECHANGE, kFirstPicker, kFirstPicker + 2,
                       &CDateTimeModifyDlg::OnPickerChange),
    afx::onControl(CBN_SELCHANGE, kSignId, &CDateTimeModifyDlg::OnSignChange),
    afx::onControl(CBN_SELCHANGE, kZoneId, &CDateTimeModifyDlg::OnZoneChange),
    END_MESSAGE_MAP()

        CDateTimeModifyDlg::CDateTimeModifyDlg(CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent) {}

BOOL CDateTimeModifyDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(
        formatWString(XLocale::currentLocale(), GetLangString(u"IDS_DATETIMEMODIFYDLG_TITLE"), m_strTitleArg)
            .c_str());
    // The controls start with a token size; UpdateLayout at the end places them. Cancel is created
    // last because LayoutControls takes its handle as the sign that all the others exist.
    const CRect start(0, 0, 1, 1);
    m_originalLabel.Create(labelText(u"IDS_DATETIMEMODIFYDLG_ORIGINAL_TIME"), kDialogLabelStyle, start, this);
    m_originalValue.Create(m_originalTime.toIsoTextW().c_str(), kValue, start, this);
    m_correctedLabel.Create(labelText(u"IDS_DATETIMEMODIFYDLG_CORRECTED_TIME"), kDialogLabelStyle, start,
                            this);
    m_correctedValue.Create(u"", kValue, start, this);
    m_checks[kDateBox].Create(GetLangString(u"IDS_DATE"), kCheck, start, this, kFirstCheck);
    m_pickers[kDatePicker].Create(kDialogChildStyle | WS_TABSTOP, start, this, kFirstPicker);
    m_checks[kTimeBox].Create(GetLangString(u"IDS_TIME"), kCheck, start, this, kFirstCheck + 1);
    m_pickers[kTimePicker].Create(kDialogChildStyle | WS_TABSTOP | DTS_UPDOWN, start, this, kFirstPicker + 1);
    m_checks[kShiftBox].Create(GetLangString(u"IDS_DATETIMEMODIFYDLG_TIME_SHIFT"), kCheck, start, this,
                               kFirstCheck + 2);
    m_sign.Create(kDialogChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, start, this, kSignId);
    m_pickers[kShiftPicker].Create(kDialogChildStyle | WS_TABSTOP | DTS_UPDOWN, start, this,
                                   kFirstPicker + 2);
    m_checks[kZoneBox].Create(GetLangString(u"IDS_TIMEZONE"), kCheck, start, this, kFirstCheck + 3);
    m_zone.Create(kDialogChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_DISABLENOSCROLL, start,
                  this, kZoneId);
    m_ok.Create(GetLangString(u"IDS_OK"), kDialogChildStyle | WS_TABSTOP | BS_DEFPUSHBUTTON, start, this,
                IDOK);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kDialogChildStyle | WS_TABSTOP, start, this, IDCANCEL);

    SYSTEMTIME low, high;
    low.wYear = 1800;
    low.wMonth = 1;
    low.wDay = 1;
    high.wYear = 9999;
    high.wMonth = 12;
    high.wDay = 31;
    high.wHour = 23;
    high.wMinute = 59;
    high.wSecond = 59;
    m_pickers[kDatePicker].SetRange(&low, &high);
    m_pickers[kDatePicker].SetFormat(u"yyyy-MM-dd");
    m_pickers[kTimePicker].SetFormat(u"HH:mm:ss");
    // The quoted part is literal text, so a shift of 90 minutes reads "01:30 (HH:mm)".
    // LayoutControls allows for that text in the picker width.
    m_pickers[kShiftPicker].SetFormat(u"HH:mm' (HH:mm)'");
    // The order matters: index 1 is read as minus wherever the sign list is queried.
    m_sign.AddString(u"+");
    m_sign.AddString(u"-");
    for (const char16_t* zone : kZoneTexts)
        m_zone.AddString(zone);

    // Must come before the controls are loaded, since the pickers, the sign and the zone are all
    // set from m_working.
    m_working = m_settings;
    m_working.fillUnset(m_originalTime);
    const SYSTEMTIME shown = toPicker(m_working.st);
    m_pickers[kDatePicker].SetTime(&shown);
    m_pickers[kTimePicker].SetTime(&shown);
    m_sign.SetCurSel(m_working.shiftMinutes < 0 ? 1 : 0);
    // The picker holds only the size of the shift, the sign list its direction: -90 shows as "-"
    // and 01:30. The date part is taken from the shown time so that the picker gets a full date.
    SYSTEMTIME shift = shown;
    shift.wHour = static_cast<WORD>(ShiftMagnitude() / 60);
    shift.wMinute = static_cast<WORD>(ShiftMagnitude() % 60);
    shift.wSecond = 0;
    shift.wMilliseconds = 0;
    m_pickers[kShiftPicker].SetTime(&shift);
    m_zone.SetCurSel(ZoneListIndex(m_working.zoneMinutes));

    // Flag 1 stands for the date, 2 for the clock time and 4 for the zone. With flag 2, timeMode 1
    // ticks the clock time box and 0 the shift box.
    m_checks[kDateBox].SetCheck((m_working.flags & 1) ? BST_CHECKED : BST_UNCHECKED);
    m_checks[kTimeBox].SetCheck((m_working.flags & 2) && m_working.timeMode == 1 ? BST_CHECKED
                                                                                 : BST_UNCHECKED);
    m_checks[kShiftBox].SetCheck((m_working.flags & 2) && m_working.timeMode == 0 ? BST_CHECKED
                                                                                  : BST_UNCHECKED);
    m_checks[kZoneBox].SetCheck((m_working.flags & 4) ? BST_CHECKED : BST_UNCHECKED);
    // SetCheck sends no click message, so OnCheck does not run for the states set above and both
    // updates are called here.
    UpdateEnableStates();
    UpdateCorrectedTime();

    SendMessage(DM_SETDEFID, IDOK, 0);
    m_cancel.SetFocus();
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    // Zero tells the dialog manager to keep the focus set above instead of giving it to the first
    // control.
    return 0;
}

// A shift of 0 has no sign, so a chosen minus then lives only in the sign list. That is why the
// handlers ask the list for the direction and m_working only for the size.
int CDateTimeModifyDlg::ShiftMagnitude() const {
    return std::abs(m_working.shiftMinutes);
}

// Reads the boxes, not m_working.flags, so OnCheck can call it before it has rebuilt the flags.
void CDateTimeModifyDlg::UpdateEnableStates() {
    const auto on = [this](int box) { return m_checks[box].GetCheck() == BST_CHECKED ? 1 : 0; };
    m_pickers[kDatePicker].EnableWindow(on(kDateBox));
    m_pickers[kTimePicker].EnableWindow(on(kTimeBox));
    m_sign.EnableWindow(on(kShiftBox));
    m_pickers[kShiftPicker].EnableWindow(on(kShiftBox));
    m_zone.EnableWindow(on(kZoneBox));
}

// Starts from the untouched sample each time; applying the change to the last result would add up
// shifts.
void CDateTimeModifyDlg::UpdateCorrectedTime() {
    ImageFile::CAPTURE_TIME corrected = m_originalTime;
    corrected.applyModify(m_working); // unchanged on failure: the original is shown
    m_correctedValue.SetWindowText(corrected.toIsoTextW().c_str());
}

CString CDateTimeModifyDlg::CorrectedText() const {
    CString text;
    m_correctedValue.GetWindowText(text);
    return text;
}

void CDateTimeModifyDlg::OnCheck(UINT id) {
    const int box = static_cast<int>(id - kFirstCheck);
    // The box has already toggled itself when the click arrives, so this is its new state. Only
    // ticking clears the partner; unticking may leave both off.
    if (m_checks[box].GetCheck() == BST_CHECKED) {
        if (box == kTimeBox)
            m_checks[kShiftBox].SetCheck(BST_UNCHECKED);
        else if (box == kShiftBox)
            m_checks[kTimeBox].SetCheck(BST_UNCHECKED);
    }
    UpdateEnableStates();
    // The flags are rebuilt from the boxes: date and shift ticked give 1 | 2 = 3 with timeMode 0.
    // With neither time box ticked, timeMode keeps its last value, which has no effect on the
    // boxes while flag 2 is off.
    uint32_t flags = 0;
    if (m_checks[kDateBox].GetCheck() == BST_CHECKED)
        flags |= 1;
    if (m_checks[kTimeBox].GetCheck() == BST_CHECKED) {
        flags |= 2;
        m_working.timeMode = 1;
    } else if (m_checks[kShiftBox].GetCheck() == BST_CHECKED) {
        flags |= 2;
        m_working.timeMode = 0;
    }
    if (m_checks[kZoneBox].GetCheck() == BST_CHECKED)
        flags |= 4;
    m_working.flags = flags;
    UpdateCorrectedTime();
}

void CDateTimeModifyDlg::OnPickerChange(UINT id, NMHDR*, LRESULT* result) {
    SYSTEMTIME t;
    if (m_pickers[id - kFirstPicker].GetTime(&t) == GDT_VALID) {
        // Each picker writes only its own fields, because its control also carries a date or time
        // part that belongs to another picker.
        switch (id - kFirstPicker) {
        case kDatePicker:
            m_working.st.year = t.wYear;
            m_working.st.month = t.wMonth;
            m_working.st.dayOfWeek = t.wDayOfWeek;
            m_working.st.day = t.wDay;
            break;
        case kTimePicker:
            m_working.st.hour = t.wHour;
            m_working.st.minute = t.wMinute;
            m_working.st.second = t.wSecond;
            m_working.st.milliseconds = t.wMilliseconds;
            break;
        default: {
            // 02:15 gives 135 minutes, stored as -135 when the sign list stands on minus.
            const int magnitude = t.wHour * 60 + t.wMinute;
            m_working.shiftMinutes = m_sign.GetCurSel() == 1 ? -magnitude : magnitude;
            break;
        }
        }
        UpdateCorrectedTime();
    }
    if (result)
        *result = 0;
}

void CDateTimeModifyDlg::OnSignChange() {
    m_working.shiftMinutes = m_sign.GetCurSel() == 1 ? -ShiftMagnitude() : ShiftMagnitude();
    UpdateCorrectedTime();
}

void CDateTimeModifyDlg::OnZoneChange() {
    const int index = m_zone.GetCurSel();
    // Runs only on a choice by the user. An offset that is not in the list, such as 20, appears as
    // "+00:00" but stays 20 in m_working until an entry is picked.
    if (index >= 0 && index < 38)
        m_working.zoneMinutes = kZoneListMinutes[index];
    UpdateCorrectedTime();
}

void CDateTimeModifyDlg::OnOK() {
    // Values of unticked parts are copied too; the flags tell which ones apply. The copy is done
    // before the base call ends the dialog.
    m_settings.flags = m_working.flags;
    m_settings.timeMode = m_working.timeMode;
    m_settings.st = m_working.st;
    m_settings.shiftMinutes = m_working.shiftMinutes;
    m_settings.zoneMinutes = m_working.zoneMinutes;
    CDialog::OnOK();
}

void CDateTimeModifyDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    if (!m_cancel.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int c = m->Size(DPI_SIZE_GAP), d = m->Size(DPI_SIZE_TEXT_PADDING),
              e = m->Size(DPI_SIZE_COMBO_HEIGHT), G = m->Size(DPI_SIZE_14);
    int L = std::max(FitWindowToText(&m_originalLabel, 0, 1, 0), FitWindowToText(&m_correctedLabel, 0, 1, 0));
    for (CButtonDef& box : m_checks)
        L = std::max(L, FitCheckBoxToText(&box, 1));
    // Sample texts fix the column widths, so the dialog does not change size as the times change.
    const int V = CalcTextWidth(&m_originalValue, u"0000-00-00 00:00:00.000+00:00", nullptr, 0);
    const int P = CalcTextWidth(&m_originalValue, u"00:00 (HH:mm)------", nullptr, 0);
    // Seven control heights: two text lines, four check box rows and the buttons. Each check box
    // row has a gap above it, and the padding comes at the top, above the buttons and at the
    // bottom.
    const int wantX = V + c + L + 2 * d, wantY = 3 * d + 4 * c + 7 * e;
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // the resize lays out again
    }
    const int x1 = d + L + c, W = cx - d - x1;
    m_originalLabel.MoveWindow(d, d, L, e, 1);
    m_originalValue.MoveWindow(x1, d, W, e, 1);
    m_correctedLabel.MoveWindow(d, d + e, L, e, 1);
    m_correctedValue.MoveWindow(x1, d + e, W, e, 1);
    const int S = static_cast<int>(std::lround(1.5 * e));
    for (int row = 0; row < 4; ++row) {
        const int y = d + (2 + row) * e + (1 + row) * c;
        m_checks[row].MoveWindow(d, y, L, e, 1);
        switch (row) {
        case kDateBox:
            m_pickers[kDatePicker].MoveWindow(x1, y, P, e, 1);
            break;
        case kTimeBox:
            m_pickers[kTimePicker].MoveWindow(x1, y, P, e, 1);
            break;
        case kShiftBox:
            m_sign.MoveWindow(x1, y, S, e, 1);
            m_pickers[kShiftPicker].MoveWindow(x1 + S, y, P, e, 1);
            break;
        default:
            m_zone.MoveWindow(x1, y, P, e, 1);
            break;
        }
    }
    const int y = 2 * d + 4 * c + 6 * e;
    m_cancel.MoveWindow(cx - d - G, y, G, e, 1);
    m_ok.MoveWindow(cx - d - 2 * G - c, y, G, e, 1);
}

} // namespace PECTRL
