// The colour dialog: its controls, how one change brings the others up to date,
// the messages to the colour button and the main window, and its layout.
#include "controls/colour/ColorDlg.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL::ColorSelection {

namespace {

// Runs a modeless colour dialog whose controls edit one packed colour, m_nCurrent, kept in step
// with its HSV form. A control's notification reaches a handler that marks the source in
// m_nUpdateSource, changes the colour, refreshes the other controls and sends the result to the
// main window and the target button. While the mark is set, notifications caused by those writes
// are ignored. ShowColorDialogFor sets the target, creates the window through Run and shows it; OK
// and Cancel both end in Close, which reports the final colour and retires the object.
int g_open = 0;
// Not an owner: ShowColorDialogFor's unique_ptr holds the object until the window is created, and
// Close hands it to retired().
CColorDlg* g_dialog = nullptr;
/// A closed dialog is deleted once the handler that closed it has returned (the
/// next close, or the end of the process), never from inside its own message
/// handling.
std::unique_ptr<CColorDlg>& retired() {
    static std::unique_ptr<CColorDlg> dialog;
    return dialog;
}

// Bit positions of the channels in 0xAARRGGBB, as SetChannel takes them.
constexpr int kRed = 16, kGreen = 8, kBlue = 0, kAlpha = 24;
constexpr DWORD kLabelStyle =
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | SS_CENTERIMAGE | SS_ENDELLIPSIS;

CString formatTip(const char16_t* format, LPCWSTR a, LPCWSTR b) {
    CString text;
    text.Format(format, a, b);
    return text;
}

} // namespace

int ChannelByte(double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 255;
    // 0 and 255 are kept for the exact ends, so a channel that is nearly off or nearly full stays
    // distinguishable: 0.001 rounds to 0 and is raised to 1, 0.999 rounds to 255 and is lowered to
    // 254.
    return std::clamp(static_cast<int>(std::lround(255.0 * x)), 1, 254);
}

int FractionPercent(double x) {
    if (x <= 0)
        return 0;
    if (x >= 1)
        return 100;
    // The same rule in percent: 0.004 gives 1 instead of 0, and 0.997 gives 99 instead of 100.
    return std::clamp(static_cast<int>(std::lround(100.0 * x)), 1, 99);
}

void RgbToHsv(int r8, int g8, int b8, double* hue, double* saturation, double* value) {
    const double r = r8 / 255.0, g = g8 / 255.0, b = b8 / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    *value = max;
    // Greys, black included, have no hue; leaving here also keeps the divisions by delta and max
    // below from dividing by zero.
    if (max == min) {
        *saturation = 0;
        *hue = 0;
        return;
    }
    const double delta = max - min;
    *saturation = delta / max;
    // The largest channel picks the base of the hue in steps of 60 degrees: red 0, green 2, blue
    // 4. For 255, 0, 128 red leads and the step is -0.502, which becomes -30.1 degrees and, after
    // adding 360, 329.9.
    double h = r == max ? (g - b) / delta : g == max ? (b - r) / delta + 2 : (r - g) / delta + 4;
    h *= 60;
    if (h < 0)
        h += 360;
    if (h >= 360)
        h -= 360;
    *hue = h;
}

std::array<int, 9>& PresetTable() {
    // The table lives as long as the process, so a preset stored by a right click is there again
    // when the next dialog is built.
    static std::array<int, 9> table = {
        static_cast<int>(0xFFC0C0C0u), static_cast<int>(0xFF404040u), static_cast<int>(0xFFFF0000u),
        static_cast<int>(0xFFFF8000u), static_cast<int>(0xFFFFFF00u), static_cast<int>(0xFF00FF00u),
        static_cast<int>(0xFF00FFFFu), static_cast<int>(0xFF0000FFu), static_cast<int>(0xFFFF00FFu),
    };
    return table;
}

int IsColorDialogOpen() {
    return g_open;
}

CColorDlg* OpenColorDialog() {
    return g_dialog;
}

