#pragma once
// The presets strip of the editor's right panel: a wide apply button dropping down the presets, and
// image buttons to create a preset, open the presets manage dialog and reset the adjustments. It works
// on any presets manager.

#include <string>

#include "controls/buttons/ImageButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/panels/Accordion.h"
#include "presetframework/AdjustmentPresets.h"

namespace PECTRL {

class CFixedPresetPanel : public CFixedHeightPanel {
public:
    enum : UINT { IDC_APPLY = 1000, IDC_CREATE, IDC_MANAGE, IDC_RESET };

    explicit CFixedPresetPanel(CAdjustmentPresetsManager* manager);

    /// The texts put before the create, manage and reset tooltips (the commands' shortcuts); null is
    /// empty.
    void SetStrings(LPCWSTR create, LPCWSTR manage, LPCWSTR reset);
    /// Enables the apply button when the manager holds at least one preset.
    void UpdateApplyButton();
    /// The apply menu's items: "* " or two blanks, then the name with "&" doubled, ids from 1.
    static std::vector<std::u16string> MenuTexts(const CAdjustmentPresetsManager& manager);

    int GetFixedHeight(DPI_METRICS* m) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    CPushButton& ApplyButton() { return m_apply; }

protected:
    LRESULT OnMsgButtonMenu(WPARAM, LPARAM);
    LRESULT OnMsgButtonMenuCommand(WPARAM, LPARAM);
    void OnCreatePreset();
    void OnManagePresets();
    void OnReset();
    DECLARE_MESSAGE_MAP()

private:
    CPushButton m_apply;
    CImagePushButton m_create{1}, m_manage{1}, m_reset{1};
    std::u16string m_createPrefix, m_managePrefix, m_resetPrefix;
    CAdjustmentPresetsManager* m_pManager;
};

} // namespace PECTRL
