#include "app/document/RefineMode.h"

#include <algorithm>
#include <mutex>

#include "app/document/LumidermaDocument.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/render/RenderCore.h"
#include "retouch/skin/SkinColorMask.h"

using PECTRL::IMGWND_TOOL::CPairBrushTool;

namespace {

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

CSelectedRegion scaledRegionOf(const CSelectedRegion& region, double scale) {
    CSelectedRegion scaled;
    if (refineUsable(region) && !CSelectedRegion::ScaleUniform(region, scaled, scale, 5))
        scaled = CSelectedRegion();
    return scaled;
}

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

CRefineMode::CRefineMode(CLumidermaDocument& document) : m_document(document) {}

double CRefineMode::SoftenRadius(int64_t shortSide) {
    return std::max(4.0, 0.004 * static_cast<double>(shortSide));
}

void CRefineMode::Enter() {
    if (m_on || !m_brush || !m_document.HasImage())
        return;
    m_on = true;
    IDocumentHost& host = m_document.Host();
    host.RemoveColorPickerTools();
    host.RebuildAccelerators();
    m_skinRegion = CSelectedRegion();
    m_previewSkinRegion = CSelectedRegion();
    m_backups[0] = m_backups[1] = CSelectedRegion();
    m_document.m_previewRefine = RefineMasks();

    host.ShowWaitCursor(true);
    const CImageDataInfo& working = m_document.m_working;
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

void CRefineMode::LoadCanvases() {
    // The target's canvas is loaded last, so that it is the selected one.
    const int current = CurrentCanvas();
    const int other = 1 - current;
    const CSelectedRegion* masks[2] = {&m_document.m_refine.add, &m_document.m_refine.erase};
    m_brush->SelectCanvas(other);
    m_brush->SetCanvasImage(masks[other], 0);
    m_brush->SelectCanvas(current);
    m_brush->SetCanvasImage(masks[current], 0);
}

void CRefineMode::Leave(bool apply) {
    if (!m_on)
        return;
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
            CSelectedRegion mask = ownCopyOf(*canvas);
            if (!mask.TrimToBounds())
                continue;
            *masks[i] = mask;
            taken = true;
        }
        if (taken) {
            ++m_document.m_refineChanges;
            m_document.RefreshNavigator(nullptr);
        }
    }
    const double scale = host.DisplayScale();
    if (scale < 1) {
        m_document.m_previewRefine.add = scaledRegionOf(m_document.m_refine.add, scale);
        m_document.m_previewRefine.erase = scaledRegionOf(m_document.m_refine.erase, scale);
    }
    m_on = false;
    m_target = 1;

    host.SetRefineView(false, &CLumidermaDocument::MainRenderCallback);
    host.SetRefinePanels(false);
    host.RebuildAccelerators();
    if (apply && m_document.showMask) {
        m_document.showMask = false;
        host.MaskDisplayChanged();
        host.NotifyRightPanel();
        host.Rerender();
    }
}

void CRefineMode::SetTarget(int target) {
    target = target == 1 ? 1 : 0;
    if (target == m_target)
        return;
    m_target = target;
    if (m_brush && m_on) {
        m_brush->SelectCanvas(CurrentCanvas());
        m_brush->UseBrush();
    }
    m_document.Host().RefreshRefinePanel();
}

void CRefineMode::StrokeBegins() {
    if (!m_on || !m_brush)
        return;
    const CSelectedRegion* canvas = m_brush->GetCanvasMask(0, -1);
    m_backups[CurrentCanvas()] = canvas ? ownCopyOf(*canvas) : CSelectedRegion();
    m_document.Host().RefreshToolbar();
}

bool CRefineMode::IsBrushHistoryAvailable() const {
    return m_on && refineUsable(m_backups[CurrentCanvas()]);
}

bool CRefineMode::SwapWithBackup() {
    if (!IsBrushHistoryAvailable() || !m_brush)
        return false;
    m_brush->SwapCanvasStroke(&m_backups[CurrentCanvas()], 1);
    m_document.Host().RefreshToolbar();
    return true;
}

void CRefineMode::ResetCanvas() {
    if (!m_on || !m_brush)
        return;
    m_brush->SetCanvasImage(m_target == 1 ? &m_document.m_refine.add : &m_document.m_refine.erase, 1);
    m_backups[CurrentCanvas()] = CSelectedRegion();
    m_document.Host().RefreshToolbar();
}

void CRefineMode::ClearCanvas() {
    if (!m_on || !m_brush)
        return;
    IDocumentHost& host = m_document.Host();
    const CSelectedRegion* canvas = m_brush->GetCanvasMask(0, -1);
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
    if (shortSide <= 0)
        shortSide = std::min(m_document.m_working.width(), m_document.m_working.height());
    CSelectedRegion blurred;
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

void CRefineMode::PrepareScale(double scale) {
    m_previewSkinRegion = scale < 1 ? scaledRegionOf(m_skinRegion, scale) : CSelectedRegion();
}

bool CRefineMode::Render(CImageDataInfo& destination, const CImageDataInfo& source, double scale, int32_t x,
                         int32_t y, bool wholePass) {
    if (!m_brush || !source.isUsable() || !destination.isUsable())
        return false;
    const bool reduced = !wholePass && scale < 1;
    const CSelectedRegion* add = m_brush->GetCanvasMask(reduced, 0);
    const CSelectedRegion* erase = m_brush->GetCanvasMask(reduced, 1);
    if (!add || !erase)
        return false;
    CLumidermaDocument& d = m_document;
    CSelectedRegion selection = reduced ? d.m_previewSelection : d.m_selection;
    CSelectedRegion region = reduced ? m_previewSkinRegion : m_skinRegion;
    CSelectedRegion addMask = *add, eraseMask = *erase;
    std::vector<XImageMask> features;
    if (wholePass && scale < 1) {
        // The whole reduced image in one pass: the full-size masks are brought to its scale.
        region = scaledRegionOf(m_skinRegion, scale);
        addMask = scaledRegionOf(*add, scale);
        eraseMask = scaledRegionOf(*erase, scale);
        selection = scaledRegionOf(d.m_selection, scale);
        createFeatureMasks(features, d.m_analysis.prediction, source.width(), source.height(), scale, scale);
    } else {
        features = reduced ? d.m_previewFeatures : d.m_analysis.featureMasks;
    }
    const XImageMask limit = refineUsable(selection) ? selection.placedMask() : XImageMask();
    const SKINMASKCOLOR colour = d.maskColor;
    const __XTValue2DI offset{x, y};
    if (m_showPainted) {
        const CSelectedRegion& painted = m_target == 1 ? addMask : eraseMask;
        return fillSkinMask(source.image(), destination.image(), offset, painted.placedMask(), colour, true,
                            limit);
    }
    if (!refineUsable(region))
        return false;
    const __XRectI rect{x, y, destination.width(), destination.height()};
    const XImageMask combined = refinedSkinMask({source.width(), source.height()}, rect, region,
                                                std::move(features), addMask, eraseMask);
    return fillSkinMask(source.image(), destination.image(), offset, combined, colour, true, limit);
}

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
