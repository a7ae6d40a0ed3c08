#pragma once
// The prediction records: one model result (class, score, box, optional
// 16-bit mask and the image rectangle the model saw), lists of them, one
// person's results and the predictions of one photo.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"

namespace Sibyls {

/// Class ids of the models' results: what each becomes in the prediction records.
namespace PredictClass {
constexpr int64_t person = 0;        ///< "md1": a person's box
constexpr int64_t faceRegion = 0;    ///< "ms2" region run: the person's crop region
constexpr int64_t brow = 1;          ///< "ms2" feature run: the brows
constexpr int64_t pairedFeature = 2; ///< "ms2" feature run: the two paired features
constexpr int64_t singleFeature = 3; ///< "ms2" feature run: the single feature
constexpr int64_t eyeBag = 4;        ///< "ms2" feature run: the eye-bag regions
constexpr int64_t body = 0;          ///< "ms1": a body region
constexpr int64_t excluded = 1;      ///< "ms1": a region kept out of the body
} // namespace PredictClass

/// The feature ids every caller of a prediction asks for: the paired features, the eye bags, the
/// single feature and the brows, in that order.
constexpr uint32_t kRequestedFeatureIds[4] = {PredictClass::pairedFeature, PredictClass::eyeBag,
                                              PredictClass::singleFeature, PredictClass::brow};

/// Body of one result; built once by the model stage (or a reader), then only shared.
struct __PredictResultObj {
    virtual ~__PredictResultObj() = default;
    /// The model's class index.
    int64_t classId = 0;
    /// The model's confidence.
    double score = 0;
    /// The box, (x, y) its top-left corner: fractions of the source region for a result without a
    /// mask, pixels of the mask view for a result with one.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    /// One-channel 16-bit mask covering the whole source region; empty for detection results.
    XImageView mask;
    /// The rectangle of the whole image (in its pixels) on which the model ran.
    __XRectI sourceRegion;
    /// Width and height of the whole image.
    __XSizeI sourceSize;
};

/// The mask and image rectangles of a result's box grown by a margin; all zero when refused.
struct MASK_RECTS {
    /// In mask pixels.
    __XRectI maskRect;
    /// In image pixels multiplied by the scale.
    __XRectI imageRect;
};

/// Shared handle of one result; copies share the body, a moved-from handle is empty.
class PredictResult {
public:
    /// An empty handle.
    PredictResult() = default;
    /// A handle of the body.
    explicit PredictResult(std::shared_ptr<__PredictResultObj> body) : _obj(std::move(body)) {}
    /// A handle of a new default body.
    static PredictResult make() { return PredictResult(std::make_shared<__PredictResultObj>()); }

    bool isEmpty() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }
    bool sameBody(const PredictResult& other) const { return _obj == other._obj; }
    /// The body's fields (the handle must not be empty).
    const __PredictResultObj* operator->() const { return _obj.get(); }
    /// Exchanges bodies with another handle.
    void swap(PredictResult& other) noexcept { _obj.swap(other._obj); }

    /// The box grown by `margin` times its size on every side, in mask pixels and in image pixels
    /// times (sx, sy); all zero unless the result has a mask, a positive box, a non-zero score,
    /// 0 <= margin <= 1 and sx x sy > 0.
    MASK_RECTS expandedMaskRect(double margin, double sx, double sy) const;
    /// The mask over the grown box, resized to the image rectangle of expandedMaskRect, put through the
    /// contrast curve and placed at that rectangle; empty when refused.
    XImageMask scaleMask(double margin, double sx, double sy) const;
    /// Steepens a 16-bit mask image in place about 0.75 of full scale (row bands in parallel).
    static bool maskContrastCurve(const XImageInfo& mask);
    /// The curve for one value: round(65535 / (1 + e^(-24 (v / 65535 - 0.75)))) in single precision.
    static uint16_t contrastValue(uint16_t value);

    /// The body for the stage that builds it.
    const std::shared_ptr<__PredictResultObj>& _body() const { return _obj; }

private:
    std::shared_ptr<__PredictResultObj> _obj;
};

/// An ordered list of results.
using PredictResults = std::vector<PredictResult>;

/// One person found in a photo.
struct PREDICTED_PERSON {
    /// The detection: the person's box as fractions of the image.
    PredictResult detection;
    /// Region result on the person crop nearest the crop centre.
    PredictResult cropRegion;
    /// Class-1 crop results (the brows), at most two; filled only when the brows are asked for.
    PredictResults reservedResults;
    /// Class-2 crop results, at most two.
    PredictResults pairedFeatures;
    /// Class-4 crop results, at most two.
    PredictResults eyeBagRegions;
    /// Class-3 crop result nearest the crop centre.
    PredictResult singleFeature;
    /// Whole-image class-0 result that overlaps the person most.
    PredictResult bodyRegion;
    /// Whole-image class-1 result that overlaps the person (or its body region) most.
    PredictResult excludedRegion;
};

/// The predictions of one photo.
struct PREDICTED_PERSONS_DATA {
    /// Persons in detection order.
    std::vector<PREDICTED_PERSON> persons;
    /// Whole-image class-0 results no person took.
    PredictResults unassignedBody;
    /// Whole-image class-1 results no person took.
    PredictResults unassignedOther;
    /// Empties the three lists.
    void clear() {
        persons.clear();
        unassignedBody.clear();
        unassignedOther.clear();
    }
};

} // namespace Sibyls
