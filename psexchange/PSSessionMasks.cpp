/*
 * Turns the pixels of the session's mask blocks into the editor's own mask records, copying or
 * rescaling them row by row. The transparency mask must match the input exactly, while the
 * selection is clipped to it. Both functions fill a local record and assign it to the caller's
 * only at the end, so a failure changes nothing there.
 */
#include "psexchange/PSSessionMasks.h"

#include <algorithm>
#include <cstring>

#include "image/model/XPixelFormat.h"

namespace NS_PSFILTER {

bool takeTransparencyMask(const ExchangeMask& block, int32_t inputWidth, int32_t inputHeight,
                          CImageDataInfo& mask) {
    if (!block.isOpen() || block.x() != 0 || block.y() != 0 || block.width() != inputWidth ||
        block.height() != inputHeight || block.stride() < block.width() || !block.rows())
        return false;
    CImageDataInfo out;
    if (!out.allocate({inputWidth, inputHeight}, XPixelFormats::Mask8, false))
        return false;
    const int64_t stride = block.stride();
    // The sample size is inferred from the stride alone: for width 100, strides 100 to 199 mean
    // 8-bit and 200 or more 16-bit. Padding of 8-bit rows must therefore stay below one extra
    // width.
    const bool sixteenBit = stride >= 2 * int64_t(inputWidth);
    for (int64_t y = 0; y < inputHeight; ++y) {
        const uint8_t* src = block.rows() + y * stride;
        uint8_t* dst = out.image().pixelAddress(0, y);
        if (!sixteenBit) {
            std::memcpy(dst, src, size_t(inputWidth));
            continue;
        }
        for (int64_t x = 0; x < inputWidth; ++x) {
            const uint16_t v = uint16_t(src[2 * x] | src[2 * x + 1] << 8);
            // Without the cap, 32768 >> 7 would be 256 and wrap to 0, turning opaque into
            // transparent. 32639 gives 254 and 16384 gives 128.
            dst[x] = v > 32639 ? 255 : uint8_t(v >> 7);
        }
    }
    mask = out;
    return true;
}

bool takeSelectionMask(const ExchangeMask& block, int32_t inputWidth, int32_t inputHeight,
                       CSelectedRegion& region) {
    if (!block.isOpen() || inputWidth <= 0 || inputHeight <= 0)
        return false;
    // 64-bit arithmetic keeps x + width from overflowing for extreme block values.
    const int64_t bx = block.x(), by = block.y();
    const int64_t left = std::max<int64_t>(bx, 0), top = std::max<int64_t>(by, 0);
    const int64_t right = std::min<int64_t>(bx + block.width(), inputWidth);
    const int64_t bottom = std::min<int64_t>(by + block.height(), inputHeight);
    if (left >= right || top >= bottom)
        return false;
    CSelectedRegion out;
    if (!out.Create(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top), 65535))
        return false;
    if (const uint8_t* rows = block.rows()) {
        const int64_t stride = block.stride();
        for (int64_t y = top; y < bottom; ++y) {
            // Skips the rows and columns clipped away: a block at x = -10 starts at its sample 10.
            // The target rows count from the region's own top instead.
            const uint8_t* src = rows + (y - by) * stride + (left - bx);
            auto* dst = reinterpret_cast<uint16_t*>(out.mask().image().pixelAddress(0, y - top));
            // 65535 is 255 x 257, so each sample becomes exactly v x 257: 128 gives 32896.
            for (int64_t x = 0; x < right - left; ++x)
                dst[x] = uint16_t((uint32_t(src[x]) * 65535 + 127) / 255);
        }
    }
    region = out;
    return true;
}

} // namespace NS_PSFILTER
