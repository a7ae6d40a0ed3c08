// One whole in-process prediction (md1, ms2 region and features, ms1, overlap
// assignment) on a 6000 x 4000 portrait made by upscaling the test photo.

#include "image/testing/ReadPng.h"
#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

#include "image/model/XImage.h"
#include "inference/pipeline/PredictPersons.h"

using namespace Sibyls;

namespace {

constexpr int64_t kWidth = 6000, kHeight = 4000;
// What the programs ask for.
const std::vector<uint32_t> kFeatures(std::begin(kRequestedFeatureIds), std::end(kRequestedFeatureIds));

using image_testing::readPNG;

// The scaled photo is built on the first call and kept for the life of the process, so its cost
// falls outside the timed loop. A photo that cannot be read, allocated or scaled gives an empty
// image, which the caller must test for.
const XImage& portrait() {
    static const XImage big = [] {
        const XImage small = readPNG(std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png");
        XImage out({kWidth, kHeight}, XPixelFormats::RGB8);
        if (small.isEmpty() || out.isEmpty() || !small.scaleTo(out, XIO_SCALING_METHOD(4)))
            return XImage();
        return out;
    }();
    return big;
}

void BM_PredictPersons6000x4000(benchmark::State& state) {
    const XImage& photo = portrait();
    if (photo.isEmpty()) {
        state.SkipWithError("test photo or scaling unavailable");
        return;
    }
    // This untimed call also shows whether a prediction finds anyone at all; without it the first
    // iteration would carry the model loading.
    PREDICTED_PERSONS_DATA warm;
    predictPersons(warm, photo, XColorSpace::builtIn(0), kFeatures); // loads and caches the models
    if (warm.persons.empty()) {
        state.SkipWithError("models are not beside the program (tools/setup.sh builds them)");
        return;
    }
    size_t persons = 0;
    for (auto _ : state) {
        // Declared inside the loop so that each iteration starts from an empty result; building
        // and freeing it is part of the time.
        PREDICTED_PERSONS_DATA data;
        predictPersons(data, photo, XColorSpace::builtIn(0), kFeatures);
        persons = data.persons.size();
        benchmark::DoNotOptimize(persons);
    }
    state.counters["persons"] = static_cast<double>(persons);
}

} // namespace

// Wall-clock time counts work done on other threads too, which the main thread's CPU time would
// miss. The count is fixed at five.
BENCHMARK(BM_PredictPersons6000x4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
