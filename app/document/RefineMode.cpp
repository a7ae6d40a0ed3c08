/*
 * Runs the editing mode in which the user paints what is added to or erased from the skin mask.
 * Entering builds the feathered skin region of the whole photo and loads the document's two refine
 * masks into the brush canvases, with index 0 for add and index 1 for erase throughout. While the
 * mode is on, the window draws through Render, which combines skin region, canvases, feature masks
 * and selection at the view's scale. One backup per canvas serves the brush undo and also tells
 * Leave which canvases to write back. Leaving stores those canvases when applied, then returns the
 * window to the document's main render callback.
 */
#include "app/document/RefineMode.h"

#include <algorithm>
#include <mutex>

#include "app/document/LumidermaDocument.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/render/RenderCore.h"
#include "retouch/skin/SkinColorMask.h"

using PECTRL::IMGWND_TOOL::CPairBrushTool;

namespace {

// An unusable region is how "no mask" is expressed here; a default-constructed CSelectedRegion
// serves as that value.
bool refineUsable(const CSelectedRegion& region) {
    return region.mask().isUsable();
}

/// A copy of a region with pixels of its own (a plain copy shares them).
CSelectedRegion ownCopyOf(const CSelectedRegion& region) {
    CSelectedRegion copy;
    if (refineUsable(region))
        CSelectedRegion::SetMaskImage(copy, {region.left(), region.top()},
                                      const_cast<CSelectedRegionMask&>(region.mask()), false);
    return copy;
}

} // namespace

// An unusable input or a failed scaling both give an empty region, so callers test only the
// result.
CSelectedRegion scaledRegionOf(const CSelectedRegion& region, double scale) {
    CSelectedRegion scaled;
    if (refineUsable(region) && !CSelectedRegion::ScaleUniform(region, scaled, scale, 5))
        scaled = CSelectedRegion();
    return scaled;
}

// `excludes` is taken by value because the erase mask is appended to it; the add mask goes in as
// the only include. An empty combination falls back to the plain skin region.
XImageMask refinedSkinMask(const __XSizeI& size, const __XRectI& rect, const CSelectedRegion& region,
                           std::vector<XImageMask> excludes, const CSelectedRegion& add,
                           const CSelectedRegion& erase) {
    if (refineUsable(erase))
        excludes.push_back(erase.placedMask());
    std::vector<XImageMask> includes;
    if (refineUsable(add))
        includes.push_back(add.placedMask());
    XImageMask combined = applyIncludeExcludeToMask(size, rect, region.placedMask(), includes, excludes);
    return combined.isEmpty() ? region.placedMask() : combined;
}

// Escape is passed to the panel only between strokes; during a stroke the base class gets it like
// other keys.
BOOL CRefineBrushTool::OnKeyDown(UINT key, UINT repeat, UINT flags) {
    if (key != VK_ESCAPE || IsPainting())
        return CPairBrushTool::OnKeyDown(key, repeat, flags);
    Notify(CRefineSkinMaskPanel::kNotifyEscape, 0);
    return 1;
}

CRefineMode::CRefineMode(CLumidermaDocument& document) : m_document(document) {}

// Softening scales with the image but never drops below 4 pixels: a short side of 4000 gives 16,
// while 600 would give 2.4 and is raised to 4. The two meet at 1000.
double CRefineMode::SoftenRadius(int64_t shortSide) {
    return std::max(4.0, 0.004 * static_cast<double>(shortSide));
}

// Does nothing when already in the mode, without a brush or without a photo.
void CRefineMode::Enter() {
    if (m_on || !m_brush || !m_document.HasImage())
        return;
    m_on = true;
    // The brush paints into the document's refine masks themselves.
    m_document.RenderInputsChanged();
    IDocumentHost& host = m_document.Host();
    // Through the document, so that it knows the pickers are off (the navigator's mask preview ends).
    m_document.RemoveColorPickerTools();
    host.RebuildAccelerators();
    // Regions left from an earlier session are dropped. Empty backups mean that there is no stroke
    // to undo and that Leave has nothing to write back.
    m_skinRegion = CSelectedRegion();
    m_previewSkinRegion = CSelectedRegion();
    m_backups[0] = m_backups[1] = CSelectedRegion();
    m_document.m_previewRefine = RefineMasks();

    host.ShowWaitCursor(true);
    const CImageDataInfo& working = m_document.m_working;
    // The record is copied under its lock and the lock released at the end of the lambda, so the
    // slow mask work below doesn't hold it.
    const LumidermaParam param = [&] {
        std::lock_guard<std::mutex> hold(m_document.Params().mutex);
        return LumidermaParam(m_document.Params());
    }();
    const XImageMask selection =
        refineUsable(m_document.m_selection) ? m_document.m_selection.placedMask() : XImageMask();
    if (createSkinMaskRegion(m_skinRegion, working, 0, 0, static_cast<int32_t>(working.width()),
                             static_cast<int32_t>(working.height()), param.skinMask,
                             m_document.m_analysis.bodyMask, selection) &&
        param.skinMask.feather > 0) {
        // The radius is computed for the full-size photo, so feathering must come before the
        // reduced copy is made; that copy then carries the feather in proportion.
        const RetouchRadii radii =
            computeRetouchRadii(working.width(), working.height(), param.skinMask, param.skinDetails);
        m_skinRegion.Feather(radii.featherRadius, false);
    }
    const double scale = host.DisplayScale();
    if (scale < 1)
        m_previewSkinRegion = scaledRegionOf(m_skinRegion, scale);

    host.SetRefineView(true, &CRefineMode::RenderCallback);
    m_brush->UseBrush();
    LoadCanvases();
    host.SetRefinePanels(true);
    host.ShowWaitCursor(false);
}

