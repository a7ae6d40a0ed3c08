/*
 * Tests the way from a picture to a model's results. The first group prepares pictures as model
 * input and checks size, placement, padding and colour conversion; the second runs small test
 * models on such inputs and checks classes, scores, refusals and locking. The pictures have a
 * single colour, so the expected values can be worked out by hand. Each test loads the models it
 * needs itself and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "image/colour/XColorSpace.h"
#include "image/model/XImageView.h"
#include "inference/model/ModelInput.h"
#include "inference/pipeline/ParsingPostProcess.h"
#include "inference_test_util.h"
#include "predictions/PredictChunks.h"

using namespace inference_test;
using namespace Sibyls;

namespace {

const uint8_t* pixelAt(const XImageInfo& image, int64_t x, int64_t y) {
    return image.pixelAddress(x, y);
}

// The padding has 114 in all three channels. The test photos use other colours, so a match means
// padding and not picture.
bool isGrey114(const XImageInfo& image, int64_t x, int64_t y) {
    const uint8_t* p = pixelAt(image, x, y);
    return p[0] == 114 && p[1] == 114 && p[2] == 114;
}

} // namespace

TEST(SibylInput, LetterboxKeepsTheAspectAndPadsWithGrey) {
    Sibyl model = loadTestSibyl("square_640.onnx", SibylKind::detection);
    ASSERT_FALSE(model.isEmpty());
    struct Case {
        int64_t width, height;
        __XRectI placement;
    };
    // The longer side sets the scale, 640 / 1000 = 0.64. A side of 750 gives exactly 480, while
    // 751 gives 480.64 and is expected as 484, the next multiple of four. The last case is the
    // first one turned, so that the width takes the rounding.
    for (const Case& c : {Case{1000, 751, {0, 0, 640, 484}}, Case{1000, 750, {0, 0, 640, 480}},
                          Case{751, 1000, {0, 0, 484, 640}}}) {
        const XImage photo = solidRGB8(c.width, c.height, 200, 10, 30);
        const ModelInput input = prepareInput(model, photo, sRGB());
        ASSERT_FALSE(input.image.isEmpty()) << c.width << "x" << c.height;
        EXPECT_EQ(input.placement, c.placement);
        EXPECT_EQ(input.image.size(), (__XSizeI{640, 640}));
        EXPECT_EQ(input.image.pixelFormat(), XPixelFormats::RGB8);
        // The last pixel of the placement has to show the photo's colour already: the picture
        // fills the rounded-up size and leaves no grey seam at its edge.
        const uint8_t* inside = pixelAt(input.image, c.placement.width - 1, c.placement.height - 1);
        EXPECT_EQ(inside[0], 200);
        EXPECT_EQ(inside[1], 10);
        EXPECT_EQ(inside[2], 30);
        // The picture sits at the top left, so the padding lies below it. With a height of 484,
        // row 483 is still photo and row 484 is the first grey one.
        if (c.placement.height < 640) {
            EXPECT_TRUE(isGrey114(input.image, 0, c.placement.height));
            EXPECT_FALSE(isGrey114(input.image, 0, c.placement.height - 1));
            EXPECT_TRUE(isGrey114(input.image, 639, 639));
        }
        if (c.placement.width < 640) {
            EXPECT_TRUE(isGrey114(input.image, c.placement.width, 0));
        }
    }
}

TEST(SibylInput, APictureOfTheModelsSizeGoesThroughUnchanged) {
    const XImage photo = solidRGB8(640, 640, 1, 2, 3);
    const ModelInput input = prepareInputForSize(640, 640, photo, sRGB());
    // The same body means that the input shares the photo's pixels and no copy was made.
    EXPECT_TRUE(input.image.sameBody(photo));
    EXPECT_EQ(input.placement, (__XRectI{0, 0, 640, 640}));
}

TEST(SibylInput, OtherFormatsAndSpacesAreConvertedToSRGB8) {
    // 16-bit BGR in the same space: only the layout changes.
    XImage photo({64, 32}, XPixelFormats::BGR16);
    // Blue comes first in this layout, so the third value is red. It should arrive as 255 in the
    // first channel of the 8-bit input.
    const uint16_t bgr[3] = {0, 0, 65535}; // red
    ASSERT_TRUE(photo.fillPixels(bgr));
    const ModelInput input = prepareInputForSize(64, 64, photo, sRGB());
    ASSERT_FALSE(input.image.isEmpty());
    EXPECT_EQ(input.placement, (__XRectI{0, 0, 64, 32}));
    const uint8_t* p = pixelAt(input.image, 10, 10);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
    // The picture covers rows 0 to 31 of the 64, so row 40 is padding.
    EXPECT_TRUE(isGrey114(input.image, 10, 40));

    // The working space differs from sRGB: converted, so a saturated green is no longer pure.
    XImage green = solidRGB8(64, 64, 0, 255, 0);
    const ModelInput converted = prepareInputForSize(64, 64, green, XColorSpace::workingSpace());
    ASSERT_FALSE(converted.image.isEmpty());
    // The size and layout already fit, and without a conversion the input would share the photo's
    // body as in the test above. A different body therefore shows that the colour space was taken
    // into account.
    EXPECT_FALSE(converted.image.sameBody(green));
}

// Each case lacks one thing the preparation needs: the pixels, the colour space or the model that
// gives the size. The answer is an empty image, which callers have to check for.
TEST(SibylInput, EmptyImageOrSpaceGivesAnEmptyInput) {
    EXPECT_TRUE(prepareInputForSize(64, 64, XImageInfo(), sRGB()).image.isEmpty());
    EXPECT_TRUE(prepareInputForSize(64, 64, solidRGB8(8, 8, 0, 0, 0), XColorSpace()).image.isEmpty());
    EXPECT_TRUE(prepareInput(Sibyl(), solidRGB8(8, 8, 0, 0, 0), sRGB()).image.isEmpty());
}

TEST(SibylRun, PlanesAreRedGreenBlueDividedBy255) {
    Sibyl model = loadTestSibyl("planes.onnx", SibylKind::detection);
    ASSERT_FALSE(model.isEmpty());
    struct Case {
        uint8_t r, g, b;
        int64_t classId;
        double score;
    };
    // The class is the strongest channel and the score its value divided by 255. In the last case
    // green gives 102 / 255 = 0.4 and blue 204 / 255 = 0.8, so class 2 wins with 0.8. Swapped
    // channels would show up as another class.
    for (const Case& c : {Case{255, 0, 0, 0, 1.0}, Case{0, 255, 51, 1, 1.0}, Case{0, 102, 204, 2, 0.8}}) {
        const ModelInput input = prepareInput(model, solidRGB8(8, 8, c.r, c.g, c.b), sRGB());
        PredictResults results;
        ASSERT_TRUE(runModel(model, results, input, {800, 600}, {10, 20, 80, 80}, {}));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0]->classId, c.classId);
        EXPECT_NEAR(results[0]->score, c.score, 1e-6);
        // Region and source size come back as they were passed in, although the input itself is
        // only 8 x 8 pixels.
        EXPECT_EQ(results[0]->sourceRegion, (__XRectI{10, 20, 80, 80}));
        EXPECT_EQ(results[0]->sourceSize, (__XSizeI{800, 600}));
    }
}

TEST(SibylRun, RefusesEmptyInputsAndRegions) {
    Sibyl model = loadTestSibyl("planes.onnx", SibylKind::detection);
    const ModelInput input = prepareInput(model, solidRGB8(8, 8, 255, 0, 0), sRGB());
    // The list starts with an entry, so finding it empty afterwards proves that a refused run
    // clears it.
    PredictResults results{PredictResult::make()};
    EXPECT_FALSE(runModel(model, results, ModelInput(), {8, 8}, {0, 0, 8, 8}, {}));
    EXPECT_TRUE(results.empty());
    // A region without width is refused even though the model and the input are good.
    EXPECT_FALSE(runModel(model, results, input, {8, 8}, {0, 0, 0, 8}, {}));
    EXPECT_FALSE(runModel(Sibyl(), results, input, {8, 8}, {0, 0, 8, 8}, {}));
    // A picture smaller than the model's input is not read past its end.
    ModelInput small = input;
    // Only the image is exchanged; the placement still describes the 8 x 8 input, so the refusal
    // has to come from the image.
    small.image = solidRGB8(4, 4, 0, 0, 0);
    EXPECT_FALSE(runModel(model, results, small, {8, 8}, {0, 0, 8, 8}, {}));
}

// One run read with several class tables gives each list what a run of its own with that table gives;
// a refused run empties every list.
TEST(SibylRun, OneRunDecodedForSeveralTablesGivesWhatSeparateRunsGive) {
    Sibyl model = loadTestSibyl("fake_ms2.onnx", SibylKind::parsing);
    ASSERT_FALSE(model.isEmpty());
    const ModelInput input = prepareInput(model, solidRGB8(40, 40, 90, 60, 30), sRGB());
    const ClassThresholdMap regionTable = personRegionClassTable();
    const ClassThresholdMap featuresTable = personFeaturesClassTable({1, 2, 3, 4});
    // Writes a list as a predictions chunk, so that two lists can be compared by everything the
    // chunk stores and not just by a few fields.
    auto bytes = [](const PredictResults& results) {
        PREDICTED_PERSONS_DATA data;
        data.unassignedOther = results;
        return writePredictionsChunk(data).value_or(std::vector<uint8_t>());
    };
    PredictResults regions, features, regionsAlone, featuresAlone;
    // Each pair names a list to fill and the table to read the run with. The two separate runs
    // below use the same input, size and region, so that only the way of decoding differs.
    ASSERT_TRUE(runModelDecodings(model, input, {400, 300}, {20, 10, 40, 40},
                                  {{&regions, &regionTable}, {&features, &featuresTable}}));
    ASSERT_TRUE(runModel(model, regionsAlone, input, {400, 300}, {20, 10, 40, 40}, regionTable));
    ASSERT_TRUE(runModel(model, featuresAlone, input, {400, 300}, {20, 10, 40, 40}, featuresTable));
    EXPECT_EQ(regions.size(), 1u);
    EXPECT_GT(features.size(), 2u);
    EXPECT_EQ(bytes(regions), bytes(regionsAlone));
    EXPECT_EQ(bytes(features), bytes(featuresAlone));

    // Both lists still hold the results from above, so they can only be empty afterwards if the
    // refused run cleared them.
    EXPECT_FALSE(runModelDecodings(Sibyl(), input, {400, 300}, {20, 10, 40, 40},
                                   {{&regions, &regionTable}, {&features, &featuresTable}}));
    EXPECT_TRUE(regions.empty());
    EXPECT_TRUE(features.empty());
}

TEST(SibylRun, TwoThreadsNeverShareOneModelsRun) {
    Sibyl model = loadTestSibyl("planes.onnx", SibylKind::detection);
    ASSERT_FALSE(model.isEmpty());
    const ModelInput red = prepareInput(model, solidRGB8(8, 8, 255, 0, 0), sRGB());
    const ModelInput blue = prepareInput(model, solidRGB8(8, 8, 0, 0, 255), sRGB());
    // Atomic because both threads count their failures here.
    std::atomic<int> wrong{0};
    auto worker = [&](const ModelInput& input, int64_t expected) {
        // Red must always give class 0 and blue class 2, so a run that picked up the other
        // thread's input or output would show as a wrong class. Many rounds give the two threads
        // the chance to meet.
        for (int i = 0; i < 200; ++i) {
            PredictResults results;
            if (!runModel(model, results, input, {8, 8}, {0, 0, 8, 8}, {}) || results.size() != 1 ||
                results[0]->classId != expected)
                ++wrong;
        }
    };
    // A thread copies its arguments unless they are wrapped, so cref lets both workers read the
    // inputs in place. The inputs outlive the threads, which are joined below.
    std::thread a(worker, std::cref(red), 0), b(worker, std::cref(blue), 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);

    // While someone holds the model's run, another run waits for it.
    std::atomic<bool> done{false};
    // Taken before the thread starts, so that its run cannot get in first.
    std::unique_lock<std::mutex> hold(model->model.runMutex());
    std::thread waiting([&] {
        PredictResults results;
        runModel(model, results, red, {8, 8}, {0, 0, 8, 8}, {});
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // The lock has to go before the join: the thread waits for it inside its run, and joining
    // first would never return.
    hold.unlock();
    waiting.join();
    EXPECT_TRUE(done.load());
}
