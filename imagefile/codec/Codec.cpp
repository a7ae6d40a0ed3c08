#include "imagefile/codec/Codec.h"

#include <new>

#include "imagefile/codec/CodecPrivate.h"

namespace ImageFile::Codec {

namespace {
struct LayoutFacts {
    const char* name;
    uint8_t bits;
    bool alpha;
    int8_t bgr;
    uint8_t nativeChannels; ///< 3 or 4 for layouts held in an image, else 0
    uint8_t nativeBytes;
};
const LayoutFacts& facts(PixelLayout layout) {
    static const LayoutFacts kFacts[] = {
        {"unknown", 0, false, -1, 0, 0},          {"1bppIndexed", 1, true, -1, 0, 0},
        {"2bppIndexed", 2, true, -1, 0, 0},       {"4bppIndexed", 4, true, -1, 0, 0},
        {"8bppIndexed", 8, true, -1, 0, 0},       {"BlackWhite", 1, false, -1, 0, 0},
        {"2bppGray", 2, false, -1, 0, 0},         {"4bppGray", 4, false, -1, 0, 0},
        {"8bppGray", 8, false, -1, 0, 0},         {"16bppGray", 16, false, -1, 0, 0},
        {"24bppBGR", 24, false, 1, 3, 1},         {"24bppRGB", 24, false, 0, 3, 1},
        {"32bppRGBA", 32, true, 0, 4, 1},         {"32bppPRGBA", 32, true, 0, 4, 1},
        {"32bppBGR", 32, false, 1, 0, 0},         {"32bppBGRA", 32, true, 1, 4, 1},
        {"32bppPBGRA", 32, true, 1, 4, 1},        {"32bppGrayFloat", 32, false, -1, 0, 0},
        {"48bppRGB", 48, false, 0, 3, 2},         {"48bppBGR", 48, false, 1, 3, 2},
        {"64bppRGBA", 64, true, 0, 4, 2},         {"64bppPRGBA", 64, true, 0, 4, 2},
        {"64bppBGRA", 64, true, 1, 4, 2},         {"64bppPBGRA", 64, true, 1, 4, 2},
        {"96bppRGBFloat", 96, false, 0, 0, 0},    {"128bppRGBAFloat", 128, true, 0, 0, 0},
        {"128bppPRGBAFloat", 128, true, 0, 0, 0},
    };
    size_t i = static_cast<size_t>(layout);
    return kFacts[i < std::size(kFacts) ? i : 0];
}
} // namespace

uint32_t layoutBits(PixelLayout layout) {
    return facts(layout).bits;
}
bool layoutHasAlpha(PixelLayout layout) {
    return facts(layout).alpha;
}
int layoutIsBGR(PixelLayout layout) {
    return facts(layout).bgr;
}
bool isSupportedPixelFormat(PixelLayout layout) {
    return layout != PixelLayout::unknown && facts(layout).bits != 0;
}
const char* layoutName(PixelLayout layout) {
    return facts(layout).name;
}

int32_t checkFrameSize(uint64_t width, uint64_t height, uint32_t bitsPerPixel, uint64_t fileBytes) {
    if (width == 0 || height == 0)
        return kUnsupported;
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels)
        return kOutOfMemory;
    uint64_t bytes = (width * bitsPerPixel + 7) / 8 * height;
    // A header may claim any size; a buffer far out of proportion to the file is refused before
    // anything is allocated, so a few hostile bytes cannot ask for gigabytes.
    if (bytes > kFreeAllocation && bytes / kMaxExpansion > fileBytes)
        return kOutOfMemory;
    return kSuccess;
}

bool Frame::allocate(uint32_t w, uint32_t h, PixelLayout l) {
    width = w;
    height = h;
    layout = l;
    image = XImage();
    buffer.clear();
    base = nullptr;
    const LayoutFacts& f = facts(l);
    if (f.nativeChannels) {
        image = XImage(__XSizeI{w, h}, makePixelFormat(f.nativeBytes, f.nativeChannels, true));
        if (image.isEmpty())
            return false;
        stride = static_cast<size_t>(image.stride());
        base = image.pixels();
        return true;
    }
    stride = ((static_cast<size_t>(w) * f.bits + 7) / 8 + 3) & ~size_t(3);
    try {
        buffer.resize(stride * h);
    } catch (const std::bad_alloc&) {
        return false;
    }
    base = buffer.data();
    return true;
}

int32_t Decoder::decodeThumbnail(Frame&) {
    return kUnsupported;
}

std::unique_ptr<Decoder> makeDecoder(const XGUID& container) {
    if (container == GUID_ContainerFormatJpeg)
        return makeJpegDecoder();
    if (container == GUID_ContainerFormatPng)
        return makePngDecoder();
    if (container == GUID_ContainerFormatTiff)
        return makeTiffDecoder();
    if (container == GUID_ContainerFormatBmp)
        return makeBmpDecoder();
    return nullptr;
}

int32_t encodeImage(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    if (image.isEmpty() || image.channelCount() != 3 ||
        (image.bytesPerChannel() != 1 && image.bytesPerChannel() != 2))
        return kBadArgument;
    if (options.container == GUID_ContainerFormatJpeg)
        return writeJpeg(image, options, path);
    if (options.container == GUID_ContainerFormatPng)
        return writePng(image, options, path);
    if (options.container == GUID_ContainerFormatTiff)
        return writeTiff(image, options, path);
    if (options.container == GUID_ContainerFormatBmp)
        return writeBmp(image, options, path);
    return kUnsupported;
}

} // namespace ImageFile::Codec