// With canvas 0 current, for example, the erase mask goes into canvas 1 first and the add mask
// into canvas 0 after it.
void CRefineMode::LoadCanvases() {
    // The target's canvas is loaded last, so that it is the selected one.
    const int current = CurrentCanvas();
    const int other = 1 - current;
    const CSelectedRegion* masks[2] = {&m_document.m_refine.add, &m_document.m_refine.erase};
    m_brush->SelectCanvas(other);
    m_brush->SetCanvasImage(masks[other], 0);
    m_brush->SelectCanvas(current);
    // The view was drawn when the brush was attached, before the canvases held the masks.
    m_brush->SetCanvasImage(masks[current], 1);
}

void CRefineMode::Leave(bool apply) {
    if (!m_on)
        return;
    // Must be read before the backups are cleared below: a usable backup is the sign that a canvas
    // was edited.
    const bool painted[2] = {refineUsable(m_backups[0]), refineUsable(m_backups[1])};
    m_skinRegion = CSelectedRegion();
    m_previewSkinRegion = CSelectedRegion();
    m_backups[0] = m_backups[1] = CSelectedRegion();
    IDocumentHost& host = m_document.Host();

    if (apply && m_brush) {
        bool taken = false;
        CSelectedRegion* masks[2] = {&m_document.m_refine.add, &m_document.m_refine.erase};
        for (int i = 0; i < 2; ++i) {
            const CSelectedRegion* canvas = painted[i] ? m_brush->GetCanvasMask(0, i) : nullptr;
            if (!canvas)
                continue;
            // Trimming works on a separate copy, since a plain copy would share its pixels with
            // the brush's canvas. When trimming fails, the document keeps its previous mask.
            CSelectedRegion mask = ownCopyOf(*canvas);
            if (!mask.TrimToBounds())
                continue;
            *masks[i] = mask;
            taken = true;
        }
        // Add and erase together make one history step, taken after both masks are in place. The
        // raised change count makes closing the document store the masks in their cache.
        if (taken) {
            ++m_document.m_refineChanges;
            m_document.RefineMasksApplied();
            m_document.RefreshNavigator(nullptr);
        }
    }
    // Enter emptied these preview masks, so they are rebuilt whether the edit was applied or
    // cancelled. At a scale of 1 or more they stay empty and the full-size masks serve.
    const double scale = host.DisplayScale();
    if (scale < 1) {
        m_document.m_previewRefine.add = scaledRegionOf(m_document.m_refine.add, scale);
        m_document.m_previewRefine.erase = scaledRegionOf(m_document.m_refine.erase, scale);
    }
    m_on = false;
    m_target = 1;
    // The stamp changes before the view is handed back, because detaching the brush renders again
    // and that render must not reuse results from the old masks.
    m_document.RenderInputsChanged();

    host.SetRefineView(false, &CLumidermaDocument::MainRenderCallback);
    host.SetRefinePanels(false);
    host.RebuildAccelerators();
    // Only an applied edit switches the mask overlay off; after a cancel it stays as the user had
    // it.
    if (apply && m_document.showMask) {
        m_document.showMask = false;
        host.MaskDisplayChanged();
        host.NotifyRightPanel();
        host.Rerender();
    }
}

void CRefineMode::SetTarget(int target) {
    // Any value other than 1 counts as 0, so a call with 2 selects target 0.
    target = target == 1 ? 1 : 0;
    if (target == m_target)
        return;
    m_target = target;
    // Outside the mode only the choice is remembered; LoadCanvases selects the matching canvas on
    // the next entry.
    if (m_brush && m_on) {
        m_brush->SelectCanvas(CurrentCanvas());
        m_brush->UseBrush();
    }
    m_document.Host().RefreshRefinePanel();
}

