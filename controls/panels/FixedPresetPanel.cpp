/*
 * Shows a one-row strip with a preset drop-down and three image buttons, and passes each command
 * on to a presets manager it does not own. The drop-down is filled each time the apply button asks
 * for its menu, and the chosen item comes back as a one-based position in the manager's list. No
 * preset data is kept here, so filling the menu and handling the choice both rely on the manager
 * listing presets in the same order. The tooltip prefixes have to be set before the window is
 * created, because they are read once during initialisation.
 */
#include "controls/panels/FixedPresetPanel.h"
#include "controls/window/BaseDialog.h"

#include <algorithm>

#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "windowsystem/mfc/AfxMenu.h"

namespace PECTRL {

namespace {} // namespace

BEGIN_MESSAGE_MAP(CFixedPresetPanel, CFixedHeightPanel)
afx::onMessage(WMP_BUTTON_MENU, &CFixedPresetPanel::OnMsgButtonMenu),
    afx::onMessage(WMP_BUTTON_MENU_COMMAND, &CFixedPresetPanel::OnMsgButtonMenuCommand),
    afx::onControl(BN_CLICKED, IDC_CREATE, &CFixedPresetPanel::OnCreatePreset),
    afx::onControl(BN_CLICKED, IDC_MANAGE, &CFixedPresetPanel::OnManagePresets),
    afx::onControl(BN_CLICKED, IDC_RESET, &CFixedPresetPanel::OnReset),
    END_MESSAGE_MAP()

        CFixedPresetPanel::CFixedPresetPanel(CAdjustmentPresetsManager* manager)
    : CFixedHeightPanel(0), m_pManager(manager) {}

void CFixedPresetPanel::SetStrings(LPCWSTR create, LPCWSTR manage, LPCWSTR reset) {
    m_createPrefix = create ? create : u"";
    m_managePrefix = manage ? manage : u"";
    m_resetPrefix = reset ? reset : u"";
}

// One combo height with a margin above and below, matching the row LayoutChildren places. Without
// metrics a plain 32 is returned.
int CFixedPresetPanel::GetFixedHeight(DPI_METRICS* m) {
    return m ? 2 * m->Size(DPI_SIZE_MARGIN) + m->Size(DPI_SIZE_COMBO_HEIGHT) : 32;
}

void CFixedPresetPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CFixedHeightPanel::LayoutChildren(cx, cy, m);
    // A layout can arrive before the buttons exist. The reset button is created last, so its
    // window implies the other three.
    if (!m_reset.m_hWnd)
        return;
    const int margin = m->Size(DPI_SIZE_MARGIN), s = m->Size(DPI_SIZE_COMBO_HEIGHT),
              g = m->Size(DPI_SIZE_GAP);
    // Placed from the right edge inwards. For a width of 300, margin 8, button size 24 and gap 4,
    // reset starts at 268, manage at 240 and create at 212; apply takes 8 to 208, one gap before
    // create.
    m_reset.MoveWindow(cx - margin - s, margin, s, s, 1);
    m_manage.MoveWindow(cx - margin - 2 * s - g, margin, s, s, 1);
    m_create.MoveWindow(cx - margin - 3 * s - 2 * g, margin, s, s, 1);
    // Held at zero because a narrow strip would otherwise give a negative width.
    m_apply.MoveWindow(margin, margin, std::max(0, cx - 2 * margin - 3 * s - 3 * g), s, 1);
}

