/*
 * Merges several placed masks of one format into a newly allocated mask. combineMasks checks the
 * inputs, derives the result's rectangle from the mode, copies the first mask in, and then folds
 * the others into it one after another. Each fold covers the overlap with the result in row bands,
 * and combineRow picks the vector or scalar loop by sample size. The result is both operand and
 * target, so the first mask must be in place before the folds start.
 */
#include <smmintrin.h>

#include <algorithm>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"

namespace image_detail {
namespace {
__XRectI unionRect(const __XRectI& a, const __XRectI& b) {
    // An empty rectangle is the neutral element here. combineMasks starts from a default
    // rectangle, and without this test its (0, 0) corner would be pulled into the union.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

/// Integer rows: 16 bytes at a time with saturating or min/max vector arithmetic, then the tail.
template <typename T, typename Vec, typename Op>
void combineIntegerRow(T* r, const T* q, int64_t n, Vec vec, Op op) {
    constexpr int64_t perBlock = 16 / sizeof(T);
    int64_t i = 0;
    // A block is 16 samples for 8-bit and 8 for 16-bit masks, so 20 bytes take one block and 4
    // tail steps. `vec` and `op` must compute the same function, or the result would depend on a
    // sample's position in the row. The unaligned loads and stores allow a row to start at any
    // pixel.
    for (; i + perBlock <= n; i += perBlock) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), vec(a, b));
    }
    for (; i < n; ++i)
        r[i] = op(r[i], q[i]);
}

template <typename T> void combineRowInteger(T* r, const T* q, int64_t n, XImageMaskCombineMode mode) {
    // std::min binds `full` by reference, so it has to be static for the lambdas without a capture
    // to use it.
    static constexpr int full = sizeof(T) == 1 ? 255 : 65535;
    static constexpr bool bytes = sizeof(T) == 1;
    switch (mode) {
    case XImageMaskCombineAdd:
        combineIntegerRow(
            r, q, n, [](__m128i a, __m128i b) { return bytes ? _mm_adds_epu8(a, b) : _mm_adds_epu16(a, b); },
            [](T a, T b) { return static_cast<T>(std::min(full, int(a) + int(b))); });
        break;
    case XImageMaskCombineMaximum:
        combineIntegerRow(
            r, q, n, [](__m128i a, __m128i b) { return bytes ? _mm_max_epu8(a, b) : _mm_max_epu16(a, b); },
            [](T a, T b) { return std::max(a, b); });
        break;
    case XImageMaskCombineSubtract:
        combineIntegerRow(
            r, q, n, [](__m128i a, __m128i b) { return bytes ? _mm_subs_epu8(a, b) : _mm_subs_epu16(a, b); },
            [](T a, T b) { return static_cast<T>(std::max(0, int(a) - int(b))); });
        break;
    case XImageMaskCombineMinimum:
        combineIntegerRow(
            r, q, n, [](__m128i a, __m128i b) { return bytes ? _mm_min_epu8(a, b) : _mm_min_epu16(a, b); },
            [](T a, T b) { return std::min(a, b); });
        break;
    }
}

template <typename T> void combineRowFloat(T* r, const T* q, int64_t n, XImageMaskCombineMode mode) {
    for (int64_t i = 0; i < n; ++i) {
        switch (mode) {
        case XImageMaskCombineAdd:
            // The argument order decides what NaN does: a NaN sum compares false and stores 1
            // here, and a NaN difference stores 0 in the subtract case.
            r[i] = std::min(T(1), r[i] + q[i]);
            break;
        case XImageMaskCombineMaximum:
            r[i] = std::max(r[i], q[i]);
            break;
        case XImageMaskCombineSubtract:
            r[i] = std::max(T(0), r[i] - q[i]);
            break;
        case XImageMaskCombineMinimum:
            r[i] = std::min(r[i], q[i]);
            break;
        }
    }
}

void combineRow(uint8_t* r, const uint8_t* q, int64_t n, uint64_t bytesPerSample,
                XImageMaskCombineMode mode) {
    switch (bytesPerSample) {
    case 1:
        combineRowInteger(r, q, n, mode);
        break;
    case 2:
        combineRowInteger(reinterpret_cast<uint16_t*>(r), reinterpret_cast<const uint16_t*>(q), n, mode);
        break;
    case 4:
        combineRowFloat(reinterpret_cast<float*>(r), reinterpret_cast<const float*>(q), n, mode);
        break;
    default:
        combineRowFloat(reinterpret_cast<double*>(r), reinterpret_cast<const double*>(q), n, mode);
        break;
    }
}
} // namespace
} // namespace image_detail

