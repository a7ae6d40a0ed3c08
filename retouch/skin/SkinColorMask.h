#pragma once
// The skin-colour mask: which pixels are skin, as membership of an L, C, D colour box with soft
// edges, scaled by the opacity, limited to the body, then edited by the feature masks and brushes.

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/skin/SkinColorTables.h"

/// The colour box of the skin mask on the mask's integer scales (L16 = L x 655.35, C16 and D16 =
/// value x 163.835): inner box, ramp widths, outer box and the opacity on 0 .. 65535.
struct LcdSkinMaskParams {
    int64_t Llow = 0, Lhigh = 0, Clow = 0, Chigh = 0, Dlow = 0, Dhigh = 0;
    int64_t tLlow = 0, tLhigh = 0, tClow = 0, tChigh = 0, tDlow = 0, tDhigh = 0;
    int64_t LlowOuter = 0, LhighOuter = 0, ClowOuter = 0, ChighOuter = 0, DlowOuter = 0, DhighOuter = 0;
    int64_t opacity16 = 0;

    /// The box, tolerance and opacity of a skin-mask section on these scales.
    static LcdSkinMaskParams fromParams(const SkinMaskParams& params);
};

/// Luma (0 .. 1) of the darker and the brighter end of the skin box.
struct SkinLumRange {
    double low = 0;
    double high = 0;
};

/// A colour box as six values: L low, L high, C low, C high, D low, D high.
using SkinColorBox = std::array<double, 6>;

/// The colour picker's width limits per axis: L min/max, C min/max, D min/max.
constexpr SkinColorBox kSkinBoxWidths = {8, 75, 2, 60, 2, 60};

/// Membership (0 .. 65535) of `v` on one axis with inner bounds lo..hi, outer LO..HI and ramp widths.
int64_t lcdAxisMembership(int64_t v, int64_t lo, int64_t hi, int64_t LO, int64_t HI, int64_t wlo,
                          int64_t whi);

/// L16, C16, D16 of one 16-bit working-space pixel, computed with the tables as the mask does.
void lcdOfPixel(uint16_t red, uint16_t green, uint16_t blue, const skincolor::LabTables& tables, int64_t& L16,
                int64_t& C16, int64_t& D16);

/// The skin-mask value (0 .. 65535) of a pixel with the weight `o` (the opacity where the pixel may be skin).
uint16_t lcdSkinMaskValue(uint16_t red, uint16_t green, uint16_t blue, const LcdSkinMaskParams& params,
                          int64_t o, const skincolor::LabTables& tables);

/// The lightness of the box's darker and brighter skin colour as the smoothing step sees it.
SkinLumRange getSkinLumRange(const SkinColorBox& box, const skincolor::LabTables& tables);
/// The same with the converter's constants and the data pack's curve 201.
SkinLumRange getSkinLumRange(const SkinColorBox& box, const RGBLabConverter& converter);

/// The 16-bit skin mask of the rectangle of a 16-bit image (1, 3 or 4 channels), clipped to the image and
/// to the restricting mask (weight 0 where that mask is 0); a 1 x 1 zero mask at (0, 0) when nothing is
/// left. Empty only when memory runs out or the image is not 16-bit (logged).
XImageMask createLcdSkinMask(const XImageInfo& image, const __XRectI& rect, const LcdSkinMaskParams& params,
                             const XImageMask& restrictMask, const skincolor::LabTables& tables);
/// The same with the process-wide tables.
XImageMask createLcdSkinMask(const XImageInfo& image, const __XRectI& rect, const LcdSkinMaskParams& params,
                             const XImageMask& restrictMask);

/// The skin mask of a section over the rectangle (left, top, right, bottom), limited to the body mask when
/// the section asks for it and the body mask is not empty; empty on failure.
XImageMask createSkinMask(const XImageInfo& image, int64_t left, int64_t top, int64_t right, int64_t bottom,
                          const SkinMaskParams& params, const XImageMask& bodyMask,
                          const XImageMask& restrictMask);

/// Fills the region with createSkinMask of the source over (left, top, right, bottom); false (region
/// unchanged) when the mask cannot be made.
bool createSkinMaskRegion(CSelectedRegion& region, const CImageDataInfo& source, int32_t left, int32_t top,
                          int32_t right, int32_t bottom, const SkinMaskParams& params,
                          const XImageMask& bodyMask, const XImageMask& restrictMask = XImageMask());

/// Fills `newRegion` with the current skin region edited by the include and exclude masks
/// (applyIncludeExcludeToMask over the mask rectangle); false, `newRegion` unchanged, when there is
/// nothing to do or a step fails, so the caller keeps the region it had.
bool applyIncludeExcludeMasks(CSelectedRegion& newRegion, const CImageDataInfo& source, int32_t left,
                              int32_t top, int32_t right, int32_t bottom, const CSelectedRegion& current,
                              const std::vector<XImageMask>& includes,
                              const std::vector<XImageMask>& excludes);

/// The skin mask after the refine masks: include masks (the add brush) raise values to theirs, exclude
/// masks (feature masks, the eraser) lower them to 65535 minus theirs; includes are applied last, so the
/// add brush wins. The result covers the current mask's rectangle joined with the include masks, within
/// the mask rectangle clipped to the source size. Empty (the caller keeps its mask) when both lists are
/// empty, nothing overlaps, an allocation fails or a band fails.
XImageMask applyIncludeExcludeToMask(const __XSizeI& sourceSize, const __XRectI& maskRect,
                                     const XImageMask& current, const std::vector<XImageMask>& includes,
                                     const std::vector<XImageMask>& excludes);

/// applyIncludeExcludeToMask's excludes over a 16-bit mask's own samples, which it lowers where they
/// overlap (the same samples as the new mask it would make of the mask's rectangle); false when the mask
/// is no 16-bit mask or a band fails.
bool excludeMasksInPlace(const XImageMask& mask, const std::vector<XImageMask>& excludes);

/// The colour picker's edit of the box: add grows it to take in the picked colour's box (per axis, at
/// most the maximum width); remove shrinks the axes on which the picked colour lies farthest from the
/// centre (keeping the minimum width), or returns the box unchanged when the picked colour is outside.
SkinColorBox clampSkinColorRange(const SkinColorBox& box, const SkinColorBox& picked,
                                 const SkinColorBox& widths, bool add);
