#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "inference/model/Sibyl.h"
#include "inference_test_util.h"

using namespace inference_test;
using namespace Sibyls;

TEST(SibylModel, InputSizeComesFromTheFirstInputsLastTwoDimensions) {
    Sibyl model = loadTestSibyl("shape_640x480.onnx", SibylKind::detection);
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model->inputWidth, 480);
    EXPECT_EQ(model->inputHeight, 640);
    EXPECT_EQ(model->kind, SibylKind::detection);

    EXPECT_TRUE(createModel(OnnxModel(), SibylKind::parsing).isEmpty());
    EXPECT_TRUE(createModel(loadTestModel("planes.onnx"), static_cast<SibylKind>(2)).isEmpty());
}

TEST(SibylModel, NamesFilesAndKinds) {
    EXPECT_STREQ(sibylNameText(SibylName::md1), "md1");
    EXPECT_STREQ(sibylNameText(SibylName::ms1), "ms1");
    EXPECT_STREQ(sibylNameText(SibylName::ms2), "ms2");
    EXPECT_EQ(sibylKindOf(SibylName::md1), SibylKind::detection);
    EXPECT_EQ(sibylKindOf(SibylName::ms1), SibylKind::parsing);
    EXPECT_EQ(sibylKindOf(SibylName::ms2), SibylKind::parsing);
}

TEST(ModelCache, AnEncipheredModelFileLoadsOnceAndStaysCached) {
    ScratchFolder folder;
    folder.writeSealedModel("md1.bin", "shape_640x480.onnx");
    ModelCache cache(folder.xpath());
    Sibyl first = loadModel(cache, SibylName::md1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first->kind, SibylKind::detection);
    EXPECT_EQ(first->inputWidth, 480);
    EXPECT_EQ(first->inputHeight, 640);

    // The file is not read again: the cached model comes back even once the file is gone.
    std::filesystem::remove(folder.path() / "md1.bin");
    EXPECT_TRUE(loadModel(cache, SibylName::md1).sameBody(first));
    EXPECT_TRUE(cache.find(SibylName::md1).sameBody(first));
    EXPECT_TRUE(cache.find(SibylName::ms1).isEmpty());
}

TEST(ModelCache, MissingEmptyOrUndecipherableFilesAreTriedAgainNextTime) {
    ScratchFolder folder;
    ModelCache cache(folder.xpath());
    LogCapture log;
    EXPECT_TRUE(loadModel(cache, SibylName::ms1).isEmpty()); // missing
    folder.write("ms1.bin", {});
    EXPECT_TRUE(loadModel(cache, SibylName::ms1).isEmpty()); // empty
    folder.write("ms1.bin", modelBytes("fake_ms1.onnx"));
    EXPECT_TRUE(loadModel(cache, SibylName::ms1).isEmpty()); // not enciphered
    EXPECT_TRUE(cache.find(SibylName::ms1).isEmpty());

    folder.writeSealedModel("ms1.bin", "fake_ms1.onnx");
    Sibyl model = loadModel(cache, SibylName::ms1);
    ASSERT_FALSE(model.isEmpty());
    EXPECT_EQ(model->kind, SibylKind::parsing);
    EXPECT_EQ(model->inputWidth, 64);
}

// One load of a model at a time: a caller that comes during a load of the same model waits for it and
// takes its model, or tries itself when that load failed; a load of another model does not wait.
TEST(ModelCache, ACallDuringALoadOfTheSameModelWaitsForThatLoad) {
    ScratchFolder folder;
    folder.writeSealedModel("ms1.bin", "fake_ms1.onnx");
    ModelCache cache(folder.xpath());
    constexpr auto kBound = std::chrono::seconds(60);

    ASSERT_TRUE(cache.findOrBeginLoad(SibylName::md1).isEmpty()); // this test holds md1's load now
    // There is no md1.bin: a waiter that loaded by itself would come back empty.
    std::future<Sibyl> waiter =
        std::async(std::launch::async, [&] { return loadModel(cache, SibylName::md1); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    std::future<Sibyl> other =
        std::async(std::launch::async, [&] { return loadModel(cache, SibylName::ms1); });
    ASSERT_EQ(other.wait_for(kBound), std::future_status::ready);
    EXPECT_EQ(other.get()->kind, SibylKind::parsing);
    const Sibyl made = loadTestSibyl("shape_640x480.onnx", SibylKind::detection);
    ASSERT_FALSE(made.isEmpty());
    cache.endLoad(SibylName::md1, made);
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(waiter.get().sameBody(made));
    EXPECT_TRUE(cache.find(SibylName::md1).sameBody(made));

    // A load that ends without a model leaves the waiter to load the file itself.
    folder.writeSealedModel("ms2.bin", "fake_ms1.onnx");
    ASSERT_TRUE(cache.findOrBeginLoad(SibylName::ms2).isEmpty());
    waiter = std::async(std::launch::async, [&] { return loadModel(cache, SibylName::ms2); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    cache.endLoad(SibylName::ms2, Sibyl());
    ASSERT_EQ(waiter.wait_for(kBound), std::future_status::ready);
    const Sibyl loaded = waiter.get();
    ASSERT_FALSE(loaded.isEmpty());
    EXPECT_TRUE(cache.find(SibylName::ms2).sameBody(loaded));
}

TEST(ModelCache, TheSharedCacheReadsFromTheProgramFolder) {
    EXPECT_TRUE(ModelCache::shared().folder() == getProgramFolder());
    EXPECT_EQ(&ModelCache::shared(), &ModelCache::shared());
}
