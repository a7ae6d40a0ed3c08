#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "inference/model/OutputDecoding.h"

using namespace Sibyls;

namespace {

/// Output tensors built in the test: the decoder reads them in place.
struct FakeOutputs {
    std::vector<float> confidences, coordinates, mask, proto;
    int64_t anchors = 0, classes = 0, k = 0, protoHeight = 0, protoWidth = 0;

    void addAnchor(std::vector<float> scores, float cx, float cy, float w, float h,
                   std::vector<float> coeffs = {}) {
        classes = static_cast<int64_t>(scores.size());
        confidences.insert(confidences.end(), scores.begin(), scores.end());
        coordinates.insert(coordinates.end(), {cx, cy, w, h});
        mask.insert(mask.end(), coeffs.begin(), coeffs.end());
        ++anchors;
    }
    /// A box given by its corner and size.
    void addBox(std::vector<float> scores, float x, float y, float w, float h,
                std::vector<float> coeffs = {}) {
        addAnchor(std::move(scores), x + w / 2, y + h / 2, w, h, std::move(coeffs));
    }
    OutputTensors tensors() const {
        OutputTensors out;
        out["confidences"] = {confidences.data(), {anchors, classes}};
        out["coordinates"] = {coordinates.data(), {anchors, 4}};
        if (k > 0) {
            out["mask"] = {mask.data(), {anchors, k}};
            out["proto"] = {proto.data(), {protoHeight, protoWidth, k}};
        }
        return out;
    }
};

const __XSizeI kInput{100, 100};
const __XRectI kWholeInput{0, 0, 100, 100};

} // namespace

TEST(SibylDecoding, BestClassIsTheFirstStrictlyHighestScore) {
    FakeOutputs outputs;
    outputs.addBox({0.2f, 0.9f, 0.9f}, 0.1f, 0.1f, 0.2f, 0.2f);
    outputs.addBox({0.0f, 0.0f, 0.0f}, 0.5f, 0.5f, 0.2f, 0.2f);
    outputs.addBox({0.95f, 0.6f, 0.0f}, 0.5f, 0.1f, 0.2f, 0.2f);
    const OutputTensors tensors = outputs.tensors();

    // Every class with lowered score limits, so that the all-zero anchor stays too.
    PredictResults results;
    ClassThresholdMap all{{-1, {0.025, 0.0, 0.45}}, {0, {0.025, 0.5, 0.45}}, {1, {0.025, 0.5, 0.45}}};
    ASSERT_TRUE(parseOutputs(results, false, kInput, tensors, kWholeInput, all));
    ASSERT_EQ(results.size(), 3u); // ascending class: -1, 0, 1
    EXPECT_EQ(results[0]->classId, -1);
    EXPECT_EQ(results[0]->score, 0.0);
    EXPECT_EQ(results[1]->classId, 0);
    EXPECT_DOUBLE_EQ(results[1]->score, static_cast<double>(0.95f));
    EXPECT_EQ(results[2]->classId, 1);
    EXPECT_DOUBLE_EQ(results[2]->score, static_cast<double>(0.9f));

    // A class map without class 1 drops the first anchor, even though its class-0 score is 0.2 < 0.9.
    ASSERT_TRUE(parseOutputs(results, false, kInput, tensors, kWholeInput, {{0, {}}}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]->classId, 0);
    EXPECT_NEAR(results[0]->x, 0.5, 1e-6);

    // The empty map keeps every class with the defaults: the zero-score anchor falls below 0.5.
    ASSERT_TRUE(parseOutputs(results, false, kInput, tensors, kWholeInput, {}));
    EXPECT_EQ(results.size(), 2u);
}

TEST(SibylDecoding, OverlapIsIntersectionOverEnclosingBox) {
    struct Case {
        double maxOverlap;
        size_t survivors;
    };
    for (const Case& c : {Case{0.45, 2}, Case{0.3, 1}}) {
        std::vector<Candidate> candidates(2);
        candidates[0] = {0, 0.6, 0.0, 0.0, 0.4, 0.4, nullptr};
        candidates[1] = {0, 0.9, 0.1, 0.1, 0.4, 0.4, nullptr};
        CandidateGroups groups;
        // Overlap: 0.09 / 0.25 = 0.36: both stay under the limit 0.45, the lower score goes at 0.3.
        const size_t left =
            suppressCandidates(groups, candidates, {{0, {0.025, 0.5, c.maxOverlap}}}, {0, 0, 1, 1});
        EXPECT_EQ(left, c.survivors) << c.maxOverlap;
        if (c.survivors == 1) {
            ASSERT_EQ(groups[0].size(), 1u);
            EXPECT_EQ(groups[0][0], &candidates[1]) << "the lower score goes";
        }
    }
}

TEST(SibylDecoding, EqualScoresKeepTheLowerAnchor) {
    FakeOutputs outputs;
    outputs.addBox({0.7f}, 0.10f, 0.10f, 0.40f, 0.40f);
    outputs.addBox({0.8f}, 0.11f, 0.10f, 0.40f, 0.40f);
    outputs.addBox({0.8f}, 0.12f, 0.10f, 0.40f, 0.40f);
    PredictResults results;
    ASSERT_TRUE(parseOutputs(results, false, kInput, outputs.tensors(), kWholeInput, {}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0]->x, 0.11, 1e-6) << "anchor 1 wins over anchor 0 (score) and anchor 2 (order)";
}