XImageMask combineMasks(const std::vector<XImageMask>& masks, XImageMaskCombineMode mode,
                        const XImageMaskAllocator& allocate) {
    using namespace image_detail;
    if (masks.empty())
        return {};
    // A single mask is handed back before the checks below, so it may be empty and the allocation
    // function is not called.
    if (masks.size() == 1)
        return masks[0];
    for (const XImageMask& m : masks) {
        if (m.isEmpty()) {
            logMessage(XLogLevel::error, "", "combineMasks: a mask without an image");
            return {};
        }
    }
    const __XPixelFormat format = masks[0].image().pixelFormat();
    for (const XImageMask& m : masks) {
        if (m.image().pixelFormat() != format) {
            logMessage(XLogLevel::error, "",
                       "combineMasks: masks of formats 0x%x and 0x%x cannot be combined", format,
                       m.image().pixelFormat());
            return {};
        }
    }
    __XRectI area;
    switch (mode) {
    case XImageMaskCombineAdd:
    case XImageMaskCombineMaximum:
        for (const XImageMask& m : masks)
            area = unionRect(area, m.rect());
        break;
    case XImageMaskCombineMinimum:
        area = masks[0].rect();
        for (const XImageMask& m : masks) {
            // The intersection shrinks mask by mask, so three masks that overlap in pairs but
            // share no common pixel also end here as an error.
            area = area.intersection(m.rect());
            if (area.isEmpty()) {
                logMessage(XLogLevel::error, "", "combineMasks: the masks do not overlap");
                return {};
            }
        }
        break;
    // Subtract keeps the first mask's rectangle, since nothing can be taken away outside it. A
    // mode value outside the enum also lands here and later returns a plain copy of the first
    // mask.
    default:
        area = masks[0].rect();
        break;
    }
    const XImageMask result = allocate(area, format);
    if (result.isEmpty()) {
        logMessage(XLogLevel::error, "", "combineMasks: no %lld x %lld mask could be allocated",
                   static_cast<long long>(area.width), static_cast<long long>(area.height));
        return {};
    }
    // Gives the folds their starting value. Add and maximum can also reach pixels outside the
    // first mask, where they build on what the allocation function left there; the default one
    // fills with zeros.
    if (!XImage::copyMaskInRect(masks[0], masks[0].rect(), result)) {
        logMessage(XLogLevel::error, "", "combineMasks: the first mask could not be copied");
        return {};
    }
    if (mode < XImageMaskCombineAdd || mode > XImageMaskCombineMinimum)
        return result;

    const XImageInfo target = result.image();
    const __XRectI resultRect = result.rect();
    const uint64_t sampleBytes = target.bytesPerChannel();
    // Masks are folded in list order with a clamp after each one: subtracting 150 and then 100
    // from 200 gives 50 and then 0.
    for (size_t k = 1; k < masks.size(); ++k) {
        const XImageMask& m = masks[k];
        // Clipped to the rectangle the allocation function really returned, not to `area`, so that
        // rows stay inside both images.
        const __XRectI overlap = m.rect().intersection(resultRect);
        if (overlap.isEmpty())
            continue;
        const XImageInfo source = m.image();
        const __XTValue2DI at = m.origin();
        const bool ok = runBandsOver("add_mask", overlap, true, 1, [&](uint64_t, const __XRectI& band) {
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                // Bands are in the masks' common coordinates, so each image subtracts its own
                // origin: with the result at (10, 20) and the mask at (15, 25), point (15, 25) is
                // pixel (5, 5) of the result and (0, 0) of the mask.
                uint8_t* r = target.pixelAddress(band.x - resultRect.x, y - resultRect.y);
                const uint8_t* q = source.pixelAddress(band.x - at.x, y - at.y);
                combineRow(r, q, band.width, sampleBytes, mode);
            }
            return true;
        });
        if (!ok)
            return {};
    }
    return result;
}

XImageMask combineMasks(const std::vector<XImageMask>& masks, XImageMaskCombineMode mode) {
    return combineMasks(masks, mode, [](const __XRectI& rect, __XPixelFormat format) -> XImageMask {
        if (rect.isEmpty())
            return {};
        // Only this default allocation limits the formats; combineRow also has a branch for larger
        // samples, reachable with a caller's own allocation function.
        if (format != XPixelFormats::Mask8 && format != XPixelFormats::Mask16 &&
            format != XPixelFormats::MaskFloat)
            return {};
        XImage image(__XSizeI{rect.width, rect.height}, format, false);
        if (image.isEmpty())
            return {};
        const uint8_t zero[4] = {0, 0, 0, 0};
        if (!image.fillPixels(zero))
            return {};
        return XImageMask(image, __XTValue2DI{rect.x, rect.y});
    });
}
