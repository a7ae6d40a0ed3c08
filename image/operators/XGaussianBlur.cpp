#include "image/operators/XGaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "image/model/XImage.h"
#include "image/model/XImageDataProvider.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlurPass.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/operators/XImageZoom.h"
#include "image/operators/XImageZoomRows.h"

namespace image_detail {
namespace {
thread_local FGBPath tForcedPath = FGBPath::automatic;

// Radii past this only widen the margin without changing the picture noticeably, and they would
// overflow the 32-bit margin.
constexpr double kMaxRadius = 1 << 24;
/// Asks for 2 MiB pages over the whole-page part of an image's pixels. Both passes write their output
/// transposed, one short run per row; with small pages nearly every run is a TLB miss (and a page
/// fault on first touch), which costs more than the filtering itself. Only advice: nothing changes
/// when the system declines.
void adviseLargePages(const XImageInfo& image) {
    constexpr uintptr_t kPage = uintptr_t{2} << 20;
    const int64_t stride = image.stride() < 0 ? -image.stride() : image.stride();
    const uintptr_t begin = reinterpret_cast<uintptr_t>(image.pixels());
    const uintptr_t end = begin + static_cast<uintptr_t>(stride) * static_cast<uintptr_t>(image.height());
    const uintptr_t first = (begin + kPage - 1) & ~(kPage - 1), last = end & ~(kPage - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

/// Whether two images' pixel bytes overlap (rows and the bytes between them; the pixels are the lowest
/// address whichever way the rows run).
bool sharePixels(const XImageInfo& a, const XImageInfo& b) {
    auto span = [](const XImageInfo& image) {
        const int64_t stride = image.stride() < 0 ? -image.stride() : image.stride();
        const auto first = reinterpret_cast<uintptr_t>(image.pixels());
        const auto bytes = static_cast<uintptr_t>(stride * (image.height() - 1)) +
                           static_cast<uintptr_t>(image.width()) * image.bytesPerPixel();
        return std::pair<uintptr_t, uintptr_t>(first, first + bytes);
    };
    const auto [a0, a1] = span(a);
    const auto [b0, b1] = span(b);
    return a0 < b1 && b0 < a1;
}
} // namespace

bool fgbHasAvx2() {
    static const bool has = (detectCPUFeatures() & XCPU_AVX2) != 0;
    return has;
}

bool fgbHasAvx2Fma() {
    static const bool has = fgbHasAvx2() && (detectCPUFeatures() & XCPU_FMA3) != 0;
    return has;
}

ScopedBlurPath::ScopedBlurPath(FGBPath path) : _previous(tForcedPath) {
    tForcedPath = path;
}
ScopedBlurPath::~ScopedBlurPath() {
    tForcedPath = _previous;
}

struct FGBBuffers::Entry {
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    /// A zeroed block with a 32-byte aligned buffer in it.
    struct Buffer {
        std::unique_ptr<void, Free> block;
        void* aligned = nullptr;
        uint64_t bytes = 0;
    };
    Buffer work, staged;
    bool lent = false;

    /// `buffer` of at least `bytes`, 32-byte aligned and cleared when it is made anew. The block comes
    /// from calloc, which need not clear the fresh pages of a large block again (they come cleared).
    static void ensure(Buffer& buffer, uint64_t bytes) {
        if (buffer.block && buffer.bytes >= bytes)
            return;
        const uint64_t rounded = std::max<uint64_t>(32, (bytes + 31) / 32 * 32);
        buffer = Buffer();
        buffer.block.reset(std::calloc(1, rounded + 32));
        if (!buffer.block)
            throw std::bad_alloc();
        const auto at = reinterpret_cast<uintptr_t>(buffer.block.get());
        buffer.aligned = reinterpret_cast<void*>((at + 31) & ~uintptr_t{31});
        buffer.bytes = rounded;
    }
};

FGBBuffers::FGBBuffers() = default;
FGBBuffers::~FGBBuffers() = default;

FGBBuffers::Lease::Lease(FGBBuffers* pool, uint64_t workBytes, uint64_t stagedBytes) : _pool(pool) {
    if (!_pool) {
        _own = std::make_unique<FGBBuffers>();
        _pool = _own.get();
    }
    Entry*& entry = _entry;
    {
        const std::lock_guard<std::mutex> guard(_pool->_lock);
        for (size_t i = 0; i < _pool->_entries.size() && !entry; ++i)
            if (!_pool->_entries[i]->lent)
                entry = _pool->_entries[i].get();
        if (!entry) {
            _pool->_entries.push_back(std::make_unique<Entry>());
            entry = _pool->_entries.back().get();
        }
        entry->lent = true;
    }
    // Only this lease touches a lent entry's buffers.
    try {
        Entry::ensure(entry->work, workBytes);
        Entry::ensure(entry->staged, stagedBytes);
    } catch (...) {
        const std::lock_guard<std::mutex> guard(_pool->_lock);
        entry->lent = false;
        throw;
    }
}

FGBBuffers::Lease::~Lease() {
    const std::lock_guard<std::mutex> guard(_pool->_lock);
    _entry->lent = false;
}

void* FGBBuffers::Lease::work() const {
    return _entry->work.aligned;
}

void* FGBBuffers::Lease::staged() const {
    return _entry->staged.aligned;
}

FGBCoefficients fgbCoefficients(double radius, bool singlePrecision) {
    if (!(radius > 0))
        radius = 0; // negative radii and NaN count as 0
    radius = std::min(radius, kMaxRadius);
    FGBCoefficients k;
    k.sigma = std::max(radius, 0.1) * 0.25;
    k.margin = static_cast<int64_t>(static_cast<int32_t>(std::ceil(radius)));
    const double s = k.sigma;
    if (s >= 2.5)
        k.q = 0.98711 * s - 0.9633;
    else if (s >= 0.5)
        k.q = 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * s);
    else
        k.q = static_cast<double>(0.1147705f);
    const double q = k.q, q2 = q * q, q3 = q2 * q;
    const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    double b1 = (2.44413 * q + 2.85619 * q2 + 1.26661 * q3) / b0;
    double b2 = -(1.4281 * q2 + 1.26661 * q3) / b0;
    double b3 = (0.422205 * q3) / b0;
    if (singlePrecision) {
        b1 = static_cast<double>(static_cast<float>(b1));
        b2 = static_cast<double>(static_cast<float>(b2));
        b3 = static_cast<double>(static_cast<float>(b3));
    }
    k.b0 = b0;
    k.b1 = b1;
    k.b2 = b2;
    k.b3 = b3;
    // B is derived from the feedback coefficients actually used: at large radii B is tiny, and any
    // other rounding would move the gain at zero frequency off one and drift flat areas off level.
    k.B = 1.0 - (b1 + b2 + b3);
    return k;
}

FGBPath blurPath(double radius) {
    const FGBPath forced = tForcedPath;
    if (forced == FGBPath::sse41 || !fgbHasAvx2())
        return FGBPath::sse41;
    if (forced == FGBPath::avx2 || !fgbHasAvx2Fma())
        return FGBPath::avx2;
    // NaN and negative radii count as 0 here too.
    const bool single = forced == FGBPath::avx2Fma || !(radius > kSinglePrecisionMaxRadius);
    return single ? FGBPath::avx2Fma : FGBPath::avx2;
}

namespace {
/// The pass routines of a path.
FGBPassRoutine passRoutine(FGBPath path, uint64_t depth) {
    return path == FGBPath::avx2Fma ? fgbPassAvx2Fma(depth)
           : path == FGBPath::avx2  ? fgbPassAvx2(depth)
                                    : fgbPassSse41(depth);
}
FGBLineRoutine lineRoutine(FGBPath path, uint64_t depth) {
    return path == FGBPath::avx2Fma ? fgbLinesAvx2Fma(depth)
           : path == FGBPath::avx2  ? fgbLinesAvx2(depth)
                                    : fgbLinesSse41(depth);
}
} // namespace

} // namespace image_detail

using namespace image_detail;

bool fastGaussianBlurImage(XImageInfo source, const __XRectI& rect, XImageInfo& destination, double radius) {
    if (std::isnan(radius)) {
        logMessage(XLogLevel::error, "", "fast Gaussian blur: the radius is not a number");
        return false;
    }
    // 8-byte samples have no pass routine.
    if (!prepareOperands("fast Gaussian blur", source, rect, destination, {{1, 3, 4}, {1, 2, 4}}))
        return false;

    // The blur of a whole image reads no pixel outside the rectangle: the source copied into the
    // destination (unless it is the destination) and blurred there in place gives the same pixels, with
    // passes that read and write along the lines and no transposed intermediate. A destination that
    // shares some but not all of the source's pixels takes the transposing passes, which read the whole
    // source before writing.
    if (rect == source.rect()) {
        const bool same = destination.pixels() == source.pixels() && destination.stride() == source.stride();
        if (same || !sharePixels(source, destination))
            return (same || source.copyRectTo(rect, destination, __XTValue2DI{0, 0})) &&
                   fastGaussianBlurInPlace(destination, destination.rect(), radius);
    }

    const FGBPath path = blurPath(radius);
    const FGBPassRoutine fastGaussianBlurPass = passRoutine(path, source.bytesPerChannel());
    const FGBCoefficients k = fgbCoefficients(radius, path != FGBPath::avx2);

    FGBBuffers buffers;
    FGB_PASS_PARAMS params;
    params.buffers = &buffers;
    params.input = source;
    params.rect = rect;
    params.margin = k.margin;
    params.B = k.B;
    params.b0 = k.b0;
    params.b1 = k.b1;
    params.b2 = k.b2;
    params.b3 = k.b3;
    params.complete = true;

    const int64_t y0 = std::max<int64_t>(0, rect.y - k.margin);
    const int64_t y1 = std::min<int64_t>(source.height(), rect.y + rect.height + k.margin);
    // The intermediate is stored transposed: its column c is source row y0 + c.
    XImage intermediate(__XSizeI{y1 - y0, rect.width}, source.pixelFormat(), source.stride() < 0);
    if (intermediate.isEmpty()) {
        logMessage(XLogLevel::error, "", "fast Gaussian blur: no memory for the intermediate image");
        return false;
    }
    adviseLargePages(intermediate);
    adviseLargePages(destination);

    const XImageInfo& inter = intermediate;
    const bool horizontal =
        runBandsOver("fgb_hori", inter.rect(), false, 16, [&](uint64_t i, const __XRectI& band) {
            fastGaussianBlurPass(i, inter, band, params);
            return true;
        });
    if (!horizontal)
        return false;

    params.input = intermediate;
    params.rect = __XRectI{rect.y - y0, 0, destination.width(), destination.height()};
    const XImageInfo& out = destination;
    return runBandsOver("fgb_vert", out.rect(), false, 16, [&](uint64_t i, const __XRectI& band) {
        fastGaussianBlurPass(i, out, band, params);
        return true;
    });
}

bool fastGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius) {
    return fastGaussianBlursInPlace({XInPlaceBlur{image, rect, radius}});
}

