// Small band work: a 32 x 32 mask blur and an operator over one band (a 64 x 16 copy), where
// handing bands to a worker costs more than the work; beside OpenCV's GaussianBlur of the same
// mask at the same standard deviation. Run it on two builds to compare a change of the band runner.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/operators/XGaussianBlur.h"

namespace {

constexpr double kRadius = 8.0;

XImage maskImage(int64_t w, int64_t h) {
    XImage image(__XSizeI{w, h}, XPixelFormats::Mask16);
    for (int64_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.pixelAddress(0, y));
        for (int64_t x = 0; x < w; ++x)
            row[x] = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < w * h / 8 ? 65535 : 0;
    }
    return image;
}

void BM_MaskBlur32(benchmark::State& state) {
    const XImageMask mask(maskImage(32, 32), __XTValue2DI{0, 0});
    for (auto _ : state) {
        XImageMask blurred = blurMask(mask, kRadius, false, __XRectI{});
        if (blurred.isEmpty())
            state.SkipWithError("blur failed");
        benchmark::DoNotOptimize(blurred);
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}

void BM_MaskBlur32OpenCV(benchmark::State& state) {
    const XImage image = maskImage(32, 32);
    cv::Mat source(32, 32, CV_16UC1, image.pixels(), static_cast<size_t>(image.stride()));
    cv::Mat out;
    const double sigma = kRadius / 4;
    for (auto _ : state) {
        cv::GaussianBlur(source, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
}

void BM_OneBandCopy(benchmark::State& state) {
    XImage source(__XSizeI{64, 16}, XPixelFormats::BGR8);
    std::memset(source.pixels(), 7, static_cast<size_t>(source.stride()) * 16);
    const XImage destination(__XSizeI{64, 16}, XPixelFormats::BGR8);
    for (auto _ : state) {
        if (!source.copyTo(destination))
            state.SkipWithError("copy failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64 * 16);
}

} // namespace

BENCHMARK(BM_MaskBlur32)->UseRealTime();
BENCHMARK(BM_MaskBlur32OpenCV)->UseRealTime();
BENCHMARK(BM_OneBandCopy)->UseRealTime();

BENCHMARK_MAIN();
