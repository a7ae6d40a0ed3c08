#include "retouch/analysis/BodyMasks.h"

#include <algorithm>

#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageMaskUtils.h"

namespace {

// Every mask is taken with a small margin around the result's box so that soft edges survive.
constexpr double kMaskMargin = 0.05;

/// Appends the scaled masks of the results that have a body; `factor` follows the largest enlargement
/// of a stored mask's longer edge.
void appendMasks(std::vector<XImageMask>& out, const std::vector<const Sibyls::PredictResult*>& results,
                 double sx, double sy, double* factor) {
    for (const Sibyls::PredictResult* result : results) {
        if (!result || result->isEmpty())
            continue;
        XImageMask mask = result->scaleMask(kMaskMargin, sx, sy);
        if (mask.isEmpty())
            continue;
        if (factor) {
            const XImageInfo stored = (*result)->mask;
            const double storedEdge = static_cast<double>(std::max(stored.width(), stored.height()));
            const double edge = static_cast<double>(std::max(mask.image().width(), mask.image().height()));
            if (storedEdge > 0)
                *factor = std::max(*factor, edge / storedEdge);
        }
        out.push_back(std::move(mask));
    }
}

} // namespace

XImageMask createBodyMask(const Sibyls::PREDICTED_PERSONS_DATA& data, int64_t width, int64_t height,
                          double scaleX, double scaleY) {
    if (data.persons.empty())
        return {};
    std::vector<const Sibyls::PredictResult*> listA, listB, listC;
    for (const Sibyls::PredictResult& r : data.unassignedBody)
        listA.push_back(&r);
    for (const Sibyls::PredictResult& r : data.unassignedOther)
        listB.push_back(&r);
    for (const Sibyls::PREDICTED_PERSON& person : data.persons) {
        listA.push_back(&person.bodyRegion);
        listB.push_back(&person.excludedRegion);
        listC.push_back(&person.cropRegion);
    }
    double factor = 0;
    std::vector<XImageMask> masksA, masksB, masksC;
    appendMasks(masksA, listA, scaleX, scaleY, &factor);
    appendMasks(masksB, listB, scaleX, scaleY, &factor);
    appendMasks(masksC, listC, scaleX, scaleY, &factor);
    if (masksA.empty())
        return {};

    XImageMask mask = combineMasks(masksA, XImageMaskCombineMaximum);
    if (mask.isEmpty())
        return mask;
    // The excluded class is cut out of the union; the crop regions then put back what they cover.
    masksB.insert(masksB.begin(), mask);
    mask = combineMasks(masksB, XImageMaskCombineSubtract);
    if (mask.isEmpty())
        return mask;
    masksC.insert(masksC.begin(), mask);
    mask = combineMasks(masksC, XImageMaskCombineMaximum);
    // Masks blown up from a coarse model grid are blocky; soften them in proportion.
    if (!mask.isEmpty() && factor > 2)
        mask = blurMask(mask, (factor - 1) * 3, true, __XRectI{0, 0, width, height});
    return mask;
}

void createFeatureMasks(std::vector<XImageMask>& masks, const Sibyls::PREDICTED_PERSONS_DATA& data,
                        int64_t width, int64_t height, double scaleX, double scaleY) {
    masks.clear();
    double edge = 0;
    for (const Sibyls::PREDICTED_PERSON& person : data.persons) {
        std::vector<const Sibyls::PredictResult*> list;
        for (const Sibyls::PredictResult& r : person.pairedFeatures)
            list.push_back(&r);
        list.push_back(&person.singleFeature);
        // The brows (when they were asked for) are kept out of the retouch like the eyes and lips.
        for (const Sibyls::PredictResult& r : person.reservedResults)
            list.push_back(&r);
        appendMasks(masks, list, scaleX, scaleY, nullptr);
        if (!person.detection.isEmpty())
            edge = std::max({edge, static_cast<double>(width) * person.detection->width,
                             static_cast<double>(height) * person.detection->height});
    }
    const double radius = edge / 5 * 0.25;
    const __XRectI bounds{0, 0, width, height};
    for (XImageMask& mask : masks) {
        mask = blurMask(mask, radius, true, bounds);
        // The blur leaves about half of full scale on the feature's outline, so half of the retouch
        // would still reach the lashes, brow hairs and lip line. Doubled (saturating), the feature is
        // fully out up to its outline and the soft edge lies outside it.
        const XImageMask full = combineMasks({mask, mask}, XImageMaskCombineAdd);
        if (!full.isEmpty())
            mask = full;
    }
}
