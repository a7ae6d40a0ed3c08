#pragma once
// The class tables of the person pipeline's runs, the run of a model on a
// rectangle of an image, and the refinement of small whole-image parsing
// results by a second run on a crop around them.

#include <cstdint>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImageInfo.h"
#include "inference/model/ModelInput.h"

namespace Sibyls {

/// Persons ("md1", whole image): {0: (1/27, 0.5, 0.8)}.
ClassThresholdMap personsClassTable();
/// Person region ("ms2", person crop): {0: (0.5, 0.5, 0.5)}.
ClassThresholdMap personRegionClassTable();
/// Person features ("ms2", person crop): {t: (0.05, 0.5, 0.5)} for each requested id 1 <= t <= 4;
/// empty (every class, default limits) when none is requested.
ClassThresholdMap personFeaturesClassTable(const std::vector<uint32_t>& featureIds);
/// Body parts ("ms1", whole image): {0: (2/27, 0.5, 0.8), 1: (1/27, 0.5, 0.8)}.
ClassThresholdMap bodyPartsClassTable();

/// Runs the model on the crop (image pixels, inside the image) of the image; the results carry the crop
/// as source region and the whole image's size.
bool runOnCrop(const Sibyl& model, PredictResults& results, const XImageInfo& image,
               const XColorSpace& colorSpace, const __XRectI& crop, const ClassThresholdMap& classes);

/// Replaces a parsing result smaller than half its mask in both directions by the first result of a
/// run on a crop around it (margin 0.2) that covers at least 0.8 of that crop; true when replaced.
bool postProcessMasks(PredictResult& result, const Sibyl& model, const XImageInfo& image,
                      const XColorSpace& colorSpace, int64_t classId, const ClassThresholds& limits);

} // namespace Sibyls
