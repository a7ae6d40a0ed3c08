#pragma once
// In-process person prediction: the detection model finds the persons, the
// face parser runs twice on a crop around each, and the whole-image parser's
// body parts go to the persons they overlap most.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImageInfo.h"
#include "inference/model/Sibyl.h"
#include "predictions/PredictResult.h"

namespace Sibyls {

/// Told the name of each step of a prediction as it ends (to time them).
using PredictStepDone = std::function<void(const char* step)>;

/// Fills `data` (cleared first) with the persons of the photo and the body parts no person took, using
/// the process-wide model cache. An empty image or colour space leaves `data` untouched. Models that
/// are not available leave their part of the prediction out.
void predictPersons(PREDICTED_PERSONS_DATA& data, const XImageInfo& image, const XColorSpace& colorSpace,
                    std::vector<uint32_t> featureIds, const PredictStepDone& stepDone = {});
/// The same with the given model cache; `stepDone`, when given, hears of each step's end.
void predictPersonsWith(ModelCache& cache, PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                        const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                        const PredictStepDone& stepDone = {});

/// Moves the result whose image rectangle centre lies nearest the point (image pixels) out of the list
/// into `target` (the first of equal distances); nothing for an empty list.
void takeNearestResult(PredictResult& target, PredictResults& list, const __XTValue2DF& point);
/// Moves all results of a list of at most two into `target`, else the two nearest the point, nearest first.
void takeTwoNearestResults(PredictResults& target, PredictResults& list, const __XTValue2DF& point);

/// The crop of a person: its detection box (fractions of the photo) grown 1.1 times about its centre,
/// in photo pixels, clipped to the photo; empty when nothing is left.
__XRectI personCropRect(const PredictResult& detection, int64_t width, int64_t height);
/// The scale of the overlap test: 512 / the shorter side when that is above 512, else 1.
double overlapScale(int64_t width, int64_t height);

} // namespace Sibyls
