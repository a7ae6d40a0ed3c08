#pragma once
// Red and yellow reduction: reddened and yellowed skin corrected against the photo's own average
// skin colour, tile by tile, blended in by the skin mask and the overall amount.

#include <cmath>
#include <cstdint>

#include "foundation/geometry/XGeometry.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/steps/RetouchTiles.h"

/// Three doubles of a colour.
struct XColor3F {
    double v0 = 0, v1 = 0, v2 = 0;
};

/// The reference skin colour as CIE Lab (D50): L in v0, a in v1, b in v2.
struct RedYellowStats {
    XColor3F lab{55.0, -17.67766952966369, 17.67766952966369};
};

/// The average colour of the well-masked skin, measured on a copy reduced so the radius becomes 10
/// pixels; the default colour when nothing can be measured. Never fails.
RedYellowStats estimateSkinColorStats(const CImageDataInfo& source, const SkinMaskParams& params,
                                      double radius, const XImageMask& bodyMask);

/// The corrected pixels of the source rectangle (offset, destination size) into the destination (16-bit
/// blue, green, red with an optional fourth channel). False for bad arguments or a failed or cancelled
/// tile; finished tiles keep their result. Runs under the process-wide red/yellow lock.
bool reduceSkinRedYellow(const RetouchJobRunner& runner, const XImageInfo& source,
                         const XImageInfo& destination, const __XTValue2DI& offset, int64_t amountRY,
                         int64_t redness, int64_t redBright, int64_t yellow, int64_t yellowBright,
                         RedYellowStats stats, int64_t balance, double radius, const XImageMask& skinMask,
                         const RetouchProgress& progress, const RetouchCancel& cancel);

/// The reference colour after the balance shift.
RedYellowStats balancedRedYellowStats(RedYellowStats stats, int64_t balance);

namespace RSRY {
/// How far the red/yellow weights and the neighbourhood colour spread, in multiples of the radius.
inline constexpr double kSpread = 1.0;
/// The pixels a tile reads around the pixels it changes.
inline int64_t margin(double radius) {
    return static_cast<int64_t>(std::ceil(radius * kSpread));
}
/// One tile: the tile of the destination from the source at `offset`; advances the updater three times.
bool defaultProcessor(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& offset,
                      int64_t amountRY, int64_t redness, int64_t redBright, int64_t yellow,
                      int64_t yellowBright, const RedYellowStats& stats, double radius,
                      const XImageMask& skinMask, XProgressUpdater& updater);
/// The reference luma (16-bit) of a Lab colour in the working space.
uint32_t referenceLuma(const XColor3F& lab);
/// The brightness weight of a luma against the reference luma.
uint32_t brightnessWeight(uint32_t luma, uint32_t refLuma);
} // namespace RSRY
