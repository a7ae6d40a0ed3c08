/*
 * Resamples an image into another of the same format, using tables that tell for each destination
 * column and row which source samples count and how much. prepare derives a factor and a filter
 * for each axis and fills the tables; _runOperator only reads them, so it needs a prepare for the
 * same images and method, and another one after releaseBuffers. Equal filters on both axes go to
 * the nearest or the two-dimensional pass; area filtering and mixed filters go through the
 * separable pass.
 */
#include "image/operators/XImageOperatorScaling.h"

#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageScalingKernels.h"

using namespace image_detail::scaling;

namespace {

constexpr double kMinimumFactor = 1.0 / 32768.0;
constexpr double kPi = 3.141592653589793;

bool isScalableFormat(__XPixelFormat f) {
    switch (f) {
    case XPixelFormats::RGB8:
    case XPixelFormats::RGB16:
    case XPixelFormats::RGBFloat:
    case XPixelFormats::BGR8:
    case XPixelFormats::BGR16:
    case XPixelFormats::RGBA8:
    case XPixelFormats::RGBA16:
    case XPixelFormats::RGBAFloat:
    case XPixelFormats::BGRA8:
    case XPixelFormats::BGRA16:
    case XPixelFormats::Grey8:
    case XPixelFormats::Grey16:
    case XPixelFormats::GreyFloat:
    case XPixelFormats::GreyDouble:
    case XPixelFormats::Mask8:
    case XPixelFormats::Mask16:
    case XPixelFormats::MaskFloat:
    case XPixelFormats::MaskDouble:
        return true;
    default:
        return false;
    }
}

// Cubic convolution kernel: 1 at distance 0 and 0 at distances 1, 2 and beyond, so samples on the
// grid are reproduced. With a = -0.5, a point halfway between samples gets the weights -0.0625,
// 0.5625, 0.5625 and -0.0625, which add up to 1.
double cubicKernel(double x, double a) {
    x = std::fabs(x);
    if (x <= 1.0)
        return (a + 2.0) * x * x * x - (a + 3.0) * x * x + 1.0;
    if (x < 2.0)
        return a * x * x * x - 5.0 * a * x * x + 8.0 * a * x - 4.0 * a;
    return 0.0;
}

// Has no cut-off of its own: the caller must keep x within 3 of the centre, as the windows in
// buildAxisTables do. Distance 0 is handled apart because the formula would divide zero by zero.
double lanczos3Kernel(double x) {
    x = std::fabs(x);
    if (x == 0.0)
        return 1.0;
    const double px = kPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Number of weights stored per destination index. Linear stores just the weight of the upper
// sample and area one weight shared by its whole window; the kernels store one per sample. Nearest
// needs none and gets 0.
uint32_t weightsPerEntry(XIO_SCALING_FILTER filter) {
    switch (filter) {
    case XIO_SCALING_FILTER_LINEAR:
    case XIO_SCALING_FILTER_AREA:
        return 1;
    case XIO_SCALING_FILTER_CUBIC_075:
    case XIO_SCALING_FILTER_CUBIC_05:
        return 4;
    case XIO_SCALING_FILTER_LANCZOS3:
        return 6;
    default:
        return 0;
    }
}

bool isKernel(XIO_SCALING_FILTER f) {
    return f == XIO_SCALING_FILTER_CUBIC_075 || f == XIO_SCALING_FILTER_CUBIC_05 ||
           f == XIO_SCALING_FILTER_LANCZOS3;
}

/// Source positions p(i) = (c + i) r in single precision, four at a time.
void sourcePositions(std::vector<float>& positions, int64_t length, double factor) {
    positions.resize(static_cast<size_t>(length));
    // Aligns pixel centres: (i + 0.5) / factor - 0.5, rearranged as (c + i) * r. At factor 0.5, c
    // is 0.25 and r is 2, giving positions 0.5, 2.5 and so on; at factor 2 the first position is
    // -0.25, so callers must clamp.
    const float c = static_cast<float>((1.0 - factor) * 0.5);
    const float r = static_cast<float>(1.0 / factor);
    const __m128 c4 = _mm_set1_ps(c), r4 = _mm_set1_ps(r);
    int64_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const __m128 idx = _mm_cvtepi32_ps(_mm_setr_epi32(static_cast<int>(i), static_cast<int>(i + 1),
                                                          static_cast<int>(i + 2), static_cast<int>(i + 3)));
        _mm_storeu_ps(positions.data() + i, _mm_mul_ps(_mm_add_ps(c4, idx), r4));
    }
    for (; i < length; ++i)
        positions[i] = (c + static_cast<float>(i)) * r;
}

/// The windows of a table in the run form the resampling passes read.
Windows runWindows(const XImageOperatorScaling::AxisTables& t, XIO_SCALING_FILTER filter) {
    Windows w;
    if (filter == XIO_SCALING_FILTER_NEAREST) {
        w.stride = 1;
        w.lo.assign(t.nearest.begin(), t.nearest.end());
        w.count.assign(t.nearest.size(), 1);
        w.w.assign(t.nearest.size(), 1.0f);
        return w;
    }
    const size_t n = t.windows.size();
    w.lo.resize(n);
    w.count.resize(n);
    if (filter == XIO_SCALING_FILTER_LINEAR) {
        w.stride = 2;
        w.w.resize(n * 2);
        for (size_t i = 0; i < n; ++i) {
            // The table holds the upper weight alone, so the pair is completed here: position 2.25
            // has f = 0.25 and becomes 0.75 and 0.25. When the pair has collapsed at a border, the
            // single sample gets the full weight and the second slot is not counted.
            const float f = t.weights[i];
            w.lo[i] = t.windows[i].lo;
            // One row or column only when both ends of the pair coincide: nothing else is read.
            w.count[i] = t.windows[i].hi > t.windows[i].lo ? 2 : 1;
            w.w[2 * i] = w.count[i] == 2 ? 1.0f - f : 1.0f;
            w.w[2 * i + 1] = f;
        }
        return w;
    }
    w.stride = t.weightsPerEntry;
    w.w = t.weights;
    for (size_t i = 0; i < n; ++i) {
        w.lo[i] = t.windows[i].lo;
        // An area window can be empty, with hi below lo; the count must then be 0, not negative.
        w.count[i] = std::max(0, t.windows[i].hi - t.windows[i].lo + 1);
    }
    return w;
}

// Turns the run-time format into template arguments, so that the inner loops are compiled for one
// sample type and channel count. The key is bytes times ten plus channels: 23 means uint16_t with
// three channels. A combination without a case returns false and fn is not called.
template <typename Fn> bool withSampleType(uint64_t bytesPerChannel, uint64_t channels, Fn&& fn) {
    switch (bytesPerChannel * 10 + channels) {
    case 11:
        return fn.template operator()<uint8_t, 1>();
    case 13:
        return fn.template operator()<uint8_t, 3>();
    case 14:
        return fn.template operator()<uint8_t, 4>();
    case 21:
        return fn.template operator()<uint16_t, 1>();
    case 23:
        return fn.template operator()<uint16_t, 3>();
    case 24:
        return fn.template operator()<uint16_t, 4>();
    case 41:
        return fn.template operator()<float, 1>();
    case 43:
        return fn.template operator()<float, 3>();
    case 44:
        return fn.template operator()<float, 4>();
    default:
        return false;
    }
}

} // namespace

