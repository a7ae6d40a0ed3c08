#pragma once
// Decoding of a model's raw output tensors into prediction results: best class
// and box per anchor, per-class score and size limits, removal of overlapping
// duplicates, and the 16-bit masks of parsing models.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "predictions/PredictResult.h"

namespace Sibyls {

/// One output of a run: its values in place (owned by the model) and a copy of its shape.
struct OutputTensor {
    const float* values = nullptr;
    std::vector<int64_t> shape;
};

/// Every output of a model by name.
using OutputTensors = std::map<std::string, OutputTensor>;

/// Limits of one class: smallest box extent and score (fractions), largest overlap kept.
struct ClassThresholds {
    double minExtent = 0.025;
    double minScore = 0.5;
    double maxOverlap = 0.45;
};

/// Limits by class id; an empty map means every class with the default limits.
using ClassThresholdMap = std::map<int64_t, ClassThresholds>;

/// A rectangle in doubles: (x, y) the top-left corner.
struct BOX_D {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// Working record of one kept anchor; the box in fractions of the model input.
struct Candidate {
    int64_t classId = -1;
    double score = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    /// The anchor's K mask coefficients inside the "mask" output; null for detection models.
    const float* coefficients = nullptr;
};

/// Surviving candidates by class id, each list in candidate order.
using CandidateGroups = std::map<int64_t, std::vector<Candidate*>>;

/// Filters the candidates by their class limits, clips their boxes to `clip` (in place), keeps those
/// large enough and removes, per class, the lower-scored of two whose overlap (intersection over
/// enclosing box) reaches the class's limit (equal scores keep the earlier). Returns the survivors.
size_t suppressCandidates(CandidateGroups& groups, std::vector<Candidate>& candidates,
                          const ClassThresholdMap& classes, const BOX_D& clip);

/// Decodes "confidences" and "coordinates" (and "mask" and "proto" with masks) into `results`, which it
/// replaces; `placement` is the picture's rectangle in the input of size `inputSize`. Throws
/// std::out_of_range for a missing output; false for an output without values or with fewer values
/// than its companions' shapes need.
bool parseOutputs(PredictResults& results, bool withMasks, const __XSizeI& inputSize,
                  const OutputTensors& outputs, const __XRectI& placement, const ClassThresholdMap& classes);

/// The mask value of a prototype dot product: min(65535, 4 x round(65535 / (1 + e^-dot))).
uint16_t maskValueOfDot(float dot);

} // namespace Sibyls