bool fastGaussianBlursInPlace(const std::vector<XInPlaceBlur>& blurs) {
    struct Blur {
        FGBLineRoutine linePass = nullptr;
        FGB_LINE_PASS pass;
        int64_t y0 = 0, y1 = 0;
    };
    std::vector<Blur> made(blurs.size());
    for (size_t i = 0; i < blurs.size(); ++i) {
        const XImageInfo& image = blurs[i].image;
        const __XRectI& rect = blurs[i].rect;
        if (std::isnan(blurs[i].radius)) {
            logMessage(XLogLevel::error, "", "fast Gaussian blur: the radius is not a number");
            return false;
        }
        // The rectangle's own pixels stand for the destination (an unfit rectangle is refused before the
        // destination is looked at).
        const bool fits = !image.isEmpty() && !rect.isEmpty() && rect.x >= 0 && rect.y >= 0 &&
                          rect.width <= image.width() - rect.x && rect.height <= image.height() - rect.y;
        XImageInfo inside = fits ? XImageInfo(XImageView(image, rect)) : XImageInfo();
        if (!prepareOperands("fast Gaussian blur in place", image, rect, inside, {{1, 3, 4}, {1, 2, 4}}))
            return false;
        const XInPlaceBlur& blur = blurs[i];
        if (blur.rowTable &&
            (image.bytesPerChannel() != 2 || image.channelCount() != 4 ||
             blur.rowSource.bytesPerChannel() != 2 || blur.rowSource.size() != image.size() ||
             blur.rowChannel >= blur.rowSource.channelCount() || blur.rowTableStride < 0)) {
            logMessage(XLogLevel::error, "", "fast Gaussian blur in place: the table's samples do not fit");
            return false;
        }
        const FGBPath path = blurPath(blurs[i].radius);
        const FGBCoefficients k = fgbCoefficients(blurs[i].radius, path != FGBPath::avx2);
        Blur& b = made[i];
        b.linePass = lineRoutine(path, image.bytesPerChannel());
        b.y0 = std::max<int64_t>(0, rect.y - k.margin);
        b.y1 = std::min<int64_t>(image.height(), rect.y + rect.height + k.margin);
        b.pass.margin = k.margin;
        b.pass.channels = static_cast<int>(image.channelCount());
        b.pass.B = k.B;
        b.pass.b1 = k.b1;
        b.pass.b2 = k.b2;
        b.pass.b3 = k.b3;
    }
    FGBBuffers buffers;
    // The bands of every blur's pass, each naming its blur.
    std::vector<__XRectI> bands;
    std::vector<size_t> owners;
    auto runPass = [&](const char* name, auto&& lines) {
        bands.clear();
        owners.clear();
        for (size_t i = 0; i < made.size(); ++i)
            for (const __XRectI& band : splitBands(lines(i), false, 16)) {
                bands.push_back(band);
                owners.push_back(i);
            }
        return runBands(name, bands, [&](uint64_t index, const __XRectI& band) {
            const Blur& b = made[owners[index]];
            b.linePass(b.pass, band.x, band.width);
            return true;
        });
    };
    // Along the rows the margin rows need: each row's results over the rectangle's columns of that row.
    for (size_t i = 0; i < made.size(); ++i) {
        const XImageInfo& image = blurs[i].image;
        const __XRectI& rect = blurs[i].rect;
        const auto pixel = static_cast<int64_t>(image.bytesPerPixel());
        FGB_LINE_PASS& pass = made[i].pass;
        pass.buffers = &buffers;
        pass.input = image.pixelAddress(0, made[i].y0);
        pass.inputLine = image.stride();
        pass.inputSample = pixel;
        if (const XInPlaceBlur& blur = blurs[i]; blur.rowTable) {
            const XImageInfo& from = blur.rowSource;
            pass.input = from.pixelAddress(0, made[i].y0) + blur.rowChannel * sizeof(uint16_t);
            pass.inputLine = from.stride();
            pass.inputSample = static_cast<int64_t>(from.bytesPerPixel());
            pass.table = blur.rowTable;
            pass.tableStride = blur.rowTableStride;
        }
        pass.length = image.width();
        pass.output = image.pixelAddress(rect.x, made[i].y0);
        pass.outputLine = image.stride();
        pass.outputSample = pixel;
        pass.ax = rect.x;
        pass.n = rect.width;
    }
    if (!runPass("fgb_rows", [&](size_t i) {
            return __XRectI{0, 0, made[i].y1 - made[i].y0, blurs[i].rect.width};
        }))
        return false;
    // Down the rectangle's columns, over the rows just written.
    for (size_t i = 0; i < made.size(); ++i) {
        const XImageInfo& image = blurs[i].image;
        const __XRectI& rect = blurs[i].rect;
        const auto pixel = static_cast<int64_t>(image.bytesPerPixel());
        FGB_LINE_PASS& pass = made[i].pass;
        pass.table = nullptr;
        pass.input = image.pixelAddress(rect.x, made[i].y0);
        pass.inputLine = pixel;
        pass.inputSample = image.stride();
        pass.length = made[i].y1 - made[i].y0;
        pass.output = image.pixelAddress(rect.x, rect.y);
        pass.outputLine = pixel;
        pass.outputSample = image.stride();
        pass.ax = rect.y - made[i].y0;
        pass.n = rect.height;
    }
    return runPass("fgb_columns", [&](size_t i) {
        return __XRectI{0, 0, blurs[i].rect.width, blurs[i].rect.height};
    });
}

