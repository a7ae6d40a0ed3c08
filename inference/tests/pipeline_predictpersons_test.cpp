#include <gtest/gtest.h>

#include <iterator>

#include "inference/pipeline/ParsingPostProcess.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference_test_util.h"

using namespace inference_test;
using namespace Sibyls;

namespace {

/// A parsing-style result whose whole mask (10 x 10 pixels over a source region of the same size at
/// `at`) is its box, so its image rectangle is (at, 10 x 10).
PredictResult resultAt(__XTValue2DI at, int64_t classId = 0) {
    auto body = std::make_shared<__PredictResultObj>();
    body->classId = classId;
    body->score = 0.9;
    body->width = 10;
    body->height = 10;
    body->mask = XImageView(makeFilledImage16({10, 10}, 65535), __XRectI{0, 0, 10, 10});
    body->sourceRegion = {at.x, at.y, 10, 10};
    body->sourceSize = {1000, 1000};
    return PredictResult(std::move(body));
}

/// The fake models of the pipeline, enciphered into a scratch folder; `without` names one to leave out.
struct FakeModels {
    explicit FakeModels(const std::string& without = "") {
        for (const char* name : {"md1", "ms1", "ms2"})
            if (without != name)
                folder.writeSealedModel(std::string(name) + ".bin", std::string("fake_") + name + ".onnx");
    }
    ScratchFolder folder;
};

/// Box x of a result in its own units (mask pixels for parsing results).
double boxX(const PredictResult& result) {
    return result.isEmpty() ? -1 : result->x;
}

} // namespace

TEST(PredictPersons, NearestResultsByRectangleCentre) {
    const __XTValue2DF point{100, 100};
    PredictResults list = {resultAt({300, 300}), resultAt({90, 120}), resultAt({95, 95}), resultAt({95, 95})};
    const PredictResult far = list[0], second = list[1], nearest = list[2], tie = list[3];
    PredictResults two;
    takeTwoNearestResults(two, list, point);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(two[0].sameBody(nearest)) << "the first of equal distances";
    EXPECT_TRUE(two[1].sameBody(tie));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].sameBody(far));

    // Two or fewer: all of them, in list order.
    PredictResults pair = {far, second}, target;
    takeTwoNearestResults(target, pair, point);
    ASSERT_EQ(target.size(), 2u);
    EXPECT_TRUE(target[0].sameBody(far));
    EXPECT_TRUE(pair.empty());

    // A result without a mask sits at (0, 0).
    PredictResults withoutMask = {resultAt({50, 50}), PredictResult::make()};
    PredictResult one;
    takeNearestResult(one, withoutMask, {0, 0});
    EXPECT_TRUE(one->mask.isEmpty());
    PredictResults none;
    takeNearestResult(one, none, point);
    EXPECT_TRUE(one->mask.isEmpty()) << "an empty list leaves the target alone";
}

TEST(PredictPersons, ClassTables) {
    EXPECT_EQ(personsClassTable().at(0).minExtent, 0.037037037037037035);
    EXPECT_EQ(bodyPartsClassTable().at(0).minExtent, 0.07407407407407407);
    EXPECT_EQ(bodyPartsClassTable().at(1).maxOverlap, 0.8);
    const ClassThresholdMap features = personFeaturesClassTable({2, 4, 3, 4, 9, 0});
    EXPECT_EQ(features.size(), 3u);
    EXPECT_EQ(features.at(4).minExtent, 0.05);
    EXPECT_TRUE(personFeaturesClassTable({5, 7}).empty());
}