XIO_SCALING_METHOD scalingMethodForQuality(int quality) {
    switch (quality) {
    case 1:
    case 2:
    case 3:
        return XIO_SCALING_BILINEAR;
    case 4:
    case 5:
        return XIO_SCALING_BILINEAR_AREA;
    case 6:
        return XIO_SCALING_LANCZOS_AREA;
    default:
        return XIO_SCALING_NEAREST;
    }
}

XImageOperatorScaling::XImageOperatorScaling() : XImageOperator("imgopt_scaling", 1, 1) {}
XImageOperatorScaling::~XImageOperatorScaling() = default;

void XImageOperatorScaling::releaseBuffers() {
    _tablesX = AxisTables();
    _tablesY = AxisTables();
}

bool XImageOperatorScaling::isValid() {
    // Rejecting empty images here also keeps the divisions by source width and height in prepare
    // away from zero.
    if (_sources.empty() || _destinations.empty() || _sources[0].isEmpty() || _destinations[0].isEmpty())
        return false;
    const __XPixelFormat f = _sources[0].pixelFormat();
    return f == _destinations[0].pixelFormat() && isScalableFormat(f);
}

// The combined methods switch to area where the plain filter would begin to skip source samples:
// linear reads two per axis, enough down to 0.5, and Lanczos six, enough down to 1/6. The axes are
// judged separately, so 1000x1000 to 400x600 uses area in x (0.4) and linear in y (0.6).
XIO_SCALING_FILTER XImageOperatorScaling::filterFor(XIO_SCALING_METHOD method, double factor) {
    switch (method) {
    case XIO_SCALING_NEAREST:
        return XIO_SCALING_FILTER_NEAREST;
    case XIO_SCALING_BILINEAR:
        return XIO_SCALING_FILTER_LINEAR;
    case XIO_SCALING_BICUBIC_075:
        return XIO_SCALING_FILTER_CUBIC_075;
    case XIO_SCALING_BICUBIC_05:
        return XIO_SCALING_FILTER_CUBIC_05;
    case XIO_SCALING_LANCZOS:
        return XIO_SCALING_FILTER_LANCZOS3;
    case XIO_SCALING_BILINEAR_AREA:
        return factor < 0.5 ? XIO_SCALING_FILTER_AREA : XIO_SCALING_FILTER_LINEAR;
    case XIO_SCALING_LANCZOS_AREA:
        return factor < 1.0 / 6.0 ? XIO_SCALING_FILTER_AREA : XIO_SCALING_FILTER_LANCZOS3;
    default:
        return XIO_SCALING_FILTER_NONE;
    }
}

