#pragma once
// The three plain slider panels of the right panel: skin details (smoothing and the portrait size with
// its gauge), skin imperfections (eye bags and even skin tone) and skin tone. Everything a slider does
// is the road's; each panel creates and places its controls and adds its own buttons.
//
// UI thread only.

#include "controls/buttons/CheckButton.h"
#include "editor/panels/PortraitSizeCtrl.h"
#include "editor/panels/SliderSubPanel.h"

/// Smoothing and portrait size (section bit 2).
class CSkinDetailsPanel : public CSliderSubPanel {
public:
    CSkinDetailsPanel(LumidermaParam* record, IAdjustmentHost* app);
    ~CSkinDetailsPanel() override;

    int CalcHeight(PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void UpdateControls() override;

    /// 1000 automatic, 1001 custom portrait size.
    void OnPortraitSizeMode(UINT id);

    PECTRL::CLabel m_heading{0};
    std::vector<PECTRL::SLIDER_ROW> m_sliders;
    CPortraitSizeCtrl m_gauge;
    PECTRL::CTextRadioButton m_auto{1, 1};
    PECTRL::CTextRadioButton m_custom{1, 1};
    PECTRL::CSplitLine m_lines[2] = {PECTRL::CSplitLine(0, 0, 0), PECTRL::CSplitLine(0, 0, 0)};

protected:
    DECLARE_MESSAGE_MAP()
};

/// Eye bags and even skin tone (section bit 4).
class CSkinImperfectPanel : public CSliderSubPanel {
public:
    CSkinImperfectPanel(LumidermaParam* record, IAdjustmentHost* app);
    ~CSkinImperfectPanel() override;

    int CalcHeight(PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void UpdateControls() override;

    PECTRL::CLabel m_headings[2] = {PECTRL::CLabel(0), PECTRL::CLabel(0)};
    std::vector<PECTRL::SLIDER_ROW> m_sliders;
    PECTRL::CSplitLine m_lines[2] = {PECTRL::CSplitLine(0, 0, 0), PECTRL::CSplitLine(0, 0, 0)};
};

/// Hue, saturation, brightness, contrast, shadows and highlights (section bit 8).
class CSkinTonePanel : public CSliderSubPanel {
public:
    CSkinTonePanel(LumidermaParam* record, IAdjustmentHost* app);
    ~CSkinTonePanel() override;

    int CalcHeight(PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void UpdateControls() override;

    /// The check box 1000: the tone follows the skin mask or not.
    void OnUseSkinMask();

    std::vector<PECTRL::SLIDER_ROW> m_sliders;
    PECTRL::CTextCheckButton m_useMask{1};
    PECTRL::CSplitLine m_line{0, 0, 0};

protected:
    DECLARE_MESSAGE_MAP()
};
