/*
 * Supplies per-class threshold tables and runs a model on one rectangle of an image. The
 * refinement step takes a result whose mask is much finer than its box, reruns the model on a
 * widened crop through the same run function, and swaps in the first candidate that fills enough
 * of that crop. Otherwise the result stays as it was.
 */
#include "inference/pipeline/ParsingPostProcess.h"

#include <algorithm>

#include "image/model/XImageView.h"

namespace Sibyls {

ClassThresholdMap personsClassTable() {
    return {{PredictClass::person, {1.0 / 27.0, 0.5, 0.8}}};
}

ClassThresholdMap personRegionClassTable() {
    return {{PredictClass::faceRegion, {0.5, 0.5, 0.5}}};
}

ClassThresholdMap personFeaturesClassTable(const std::vector<uint32_t>& featureIds) {
    ClassThresholdMap table;
    // Ids outside brow to eyeBag are dropped, so a list holding only such ids also yields the
    // empty table; a repeated id just rewrites its entry.
    for (uint32_t id : featureIds)
        if (id >= PredictClass::brow && id <= PredictClass::eyeBag)
            table[id] = {0.05, 0.5, 0.5};
    return table;
}

ClassThresholdMap bodyPartsClassTable() {
    return {{PredictClass::body, {2.0 / 27.0, 0.5, 0.8}}, {PredictClass::excluded, {1.0 / 27.0, 0.5, 0.8}}};
}

bool runOnCrop(const Sibyl& model, PredictResults& results, const XImageInfo& image,
               const XColorSpace& colorSpace, const __XRectI& crop, const ClassThresholdMap& classes) {
    const XImageView view(image, crop);
    const ModelInput input = prepareInput(model, view, colorSpace);
    return runModel(model, results, input, image.size(), crop, classes);
}

bool postProcessMasks(PredictResult& result, const Sibyl& model, const XImageInfo& image,
                      const XColorSpace& colorSpace, int64_t classId, const ClassThresholds& limits) {
    if (model.isEmpty() || image.isEmpty() || colorSpace.isEmpty() || result.isEmpty() ||
        result->mask.isEmpty())
        return false;
    const double maskWidth = static_cast<double>(result->mask.width());
    const double maskHeight = static_cast<double>(result->mask.height());
    // The larger ratio decides: with a 160 x 160 mask, a 60 x 70 result goes on (0.4375), while 60
    // x 100 stays (0.625).
    if (!(std::max(result->width / maskWidth, result->height / maskHeight) < 0.5))
        return false;
    const __XRectI crop = result.expandedMaskRect(0.2, 1, 1).imageRect;
    if (crop.isEmpty())
        return false;
    PredictResults refined;
    runOnCrop(model, refined, image, colorSpace, crop, {{classId, limits}});
    const int64_t area = crop.width * crop.height;
    for (PredictResult& candidate : refined) {
        // Widened by the same margin as the crop, so the two rectangles compare like with like.
        const __XRectI rect = candidate.expandedMaskRect(0.2, 1, 1).imageRect;
        const int64_t w = std::min(rect.right(), crop.right()) - std::max(rect.x, crop.x);
        const int64_t h = std::min(rect.bottom(), crop.bottom()) - std::max(rect.y, crop.y);
        // Both sides must be positive, since two negative ones would multiply to a false overlap.
        const int64_t overlap = (w > 0 && h > 0) ? w * h : 0;
        // For a 100 x 100 crop, an overlap of 90 x 90 (8100) passes and 90 x 88 (7920) does not.
        if (static_cast<double>(overlap) >= 0.8 * static_cast<double>(area)) {
            result.swap(candidate);
            return true;
        }
    }
    return false;
}

} // namespace Sibyls
