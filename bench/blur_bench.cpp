// The recursive Gaussian blur on a 6000 x 4000 16-bit RGB image at radii 2, 20 and 200, beside
// OpenCV's GaussianBlur at the same standard deviation (radius / 4), both on all cores and on one; and on
// a 6000 x 4000 mask plane at the retouch's large radii, the full blur in place beside the blur on a
// reduced copy (smoothGaussianBlurInPlace), on all cores and on one. The automatic path beside the
// double-precision AVX2 one, on one core, for the transposing blur and the blur in place.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <vector>

#include "image/model/XImage.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XGaussianBlurPass.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageZoom.h"

namespace {

constexpr int64_t kWidth = 6000, kHeight = 4000;

const XImage& sourceImage() {
    static const XImage image = [] {
        XImage img(__XSizeI{kWidth, kHeight}, XPixelFormats::RGB16);
        std::mt19937 rng(1);
        for (int64_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
            for (int64_t i = 0; i < kWidth * 3; ++i)
                row[i] = static_cast<uint16_t>(rng());
        }
        return img;
    }();
    return image;
}

const XImage& maskPlane();

void runOurs(benchmark::State& state, image_detail::FGBPath path, bool oneThread = false,
             const XImage& src = sourceImage()) {
    const double radius = static_cast<double>(state.range(0));
    XImageInfo dst = XImage(src.size(), src.pixelFormat());
    image_detail::ScopedBlurPath use(path);
    // One band per pass runs on the calling thread alone.
    image_detail::ScopedBandExtent bands(oneThread ? uint64_t{1} << 40 : 0);
    fastGaussianBlurImage(src, src.rect(), dst, radius); // first touch of the destination, not timed
    for (auto _ : state) {
        if (!fastGaussianBlurImage(src, src.rect(), dst, radius))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * src.width() * src.height());
}

void BM_FastGaussianBlur(benchmark::State& state) {
    runOurs(state, image_detail::FGBPath::automatic);
}
void BM_FastGaussianBlurSse41(benchmark::State& state) {
    runOurs(state, image_detail::FGBPath::sse41);
}

void BM_FastGaussianBlurOneThread(benchmark::State& state) {
    runOurs(state, image_detail::FGBPath::automatic, true);
}
// The double-precision AVX2 path at every radius, beside the automatic choice (single precision up to
// image_detail::kSinglePrecisionMaxRadius).
void BM_FastGaussianBlurDoubleOneThread(benchmark::State& state) {
    runOurs(state, image_detail::FGBPath::avx2, true);
}

void runOpenCV(benchmark::State& state, int threads) {
    cv::setNumThreads(threads);
    const double sigma = static_cast<double>(state.range(0)) * 0.25;
    const XImage& src = sourceImage();
    const cv::Mat in(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_16UC3, src.pixels(),
                     static_cast<size_t>(src.stride()));
    cv::Mat out(in.size(), in.type());
    cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE); // first touch, not timed
    for (auto _ : state) {
        cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    cv::setNumThreads(-1);
}

void BM_OpenCVGaussianBlur(benchmark::State& state) {
    runOpenCV(state, -1);
}
void BM_OpenCVGaussianBlurOneThread(benchmark::State& state) {
    runOpenCV(state, 1);
}

/// A 6000 x 4000 mask: flat patches with hard edges and mild noise, as the skin masks and spread planes.
const XImage& maskPlane() {
    static const XImage image = [] {
        XImage img(__XSizeI{kWidth, kHeight}, XPixelFormats::Mask16);
        std::mt19937 rng(2);
        for (int64_t y = 0; y < kHeight; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
            for (int64_t x = 0; x < kWidth; ++x) {
                const int64_t dx = x - kWidth / 2, dy = y - kHeight / 2;
                const uint32_t level = dx * dx + dy * dy < 1500 * 1500 ? 60000 : 4000;
                row[x] = static_cast<uint16_t>(level + rng() % 1024);
            }
        }
        return img;
    }();
    return image;
}

void runPlane(benchmark::State& state, bool reduced, bool oneThread, const XImage& src = maskPlane(),
              image_detail::FGBPath path = image_detail::FGBPath::automatic) {
    const double radius = static_cast<double>(state.range(0));
    XImage work(src.size(), src.pixelFormat());
    image_detail::ScopedBlurPath use(path);
    image_detail::ScopedBandExtent bands(oneThread ? uint64_t{1} << 40 : 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.pixelAddress(0, 0), src.pixelAddress(0, 0),
                    static_cast<size_t>(src.stride()) * static_cast<size_t>(kHeight));
        state.ResumeTiming();
        const bool done = reduced ? smoothGaussianBlurInPlace(work, work.rect(), radius)
                                  : fastGaussianBlurInPlace(work, work.rect(), radius);
        if (!done)
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PlaneFullBlur(benchmark::State& state) {
    runPlane(state, false, false);
}
void BM_PlaneReducedBlur(benchmark::State& state) {
    runPlane(state, true, false);
}
void BM_PlaneFullBlurOneThread(benchmark::State& state) {
    runPlane(state, false, true);
}
void BM_PlaneReducedBlurOneThread(benchmark::State& state) {
    runPlane(state, true, true);
}
// The mask plane blurred into an image of its own (fastGaussianBlurImage), on one core: beside
// BM_PlaneFullBlurOneThread, the same pixels in place.
void BM_PlaneIntoImageBlurOneThread(benchmark::State& state) {
    runOurs(state, image_detail::FGBPath::automatic, true, maskPlane());
}
// The blur in place over the 16-bit RGB image on one core, as the smoothing's fine bands take it: the
// automatic path beside the double-precision AVX2 one.
void BM_InPlaceBlurOneThread(benchmark::State& state) {
    runPlane(state, false, true, sourceImage());
}
void BM_InPlaceBlurDoubleOneThread(benchmark::State& state) {
    runPlane(state, false, true, sourceImage(), image_detail::FGBPath::avx2);
}

/// A 1500 x 1000 plane of four 16-bit channels, as the local histogram's level planes.
const XImage& levelPlane() {
    static const XImage image = [] {
        XImage img(__XSizeI{1500, 1000}, XPixelFormats::BGRA16);
        std::mt19937 rng(3);
        for (int64_t y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
            for (int64_t i = 0; i < img.width() * 4; ++i)
                row[i] = static_cast<uint16_t>(rng() % 8192);
        }
        return img;
    }();
    return image;
}

/// One line pass of the single-precision path over a whole 16-bit image in place, on one core: along the
/// rows (range 1) or down the columns (0), of a 6000 x 4000 plane of one channel, a 6000 x 352 stripe of
/// three or a level plane of four (range 0), as the blur in place runs its two passes.
void BM_LinePassOneThread(benchmark::State& state) {
    if (!image_detail::fgbHasAvx2Fma()) {
        state.SkipWithError("no AVX2 and FMA");
        return;
    }
    const int64_t channels = state.range(0);
    const bool alongRows = state.range(1) == 1;
    const XImage& src = channels == 4 ? levelPlane() : channels == 3 ? sourceImage() : maskPlane();
    // Three channels as the smoothing's fine bands blur them: stripes of a few hundred rows.
    const int64_t width = src.width(), height = channels == 3 ? 352 : src.height();
    XImage work(__XSizeI{width, height}, src.pixelFormat());
    std::memcpy(work.pixelAddress(0, 0), src.pixelAddress(0, 0),
                static_cast<size_t>(src.stride()) * static_cast<size_t>(height));
    const image_detail::FGBCoefficients k = image_detail::fgbCoefficients(7, true);
    const auto pixel = static_cast<int64_t>(work.bytesPerPixel());
    image_detail::FGB_LINE_PASS pass;
    image_detail::FGBBuffers buffers;
    pass.buffers = &buffers;
    pass.input = work.pixelAddress(0, 0);
    pass.output = work.pixelAddress(0, 0);
    pass.inputLine = pass.outputLine = alongRows ? work.stride() : pixel;
    pass.inputSample = pass.outputSample = alongRows ? pixel : work.stride();
    pass.length = pass.n = alongRows ? width : height;
    pass.margin = k.margin;
    pass.channels = static_cast<int>(work.channelCount());
    pass.B = k.B;
    pass.b1 = k.b1;
    pass.b2 = k.b2;
    pass.b3 = k.b3;
    const image_detail::FGBLineRoutine routine = image_detail::fgbLinesAvx2Fma(2);
    const int64_t lines = alongRows ? height : width;
    for (auto _ : state) {
        routine(pass, 0, lines);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

/// The enlargement along the rows of a reduced plane's rows as StripedSmoothBlur::read takes it (factor 16,
/// the reduced rows of 32 result rows) over the 6000-pixel width, one channel (masks, spread planes) or
/// three (Lab bands), on one core.
void BM_ZoomAcrossRows(benchmark::State& state) {
    constexpr int64_t kFactor = 16, kRows = 5;
    const int64_t channels = state.range(0);
    const int64_t reducedWidth = kWidth / kFactor + 6;
    const image_detail::ZoomAcross across = image_detail::ZoomAcross::make(
        image_detail::ZoomTaps::make(reducedWidth, kWidth, kFactor, 2 * kFactor), channels, reducedWidth);
    const int64_t stride = reducedWidth * channels, samples = kWidth * channels;
    std::vector<uint16_t> in(static_cast<size_t>(kRows * stride));
    std::mt19937 rng(4);
    for (uint16_t& v : in)
        v = static_cast<uint16_t>(rng());
    std::vector<uint16_t> out(static_cast<size_t>(kRows * samples));
    for (auto _ : state) {
        across.rows(in.data(), stride, kRows, 0, samples, out.data(), samples);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kRows * samples);
}

/// The retouch's large radii on a 24-megapixel photo: band masks, feather, red/yellow spread, tone region.
void largeRadii(benchmark::internal::Benchmark* b) {
    for (int radius : {71, 100, 143, 400})
        b->Arg(radius);
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PlaneFullBlur)->Apply(largeRadii)->UseRealTime();
BENCHMARK(BM_PlaneReducedBlur)->Apply(largeRadii)->UseRealTime();
BENCHMARK(BM_PlaneFullBlurOneThread)->Apply(largeRadii);
BENCHMARK(BM_PlaneReducedBlurOneThread)->Apply(largeRadii);
BENCHMARK(BM_PlaneIntoImageBlurOneThread)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FastGaussianBlur)
    ->Arg(2)
    ->Arg(5)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FastGaussianBlurSse41)->Arg(2)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCVGaussianBlur)
    ->Arg(2)
    ->Arg(5)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Per-core cost, less exposed to other load on the machine than the all-core wall times.
BENCHMARK(BM_FastGaussianBlurOneThread)->Arg(2)->Arg(5)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastGaussianBlurDoubleOneThread)
    ->Arg(2)
    ->Arg(5)
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinePassOneThread)->ArgsProduct({{1, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlaceBlurOneThread)->Arg(3)->Arg(7)->Arg(43)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InPlaceBlurDoubleOneThread)->Arg(3)->Arg(7)->Arg(43)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomAcrossRows)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenCVGaussianBlurOneThread)->Arg(2)->Arg(5)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
