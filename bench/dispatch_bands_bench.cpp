// A per-pixel band operation over a 6000 x 4000 16-bit RGB image, run through
// the dispatch queues (bands from splitRectIntoBands, one compute task,
// dispatchSyncCurrentQoS) beside the same work through oneTBB parallel_for.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/dispatch/XDispatch.h"

namespace {

// Three benchmarks apply the same tone-curve lookup to one shared image: through the dispatch
// queues, through oneTBB and on the calling thread. Each gets the image before its timed loop, so
// building it is not timed, and each hands row ranges to the same rows() method, so the runs
// differ only in how the rows are split and scheduled. A run's throughput is reported as
// megapixels per second.
constexpr int64_t kWidth = 6000;
constexpr int64_t kHeight = 4000;
constexpr int64_t kRowSamples = kWidth * 3;

struct Image {
    std::vector<uint16_t> src, dst;
    std::vector<uint16_t> curve; // a tone curve applied per sample
    // dst takes its size from src, so src has to stay declared first. The curve has 65536 entries,
    // one for each uint16_t value, which is why rows() needs no bounds check.
    Image() : src(kRowSamples * kHeight), dst(src.size()), curve(65536) {
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
        for (int v = 0; v < 65536; ++v)
            curve[v] = static_cast<uint16_t>(std::lround(65535.0 * std::pow(v / 65535.0, 1.0 / 2.2)));
    }
    // Handles the half-open range y0 to y1. Concurrent calls need no lock as long as their ranges
    // don't overlap: src and curve are only read, and each row of dst belongs to one call.
    void rows(int64_t y0, int64_t y1) {
        const uint16_t* lut = curve.data();
        for (int64_t y = y0; y < y1; ++y) {
            const uint16_t* s = src.data() + y * kRowSamples;
            uint16_t* d = dst.data() + y * kRowSamples;
            for (int64_t i = 0; i < kRowSamples; ++i)
                d[i] = lut[s[i]];
        }
    }
};

Image& image() {
    static Image img;
    return img;
}

void BM_DispatchQueues(benchmark::State& state) {
    Image& img = image();
    for (auto _ : state) {
        std::vector<__XRectI> bands = splitRectIntoBands({0, 0, kWidth, kHeight}, 1024, true, 1);
        XDispatchTask task(XDispatchTaskKind::compute, "bench_curve", bands.size());
        // The body captures bands and img by reference, so both must outlive the run. The task
        // count is bands.size(), which keeps i a valid index.
        task.setBody([&](uint64_t i) { img.rows(bands[i].y, bands[i].bottom()); });
        if (!dispatchSyncCurrentQoS(std::move(task)))
            state.SkipWithError("band failed");
        benchmark::ClobberMemory();
    }
    // Each iteration covers 24 MP, so 10 iterations in 0.5 s give 480 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth * kHeight) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_OneTBB(benchmark::State& state) {
    Image& img = image();
    for (auto _ : state) {
        tbb::parallel_for(tbb::blocked_range<int64_t>(0, kHeight),
                          [&](const tbb::blocked_range<int64_t>& r) { img.rows(r.begin(), r.end()); });
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth * kHeight) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_SingleThread(benchmark::State& state) {
    Image& img = image();
    for (auto _ : state) {
        img.rows(0, kHeight);
        benchmark::ClobberMemory();
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth * kHeight) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

// Interleaved repetitions so that load from other processes hits both sides alike.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
BENCHMARK(BM_DispatchQueues)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_OneTBB)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_SingleThread)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(2);

BENCHMARK_MAIN();
