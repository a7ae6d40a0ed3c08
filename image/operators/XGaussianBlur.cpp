#include "image/operators/XGaussianBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include "foundation/log/XLog.h"
#include "foundation/thread/XProcessor.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlurPass.h"
#include "image/operators/XImageBands.h"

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
} // namespace

bool fgbHasAvx2() {
    static const bool has = (detectCPUFeatures() & XCPU_AVX2) != 0;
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
    std::unique_ptr<void, Free> work, staged;
    uint64_t workBytes = 0, stagedBytes = 0;
    bool lent = false;

    /// `buffer` of at least `bytes`, 32-byte aligned and cleared when it is made anew.
    static void ensure(std::unique_ptr<void, Free>& buffer, uint64_t& size, uint64_t bytes) {
        if (buffer && size >= bytes)
            return;
        const uint64_t rounded = std::max<uint64_t>(32, (bytes + 31) / 32 * 32);
        buffer.reset();
        buffer.reset(std::aligned_alloc(32, rounded));
        if (!buffer) {
            size = 0;
            throw std::bad_alloc();
        }
        std::memset(buffer.get(), 0, rounded);
        size = rounded;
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
        Entry::ensure(entry->work, entry->workBytes, workBytes);
        Entry::ensure(entry->staged, entry->stagedBytes, stagedBytes);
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

double* FGBBuffers::Lease::work() const {
    return static_cast<double*>(_entry->work.get());
}

void* FGBBuffers::Lease::staged() const {
    return _entry->staged.get();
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

/// The path this thread's blurs take.
bool blurUsesAvx2() {
    const FGBPath forced = tForcedPath;
    return forced == FGBPath::avx2 ? fgbHasAvx2() : forced == FGBPath::sse41 ? false : fgbHasAvx2();
}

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

    const uint64_t depth = source.bytesPerChannel();
    const bool avx2 = blurUsesAvx2();
    const FGBPassRoutine fastGaussianBlurPass = avx2 ? fgbPassAvx2(depth) : fgbPassSse41(depth);
    const FGBCoefficients k = fgbCoefficients(radius, !avx2);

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
    if (std::isnan(radius)) {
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
    const uint64_t depth = image.bytesPerChannel();
    const bool avx2 = blurUsesAvx2();
    const FGBLineRoutine linePass = avx2 ? fgbLinesAvx2(depth) : fgbLinesSse41(depth);
    const FGBCoefficients k = fgbCoefficients(radius, !avx2);
    const int64_t y0 = std::max<int64_t>(0, rect.y - k.margin);
    const int64_t y1 = std::min<int64_t>(image.height(), rect.y + rect.height + k.margin);
    const auto pixel = static_cast<int64_t>(image.bytesPerPixel());

    FGBBuffers buffers;
    FGB_LINE_PASS pass;
    pass.buffers = &buffers;
    pass.margin = k.margin;
    pass.channels = static_cast<int>(image.channelCount());
    pass.B = k.B;
    pass.b1 = k.b1;
    pass.b2 = k.b2;
    pass.b3 = k.b3;
    // Along the rows the margin rows need: each row's results over the rectangle's columns of that row.
    pass.input = image.pixelAddress(0, y0);
    pass.inputLine = image.stride();
    pass.inputSample = pixel;
    pass.length = image.width();
    pass.output = image.pixelAddress(rect.x, y0);
    pass.outputLine = image.stride();
    pass.outputSample = pixel;
    pass.ax = rect.x;
    pass.n = rect.width;
    const bool rows = runBandsOver("fgb_rows", __XRectI{0, 0, y1 - y0, rect.width}, false, 16,
                                   [&](uint64_t, const __XRectI& band) {
                                       linePass(pass, band.x, band.width);
                                       return true;
                                   });
    if (!rows)
        return false;
    // Down the rectangle's columns, over the rows just written.
    pass.input = image.pixelAddress(rect.x, y0);
    pass.inputLine = pixel;
    pass.inputSample = image.stride();
    pass.length = y1 - y0;
    pass.output = image.pixelAddress(rect.x, rect.y);
    pass.outputLine = pixel;
    pass.outputSample = image.stride();
    pass.ax = rect.y - y0;
    pass.n = rect.height;
    return runBandsOver("fgb_columns", __XRectI{0, 0, rect.width, rect.height}, false, 16,
                        [&](uint64_t, const __XRectI& band) {
                            linePass(pass, band.x, band.width);
                            return true;
                        });
}

XImageMask blurMask(const XImageMask& mask, double radius, bool grow, const __XRectI& bounds) {
    if (mask.isEmpty())
        return {};
    if (!grow) {
        XImageInfo blurred;
        const XImageInfo image = mask.image();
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
    if (!fastGaussianBlurInPlace(canvasImage, canvasImage.rect(), radius))
        return {};
    return canvas;
}
