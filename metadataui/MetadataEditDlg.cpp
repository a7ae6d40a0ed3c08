/*
 * Edits the metadata items of a modification list as rows of text, with a row for presets above
 * them. The text in a field is itself the state: the keep hint means no change, an empty field or
 * the delete hint means removal, and other text is the new value. Row 0, the capture time,
 * differs: its field shows only a summary, and the real settings live in the date dialog. Presets
 * and history values are written into the fields, and OK reads the fields back into m_list and
 * records them in the history. The base dialog owns the preset row and is the presets manager's
 * target while it is open; a third dialog chooses the items that go into a new preset.
 */
#include "metadataui/MetadataEditDlg.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/WindowFitting.h"
#include "metadata/mods/MetadataModsHistory.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

namespace {

using ImageFile::kMetadataModCount;

constexpr DWORD kGlyphButton = kDialogChildStyle | BS_NOTIFY | WS_TABSTOP;
constexpr char16_t kCreateGlyph[] = u"\u271A", kManageGlyph[] = u"\u263C", kResetGlyph[] = u"\u21BB",
                   kHistoryGlyph[] = u"\u2261", kCaptureTimeGlyph[] = u"\u22EF", kEllipsis[] = u"\u2026";

// Indexed by row like kRowLines, kMetadataModMultiLine and the items of a modification list, so
// the order must be the same in all of them.
const char16_t* const kItemKeys[kMetadataModCount] = {
    u"IDS_METADATA_ITEM_CAPTURE_TIME", u"IDS_METADATA_ITEM_CREATOR",  u"IDS_METADATA_ITEM_COPYRIGHT",
    u"IDS_METADATA_ITEM_TITLE",        u"IDS_METADATA_ITEM_HEADLINE", u"IDS_METADATA_ITEM_DESC",
    u"IDS_METADATA_ITEM_COUNTRY",      u"IDS_METADATA_ITEM_STATE",    u"IDS_METADATA_ITEM_CITY",
    u"IDS_METADATA_ITEM_SUBLOCATION",  u"IDS_METADATA_ITEM_KEYWORDS", u"IDS_METADATA_ITEM_COMMENT"};
/// Row heights in control heights.
constexpr int kRowLines[kMetadataModCount] = {1, 1, 3, 1, 1, 3, 1, 1, 1, 1, 5, 3};

// More than a display text: GetModifications compares a field with this string to find out whether
// the item is left alone. The same holds for the delete hint, so the two texts must differ in
// every language.
CString keepHint() {
    return GetLangString(u"IDS_FIELD_HINT_ORIGINAL");
}

CString deleteHint() {
    return GetLangString(u"IDS_FIELD_HINT_DELETE");
}

std::u16string trimmed(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; };
    // A text of blanks only ends with begin equal to end and gives an empty string, which
    // GetModifications then treats as a removal.
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

/// The text a field shows for an item with a value: the summary or the value, the delete hint for a
/// delete item; the keep hint for an item without a value.
CString fieldTextOf(const ImageFile::MetadataModifyItem& item) {
    if (!item.hasValue())
        return keepHint();
    // Kind 3 is the capture time and the only kind cast to MetadataModifyCapTime; the others are
    // handled as strings below. When describe returns false there is nothing to show and the keep
    // hint is used.
    if (item.kind() == 3) {
        std::u16string summary;
        return static_cast<const ImageFile::MetadataModifyCapTime&>(item).settings.describe(summary)
                   ? CString(summary)
                   : keepHint();
    }
    const auto& text = static_cast<const ImageFile::MetadataModifyString&>(item);
    return text.deleteTag || text.value->text.empty() ? deleteHint() : CString(text.value->text);
}

/// In CR LF form for a multi-line field.
CString withCrLf(const CString& text) {
    std::u16string out;
    const std::u16string& in = text.str();
    // Only a bare LF gets a CR, so text already in CR LF form passes unchanged and repeated calls
    // do no harm: "a\nb" becomes "a\r\nb" and stays so. The test for i == 0 keeps the look back
    // inside the string.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\n' && (i == 0 || in[i - 1] != u'\r'))
            out += u'\r';
        out += in[i];
    }
    return out;
}

// Keeps the font until the DPI changes, as the layout runs often. 13 points at 96 DPI give 17.33,
// rounded to 17; the negative height asks for the character height without the internal leading.
void setGlyphFont(draw::Ref<draw::GdiFont>& font, UINT& fontDpi, UINT dpi) {
    if (font && fontDpi == dpi)
        return;
    draw::LogFont lf;
    lf.height = -static_cast<int32_t>(std::lround(13.0 * dpi / 72.0));
    lf.faceName = u"DejaVu Sans";
    draw::GdiFont::create(lf, font);
    fontDpi = dpi;
}

} // namespace