// Fills either nearest or the window and weight vectors and clears the other side, so a reused
// table keeps nothing of an earlier filter. Indices are limited to 0..sl-1, which lets the passes
// read without bounds checks of their own.
void XImageOperatorScaling::buildAxisTables(AxisTables& out, XIO_SCALING_FILTER filter, int64_t dl,
                                            int64_t sl, double factor) {
    std::vector<float> p;
    sourcePositions(p, dl, factor);
    const int64_t last = sl - 1;
    const uint32_t k = weightsPerEntry(filter);
    out.weightsPerEntry = k;
    if (filter == XIO_SCALING_FILTER_NEAREST) {
        out.windows.clear();
        out.weights.clear();
        out.nearest.resize(static_cast<size_t>(dl));
        // Halves round upwards: position 2.5 picks sample 3. The clamp handles positions that fall
        // outside at either end.
        for (int64_t i = 0; i < dl; ++i)
            out.nearest[i] = static_cast<int32_t>(
                std::clamp<int64_t>(static_cast<int64_t>(std::floor(p[i] + 0.5f)), 0, last));
        return;
    }
    out.nearest.clear();
    out.windows.resize(static_cast<size_t>(dl));
    out.weights.assign(static_cast<size_t>(dl) * k, 0.0f);
    if (filter == XIO_SCALING_FILTER_LINEAR) {
        for (int64_t i = 0; i < dl; ++i) {
            const float fl = std::floor(p[i]);
            // At position -0.25 the base is -1 and both ends clamp to sample 0, so the border
            // sample is repeated; runWindows recognises this by lo being equal to hi.
            const int64_t base = static_cast<int64_t>(fl);
            out.windows[i] = {static_cast<int32_t>(std::clamp<int64_t>(base, 0, last)),
                              static_cast<int32_t>(std::clamp<int64_t>(base + 1, 0, last))};
            out.weights[i] = p[i] - fl;
        }
        return;
    }
    if (filter == XIO_SCALING_FILTER_AREA) {
        // Half the width of a destination pixel measured in source pixels. At factor 0.25, h is 2
        // and the first position 1.5, so the window is samples 0 to 3, each weighted 0.25; the
        // next window is 4 to 7.
        const float h = static_cast<float>(0.5 / factor);
        // The four spare entries let the loop below load four counts at a time up to the end;
        // being 1 they divide harmlessly, and their results are not stored.
        std::vector<float> counts(static_cast<size_t>(dl) + 4, 1.0f);
        for (int64_t i = 0; i < dl; ++i) {
            const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(p[i] - h)));
            const int64_t hi = std::min<int64_t>(last, static_cast<int64_t>(std::floor(p[i] + h)));
            out.windows[i] = {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
            counts[i] = hi >= lo ? static_cast<float>(hi - lo + 1) : 0.0f;
        }
        // An exact quotient, four at a time: the reciprocal estimate alone is off by up to 1.5 x 2^-12,
        // which moves a flat 16-bit area by more than twenty levels.
        for (int64_t i = 0; i < dl; i += 4) {
            const __m128 c = _mm_loadu_ps(counts.data() + i);
            const __m128 q = _mm_div_ps(_mm_set1_ps(1.0f), c);
            const __m128 w = _mm_and_ps(q, _mm_cmpgt_ps(c, _mm_setzero_ps())); // empty window: weight 0
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, w);
            for (int64_t j = 0; j < 4 && i + j < dl; ++j)
                out.weights[i + j] = lanes[j];
        }
        return;
    }
    const double radius = filter == XIO_SCALING_FILTER_LANCZOS3 ? 3.0 : 2.0;
    const double a = filter == XIO_SCALING_FILTER_CUBIC_075 ? -0.75 : -0.5;
    for (int64_t i = 0; i < dl; ++i) {
        const double pi = p[i];
        float* w = out.weights.data() + static_cast<size_t>(i) * k;
        const double r = std::round(pi); // halves away from zero
        // On a grid point the kernel is 1 for that sample and 0 for its neighbours, so a single
        // sample is taken. At factor 1 every position is such a point and the image is reproduced
        // exactly.
        if (std::fabs(r - pi) < 1e-6) {
            const int32_t s = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(r), 0, last));
            out.windows[i] = {s, s};
            w[0] = 1.0f;
            continue;
        }
        // For a cubic at 10.5 this gives samples 9 to 12. The limit lo + k - 1 keeps the window
        // within the k weights reserved for each entry and within values.
        const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(pi - radius)));
        const int64_t hi =
            std::min<int64_t>({last, static_cast<int64_t>(std::floor(pi + radius)), lo + k - 1});
        out.windows[i] = {static_cast<int32_t>(lo), static_cast<int32_t>(hi)};
        // Leaves the weights at zero and avoids dividing by an empty sum.
        if (lo > hi)
            continue;
        double values[6] = {};
        double sum = 0.0;
        for (int64_t j = lo; j <= hi; ++j) {
            const double x = pi - static_cast<double>(j);
            values[j - lo] = radius == 3.0 ? lanczos3Kernel(x) : cubicKernel(x, a);
            sum += values[j - lo];
        }
        // Dividing by the sum keeps flat areas flat where a border cuts the window or the kernel
        // does not add up to 1. At position 0.5 with a = -0.5, samples 0 to 2 weigh 0.5625, 0.5625
        // and -0.0625; divided by 1.0625 they become about 0.529, 0.529 and -0.059.
        for (int64_t j = lo; j <= hi; ++j)
            w[j - lo] = static_cast<float>(values[j - lo] / sum);
    }
}

