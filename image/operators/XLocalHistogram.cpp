#include "image/operators/XLocalHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageProcess.h"

namespace image_detail {
namespace {

constexpr int kLevels = 16;
constexpr int kGroups = 4;
constexpr __XPixelFormat kLevelFormat = XPixelFormats::RGBA16; // four levels per pixel

struct Levels {
    uint16_t b[kLevels];
    Levels() {
        for (int k = 0; k < kLevels; ++k)
            b[k] = static_cast<uint16_t>(std::round(static_cast<float>(k) * (1.0f / 15.0f) * 65535.0f));
        b[kLevels - 1] = 65535;
    }
};

const Levels& levels() {
    static const Levels table;
    return table;
}

/// Peak of the value kernel for the method (the value that maps to 32767 above the offset).
float peakFor(LHMethod method, double s) {
    if (method <= LHM_PERCENTILE_95)
        return 1.0f;
    if (method == LHM_CLOSEST_MODE)
        return static_cast<float>((2.0 / std::sqrt(M_PI)) * (s / std::sqrt(2.0)) * std::exp(-0.5) /
                                  (s * s * s));
    return 0.0f;
}

double kernelValue(LHMethod method, double s, double d) {
    if (method <= LHM_PERCENTILE_95)
        return (1.0 + std::erf(d / s)) / 2.0;
    const double t = d / s;
    return -(2.0 / std::sqrt(M_PI)) * d * std::exp(-t * t) / (s * s * s);
}

uint16_t encode(float scale, double f) {
    const double v = std::round(static_cast<double>(scale) * f + 32767.0);
    return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

/// The kernel tables of a method and value sigma: entry v, group g, channel i holds the encoded kernel
/// value of level 4g + i for sample v (a million entries, each an error function). A sample's sixteen
/// values lie together (32 bytes), so that making the level planes reads one place of the table a pixel.
/// Made over bands; the last one made is kept, as the smoothing's bands ask for the same one in turn. Null
/// when a band failed.
std::shared_ptr<const std::vector<uint16_t>> kernelTables(LHMethod method, double valueSigma) {
    static std::mutex mutex;
    static std::shared_ptr<const std::vector<uint16_t>> kept;
    static LHMethod keptMethod = LHM_MEDIAN;
    static double keptSigma = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (kept && keptMethod == method && keptSigma == valueSigma)
            return kept;
    }
    const uint16_t* b = levels().b;
    auto tables = std::make_shared<std::vector<uint16_t>>(static_cast<size_t>(kGroups) * 65536 * 4);
    uint16_t* entries = tables->data();
    const bool made =
        runBandsOver("lh_tables", __XRectI{0, 0, 1, 65536}, true, 1, [&](uint64_t, const __XRectI& band) {
            for (int g = 0; g < kGroups; ++g)
                for (int64_t v = band.y; v < band.bottom(); ++v)
                    for (int i = 0; i < 4; ++i)
                        entries[(static_cast<size_t>(v) * kGroups + static_cast<size_t>(g)) * 4 + i] =
                            localHistogramEntry(method, valueSigma, b[4 * g + i], static_cast<uint32_t>(v));
            return true;
        });
    if (!made)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    kept = tables;
    keptMethod = method;
    keptSigma = valueSigma;
    return tables;
}

} // namespace

const uint16_t* localHistogramLevels() {
    return levels().b;
}

uint16_t localHistogramEntry(LHMethod method, double valueSigma, uint32_t level, uint32_t v) {
    const float h = peakFor(method, valueSigma);
    if (h == 0.0f || method > LHM_CLOSEST_MODE)
        return 32767;
    const float scale = 32767.0f / h;
    const double d = (static_cast<double>(level) - static_cast<double>(v)) / 65535.0;
    return encode(scale, kernelValue(method, valueSigma, d));
}

} // namespace image_detail

using namespace image_detail;

namespace {

/// The statistic of one pixel from its 16 blurred level values.
struct Evaluator {
    LHMethod method;
    float h, inverse; // h and h / 32767
    float target;
    int32_t threshold;
    const uint16_t* b;