namespace {

/// The response of the full blur at a radius to one sample, over -reach .. reach: its recursion run
/// forward and backward in double precision, as the passes run it.
std::vector<double> blurResponse(double radius, int64_t reach) {
    const FGBCoefficients k = fgbCoefficients(radius, false);
    // The recursion starts and ends a margin away from the range kept, so its tails are whole.
    const int64_t pad = k.margin + 8, n = 2 * (reach + pad) + 1;
    std::vector<double> y(static_cast<size_t>(n + 6), 0.0);
    auto at = [&](int64_t i) -> double& { return y[static_cast<size_t>(i + 3)]; };
    at(reach + pad) = 1;
    for (int64_t i = 0; i < n; ++i)
        at(i) = k.B * at(i) + k.b1 * at(i - 1) + k.b2 * at(i - 2) + k.b3 * at(i - 3);
    at(n) = at(n + 1) = at(n + 2) = 0;
    for (int64_t i = n - 1; i >= 0; --i)
        at(i) = k.B * at(i) + k.b1 * at(i + 1) + k.b2 * at(i + 2) + k.b3 * at(i + 3);
    return std::vector<double>(y.begin() + 3 + pad, y.begin() + 3 + pad + 2 * reach + 1);
}

/// The kernel the reduced samples are convolved with so that, after the box reduction and the
/// enlargement, the result takes the full blur's response: that response sampled every f pixels, drawn
/// in by the spread the boxes and the enlargement's taps add.
std::vector<float> reducedKernel(double radius, int64_t f) {
    // The response reaches well past the radius: beyond it lie a few thousandths of its weight and a
    // sixth of its variance, and beyond twice the radius nearly nothing.
    const int64_t reach = 2 * static_cast<int64_t>(std::ceil(std::min(radius, kMaxRadius))) + 8;
    const std::vector<double> h = blurResponse(radius, reach);
    double variance = 0, total = 0;
    for (int64_t i = -reach; i <= reach; ++i) {
        const double v = h[static_cast<size_t>(i + reach)];
        variance += v * static_cast<double>(i * i);
        total += v;
    }
    variance /= total;
    const ZoomTaps taps = ZoomTaps::make(f + 4, f, f, 0);
    const double fd = static_cast<double>(f);
    double spread = 0;
    for (int64_t phi = 0; phi < f; ++phi) {
        const std::array<float, 4>& w = taps.weights[static_cast<size_t>(phi)];
        const double first = 2 * phi < f ? -2 : -1;
        double mean = 0, square = 0;
        for (int t = 0; t < 4; ++t) {
            const double d = (first + t + 0.5) * fd - (static_cast<double>(phi) + 0.5);
            mean += w[t] * d;
            square += w[t] * d * d;
        }
        spread += square - mean * mean;
    }
    const double added = (fd * fd - 1) / 12 + spread / fd;
    if (!(variance > 2 * added))
        return {};
    const double step = fd / std::sqrt(1 - added / variance);
    const int64_t half = static_cast<int64_t>(std::floor(static_cast<double>(reach) / step));
    std::vector<float> kernel(static_cast<size_t>(2 * half + 1));
    double sum = 0;
    std::vector<double> values(kernel.size());
    for (int64_t m = -half; m <= half; ++m) {
        const double x = static_cast<double>(m) * step + static_cast<double>(reach);
        const auto i = std::min<int64_t>(static_cast<int64_t>(x), 2 * reach - 1);
        const double t = x - static_cast<double>(i);
        const double v = (1 - t) * h[static_cast<size_t>(i)] + t * h[static_cast<size_t>(i + 1)];
        values[static_cast<size_t>(m + half)] = v;
        sum += v;
    }
    for (size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = static_cast<float>(values[i] / sum);
    return kernel;
}

/// A small 16-bit image convolved in place with a symmetric kernel.
struct ReducedConvolution {
    XImage* image = nullptr;
    std::vector<float> kernel;
};

/// Convolves every image along the rows and then down the columns, its edges repeated: the rows of all
/// the images in one run of bands, then their columns in another.
bool convolveReduced(const std::vector<ReducedConvolution>& work) {
    std::vector<XImage> across;
    std::vector<__XRectI> bands;
    std::vector<size_t> owner;
    for (size_t i = 0; i < work.size(); ++i) {
        const XImage& image = *work[i].image;
        across.emplace_back(image.size(), image.pixelFormat());
        if (across.back().isEmpty())
            return false;
        for (const __XRectI& band : splitBands(image.rect(), true, 1)) {
            bands.push_back(band);
            owner.push_back(i);
        }
    }
    auto row = [](const XImageInfo& im, int64_t y) {
        return reinterpret_cast<uint16_t*>(im.pixelAddress(0, y));
    };
    const ZoomRowRoutines& routines = zoomRowRoutines();
    const bool rows = runBands("smooth_rows", bands, [&](uint64_t b, const __XRectI& band) {
        const size_t i = owner[static_cast<size_t>(b)];
        const XImageInfo& source = *work[i].image;
        const std::vector<float>& kernel = work[i].kernel;
        const int64_t w = source.width(), ch = static_cast<int64_t>(source.channelCount());
        const int64_t half = static_cast<int64_t>(kernel.size() / 2), taps = 2 * half + 1, samples = w * ch;
        // Each row with its ends repeated over the kernel's reach, so the sums run without clamping: tap
        // t of a sample lies t pixels on in the padded row.
        std::vector<uint16_t> line(static_cast<size_t>((w + 2 * half) * ch));
        std::vector<const uint16_t*> from(static_cast<size_t>(taps));
        for (int64_t t = 0; t < taps; ++t)
            from[static_cast<size_t>(t)] = line.data() + t * ch;
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            const uint16_t* in = row(source, y);
            for (int64_t x = 0; x < half; ++x) {
                std::copy(in, in + ch, line.data() + x * ch);
                std::copy(in + samples - ch, in + samples, line.data() + (half + w + x) * ch);
            }
            std::copy(in, in + samples, line.data() + half * ch);
            routines.convolveRow(from.data(), kernel.data(), taps, row(across[i], y), samples);
        }
        return true;
    });
    if (!rows)
        return false;
    return runBands("smooth_columns", bands, [&](uint64_t b, const __XRectI& band) {
        const size_t i = owner[static_cast<size_t>(b)];
        const XImageInfo& middle = across[i];
        const std::vector<float>& kernel = work[i].kernel;
        const int64_t h = middle.height(),
                      samples = middle.width() * static_cast<int64_t>(middle.channelCount());
        const int64_t half = static_cast<int64_t>(kernel.size() / 2), taps = 2 * half + 1;
        std::vector<const uint16_t*> from(static_cast<size_t>(taps));
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            for (int64_t t = 0; t < taps; ++t)
                from[static_cast<size_t>(t)] = row(middle, std::clamp<int64_t>(y + t - half, 0, h - 1));
            routines.convolveRow(from.data(), kernel.data(), taps, row(*work[i].image, y), samples);
        }
        return true;
    });
}

} // namespace