bool XImageOperatorScaling::prepare() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    _scale = {static_cast<double>(dst.width()) / static_cast<double>(src.width()),
              static_cast<double>(dst.height()) / static_cast<double>(src.height())};
    // The limit itself is refused: 32768 pixels to 1 fails, 32767 to 1 passes. The negated
    // comparison also turns away a NaN.
    if (!(_scale.width > kMinimumFactor) || !(_scale.height > kMinimumFactor)) {
        logMessage(XLogLevel::error, "", "%s: reduction beyond 32768 times refused", _name);
        return false;
    }
    // The tables store indices as int32_t, and sourcePositions converts destination indices to
    // int.
    if (src.width() > INT32_MAX || src.height() > INT32_MAX || dst.width() > INT32_MAX ||
        dst.height() > INT32_MAX)
        return false;
    _filterX = filterFor(method, _scale.width);
    _filterY = filterFor(method, _scale.height);
    if (_filterX == XIO_SCALING_FILTER_NONE || _filterY == XIO_SCALING_FILTER_NONE) {
        logMessage(XLogLevel::error, "", "%s: unknown method %d", _name, static_cast<int>(method));
        return false;
    }
    // Samples of eight bytes are only ever copied; every other filter computes in single precision.
    if (src.bytesPerChannel() == 8 &&
        (_filterX != XIO_SCALING_FILTER_NEAREST || _filterY != XIO_SCALING_FILTER_NEAREST)) {
        logMessage(XLogLevel::error, "", "%s: format 0x%x is scaled by nearest neighbour only", _name,
                   src.pixelFormat());
        return false;
    }
    buildAxisTables(_tablesX, _filterX, dst.width(), src.width(), _scale.width);
    buildAxisTables(_tablesY, _filterY, dst.height(), src.height(), _scale.height);
    // Restates the choice made in _runOperator, which looks at the filters and not at this flag,
    // so the two must be changed together.
    _separable = !(_filterX == _filterY && _filterX != XIO_SCALING_FILTER_AREA);
    return true;
}