// The labels are built once, on the first call, and keep the language of that moment. A row
// outside the table is clamped to the first or last label.
const CString& MetadataItemLabel(int row) {
    static const std::array<CString, kMetadataModCount> labels = [] {
        std::array<CString, kMetadataModCount> texts;
        for (int i = 0; i < kMetadataModCount; ++i)
            texts[static_cast<size_t>(i)] = CString(GetLangString(kItemKeys[i])) + u":";
        return texts;
    }();
    return labels[static_cast<size_t>(std::clamp(row, 0, kMetadataModCount - 1))];
}

// ---- the preset row ----

BEGIN_MESSAGE_MAP(CMetadataEditUI, CBaseDialog)
afx::onControl(CBN_SELCHANGE, IDC_PRESET_COMBO, &CMetadataEditUI::OnPresetSelChange),
    afx::onControl(BN_CLICKED, IDC_CREATE_PRESET, &CMetadataEditUI::OnCreatePreset),
    afx::onControl(BN_CLICKED, IDC_MANAGE_PRESETS, &CMetadataEditUI::OnManagePresets),
    afx::onMessage(WM_DESTROY, &CMetadataEditUI::OnMsgDestroy),
    END_MESSAGE_MAP()

        CMetadataEditUI::CMetadataEditUI(CWnd* parent, CMetadataEditPresetsManager* manager)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_dateDlg(this), m_pManager(manager) {}

CMetadataEditUI::~CMetadataEditUI() {
    // The manager keeps a plain pointer to its target, so it must not outlive this object. The
    // comparison leaves another dialog alone that has become the target since.
    if (m_pManager && m_pManager->Target() == this)
        m_pManager->SetTarget(nullptr);
}

BOOL CMetadataEditUI::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    MetadataItemLabel(0);
    if (m_pManager) {
        m_pManager->SetTarget(this);
        // The former UI is remembered before it is replaced, so that OnMsgDestroy can put it back.
        m_pPreviousUI = m_pManager->UI();
        m_pManager->SetUI(&m_presetsUI);
    }
    // A copy for work during the run: OnFieldKillFocus sends typed text through its items without
    // touching m_list.
    m_scratch.assign(m_list);
    m_dateDlg.m_strTitleArg = GetLangString(u"IDS_METADATA_ITEM_CAPTURE_TIME");
    m_dateDlg.m_settings = m_scratch.capTime()->settings;

    const CRect start(0, 0, 1, 1);
    m_presetLabel.Create(CString(GetLangString(u"IDS_PRESET")) + u":", kDialogLabelStyle | WS_GROUP, start,
                         this);
    // Without CBS_SORT the entries stay in the order they are added, on which the pairing with
    // m_comboIds depends.
    m_presetCombo.Create(kDialogChildStyle | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, start, this,
                         IDC_PRESET_COMBO);
    m_createButton.Create(kCreateGlyph, kGlyphButton, start, this, IDC_CREATE_PRESET);
    m_manageButton.Create(kManageGlyph, kGlyphButton, start, this, IDC_MANAGE_PRESETS);
    m_resetButton.Create(kResetGlyph, kGlyphButton, start, this, IDC_RESET_ALL);
    AddToolTip(&m_createButton,
               (CString(GetLangString(u"IDS_PRESETSPANEL_TOOLTIP_CREATE")) + kEllipsis).GetString());
    AddToolTip(&m_manageButton, (CString(GetLangString(u"IDS_MANAGE_PRESETS")) + kEllipsis).GetString());
    AddToolTip(&m_resetButton, GetLangString(u"IDS_RESET"));
    // The custom entry stays at index 0 for good, so preset i of the combo has its id at
    // m_comboIds[i - 1].
    m_presetCombo.AddString((u"<" + CString(GetLangString(u"IDS_CUSTOM")) + u">").GetString());
    UpdatePresetCombo(nullptr, false);
    return 1;
}

LRESULT CMetadataEditUI::OnMsgDestroy(WPARAM wParam, LPARAM lParam) {
    // If another dialog has taken over as target, neither the target nor the UI is this dialog's
    // to restore.
    if (m_pManager && m_pManager->Target() == this) {
        m_pManager->SetTarget(nullptr);
        m_pManager->SetUI(m_pPreviousUI);
    }
    return CBaseDialog::OnMsgDestroy(wParam, lParam);
}

