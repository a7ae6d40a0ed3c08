/*
 * Runs a caller's function over an image, or over a destination and source pair, in bands, and
 * returns a success flag per band. The entry points reduce their images to raw 32-bit geometry and
 * use the bytes per channel or an element code to pick a template instance. That instance checks
 * the arguments and wraps the function in a lambda, and runDriver cuts the work area into bands
 * and runs them. A single 0 can also mean that the call was refused before any band ran. The last
 * function is a ready-made band function for the two-image form.
 */
#include "image/process/ImageProcess.h"

#include <algorithm>

#include "foundation/log/XLog.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/operators/XImageBands.h"

namespace ImageProcess {
namespace {

using BandCall = std::function<bool(int32_t, IntRect&)>;

/// The part shared by every instance: region placement, bands, the task and the result list.
/// `shiftX/Y` is the source offset (ProcessImage2) that moves the region into destination coordinates.
XBatchResults runDriver(const char* name, bool rowBands, int32_t width, int32_t height,
                        const CSelectedRegion* region, int32_t regionOffsetX, int32_t regionOffsetY,
                        int32_t shiftX, int32_t shiftY, const BandCall& call) {
    // Without a region the whole destination is processed. With one, only the mask's bounding
    // rectangle limits the bands; the mask values are not applied here, which is why the region
    // and its offsets are also handed to the band function.
    __XRectI area{0, 0, width, height};
    if (region) {
        if (!region->mask().isUsable()) {
            logMessage(XLogLevel::error, "", "[%s]the region has no usable mask", name);
            return {0};
        }
        // Placed in 64 bits: origins near the 32-bit limits must not wrap into the buffer.
        const __XRectI placed{region->left() + regionOffsetX - shiftX, region->top() + regionOffsetY - shiftY,
                              region->mask().width(), region->mask().height()};
        // Clips the region to the destination. With left 10, region offset 5 and source offset 12,
        // a mask 20 wide is placed at x = 3; in a destination 15 wide the area then covers columns
        // 3 to 14. A region wholly outside leaves nothing to do, which counts as success.
        area = placed.intersection(area);
        if (area.isEmpty())
            return {1};
    }
    // One flag per band; the band runner's verdict decides, the flags only report which band failed.
    const std::vector<__XRectI> bands = image_detail::splitBands(area, rowBands, 16);
    // Flags start at 0, so a band that is never reached reads as failed. Each call writes only the
    // slot of its own index.
    XBatchResults results(bands.size(), 0);
    const bool ok = image_detail::runBands(name, bands, [&](uint64_t i, const __XRectI& b) {
        // The band function receives a modifiable rectangle, so it gets a local copy and the list
        // of bands stays as it was split. Right and bottom are exclusive.
        IntRect band{static_cast<int32_t>(b.x), static_cast<int32_t>(b.y), static_cast<int32_t>(b.right()),
                     static_cast<int32_t>(b.bottom())};
        results[i] = call(static_cast<int32_t>(i), band) ? 1 : 0;
        return results[i] != 0;
    });
    // When some flag is already 0 the list is returned unchanged, so that its index tells the
    // caller which band failed; 1, 0, 1 means the second.
    if (!ok && std::find(results.begin(), results.end(), 0) == results.end())
        return {0}; // refused or thrown: no band's own flag says so
    return results;
}

} // namespace

// T matters only for the pixel size: three uint16_t channels give 6 bytes per pixel, while the
// pixels stay a byte pointer that the function must cast itself. The progress argument is ignored,
// and the band function gets null in its place.
template <typename T>
XBatchResults ProcessImage(const TileProc& function, bool rowBands, int32_t width, int32_t height,
                           int32_t channels, int32_t stride, uint8_t* pixels, void* userData,
                           const CSelectedRegion* region, int32_t regionOffsetX, int32_t regionOffsetY,
                           const XProgressFunction*) {
    // Only positive strides are accepted here, so a bottom-up image with a negative stride is
    // refused with a log entry.
    if (!function || width <= 0 || height <= 0 || channels <= 0 || stride <= 0 || !pixels) {
        logMessage(XLogLevel::error, "", "[proc_img]no band function or no usable image");
        return {0};
    }
    const int32_t bytesPerPixel = channels * static_cast<int32_t>(sizeof(T));
    // The lambda refers to this call's arguments by reference, so it may be used only until
    // runDriver returns.
    return runDriver("proc_img", rowBands, width, height, region, regionOffsetX, regionOffsetY, 0, 0,
                     [&](int32_t index, IntRect& band) {
                         return function(index, band, width, height, channels, bytesPerPixel, stride, pixels,
                                         userData, region, regionOffsetX, regionOffsetY, nullptr);
                     });
}

// T is the destination's element type and U the source's, each used only for its own pixel size.
// The source offset goes to runDriver as the shift of the region and also to the band function,
// which has to apply it when it reads source pixels.
template <typename T, typename U>
XBatchResults ProcessImage2(const TileProc2& function, bool rowBands, int32_t width, int32_t height,
                            int32_t channels, int32_t stride, uint8_t* pixels, int32_t sourceWidth,
                            int32_t sourceHeight, int32_t sourceChannels, int32_t sourceStride,
                            const uint8_t* sourcePixels, int32_t sourceOffsetX, int32_t sourceOffsetY,
                            void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                            int32_t regionOffsetY, const XProgressFunction*) {
    // The source stride may be negative, unlike the destination's; only zero is refused.
    if (!function || width <= 0 || height <= 0 || channels <= 0 || stride <= 0 || !pixels ||
        sourceWidth <= 0 || sourceHeight <= 0 || sourceChannels <= 0 || sourceStride == 0 || !sourcePixels) {
        logMessage(XLogLevel::error, "", "[proc_img2]no band function or no usable image");
        return {0};
    }
    const int32_t bytesPerPixel = channels * static_cast<int32_t>(sizeof(T));
    const int32_t sourceBytesPerPixel = sourceChannels * static_cast<int32_t>(sizeof(U));
    return runDriver("proc_img2", rowBands, width, height, region, regionOffsetX, regionOffsetY,
                     sourceOffsetX, sourceOffsetY, [&](int32_t index, IntRect& band) {
                         return function(index, band, width, height, channels, bytesPerPixel, stride, pixels,
                                         sourceWidth, sourceHeight, sourceChannels, sourceBytesPerPixel,
                                         sourceStride, sourcePixels, sourceOffsetX, sourceOffsetY, userData,
                                         region, regionOffsetX, regionOffsetY, nullptr);
                     });
}

// The template bodies live in this source file, so other files can link only against the instances
// listed here. A new element type needs its own instances as well as a case in the dispatch
// functions below.
template XBatchResults ProcessImage<uint8_t>(const TileProc&, bool, int32_t, int32_t, int32_t, int32_t,
                                             uint8_t*, void*, const CSelectedRegion*, int32_t, int32_t,
                                             const XProgressFunction*);
template XBatchResults ProcessImage<uint16_t>(const TileProc&, bool, int32_t, int32_t, int32_t, int32_t,
                                              uint8_t*, void*, const CSelectedRegion*, int32_t, int32_t,
                                              const XProgressFunction*);
template XBatchResults ProcessImage<float>(const TileProc&, bool, int32_t, int32_t, int32_t, int32_t,
                                           uint8_t*, void*, const CSelectedRegion*, int32_t, int32_t,
                                           const XProgressFunction*);
#define LUMIDERMA_DEFINE_PROCESS_IMAGE2(T, U)                                                                \
    template XBatchResults ProcessImage2<T, U>(const TileProc2&, bool, int32_t, int32_t, int32_t, int32_t,   \
                                               uint8_t*, int32_t, int32_t, int32_t, int32_t, const uint8_t*, \
                                               int32_t, int32_t, void*, const CSelectedRegion*, int32_t,     \
                                               int32_t, const XProgressFunction*);
// All nine pairs of the three element types, since secondBy refers to three source types for each
// destination type.
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint8_t, uint8_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint8_t, uint16_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint8_t, float)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint16_t, uint8_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint16_t, uint16_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(uint16_t, float)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(float, uint8_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(float, uint16_t)
LUMIDERMA_DEFINE_PROCESS_IMAGE2(float, float)
#undef LUMIDERMA_DEFINE_PROCESS_IMAGE2

namespace {

/// The raw description of a record; false when its geometry does not fit the 32-bit band interface.
struct RawBuffer {
    int32_t width = 0, height = 0, channels = 0, stride = 0, bytesPerChannel = 0;
    uint8_t* pixels = nullptr;
};

// Narrows the record's geometry to 32 bits and leaves raw untouched when it does not fit. The
// stride is tested at both ends because it can be negative. Zero sizes and null pixels pass here
// and are refused later by ProcessImage or ProcessImage2.
bool describe(const CImageDataInfo& image, RawBuffer& raw) {
    if (image.width() > INT32_MAX || image.height() > INT32_MAX || image.stride() > INT32_MAX ||
        image.stride() < INT32_MIN)
        return false;
    raw.width = static_cast<int32_t>(image.width());
    raw.height = static_cast<int32_t>(image.height());
    raw.channels = static_cast<int32_t>(image.channelCount());
    raw.stride = static_cast<int32_t>(image.stride());
    raw.bytesPerChannel = static_cast<int32_t>(image.bytesPerChannel());
    raw.pixels = image.image().pixels();
    return true;
}

// Second half of the type dispatch: T is already fixed by byCodes, and the source code selects U.
// Code 2 means uint16_t, 4 means float, and any other value is handled as uint8_t.
template <typename T>
XBatchResults secondBy(int32_t sourceCode, const TileProc2& f, bool rows, const RawBuffer& d,
                       const RawBuffer& s, int32_t ox, int32_t oy, void* user, const CSelectedRegion* region,
                       int32_t rx, int32_t ry, const XProgressFunction* progress) {
    switch (sourceCode) {
    case 2:
        return ProcessImage2<T, uint16_t>(f, rows, d.width, d.height, d.channels, d.stride, d.pixels, s.width,
                                          s.height, s.channels, s.stride, s.pixels, ox, oy, user, region, rx,
                                          ry, progress);
    case 4:
        return ProcessImage2<T, float>(f, rows, d.width, d.height, d.channels, d.stride, d.pixels, s.width,
                                       s.height, s.channels, s.stride, s.pixels, ox, oy, user, region, rx, ry,
                                       progress);
    default:
        return ProcessImage2<T, uint8_t>(f, rows, d.width, d.height, d.channels, d.stride, d.pixels, s.width,
                                         s.height, s.channels, s.stride, s.pixels, ox, oy, user, region, rx,
                                         ry, progress);
    }
}

// Turns two runtime codes into template arguments, destination first. Codes 2 and 4 end in
// ProcessImage2<uint16_t, float>, where three channels on each side give pixel sizes of 6 and 12
// bytes.
XBatchResults byCodes(int32_t destinationCode, int32_t sourceCode, const TileProc2& f, bool rows,
                      const RawBuffer& d, const RawBuffer& s, int32_t ox, int32_t oy, void* user,
                      const CSelectedRegion* region, int32_t rx, int32_t ry,
                      const XProgressFunction* progress) {
    switch (destinationCode) {
    case 2:
        return secondBy<uint16_t>(sourceCode, f, rows, d, s, ox, oy, user, region, rx, ry, progress);
    case 4:
        return secondBy<float>(sourceCode, f, rows, d, s, ox, oy, user, region, rx, ry, progress);
    default:
        return secondBy<uint8_t>(sourceCode, f, rows, d, s, ox, oy, user, region, rx, ry, progress);
    }
}

} // namespace

XBatchResults ProcessImageData(const TileProc& function, bool rowBands, CImageDataInfo& image, void* userData,
                               const CSelectedRegion* region, int32_t regionOffsetX, int32_t regionOffsetY,
                               const XProgressFunction* progress) {
    RawBuffer b;
    // A geometry that does not fit yields a single 0 without a log entry, unlike the argument
    // checks in ProcessImage.
    if (!describe(image, b))
        return {0};
    switch (b.bytesPerChannel) {
    case 2:
        return ProcessImage<uint16_t>(function, rowBands, b.width, b.height, b.channels, b.stride, b.pixels,
                                      userData, region, regionOffsetX, regionOffsetY, progress);
    case 4:
        return ProcessImage<float>(function, rowBands, b.width, b.height, b.channels, b.stride, b.pixels,
                                   userData, region, regionOffsetX, regionOffsetY, progress);
    default:
        return ProcessImage<uint8_t>(function, rowBands, b.width, b.height, b.channels, b.stride, b.pixels,
                                     userData, region, regionOffsetX, regionOffsetY, progress);
    }
}

XBatchResults ProcessImageData2(const TileProc2& function, bool rowBands, CImageDataInfo& destination,
                                CImageDataInfo& source, int32_t sourceOffsetX, int32_t sourceOffsetY,
                                void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                                int32_t regionOffsetY, const XProgressFunction* progress) {
    RawBuffer d, s;
    if (!describe(destination, d) || !describe(source, s))
        return {0};
    return byCodes(d.bytesPerChannel, s.bytesPerChannel, function, rowBands, d, s, sourceOffsetX,
                   sourceOffsetY, userData, region, regionOffsetX, regionOffsetY, progress);
}

XBatchResults ProcessImageBuffers2(const TileProc2& function, bool rowBands, int32_t width, int32_t height,
                                   int32_t channels, int32_t elementType, int32_t stride, uint8_t* pixels,
                                   int32_t sourceWidth, int32_t sourceHeight, int32_t sourceChannels,
                                   int32_t sourceElementType, int32_t sourceStride,
                                   const uint8_t* sourcePixels, int32_t sourceOffsetX, int32_t sourceOffsetY,
                                   void* userData, const CSelectedRegion* region, int32_t regionOffsetX,
                                   int32_t regionOffsetY, const XProgressFunction* progress) {
    // bytesPerChannel stays 0 because byCodes takes the element types as separate arguments and
    // never reads this field.
    const RawBuffer d{width, height, channels, stride, 0, pixels};
    // RawBuffer has only a modifiable pixel pointer, hence the cast; ProcessImage2 takes the
    // source as const again, so nothing on this path writes through it.
    const RawBuffer s{
        sourceWidth, sourceHeight, sourceChannels, sourceStride, 0, const_cast<uint8_t*>(sourcePixels)};
    return byCodes(elementType, sourceElementType, function, rowBands, d, s, sourceOffsetX, sourceOffsetY,
                   userData, region, regionOffsetX, regionOffsetY, progress);
}

// Doubles 15-bit samples into a 16-bit destination. Both buffers must hold uint16_t samples, as
// the element size is not checked. Pixels correspond by equal coordinates: the source offset and
// the region mask are not consulted, so the whole band rectangle is converted. At most three
// channels are written, which leaves a fourth destination channel as it was.
bool convert15To16BitTile(int32_t, IntRect& band, int32_t, int32_t height, int32_t channels, int32_t,
                          int32_t stride, uint8_t* pixels, int32_t sourceWidth, int32_t sourceHeight,
                          int32_t sourceChannels, int32_t, int32_t sourceStride, const uint8_t* sourcePixels,
                          int32_t, int32_t, void*, const CSelectedRegion*, int32_t, int32_t,
                          const XProgressFunction*) {
    // Only samples the source really has are read: a smaller source or one with fewer channels must
    // not be read past its end.
    const int32_t perPixel = channels <= 1 ? 1 : std::min({3, channels, sourceChannels});
    // A band that lies wholly below or to the right of the source leaves the loops empty, and the
    // function still returns true. Destination pixels without a source pixel keep their old
    // values.
    const int32_t bottom = std::min(band.bottom, sourceHeight);
    const int32_t right = std::min(band.right, sourceWidth);
    for (int32_t y = band.top; y < bottom; ++y) {
        // rawRow gets the height of the whole image, not of the band, since y counts from the top
        // of the image.
        auto* to = reinterpret_cast<uint16_t*>(rawRow(pixels, height, stride, y));
        const auto* from =
            reinterpret_cast<const uint16_t*>(rawRow(sourcePixels, sourceHeight, sourceStride, y));
        for (int32_t x = band.left; x < right; ++x) {
            // The index is widened before the multiplication so that column times channels cannot
            // overflow 32 bits.
            uint16_t* d = to + static_cast<int64_t>(x) * channels;
            const uint16_t* s = from + static_cast<int64_t>(x) * sourceChannels;
            for (int32_t c = 0; c < perPixel; ++c) {
                // Samples above the 15-bit full scale saturate instead of wrapping round to dark values.
                const uint32_t v = s[c];
                // 0x4000 becomes 0x8000 and 0x7FFF becomes 0xFFFE; 0x8000 would double to 0x10000,
                // which no longer fits, so it is stored as 0xFFFF.
                d[c] = v >= 0x8000 ? 0xFFFF : static_cast<uint16_t>(v * 2);
            }
        }
    }
    return true;
}

} // namespace ImageProcess
