/*
 * Finds the persons in a photo and gathers for each one the face regions, features and body parts
 * that belong to it. One task parses the whole photo for body parts while the calling thread
 * detects persons and parses a crop around each. The two meet when the parts are collected. From
 * then on everything is matching by rectangle: each person in turn claims the parts it overlaps
 * most, and a claimed slot is emptied at once so that no later person gets it. What nobody claims
 * stays in the record's unassigned lists.
 */
#include "inference/pipeline/PredictPersons.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <map>

#include "image/model/XImageView.h"
#include "inference/model/ModelInput.h"
#include "inference/pipeline/ParsingPostProcess.h"

namespace Sibyls {
namespace {

int64_t intersectionArea(const __XRectI& a, const __XRectI& b) {
    const __XRectI common = a.intersection(b);
    return common.isEmpty() ? 0 : common.width * common.height;
}

/// Where the result's mask lands when scaled to the working scale. The overlap test measures only
/// rectangles, so the rectangle of the scaled mask is all it needs; empty when the mask would be.
__XRectI scaledMaskRect(const PredictResult& result, double scale) {
    if (result.isEmpty())
        return {};
    return result.expandedMaskRect(0, scale, scale).imageRect;
}

} // namespace

// Growth is about the box's centre, and the edges round outward before clipping. For a photo 1003
// wide and a box with x 0.4 and width 0.2, the left edge is (0.4 + 0.1 - 0.11) * 1003 = 391.17, so
// 391, and the right edge is 391.17 + 220.66 = 611.83, so 612: a crop 221 wide.
__XRectI personCropRect(const PredictResult& detection, int64_t width, int64_t height) {
    if (detection.isEmpty())
        return {};
    const double w = static_cast<double>(width), h = static_cast<double>(height);
    const double top0 = (detection->y + detection->height / 2 - 1.1 * detection->height / 2) * h;
    const int64_t top = std::max<int64_t>(static_cast<int64_t>(std::floor(top0)), 0);
    const int64_t bottom =
        std::min<int64_t>(height, static_cast<int64_t>(std::ceil(top0 + 1.1 * detection->height * h)));
    const double left0 = (detection->x + detection->width / 2 - 1.1 * detection->width / 2) * w;
    const int64_t left = std::max<int64_t>(static_cast<int64_t>(std::floor(left0)), 0);
    const int64_t right =
        std::min<int64_t>(width, static_cast<int64_t>(std::ceil(left0 + 1.1 * detection->width * w)));
    // A box wholly outside the photo ends up with its edges crossed after clipping and gives the
    // empty rectangle, never a negative size.
    if (top < bottom && left < right)
        return {left, top, right - left, bottom - top};
    return {};
}

// A 4000 x 3000 photo gives 512 / 3000, about 0.171; a 400 x 300 photo keeps 1, so small photos
// are never enlarged.
double overlapScale(int64_t width, int64_t height) {
    const int64_t shorter = std::min(width, height);
    return shorter > 512 ? 512.0 / static_cast<double>(shorter) : 1.0;
}

namespace {

/// The crop members of one person from the face parser on its crop, read for the region and the features.
void parsePerson(PREDICTED_PERSON& person, const Sibyl& faceModel, const XImageInfo& image,
                 const XColorSpace& colorSpace, const ClassThresholdMap& regionTable,
                 const ClassThresholdMap& featuresTable) {
    const __XRectI crop = personCropRect(person.detection, image.width(), image.height());
    const ModelInput input = prepareInput(faceModel, XImageView(image, crop), colorSpace);
    // The centre is in photo pixels, not crop pixels, because the distances below are measured to
    // result rectangles placed in the whole photo.
    const __XTValue2DF centre{static_cast<double>(crop.x) + static_cast<double>(crop.width) / 2,
                              static_cast<double>(crop.y) + static_cast<double>(crop.height) / 2};
    // One run of the face parser serves both readings of the crop: its person region and its features.
    PredictResults regions, features;
    runModelDecodings(faceModel, input, image.size(), crop,
                      {{&regions, &regionTable}, {&features, &featuresTable}});
    takeNearestResult(person.cropRegion, regions, centre);

    // Grouping by class lets each kind of feature be picked by distance on its own. Indexing a
    // class that was not found creates an empty list, which leaves the person without that
    // feature.
    std::map<int64_t, PredictResults> byClass;
    for (PredictResult& result : features)
        byClass[result->classId].push_back(std::move(result));
    takeTwoNearestResults(person.pairedFeatures, byClass[PredictClass::pairedFeature], centre);
    takeTwoNearestResults(person.eyeBagRegions, byClass[PredictClass::eyeBag], centre);
    takeNearestResult(person.singleFeature, byClass[PredictClass::singleFeature], centre);
    // The brows are features as much as the eyes are: a skin retouch must leave their hairs alone.
    takeTwoNearestResults(person.reservedResults, byClass[PredictClass::brow], centre);
}

/// Index of the untaken rectangle that overlaps `reference` most (the first of equal ones), or -1 when
/// none overlaps at all.
int64_t largestOverlap(const std::vector<__XRectI>& rects, const PredictResults& results,
                       const __XRectI& reference) {
    // Starting from area 0 with a strict comparison means a rectangle that merely touches the
    // reference is never chosen, and an empty reference gives -1.
    int64_t best = -1, bestArea = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
        // The two lists run in parallel by index. A taken result is left in place as an empty one,
        // so its rectangle still exists and has to be skipped here.
        if (results[i].isEmpty())
            continue;
        const int64_t area = intersectionArea(rects[i], reference);
        if (area > bestArea) {
            bestArea = area;
            best = static_cast<int64_t>(i);
        }
    }
    return best;
}

} // namespace

