#include <gtest/gtest.h>

#include "image/testing/ReadPng.h"

#include <cmath>
#include <filesystem>
#include <iterator>

#include "inference/model/ModelInput.h"
#include "inference/pipeline/PredictPersons.h"
#include "inference_test_util.h"

using namespace inference_test;
using namespace Sibyls;

using image_testing::readPNG;

namespace {

/// The outputs of one run of the model on the input.
std::vector<std::vector<float>> runOutputs(const Sibyl& model, std::vector<float>& input) {
    std::vector<std::vector<float>> outputs;
    std::lock_guard<std::mutex> lock(model->model.runMutex());
    EXPECT_TRUE(model->model.run(input.data()));
    for (OnnxOutNode* node : model->model.outputNodes())
        outputs.push_back(node->buffer);
    return outputs;
}

/// Threads of this process now.
size_t processThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

} // namespace

// The built models (tools/setup.sh) beside the program on the astronaut portrait: one person whose
// face parts come out of the face parser and whose body region comes out of the body parser.
TEST(PredictPersonsRealModels, AstronautPortrait) {
    const std::string folder = getProgramFolder().utf8();
    for (const char* name : {"md1.bin", "ms1.bin", "ms2.bin"})
        if (!std::filesystem::exists(folder + "/" + name))
            GTEST_SKIP() << name << " is not beside the program; tools/setup.sh builds it";
    const XImage photo = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());

    PREDICTED_PERSONS_DATA data;
    predictPersons(data, photo, XColorSpace::builtIn(0),
                   std::vector<uint32_t>(std::begin(kRequestedFeatureIds), std::end(kRequestedFeatureIds)));
    ASSERT_EQ(data.persons.size(), 1u);
    const PREDICTED_PERSON& person = data.persons[0];
    // The face lies in the upper middle of the portrait.
    const double cx = person.detection->x + person.detection->width / 2;
    const double cy = person.detection->y + person.detection->height / 2;
    EXPECT_GT(cx, 0.3);
    EXPECT_LT(cx, 0.7);
    EXPECT_LT(cy, 0.5);
    EXPECT_FALSE(person.cropRegion.isEmpty());
    EXPECT_EQ(person.pairedFeatures.size(), 2u);
    EXPECT_EQ(person.eyeBagRegions.size(), 2u);
    EXPECT_FALSE(person.singleFeature.isEmpty());
    EXPECT_FALSE(person.bodyRegion.isEmpty());
    for (const PredictResult& eye : person.pairedFeatures) {
        const __XRectI rect = eye.expandedMaskRect(0, 1, 1).imageRect;
        EXPECT_FALSE(rect.isEmpty());
        EXPECT_FALSE(eye.scaleMask(0, 1, 1).isEmpty());
    }
    // The brows: one above each eye.
    ASSERT_EQ(person.reservedResults.size(), 2u);
    auto centre = [](const PredictResult& r) {
        const __XRectI rect = r.expandedMaskRect(0, 1, 1).imageRect;
        return __XTValue2DF{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0};
    };
    for (const PredictResult& brow : person.reservedResults) {
        ASSERT_FALSE(brow.isEmpty());
        EXPECT_EQ(brow->classId, PredictClass::brow);
        const __XTValue2DF b = centre(brow);
        const __XTValue2DF e0 = centre(person.pairedFeatures[0]), e1 = centre(person.pairedFeatures[1]);
        const __XTValue2DF eye = std::abs(e0.x - b.x) < std::abs(e1.x - b.x) ? e0 : e1;
        EXPECT_LT(b.y, eye.y);
        EXPECT_LT(std::abs(b.x - eye.x), 20.0);
    }
    // The same models are cached for the next photo.
    EXPECT_FALSE(ModelCache::shared().find(SibylName::md1).isEmpty());
}

// Pictures without anybody in them: a smooth gradient and the wall-and-flag corner of the portrait.
TEST(PredictPersonsRealModels, PicturesWithoutAPersonGiveNoPersons) {
    const std::string folder = getProgramFolder().utf8();
    for (const char* name : {"md1.bin", "ms1.bin", "ms2.bin"})
        if (!std::filesystem::exists(folder + "/" + name))
            GTEST_SKIP() << name << " is not beside the program; tools/setup.sh builds it";

    XImage gradient({640, 480}, XPixelFormats::RGB8);
    ASSERT_FALSE(gradient.isEmpty());
    for (int64_t y = 0; y < 480; ++y) {
        auto* row = static_cast<uint8_t*>(gradient.pixelAddress(0, y));
        for (int64_t x = 0; x < 640; ++x) {
            row[3 * x + 0] = static_cast<uint8_t>(x * 255 / 639);
            row[3 * x + 1] = static_cast<uint8_t>(y * 255 / 479);
            row[3 * x + 2] = 128;
        }
    }
    const XImage photo = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());
    XImage corner({160, 160}, XPixelFormats::RGB8);
    ASSERT_TRUE(photo.copyRectTo({0, 0, 160, 160}, corner, {0, 0}));

    for (const XImage* picture : {&gradient, &corner}) {
        PREDICTED_PERSONS_DATA data;
        predictPersons(data, *picture, XColorSpace::builtIn(0), {2, 4, 3});
        EXPECT_TRUE(data.persons.empty()) << picture->width() << "x" << picture->height();
    }
}

