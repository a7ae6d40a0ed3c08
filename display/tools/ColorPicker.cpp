/*
 * Turns held keys into a picking mode and copies a small square of pixels into a fixed-size
 * record. Neither function keeps state between calls. The sampler rewrites the samples and the
 * count but leaves the record's two mode fields to its caller.
 */
#include "display/tools/ColorPicker.h"

#include <algorithm>
#include <cstring>

int32_t EffectiveColorPickMode(int32_t configured, bool ctrl, bool shift, bool alt) {
    if (ctrl)
        return COLORPICK_SET;
    if (shift)
        return COLORPICK_EXPAND;
    if (alt)
        return COLORPICK_EXCLUDE;
    return configured;
}

bool SampleImageColors(const CImageDataInfo& image, int64_t x, int64_t y, int32_t radius,
                       const CImageDataInfo* mask, COLORPICK_DATA& data) {
    std::memset(data.raw, 0, sizeof data.raw);
    std::memset(data.adjusted, 0, sizeof data.adjusted);
    std::memset(data.srgb, 0, sizeof data.srgb);
    data.count = 0;
    // The arrays and count are already cleared, so each early return hands back an empty record.
    if (!image.isUsable() || image.channelCount() < 3 || x < 0 || y < 0 || x >= image.width() ||
        y >= image.height())
        return false;
    const uint32_t depth = image.bytesPerChannel();
    if (depth != 1 && depth != 2)
        return false;
    // A mask of another size or format is ignored, not treated as a failure, so the whole square
    // is then sampled.
    const bool masked = mask && mask->isUsable() && mask->channelCount() == 1 &&
                        mask->bytesPerChannel() == 1 && mask->width() == image.width() &&
                        mask->height() == image.height();
    // The upper limit of 5 keeps count within 11 x 11 = 121 entries, which is why the writes below
    // need no bounds check. Radius 1 at (0, 0) is clipped to 2 x 2 = 4 samples.
    const int64_t r = std::clamp(radius, 0, 5);
    const uint32_t channels = image.channelCount();
    for (int64_t py = std::max<int64_t>(y - r, 0); py <= std::min(y + r, image.height() - 1); ++py) {
        const uint8_t* row = image.image().pixelAddress(0, py);
        const uint8_t* maskRow = masked ? mask->image().pixelAddress(0, py) : nullptr;
        for (int64_t px = std::max<int64_t>(x - r, 0); px <= std::min(x + r, image.width() - 1); ++px) {
            if (maskRow && maskRow[px] == 0)
                continue;
            double bgr[3];
            for (uint32_t c = 0; c < 3; ++c) {
                if (depth == 1) {
                    bgr[c] = row[px * channels + c] / 255.0;
                } else {
                    uint16_t v;
                    std::memcpy(&v, row + (px * channels + c) * 2, 2);
                    bgr[c] = v / 65535.0;
                }
            }
            double* out = data.raw[data.count];
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
            std::memcpy(data.adjusted[data.count], out, sizeof data.adjusted[0]);
            std::memcpy(data.srgb[data.count], out, sizeof data.srgb[0]);
            ++data.count;
        }
    }
    // Also reached with count 0, when the mask excludes every pixel of the square.
    return true;
}
