// Downscaling a 6000 x 4000 16-bit RGB photo to a third, and converting it from sRGB into the working
// space, beside OpenCV's resize and a plain Little CMS transform over the same buffer; and the output step
// of a retouch: the 16-bit working image into 8-bit sRGB, on all cores and as one core's transform.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/XImage.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/operators/XImageOperatorScaling.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

/// A photo-like image: smooth gradients with noise, the same for every benchmark.
const XImage& photo() {
    static const XImage image = [] {
        XImage im(__XSizeI{kWidth, kHeight}, XPixelFormats::RGB16);
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(im.pixelAddress(0, y));
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double base = 32768 + 20000 * std::sin(x * 0.003 * (c + 1)) * std::cos(y * 0.002);
                    row[3 * x + c] =
                        static_cast<uint16_t>(std::clamp<double>(base + (rng() % 2048) - 1024, 0, 65535));
                }
        }
        return im;
    }();
    return image;
}

cv::Mat photoMat() {
    const XImage& im = photo();
    return cv::Mat(kHeight, kWidth, CV_16UC3, im.pixels(), static_cast<size_t>(im.stride()));
}

void ourScale(benchmark::State& state, XIO_SCALING_METHOD method) {
    const XImage& src = photo();
    XImage dst(__XSizeI{kWidth / 3, kHeight / 3}, src.pixelFormat());
    for (auto _ : state) {
        if (!src.scaleTo(dst, method))
            state.SkipWithError("scaling failed");
        benchmark::DoNotOptimize(dst.pixels());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void cvScale(benchmark::State& state, int interpolation) {
    const cv::Mat src = photoMat();
    cv::Mat dst(kHeight / 3, kWidth / 3, CV_16UC3);
    for (auto _ : state) {
        cv::resize(src, dst, dst.size(), 0, 0, interpolation);
        benchmark::DoNotOptimize(dst.data);
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours_Area_Third(benchmark::State& s) {
    ourScale(s, XIO_SCALING_BILINEAR_AREA);
}
void BM_OpenCV_INTER_AREA_Third(benchmark::State& s) {
    cvScale(s, cv::INTER_AREA);
}
void BM_Ours_Lanczos_Third(benchmark::State& s) {
    ourScale(s, XIO_SCALING_LANCZOS);
}
void BM_OpenCV_INTER_LANCZOS4_Third(benchmark::State& s) {
    cvScale(s, cv::INTER_LANCZOS4);
}

/// Times convertImage between the two spaces; the converter is made once and cached, as in the program.
void convertRepeatedly(benchmark::State& state, const XImage& src, const XColorSpace& from, const XImage& dst,
                       const XColorSpace& to) {
    convertImage(src, from, dst, to);
    for (auto _ : state) {
        if (!convertImage(src, from, dst, to))
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(dst.pixels());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Ours_sRGB_to_Working(benchmark::State& state) {
    const XImage& src = photo();
    XImage dst(src.size(), src.pixelFormat());
    convertRepeatedly(state, src, XColorSpace::builtIn(0), dst, XColorSpace::workingSpace());
}

void BM_LittleCMS_cmsDoTransform(benchmark::State& state) {
    // The same samples, rows packed back to back, so one call covers the whole image.
    const XImage& im = photo();
    std::vector<uint16_t> src(size_t(kWidth) * kHeight * 3), dst(src.size());
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&src[size_t(y) * kWidth * 3], im.pixelAddress(0, y), size_t(kWidth) * 6);
    cmsHTRANSFORM transform =
        cmsCreateTransform(static_cast<cmsHPROFILE>(XColorSpace::builtIn(0).profile()), TYPE_RGB_16,
                           static_cast<cmsHPROFILE>(XColorSpace::workingSpace().profile()), TYPE_RGB_16,
                           INTENT_RELATIVE_COLORIMETRIC, 0);
    for (auto _ : state) {
        cmsDoTransform(transform, src.data(), dst.data(), static_cast<cmsUInt32Number>(kWidth) * kHeight);
        benchmark::DoNotOptimize(dst.data());
    }
    cmsDeleteTransform(transform);
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

/// The output step of a retouch: the 16-bit working-space photo into 8-bit sRGB (BGR), on all cores.
void BM_Ours_Working_to_sRGB8(benchmark::State& state) {
    const XImage& rgb = photo();
    XImage src(rgb.size(), XPixelFormats::BGR16), dst(rgb.size(), XPixelFormats::BGR8);
    rgb.convertTo(src);
    convertRepeatedly(state, src, XColorSpace::workingSpace(), dst, XColorSpace::builtIn(0));
}

/// One core's share of the output step: the converter's own 16-bit transform over 64 rows.
void BM_Ours_Working_to_sRGB16_OneCore(benchmark::State& state) {
    const XImage& rgb = photo();
    constexpr int kRows = 64;
    XImage src(__XSizeI{kWidth, kRows}, XPixelFormats::BGR16), dst(src.size(), XPixelFormats::BGR16);
    for (int y = 0; y < kRows; ++y)
        std::memcpy(src.pixelAddress(0, y), rgb.pixelAddress(0, y), size_t(kWidth) * 6);
    const XColorSpaceConverter converter =
        XColorSpaceConverter::get(XColorSpace::workingSpace(), XColorSpace::builtIn(0), false);
    for (auto _ : state) {
        converter.convertRows(XPixelFormats::BGR16, src.pixels(), dst.pixels(), kWidth, kRows,
                              static_cast<uint32_t>(src.stride()), static_cast<uint32_t>(dst.stride()));
        benchmark::DoNotOptimize(dst.pixels());
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        double(kWidth) * kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_Ours_Area_Third)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OpenCV_INTER_AREA_Third)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Ours_Lanczos_Third)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_OpenCV_INTER_LANCZOS4_Third)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Ours_sRGB_to_Working)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_LittleCMS_cmsDoTransform)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Ours_Working_to_sRGB8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Ours_Working_to_sRGB16_OneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