// Refills the combo from the manager. The selection falls back to the custom entry when select is
// null, holds a null id or names a preset that is no longer in the list. Setting it from code does
// not apply the preset, because SetCurSel sends no CBN_SELCHANGE.
void CMetadataEditUI::UpdatePresetCombo(const UniqueID* select, bool reload) {
    if (!m_presetCombo.m_hWnd)
        return;
    if (reload && m_pManager)
        m_pManager->LoadPresets();
    // Deletes at index 1 until only the custom entry is left; the entries after it move up each
    // time.
    while (m_presetCombo.GetCount() > 1)
        m_presetCombo.DeleteString(1);
    m_comboIds.clear();
    std::vector<CAdjustmentPreset*> presets;
    if (m_pManager)
        m_pManager->GetPresetList(presets);
    int selected = 0;
    for (const CAdjustmentPreset* preset : presets) {
        const int index = m_presetCombo.AddString(preset->name.c_str());
        m_comboIds.push_back(preset->id);
        if (select && !select->isNullID() && preset->id == *select)
            selected = index;
    }
    m_presetCombo.SetCurSel(selected);
}

void CMetadataEditUI::OnPresetSelChange() {
    const int index = m_presetCombo.GetCurSel();
    // The custom entry stands for no preset, so choosing it leaves the fields as they are.
    if (index <= 0 || !m_pManager || static_cast<size_t>(index) > m_comboIds.size())
        return;
    m_pManager->ApplyPreset(m_comboIds[static_cast<size_t>(index - 1)]);
}

void CMetadataEditUI::OnCreatePreset() {
    if (m_pManager)
        m_pManager->CreatePreset();
}

void CMetadataEditUI::OnManagePresets() {
    if (!m_pManager)
        return;
    const int index = m_presetCombo.GetCurSel();
    // Taken as a copy, because UpdatePresetCombo clears m_comboIds before it looks for the id; a
    // pointer into that vector would no longer be valid.
    const UniqueID selected = index > 0 && static_cast<size_t>(index) <= m_comboIds.size()
                                  ? m_comboIds[static_cast<size_t>(index - 1)]
                                  : UniqueID();
    CPresetsManageDlg dialog(m_pManager, this);
    dialog.m_bShowApply = 0;
    dialog.DoModal();
    UpdatePresetCombo(&selected, false);
}

bool CMetadataEditUI::ChoosePresetItems(ImageFile::MetadataModifications& list) {
    // The dialog changes the enabled marks in list directly, so they may have changed even when
    // this returns false.
    CMetaPresetCreateDlg dialog(list, this);
    return dialog.DoModal() == IDOK;
}

// ---- the rows ----

BEGIN_MESSAGE_MAP(CMetadataEditDlg, CMetadataEditUI)
afx::onCtlColor(WM_CTLCOLOREDIT, &CMetadataEditDlg::OnCtlColor),
    afx::onControl(BN_CLICKED, IDC_RESET_ALL, &CMetadataEditDlg::OnReset),
    afx::onControlRange(BN_CLICKED, IDC_FIRST_HISTORY, IDC_FIRST_HISTORY + 11,
                        &CMetadataEditDlg::OnFieldMenu),
    afx::onControlRange(BN_CLICKED, IDC_FIRST_RESET, IDC_FIRST_RESET + 11, &CMetadataEditDlg::OnFieldReset),
    afx::onControlRange(EN_CHANGE, IDC_FIRST_FIELD, IDC_FIRST_FIELD + 11, &CMetadataEditDlg::OnFieldChange),
    afx::onControlRange(EN_SETFOCUS, IDC_FIRST_FIELD, IDC_FIRST_FIELD + 11,
                        &CMetadataEditDlg::OnFieldSetFocus),
    afx::onControlRange(EN_KILLFOCUS, IDC_FIRST_FIELD, IDC_FIRST_FIELD + 11,
                        &CMetadataEditDlg::OnFieldKillFocus),
    afx::onControl(BN_CLICKED, IDC_EDIT_CAPTURE_TIME, &CMetadataEditDlg::OnEditCaptureTime),
    END_MESSAGE_MAP()

        CMetadataEditDlg::CMetadataEditDlg(CWnd* parent, CMetadataEditPresetsManager* manager)
    : CMetadataEditUI(parent, manager) {}

CMetadataEditDlg::~CMetadataEditDlg() = default;

