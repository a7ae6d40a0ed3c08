/*
 * Checks how a model is built from bytes in memory and run on the CPU, and how graphics adapters
 * are listed and ranked. Creation failures show up as an empty model, so the tests pair isEmpty()
 * with the captured log to tell silent refusals from reported ones. Shapes and buffers are read
 * through the node pointers the model hands out, and a run fills those same buffers in place.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "inference/onnx/DMLAdapters.h"
#include "inference/onnx/OnnxModel.h"
#include "inference_test_util.h"

using namespace inference_test;

// Each call breaks one condition only: a null pointer with a size of 10, then a valid pointer with
// size 0.
TEST(OnnxModel, NullOrEmptyBytesGiveAnEmptyModelSilently) {
    LogCapture log;
    const uint8_t byte = 0;
    EXPECT_TRUE(OnnxModel::create("x", nullptr, 10, {}).isEmpty());
    EXPECT_TRUE(OnnxModel::create("x", &byte, 0, {}).isEmpty());
    EXPECT_EQ(log.count(), 0u);
}

TEST(OnnxModel, IntegerInputOrOutputIsRefusedWithoutMessageOrRetry) {
    for (const char* name : {"int_input.onnx", "int_output.onnx"}) {
        const auto bytes = modelBytes(name);
        // A fresh capture per model keeps the messages of one from counting against the other.
        LogCapture log;
        // Two adapters: a retry would show up as a second attempt's messages.
        EXPECT_TRUE(OnnxModel::create(name, bytes.data(), bytes.size(), {0, 1}).isEmpty()) << name;
        EXPECT_EQ(log.text().find("exception"), std::string::npos) << log.text();
    }
}

TEST(OnnxModel, BrokenBytesAreReportedAndGiveAnEmptyModel) {
    const std::string junk = "this is not an onnx model at all";
    LogCapture log;
    EXPECT_TRUE(OnnxModel::create("junk", junk.data(), junk.size(), {}).isEmpty());
    EXPECT_NE(log.text().find("Ort exception occurred(init): "), std::string::npos) << log.text();
}

TEST(OnnxModel, NodesCarryNamesShapesAndZeroedOutputBuffers) {
    OnnxModel model = loadTestModel("shape_640x480.onnx");
    ASSERT_FALSE(model.isEmpty());
    const auto inputs = model.inputNodes();
    const auto outputs = model.outputNodes();
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0]->name, "input");
    EXPECT_EQ(inputs[0]->shape, (std::vector<int64_t>{1, 3, 640, 480}));
    EXPECT_EQ(inputs[0]->elementCount, 3 * 640 * 480);
    // No input is attached before the first run; afterwards this holds the caller's own pointer,
    // so the input vector must outlive its use.
    EXPECT_EQ(inputs[0]->values, nullptr);
    EXPECT_EQ(outputs[0]->name, "counts");
    EXPECT_EQ(outputs[0]->shape, (std::vector<int64_t>{1, 3, 4}));
    EXPECT_EQ(outputs[0]->buffer, std::vector<float>(12, 0.0f));

    std::vector<float> input(static_cast<size_t>(inputs[0]->elementCount), 0.5f);
    // Held past the run because the comparison below reads the output buffer that another run
    // would overwrite.
    std::lock_guard<std::mutex> lock(model.runMutex());
    ASSERT_TRUE(model.run(input.data()));
    std::vector<float> expected(12);
    std::iota(expected.begin(), expected.end(), 1.0f);
    EXPECT_EQ(outputs[0]->buffer, expected);
    EXPECT_EQ(inputs[0]->values, input.data());
}

TEST(OnnxModel, AdaptersWithoutDirectMLFallBackToTheCPUWithOneWarning) {
    const auto bytes = modelBytes("planes.onnx");
    LogCapture log;
    OnnxModel model = OnnxModel::create("planes", bytes.data(), bytes.size(), {3, 1});
    EXPECT_FALSE(model.isEmpty());
    const std::string text = log.text();
    const auto first = text.find("DirectML is not available, fall back to CPU.");
    EXPECT_NE(first, std::string::npos) << text;
    // Searching from first + 1 skips the match already found, so a second warning for the other
    // adapter would be caught.
    EXPECT_EQ(text.find("DirectML", first + 1), std::string::npos) << text;
}

TEST(OnnxModel, SymbolicDimensionsNeverGiveNegativeCountsAndAreRefused) {
    OnnxOutNode node;
    node.assign("y", {-1, 3, 8, 8});
    EXPECT_EQ(node.elementCount, 0);
    EXPECT_TRUE(node.buffer.empty());
    EXPECT_FALSE(node.hasFixedShape());
    node.assign("y", {-1, -1, 8, 8}); // two negatives must not multiply into a positive count
    EXPECT_EQ(node.elementCount, 0);
    node.assign("y", {});
    // A shape without dimensions is a scalar: the empty product is 1, not 0.
    EXPECT_EQ(node.elementCount, 1);
    node.assign("y", {1, 0, 5});
    EXPECT_EQ(node.elementCount, 0);
    // 2^40 * 2^40 is 2^80, beyond int64_t; the overflow must end as 0 rather than a wrapped count.
    node.assign("y", {int64_t(1) << 40, int64_t(1) << 40});
    EXPECT_EQ(node.elementCount, 0);

    const auto bytes = modelBytes("symbolic.onnx");
    LogCapture log;
    EXPECT_TRUE(OnnxModel::create("symbolic", bytes.data(), bytes.size(), {}).isEmpty());
    EXPECT_NE(log.text().find("symbolic dimension"), std::string::npos) << log.text();
}

TEST(DMLAdapters, TheListIsEmptyOnThisPlatformAndBuiltOnce) {
    const auto& first = Sibyls::getDMLAdapters();
    EXPECT_TRUE(first.empty());
    // Equal addresses show that both calls return the same list, not an equal copy.
    EXPECT_EQ(&Sibyls::getDMLAdapters(), &first);
}

TEST(DMLAdapters, RankingPrefersHighPerformanceThenMemoryThenPosition) {
    auto adapter = [](uint32_t index, uint64_t memory, bool fast) {
        Sibyls::DMLAdapter a;
        a.index = index;
        a.dedicatedVideoMemory = memory;
        a.highPerformance = fast;
        return a;
    };
    std::vector<Sibyls::DMLAdapter> list = {adapter(0, 128ull << 20, true), adapter(1, 8ull << 30, true),
                                            adapter(2, 16ull << 30, false), adapter(3, 8ull << 30, true)};
    Sibyls::rankDMLAdapters(list);
    std::vector<uint32_t> order;
    for (const auto& a : list)
        order.push_back(a.index);
    // Adapter 2 comes last despite its 16 GiB because it is not high-performance. Adapters 1 and 3
    // tie at 8 GiB and keep their list order, ahead of adapter 0 with 128 MiB.
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 3, 0, 2}));
}
