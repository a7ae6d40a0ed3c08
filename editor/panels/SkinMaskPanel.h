#pragma once
// The skin-mask panel, the first adjustment section of the right panel: the mask display, the
// skin-colour box (automatic or custom) in its two range selectors, the colour-picker buttons, the
// tolerance, feather and opacity sliders, the two check boxes and the way into the mask-refine mode.
// The colour logic is the skin-mask road's; the panel feeds it the selectors' drags, the picker
// buttons and the picker tools' notifications, and shows what it computes.
//
// UI thread only.

#include "controls/buttons/CheckButton.h"
#include "controls/buttons/ImageButton.h"
#include "editor/panels/SkinColorCtrl.h"
#include "editor/panels/SliderSubPanel.h"

/// The skin-mask panel (section bit 1).
class CSkinMaskPanel : public CSliderSubPanel {
public:
    /// Picker-tool notifications arrive as this message (wParam the code, lParam the data).
    static constexpr UINT kToolNotify = 11024;

    CSkinMaskPanel(LumidermaParam* record, ISkinMaskHost* app);
    ~CSkinMaskPanel() override;

    CSkinMaskRoad& MaskRoad() { return static_cast<CSkinMaskRoad&>(Road()); }
    /// Whether a colour-range control (the chroma plane or the lightness strip) of the panel is being
    /// dragged now (any thread: the navigator's overview reads it while it renders).
    static bool IsRangeDragged();

    int CalcHeight(PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void UpdateControls() override;

    /// The application's commands 207 (toggle), 208 (as 1010) and 209 (as 1011).
    void ToggleColorPicker();
    void OnColorPickerCommand(UINT id);

    PECTRL::CLabel m_showMaskLabel{0};
    PECTRL::CColorRadioButton m_maskColors[5];
    PECTRL::CLabel m_skinColorLabel{0};
    PECTRL::CTextRadioButton m_auto{1, 1};
    PECTRL::CTextRadioButton m_custom{1, 1};
    CSkinColorCtrlCD m_plane;
    CSkinColorCtrlL m_strip;
    PECTRL::CImagePushButton m_pickers[3] = {PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1),
                                             PECTRL::CImagePushButton(1)};
    std::vector<PECTRL::SLIDER_ROW> m_sliders;
    PECTRL::CTextCheckButton m_limitToBody{1};
    PECTRL::CTextCheckButton m_excludeFeatures{1};
    PECTRL::CTextPushButton m_refine{0, 0};
    PECTRL::CSplitLine m_lines[2] = {PECTRL::CSplitLine(0, 0, 0), PECTRL::CSplitLine(0, 0, 0)};

protected:
    void OnMaskColor(UINT id);
    void OnSkinColorMode(UINT id);
    void OnLimitToBody();
    void OnExcludeFeatures();
    void OnRefineSkinMask();
    LRESULT OnColorDragBegin(WPARAM, LPARAM);
    LRESULT OnColorDrag(WPARAM, LPARAM);
    LRESULT OnColorDragEnd(WPARAM, LPARAM);
    LRESULT OnToolNotify(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// The selectors show the road's box and sample markers, each painted at the other's middle.
    void SyncSelectors();
    /// The picker buttons show the road's selection.
    void SyncPickers();

    ISkinMaskHost* m_skinApp;
};