BOOL CMetadataEditDlg::OnInitDialog() {
    // Has to come first: it creates the preset row, to which SelectCustom writes, and hands the
    // capture time settings to the date dialog.
    CMetadataEditUI::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_BATCHDLG_EDIT_METADATA"));
    // The date dialog needs a sample time to show its effect on. Today at midnight without a zone
    // serves here.
    ImageFile::CAPTURE_TIME today;
    ImageFile::CaptureTimeNow(today);
    today.st.hour = today.st.minute = today.st.second = today.st.milliseconds = 0;
    today.hasZone = false;
    today.zoneMinutes = 0;
    m_dateDlg.m_originalTime = today;

    CString editTip = GetLangString(u"IDS_MENUITEM_EDIT");
    // Cuts off a shortcut given in brackets: "Edit(&E)" becomes "Edit".
    if (const int paren = editTip.Find(u'('); paren >= 0)
        editTip = editTip.Left(paren);
    const CRect start(0, 0, 1, 1);
    const ImageFile::MetadataModsHistory& history = ImageFile::GetMetadataModsHistory();
    for (int row = 0; row < kMetadataModCount; ++row) {
        const UINT i = static_cast<UINT>(row);
        m_labels[row].Create(MetadataItemLabel(row), kDialogLabelStyle, start, this);
        DWORD style = kDialogChildStyle | WS_TABSTOP;
        // The capture time can only be changed through its dialog, so its field is read-only. In
        // the fields of several lines ES_WANTRETURN lets Enter start a new line instead of
        // pressing the default button.
        if (row == 0)
            style |= ES_AUTOHSCROLL | ES_READONLY;
        else if (kRowLines[row] > 1)
            style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
        else
            style |= WS_BORDER | ES_AUTOHSCROLL;
        m_fields[row].CreateEx(0, WC_EDIT, u"", style, start, this, IDC_FIRST_FIELD + i);
        if (kRowLines[row] > 1)
            m_fields[row].ModifyStyleEx(0, WS_EX_CLIENTEDGE);
        if (row == 0) {
            m_leftButtons[row].Create(kCaptureTimeGlyph, kGlyphButton, start, this, IDC_EDIT_CAPTURE_TIME);
            AddToolTip(&m_leftButtons[row], editTip.GetString());
        } else {
            // A row without earlier values gets a disabled button; OnFieldMenu would have nothing
            // to offer.
            m_leftButtons[row].Create(kHistoryGlyph,
                                      kGlyphButton | (history.values(row).empty() ? WS_DISABLED : 0), start,
                                      this, IDC_FIRST_HISTORY + i);
            AddToolTip(&m_leftButtons[row], GetLangString(u"IDS_HISTORY"));
        }
        m_resetButtons[row].Create(kResetGlyph, kGlyphButton, start, this, IDC_FIRST_RESET + i);
        AddToolTip(&m_resetButtons[row], GetLangString(u"IDS_RESET"));
        const ImageFile::MetadataModifyItem* item = m_list.item(row);
        CString text = item ? fieldTextOf(*item) : keepHint();
        // A Windows edit control breaks lines only at CR LF, so the values of multi-line items are
        // converted on the way in.
        m_fields[row].SetWindowText(row != 0 && ImageFile::kMetadataModMultiLine[row] ? withCrLf(text)
                                                                                      : text);
    }
    m_ok.Create(GetLangString(u"IDS_OK"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, start, this, IDOK);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, start, this,
                    IDCANCEL);
    m_cancel.SetFocus();
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    return 0;
}

void CMetadataEditDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    if (!m_cancel.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    setGlyphFont(m_glyphFont, m_glyphFontDpi, m->xDpi);
    const HFONT glyph = reinterpret_cast<HFONT>(m_glyphFont.get());
    for (CButtonDef* b : {&m_createButton, &m_manageButton, &m_resetButton})
        b->SetFont(glyph, 0);
    for (int row = 0; row < kMetadataModCount; ++row) {
        m_leftButtons[row].SetFont(glyph, 0);
        m_resetButtons[row].SetFont(glyph, 0);
    }
    const int g = m->Size(DPI_SIZE_GAP), margin = m->Size(DPI_SIZE_TEXT_PADDING),
              h = m->Size(DPI_SIZE_COMBO_HEIGHT), p = m->Size(DPI_SIZE_14);
    // The fields of several lines give up lines (they scroll their text) when the dialog would be
    // higher than its monitor's work area, down to one line each.
    int extraLines = 0;
    // The row table adds up to 22 lines for twelve rows, so 10 of them are extra lines that can be
    // given up.
    for (int row = 0; row < kMetadataModCount; ++row)
        extraLines += kRowLines[row] - 1;
    // The height with nothing given up: 22 field lines, the preset row and the button row make 24
    // control heights. There are 11 gaps between the rows and margins at the top, below the preset
    // row, above the buttons and at the bottom.
    const int full = 11 * g + 4 * margin + 24 * h;
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    // The difference between window and client height is the frame and title bar, which also have
    // to fit into the work area.
    const int room = CRect(WorkAreaOfWindow(m_hWnd)).Height() - (window.Height() - client.Height());
    // With h = 20 the extra lines want 200 pixels. If the full height is 60 over the room, 140
    // remain and H comes out equal to the room. At a shortage of 200 or more each field has one
    // line and H shrinks no further.
    const int extraRoom = std::clamp(extraLines * h - (full - room), 0, extraLines * h);
    const int W = ScaleByDpi(500, m->xDpi) + 2 * margin, H = full - extraLines * h + extraRoom;
    // A field's height: its first line, and its share of the room for the further lines.
    int linesBefore = 0;
    // Call it once per row and in row order, as linesBefore grows with each call. Taking
    // differences of running totals loses no pixel to rounding: 143 pixels over 10 lines give the
    // multi-line rows 28, 29, 57 and 29, again 143 in all.
    auto fieldHeight = [&](int row) {
        const int more = kRowLines[row] - 1;
        const int top = extraLines ? extraRoom * linesBefore / extraLines : 0;
        linesBefore += more;
        const int bottom = extraLines ? extraRoom * linesBefore / extraLines : 0;
        return h + bottom - top;
    };
    if (cx != W || cy != H) {
        SetDialogClientSizeOnMonitor(m_hWnd, W, H);
        return; // the resize lays out again
    }
    int L = FitWindowToText(&m_presetLabel, 0, 1, 0);
    for (CStaticDef& label : m_labels)
        L = std::max(L, FitWindowToText(&label, 0, 1, 0));

    int y = margin;
    m_presetLabel.MoveWindow(margin, y, L, h, 1);
    m_resetButton.MoveWindow(cx - margin - h, y, h, h, 1);
    m_manageButton.MoveWindow(cx - margin - 2 * h, y, h, h, 1);
    m_createButton.MoveWindow(cx - margin - 3 * h, y, h, h, 1);
    // For a drop-down combo the height includes the opened list, hence nine control heights.
    m_presetCombo.MoveWindow(margin + L + g, y, cx - margin - 3 * h - g - (margin + L + g), 9 * h, 1);

    draw::SizeU text{};
    if (draw::GdiFont* font = m->Font(5)) // a text line's height
        text.height = static_cast<uint32_t>(std::lround(font->metrics().height));
    // Stays between 1 and h, also when there is no font and the height is still 0.
    const int line = std::clamp(static_cast<int>(text.height), 1, h);
    y = 2 * margin + h;
    for (int row = 0; row < kMetadataModCount; ++row) {
        const int rowHeight = fieldHeight(row);
        m_resetButtons[row].MoveWindow(cx - margin - h, y, h, h, 1);
        m_leftButtons[row].MoveWindow(cx - margin - 2 * h, y, h, h, 1);
        const int fieldX = margin + L + g, fieldW = cx - margin - 2 * h - g - fieldX;
        // The capture time field has no border, so it is made one text line high and centred in
        // the row together with its label.
        if (row == 0) {
            m_labels[row].MoveWindow(margin, y + (h - line) / 2, L, line, 1);
            m_fields[row].MoveWindow(fieldX, y + (h - line) / 2, fieldW, line, 1);
        } else {
            m_labels[row].MoveWindow(margin, y, L, h, 1);
            m_fields[row].MoveWindow(fieldX, y, fieldW, rowHeight, 1);
        }
        y += rowHeight + g;
    }
    // The loop has added a gap after the last row as well; it is exchanged for the margin.
    y += margin - g;
    m_cancel.MoveWindow(cx - margin - p, y, p, h, 1);
    m_ok.MoveWindow(cx - margin - 2 * p - g, y, p, h, 1);
}

CString CMetadataEditDlg::FieldText(int row) const {
    CString text;
    m_fields[row].GetWindowText(text);
    return text;
}

bool CMetadataEditDlg::ShowsKeepHint(int row) const {
    return FieldText(row) == keepHint();
}

bool CMetadataEditDlg::ShowsDeleteHint(int row) const {
    return FieldText(row) == deleteHint();
}

// True for a row whose item would be removed on OK. An empty field counts too, since the delete
// hint is taken out while the user types.
bool CMetadataEditDlg::LabelMarked(int row) const {
    return FieldText(row).IsEmpty() || ShowsDeleteHint(row);
}

// Turns the field texts into modifications. It trims and interprets the texts itself, so the
// result does not depend on OnFieldKillFocus having run for the last field.
void CMetadataEditDlg::GetModifications(ImageFile::MetadataModifications& out) {
    // All items are cleared first, because rows with the keep hint are skipped below and would
    // otherwise keep what out held before.
    for (int row = 0; row < kMetadataModCount; ++row)
        out.item(row)->reset();
    const std::u16string keep = keepHint().str(), remove = deleteHint().str();
    for (int row = 0; row < kMetadataModCount; ++row) {
        std::u16string text = trimmed(FieldText(row).str());
        // The delete hint is turned into an empty text, so a shown hint and a field the user has
        // emptied take the same path to deleteTag.
        if (!text.empty() && text == remove)
            text.clear();
        if (text == keep)
            continue; // the photo's value stays
        out.item(row)->enabled = 1;
        // The summary in the field cannot be read back, so the settings come from the date dialog.
        // The field only decides whether they count.
        if (row == 0) {
            out.capTime()->settings = m_dateDlg.m_settings;
            continue;
        }
        ImageFile::MetadataModifyString* item = out.text(row);
        item->setText(text);
        // Asked after setText, so that text which comes out empty there also becomes a removal
        // instead of an empty value.
        if (item->isEmpty()) {
            item->deleteTag = 1;
            item->value->text.clear();
        }
    }
}