BOOL ShowColorDialogFor(const int* colour, BOOL opacityAllowed, CColorButton* button) {
    if (!button || !button->m_hWnd || !colour)
        return 0;
    if (g_dialog)
        return 0; // one dialog at a time: a second would leave the first one's
                  // buttons unanswered
    g_open = 1;
    CWnd* owner = GetTopLevelWindow(button);
    auto dialog = std::make_unique<CColorDlg>(owner);
    dialog->SetTargetButton(button);
    // Set before Run because OnInitDialog already sends the first WMP_COLOR_CURRENT; a handler
    // that asks OpenColorDialog then finds this dialog.
    g_dialog = dialog.get();
    if (!dialog->Run(opacityAllowed, colour, XColorSpace::builtIn(0), nullptr)) {
        // Both globals are cleared so that a later call can try again; the unique_ptr deletes the
        // dialog on return.
        g_dialog = nullptr;
        g_open = 0;
        return 0;
    }
    // Ownership leaves this function here; the object now lives until a later Close or the end of
    // the process deletes it through retired().
    dialog.release()->ShowWindow(SW_SHOW);
    if (owner && owner->m_hWnd)
        owner->SendMessage(WMP_COLOR_DIALOG_OPEN, 0, 0);
    if (button->m_hWnd)
        button->SendMessage(WMP_COLOR_DIALOG_OPEN, 0, 0);
    return 1;
}

// ---- the dialog ----

BEGIN_MESSAGE_MAP(CColorDlg, CBaseDialog)
afx::onNotify(NC_HSV_PICKED, IDC_COLOR_SELECTOR, &CColorDlg::OnSelectorPicked),
    afx::onControlRange(EN_CHANGE, IDC_COLOR_H, IDC_COLOR_V, &CColorDlg::OnHsvFieldChange),
    afx::onControlRange(EN_CHANGE, IDC_COLOR_R, IDC_COLOR_B, &CColorDlg::OnRgbFieldChange),
    afx::onControl(EN_CHANGE, IDC_COLOR_OPACITY, &CColorDlg::OnOpacityFieldChange),
    afx::onControlRange(EN_KILLFOCUS, IDC_COLOR_H, IDC_COLOR_B, &CColorDlg::OnFieldKillFocus),
    afx::onControlRange(EN_KILLFOCUS, IDC_COLOR_OPACITY, IDC_COLOR_OPACITY, &CColorDlg::OnFieldKillFocus),
    afx::onControlRange(BN_CLICKED, IDC_COLOR_PRESET_FIRST, IDC_COLOR_PRESET_LAST,
                        &CColorDlg::OnPresetClicked),
    afx::onNotifyRange(NM_RCLICK, IDC_COLOR_CUSTOM_FIRST, IDC_COLOR_PRESET_LAST,
                       &CColorDlg::OnPresetRightClick),
    afx::onMessage(WM_HSCROLL, &CColorDlg::OnMsgHScroll),
    END_MESSAGE_MAP()

        CColorDlg::CColorDlg(CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent) {}

CColorDlg::~CColorDlg() {
    // A retired dialog is deleted after the global has been cleared or reused, so it is reset only
    // while it still names this object.
    if (g_dialog == this)
        g_dialog = nullptr;
}

BOOL CColorDlg::Run(BOOL opacityAllowed, const int* colour, const XColorSpace& colorSpace, CWnd* parent) {
    // These members must be set before Create, since OnInitDialog reads them while the window is
    // being created. m_nStarting keeps the colour that Cancel reports.
    m_bOpacityAllowed = opacityAllowed;
    m_colorSpace = colorSpace;
    m_nStarting = m_nCurrent = *colour;
    RegisterBaseDialogTemplates();
    return Create(IDD_BASE_DIALOG, parent ? parent : m_pParentWnd);
}

CColorButton& CColorDlg::Preset(UINT id) {
    // Relies on the fixed ids lying below the custom ones and on each group being consecutive.
    return id < IDC_COLOR_CUSTOM_FIRST ? m_fixed.at(id - IDC_COLOR_PRESET_FIRST)
                                       : m_custom.at(id - IDC_COLOR_CUSTOM_FIRST);
}