bool XImageOperatorScaling::_runOperator() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    // Area on both axes also passes this test but matches no branch inside, and so reaches the
    // separable pass.
    if (_filterX == _filterY) {
        if (_filterX == XIO_SCALING_FILTER_NEAREST)
            return _scaleNearest(src, dst);
        if (_filterX == XIO_SCALING_FILTER_LINEAR)
            return _scaleLinear(src, dst);
        if (isKernel(_filterX))
            return _scaleKernelFilter(src, dst);
    }
    return _scaleSeparable(src, dst);
}

bool XImageOperatorScaling::_scaleNearest(const XImageInfo& src, const XImageInfo& dst) {
    // Pixels are copied as bytes without arithmetic, which is why this path also takes channels of
    // eight bytes.
    const uint64_t bpp = src.bytesPerPixel();
    const int32_t* nx = _tablesX.nearest.data();
    const int32_t* ny = _tablesY.nearest.data();
    return image_detail::runBandsOver(_name, dst.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
        for (int64_t y = band.y; y < band.bottom(); ++y)
            copyNearestRow(src.pixelAddress(0, ny[y]), dst.pixelAddress(0, y), nx, band.width, bpp);
        return true;
    });
}

bool XImageOperatorScaling::_scaleLinear(const XImageInfo& src, const XImageInfo& dst) {
    // runWindows turns linear tables into runs of up to two samples, so the general
    // two-dimensional pass can serve them too.
    return _scaleKernelFilter(src, dst);
}

bool XImageOperatorScaling::_scaleKernelFilter(const XImageInfo& src, const XImageInfo& dst) {
    // The windows are built once before the bands start, and the bands then share them for reading
    // only.
    const Windows wx = runWindows(_tablesX, _filterX);
    const Windows wy = runWindows(_tablesY, _filterY);
    // Cubic and Lanczos have negative weights and can overshoot the range of the source samples,
    // while linear cannot. Testing the x filter is enough because _runOperator comes here only
    // with equal filters.
    const bool clampFloat = isKernel(_filterX);
    return withSampleType(src.bytesPerChannel(), src.channelCount(), [&]<typename T, int C>() {
        return image_detail::runBandsOver(_name, dst.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
            return clampFloat ? filter2D<T, C, true>(src, dst, wx, wy, band)
                              : filter2D<T, C, false>(src, dst, wx, wy, band);
        });
    });
}

bool XImageOperatorScaling::_scaleSeparable(const XImageInfo& src, const XImageInfo& dst) {
    // An area axis works from its table directly, so its run form stays empty. The passes below
    // keep pointers to wx and wy, which must therefore live until the bands are done.
    const Windows wx = _filterX == XIO_SCALING_FILTER_AREA ? Windows{} : runWindows(_tablesX, _filterX);
    const Windows wy = _filterY == XIO_SCALING_FILTER_AREA ? Windows{} : runWindows(_tablesY, _filterY);
    const AxisPass px{_filterX == XIO_SCALING_FILTER_AREA, isKernel(_filterX), &_tablesX, &wx};
    const AxisPass py{_filterY == XIO_SCALING_FILTER_AREA, isKernel(_filterY), &_tablesY, &wy};
    return withSampleType(src.bytesPerChannel(), src.channelCount(), [&]<typename T, int C>() {
        return image_detail::runBandsOver(_name, dst.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
            return py.area ? separableBand<T, C, true>(src, dst, px, py, band)
                           : separableBand<T, C, false>(src, dst, px, py, band);
        });
    });
}

bool XImageInfo::scaleTo(const XImageInfo& destination, XIO_SCALING_METHOD method) const {
    if (isEmpty() || destination.isEmpty())
        return false;
    // The operator and its tables last for this one call; to scale repeatedly, keep an operator of
    // your own.
    XImageOperatorScaling op;
    op.sources()[0] = *this;
    op.destinations()[0] = destination;
    op.method = method;
    return op.run();
}