// Only applicable items of the preset are written; the other rows keep what they show, so presets
// applied one after another add up. m_list is not changed here but takes the values from the
// fields on OK.
bool CMetadataEditDlg::ApplyPresetValues(CMetadataEditPreset* preset) {
    if (!preset)
        return false;
    for (int row = 0; row < kMetadataModCount; ++row) {
        const ImageFile::MetadataModifyItem* item = preset->mods.item(row);
        if (!item || !item->isApplicable())
            continue;
        if (row == 0) {
            m_dateDlg.m_settings = preset->mods.capTime()->settings;
            ShowCaptureTimeSummary(m_dateDlg.m_settings);
            continue;
        }
        const CString text = fieldTextOf(*item);
        m_fields[row].SetWindowText(ImageFile::kMetadataModMultiLine[row] ? withCrLf(text) : text);
        m_labels[row].Invalidate(1);
    }
    return true;
}

// Settings that describe cannot put into words give the keep hint, which GetModifications then
// reads as no change to the capture time.
void CMetadataEditDlg::ShowCaptureTimeSummary(const ImageFile::CapTimeModify& settings) {
    std::u16string summary;
    m_fields[0].SetWindowText(settings.describe(summary) ? CString(summary) : keepHint());
}

void CMetadataEditDlg::SelectCustom() {
    // While a preset is being applied, the texts it sets come back here through OnFieldChange;
    // without this test they would move the combo off that preset.
    if (!Applying())
        m_presetCombo.SetCurSel(0);
}

void CMetadataEditDlg::OnOK() {
    // The fields must be read while their windows still exist, so this comes before the base call
    // that ends the dialog.
    GetModifications(m_list);
    ImageFile::GetMetadataModsHistory().recordModifications(m_list, false);
    CDialog::OnOK();
}

// Any edit makes the fields differ from the chosen preset, and it may change whether the row
// counts as a removal, so its label is redrawn.
void CMetadataEditDlg::OnFieldChange(UINT id) {
    SelectCustom();
    m_labels[id - IDC_FIRST_FIELD].Invalidate(1);
}

void CMetadataEditDlg::OnFieldSetFocus(UINT id) {
    const int row = static_cast<int>(id - IDC_FIRST_FIELD);
    // The empty field still means removal, and OnFieldKillFocus puts the hint back if nothing is
    // typed. Row 0 is left out as it takes no typing.
    if (row > 0 && ShowsDeleteHint(row))
        m_fields[row].SetWindowText(u""); // emptied for typing; the keep hint stays
}

void CMetadataEditDlg::OnFieldKillFocus(UINT id) {
    const int row = static_cast<int>(id - IDC_FIRST_FIELD);
    if (row <= 0)
        return;
    const CString shown = FieldText(row);
    if (shown == keepHint())
        return;
    // The scratch item brings the text into the form it will be stored in, so the user sees that
    // form on leaving the field while m_list stays untouched.
    ImageFile::MetadataModifyString* item = m_scratch.text(row);
    item->setText(shown.str());
    if (item->isEmpty()) {
        m_fields[row].SetWindowText(deleteHint());
    } else {
        const CString normalised =
            ImageFile::kMetadataModMultiLine[row] ? withCrLf(item->value->text) : CString(item->value->text);
        // Writing the same text again could raise a change message, and merely passing through the
        // field would then switch the combo to the custom entry.
        if (normalised != shown)
            m_fields[row].SetWindowText(normalised);
    }
    m_labels[row].Invalidate(1);
}

void CMetadataEditDlg::OnFieldMenu(UINT id) {
    const int row = static_cast<int>(id - IDC_FIRST_HISTORY);
    const std::list<std::u16string>& values = ImageFile::GetMetadataModsHistory().values(row);
    if (values.empty())
        return;
    CMenu menu;
    if (!menu.CreatePopupMenu())
        return;
    // Counting starts at 1 because TrackPopupMenu returns 0 when the menu is closed without a
    // choice. Command n is therefore value n - 1 of the list.
    UINT_PTR command = 1;
    for (const std::u16string& value : values)
        menu.AppendMenu(MF_STRING, command++, value.c_str());
    CRect button;
    m_leftButtons[row].GetWindowRect(&button);
    const UINT chosen = static_cast<UINT>(
        menu.TrackPopupMenu(TPM_VERPOSANIMATION | TPM_RETURNCMD, button.left, button.bottom, this));
    // Keeps the advance below inside the list.
    if (chosen == 0 || chosen > values.size())
        return;
    auto it = values.begin();
    std::advance(it, chosen - 1);
    m_fields[row].SetWindowText(ImageFile::kMetadataModMultiLine[row] ? withCrLf(*it) : CString(*it));
    // A Windows multi-line edit sends no EN_CHANGE for text set by the program, so the redraw and
    // the switch to the custom entry are done here and not left to OnFieldChange.
    m_labels[row].Invalidate(1);
    SelectCustom();
}