int64_t smoothBlurFactor(double radius) {
    // At 16 the reduced standard deviation is 4 samples or more: the reduction's and the enlargement's
    // own spread, taken off the kernel, stay a small part of it. The kernel's taps grow with the reduced
    // radius and the samples shrink with the factor's square: below 8 the convolution would cost about
    // what the full recursive blur costs.
    constexpr double kMinReducedRadius = 16;
    constexpr int64_t kMinFactor = 8, kMaxFactor = 16;
    int64_t f = 1;
    while (f < kMaxFactor && radius / static_cast<double>(2 * f) >= kMinReducedRadius)
        f *= 2;
    return f >= kMinFactor ? f : 1;
}

namespace {

/// The reduction factor smoothGaussianBlurInPlace takes for a plane of the size: 1 where it blurs whole.
int64_t planeFactor(const __XSizeI& size, double radius) {
    const int64_t f = std::isnan(radius) ? 1 : smoothBlurFactor(std::min(radius, kMaxRadius));
    // A radius past twice the image's longer side would give the kernel more taps than the image has
    // samples, and on a small image the full blur costs little anyway.
    return radius > 2 * static_cast<double>(std::max(size.width, size.height)) ? 1 : f;
}

bool rectFits(const __XSizeI& size, const __XRectI& rect) {
    return !rect.isEmpty() && rect.x >= 0 && rect.y >= 0 && rect.width <= size.width - rect.x &&
           rect.height <= size.height - rect.y;
}

} // namespace

