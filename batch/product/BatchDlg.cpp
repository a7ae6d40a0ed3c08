// The product's batch page.
#include "batch/product/BatchDlg.h"

#include <algorithm>

#include "controls/dpi/DpiMetrics.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"

namespace PECTRL {

namespace {
// Entry i is the text of m_checks[i], whose control id is IDC_BATCH_AUTO_SKIN_COLOR + i, so the
// order must follow the ids.
const char16_t* const kCheckKeys[4] = {
    u"IDS_CREATEPRESETDLG_AUTO_SKIN_COLOR", u"IDS_SKINMASKPANEL_LIMIT_TO_BODY",
    u"IDS_SKINMASKPANEL_EXCLUDE_FEATURES", u"IDS_CREATEPRESETDLG_AUTO_PORTRAIT_SIZE"};

// Turns "Black & White" into "Black && White". ApplyPreset searches the effect list by text, so it
// must pass a name through here as well, or a name with an ampersand is not found.
std::u16string doubledAmpersands(const std::u16string& text) {
    std::u16string out;
    for (char16_t c : text) {
        out += c;
        if (c == u'&')
            out += u'&';
    }
    return out;
}
} // namespace

BEGIN_MESSAGE_MAP(CBatchDlg, CBatchProcessDlg)
afx::onControl(CBN_SELCHANGE, IDC_BATCH_EFFECT, &CBatchDlg::OnEffectSelected),
    afx::onCommandRange(IDC_BATCH_AUTO_SKIN_COLOR, IDC_BATCH_AUTO_PORTRAIT_SIZE, &CBatchDlg::OnEffectCheck),
    afx::onCommand(IDC_BATCH_START, &CBatchDlg::OnStartPage),
    END_MESSAGE_MAP()

        CBatchDlg::CBatchDlg(CWnd* parent, BATCH_PAGE_APP app)
    : CBatchProcessDlg(255, 43, false, parent), m_app(std::move(app)), m_presetsUI(this) {
    m_pParams = std::make_unique<CLMBatchParams>();
    // A plain pointer to the object m_pParams owns; it has to be set again if m_pParams is ever
    // replaced.
    m_run.params = m_pParams.get();
    m_pProcessor = &m_processor;
    m_presets = std::make_unique<CLMBatchPresetsManager>(this);
    m_presets->SetUI(&m_presetsUI);
    m_pPresetsManager = m_presets.get();
}

CBatchDlg::~CBatchDlg() = default;

void CBatchDlg::LoadBatchPresets(const std::u16string& folder) {
    m_presets->LoadPresets(&folder);
}

void CBatchDlg::CreateExtraControls() {
    const CRect start(0, 0, 1, 1);
    m_effectLabel.Create(GetLangString(u"IDS_PRESET"), kPlainChildStyle | SS_LEFT | SS_CENTERIMAGE, start,
                         this);
    // There is no CBS_SORT here: the rows must keep the order they are added in, because
    // m_effectIds is matched to them by index.
    m_effect.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(0, 0, 1, 200), this,
                    IDC_BATCH_EFFECT);
    for (int i = 0; i < 4; ++i)
        m_checks[i].Create(GetLangString(kCheckKeys[i]), kPlainChildStyle | WS_TABSTOP | BS_AUTOCHECKBOX,
                           start, this, UINT(IDC_BATCH_AUTO_SKIN_COLOR + i));
    m_effectGroup.Create(GetLangString(u"IDS_EFFECT"), kPlainChildStyle | BS_GROUPBOX, start, this, 0xFFFF);

