/*
 * Turns the raw float outputs of one run into a list of results, each with a class, score, box
 * and, for parsing models, a 16-bit mask. parseOutputs checks that the tensors fit together, makes
 * a candidate per anchor, hands them to suppressCandidates for limits, clipping and duplicate
 * removal, and then converts the survivors' boxes from fractions of the input to picture
 * coordinates. Tensor values are read in place, so the model's output buffers must stay unchanged
 * until parseOutputs returns; runModelDecodings holds the run mutex for this. Groups point into
 * the candidate vector, which therefore has to outlive them without being resized.
 */
#include "inference/model/OutputDecoding.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"

namespace Sibyls {
namespace {

/// The box clipped to the clip rectangle; all zero when nothing is left in either direction.
BOX_D clipBox(const BOX_D& box, const BOX_D& clip) {
    const double left = std::max(box.x, clip.x);
    const double top = std::max(box.y, clip.y);
    const double right = std::min(box.x + box.width, clip.x + clip.width);
    const double bottom = std::min(box.y + box.height, clip.y + clip.height);
    // Written as negated comparisons so that a NaN in the box also ends as the zero box.
    if (!(right > left) || !(bottom > top))
        return {};
    return {left, top, right - left, bottom - top};
}

/// Intersection area over the area of the smallest box holding both; 0 when they do not meet.
double overlapOf(const Candidate& a, const Candidate& b) {
    // Two 2 x 2 boxes shifted by (1, 1) share 1 x 1 and are enclosed by 3 x 3, giving 1/9, where
    // intersection over union would give 1/7. Limits are tuned to this smaller measure.
    const double iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    if (!(iw > 0) || !(ih > 0))
        return 0;
    const double ew = std::max(a.x + a.width, b.x + b.width) - std::min(a.x, b.x);
    const double eh = std::max(a.y + a.height, b.y + b.height) - std::min(a.y, b.y);
    return (iw * ih) / (ew * eh);
}

/// Values a shape describes; 0 for a symbolic dimension.
int64_t valueCount(const std::vector<int64_t>& shape) {
    // Starts at 1, so an empty shape counts as a single value, while a zero dimension makes the
    // count 0.
    int64_t count = 1;
    for (int64_t dimension : shape) {
        if (dimension < 0)
            return 0;
        count *= dimension;
    }
    return count;
}

// A missing axis reads as 0, so a tensor of too low a rank yields no anchors or classes instead of
// an access past the shape's end.
int64_t dimension(const std::vector<int64_t>& shape, size_t index) {
    return index < shape.size() ? shape[index] : 0;
}

/// Dot product over the first 4 x floor(K / 4) values, four lanes at a time.
float dotOfFours(const float* a, const float* b, int64_t k) {
    float lanes[4] = {0, 0, 0, 0};
    // With k = 30 only 28 products are summed and the last two coefficients have no effect.
    const int64_t whole = k / 4 * 4;
    for (int64_t i = 0; i < whole; i += 4)
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] += a[i + lane] * b[i + lane];
    // Float addition depends on order; another pairing of the lanes can change the last bits and
    // so the mask values.
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

} // namespace

uint16_t maskValueOfDot(float dot) {
    const double sigma = 1.0 / (1.0 + std::exp(-static_cast<double>(dot)));
    // A dot of -3 gives sigma 0.0474, rounded to 3108 and stored as 12432. From sigma of about
    // 0.25 (dot about -1.1) upwards the product passes 65535, so the limit must come before the
    // cast, which is undefined out of range.
    const double value = 4.0 * std::round(65535.0 * sigma);
    return static_cast<uint16_t>(std::min(65535.0, value));
}

size_t suppressCandidates(CandidateGroups& groups, std::vector<Candidate>& candidates,
                          const ClassThresholdMap& classes, const BOX_D& clip) {
    groups.clear();
    const ClassThresholds defaults;
    for (Candidate& candidate : candidates) {
        const ClassThresholds* limits = &defaults;
        if (!classes.empty()) {
            auto found = classes.find(candidate.classId);
            if (found == classes.end())
                continue;
            limits = &found->second;
        }
        if (candidate.score < limits->minScore)
            continue;
        // Size is judged after clipping, so a large box that lies mostly in the padding can still
        // fall below the limit.
        const BOX_D clipped = clipBox({candidate.x, candidate.y, candidate.width, candidate.height}, clip);
        candidate.x = clipped.x;
        candidate.y = clipped.y;
        candidate.width = clipped.width;
        candidate.height = clipped.height;
        // Only the longer side has to reach the limit: a box of 0.02 x 0.3 passes the default
        // 0.025.
        if (std::max(clipped.width, clipped.height) >= limits->minExtent)
            groups[candidate.classId].push_back(&candidate);
    }

    size_t survivors = 0;
    for (auto& [classId, list] : groups) {
        const auto found = classes.find(classId);
        const double maxOverlap = found == classes.end() ? defaults.maxOverlap : found->second.maxOverlap;
        std::vector<bool> removed(list.size(), false);
        // The list is in candidate order, not sorted by score, so either side of a pair may lose.
        // A removal is final: with scores 0.6, 0.5, 0.9, the first can remove the second and then
        // lose to the third, and the second does not come back.
        for (size_t a = 0; a < list.size(); ++a) {
            if (removed[a])
                continue;
            for (size_t b = a + 1; b < list.size(); ++b) {
                if (removed[b] || overlapOf(*list[a], *list[b]) < maxOverlap)
                    continue;
                if (list[a]->score < list[b]->score) {
                    removed[a] = true;
                    break;
                }
                removed[b] = true;
            }
        }
        std::vector<Candidate*> kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (!removed[i])
                kept.push_back(list[i]);
        list.swap(kept);
        survivors += list.size();
    }
    return survivors;
}

bool parseOutputs(PredictResults& results, bool withMasks, const __XSizeI& inputSize,
                  const OutputTensors& outputs, const __XRectI& placement, const ClassThresholdMap& classes) {
    XScopeTimer timer(1, "Sibyl Parsing");
    const OutputTensor& confidences = outputs.at("confidences");
    const OutputTensor& coordinates = outputs.at("coordinates");
    const OutputTensor* maskCoefficients = withMasks ? &outputs.at("mask") : nullptr;
    const OutputTensor* proto = withMasks ? &outputs.at("proto") : nullptr;
    if (!confidences.values || !coordinates.values ||
        (withMasks && (!maskCoefficients->values || !proto->values)))
        return false;

    // Layouts as read here: confidences are anchors x classes, coordinates anchors x 4, mask
    // anchors x K, and proto height x width x K.
    const int64_t anchors = dimension(confidences.shape, 0);
    const int64_t classCount = dimension(confidences.shape, 1);
    const int64_t k = withMasks ? dimension(maskCoefficients->shape, 1) : 0;
    const int64_t protoHeight = withMasks ? dimension(proto->shape, 0) : 0;
    const int64_t protoWidth = withMasks ? dimension(proto->shape, 1) : 0;
    // The decoder reads by the leading tensor's shape; an output smaller than that would be read past
    // its end, so such a model is answered with no results instead.
    if (anchors < 0 || classCount < 0 || valueCount(confidences.shape) < anchors * classCount ||
        valueCount(coordinates.shape) < anchors * 4 ||
        (withMasks && (k < 0 || valueCount(maskCoefficients->shape) < anchors * k || protoWidth < 0 ||
                       protoHeight < 0 || valueCount(proto->shape) < protoWidth * protoHeight * k))) {
        logMessage(XLogLevel::warning, "", "Model outputs do not fit together; no results");
        return false;
    }

    std::vector<Candidate> candidates;
    for (int64_t i = 0; i < anchors; ++i) {
        const float* scores = confidences.values + i * classCount;
        // Only scores above 0 count and ties keep the lower class id. An anchor with none stays at
        // class -1 with score 0, which the default score limit drops.
        float best = 0;
        int64_t bestClass = -1;
        for (int64_t c = 0; c < classCount; ++c)
            if (scores[c] > best) {
                best = scores[c];
                bestClass = c;
            }
        // The best class is chosen among all classes first, so an anchor whose best class has no
        // limits is dropped even if its runner-up has some.
        if (!classes.empty() && classes.find(bestClass) == classes.end())
            continue;
        const float* box = coordinates.values + i * 4;
        Candidate candidate;
        candidate.classId = bestClass;
        candidate.score = static_cast<double>(best);
        // The tensor holds centre and size: centre 0.5 with width 0.2 starts at 0.4.
        candidate.x = static_cast<double>(box[0]) - 0.5 * static_cast<double>(box[2]);
        candidate.y = static_cast<double>(box[1]) - 0.5 * static_cast<double>(box[3]);
        candidate.width = static_cast<double>(box[2]);
        candidate.height = static_cast<double>(box[3]);
        candidate.coefficients = withMasks ? maskCoefficients->values + i * k : nullptr;
        candidates.push_back(candidate);
    }

    const double inputWidth = static_cast<double>(inputSize.width);
    const double inputHeight = static_cast<double>(inputSize.height);
    CandidateGroups groups;
    // The clip is the picture's part of the input in fractions: 512 x 384 placed at the top left
    // of 512 x 512 gives {0, 0, 1, 0.75}.
    const size_t survivors = suppressCandidates(groups, candidates, classes,
                                                {static_cast<double>(placement.x) / inputWidth,
                                                 static_cast<double>(placement.y) / inputHeight,
                                                 static_cast<double>(placement.width) / inputWidth,
                                                 static_cast<double>(placement.height) / inputHeight});

    // Collected apart and swapped in at the end, so a mask image that cannot be made leaves the
    // caller's list untouched.
    PredictResults made;
    made.reserve(survivors);
    const BOX_D placed{static_cast<double>(placement.x), static_cast<double>(placement.y),
                       static_cast<double>(placement.width), static_cast<double>(placement.height)};
    for (const auto& [classId, list] : groups) {
        for (const Candidate* candidate : list) {
            auto body = std::make_shared<__PredictResultObj>();
            body->classId = candidate->classId;
            body->score = candidate->score;
            if (!withMasks) {
                // Detection boxes become fractions of the placed picture, not of the input: y =
                // 0.375 of 512 is pixel 192, which is 0.5 of a placement 384 high. The division
                // needs a placement that is not empty.
                const BOX_D clipped =
                    clipBox({candidate->x * inputWidth, candidate->y * inputHeight,
                             candidate->width * inputWidth, candidate->height * inputHeight},
                            placed);
                body->x = (clipped.x - placed.x) / placed.width;
                body->y = (clipped.y - placed.y) / placed.height;
                body->width = clipped.width / placed.width;
                body->height = clipped.height / placed.height;
            } else {
                XImage maskImage = makeFilledImage16({protoWidth, protoHeight}, 0);
                if (protoWidth >= 1 && protoHeight >= 1) {
                    if (maskImage.isEmpty())
                        return false;
                    for (int64_t r = 0; r < protoHeight; ++r) {
                        auto* row = reinterpret_cast<uint16_t*>(maskImage.pixelAddress(0, r));
                        // The K values of one proto cell lie together, so cell (r, c) starts at (r
                        // x width + c) x K. The whole grid is computed; cells outside the
                        // candidate's box are not zeroed.
                        for (int64_t c = 0; c < protoWidth; ++c)
                            row[c] = maskValueOfDot(dotOfFours(proto->values + (r * protoWidth + c) * k,
                                                               candidate->coefficients, k));
                    }
                }
                // Takes one proto cell for 4 x 4 input pixels, so a 512 x 384 placement covers 128
                // x 96 cells. This is why prepareInputForSize rounds the picture's size up to
                // multiples of 4.
                const __XRectI region{placement.x / 4, placement.y / 4, placement.width / 4,
                                      placement.height / 4};
                const BOX_D clipped =
                    clipBox({candidate->x * static_cast<double>(protoWidth),
                             candidate->y * static_cast<double>(protoHeight),
                             candidate->width * static_cast<double>(protoWidth),
                             candidate->height * static_cast<double>(protoHeight)},
                            {static_cast<double>(region.x), static_cast<double>(region.y),
                             static_cast<double>(region.width), static_cast<double>(region.height)});
                // Unlike detection boxes, these stay in mask cells, counted from the region's
                // corner, so they index the mask view below directly.
                body->x = clipped.x - static_cast<double>(region.x);
                body->y = clipped.y - static_cast<double>(region.y);
                body->width = clipped.width;
                body->height = clipped.height;
                body->mask = XImageView(maskImage, region);
            }
            made.push_back(PredictResult(std::move(body)));
        }
    }
    results.swap(made);
    return true;
}

} // namespace Sibyls