StripedSmoothBlur::StripedSmoothBlur(const __XSizeI& size, __XPixelFormat format, const __XRectI& rect,
                                     double radius, WholeDepth wholeDepth)
    : _size(size), _rect(rect), _radius(radius), _factor(planeFactor(size, radius)) {
    if (size.width <= 0 || size.height <= 0 || !rectFits(size, rect) ||
        pixelFormatBytesPerChannel(format) != 2)
        return;
    _format = format;
    if (_factor == 1) {
        const bool eightBits = wholeDepth == WholeDepth::eightBits && pixelFormatChannelCount(format) == 1;
        _whole = XImage(size, eightBits ? XPixelFormats::Mask8 : format);
        return;
    }
    // The reduced samples cover the rectangle and the kernel's reach (and two samples more for the
    // enlargement's taps) on the grid of f x f boxes from the plane's origin; boxes past the plane's
    // edges repeat its edge pixels, as the full blur does. Past two boxes outside the plane every box
    // holds the edge pixels alone, which the convolution repeats by itself.
    const int64_t f = _factor;
    const int64_t reach = 2 * static_cast<int64_t>(std::ceil(radius)) + 8 + 2 * f;
    auto floorDiv = [f](int64_t v) { return v >= 0 ? v / f : -((-v + f - 1) / f); };
    const int64_t boxesAcross = floorDiv(size.width - 1) + 1, boxesDown = floorDiv(size.height - 1) + 1;
    _n0 = std::max<int64_t>(-2, floorDiv(rect.x - reach));
    const int64_t n1 = std::min<int64_t>(boxesAcross + 2, floorDiv(rect.right() + reach - 1) + 1);
    _m0 = std::max<int64_t>(-2, floorDiv(rect.y - reach));
    _m1 = std::min<int64_t>(boxesDown + 2, floorDiv(rect.bottom() + reach - 1) + 1);
    // The reduced samples are allocated by the first rows handed in (made at once when they are all of
    // the plane's rows).
    _reducedSize = __XSizeI{n1 - _n0, _m1 - _m0};
    const __XTValue2DI at = enlargedOffset();
    _columns = ZoomTaps::make(_reducedSize.width, rect.width, f, at.x);
    _across =
        ZoomAcross::make(_columns, static_cast<int64_t>(pixelFormatChannelCount(format)), _reducedSize.width);
    _rows = ZoomTaps::make(_reducedSize.height, rect.height, f, at.y);
}

