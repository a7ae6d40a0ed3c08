/*
 * Blends a 16-bit three-channel source into the destination, with a 16-bit mask giving the share
 * of the source for each pixel. isValid fixes the formats, which lets _runOperator treat rows as
 * plain uint16_t samples. It limits the work to the area covered by source, destination and mask,
 * then passes each row of a band to the SSE4.1 blend, which takes pixels in pairs and a last odd
 * one alone.
 */
#include <smmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"

namespace image_detail {
namespace {
// Maps the mask to a weight of 0 to 1. The product for 65535 rounds to exactly 1.0f, so a full
// mask yields the source sample and a zero mask keeps the destination sample.
constexpr float kMaskScale = 1.0f / 65535.0f;

/// Blends one or two pixels; loads and stores exactly `count` pixels, so a row that ends at the
/// end of a foreign buffer is never read past.
inline void blendPixelsSSE41(uint16_t* d, const uint16_t* s, const uint16_t* m, int count) {
    // The buffers are aligned for the aligned loads and the store below, and zeroed so that lanes
    // without a pixel hold defined values.
    alignas(16) uint16_t sb[8] = {}, db[8] = {};
    const size_t bytes = static_cast<size_t>(count) * 3 * sizeof(uint16_t);
    std::memcpy(sb, s, bytes);
    std::memcpy(db, d, bytes);
    const __m128i sv = _mm_load_si128(reinterpret_cast<const __m128i*>(sb));
    const __m128i dv = _mm_load_si128(reinterpret_cast<const __m128i*>(db));
    const __m128 s0 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(sv));
    // The shift brings samples 4 to 7 into the low half, the only part that cvtepu16 widens.
    const __m128 s1 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(sv, 8)));
    const __m128 d0 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(dv));
    const __m128 d1 = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_srli_si128(dv, 8)));
    uint16_t mb[2] = {};
    std::memcpy(mb, m, static_cast<size_t>(count) * sizeof(uint16_t));
    const float m0 = static_cast<float>(mb[0]) * kMaskScale;
    const float m1 = static_cast<float>(mb[1]) * kMaskScale;
    // Six samples straddle two registers: pixel 0 fills lanes 0 to 2, pixel 1 fills lane 3 and the
    // first two lanes of the next register. Each lane therefore needs the weight of its own pixel.
    const __m128 w0 = _mm_setr_ps(m0, m0, m0, m1);
    const __m128 w1 = _mm_setr_ps(m1, m1, 0.0f, 0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 r0 = _mm_add_ps(_mm_mul_ps(d0, _mm_sub_ps(one, w0)), _mm_mul_ps(s0, w0));
    const __m128 r1 = _mm_add_ps(_mm_mul_ps(d1, _mm_sub_ps(one, w1)), _mm_mul_ps(s1, w1));
    // cvtps rounds to nearest even; packus clamps to 0..65535.
    const __m128i packed = _mm_packus_epi32(_mm_cvtps_epi32(r0), _mm_cvtps_epi32(r1));
    _mm_store_si128(reinterpret_cast<__m128i*>(db), packed);
    std::memcpy(d, db, bytes);
}
} // namespace

void blendRowRGB16Scalar(uint16_t* destination, const uint16_t* source, const uint16_t* mask, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const float m = static_cast<float>(mask[i]) * kMaskScale;
        const float keep = 1.0f - m;
        for (int c = 0; c < 3; ++c) {
            const float d = static_cast<float>(destination[3 * i + c]);
            const float s = static_cast<float>(source[3 * i + c]);
            // For destination 1000, source 3000 and mask 32768 the weight is about 0.500008, and
            // the sum 2000.015 rounds to 2000.
            const float v = std::nearbyint(d * keep + s * m);
            destination[3 * i + c] = static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
        }
    }
}

void blendRowRGB16SSE41(uint16_t* destination, const uint16_t* source, const uint16_t* mask, int64_t count) {
    int64_t i = 0;
    for (; i + 2 <= count; i += 2)
        blendPixelsSSE41(destination + 3 * i, source + 3 * i, mask + i, 2);
    if (i < count)
        blendPixelsSSE41(destination + 3 * i, source + 3 * i, mask + i, 1);
}
} // namespace image_detail

XImageOperatorMasking::XImageOperatorMasking() : XImageOperator("imgopt_masking", 1, 1) {}

bool XImageOperatorMasking::isValid() {
    if (!XImageOperator::isValid())
        return false;
    const __XPixelFormat format = _sources[0].pixelFormat();
    if (format != _destinations[0].pixelFormat())
        return false;
    // One weight serves all three channels, so RGB and BGR order need no separate code.
    if (format != XPixelFormats::RGB16 && format != XPixelFormats::BGR16)
        return false;
    return !mask.isEmpty() && mask.image().pixelFormat() == XPixelFormats::Mask16;
}

bool XImageOperatorMasking::_runOperator() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    const XImageInfo maskImage = mask.image();
    const __XTValue2DI origin = mask.origin();
    const __XRectI common{0, 0, std::min(src.width(), dst.width()), std::min(src.height(), dst.height())};
    const __XRectI area = common.intersection(mask.rect());
    // A mask that lies wholly outside the common area counts as success and changes nothing.
    if (area.isEmpty())
        return true;
    return image_detail::runBandsOver(_name, area, true, 1, [&](uint64_t, const __XRectI& band) {
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            auto* d = reinterpret_cast<uint16_t*>(dst.pixelAddress(band.x, y));
            const auto* s = reinterpret_cast<const uint16_t*>(src.pixelAddress(band.x, y));
            // The area is in image coordinates, so the mask's origin is subtracted: with origin
            // (10,5), image pixel (12,7) reads mask pixel (2,2).
            const auto* m =
                reinterpret_cast<const uint16_t*>(maskImage.pixelAddress(band.x - origin.x, y - origin.y));
            image_detail::blendRowRGB16SSE41(d, s, m, band.width);
        }
        return true;
    });
}
