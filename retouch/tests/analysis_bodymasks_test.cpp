#include <gtest/gtest.h>

#include "retouch/analysis/BodyMasks.h"
#include "retouch_test_util.h"

using namespace retouch_test;
using namespace Sibyls;

TEST(BodyMasks, NoPersonGivesNothingEvenWithUnassignedBodies) {
    PREDICTED_PERSONS_DATA data;
    data.unassignedBody.push_back(areaResult({10, 10, 50, 50}, {100, 100}));
    EXPECT_TRUE(createBodyMask(data, 100, 100, 1, 1).isEmpty());
    std::vector<XImageMask> features{filledMask({0, 0, 4, 4}, 1)};
    createFeatureMasks(features, data, 100, 100, 1, 1);
    EXPECT_TRUE(features.empty());

    // Crop regions alone make no body.
    data.persons.resize(1);
    data.unassignedBody.clear();
    data.persons[0].cropRegion = areaResult({10, 10, 50, 50}, {100, 100});
    EXPECT_TRUE(createBodyMask(data, 100, 100, 1, 1).isEmpty());
}

TEST(BodyMasks, ExcludedAreaIsCutAndTheCropRegionAddsItBack) {
    PREDICTED_PERSONS_DATA data;
    data.persons.resize(1);
    PREDICTED_PERSON& p = data.persons[0];
    p.bodyRegion = areaResult({10, 10, 80, 80}, {100, 100});
    p.excludedRegion = areaResult({10, 10, 30, 80}, {100, 100}); // left strip removed
    XImageMask body = createBodyMask(data, 100, 100, 1, 1);
    ASSERT_FALSE(body.isEmpty());
    EXPECT_EQ(maskAt(body, 20, 50), 0);     // excluded
    EXPECT_GT(maskAt(body, 60, 50), 65000); // body
    EXPECT_EQ(maskAt(body, 5, 5), 0);       // outside

    // A crop region over the excluded strip puts it back (added after the subtraction).
    p.cropRegion = areaResult({15, 20, 10, 10}, {100, 100});
    body = createBodyMask(data, 100, 100, 1, 1);
    EXPECT_GT(maskAt(body, 20, 25), 65000);
    EXPECT_EQ(maskAt(body, 20, 60), 0);
    // No enlargement (factor 1): not blurred, edges stay hard.
    EXPECT_GT(maskAt(body, 89, 50), 65000);
    EXPECT_EQ(maskAt(body, 91, 50), 0);
}

TEST(BodyMasks, CoarseModelOutputIsSoftened) {
    // A 25 x 25 mask over a 100 x 100 image: enlarged 4 times, blurred with radius 9.
    PREDICTED_PERSONS_DATA data;
    data.persons.resize(1);
    data.persons[0].bodyRegion =
        maskResult({5, 5, 15, 15}, {25, 25}, {0, 0, 100, 100}, {100, 100}, [](int64_t i, int64_t j) {
            return static_cast<uint16_t>(i >= 5 && i < 20 && j >= 5 && j < 20 ? 65535 : 0);
        });
    const XImageMask body = createBodyMask(data, 100, 100, 1, 1);
    ASSERT_FALSE(body.isEmpty());
    // The hard edge at x = 80 becomes a ramp.
    const uint16_t inside = maskAt(body, 76, 50), edge = maskAt(body, 80, 50), outside = maskAt(body, 84, 50);
    EXPECT_GT(inside, edge);
    EXPECT_GT(edge, outside);
    EXPECT_GT(outside, 0);
    EXPECT_LT(inside, 65535);
}

TEST(BodyMasks, FeatureMasksInOrderWithOneRadiusForAll) {
    PREDICTED_PERSONS_DATA data;
    data.persons.resize(3);
    // Boxes of 200 and 400 pixels on the longer side of a 1000 x 1000 image: radius 400 / 20 = 20.
    data.persons[0].detection = detectionResult(0.1, 0.1, 0.2, 0.1);
    data.persons[0].pairedFeatures = {areaResult({100, 100, 10, 10}, {1000, 1000}),
                                      areaResult({150, 100, 10, 10}, {1000, 1000})};
    data.persons[0].singleFeature = areaResult({125, 150, 10, 10}, {1000, 1000});
    data.persons[0].reservedResults = {areaResult({175, 80, 10, 10}, {1000, 1000})}; // a brow
    data.persons[1].detection = detectionResult(0.5, 0.5, 0.4, 0.3);
    data.persons[1].singleFeature = areaResult({600, 600, 10, 10}, {1000, 1000});
    data.persons[2].detection = detectionResult(0.8, 0.8, 0.1, 0.1); // no features: adds nothing
    std::vector<XImageMask> features;
    createFeatureMasks(features, data, 1000, 1000, 1, 1);
    ASSERT_EQ(features.size(), 5u);
    const int64_t expectedX[5] = {100, 150, 125, 175, 600};
    for (size_t i = 0; i < 5; ++i) {
        // Grown by the margin (0.5 pixel) and by ceil(20) for the blur on every side.
        const __XRectI r = features[i].rect();
        EXPECT_NEAR(static_cast<double>(r.x), static_cast<double>(expectedX[i]) - 21, 1.0) << i;
        EXPECT_NEAR(static_cast<double>(r.width), 10 + 2 * 21, 2.0) << i;
    }
}

TEST(BodyMasks, FeatureMasksKeepTheWholeFeatureOut) {
    // A 40 x 20 eye of a 400-pixel face: the blurred mask is full up to the eye's outline (so no part of
    // the retouch reaches it) and fades out beyond it.
    PREDICTED_PERSONS_DATA data;
    data.persons.resize(1);
    data.persons[0].detection = detectionResult(0.1, 0.1, 0.4, 0.4);
    data.persons[0].pairedFeatures = {areaResult({200, 200, 40, 20}, {1000, 1000})};
    std::vector<XImageMask> features;
    createFeatureMasks(features, data, 1000, 1000, 1, 1);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_EQ(maskAt(features[0], 220, 210), 65535); // centre
    EXPECT_GE(maskAt(features[0], 201, 210), 65000); // just inside the outline
    EXPECT_GE(maskAt(features[0], 220, 200), 65000);
    EXPECT_LT(maskAt(features[0], 185, 210), 32768); // outside, fading
    EXPECT_EQ(maskAt(features[0], 150, 210), 0);
}