int64_t StripedSmoothBlur::factorFor(const __XSizeI& size, double radius) {
    return planeFactor(size, radius);
}

__XTValue2DI StripedSmoothBlur::enlargedOffset() const {
    return {_rect.x - _n0 * _factor, _rect.y - _m0 * _factor};
}

int64_t StripedSmoothBlur::stripeRows(int64_t wanted) const {
    if (_factor == 1 && !isEightBitWhole())
        return _size.height;
    // A stripe's buffer at least as large as the buffers the image buffer pool keeps: its pages are then
    // given back to the pool and taken again by the next large image, not left in the allocator's heap.
    const int64_t rowBytes = _size.width * static_cast<int64_t>(pixelFormatBytesPerPixel(_format));
    const int64_t rows =
        std::max(wanted, static_cast<int64_t>(image_buffer_pool::kMinimumBytes) / rowBytes + 1);
    return std::min(_size.height, std::max<int64_t>(1, (rows + _factor - 1) / _factor) * _factor);
}

XImageInfo StripedSmoothBlur::stripe(int64_t y0, int64_t y1) {
    if (isEmpty() || y0 < 0 || y1 <= y0 || y1 > _size.height)
        return XImageInfo();
    if (_factor == 1 && !isEightBitWhole())
        return XImageView(_whole, __XRectI{0, y0, _size.width, y1 - y0});
    if (_stripe.width() != _size.width || _stripe.height() < y1 - y0) {
        _stripe = XImage();
        _stripe = XImage(__XSizeI{_size.width, y1 - y0}, _format);
        if (_stripe.isEmpty())
            return XImageInfo();
    }
    return XImageView(_stripe, __XRectI{0, 0, _size.width, y1 - y0});
}

bool StripedSmoothBlur::endStripe(int64_t y0, int64_t y1) {
    return !isEmpty() && endStripes(std::span<StripedSmoothBlur>(this, 1), y0, y1);
}

bool StripedSmoothBlur::endStripes(std::span<StripedSmoothBlur> planes, int64_t y0, int64_t y1) {
    std::vector<ReducedRows> work;
    for (StripedSmoothBlur& plane : planes) {
        if (plane.isEmpty() || (plane._factor == 1 && !plane.isEightBitWhole()))
            continue;
        if (plane._stripe.isEmpty() || y1 - y0 > plane._stripe.height())
            return false;
        work.emplace_back();
        if (!plane.reducedRows(XImageView(plane._stripe, __XRectI{0, 0, plane._size.width, y1 - y0}), y0,
                               work.back()))
            return false;
    }
    return reduceRows(work);
}

bool StripedSmoothBlur::addRows(const XImageInfo& rows, int64_t y0) {
    std::vector<ReducedRows> work(1);
    return reducedRows(rows, y0, work[0]) && reduceRows(work);
}

bool StripedSmoothBlur::reducedRows(const XImageInfo& rows, int64_t y0, ReducedRows& job) {
    if (!rowsJob(rows, y0, job))
        return false;
    if (job.first >= job.end || _factor == 1)
        return true;
    if (_reduced.isEmpty())
        _reduced = XImage(_reducedSize, _format);
    return !_reduced.isEmpty();
}

bool StripedSmoothBlur::rowsJob(const XImageInfo& rows, int64_t y0, ReducedRows& job) const {
    const int64_t f = _factor, y1 = y0 + rows.height();
    const bool eightBitWhole = isEightBitWhole();
    if ((f == 1 && !eightBitWhole) || (f > 1 && _reducedSize.width == 0) || rows.width() != _size.width ||
        rows.pixelFormat() != _format || y0 < 0 || y0 % f != 0 || y1 > _size.height ||
        (y1 % f != 0 && y1 != _size.height))
        return false;
    if (eightBitWhole) {
        job = ReducedRows{this, rows, y0, y0, y1};
        return true;
    }
    // The reduced rows whose boxes start in these rows: boxes above the plane take its first row, boxes
    // below it its last, and every other box lies inside one run of rows, so clamping into the run
    // repeats the rows the plane's own edges repeat.
    const int64_t first = std::max(_m0, y0 == 0 ? _m0 : y0 / f);
    const int64_t end = std::min(_m1, y1 == _size.height ? _m1 : y1 / f);
    job = ReducedRows{this, rows, y0, first, std::max(first, end)};
    return true;
}