TEST(PredictPersons, FakeModelsGiveTwoPersonsWithTheirPartsAndBodies) {
    FakeModels models;
    ModelCache cache(models.folder.xpath());
    const XImage photo = solidRGB8(200, 100, 180, 140, 120);
    PREDICTED_PERSONS_DATA data;
    data.unassignedBody.push_back(PredictResult::make()); // a leftover of an earlier photo goes
    predictPersonsWith(cache, data, photo, sRGB(), {2, 4, 3});

    ASSERT_EQ(data.persons.size(), 2u) << "the third detection scores below 0.5";
    const double expectedX[2] = {0.1, 0.6};
    for (size_t i = 0; i < 2; ++i) {
        const PREDICTED_PERSON& person = data.persons[i];
        ASSERT_FALSE(person.detection.isEmpty());
        EXPECT_NEAR(person.detection->x, expectedX[i], 1e-5);
        EXPECT_NEAR(person.detection->y, 0.2, 1e-5);
        EXPECT_NEAR(person.detection->width, 0.2, 1e-5);
        EXPECT_NEAR(person.detection->height, 0.6, 1e-5);
        EXPECT_TRUE(person.detection->mask.isEmpty());

        // Face parser on the crop grown 1.1 times about the box.
        ASSERT_FALSE(person.cropRegion.isEmpty());
        EXPECT_EQ(person.cropRegion->classId, 0);
        // Box (20 or 120, 20, 40, 60) grows to (18 or 118, 17, 44, 66); the float box of the model may put
        // each edge one pixel further out.
        const __XRectI crop = person.cropRegion->sourceRegion;
        EXPECT_NEAR(static_cast<double>(crop.x), expectedX[i] * 200 - 2, 1.0);
        EXPECT_NEAR(static_cast<double>(crop.y), 17, 1.0);
        EXPECT_NEAR(static_cast<double>(crop.width), 44, 2.0);
        EXPECT_NEAR(static_cast<double>(crop.height), 66, 2.0);
        EXPECT_EQ(person.cropRegion->sourceSize, (__XSizeI{200, 100}));
        EXPECT_TRUE(person.reservedResults.empty());
        // Three class-2 parts: the two nearest the crop centre, nearest first (mask x 2, then 4).
        ASSERT_EQ(person.pairedFeatures.size(), 2u);
        EXPECT_NEAR(boxX(person.pairedFeatures[0]), 2.0, 1e-5);
        EXPECT_NEAR(boxX(person.pairedFeatures[1]), 4.0, 1e-5);
        ASSERT_EQ(person.eyeBagRegions.size(), 1u);
        EXPECT_EQ(person.eyeBagRegions[0]->classId, 4);
        ASSERT_FALSE(person.singleFeature.isEmpty());
        EXPECT_EQ(person.singleFeature->classId, 3);
    }

    // Bodies: each person takes the body under it; only the second person's body holds a class-1 region.
    const PREDICTED_PERSON& a = data.persons[0];
    const PREDICTED_PERSON& b = data.persons[1];
    ASSERT_FALSE(a.bodyRegion.isEmpty());
    ASSERT_FALSE(b.bodyRegion.isEmpty());
    EXPECT_NEAR(boxX(a.bodyRegion), 0.8, 1e-4);
    EXPECT_NEAR(boxX(b.bodyRegion), 8.8, 1e-4);
    EXPECT_EQ(a.bodyRegion->sourceRegion, (__XRectI{0, 0, 200, 100}));
    EXPECT_TRUE(a.excludedRegion.isEmpty());
    ASSERT_FALSE(b.excludedRegion.isEmpty());
    EXPECT_EQ(b.excludedRegion->classId, 1);
    EXPECT_TRUE(data.unassignedBody.empty());
    ASSERT_EQ(data.unassignedOther.size(), 1u);
    EXPECT_NEAR(boxX(data.unassignedOther[0]), 14.4, 1e-4);
}

// The brows (class 1) are kept only when asked for, and then go to reservedResults.
TEST(PredictPersons, BrowsWhenAskedFor) {
    FakeModels models;
    ModelCache cache(models.folder.xpath());
    PREDICTED_PERSONS_DATA data;
    predictPersonsWith(
        cache, data, solidRGB8(200, 100, 180, 140, 120), sRGB(),
        std::vector<uint32_t>(std::begin(kRequestedFeatureIds), std::end(kRequestedFeatureIds)));
    ASSERT_EQ(data.persons.size(), 2u);
    for (const PREDICTED_PERSON& person : data.persons) {
        ASSERT_EQ(person.reservedResults.size(), 1u);
        EXPECT_EQ(person.reservedResults[0]->classId, PredictClass::brow);
        EXPECT_EQ(person.pairedFeatures.size(), 2u);
        EXPECT_FALSE(person.singleFeature.isEmpty());
    }
}

TEST(PredictPersons, WithoutTheDetectorEverythingStaysUnassigned) {
    FakeModels models("md1");
    ModelCache cache(models.folder.xpath());
    PREDICTED_PERSONS_DATA data;
    predictPersonsWith(cache, data, solidRGB8(200, 100, 180, 140, 120), sRGB(), {2, 4, 3});
    EXPECT_TRUE(data.persons.empty());
    ASSERT_EQ(data.unassignedBody.size(), 2u);
    ASSERT_EQ(data.unassignedOther.size(), 2u);
    EXPECT_NEAR(boxX(data.unassignedBody[0]), 0.8, 1e-4);
    EXPECT_NEAR(boxX(data.unassignedBody[1]), 8.8, 1e-4);
}

TEST(PredictPersons, WithoutTheFaceParserDetectionBoxesTakeTheBodies) {
    FakeModels models("ms2");
    ModelCache cache(models.folder.xpath());
    PREDICTED_PERSONS_DATA data;
    predictPersonsWith(cache, data, solidRGB8(200, 100, 180, 140, 120), sRGB(), {2, 4, 3});
    ASSERT_EQ(data.persons.size(), 2u);
    for (const PREDICTED_PERSON& person : data.persons) {
        EXPECT_TRUE(person.cropRegion.isEmpty());
        EXPECT_TRUE(person.pairedFeatures.empty());
        EXPECT_TRUE(person.singleFeature.isEmpty());
        EXPECT_FALSE(person.bodyRegion.isEmpty());
    }
    EXPECT_NEAR(boxX(data.persons[0].bodyRegion), 0.8, 1e-4);
    EXPECT_NEAR(boxX(data.persons[1].bodyRegion), 8.8, 1e-4);
    EXPECT_FALSE(data.persons[1].excludedRegion.isEmpty());
    EXPECT_TRUE(data.unassignedBody.empty());
    EXPECT_EQ(data.unassignedOther.size(), 1u);
}