CEditEx& CColorDlg::Field(UINT id) {
    // Opacity is tested first because its id belongs to neither group; the H, S, V ids and the R,
    // G, B ids must each be consecutive, with H, S, V first.
    if (id == IDC_COLOR_OPACITY)
        return m_opacityField;
    return id < IDC_COLOR_R ? m_hsvFields.at(id - IDC_COLOR_H) : m_rgbFields.at(id - IDC_COLOR_R);
}

BOOL CColorDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_COLORDLG_TITLE"));
    // A placeholder size: LayoutControls gives the controls their real places.
    const CRect none(0, 0, 10, 10);
    m_selector.Create(0, 0, this, IDC_COLOR_SELECTOR, m_colorSpace);

    m_currentLabel.Create(GetLangString(u"IDS_COLORDLG_CURRENT"), kLabelStyle | SS_CENTER, none, this);
    m_startLabel.Create(GetLangString(u"IDS_ORIGINAL"), kLabelStyle | SS_CENTER, none, this);
    m_swatch.Create(none, this, 0xFFFF, m_colorSpace);
    // In this mode SetColor fills the right part, under the original label, and SetSecondColor the
    // left, under the current label. The mode is set before the colour because in split mode 0
    // SetColor would replace the second colour too.
    m_swatch.SetSplitMode(COLOR_SPLIT_RIGHT);

    const LPCWSTR use = GetLangString(u"IDS_COLORDLG_TIP_USE_PRESET_COLOR");
    const int fixedColours[3] = {static_cast<int>(0xFFFFFFFFu), static_cast<int>(0xFF808080u),
                                 static_cast<int>(0xFF000000u)};
    const CString fixedTips[3] = {formatTip(u"(%s)%s", GetLangString(u"IDS_COLOR_WHITE"), use),
                                  formatTip(u"(50%%%s)%s", GetLangString(u"IDS_COLOR_GRAY"), use),
                                  formatTip(u"(%s)%s", GetLangString(u"IDS_COLOR_BLACK"), use)};
    for (int i = 0; i < 3; ++i) {
        m_fixed[i].Create(none, this, IDC_COLOR_PRESET_FIRST + i, m_colorSpace);
        m_fixed[i].SetHandCursor(1);
        m_fixed[i].SetColor(&fixedColours[i]);
        m_fixed[i].SetToolTipText(fixedTips[i]);
    }
    const CString customTip =
        formatTip(u"%s\r\n%s", use, GetLangString(u"IDS_COLORDLG_TIP_SET_PRESET_COLOR"));
    for (int i = 0; i < 9; ++i) {
        m_custom[i].Create(none, this, IDC_COLOR_CUSTOM_FIRST + i, m_colorSpace);
        m_custom[i].SetHandCursor(1);
        m_custom[i].SetToolTipText(customTip);
        m_custom[i].SetColor(&PresetTable()[static_cast<size_t>(i)]);
    }

    const char16_t* names[6] = {u"H:", u"S:", u"V:", u"R:", u"G:", u"B:"};
    const char16_t* units[3] = {u" \u00B0", u" %", u" %"};
    const DWORD fieldStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    for (int i = 0; i < 3; ++i) {
        m_names[i].Create(names[i], kLabelStyle, none, this);
        m_units[i].Create(units[i], kLabelStyle, none, this);
        m_hsvFields[i].Create(fieldStyle, none, this, IDC_COLOR_H + i);
        // Hue ends at 359 because 360 degrees is the same hue as 0.
        m_hsvFields[i].SetIntegerRange(0, i == 0 ? 359 : 100);
    }
    for (int i = 0; i < 3; ++i) {
        m_names[3 + i].Create(names[3 + i], kLabelStyle, none, this);
        m_rgbFields[i].Create(fieldStyle, none, this, IDC_COLOR_R + i);
        m_rgbFields[i].SetIntegerRange(0, 255);
    }

    // Without opacity the four controls still exist but stay invisible, and UpdateControls and
    // LayoutControls leave them alone.
    const DWORD shown = m_bOpacityAllowed ? WS_VISIBLE : 0;
    m_opacityLabel.Create(GetLangString(u"IDS_OPACITY"), (kLabelStyle & ~WS_VISIBLE) | shown, none, this);
    m_opacityUnit.Create(u" %", (kLabelStyle & ~WS_VISIBLE) | shown, none, this);
    m_opacitySlider.Create(WS_CHILD | WS_TABSTOP | TBS_NOTICKS | shown, none, this, IDC_COLOR_OPACITY_SLIDER);
    m_opacitySlider.SetRange(0, 100);
    m_opacityField.Create((fieldStyle & ~WS_VISIBLE) | shown, none, this, IDC_COLOR_OPACITY);
    m_opacityField.SetIntegerRange(0, 100);

    m_cancel.Create(GetLangString(u"IDS_CANCEL"),
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, none, this, IDCANCEL);
    m_ok.Create(GetLangString(u"IDS_OK"), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
                none, this, IDOK);
    m_swatch.SetColor(&m_nStarting);

    // The mark is set before the first fill so that the fields' change notifications are not taken
    // for user input. This pass also sends the starting colour as the first live colour.
    m_nUpdateSource = UPDATE_START_OR_PRESET;
    FromColor();
    UpdateControls(UPDATE_START_OR_PRESET);
    m_nUpdateSource = UPDATE_NONE;

    SendMessage(DM_SETDEFID, IDOK, 0);
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    return 1;
}

