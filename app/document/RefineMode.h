#pragma once
// The refine-mask mode of the document: the user paints the add and erase refine masks with the pair
// brush on the main image window while it shows the skin mask instead of the retouched result. Entering
// and leaving the mode, the refine panel's operations, the one-step stroke backups behind undo and redo,
// and the render callback that draws the mask while painting. The canvases live in the brush tool from
// Enter to Leave; the document's refine masks change only when the mode is left with apply.
//
// UI thread only, except the render callback (the main image window's render thread).

#include <vector>

#include "display/imagewnd/ImageWnd.h"
#include "display/tools/BrushTool.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "image/model/CSelectedRegion.h"

class CLumidermaDocument;

/// The region scaled by the factor (method 5); empty when it cannot be.
CSelectedRegion scaledRegionOf(const CSelectedRegion& region, double scale);
/// The skin-mask region over the rectangle of an image of `size` with the refine masks applied: the
/// exclusions (feature masks) and the erase mask lower it, the add mask raises it; the region's own
/// mask when there is nothing to apply or the combination fails.
XImageMask refinedSkinMask(const __XSizeI& size, const __XRectI& rect, const CSelectedRegion& region,
                           std::vector<XImageMask> excludes, const CSelectedRegion& add,
                           const CSelectedRegion& erase);

/// The application's refine brush: the pair brush whose Escape over the image, while no stroke runs,
/// tells its notify window (the refine panel) to cancel the mode.
class CRefineBrushTool : public PECTRL::IMGWND_TOOL::CPairBrushTool {
public:
    explicit CRefineBrushTool(int canvasCount) : CPairBrushTool(canvasCount) {}
    BOOL OnKeyDown(UINT key, UINT repeat, UINT flags) override;
};

class CRefineMode : public IRefineHost {
public:
    explicit CRefineMode(CLumidermaDocument& document);

    /// The application's pair brush (not owned; two canvases: 0 add, 1 erase). Without one the mode
    /// cannot be entered.
    void SetBrushTool(PECTRL::IMGWND_TOOL::CPairBrushTool* brush) { m_brush = brush; }
    PECTRL::IMGWND_TOOL::CPairBrushTool* BrushTool() const { return m_brush; }

    bool IsOn() const { return m_on; }
    /// 1 the add mask is painted (canvas 0), 0 the erase mask (canvas 1).
    int Target() const { return m_target; }
    bool IsShowingPaintedArea() const { return m_showPainted; }

    /// Enters the mode (nothing when on or without an open photo or a brush tool).
    void Enter();
    /// Leaves the mode; with `apply` the painted canvases become the document's refine masks.
    void Leave(bool apply);
    /// Makes `target` (1 add, 0 erase) the painted mask.
    void SetTarget(int target);
    void ToggleTarget() { SetTarget(m_target == 1 ? 0 : 1); }
    /// A stroke begins: the current canvas is kept as the target's backup.
    void StrokeBegins();
    /// In the mode, whether the current target's backup holds a mask (undo and redo available).
    bool IsBrushHistoryAvailable() const;
    /// Undo and redo in the mode: the canvas and the backup change places; false without a backup.
    bool SwapWithBackup();
    /// The current canvas gets the document's mask back; no backup afterwards.
    void ResetCanvas();
    /// The current canvas is kept as the backup and emptied.
    void ClearCanvas();
    /// The current canvas is kept as the backup and replaced by its blurred copy.
    void SoftenCanvas();
    void SetShowPaintedArea(bool show);

    /// The blur radius of Soften for an image whose smaller side is `shortSide`: max(4, 0.004 x side).
    static double SoftenRadius(int64_t shortSide);

    /// Draws the mask of the rectangle (x, y, destination size) of `source` at `scale` over the destination.
    bool Render(CImageDataInfo& destination, const CImageDataInfo& source, double scale, int32_t x, int32_t y,
                bool wholePass);
    /// The render callback the main image window calls in the mode (it reaches the current document).
    static int RenderCallback(PECTRL::CImageWnd* window, CImageDataInfo* destination,
                              const CImageDataInfo* source, double scale, int x, int y,
                              const CImageDataInfo* fullSource);
    /// Scales the mode's skin-mask region to a display scale below 1 (the preparation callback's part).
    void PrepareScale(double scale);

    /// The skin-mask region the mode shows, at full size.
    const CSelectedRegion& SkinRegion() const { return m_skinRegion; }
    /// The backup of a canvas (0 add, 1 erase).
    const CSelectedRegion& Backup(int canvas) const { return m_backups[canvas == 0 ? 0 : 1]; }

    // ---- IRefineHost (the refine panel) ----
    void SetRefineTarget(int target) override { SetTarget(target); }
    int RefineTarget() override { return m_target; }
    void StoreRefineMask() override { StrokeBegins(); }
    void ClearRefineMask() override { ResetCanvas(); }
    void ApplyRefineMask() override { ClearCanvas(); }
    void SmoothRefineMask() override { SoftenCanvas(); }
    void SetRefineAutoMask(bool show) override { SetShowPaintedArea(show); }
    bool ShowPaintedArea() override { return m_showPainted; }
    void RefreshResult(int keep) override { Leave(keep != 0); }

private:
    int CurrentCanvas() const { return m_target == 1 ? 0 : 1; }
    void LoadCanvases();

    CLumidermaDocument& m_document;
    PECTRL::IMGWND_TOOL::CPairBrushTool* m_brush = nullptr;
    bool m_on = false;
    int m_target = 1;
    bool m_showPainted = false;
    CSelectedRegion m_skinRegion, m_previewSkinRegion;
    CSelectedRegion m_backups[2];
};