bool StripedSmoothBlur::reduceRows(const std::vector<ReducedRows>& work) {
    // The reduced rows of every plane in one run of bands, each written straight into its plane.
    std::vector<__XRectI> bands;
    std::vector<size_t> owner;
    for (size_t i = 0; i < work.size(); ++i)
        for (const __XRectI& band :
             splitBands(__XRectI{0, work[i].first,
                                 work[i].plane->_factor == 1 ? work[i].plane->_size.width
                                                             : work[i].plane->_reducedSize.width,
                                 work[i].end - work[i].first},
                        true, 1)) {
            bands.push_back(band);
            owner.push_back(i);
        }
    return runBands("zoom_out", bands, [&](uint64_t b, const __XRectI& band) {
        reduceRowsOf(work[owner[static_cast<size_t>(b)]], band.y, band.bottom());
        return true;
    });
}

void StripedSmoothBlur::reduceRowsOf(const ReducedRows& job, int64_t first, int64_t end) {
    const StripedSmoothBlur& plane = *job.plane;
    const int64_t f = plane._factor;
    if (f == 1) {
        // Each sample to the nearest of the 8-bit levels (v / 257 rounded).
        const int64_t samples = plane._size.width * static_cast<int64_t>(plane._whole.channelCount());
        for (int64_t y = first; y < end; ++y) {
            const auto* in = reinterpret_cast<const uint16_t*>(job.rows.pixelAddress(0, y - job.y0));
            auto* out = static_cast<uint8_t*>(plane._whole.pixelAddress(0, y));
            for (int64_t i = 0; i < samples; ++i) {
                const uint32_t v = in[i] + 128u;
                out[i] = static_cast<uint8_t>((v - (v >> 8)) >> 8);
            }
        }
        return;
    }
    std::vector<uint32_t> sums;
    for (int64_t m = first; m < end; ++m)
        zoomOutRow(job.rows, f, __XTValue2DI{plane._n0 * f, plane._m0 * f - job.y0}, plane._reducedSize.width,
                   m - plane._m0, reinterpret_cast<uint16_t*>(plane._reduced.pixelAddress(0, m - plane._m0)),
                   sums);
}

bool StripedSmoothBlur::prepareReduction() {
    if (isEmpty())
        return false;
    if (_factor > 1 && _reduced.isEmpty())
        _reduced = XImage(_reducedSize, _format);
    return _factor == 1 || !_reduced.isEmpty();
}

bool StripedSmoothBlur::reduceRowsHere(const XImageInfo& rows, int64_t y0) const {
    if (_factor == 1 && !isEightBitWhole())
        return !isEmpty();
    if (_factor > 1 && _reduced.isEmpty())
        return false;
    ReducedRows job;
    if (!rowsJob(rows, y0, job))
        return false;
    reduceRowsOf(job, job.first, job.end);
    return true;
}

bool StripedSmoothBlur::holdsWholeBoxes(const std::vector<__XRectI>& bands, int64_t stripeRows) const {
    const int64_t f = std::max<int64_t>(1, _factor);
    return std::all_of(bands.begin(), bands.end(), [&](const __XRectI& band) {
        return band.y % f == 0 && (band.bottom() % f == 0 || band.bottom() == stripeRows);
    });
}

bool StripedSmoothBlur::blur() {
    return !isEmpty() && blurAll(std::span<StripedSmoothBlur>(this, 1));
}

bool StripedSmoothBlur::blurAll(std::span<StripedSmoothBlur> planes) {
    std::vector<ReducedConvolution> work;
    // The planes held whole take the full blur (smoothGaussianBlurInPlace does not reduce at their size
    // and radius), all of them in the same passes.
    std::vector<XInPlaceBlur> whole;
    for (StripedSmoothBlur& plane : planes) {
        if (plane.isEmpty())
            continue;
        plane._stripe = XImage();
        if (plane._factor == 1) {
            if (plane._whole.isEmpty())
                return false;
            whole.push_back(XInPlaceBlur{plane._whole, plane._rect, plane._radius});
            continue;
        }
        std::vector<float> kernel = reducedKernel(plane._radius, plane._factor);
        if (plane._reduced.isEmpty() || kernel.empty())
            return false;
        work.push_back(ReducedConvolution{&plane._reduced, std::move(kernel)});
    }
    return (whole.empty() || fastGaussianBlursInPlace(whole)) && convolveReduced(work);
}

void StripedSmoothBlur::read(int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint16_t* out,
                             std::vector<uint16_t>& scratch) const {
    if (y1 <= y0 || x1 <= x0)
        return;
    const int64_t ch = _factor == 1 ? static_cast<int64_t>(_whole.channelCount())
                                    : static_cast<int64_t>(pixelFormatChannelCount(_format));
    const int64_t rowSamples = (x1 - x0) * ch;
    if (isEightBitWhole()) {
        for (int64_t y = y0; y < y1; ++y)
            widenSamples(static_cast<const uint8_t*>(_whole.pixelAddress(x0, y)), out + (y - y0) * rowSamples,
                         static_cast<uint64_t>(rowSamples));
        return;
    }
    if (_factor == 1) {
        for (int64_t y = y0; y < y1; ++y)
            std::memcpy(out + (y - y0) * rowSamples,
                        reinterpret_cast<const uint16_t*>(_whole.pixelAddress(x0, y)),
                        static_cast<size_t>(rowSamples) * sizeof(uint16_t));
        return;
    }
    // As zoomInto enlarges: the reduced rows the taps reach along the rows, then down the columns.
    const auto at = [](const std::vector<std::array<int64_t, 4>>& v,
                       int64_t i) -> const std::array<int64_t, 4>& { return v[static_cast<size_t>(i)]; };
    const int64_t r0 = at(_rows.indices, y0 - _rect.y)[0], r1 = at(_rows.indices, y1 - 1 - _rect.y)[3] + 1;
    scratch.resize(static_cast<size_t>((r1 - r0) * rowSamples));
    const auto* first = reinterpret_cast<const uint16_t*>(_reduced.pixelAddress(0, r0));
    const int64_t stride =
        r1 - r0 > 1 ? reinterpret_cast<const uint16_t*>(_reduced.pixelAddress(0, r0 + 1)) - first : 0;
    _across.rows(first, stride, r1 - r0, (x0 - _rect.x) * ch, (x1 - _rect.x) * ch, scratch.data(),
                 rowSamples);
    const ZoomRowRoutines& routines = zoomRowRoutines();
    for (int64_t y = y0; y < y1; ++y) {
        const size_t i = static_cast<size_t>(y - _rect.y);
        const std::array<float, 4>& wt = _rows.weights[_rows.phase[i]];
        const std::array<int64_t, 4>& c = _rows.indices[i];
        const uint16_t* const taps[4] = {
            scratch.data() + (c[0] - r0) * rowSamples, scratch.data() + (c[1] - r0) * rowSamples,
            scratch.data() + (c[2] - r0) * rowSamples, scratch.data() + (c[3] - r0) * rowSamples};
        routines.weightedRow(taps, wt.data(), out + (y - y0) * rowSamples, rowSamples);
    }
}

