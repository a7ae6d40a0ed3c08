#pragma once
// The tile driver: plain band functions over one or two raw pixel buffers,
// run in parallel bands on the dispatch queues, one success flag per band.

#include <cstdint>
#include <functional>
#include <vector>

#include "image/model/IntRect.h"

class CImageDataInfo;
class CSelectedRegion;

/// One flag per band in band order (1 the band function returned true, 0 false); [0] alone: the
/// arguments were rejected, [1] alone: the region left nothing to do. Success: not empty, no 0.
using XBatchResults = std::vector<int32_t>;

/// Progress report (done, total); may be empty.
using XProgressFunction = std::function<void(uint64_t, uint64_t)>;

namespace ImageProcess {

/// Band function of ProcessImage: (band index, band, width, height, channels, bytes per pixel, stride,
/// pixels, user data, region, region offset x, y, progress (always null)) -> success. Pixel (x, y) lies
/// at pixels + stride * y (stride > 0) or pixels + stride * (y - (height - 1)) (stride < 0), + bpp * x.
using TileProc =
    std::function<bool(int32_t, IntRect&, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, void*,
                       const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*)>;

/// Band function of ProcessImage2: (band index, band, destination width, height, channels, bytes per pixel,
/// stride, pixels, source width, height, channels, bytes per pixel, stride, pixels, source offset x, y,
/// user data, region, region offset x, y, progress (always null)) -> success.
using TileProc2 =
    std::function<bool(int32_t, IntRect&, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, int32_t,
                       int32_t, int32_t, int32_t, int32_t, const uint8_t*, int32_t, int32_t, void*,
                       const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*)>;

/// Runs the band function over the buffer (limited to the region's placed mask when given) in row or
/// column bands of at least 1024 pixels and waits. T is the sample type (uint8_t, uint16_t, float).
template <typename T>
XBatchResults ProcessImage(const TileProc& function, bool rowBands, int32_t width, int32_t height,
                           int32_t channels, int32_t stride, uint8_t* pixels, void* userData,
                           const CSelectedRegion* region, int32_t regionOffsetX, int32_t regionOffsetY,
                           const XProgressFunction* progress);

/// ProcessImage over a destination (T samples, positive stride) and a source (U samples, any non-zero
/// stride); source pixel (x + offset x, y + offset y) goes with destination pixel (x, y).
template <typename T, typename U>
XBatchResults ProcessImage2(const TileProc2& function, bool rowBands, int32_t width, int32_t height,
                            int32_t channels, int32_t stride, uint8_t* pixels, int32_t sourceWidth,
                            int32_t sourceHeight, int32_t sourceChannels, int32_t sourceStride,
                            const uint8_t* sourcePixels, int32_t sourceOffsetX, int32_t sourceOffsetY,
                            void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                            int32_t regionOffsetY, const XProgressFunction* progress);

extern template XBatchResults ProcessImage<uint8_t>(const TileProc&, bool, int32_t, int32_t, int32_t, int32_t,
                                                    uint8_t*, void*, const CSelectedRegion*, int32_t, int32_t,
                                                    const XProgressFunction*);
extern template XBatchResults ProcessImage<uint16_t>(const TileProc&, bool, int32_t, int32_t, int32_t,
                                                     int32_t, uint8_t*, void*, const CSelectedRegion*,
                                                     int32_t, int32_t, const XProgressFunction*);
extern template XBatchResults ProcessImage<float>(const TileProc&, bool, int32_t, int32_t, int32_t, int32_t,
                                                  uint8_t*, void*, const CSelectedRegion*, int32_t, int32_t,
                                                  const XProgressFunction*);
#define LUMIDERMA_DECLARE_PROCESS_IMAGE2(T, U)                                                               \
    extern template XBatchResults ProcessImage2<T, U>(                                                       \
        const TileProc2&, bool, int32_t, int32_t, int32_t, int32_t, uint8_t*, int32_t, int32_t, int32_t,     \
        int32_t, const uint8_t*, int32_t, int32_t, void*, const CSelectedRegion*, int32_t, int32_t,          \
        const XProgressFunction*);
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint8_t, uint8_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint8_t, uint16_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint8_t, float)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint16_t, uint8_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint16_t, uint16_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(uint16_t, float)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(float, uint8_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(float, uint16_t)
LUMIDERMA_DECLARE_PROCESS_IMAGE2(float, float)
#undef LUMIDERMA_DECLARE_PROCESS_IMAGE2

/// ProcessImage with T from the record's bytes per channel (2 uint16_t, 4 float, else uint8_t).
XBatchResults ProcessImageData(const TileProc& function, bool rowBands, CImageDataInfo& image, void* userData,
                               const CSelectedRegion* region, int32_t regionOffsetX, int32_t regionOffsetY,
                               const XProgressFunction* progress);

/// ProcessImage2 with T and U from the two records' bytes per channel.
XBatchResults ProcessImageData2(const TileProc2& function, bool rowBands, CImageDataInfo& destination,
                                CImageDataInfo& source, int32_t sourceOffsetX, int32_t sourceOffsetY,
                                void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                                int32_t regionOffsetY, const XProgressFunction* progress);

/// ProcessImage2 with T and U from element-type codes (2 uint16_t, 4 float, other uint8_t).
XBatchResults ProcessImageBuffers2(const TileProc2& function, bool rowBands, int32_t width, int32_t height,
                                   int32_t channels, int32_t elementType, int32_t stride, uint8_t* pixels,
                                   int32_t sourceWidth, int32_t sourceHeight, int32_t sourceChannels,
                                   int32_t sourceElementType, int32_t sourceStride,
                                   const uint8_t* sourcePixels, int32_t sourceOffsetX, int32_t sourceOffsetY,
                                   void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                                   int32_t regionOffsetY, const XProgressFunction* progress);

/// Band function widening 16-bit samples of the range 0..32768 to 0..65535 (v -> 2v, 32768 and above
/// -> 65535); one sample per pixel for one destination channel, else the first three. Always true.
bool convert15To16BitTile(int32_t bandIndex, IntRect& band, int32_t width, int32_t height, int32_t channels,
                          int32_t bytesPerPixel, int32_t stride, uint8_t* pixels, int32_t sourceWidth,
                          int32_t sourceHeight, int32_t sourceChannels, int32_t sourceBytesPerPixel,
                          int32_t sourceStride, const uint8_t* sourcePixels, int32_t sourceOffsetX,
                          int32_t sourceOffsetY, void* userData, const CSelectedRegion* region,
                          int32_t regionOffsetX, int32_t regionOffsetY, const XProgressFunction* progress);

/// Address of row y of a raw buffer by the stride rule.
inline uint8_t* rawRow(uint8_t* pixels, int32_t height, int32_t stride, int32_t y) {
    return stride >= 0 ? pixels + static_cast<int64_t>(stride) * y
                       : pixels + static_cast<int64_t>(stride) * (static_cast<int64_t>(y) - (height - 1));
}
/// Address of row y of a read-only raw buffer by the stride rule.
inline const uint8_t* rawRow(const uint8_t* pixels, int32_t height, int32_t stride, int32_t y) {
    return rawRow(const_cast<uint8_t*>(pixels), height, stride, y);
}

} // namespace ImageProcess