// Keeps the canvas as it was before the stroke. The copy needs its own pixels, or painting would
// alter the backup too. Each stroke overwrites the last backup, so one step per canvas can be
// taken back.
void CRefineMode::StrokeBegins() {
    if (!m_on || !m_brush)
        return;
    const CSelectedRegion* canvas = m_brush->GetCanvasMask(0, -1);
    m_backups[CurrentCanvas()] = canvas ? ownCopyOf(*canvas) : CSelectedRegion();
    m_document.Host().RefreshToolbar();
}

// The answer belongs to the current canvas, so changing the target can change it.
bool CRefineMode::IsBrushHistoryAvailable() const {
    return m_on && refineUsable(m_backups[CurrentCanvas()]);
}

bool CRefineMode::SwapWithBackup() {
    if (!IsBrushHistoryAvailable() || !m_brush)
        return false;
    // The backup is handed over by address so that it can receive the canvas content in exchange,
    // letting the same command undo and then redo.
    m_brush->SwapCanvasStroke(&m_backups[CurrentCanvas()], 1);
    m_document.Host().RefreshToolbar();
    return true;
}

void CRefineMode::ResetCanvas() {
    if (!m_on || !m_brush)
        return;
    m_brush->SetCanvasImage(m_target == 1 ? &m_document.m_refine.add : &m_document.m_refine.erase, 1);
    // Without a backup the reset can't be undone, and Leave passes over this canvas unless it is
    // edited again.
    m_backups[CurrentCanvas()] = CSelectedRegion();
    m_document.Host().RefreshToolbar();
}

void CRefineMode::ClearCanvas() {
    if (!m_on || !m_brush)
        return;
    IDocumentHost& host = m_document.Host();
    const CSelectedRegion* canvas = m_brush->GetCanvasMask(0, -1);
    // The backup is taken before the canvas is emptied, so the clearing can be undone like a
    // stroke.
    m_backups[CurrentCanvas()] = canvas ? ownCopyOf(*canvas) : CSelectedRegion();
    host.RefreshToolbar();
    m_brush->ReplaceCanvasImage(nullptr, 1);
    host.RefreshToolbar();
}

void CRefineMode::SoftenCanvas() {
    if (!m_on || !m_brush)
        return;
    const CSelectedRegion* canvas = m_brush->GetCanvasMask(0, -1);
    if (!canvas)
        return;
    IDocumentHost& host = m_document.Host();
    host.ShowWaitCursor(true);
    m_backups[CurrentCanvas()] = ownCopyOf(*canvas);
    int64_t shortSide = host.DisplayImageShortSide();
    // The host reports 0 when the window has no image; the working copy's shorter side is used
    // then.
    if (shortSide <= 0)
        shortSide = std::min(m_document.m_working.width(), m_document.m_working.height());
    CSelectedRegion blurred;
    // The blur goes into a separate region, so a failed feathering leaves the canvas content in
    // place.
    if (CSelectedRegion::FeatherFrom(*canvas, blurred, SoftenRadius(shortSide), false))
        m_brush->ReplaceCanvasImage(&blurred, 1);
    host.ShowWaitCursor(false);
    host.RefreshToolbar();
}

void CRefineMode::SetShowPaintedArea(bool show) {
    if (show == m_showPainted)
        return;
    m_showPainted = show;
    m_document.Host().RefreshRefinePanel();
    m_document.Host().Rerender();
}

// At 1:1 and above the reduced region is dropped, and Render uses the full-size one.
void CRefineMode::PrepareScale(double scale) {
    m_previewSkinRegion = scale < 1 ? scaledRegionOf(m_skinRegion, scale) : CSelectedRegion();
}

namespace {

/// `prepared` when it covers exactly an image of `size` (a copy made for that scale), else the full-size
/// region brought to `scale` now.
CSelectedRegion regionAtScale(const CSelectedRegion* prepared, const CSelectedRegion& full, double scale,
                              const __XSizeI& size) {
    if (prepared && refineUsable(*prepared)) {
        const __XRectI r = prepared->rect();
        // The prepared copy must start at the origin and match the size exactly. For a 6000 x 4000
        // photo viewed at 0.25, the source is 1500 x 1000, so a mask prepared at 0.5 (3000 x 2000)
        // is refused and the full region scaled instead.
        if (r.x == 0 && r.y == 0 && r.width == size.width && r.height == size.height)
            return *prepared;
    }
    return scale < 1 ? scaledRegionOf(full, scale) : full;
}

} // namespace