    m_effectIds.clear();
    std::vector<CAdjustmentPreset*> presets;
    if (m_app.adjustmentPresets)
        m_app.adjustmentPresets->GetPresetList(presets);
    m_effect.SetRedraw(0);
    CString current;
    current.Format(u"<%s>", GetLangString(u"IDS_CURRENT_SETTINGS"));
    m_effect.AddString(current);
    // The nil id stands for row 0, the current settings, and keeps m_effectIds[i] the id of row i.
    m_effectIds.push_back(UniqueID());
    for (CAdjustmentPreset* preset : presets) {
        m_effect.AddString(doubledAmpersands(preset->name).c_str());
        m_effectIds.push_back(preset->id);
    }
    m_effect.SetRedraw(1);
    CLMBatchParams& p = LMParams();
    // With a photo open the stored preset id is dropped, so the page starts on the editor's
    // current settings.
    if (m_app.hasOpenPhoto && m_app.hasOpenPhoto())
        p.adjustmentPresetId = UniqueID();
    // Stays 0 when the stored id is not listed; ApplyEffectSelection then overwrites that id with
    // the nil id.
    int selected = 0;
    if (!p.adjustmentPresetId.isNullID())
        for (size_t i = 1; i < m_effectIds.size(); ++i)
            if (m_effectIds[i] == p.adjustmentPresetId)
                selected = int(i);
    m_effect.SetCurSel(selected);
    // SetCurSel sends no CBN_SELCHANGE, so the selection has to be applied by hand.
    ApplyEffectSelection();
}

// Rebuilds the processor's record from the selected row and then sets the four boxes from the
// record, so switches the user changed before are replaced.
void CBatchDlg::ApplyEffectSelection() {
    LumidermaParam& record = m_processor.param;
    record.reset();
    CLMBatchParams& p = LMParams();
    // GetCurSel gives -1 when nothing is selected, which counts as row 0.
    const int at = std::max(0, m_effect.GetCurSel());
    const CPreset* preset = nullptr;
    if (at > 0 && size_t(at) < m_effectIds.size()) {
        p.adjustmentPresetId = m_effectIds[size_t(at)];
        if (m_app.adjustmentPresets)
            preset = dynamic_cast<const CPreset*>(m_app.adjustmentPresets->FindPreset(p.adjustmentPresetId));
    } else {
        p.adjustmentPresetId = UniqueID();
    }
    // A listed preset that is no longer found, or is not a CPreset, leaves the record as reset()
    // made it instead of taking the current settings.
    if (at == 0 || preset)
        selectBatchAdjustments(record, preset,
                               m_app.currentSettings ? *m_app.currentSettings : m_defaultSettings);
    m_checks[0].SetCheck(record.skinMask.auto_ ? BST_CHECKED : BST_UNCHECKED);
    m_checks[1].SetCheck(record.skinMask.restrict_to_body ? BST_CHECKED : BST_UNCHECKED);
    m_checks[2].SetCheck(record.skinMask.exclude_features ? BST_CHECKED : BST_UNCHECKED);
    m_checks[3].SetCheck(record.skinDetails.auto_portrait_size ? BST_CHECKED : BST_UNCHECKED);
    const bool mask = (record.sectionFlags & LumidermaParam::kSkinMask) != 0;
    const bool details = (record.sectionFlags & LumidermaParam::kSkinDetails) != 0;
    for (int i = 0; i < 3; ++i)
        m_checks[i].EnableWindow(mask);
    m_checks[3].EnableWindow(details);
    ApplyCustomRule();
}

void CBatchDlg::OnEffectSelected() {
    ApplyEffectSelection();
}

// Changes the record alone; the preset the value came from is not touched, and the next
// ApplyEffectSelection replaces the change.
void CBatchDlg::OnEffectCheck(UINT id) {
    LumidermaParam& record = m_processor.param;
    const bool on = m_checks[id - IDC_BATCH_AUTO_SKIN_COLOR].GetCheck() == BST_CHECKED;
    switch (id) {
    case IDC_BATCH_AUTO_SKIN_COLOR:
        record.skinMask.auto_ = on;
        break;
    case IDC_BATCH_LIMIT_TO_BODY:
        record.skinMask.restrict_to_body = on;
        break;
    case IDC_BATCH_EXCLUDE_FEATURES:
        record.skinMask.exclude_features = on;
        break;
    default:
        record.skinDetails.auto_portrait_size = on;
        break;
    }
}

void CBatchDlg::OnStartPage() {
    // Must be stored before OnStartBatch, since Process copies this record for each photo it
    // retouches.
    m_processor.param.skinMask.auto_ = m_checks[0].GetCheck() == BST_CHECKED;
    m_processor.param.skinDetails.auto_portrait_size = m_checks[3].GetCheck() == BST_CHECKED;
    OnStartBatch();
}

