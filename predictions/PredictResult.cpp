/*
 * Maps a result's box from mask pixels to scaled image pixels and produces the contrast-enhanced
 * mask for that area. scaleMask takes both rectangles from expandedMaskRect, resizes the mask part
 * to the image rectangle and then applies the curve to the new image. Refusals travel as empty
 * values: zero rectangles from the first step lead to an empty mask from the second. The curve is
 * tabulated once and afterwards only read by the row bands.
 */
#include "predictions/PredictResult.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/model/XImage.h"
#include "image/operators/XImageBands.h"

namespace Sibyls {

MASK_RECTS PredictResult::expandedMaskRect(double margin, double sx, double sy) const {
    if (!_obj)
        return {};
    const __PredictResultObj& body = *_obj;
    // The negated comparisons also refuse NaN, which would pass a plain `<= 0` test.
    if (body.mask.isEmpty() || !(body.width > 0) || !(body.height > 0) || body.score == 0 ||
        !(margin >= 0 && margin <= 1) || !(sx * sy > 0))
        return {};
    const int64_t maskWidth = body.mask.width();
    const int64_t maskHeight = body.mask.height();
    // Just below 1, so that a box ending exactly on a pixel border does not take the next pixel.
    constexpr double kInside = 0.9999999999999998;
    // A box with x = 1 and width 3 in a 7-pixel-wide mask covers columns 1 to 4 (end excluded)
    // without margin. With margin 0.5 the left edge, floor(-0.5) = -1, is clipped to 0 and the
    // right edge becomes floor(5.5) + 1 = 6.
    const int64_t left = std::max<int64_t>(static_cast<int64_t>(std::floor(body.x - margin * body.width)), 0);
    const int64_t top = std::max<int64_t>(static_cast<int64_t>(std::floor(body.y - margin * body.height)), 0);
    const int64_t right = std::min<int64_t>(
        static_cast<int64_t>(std::floor((body.x + body.width + margin * body.width) * kInside)) + 1,
        maskWidth);
    const int64_t bottom = std::min<int64_t>(
        static_cast<int64_t>(std::floor((body.y + body.height + margin * body.height) * kInside)) + 1,
        maskHeight);
    if (right - left <= 0 || bottom - top <= 0)
        return {};

    // Scaled image pixels per mask pixel. A source region 70 wide at x = 10 with a 7-pixel mask
    // and scale 1 gives 10, so mask columns 1 to 4 become image columns 20 to 50.
    const double kx = static_cast<double>(body.sourceRegion.width) * sx / static_cast<double>(maskWidth);
    const double ky = static_cast<double>(body.sourceRegion.height) * sy / static_cast<double>(maskHeight);
    double originX = static_cast<double>(left) * kx + static_cast<double>(body.sourceRegion.x) * sx;
    double originY = static_cast<double>(top) * ky + static_cast<double>(body.sourceRegion.y) * sy;
    // The end is derived from the origin before that is clipped to 0 below; clipping first would
    // push the end outwards by the amount cut off.
    const double endX = std::min(originX + static_cast<double>(right - left) * kx,
                                 static_cast<double>(body.sourceSize.width) * sx);
    const double endY = std::min(originY + static_cast<double>(bottom - top) * ky,
                                 static_cast<double>(body.sourceSize.height) * sy);
    originX = std::max(originX, 0.0);
    originY = std::max(originY, 0.0);
    if (!(originX < endX && originY < endY))
        return {};
    // The start rounds down and the end rounds up, so pixels touched only in part are included.
    const int64_t imageLeft = static_cast<int64_t>(std::floor(originX));
    const int64_t imageTop = static_cast<int64_t>(std::floor(originY));
    const __XRectI imageRect{imageLeft, imageTop, static_cast<int64_t>(std::ceil(endX)) - imageLeft,
                             static_cast<int64_t>(std::ceil(endY)) - imageTop};
    if (imageRect.width <= 0 || imageRect.height <= 0)
        return {};
    return {{left, top, right - left, bottom - top}, imageRect};
}

XImageMask PredictResult::scaleMask(double margin, double sx, double sy) const {
    const MASK_RECTS rects = expandedMaskRect(margin, sx, sy);
    // Rectangles that are not empty also prove that the handle has a body, which the direct use of
    // `_obj` below relies on.
    if (rects.maskRect.isEmpty() || rects.imageRect.isEmpty())
        return {};
    // Only the model stage's 16-bit masks are handled; a mask of another format (possible only from a
    // foreign chunk) is refused.
    if (_obj->mask.pixelFormat() != XPixelFormats::Mask16)
        return {};
    XImage scaled({rects.imageRect.width, rects.imageRect.height}, XPixelFormats::Mask16);
    const XImageView source(_obj->mask, rects.maskRect);
    if (scaled.isEmpty() || source.isEmpty() || !source.scaleTo(scaled, XIO_SCALING_BILINEAR_AREA))
        return {};
    // The curve changes the freshly scaled image, not the shared mask. It is not linear, so
    // applying it before the resize would give other values.
    if (!maskContrastCurve(scaled))
        return {};
    return XImageMask(scaled, __XTValue2DI{rects.imageRect.x, rects.imageRect.y});
}

// Full scale does not map to itself: 65535 gives 65535 / (1 + e^-6), about 65373, while 0 gives 0.
uint16_t PredictResult::contrastValue(uint16_t value) {
    const float t = static_cast<float>(value) * (1.0f / 65535.0f);
    const float curved = 65535.0f / (1.0f + std::exp(-24.0f * (t - 0.75f)));
    const float rounded = std::nearbyint(curved); // to nearest, halves to even
    return static_cast<uint16_t>(std::clamp(rounded, 0.0f, 65535.0f));
}

bool PredictResult::maskContrastCurve(const XImageInfo& mask) {
    if (mask.isEmpty() || mask.pixelFormat() != XPixelFormats::Mask16)
        return false;
    // The curve of every 16-bit value, made once: a mask of a whole photo has far more samples.
    static const std::vector<uint16_t> curve = [] {
        // One entry for every possible sample, so the lookup below needs no range check.
        std::vector<uint16_t> values(65536);
        for (size_t v = 0; v < values.size(); ++v)
            values[v] = contrastValue(static_cast<uint16_t>(v));
        return values;
    }();
    return image_detail::runBandsOver(
        "sibyl_mask_contrast", mask.rect(), true, 1, [&mask](uint64_t, const __XRectI& band) {
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                auto* row = reinterpret_cast<uint16_t*>(mask.pixelAddress(band.x, y));
                // Samples are replaced in place, so a second call on the same image would steepen
                // it again.
                for (int64_t i = 0; i < band.width; ++i)
                    row[i] = curve[row[i]];
            }
            return true;
        });
}

} // namespace Sibyls