    float decode(uint16_t v) const { return static_cast<float>(static_cast<int32_t>(v) - 32767) * inverse; }

    /// Percentiles; `lo` carries the bracket from the previous pixel of the row.
    uint16_t percentile(const uint16_t* H, int& lo) const {
        if (lo < 0 || lo > kLevels - 2)
            lo = 0;
        if (H[lo] > threshold) {
            while (lo > 0 && H[lo] > threshold)
                --lo;
            // Even level 0 holds more than the wanted mass: the percentile lies at the lowest level.
            if (H[lo] > threshold)
                return b[0];
        } else if (H[lo + 1] < threshold) {
            int up = lo + 1;
            while (up < kLevels - 1 && H[up] < threshold)
                ++up;
            // Even level 15 holds less than the wanted mass: the percentile lies at the highest level.
            if (H[up] < threshold) {
                lo = kLevels - 2;
                return b[kLevels - 1];
            }
            lo = up - 1;
        }
        const float G = decode(H[lo]), I = decode(H[lo + 1]);
        // Equal fractions at both levels leave the crossing anywhere between them: take the middle.
        if (G == I)
            return static_cast<uint16_t>((static_cast<uint32_t>(b[lo]) + b[lo + 1] + 1) / 2);
        const float v =
            (static_cast<float>(b[lo + 1]) * (G - target) - static_cast<float>(b[lo]) * (I - target)) /
            (G - I);
        return static_cast<uint16_t>(std::clamp(std::nearbyint(v), 0.0f, 65535.0f));
    }

    uint16_t closestMode(const uint16_t* H, uint16_t B) const {
        int D = 1;
        while (D < kLevels - 1 && !(b[D - 1] <= B && B <= b[D]))
            ++D;
        const float w = static_cast<float>(b[D] - B) / static_cast<float>(b[D] - b[D - 1]);
        const float slope = decode(H[D - 1]) * w + decode(H[D]) * (1.0f - w);
        if (slope == 0.0f)
            return B;
        if (slope > 0) {
            while (H[D] >= 32768) {
                if (++D > kLevels - 1)
                    return b[kLevels - 1];
            }
        } else {
            while (H[D - 1] <= 32766) {
                if (D - 1 == 0)
                    return b[0];
                --D;
            }
        }
        const float p = decode(H[D - 1]), q = decode(H[D]);
        if (p == q)
            return B; // cannot happen after the walk; kept so no division by zero is possible
        const float v = static_cast<float>(b[D - 1]) + p / (p - q) * static_cast<float>(b[D] - b[D - 1]);
        return static_cast<uint16_t>(std::clamp(std::round(v), 0.0f, 65535.0f));
    }
};

} // namespace