void CColorDlg::SetChannel(int shift, int byte) {
    // Clears the channel's eight bits and puts the new ones in, unsigned so that alpha can use the
    // top bit. Shift 8 and byte 0x20 turn 0xFF7F7F7F into 0xFF7F207F.
    uint32_t c = static_cast<uint32_t>(m_nCurrent) & ~(0xFFu << shift);
    c |= static_cast<uint32_t>(byte & 0xFF) << shift;
    m_nCurrent = static_cast<int>(c);
}

void CColorDlg::FromColor() {
    RgbToHsv(Channel(kRed), Channel(kGreen), Channel(kBlue), &m_dHue, &m_dSaturation, &m_dValue);
    m_nHue = static_cast<int>(std::lround(m_dHue));
    // A hue of 359.6 rounds to 360, which the field's range does not contain, so it is shown as 0.
    if (m_nHue >= 360)
        m_nHue -= 360;
    m_nSaturation = FractionPercent(m_dSaturation);
    m_nValue = FractionPercent(m_dValue);
}

void CColorDlg::FromHsv() {
    m_nHue = static_cast<int>(std::lround(m_dHue));
    if (m_nHue >= 360)
        m_nHue -= 360;
    m_nSaturation = FractionPercent(m_dSaturation);
    m_nValue = FractionPercent(m_dValue);
    double r, g, b;
    // Converts the exact values rather than the rounded ones shown in the fields, so a pick in the
    // selector is not limited to whole degrees and percents. Alpha stays as it was.
    HsvToRgbUnit(m_dHue, m_dSaturation, m_dValue, &r, &g, &b);
    SetChannel(kRed, ChannelByte(r));
    SetChannel(kGreen, ChannelByte(g));
    SetChannel(kBlue, ChannelByte(b));
}

void CColorDlg::UpdateControls(int source) {
    // After a pick the selector already shows the colour, so it is written only for the other
    // sources.
    if (source == UPDATE_START_OR_PRESET || source == UPDATE_HSV_FIELD || source == UPDATE_RGB_FIELD)
        m_selector.SetHSV(m_dHue, m_dSaturation, m_dValue);
    // The group being typed in is left alone, as rewriting it would disturb the user's input;
    // OnFieldKillFocus tidies the field afterwards.
    if (source != UPDATE_HSV_FIELD) {
        m_hsvFields[0].SetValue(m_nHue);
        m_hsvFields[1].SetValue(m_nSaturation);
        m_hsvFields[2].SetValue(m_nValue);
    }
    if (source != UPDATE_RGB_FIELD) {
        m_rgbFields[0].SetValue(Channel(kRed));
        m_rgbFields[1].SetValue(Channel(kGreen));
        m_rgbFields[2].SetValue(Channel(kBlue));
    }
    // Picks and edits of the HSV or RGB fields leave alpha unchanged, so the opacity controls need
    // refreshing only for a starting or preset colour.
    if (source == UPDATE_START_OR_PRESET && m_bOpacityAllowed) {
        // Alpha becomes a whole percent: 128 gives 50.2, so 50. The field then takes the slider's
        // position, which keeps the two equal.
        m_opacitySlider.SetPos(static_cast<int>(std::lround(Channel(kAlpha) * 100.0 / 255.0)));
        m_opacityField.SetValue(m_opacitySlider.GetPos());
    }
    m_swatch.SetSecondColor(&m_nCurrent);
    SendColor(WMP_COLOR_CURRENT, m_nCurrent);
}

