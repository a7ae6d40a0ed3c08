// Model cost: session creation and one run of md1, ms1 and ms2, and the model
// work of one whole prediction on a 6000 x 4000 photo (md1, ms2 twice per
// person, ms1, with their input preparation). No peer: the numbers stand on
// their own until the program's own prediction pipeline replaces the
// stand-in decoding of tools/models/model_harness.h.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "tools/models/model_harness.h"

using namespace model_harness;

namespace {

std::string programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

struct Fixture {
    OrtEnv* env = nullptr;
    Models models;
    Image astronaut, large;
    Fixture() {
        env = createEnvironment("bench");
        models = loadModels(env, programFolder(), programFolder() + "/appdata.keys");
        astronaut = loadPng(LUMIDERMA_TEST_DATA "/astronaut.png");
        // 6000 x 4000: the portrait grown to 4000 x 4000 on a grey canvas.
        Image grown = scale(astronaut, 4000, 4000);
        large = Image{6000, 4000, std::vector<uint8_t>(6000ull * 4000 * 3, 128)};
        for (int y = 0; y < 4000; ++y)
            std::memcpy(large.at(1000, y), grown.at(0, y), 4000 * 3);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ModelSession(benchmark::State& state) {
    auto& f = fixture();
    static const char* names[] = {"md1", "ms1", "ms2"};
    const std::string name = names[state.range(0)];
    auto plain = decipher(readFile(programFolder() + "/" + name + ".bin"),
                          modelKey(programFolder() + "/appdata.keys"));
    for (auto _ : state) {
        Model m(f.env, plain, state.range(0) != 0);
        benchmark::DoNotOptimize(m.inputShape.data());
    }
    state.SetLabel(name);
}
BENCHMARK(BM_ModelSession)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ModelRun(benchmark::State& state) {
    auto& f = fixture();
    Model* models[] = {f.models.md1.get(), f.models.ms1.get(), f.models.ms2.get()};
    static const char* names[] = {"md1", "ms1", "ms2"};
    Model& m = *models[state.range(0)];
    Input in = prepare(f.astronaut, m.width(), m.height());
    m.run(in.planes); // the first run sets up the session's buffers
    for (auto _ : state)
        benchmark::DoNotOptimize(m.run(in.planes));
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_ModelRun)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_WholePrediction6000x4000(benchmark::State& state) {
    auto& f = fixture();
    Prediction p;
    for (auto _ : state)
        p = predict(f.models, f.large);
    state.counters["persons"] = static_cast<double>(p.persons);
    state.counters["features"] = static_cast<double>(p.features);
}
BENCHMARK(BM_WholePrediction6000x4000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