TEST(PredictPersons, EmptyPhotoOrColourSpaceLeavesTheRecordAlone) {
    FakeModels models;
    ModelCache cache(models.folder.xpath());
    PREDICTED_PERSONS_DATA data;
    data.unassignedOther.push_back(PredictResult::make());
    predictPersonsWith(cache, data, XImageInfo(), sRGB(), {2});
    predictPersonsWith(cache, data, solidRGB8(20, 20, 0, 0, 0), XColorSpace(), {2});
    EXPECT_EQ(data.unassignedOther.size(), 1u);
    EXPECT_TRUE(cache.find(SibylName::md1).isEmpty()) << "nothing was loaded";
}

TEST(ParsingPostProcess, SmallResultsAreReplacedByACoveringCropResult) {
    Sibyl refiner = loadTestSibyl("fake_refine.onnx", SibylKind::parsing);
    ASSERT_FALSE(refiner.isEmpty());
    const XImage photo = solidRGB8(400, 400, 90, 90, 90);
    // A 4 x 4 box in a 40 x 40 mask over the whole photo: mask pixels are 10 image pixels.
    auto small = std::make_shared<__PredictResultObj>();
    small->classId = 0;
    small->score = 0.7;
    small->x = 10;
    small->y = 10;
    small->width = 4;
    small->height = 4;
    small->mask = XImageView(makeFilledImage16({40, 40}, 65535), __XRectI{0, 0, 40, 40});
    small->sourceRegion = {0, 0, 400, 400};
    small->sourceSize = {400, 400};
    PredictResult result(small);
    ASSERT_TRUE(postProcessMasks(result, refiner, photo, sRGB(), 0, ClassThresholds{}));
    EXPECT_FALSE(result.sameBody(PredictResult(small)));
    // The crop: the box grown by 0.2 of its size, 9..15 mask pixels, 90..150 image pixels.
    EXPECT_EQ(result->sourceRegion, (__XRectI{90, 90, 60, 60}));
    EXPECT_NEAR(result->score, 0.9, 1e-6);

    // Not refined: a box of 60 % of the mask's width, a missing model or colour space.
    auto wide = std::make_shared<__PredictResultObj>(*small);
    wide->width = 24;
    PredictResult wideResult(wide);
    EXPECT_FALSE(postProcessMasks(wideResult, refiner, photo, sRGB(), 0, ClassThresholds{}));
    EXPECT_TRUE(wideResult.sameBody(PredictResult(wide)));
    PredictResult again(small);
    EXPECT_FALSE(postProcessMasks(again, Sibyl(), photo, sRGB(), 0, ClassThresholds{}));
    EXPECT_FALSE(postProcessMasks(again, refiner, photo, XColorSpace(), 0, ClassThresholds{}));
    // A class the crop run does not keep gives no replacement.
    EXPECT_FALSE(postProcessMasks(again, refiner, photo, sRGB(), 1, ClassThresholds{}));
}

TEST(PredictPersons, CropAndOverlapScale) {
    auto detection = [](double x, double y, double w, double h) {
        auto body = std::make_shared<__PredictResultObj>();
        body->x = x;
        body->y = y;
        body->width = w;
        body->height = h;
        return PredictResult(std::move(body));
    };
    // A box at the left edge: the grown crop starts at 0 and loses what lies left of it (about 210 wide).
    const __XRectI edge = personCropRect(detection(0.0, 0.5, 0.2, 0.25), 1000, 800);
    EXPECT_EQ(edge.x, 0);
    EXPECT_NEAR(static_cast<double>(edge.width), 210, 1);
    EXPECT_NEAR(static_cast<double>(edge.y), 390, 1);
    EXPECT_NEAR(static_cast<double>(edge.height), 220, 1);
    EXPECT_EQ(personCropRect(detection(0.0, 0.0, 1.0, 1.0), 1000, 800), (__XRectI{0, 0, 1000, 800}));
    EXPECT_EQ(personCropRect(detection(0.25, 0.25, 0.0, 0.5), 1000, 800), __XRectI{});
    EXPECT_EQ(personCropRect(PredictResult(), 1000, 800), __XRectI{});

    EXPECT_DOUBLE_EQ(overlapScale(4000, 3000), 512.0 / 3000.0);
    EXPECT_EQ(overlapScale(800, 512), 1.0);
    EXPECT_EQ(overlapScale(300, 9000), 1.0);
}