void CColorDlg::SendColor(UINT message, int colour) {
    // Going through uint32_t keeps a colour with high alpha from being sign-extended in a 64-bit
    // WPARAM: 0xFF7F7F7F arrives with its upper half zero.
    const WPARAM w = static_cast<WPARAM>(static_cast<uint32_t>(colour));
    if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd)
        main->SendMessage(message, w, 0);
    if (m_pTarget && m_pTarget->m_hWnd)
        m_pTarget->SendMessage(message, w, 0);
}

void CColorDlg::OnSelectorPicked(NMHDR*, LRESULT* result) {
    *result = 0;
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    m_nUpdateSource = UPDATE_SELECTOR;
    m_selector.GetHSV(&m_dHue, &m_dSaturation, &m_dValue);
    FromHsv();
    UpdateControls(UPDATE_SELECTOR);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::OnHsvFieldChange(UINT id) {
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    m_nUpdateSource = UPDATE_HSV_FIELD;
    const int v = Field(id).GetValue();
    // A hue outside 0 to 359 counts as 0.
    if (id == IDC_COLOR_H)
        m_nHue = v < 0 || v >= 360 ? 0 : v;
    else if (id == IDC_COLOR_S)
        m_nSaturation = v;
    else
        m_nValue = v;
    // The exact values are rebuilt from all three whole numbers, so the colour matches what the
    // fields show: 210, 50 and 80 become 210 degrees, 0.5 and 0.8, which is RGB 102, 153, 204.
    m_dHue = m_nHue;
    m_dSaturation = m_nSaturation / 100.0;
    m_dValue = m_nValue / 100.0;
    double r, g, b;
    HsvToRgbUnit(m_dHue, m_dSaturation, m_dValue, &r, &g, &b);
    SetChannel(kRed, ChannelByte(r));
    SetChannel(kGreen, ChannelByte(g));
    SetChannel(kBlue, ChannelByte(b));
    UpdateControls(UPDATE_HSV_FIELD);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::OnRgbFieldChange(UINT id) {
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    m_nUpdateSource = UPDATE_RGB_FIELD;
    const int shift = id == IDC_COLOR_R ? kRed : id == IDC_COLOR_G ? kGreen : kBlue;
    SetChannel(shift, Field(id).GetValue());
    // HSV is derived anew from the whole colour, so an edit that makes it grey sets the hue to 0
    // and moves the selector there.
    FromColor();
    UpdateControls(UPDATE_RGB_FIELD);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::SetOpacity(int percent, bool fromSlider) {
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    m_nUpdateSource = UPDATE_OPACITY;
    // Adding 50 before the division rounds to the nearest byte: 50 percent gives 12800 / 100 =
    // 128, and 100 percent gives 255.
    SetChannel(kAlpha, (percent * 255 + 50) / 100);
    // Only the partner control is written; the one the user is moving or typing in already holds
    // the value.
    if (fromSlider)
        m_opacityField.SetValue(percent);
    else
        m_opacitySlider.SetPos(percent);
    // HSV and RGB do not depend on alpha, so the swatch and the receivers are served directly,
    // without UpdateControls.
    m_swatch.SetSecondColor(&m_nCurrent);
    SendColor(WMP_COLOR_CURRENT, m_nCurrent);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::OnOpacityFieldChange() {
    SetOpacity(m_opacityField.GetValue(), false);
}

LRESULT CColorDlg::OnMsgHScroll(WPARAM, LPARAM lParam) {
    // WM_HSCROLL carries the sending control's handle in lParam; messages from any other control
    // are ignored.
    if (reinterpret_cast<HWND>(lParam) == m_opacitySlider.m_hWnd)
        SetOpacity(m_opacitySlider.GetPos(), true);
    return 0;
}

void CColorDlg::OnFieldKillFocus(UINT id) {
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    // Leaving a field replaces its text with the value in use, which can differ from what was
    // typed. The mark keeps this write from counting as an edit.
    m_nUpdateSource = UPDATE_REWRITE_FIELD;
    int value = 0;
    switch (id) {
    case IDC_COLOR_H:
        value = m_nHue;
        break;
    case IDC_COLOR_S:
        value = m_nSaturation;
        break;
    case IDC_COLOR_V:
        value = m_nValue;
        break;
    case IDC_COLOR_R:
        value = Channel(kRed);
        break;
    case IDC_COLOR_G:
        value = Channel(kGreen);
        break;
    case IDC_COLOR_B:
        value = Channel(kBlue);
        break;
    default:
        // The opacity field is restored from the slider, which SetOpacity sets on each accepted
        // edit of the field.
        value = m_opacitySlider.GetPos();
        break;
    }
    Field(id).SetValue(value);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::OnPresetClicked(UINT id) {
    if (m_nUpdateSource != UPDATE_NONE)
        return;
    m_nUpdateSource = UPDATE_START_OR_PRESET;
    // Takes the whole packed value, alpha included, which is why this source also refreshes the
    // opacity controls.
    m_nCurrent = Preset(id).GetColor();
    FromColor();
    UpdateControls(UPDATE_START_OR_PRESET);
    m_nUpdateSource = UPDATE_NONE;
}

void CColorDlg::OnPresetRightClick(UINT id, NMHDR*, LRESULT* result) {
    Preset(id).SetColor(&m_nCurrent);
    // The message map's range starts at the first custom id, so the difference is the table index
    // and the white, grey and black presets cannot be replaced. The button shows the colour now,
    // the table hands it to the next dialog.
    PresetTable()[id - IDC_COLOR_CUSTOM_FIRST] = m_nCurrent;
    *result = 0;
}

void CColorDlg::Close(UINT message, int colour) {
    // The window goes and g_open is cleared before the message, so its handlers see
    // IsColorDialogOpen return 0. g_dialog is still set at that point, so ShowColorDialogFor
    // refuses a new dialog until the message has been handled.
    DestroyWindow();
    g_open = 0;
    SendColor(message, colour);
    // Only the dialog that ShowColorDialogFor published is handed to retired(); one started
    // through Run alone stays with its owner.
    if (g_dialog == this) {
        g_dialog = nullptr;
        retired().reset(this);
    }
}

void CColorDlg::OnOK() {
    Close(WMP_COLOR_CONFIRMED, m_nCurrent);
}

void CColorDlg::OnCancel() {
    // Reports the starting colour, so receivers that followed the live colours can return to it.
    Close(WMP_COLOR_CANCELLED, m_nStarting);
}

void CColorDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // m_ok is the last control OnInitDialog creates, so its handle shows that the others have been
    // created too.
    if (!m_ok.m_hWnd || !m)
        return;
    // The text widths measured below depend on the fonts, so these are renewed first.
    if (IsDpiChanging())
        ApplyDpiFonts(this, 0);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING), d = m->Size(DPI_SIZE_COMBO_HEIGHT);
    const int bw = m->Size(DPI_SIZE_14), bg = m->Size(DPI_SIZE_GAP), u = DpiUnit(m->xDpi);
    const SIZE sel = CHSVSelCtrl::CalcSize(m);
    const int o = CHSVSelCtrl::CalcCanvasOffset(m);
    // n becomes the width of the widest name and t that of the widest unit, so that the columns
    // line up in all three rows.
    int n = 0, t = 0;
    for (CStaticDef& name : m_names)
        n = std::max(n, FitWindowToText(&name, 0, 1, 0));
    for (CStaticDef& unit : m_units)
        t = std::max(t, FitWindowToText(&unit, 0, 1, 0));
    const int f = 3 * d / 2;

    // The width is three margins, the selector, two columns of name, gap and field, one unit
    // column and a space of d between them.
    const int wantX = sel.cx + 3 * g + d + t + 2 * (n + bg + f);
    const int wantY = (d - o) + sel.cy + bg + d + g;
    // Nothing is placed until the client area has exactly the wanted size; after the resize the
    // controls wait for a call with the new size.
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return;
    }
    m_selector.MoveWindow(g, d - o, sel.cx, sel.cy, 1);
    const int x0 = 2 * g + sel.cx, right = cx - g;
    // The rows are stacked upwards from the selector's lower end, less the canvas offset: V at the
    // bottom, then S, then H.
    const int vRow = (d - o) + sel.cy - o - d, sRow = vRow - (d + bg), hRow = sRow - (d + bg);
    const int rows[3] = {hRow, sRow, vRow};
    for (int i = 0; i < 3; ++i) {
        const int y = rows[i];
        m_names[i].MoveWindow(x0, y, n, d, 1);
        m_hsvFields[i].MoveWindow(x0 + n + bg, y, f, d, 1);
        m_units[i].MoveWindow(x0 + n + bg + f, y, t, d, 1);
        const int x1 = x0 + n + bg + f + t + d;
        m_names[3 + i].MoveWindow(x1, y, n, d, 1);
        m_rgbFields[i].MoveWindow(x1 + n + bg, y, f, d, 1);
    }
    const int gridBottom = hRow - g, gridTop = gridBottom - 3 * d - 2 * u;
    // Four equal columns share the width left after the wide gap g behind the fixed presets and
    // two narrow gaps u. For a width of 150, g = 12 and u = 1 each gets 136 / 4 = 34.
    const int c = (right - x0 - g - 2 * u) / 4;
    for (int r = 0; r < 3; ++r) {
        const int y = gridTop + r * (d + u);
        m_fixed[r].MoveWindow(x0, y, c, d, 1);
        // The custom presets run down the columns: index 5 = 1 * 3 + 2 is the bottom cell of the
        // middle column.
        for (int col = 0; col < 3; ++col)
            m_custom[col * 3 + r].MoveWindow(x0 + c + g + col * (c + u), y, c, d, 1);
    }
    const int swatchTop = d, swatchBottom = gridTop - g;
    // The swatch takes the height left between the labels and the preset grid, never less than 0.
    m_swatch.MoveWindow(x0, swatchTop, right - x0, std::max(0, swatchBottom - swatchTop), 1);
    const int half = (right - x0) / 2;
    m_currentLabel.MoveWindow(x0, 0, half, d, 1);
    m_startLabel.MoveWindow(x0 + half, 0, right - x0 - half, d, 1);

    const int buttonY = (d - o) + sel.cy + bg;
    m_cancel.MoveWindow(right - bw, buttonY, bw, d, 1);
    const int okX = right - 2 * bw - g;
    m_ok.MoveWindow(okX, buttonY, bw, d, 1);
    if (m_bOpacityAllowed) {
        m_opacityLabel.MoveWindow(g, buttonY, 0, d, 1);
        const int labelWidth = FitWindowToText(&m_opacityLabel, 0, 1, 0);
        // The opacity row is filled from the OK button leftwards: unit, then field; the slider
        // gets what remains after the label's measured width, at least 0.
        const int unitX = okX - g - t;
        m_opacityUnit.MoveWindow(unitX, buttonY, t, d, 1);
        m_opacityField.MoveWindow(unitX - f, buttonY, f, d, 1);
        const int sliderX = g + labelWidth;
        m_opacitySlider.MoveWindow(sliderX, buttonY, std::max(0, unitX - f - sliderX), d, 1);
    }
    Invalidate(0);
}

} // namespace PECTRL::ColorSelection