void takeNearestResult(PredictResult& target, PredictResults& list, const __XTValue2DF& point) {
    if (list.empty())
        return;
    size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < list.size(); ++i) {
        const __XRectI rect = list[i].expandedMaskRect(0, 1, 1).imageRect;
        const double cx = static_cast<double>(rect.x) + static_cast<double>(rect.width) / 2;
        const double cy = static_cast<double>(rect.y) + static_cast<double>(rect.height) / 2;
        const double distance = std::hypot(cx - point.x, cy - point.y);
        // Strictly less keeps the first of equal distances. If no distance compares as smaller,
        // the first result is taken.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    target = std::move(list[best]);
    // Erasing the moved-out entry lets a second call on the same list find the next nearest
    // result.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
}

void takeTwoNearestResults(PredictResults& target, PredictResults& list, const __XTValue2DF& point) {
    // With two or fewer there is nothing to choose, so the results keep their list order and are
    // not sorted by distance. The swap also hands the target's former contents to the list.
    if (list.size() <= 2) {
        target.swap(list);
        return;
    }
    target.assign(2, PredictResult());
    takeNearestResult(target[0], list, point);
    takeNearestResult(target[1], list, point);
}

void predictPersons(PREDICTED_PERSONS_DATA& data, const XImageInfo& image, const XColorSpace& colorSpace,
                    std::vector<uint32_t> featureIds, const PredictStepDone& stepDone) {
    predictPersonsWith(ModelCache::shared(), data, image, colorSpace, std::move(featureIds), stepDone);
}

