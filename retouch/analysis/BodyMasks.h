#pragma once
// The body mask and the facial-feature masks of a photo, derived from its person prediction at the
// scale of the image they will be applied to.

#include <cstdint>
#include <vector>

#include "image/model/XImageMask.h"
#include "predictions/PredictResult.h"

/// The people's bodies: the union of the body results minus the excluded regions, with the crop regions
/// added back, softened when the model output was enlarged more than twice. Positioned in the target
/// image (width x height, already multiplied by the scale); empty when there is no person or no body.
XImageMask createBodyMask(const Sibyls::PREDICTED_PERSONS_DATA& data, int64_t width, int64_t height,
                          double scaleX, double scaleY);

/// Replaces `masks` by one blurred mask per feature result, persons x (paired features, the single
/// feature, then the brows); the blur radius is a twentieth of the largest detection box edge in target
/// pixels.
void createFeatureMasks(std::vector<XImageMask>& masks, const Sibyls::PREDICTED_PERSONS_DATA& data,
                        int64_t width, int64_t height, double scaleX, double scaleY);