void CMetadataEditDlg::OnFieldReset(UINT id) {
    const int row = static_cast<int>(id - IDC_FIRST_RESET);
    m_fields[row].SetWindowText(keepHint());
    m_list.item(row)->reset();
    // The settings of row 0 live outside the field; without clearing them the date dialog would
    // open with the old change the next time.
    if (row == 0)
        m_dateDlg.m_settings.clear();
    else
        m_labels[row].Invalidate(1);
    SelectCustom();
}

void CMetadataEditDlg::OnReset() {
    for (int row = 0; row < kMetadataModCount; ++row) {
        m_list.item(row)->reset();
        m_fields[row].SetWindowText(keepHint());
        m_labels[row].Invalidate(1);
    }
}

void CMetadataEditDlg::OnEditCaptureTime() {
    // The date dialog writes its settings only on OK, so after Cancel the summary and the settings
    // still agree.
    if (m_dateDlg.DoModal() != IDOK)
        return;
    ShowCaptureTimeSummary(m_dateDlg.m_settings);
    // Keeps the working copy in step with the date dialog.
    m_scratch.capTime()->settings = m_dateDlg.m_settings;
    SelectCustom();
}

// Finds the row by its window handle and colours the text only if it is the delete hint, to set it
// apart from a typed value. A null result leaves the colours to the default handling.
HBRUSH CMetadataEditDlg::OnCtlColor(HDC dc, CWnd* control, UINT) {
    auto* gdi = reinterpret_cast<draw::GdiDc*>(dc);
    if (!gdi || !control)
        return nullptr;
    for (int row = 0; row < kMetadataModCount; ++row) {
        if (control->m_hWnd != m_fields[row].m_hWnd)
            continue;
        if (!ShowsDeleteHint(row))
            return nullptr;
        gdi->setTextColor(m_dpiContext.Theme()->ColorRef(2));
        gdi->setBkColor(GetSysColor(COLOR_WINDOW));
        // Tells the caller that the colours are set; the value is merely not null and is no brush
        // created here, so there is nothing to release.
        return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(1));
    }
    return nullptr;
}

// ---- the item choice of a new preset ----

BEGIN_MESSAGE_MAP(CMetaPresetCreateDlg, CBaseDialog)
afx::onControlRange(BN_CLICKED, IDC_FIRST_CHECK, IDC_FIRST_CHECK + 11, &CMetaPresetCreateDlg::OnCheck),
    afx::onControl(BN_CLICKED, IDC_CHECK_ALL, &CMetaPresetCreateDlg::OnCheckAll),
    afx::onControl(BN_CLICKED, IDC_CHECK_NONE, &CMetaPresetCreateDlg::OnCheckNone),
    END_MESSAGE_MAP()

        CMetaPresetCreateDlg::CMetaPresetCreateDlg(ImageFile::MetadataModifications& list, CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_list(list) {}

BOOL CMetaPresetCreateDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(GetLangString(u"IDS_CREATE_PRESET"));
    const CRect start(0, 0, 1, 1);
    bool anyValue = false;
    for (int row = 0; row < kMetadataModCount; ++row) {
        const ImageFile::MetadataModifyItem* item = m_list.item(row);
        // An item without a value has nothing to store in a preset, so its label, field and box
        // are all created disabled.
        const bool value = item && item->hasValue();
        anyValue = anyValue || value;
        const DWORD disabled = value ? 0 : WS_DISABLED;
        m_labels[row].Create(MetadataItemLabel(row), kDialogLabelStyle | disabled, start, this);
        const CString text = item ? fieldTextOf(*item) : keepHint();
        m_fields[row].CreateEx(0, WC_EDIT, u"",
                               kDialogChildStyle | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP |
                                   disabled,
                               start, this, IDC_FIELD);
        // A text of several lines shows its first line; the whole text is the field's tooltip.
        const int lf = text.Find(u'\n');
        m_fields[row].SetWindowText(lf >= 0 ? text.Left(lf) : text);
        if (lf >= 0)
            AddToolTip(&m_fields[row], text.GetString());
        m_checks[row].Create(u"", kDialogChildStyle | BS_AUTOCHECKBOX | WS_TABSTOP | disabled, start, this,
                             IDC_FIRST_CHECK + static_cast<UINT>(row));
        // The boxes start from the enabled marks already in the list, so the caller decides the
        // first choice.
        m_checks[row].SetCheck(value && item->enabled ? BST_CHECKED : BST_UNCHECKED);
    }
    m_checkAll.Create(GetLangString(u"IDS_CHECK_ALL"),
                      kDialogChildStyle | BS_NOTIFY | WS_TABSTOP | (anyValue ? 0 : WS_DISABLED), start, this,
                      IDC_CHECK_ALL);
    m_checkNone.Create(GetLangString(u"IDS_CHECK_NONE"),
                       kDialogChildStyle | BS_NOTIFY | WS_TABSTOP | (anyValue ? 0 : WS_DISABLED), start, this,
                       IDC_CHECK_NONE);
    m_ok.Create(GetLangString(u"IDS_OK"), kDialogChildStyle | BS_NOTIFY | WS_TABSTOP | BS_DEFPUSHBUTTON,
                start, this, IDOK);
    m_cancel.Create(GetLangString(u"IDS_CANCEL"), kDialogChildStyle | BS_NOTIFY | WS_TABSTOP, start, this,
                    IDCANCEL);
    UpdateOk();
    SendMessage(DM_SETDEFID, IDOK, 0);
    m_ok.SetFocus();
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());
    return 0;
}