XImageInfo StripedSmoothBlur::blurredRect() const {
    if (isEightBitWhole()) {
        XImage out(__XSizeI{_rect.width, _rect.height}, _format);
        if (out.isEmpty())
            return XImageInfo();
        std::vector<uint16_t> scratch;
        for (int64_t y = 0; y < _rect.height; ++y)
            read(_rect.y + y, _rect.y + y + 1, _rect.x, _rect.right(),
                 reinterpret_cast<uint16_t*>(out.pixelAddress(0, y)), scratch);
        return out;
    }
    if (_factor == 1)
        return _whole.isEmpty() ? XImageInfo() : XImageInfo(XImageView(_whole, _rect));
    XImage out(__XSizeI{_rect.width, _rect.height}, _format);
    if (out.isEmpty() || _reduced.isEmpty() || !zoomInto(_reduced, _factor, enlargedOffset(), out))
        return XImageInfo();
    return out;
}

bool smoothGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius) {
    const int64_t f = planeFactor(image.size(), radius);
    if (f == 1 || image.isEmpty() || !rectFits(image.size(), rect) || image.bytesPerChannel() != 2)
        return fastGaussianBlurInPlace(image, rect, radius);
    StripedSmoothBlur plane(image.size(), image.pixelFormat(), rect, radius);
    if (plane.isEmpty()) {
        logMessage(XLogLevel::error, "", "smooth Gaussian blur: no memory for the reduced image");
        return false;
    }
    if (!plane.addRows(image, 0) || !plane.blur())
        return false;
    if (!zoomInto(plane.reducedSamples(), f, plane.enlargedOffset(), XImageView(image, rect))) {
        logMessage(XLogLevel::error, "", "smooth Gaussian blur: the reduced blur could not be enlarged");
        return false;
    }
    return true;
}

XImageMask blurMask(const XImageMask& mask, double radius, bool grow, const __XRectI& bounds) {
    if (mask.isEmpty())
        return {};
    if (!grow) {
        XImageInfo blurred;
        const XImageInfo image = mask.image();
        if (smoothBlurFactor(radius) > 1 && image.bytesPerChannel() == 2) {
            XImage copy(image.size(), image.pixelFormat(), image.stride() < 0);
            if (copy.isEmpty() || !image.copyRectTo(image.rect(), copy, __XTValue2DI{0, 0}) ||
                !smoothGaussianBlurInPlace(copy, copy.rect(), radius))
                return {};
            return XImageMask(copy, mask.origin());
        }
        if (!fastGaussianBlurImage(image, image.rect(), blurred, radius))
            return {};
        return XImageMask(blurred, mask.origin());
    }
    const double clamped = std::clamp(std::isnan(radius) ? 0.0 : radius, 0.0, 1e6);
    const int64_t g = static_cast<int64_t>(static_cast<int32_t>(std::ceil(clamped)));
    const __XRectI own = mask.rect();
    __XRectI grown{own.x - g, own.y - g, own.width + 2 * g, own.height + 2 * g};
    if (!bounds.isEmpty()) {
        grown = grown.intersection(bounds);
        if (grown.isEmpty()) {
            const XImage zero = makeFilledImage16(__XSizeI{bounds.width, bounds.height}, 0);
            if (zero.isEmpty())
                return {};
            return XImageMask(zero, __XTValue2DI{bounds.x, bounds.y});
        }
    }
    const XImage canvasImage = makeFilledImage16(__XSizeI{grown.width, grown.height}, 0);
    if (canvasImage.isEmpty())
        return {};
    const XImageMask canvas(canvasImage, __XTValue2DI{grown.x, grown.y});
    if (canvas.isEmpty())
        return {};
    if (mask.image().pixelFormat() != canvasImage.pixelFormat())
        return {}; // only 16-bit masks grow
    if (!XImage::copyMaskInRect(mask, own, canvas))
        return {};
    // The canvas is this blur's own: blurred over its pixels.
    if (!smoothGaussianBlurInPlace(canvasImage, canvasImage.rect(), radius))
        return {};
    return canvas;
}