TEST(SibylDecoding, ScoreAndExtentLimitsAndClippingToThePicture) {
    std::vector<Candidate> candidates = {
        {0, 0.49, 0.1, 0.1, 0.2, 0.2, nullptr},  // below the score limit
        {0, 0.9, 0.1, 0.1, 0.01, 0.01, nullptr}, // too small
        {0, 0.9, 0.2, 0.6, 0.2, 0.2, nullptr},   // lies in the padding below y = 0.5
        {0, 0.9, 0.6, 0.4, 0.2, 0.2, nullptr},   // half inside: clipped
        {1, 0.9, 0.1, 0.1, 0.2, 0.2, nullptr},   // class without an entry
    };
    CandidateGroups groups;
    EXPECT_EQ(suppressCandidates(groups, candidates, {{0, {}}}, {0, 0, 1, 0.5}), 1u);
    ASSERT_EQ(groups[0].size(), 1u);
    EXPECT_EQ(groups[0][0], &candidates[3]);
    EXPECT_DOUBLE_EQ(candidates[3].height, 0.1);
    EXPECT_EQ(candidates[2].width, 0.0);
    EXPECT_EQ(candidates[2].x, 0.0);
}

TEST(SibylDecoding, DetectionBoxesBecomeFractionsOfThePlacement) {
    FakeOutputs outputs;
    outputs.addBox({0.9f}, 0.25f, 0.25f, 0.5f, 0.5f); // input pixels (25, 25)-(75, 75)
    PredictResults results;
    // The picture occupies (0, 0, 100, 50): the box is clipped at y = 50.
    ASSERT_TRUE(parseOutputs(results, false, kInput, outputs.tensors(), {0, 0, 100, 50}, {}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0]->x, 0.25, 1e-6);
    EXPECT_NEAR(results[0]->y, 0.5, 1e-6);
    EXPECT_NEAR(results[0]->width, 0.5, 1e-6);
    EXPECT_NEAR(results[0]->height, 0.5, 1e-6);
    EXPECT_TRUE(results[0]->mask.isEmpty());
}

TEST(SibylDecoding, MaskValuesFromPrototypeDotProducts) {
    EXPECT_EQ(maskValueOfDot(0.0f), 65535);
    EXPECT_EQ(maskValueOfDot(-2.0f), 31248);
    EXPECT_EQ(maskValueOfDot(-10.0f), 12);

    // K = 32, prototypes 25 x 25 of a 100 x 100 input: pixel (row 1, column 2) has a dot product of -2
    // (coefficients 0.5 against sixteen prototype values -0.25), every other pixel 0.
    FakeOutputs outputs;
    outputs.k = 32;
    outputs.protoHeight = outputs.protoWidth = 25;
    outputs.proto.assign(25 * 25 * 32, 0.0f);
    for (int i = 0; i < 16; ++i)
        outputs.proto[(1 * 25 + 2) * 32 + i] = -0.25f;
    outputs.addBox({0.9f}, 0.2f, 0.2f, 0.4f, 0.4f, std::vector<float>(32, 0.5f));
    PredictResults results;
    ASSERT_TRUE(parseOutputs(results, true, kInput, outputs.tensors(), {0, 0, 100, 52}, {}));
    ASSERT_EQ(results.size(), 1u);
    const PredictResult& result = results[0];
    // The mask view is the placement in prototype pixels: (0, 0, 25, 13).
    ASSERT_EQ(result->mask.width(), 25);
    ASSERT_EQ(result->mask.height(), 13);
    auto sample = [&](int64_t x, int64_t y) {
        return *reinterpret_cast<uint16_t*>(result->mask.pixelAddress(x, y));
    };
    EXPECT_EQ(sample(2, 1), 31248);
    EXPECT_EQ(sample(0, 0), 65535);
    EXPECT_EQ(sample(24, 12), 65535);
    // Box in mask pixels, clipped to the 13 rows of the view.
    EXPECT_NEAR(result->x, 5.0, 1e-5);
    EXPECT_NEAR(result->y, 5.0, 1e-5);
    EXPECT_NEAR(result->width, 10.0, 1e-5);
    EXPECT_NEAR(result->height, 8.0, 1e-5);
}

TEST(SibylDecoding, MissingShortOrEmptyOutputs) {
    FakeOutputs outputs;
    outputs.addBox({0.9f}, 0.2f, 0.2f, 0.4f, 0.4f);
    PredictResults results;
    OutputTensors tensors = outputs.tensors();
    EXPECT_THROW(parseOutputs(results, true, kInput, tensors, kWholeInput, {}), std::out_of_range);
    tensors.erase("coordinates");
    EXPECT_THROW(parseOutputs(results, false, kInput, tensors, kWholeInput, {}), std::out_of_range);

    tensors = outputs.tensors();
    tensors["coordinates"].values = nullptr;
    EXPECT_FALSE(parseOutputs(results, false, kInput, tensors, kWholeInput, {}));
    tensors = outputs.tensors();
    tensors["confidences"].shape = {5, 1}; // claims more anchors than coordinates holds
    EXPECT_FALSE(parseOutputs(results, false, kInput, tensors, kWholeInput, {}));

    // No survivor is not a failure.
    results.push_back(PredictResult::make());
    ASSERT_TRUE(parseOutputs(results, false, kInput, outputs.tensors(), kWholeInput, {{3, {}}}));
    EXPECT_TRUE(results.empty());
}
