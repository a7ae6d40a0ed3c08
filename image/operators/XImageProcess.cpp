/*
 * Runs a caller's function over parallel bands of a rectangle, and fills a whole image with one
 * raw pixel value. Both entry points check their input, let image_detail cut the area into bands
 * and run them, then turn its success flag into their own result. Bands share only read-only data
 * here, so a band function must confine its writes to its own band.
 */
#include "image/operators/XImageProcess.h"

#include <smmintrin.h>

#include <cstring>

#include "foundation/log/XAssert.h"
#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"

uint64_t _processImage(const XDispatchQueueRef&, const XImageInfo& image, const __XRectI& rect,
                       const XImageMask& mask, bool rowBands, const XImageBandFunction& function) {
    if (image.isEmpty() || !function) {
        logMessage(XLogLevel::error, "", "[process_image]no image or no band function");
        return 0;
    }
    // A mask without a body leaves the rectangle whole. The mask's samples are not read here:
    // weighting by them is up to the band function.
    const __XRectI area = mask.isEmpty() ? rect : rect.intersection(mask.rect());
    if (area.isEmpty())
        return 1;
    LUMIDERMA_ASSERT(area.x >= 0 && area.y >= 0 && area.right() <= image.width() &&
                     area.bottom() <= image.height());
    // Band extents aligned to 16 keep vector kernels of the callers on whole blocks.
    const std::vector<__XRectI> bands = image_detail::splitBands(area, rowBands, 16);
    const bool ok = image_detail::runBands("process_image", bands, [&](uint64_t index, const __XRectI& band) {
        function(index, band);
        return true;
    });
    return ok ? bands.size() : 0;
}

bool XImageInfo::fillPixels(const void* pixelValue) const {
    if (isEmpty() || !pixelValue)
        return false;
    const uint64_t bpp = bytesPerPixel();
    const auto* value = static_cast<const uint8_t*>(pixelValue);
    alignas(16) uint8_t pattern[16] = {};
    // Pixel sizes 1, 2, 4, 8 and 16 repeat evenly in 16 bytes. Others, such as 6, would break
    // across blocks and are copied pixel by pixel.
    const bool usePattern = 16 % bpp == 0;
    if (usePattern)
        for (uint64_t i = 0; i < 16; i += bpp)
            std::memcpy(pattern + i, value, bpp);
    const XImageInfo& self = *this;
    return image_detail::runBandsOver("fill_pixels", rect(), true, 1, [&](uint64_t, const __XRectI& band) {
        const uint64_t rowBytes = static_cast<uint64_t>(band.width) * bpp;
        const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            uint8_t* row = self.pixelAddress(band.x, y);
            if (usePattern) {
                uint64_t done = 0;
                for (; done + 16 <= rowBytes; done += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + done), block);
                // The tail starts on a multiple of 16, so the pattern is in step again: 20 bytes
                // are one block plus its first 4.
                std::memcpy(row + done, pattern, rowBytes - done);
            } else {
                for (uint64_t done = 0; done < rowBytes; done += bpp)
                    std::memcpy(row + done, value, bpp);
            }
        }
        return true;
    });
}