bool CBatchDlg::ApplyPreset(CBatchPreset* preset) {
    if (!CBatchProcessDlg::ApplyPreset(preset))
        return false;
    // Before the controls exist the parameters are enough: CreateExtraControls selects the row
    // from the stored id later.
    if (!m_effect.m_hWnd)
        return true;
    const UniqueID& id = LMParams().adjustmentPresetId;
    if (id.isNullID()) {
        m_effect.SetCurSel(0);
    } else {
        const bool listed = std::find(m_effectIds.begin(), m_effectIds.end(), id) != m_effectIds.end();
        CAdjustmentPreset* found =
            listed && m_app.adjustmentPresets ? m_app.adjustmentPresets->FindPreset(id) : nullptr;
        // An effect that is not in the list leaves the row, the record and the boxes as they are,
        // and the batch preset still counts as applied.
        if (!found || m_effect.SelectString(0, doubledAmpersands(found->name).c_str()) < 0)
            return true;
    }
    ApplyEffectSelection();
    return true;
}

void CBatchDlg::GetLayoutGroups(std::vector<CWnd*>& groups) {
    groups.push_back(&m_effectGroup);
}

// Places the group at m_extraLeft and m_extraTop with m_extraWidth, not by the arguments, and
// returns the y of its lower edge, or 0 before the controls exist.
int CBatchDlg::LayoutExtraControls(int, int, DPI_METRICS* m) {
    if (!m_effectGroup.m_hWnd)
        return 0;
    const int M = m->Size(DPI_SIZE_MARGIN), G = m->Size(DPI_SIZE_SPACING), R = m->Size(DPI_SIZE_COMBO_HEIGHT),
              C = m->Size(DPI_SIZE_ITEM_HEIGHT);
    const int left = m_extraLeft, top = m_extraTop, width = m_extraWidth;
    const int row0 = top + C + G;
    const int labelWidth = CalcTextWidth(&m_effectLabel, nullptr, nullptr, 0);
    const int listX = left + M + labelWidth + G;
    m_effectLabel.MoveWindow(left + M, row0, labelWidth, R, 1);
    // The height given to a drop-down list includes its opened part, hence ten rows.
    m_effect.MoveWindow(listX, row0, left + width - M - listX, 10 * R, 1);
    auto checkWidth = [&](CButton& b) { return CalcTextWidth(&b, nullptr, nullptr, 0) + R; };
    for (int i = 0; i < 3; ++i) {
        const int y = row0 + (i + 1) * (R + G);
        m_checks[i].MoveWindow(left + M, y, std::min(checkWidth(m_checks[i]), width - 2 * M), R, 1);
    }
    // The portrait-size box stands beside the first of the three boxes it fits beside, at the list's
    // left edge or just after that box; a text too long for any of those rows gets a row of its own.
    const int portraitWidth = checkWidth(m_checks[3]), right = left + width - M;
    int portraitRow = 3, portraitX = left + M;
    for (int i = 0; i < 3; ++i) {
        // With listX 120, left + M 10, a box 150 wide and G 6, x is max(120, 166) = 166; a
        // portrait box 200 wide then ends at 366 and fits if `right` is at least that.
        const int x = std::max(listX, left + M + checkWidth(m_checks[i]) + G);
        if (x + portraitWidth <= right) {
            portraitRow = i;
            portraitX = x;
            break;
        }
    }
    m_checks[3].MoveWindow(portraitX, row0 + (portraitRow + 1) * (R + G),
                           std::max(1, std::min(portraitWidth, right - portraitX)), R, 1);
    // The list row and three box rows, plus one when the portrait box stands alone. With R 24, G 6
    // and M 8, four rows need 4 * 24 + 3 * 6 + 8 = 122 pixels below row0 and five need 152.
    const int rows = portraitRow == 3 ? 5 : 4;
    const int bottom = row0 + rows * R + (rows - 1) * G + M;
    m_effectGroup.MoveWindow(left, top, width, bottom - top, 1);
    return bottom;
}

} // namespace PECTRL