// A warmed-up model answers exactly as a fresh one: the blank runs change nothing a later run gives.
TEST(PredictPersonsRealModels, WarmedUpModelsGiveTheSameOutputs) {
    const XString folder = getProgramFolder();
    for (SibylName name : {SibylName::md1, SibylName::ms1, SibylName::ms2}) {
        SCOPED_TRACE(sibylNameText(name));
        if (!std::filesystem::exists(std::string(folder.utf8()) + "/" + sibylNameText(name) + ".bin"))
            GTEST_SKIP() << sibylNameText(name) << ".bin is not beside the program; tools/setup.sh builds it";
        ModelCache freshCache(folder), warmCache(folder);
        const Sibyl fresh = loadModel(freshCache, name);
        const Sibyl warm = loadModel(warmCache, name);
        ASSERT_FALSE(fresh.isEmpty());
        ASSERT_FALSE(warm.isEmpty());
        ASSERT_FALSE(fresh.sameBody(warm));
        EXPECT_TRUE(warmUpModel(warm, 2));

        // A face-like input: smooth gradients with a bright disc in the middle.
        const int64_t count = fresh->model.inputNodes().front()->elementCount;
        const int64_t w = fresh->inputWidth, h = fresh->inputHeight;
        std::vector<float> input(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            const int64_t x = i % w, y = (i / w) % h, c = i / (w * h);
            const double r = std::hypot(x - w / 2.0, y - h / 2.0) / static_cast<double>(w);
            input[static_cast<size_t>(i)] =
                static_cast<float>((r < 0.25 ? 0.8 : 0.3) + 0.1 * c + 0.1 * std::sin(0.05 * (x + 2 * y)));
        }
        EXPECT_TRUE(runOutputs(fresh, input) == runOutputs(warm, input));
    }
    EXPECT_FALSE(warmUpModel(Sibyl(), 2));
}

// The detector shares a run among several threads; its outputs are those of a run on one thread, bit for
// bit.
TEST(PredictPersonsRealModels, DetectorOnSeveralThreadsGivesTheOutputsOfOne) {
    const XString folder = getProgramFolder();
    std::vector<uint8_t> bytes;
    if (!readModelFile(folder, SibylName::md1, bytes).empty())
        GTEST_SKIP() << "md1.bin is not beside the program; tools/setup.sh builds it";
    const XImage photo = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
    ASSERT_FALSE(photo.isEmpty());

    const size_t threadsBefore = processThreadCount();
    const Sibyl single =
        createModel(OnnxModel::create("md1", bytes.data(), bytes.size(), {}, 1), SibylKind::detection);
    ASSERT_FALSE(single.isEmpty());
    EXPECT_EQ(processThreadCount(), threadsBefore);
    const Sibyl shared =
        createModel(OnnxModel::create("md1", bytes.data(), bytes.size(), {}, 4), SibylKind::detection);
    ASSERT_FALSE(shared.isEmpty());
    // The session keeps a pool of three threads beside the caller's.
    EXPECT_EQ(processThreadCount(), threadsBefore + 3);

    const ModelInput input = prepareInput(single, photo, XColorSpace::builtIn(0));
    ASSERT_FALSE(input.image.isEmpty());
    std::vector<float> planes(static_cast<size_t>(single->model.inputNodes().front()->elementCount));
    const int64_t w = single->inputWidth, h = single->inputHeight;
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (int64_t c = 0; c < 3; ++c)
                planes[static_cast<size_t>((c * h + y) * w + x)] =
                    static_cast<const uint8_t*>(input.image.pixelAddress(x, y))[c] / 255.0f;
    const auto outputs = runOutputs(single, planes);
    ASSERT_FALSE(outputs.empty());
    EXPECT_TRUE(outputs == runOutputs(shared, planes));
    // The program's detector shares its runs among the cores; the parsers run on the caller's thread.
    EXPECT_GE(modelThreads(SibylName::md1), 1u);
    EXPECT_EQ(modelThreads(SibylName::ms1), 1u);
    EXPECT_EQ(modelThreads(SibylName::ms2), 1u);
}