bool localHistogram(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& origin,
                    LHMethod method, double valueSigma, double radius,
                    const XLocalHistogramProgress& progress) {
    using image_detail::refuse;
    constexpr const char* kName = "local histogram";
    if (source.isEmpty() || destination.isEmpty())
        return refuse(kName, "no source or no destination");
    if (origin.x < 0 || origin.y < 0 || destination.width() > source.width() - origin.x ||
        destination.height() > source.height() - origin.y)
        return refuse(kName, "the destination reaches outside the source");
    // Defined for unsigned 16-bit samples in the source's own layout only.
    if (source.bytesPerChannel() != 2 || destination.pixelFormat() != source.pixelFormat())
        return refuse(kName, "not 16-bit samples, or the destination's format differs");
    if (!(valueSigma > 0))
        return refuse(kName, "the value sigma is not above 0");

    const float h = peakFor(method, valueSigma);
    const float scale = h == 0.0f ? 0.0f : 32767.0f / h;
    const uint16_t* b = levels().b;

    const std::shared_ptr<const std::vector<uint16_t>> kernels = kernelTables(method, valueSigma);
    if (!kernels)
        return false;
    const std::vector<uint16_t>& tables = *kernels;

    uint64_t counter = 1;
    auto report = [&] {
        if (progress)
            progress(counter, 4);
    };
    auto advance = [&] {
        counter = std::max(counter, std::min<uint64_t>(counter, 3) + 1);
        report();
    };
    report();

    const double clampedRadius = std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, 1e6);
    const int64_t r = static_cast<int64_t>(std::ceil(clampedRadius));
    const int64_t left = std::max<int64_t>(origin.x - r, 0), top = std::max<int64_t>(origin.y - r, 0);
    const int64_t right = std::min<int64_t>(origin.x + destination.width() + r, source.width());
    const int64_t bottom = std::min<int64_t>(origin.y + destination.height() + r, source.height());
    const __XRectI grown{left, top, right - left, bottom - top};
    const __XRectI target{origin.x, origin.y, destination.width(), destination.height()};
    const uint64_t channels = source.channelCount();

    const float target_t = method == LHM_PERCENTILE_5 ? 0.05f : method == LHM_PERCENTILE_95 ? 0.95f : 0.5f;
    Evaluator eval{
        method, h, h / 32767.0f, target_t, static_cast<int32_t>(std::round(scale * target_t + 32767.0f)), b};

    // The level planes serve every channel in turn. Their blurs take each pixel's level values from the
    // kernel tables by the channel's sample as they read it (the planes are written only where the blurs
    // write, over the destination's columns), the four blurs as one piece of band work: the same samples as
    // planes filled with the table values and blurred, without filling them (a pass over all their pixels)
    // or second images and transposed intermediates.
    XImage histogram[kGroups];
    std::vector<XInPlaceBlur> blurs;
    const __XRectI inPlanes{origin.x - left, origin.y - top, target.width, target.height};
    const XImageView grownSource(source, grown);
    for (int g = 0; g < kGroups; ++g) {
        XImage& image = histogram[g];
        image = XImage(__XSizeI{grown.width, grown.height}, kLevelFormat);
        if (image.isEmpty())
            return false;
        XInPlaceBlur blur{image, inPlanes, radius};
        blur.rowTable = tables.data() + 4 * g;
        blur.rowTableStride = kGroups * 4;
        blur.rowSource = grownSource;
        blurs.push_back(blur);
    }
    for (uint64_t c = 0; c < channels; ++c) {
        for (XInPlaceBlur& blur : blurs)
            blur.rowChannel = c;
        advance();

        if (!fastGaussianBlursInPlace(blurs))
            return false;
        for (int g = 0; g < kGroups; ++g)
            advance();

        const uint64_t evaluation =
            _processImage({}, source, target, XImageMask(), true, [&](uint64_t, const __XRectI& band) {
                for (int64_t y = band.y; y < band.bottom(); ++y) {
                    const auto* in = reinterpret_cast<const uint16_t*>(source.pixelAddress(band.x, y)) + c;
                    auto* out = reinterpret_cast<uint16_t*>(
                                    destination.pixelAddress(band.x - origin.x, y - origin.y)) +
                                c;
                    const uint16_t* level[kGroups];
                    for (int g = 0; g < kGroups; ++g)
                        level[g] = reinterpret_cast<const uint16_t*>(
                            histogram[g].pixelAddress(band.x - left, y - top));
                    int lo = 0;
                    for (int64_t x = 0; x < band.width; ++x) {
                        uint16_t H[kLevels];
                        for (int g = 0; g < kGroups; ++g)
                            std::memcpy(H + 4 * g, level[g] + 4 * x, 8);
                        const uint16_t B = in[x * static_cast<int64_t>(channels)];
                        uint16_t value = B;
                        if (method <= LHM_PERCENTILE_95)
                            value = eval.percentile(H, lo);
                        else if (method == LHM_CLOSEST_MODE)
                            value = eval.closestMode(H, B);
                        out[x * static_cast<int64_t>(channels)] = value;
                    }
                }
            });
        if (evaluation == 0)
            return false;
        advance();
    }
    return true;
}
