/*
 * Finds the rectangle of mask samples above a threshold and trims placed masks to it. The search
 * runs per band: bandBounds fills one slot of a shared vector for its band, and the slots are
 * united after the bands are done. Rectangles start in image coordinates, getMaskActualBounds
 * moves them by the mask origin, and cropMaskToActualBounds moves them back for the copy. The
 * target rectangle for scaling is separate arithmetic.
 */
#include <algorithm>
#include <cmath>

#include "image/model/XImage.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"

namespace image_detail {
namespace {
/// Bounds of the samples above `level` in the rows of one band; (0, 0, 0, 0) when none.
template <typename T> __XRectI bandBounds(const XImageInfo& image, const __XRectI& band, T level) {
    int64_t left = INT64_MAX, right = -1, top = -1, bottom = -1;
    const int64_t width = image.width();
    for (int64_t y = band.y; y < band.bottom(); ++y) {
        const T* row = reinterpret_cast<const T*>(image.pixelAddress(0, y));
        int64_t first = 0;
        // The negated test makes a NaN sample of a float mask count as not above the level;
        // `row[first] <= level` would stop at it instead.
        while (first < width && !(row[first] > level))
            ++first;
        if (first == width)
            continue;
        int64_t last = width - 1;
        // Needs no check against 0: the scan ends at `first` at the latest, which is known to be
        // above the level.
        while (last > first && !(row[last] > level))
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

__XRectI unite(const __XRectI& a, const __XRectI& b) {
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    const int64_t r = std::max(a.right(), b.right()), btm = std::max(a.bottom(), b.bottom());
    return {l, t, r - l, btm - t};
}
} // namespace
} // namespace image_detail

__XRectI getMaskImageActualBounds(const XImageInfo& maskImage, double threshold) {
    using namespace image_detail;
    if (maskImage.isEmpty() || !isMaskPixelFormat(maskImage.pixelFormat()))
        return {};
    const double t = std::isnan(threshold) ? 0.0 : std::clamp(threshold, 0.0, 1.0);
    const uint64_t bytes = maskImage.bytesPerChannel();
    const std::vector<__XRectI> bands = splitBands(maskImage.rect(), true, 1);
    std::vector<__XRectI> found(bands.size());
    const bool ok = runBands("find_bounds", bands, [&](uint64_t index, const __XRectI& band) {
        switch (bytes) {
        case 1:
            // The level is rounded to sample units and compared strictly: 0.5 becomes 128, so 129
            // is the lowest sample counted, and 1.0 becomes 255, which no 8-bit sample exceeds.
            found[index] = bandBounds<uint8_t>(maskImage, band, static_cast<uint8_t>(std::round(t * 255.0)));
            break;
        case 2:
            found[index] =
                bandBounds<uint16_t>(maskImage, band, static_cast<uint16_t>(std::round(t * 65535.0)));
            break;
        case 4:
            found[index] = bandBounds<float>(maskImage, band, static_cast<float>(t));
            break;
        default:
            found[index] = bandBounds<double>(maskImage, band, t);
            break;
        }
        return true;
    });
    if (!ok)
        return {};
    __XRectI result;
    bool any = false;
    for (const __XRectI& r : found) {
        // Bands without a hit must not reach unite: their (0, 0, 0, 0) would stretch the result to
        // the image's top-left corner.
        if (r.isEmpty())
            continue;
        result = any ? unite(result, r) : r;
        any = true;
    }
    return result;
}

__XRectI getMaskActualBounds(const XImageMask& mask, double threshold) {
    if (mask.isEmpty())
        return {};
    __XRectI r = getMaskImageActualBounds(mask.image(), threshold);
    r.x += mask.origin().x;
    r.y += mask.origin().y;
    return r;
}

XImageMask cropMaskToActualBounds(const XImageMask& mask) {
    if (mask.isEmpty())
        return mask;
    const __XTValue2DI at = mask.origin();
    __XRectI part = getMaskActualBounds(mask, 0);
    if (part.isEmpty())
        part = {at.x, at.y, 1, 1};
    if (part == mask.rect())
        return mask;
    const XImage kept(__XSizeI{part.width, part.height}, mask.image().pixelFormat());
    // The copy takes image coordinates: for a mask at (10, 20) and a part at (13, 24) it starts at
    // (3, 4).
    if (kept.isEmpty() || !mask.image().copyRectTo({part.x - at.x, part.y - at.y, part.width, part.height},
                                                   kept, __XTValue2DI{0, 0}))
        return mask;
    return XImageMask(kept, __XTValue2DI{part.x, part.y});
}

__XRectI scaleMaskTargetRect(const __XRectI& maskRect, double sx, double sy, double cx, double cy) {
    const double lx = (static_cast<double>(maskRect.x) - cx) * sx + cx;
    const double ly = (static_cast<double>(maskRect.y) - cy) * sy + cy;
    const int64_t x0 = static_cast<int64_t>(std::floor(lx)), y0 = static_cast<int64_t>(std::floor(ly));
    // The far edge is rounded up, not the width: x = 1, width = 2, sx = 0.5, cx = 0 spans 0.5 to
    // 1.5, giving x0 = 0 and w = 2, where a scaled width alone would give 1.
    const int64_t w = static_cast<int64_t>(std::ceil(static_cast<double>(maskRect.width) * sx + lx)) - x0;
    const int64_t h = static_cast<int64_t>(std::ceil(static_cast<double>(maskRect.height) * sy + ly)) - y0;
    return {x0, y0, w, h};
}
