// The skin steps of a render on a 6000 x 4000 16-bit portrait (the test photo enlarged): red and yellow
// reduction, then smoothing with skin tone, with the default record switched on (smooth_amount and
// amountRY 100, the other sliders at their defaults, brightness 20 for the tone pass). Reports seconds,
// megapixels per second and the peak resident memory of the process.

#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>

#include <string>

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/steps/RedYellowReduction.h"
#include "retouch/steps/SkinSmoothing.h"

namespace {

constexpr int64_t kWidth = 6000, kHeight = 4000;

// A failed open or decode returns an empty XImage, which BM_SkinSteps detects through the scene.
// Samples are widened to 16 bits before the enlargement, so the bicubic scaling starts from 16-bit
// values.
XImage readPortrait() {
    png_image png{};
    // libpng's simplified API expects a zeroed struct with the version set before the first call.
    png.version = PNG_IMAGE_VERSION;
    const std::string path = std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png";
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return XImage();
    png.format = PNG_FORMAT_BGR;
    XImage bgr8({static_cast<int64_t>(png.width), static_cast<int64_t>(png.height)}, XPixelFormats::BGR8);
    if (!png_image_finish_read(&png, nullptr, bgr8.pixels(), static_cast<png_int_32>(bgr8.stride()), nullptr))
        return XImage();
    XImage small(bgr8.size(), XPixelFormats::BGR16);
    for (int64_t y = 0; y < small.height(); ++y) {
        const uint8_t* s = bgr8.pixelAddress(0, y);
        auto* d = reinterpret_cast<uint16_t*>(small.pixelAddress(0, y));
        // A factor of 257 maps the 8-bit range exactly onto the 16-bit one: 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535.
        for (int64_t i = 0; i < small.width() * 3; ++i)
            d[i] = static_cast<uint16_t>(s[i] * 257);
    }
    XImage big({kWidth, kHeight}, XPixelFormats::BGR16);
    small.scaleTo(big, XIO_SCALING_BICUBIC_05);
    return big;
}

struct Scene {
    XImage source;
    XImageMask skin;
    LumidermaParam record;
    double radius = 0;
};

// The function-local static is built on the first call and then shared, so decoding, enlarging and
// masking happen once and stay outside the timed loop.
const Scene& scene() {
    static const Scene s = [] {
        Scene sc;
        sc.source = readPortrait();
        sc.skin = createLcdSkinMask(sc.source, sc.source.rect(),
                                    LcdSkinMaskParams::fromParams(sc.record.skinMask), XImageMask());
        sc.record.skinDetails.smooth_amount = 100;
        sc.record.skinImperfect.amountRY = 100;
        sc.record.skinTone.brightness = 20;
        // The radius scales with the image height: a portrait_size of 70 would give 70 * 0.01 *
        // 4000 / 7 = 400.
        sc.radius = sc.record.skinDetails.portrait_size * 0.01 * static_cast<double>(kHeight) / 7;
        return sc;
    }();
    return s;
}

// This is the high-water mark of the whole process, so it includes building the scene and does not
// drop afterwards. Linux gives ru_maxrss in KiB: 2097152 becomes 2048 MiB.
double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SkinSteps(benchmark::State& state) {
    const Scene& s = scene();
    if (s.source.isEmpty() || s.skin.isEmpty()) {
        state.SkipWithError("the portrait could not be prepared");
        return;
    }
    const LumidermaParam& p = s.record;
    // Both images are created before timing starts and reused by each iteration; afterRY carries
    // the first step's result into the second.
    XImage afterRY(s.source.size(), s.source.pixelFormat()), out(s.source.size(), s.source.pixelFormat());
    CImageDataInfo record;
    record.setImage(s.source);
    for (auto _ : state) {
        // The statistics are estimated inside the loop, so their cost counts towards the measured
        // time.
        const RedYellowStats stats = estimateSkinColorStats(record, p.skinMask, s.radius, XImageMask());
        const auto& ry = p.skinImperfect;
        bool ok =
            reduceSkinRedYellow({}, s.source, afterRY, {0, 0}, ry.amountRY, ry.redness, ry.red_bright,
                                ry.yellow, ry.yellow_bright, stats, ry.balance, s.radius, s.skin, {}, {});
        const auto& d = p.skinDetails;
        const auto& t = p.skinTone;
        const SkinColorBox box{p.skinMask.lcd_ll, p.skinMask.lcd_lh, p.skinMask.lcd_cl,
                               p.skinMask.lcd_ch, p.skinMask.lcd_dl, p.skinMask.lcd_dh};
        // The short circuit keeps the smoothing from running on afterRY when the reduction has
        // failed.
        ok = ok &&
             skinRetouch2({}, afterRY, out, {0, 0}, true, d.smooth_amount, d.smooth_fine, d.smooth_medium,
                          d.smooth_coarse, d.smooth_balance, s.radius, t.brightness, t.contrast, t.shadow,
                          t.highlight, t.hue, t.saturation, getSkinLumRange(box, RGBLabConverter::shared()),
                          XImageMask(), RowSpanMask(s.skin), {}, {}, {});
        if (!ok)
            state.SkipWithError("a step failed");
    }
    const double mp = static_cast<double>(kWidth * kHeight) / 1e6;
    // kIsRate divides the total by the elapsed time: two iterations of 24 MP in 6 s give 8 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(mp * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = peakResidentMiB();
}

} // namespace

// The iteration count is fixed at two instead of being chosen by the library, and the rate is
// based on wall time.
BENCHMARK(BM_SkinSteps)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