BOOL CFixedPresetPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CFixedHeightPanel::OnInitWindow(m, theme))
        return 0;
    SetBkColorIndex(21);
    // A placeholder size; LayoutChildren gives the buttons their real rectangles.
    const CRect start(0, 0, 1, 1);
    if (!m_apply.Create(GetLangString(u"IDS_APPLY_PRESET"), start, this, IDC_APPLY) ||
        !m_create.Create(u"preset_create", start, this, IDC_CREATE) ||
        !m_manage.Create(u"preset_manage", start, this, IDC_MANAGE) ||
        !m_reset.Create(u"preset_reset", start, this, IDC_RESET))
        return 0;
    m_create.SetToolTipText((m_createPrefix + GetLangString(u"IDS_PRESETSPANEL_TOOLTIP_CREATE")).c_str());
    m_manage.SetToolTipText((m_managePrefix + GetLangString(u"IDS_MANAGE_PRESETS")).c_str());
    m_reset.SetToolTipText((m_resetPrefix + GetLangString(u"IDS_PRESETSPANEL_TOOLTIP_RESET")).c_str());
    m_apply.SetMenuButton(1);
    UpdateApplyButton();
    return 1;
}

// Within this class it runs only from OnInitWindow, so code that adds or removes presets has to
// call it to refresh the button.
void CFixedPresetPanel::UpdateApplyButton() {
    if (!m_hWnd || !m_apply.m_hWnd)
        return;
    m_apply.EnableWindow(m_pManager && m_pManager->presets && !m_pManager->presets->map.empty() ? 1 : 0);
}

void CFixedPresetPanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                               const THEME_COLORS* theme) {
    CFixedHeightPanel::OnDraw(dc, cx, cy, update, m, theme);
    const DRAW_HELPER_CONTEXT ctx{m->xDpi, m->yDpi, theme};
    DrawPanelFrameLines(ctx, dc, cx, cy, 19, 21);
}

std::vector<std::u16string> CFixedPresetPanel::MenuTexts(const CAdjustmentPresetsManager& manager) {
    std::vector<CAdjustmentPreset*> presets;
    manager.GetPresetList(presets);
    std::vector<std::u16string> texts;
    for (const CAdjustmentPreset* preset : presets) {
        // The default preset is marked in the text itself. A default preset named "Black & White"
        // becomes "* Black && White"; the others get two blanks instead of the star.
        std::u16string text = preset->id == manager.defaultPresetId ? u"* " : u"  ";
        for (char16_t c : preset->name) {
            text += c;
            if (c == u'&')
                text += u'&'; // shown as written, no mnemonic
        }
        texts.push_back(std::move(text));
    }
    return texts;
}

LRESULT CFixedPresetPanel::OnMsgButtonMenu(WPARAM, LPARAM lParam) {
    auto* menu = reinterpret_cast<CMenu*>(lParam);
    if (!menu || !m_pManager)
        return 0;
    MENUINFO info{};
    info.fMask = MIM_STYLE;
    // Drops the check mark column, since the star in the text already marks the default.
    info.dwStyle = MNS_NOCHECK;
    ::SetMenuInfo(menu->m_hMenu, &info);
    const std::vector<std::u16string> texts = MenuTexts(*m_pManager);
    // Ids start at 1 because the command handler treats 0 as no choice.
    for (size_t i = 0; i < texts.size(); ++i)
        menu->AppendMenu(MF_STRING, i + 1, texts[i].c_str());
    return 0;
}

LRESULT CFixedPresetPanel::OnMsgButtonMenuCommand(WPARAM wParam, LPARAM) {
    if (!m_pManager || wParam == 0)
        return 0;
    // The list is fetched afresh and the id turned back into an index, so id 3 applies presets[2].
    // An id beyond the current list is ignored.
    std::vector<CAdjustmentPreset*> presets;
    m_pManager->GetPresetList(presets);
    if (wParam <= presets.size())
        m_pManager->ApplyPreset(presets[wParam - 1]->id);
    return 0;
}

void CFixedPresetPanel::OnCreatePreset() {
    if (m_pManager)
        m_pManager->CreatePreset();
}

void CFixedPresetPanel::OnManagePresets() {
    if (!m_pManager)
        return;
    CPresetsManageDlg dialog(m_pManager, GetTopLevelParent());
    dialog.DoModal();
}

void CFixedPresetPanel::OnReset() {
    if (m_pManager)
        m_pManager->ResetAdjustments();
}

} // namespace PECTRL