// Steps are reported on the calling thread only, never from the body part task, so the callback
// needs no locking against itself.
void predictPersonsWith(ModelCache& cache, PREDICTED_PERSONS_DATA& data, const XImageInfo& image,
                        const XColorSpace& colorSpace, std::vector<uint32_t> featureIds,
                        const PredictStepDone& stepDone) {
    if (image.isEmpty() || colorSpace.isEmpty())
        return;
    auto done = [&stepDone](const char* step) {
        if (stepDone)
            stepDone(step);
    };
    // Results are appended below; a record left from an earlier photo must not mix in.
    data.clear();
    const int64_t width = image.width(), height = image.height();
    const __XSizeI sourceSize{width, height};
    const __XRectI whole{0, 0, width, height};
    const ClassThresholdMap personsTable = personsClassTable();
    const ClassThresholdMap regionTable = personRegionClassTable();
    const ClassThresholdMap featuresTable = personFeaturesClassTable(featureIds);
    const ClassThresholdMap bodyTable = bodyPartsClassTable();

    // The whole photo fitted to the detector once: the body parser takes the same input when it has
    // its size.
    ModelInput wholeInput;
    // This must be finished before the task below starts: the task reads the prepared input by
    // reference, and nothing may write to it from then on.
    const Sibyl detector = loadModel(cache, SibylName::md1);
    if (detector) {
        wholeInput = prepareInput(detector, image, colorSpace);
        done("md1input");
    }

    // The body parts are found beside the persons: neither reads what the other finds, and each model
    // runs one prediction at a time whichever thread runs it.
    std::future<PredictResults> bodyParts = std::async(std::launch::async, [&] {
        // The task uses the caller's locals by reference. That holds even when an exception leaves
        // this function, because the future is declared after them and its destructor waits for
        // the task to end.
        PredictResults parts;
        const Sibyl bodyModel = loadModel(cache, SibylName::ms1);
        if (!bodyModel)
            return parts;
        // Works on its own copy, since the detector reads the shared input at the same time.
        // Without a detector that input was never filled, and the test below prepares a fresh one.
        ModelInput input = wholeInput;
        if (input.image.isEmpty() || input.image.pixelFormat() != XPixelFormats::RGB8 ||
            input.placement.width < 1 || input.placement.height < 1 ||
            input.image.width() != bodyModel->inputWidth || input.image.height() != bodyModel->inputHeight)
            input = prepareInput(bodyModel, image, colorSpace);
        runModel(bodyModel, parts, input, sourceSize, whole, bodyTable);
        for (PredictResult& part : parts) {
            // Read before the call, which receives the part itself to change.
            const int64_t classId = part->classId;
            postProcessMasks(part, bodyModel, image, colorSpace, classId, bodyTable.at(classId));
        }
        return parts;
    });

    // Persons.
    if (detector) {
        PredictResults detections;
        runModel(detector, detections, wholeInput, sourceSize, whole, personsTable);
        done("md1");
        if (!detections.empty()) {
            data.persons.resize(detections.size());
            for (size_t i = 0; i < detections.size(); ++i)
                data.persons[i].detection = detections[i];
            // Without the face parser the persons keep just their detection, and the matching
            // below falls back to the detection box.
            if (Sibyl faceModel = loadModel(cache, SibylName::ms2))
                for (PREDICTED_PERSON& person : data.persons)
                    parsePerson(person, faceModel, image, colorSpace, regionTable, featuresTable);
            done("ms2");
        }
    }

    // Body parts.
    for (PredictResult& part : bodyParts.get())
        (part->classId == PredictClass::body ? data.unassignedBody : data.unassignedOther).push_back(part);
    // Collecting the parts waited for the task, so this step is reported last, and also when the
    // body model could not be loaded.
    done("ms1");

    // Overlap assignment at a scale where the shorter side is at most 512 pixels.
    const double scale = overlapScale(width, height);
    // Measured once, before any part is claimed; entry i here belongs to entry i of the matching
    // unassigned list.
    std::vector<__XRectI> bodyRects, otherRects;
    for (const PredictResult& part : data.unassignedBody)
        bodyRects.push_back(scaledMaskRect(part, scale));
    for (const PredictResult& part : data.unassignedOther)
        otherRects.push_back(scaledMaskRect(part, scale));

    // Persons choose in detection order, so when two overlap the same part most, the earlier one
    // gets it and the later one takes its best among the rest.
    for (PREDICTED_PERSON& person : data.persons) {
        const PredictResult& detection = person.detection;
        const double bx = detection->x * static_cast<double>(width) * scale;
        const double by = detection->y * static_cast<double>(height) * scale;
        const double bw = detection->width * static_cast<double>(width) * scale;
        const double bh = detection->height * static_cast<double>(height) * scale;
        // The box is rounded outward to whole pixels: bx 10.4 and bw 20.3 give left 10 and right
        // edge 31, so a width of 21.
        const int64_t left = static_cast<int64_t>(std::floor(bx));
        const int64_t top = static_cast<int64_t>(std::floor(by));
        const __XRectI box{left, top, static_cast<int64_t>(std::ceil(bx + bw)) - left,
                           static_cast<int64_t>(std::ceil(by + bh)) - top};
        __XRectI personRect;
        // The region found by the face parser is preferred; the detection box stands in only when
        // there is none and it covers at least one pixel.
        if (!person.cropRegion.isEmpty())
            personRect = scaledMaskRect(person.cropRegion, scale);
        else if (box.width >= 1 && box.height >= 1)
            personRect = box;

        const int64_t body = largestOverlap(bodyRects, data.unassignedBody, personRect);
        if (body >= 0) {
            person.bodyRegion = std::move(data.unassignedBody[static_cast<size_t>(body)]);
            // Resetting the slot marks it as taken while keeping the indices aligned with the
            // rectangles.
            data.unassignedBody[static_cast<size_t>(body)] = PredictResult();
        }
        // The second part is matched against the body just claimed, whose rectangle outlives the
        // move. With no body the detection box is used, even if the person has a crop region.
        const __XRectI reference = body >= 0 ? bodyRects[static_cast<size_t>(body)] : box;
        const int64_t other = largestOverlap(otherRects, data.unassignedOther, reference);
        if (other >= 0) {
            person.excludedRegion = std::move(data.unassignedOther[static_cast<size_t>(other)]);
            data.unassignedOther[static_cast<size_t>(other)] = PredictResult();
        }
    }
    // Runs only after all persons have chosen, because erasing earlier would shift the results
    // away from their rectangles.
    auto dropTaken = [](PredictResults& list) {
        list.erase(
            std::remove_if(list.begin(), list.end(), [](const PredictResult& r) { return r.isEmpty(); }),
            list.end());
    };
    dropTaken(data.unassignedBody);
    dropTaken(data.unassignedOther);
}

} // namespace Sibyls