// Draws the part of `source` that starts at x, y and has the destination's size. False means that
// an image was unusable or the filling failed.
bool CRefineMode::Render(CImageDataInfo& destination, const CImageDataInfo& source, double scale, int32_t x,
                         int32_t y, bool wholePass) {
    if (!source.isUsable() || !destination.isUsable())
        return false;
    CLumidermaDocument& d = m_document;
    // Below 1:1 the source is the whole photo reduced to the scale (the window's prepared copy, or the
    // small copy of a whole pass): every mask is taken at that size. The window's prepared masks serve
    // when they have it; any other (a zoom whose preparation has not caught up) is scaled now, so that no
    // view is drawn with masks of another size.
    const bool reduced = scale < 1;
    const __XSizeI size{source.width(), source.height()};
    // The canvases while the brush holds them; before they are loaded (the brush was just attached), the
    // document's masks they are loaded from.
    const CSelectedRegion* canvases[2] = {nullptr, nullptr};
    const CSelectedRegion* prepared[2] = {nullptr, nullptr};
    const CSelectedRegion* stored[2] = {&d.m_refine.add, &d.m_refine.erase};
    for (int i = 0; i < 2; ++i) {
        canvases[i] = m_brush ? m_brush->GetCanvasMask(0, i) : nullptr;
        prepared[i] = m_brush && reduced && !wholePass ? m_brush->GetCanvasMask(1, i) : nullptr;
        // A prepared canvas is trusted only while its full-size canvas exists; otherwise the
        // stored mask has to be scaled.
        if (!canvases[i])
            prepared[i] = nullptr;
    }
    const CSelectedRegion addMask =
        regionAtScale(prepared[0], canvases[0] ? *canvases[0] : *stored[0], scale, size);
    const CSelectedRegion eraseMask =
        regionAtScale(prepared[1], canvases[1] ? *canvases[1] : *stored[1], scale, size);
    // Feature masks and selection were prepared for one scale, and only that exact value allows
    // their use.
    const bool preparedDocument = reduced && !wholePass && d.m_previewScale == scale;
    const CSelectedRegion region =
        regionAtScale(reduced && !wholePass ? &m_previewSkinRegion : nullptr, m_skinRegion, scale, size);
    CSelectedRegion selection = d.m_selection;
    std::vector<XImageMask> features;
    // Full size takes the analysis masks as they are and a prepared scale takes the preview set.
    // Any other case scales the selection and builds the feature masks anew from the prediction,
    // which costs more per render.
    if (!reduced) {
        features = d.m_analysis.featureMasks;
    } else if (preparedDocument) {
        selection = d.m_previewSelection;
        features = d.m_previewFeatures;
    } else {
        selection = scaledRegionOf(d.m_selection, scale);
        createFeatureMasks(features, d.m_analysis.prediction, source.width(), source.height(), scale, scale);
    }
    const XImageMask limit = refineUsable(selection) ? selection.placedMask() : XImageMask();
    const SKINMASKCOLOR colour = d.maskColor;
    const __XTValue2DI offset{x, y};
    // This view shows the current target's mask alone, without skin region or feature masks. If
    // nothing is painted, control falls through to the plain fill at the end.
    if (m_showPainted) {
        const CSelectedRegion& painted = m_target == 1 ? addMask : eraseMask;
        if (refineUsable(painted))
            return fillSkinMask(source.image(), destination.image(), offset, painted.placedMask(), colour,
                                true, limit);
    } else if (refineUsable(region)) {
        // The rectangle is in the coordinates of the source at its present scale, not of the
        // full-size photo.
        const __XRectI rect{x, y, destination.width(), destination.height()};
        const XImageMask combined =
            refinedSkinMask(size, rect, region, std::move(features), addMask, eraseMask);
        return fillSkinMask(source.image(), destination.image(), offset, combined, colour, true, limit);
    }
    // Nothing is skin: the view shows the mask colour everywhere rather than what the buffer held.
    uint16_t pixel[4];
    skinMaskColorPixel(colour, pixel);
    return destination.image().fillPixels(pixel);
}

// Static because the window takes a plain callback; the document is found through Current().
// Returns 1 when the view was drawn and 0 otherwise. A null window counts as an ordinary render,
// not a whole pass.
int CRefineMode::RenderCallback(PECTRL::CImageWnd* window, CImageDataInfo* destination,
                                const CImageDataInfo* source, double scale, int x, int y,
                                const CImageDataInfo*) {
    CLumidermaDocument* document = CLumidermaDocument::Current();
    if (!document || !destination || !source)
        return 0;
    return document->Refining().Render(*destination, *source, scale, x, y,
                                       window && window->IsPreviewRender())
               ? 1
               : 0;
}