// Takes its answer from the list and not from the boxes, so callers must write the enabled marks
// before they call it.
void CMetaPresetCreateDlg::UpdateOk() {
    m_ok.EnableWindow(m_list.isEnabled() ? 1 : 0);
}

void CMetaPresetCreateDlg::OnCheck(UINT id) {
    const int row = static_cast<int>(id - IDC_FIRST_CHECK);
    // Written straight into the caller's list; there is no copy to hand over on OK.
    m_list.item(row)->enabled = m_checks[row].GetCheck() == BST_CHECKED ? 1 : 0;
    UpdateOk();
}

void CMetaPresetCreateDlg::SetAll(bool on) {
    for (int row = 0; row < kMetadataModCount; ++row) {
        // Boxes of items without a value are disabled and passed over, so checking all never
        // enables an item that has nothing to store.
        if (!m_checks[row].IsWindowEnabled())
            continue;
        m_checks[row].SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
        m_list.item(row)->enabled = on ? 1 : 0;
    }
    UpdateOk();
}

void CMetaPresetCreateDlg::OnCheckAll() {
    SetAll(true);
}

void CMetaPresetCreateDlg::OnCheckNone() {
    SetAll(false);
}

void CMetaPresetCreateDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    if (!m_cancel.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int g = m->Size(DPI_SIZE_GAP), margin = m->Size(DPI_SIZE_TEXT_PADDING),
              h = m->Size(DPI_SIZE_COMBO_HEIGHT), p = m->Size(DPI_SIZE_14);
    const int box = GetSystemMetrics(SM_CXMENUCHECK);
    int labelWidth = 0;
    for (CStaticDef& label : m_labels)
        labelWidth = std::max(labelWidth, FitWindowToText(&label, 0, 1, 0));
    const int fieldWidth = CalcTextWidth(&m_fields[0], nullptr, nullptr, m->Size(DPI_SIZE_TEXT_PADDING));
    const int allWidth = std::max(p, FitWindowToTextPadded(&m_checkAll, 1)),
              noneWidth = std::max(p, FitWindowToTextPadded(&m_checkNone, 1));
    // The wider of two rows counts: the four buttons with three margins and two gaps, or label,
    // field and box with two gaps and two margins.
    const int W = std::max(3 * margin + 2 * p + 2 * g + allWidth + noneWidth,
                           box + fieldWidth + labelWidth + 2 * (g + margin));
    // Twelve item rows and the button row make 13 control heights, with 11 gaps between the items
    // and margins above, below and before the buttons.
    const int H = 3 * margin + 11 * g + 13 * h;
    if (cx != W || cy != H) {
        SetDialogClientSizeOnMonitor(m_hWnd, W, H);
        return; // the resize lays out again
    }
    int y = margin;
    for (int row = 0; row < kMetadataModCount; ++row) {
        m_labels[row].MoveWindow(margin, y, labelWidth, h, 1);
        const int fieldX = margin + labelWidth + g;
        m_fields[row].MoveWindow(fieldX, y, cx - margin - box - g - fieldX, h, 1);
        m_checks[row].MoveWindow(cx - margin - box, y, box, h, 1);
        y += h + g;
    }
    // Measured from the bottom edge, which spares taking back the gap the loop has added after the
    // last row.
    y = cy - margin - h;
    m_checkAll.MoveWindow(margin, y, allWidth, h, 1);
    m_checkNone.MoveWindow(margin + allWidth + g, y, noneWidth, h, 1);
    m_cancel.MoveWindow(cx - margin - p, y, p, h, 1);
    m_ok.MoveWindow(cx - margin - 2 * p - g, y, p, h, 1);
}

} // namespace PECTRL
