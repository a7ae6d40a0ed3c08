#pragma once
// The refine skin mask panel, shown while the mask-refine mode is on: which refine mask the pair brush
// paints (add or exclude), brush or eraser, size, feather, flow and opacity, the auto mask, Reset, Clear
// and Soften edge of the painted mask, the painted-area display, and Apply or Cancel. It is the notify
// window of the application's pair brush: it mirrors the brush's settings (the tool tells it through
// message 11024), keeps the canvas before each stroke through the host, and writes slider changes back
// into the tool, which rebuilds its cursor. Escape over the image cancels the mode. The application's
// refine operations are reached through IRefineHost.
//
// UI thread only.

#include <vector>

#include "controls/buttons/CheckButton.h"
#include "controls/panels/SubPanel.h"
#include "controls/rows/ControlRows.h"
#include "display/tools/BrushTool.h"

/// The application's side of the refine mode; every default does nothing.
class IRefineHost {
public:
    virtual ~IRefineHost() = default;
    /// 1 paints the add mask (canvas 0), 0 the exclude mask (canvas 1).
    virtual void SetRefineTarget(int /*target*/) {}
    virtual int RefineTarget() { return 1; }
    /// A stroke begins: the canvas is kept as the one-step undo state.
    virtual void StoreRefineMask() {}
    /// Reset (1005): the mask the photo had when the mode began goes back into the canvas.
    virtual void ClearRefineMask() {}
    /// Clear (1006): the canvas is kept as the undo state and emptied.
    virtual void ApplyRefineMask() {}
    /// Soften edge (1007): the canvas is kept and replaced by a blurred copy.
    virtual void SmoothRefineMask() {}
    /// The display of the painted area.
    virtual void SetRefineAutoMask(bool /*show*/) {}
    virtual bool ShowPaintedArea() { return false; }
    /// Ends the mode keeping (1) or discarding (0) the painted masks.
    virtual void RefreshResult(int /*keep*/) {}
};

class CRefineSkinMaskPanel : public PECTRL::CSubPanel {
public:
    /// Tool notifications arrive as this message (wParam the code).
    static constexpr UINT kToolNotify = 11024;
    /// The notification of a refine brush whose Escape key was pressed over the image: cancel the mode.
    static constexpr WPARAM kNotifyEscape = 105;

    /// `brush` is the application's pair brush (null: none); neither is owned. The panel becomes the
    /// brush's notify window when its window is created, and stops being it when destroyed.
    CRefineSkinMaskPanel(IRefineHost* app, PECTRL::IMGWND_TOOL::CPairBrushTool* brush);
    ~CRefineSkinMaskPanel() override;

    PECTRL::IMGWND_TOOL::CPairBrushTool* Brush() const { return m_brush; }

    /// Re-layout, the target radio, the brush's settings and the painted-area box.
    void Refresh() override;
    /// Copies the brush's settings into the controls.
    virtual void UpdateControls();
    virtual int CalcHeight(PECTRL::DPI_METRICS* m);
    int GetHeightFor(PECTRL::DPI_METRICS* m) override { return CalcHeight(m); }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    PECTRL::CTextRadioButton m_expand{1, 1};
    PECTRL::CTextRadioButton m_exclude{1, 1};
    PECTRL::CTextRadioButton m_brushRadio{1, 1};
    PECTRL::CTextRadioButton m_eraserRadio{1, 1};
    std::vector<PECTRL::SLIDER_ROW> m_sliders;
    PECTRL::CTextCheckButton m_autoMask{0};
    PECTRL::CTextPushButton m_reset{1, 1};
    PECTRL::CTextPushButton m_clear{1, 1};
    PECTRL::CTextPushButton m_soften{1, 1};
    PECTRL::CTextCheckButton m_showPainted{1};
    PECTRL::CSplitLine m_lines[2] = {PECTRL::CSplitLine(0, 0, 0), PECTRL::CSplitLine(0, 0, 0)};

protected:
    LRESULT OnToolNotify(WPARAM, LPARAM);
    LRESULT OnMsgHScroll(WPARAM, LPARAM);
    void OnTarget(UINT id);
    void OnBrush();
    void OnEraser();
    void OnAutoMask();
    void OnResetMask();
    void OnClearMask();
    void OnSoftenEdge();
    void OnShowPainted();
    void OnApply();
    void OnCancelMode();
    DECLARE_MESSAGE_MAP()

private:
    IRefineHost* m_app;
    PECTRL::IMGWND_TOOL::CPairBrushTool* m_brush;
    int32_t m_updating = 0;
};
