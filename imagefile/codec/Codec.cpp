/*
 * Joins the format files into one layer: tables describe the pixel layouts and list the decoders,
 * and the functions around them pick a decoder, size its frame or pass an image to the right
 * writer. A caller gets a decoder by container or by signature, then calls open and decode on it.
 * The size checks belong between reading a header and allocating for it. WholeImageDecoder fits
 * formats that decode to a complete image in one call to the same interface.
 */
#include "imagefile/codec/Codec.h"

#include <new>

#include "imagefile/codec/codec_pvt.h"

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
    // Indexed by the PixelLayout value, so the rows must keep the order of the enum; a layout
    // added there needs its row at the same place here.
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
    // A value past the table falls back to the unknown entry.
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
    // Each side is tested before the product is formed, so width * height cannot overflow. 30000 x
    // 20000 passes the side limit, but its 600 million pixels exceed kMaxPixels.
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels)
        return kOutOfMemory;
    return checkDecodedBytes((width * bitsPerPixel + 7) / 8 * height, fileBytes);
}

// Dividing bytes avoids the overflow that multiplying fileBytes could cause. A 20000 x 10000 frame
// at 24 bits takes 600000000 bytes, above the free 64 MiB, so its file must have at least
// 600000000 / 2048 = 292968 bytes.
int32_t checkDecodedBytes(uint64_t bytes, uint64_t fileBytes) {
    // A header may claim any size; a buffer far out of proportion to the file is refused before
    // anything is allocated, so a few hostile bytes cannot ask for gigabytes.
    if (bytes > kFreeAllocation && bytes / kMaxExpansion > fileBytes)
        return kOutOfMemory;
    return kSuccess;
}

// Drops the pixels held before, then uses either image or buffer as storage and points base into
// it. The palette is left alone, so a decoder sets it itself.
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
    // Rows are rounded up to whole bytes and then to a multiple of 4: 10 pixels at 4 bits need 5
    // bytes and get a stride of 8.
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

namespace {
struct DecoderEntry {
    XGUID container;
    std::unique_ptr<Decoder> (*make)();
};
// Every reader of the layer, in the order signatures are tried.
const DecoderEntry kDecoders[] = {
    {GUID_ContainerFormatJpeg, makeJpegDecoder}, {GUID_ContainerFormatPng, makePngDecoder},
    {GUID_ContainerFormatTiff, makeTiffDecoder}, {GUID_ContainerFormatBmp, makeBmpDecoder},
    {GUID_ContainerFormatWebp, makeWebpDecoder}, {GUID_ContainerFormatHeif, makeHeifDecoder},
    {PPM_CONTAINER_ID, makePpmDecoder},
};
} // namespace

std::unique_ptr<Decoder> makeDecoder(const XGUID& container) {
    for (const DecoderEntry& entry : kDecoders)
        if (entry.container == container)
            return entry.make();
    return nullptr;
}

std::vector<XGUID> decoderContainers() {
    std::vector<XGUID> list;
    for (const DecoderEntry& entry : kDecoders)
        list.push_back(entry.container);
    return list;
}

// sniff is a member, so each candidate is built just to be asked, and the first match wins. The
// decoder comes back unopened.
std::unique_ptr<Decoder> findDecoder(const uint8_t* data, size_t size) {
    for (const DecoderEntry& entry : kDecoders) {
        std::unique_ptr<Decoder> decoder = entry.make();
        if (decoder->sniff(data, size))
            return decoder;
    }
    return nullptr;
}

int32_t WholeImageDecoder::open(const uint8_t* data, size_t size) {
    if (!sniff(data, size))
        return kNoDecoder;
    _data = data;
    _size = size;
    // Starting from fresh facts keeps those of an earlier open from surviving where _probe sets
    // nothing.
    _info = FrameInfo{};
    return _probe(data, size, _info);
}

int32_t WholeImageDecoder::decode(Frame& frame, bool preferBGR, unsigned scaleDenominator) {
    if (!_data)
        return kBadArgument;
    XImage image;
    if (int32_t c = _decodeBytes(_data, _size, preferBGR, scaleDenominator ? scaleDenominator : 1, image))
        return c;
    if (image.channelCount() != 3 || (image.bytesPerChannel() != 1 && image.bytesPerChannel() != 2))
        return kDecodeFailed;
    const bool wide = image.bytesPerChannel() == 2;
    // The size comes from the decoded image and not from _info, so it stays right when the decode
    // was scaled down.
    frame.width = static_cast<uint32_t>(image.width());
    frame.height = static_cast<uint32_t>(image.height());
    // The order is named from preferBGR alone, so _decodeBytes must deliver the one it was asked
    // for.
    frame.layout = preferBGR ? (wide ? PixelLayout::bgr48 : PixelLayout::bgr24)
                             : (wide ? PixelLayout::rgb48 : PixelLayout::rgb24);
    frame.stride = static_cast<size_t>(image.stride());
    // Taken before the move below, so it relies on the move keeping the pixels at the same
    // address.
    frame.base = image.pixels();
    frame.buffer.clear();
    frame.palette.clear();
    frame.image = std::move(image);
    return kSuccess;
}

// An absent tag, or an orientation outside 1..8, leaves the value in info as it was. Resolution is
// taken only when both axes can be read.
void readExifFacts(const TiffStructure& t, FrameInfo& info) {
    uint32_t v = 0;
    if (auto it = t.ifd0.find(Tag::orientation);
        it != t.ifd0.end() && it->second.firstUInt(v) && v >= 1 && v <= 8)
        info.orientation = static_cast<uint16_t>(v);
    if (auto it = t.exif.find(Tag::colorSpace); it != t.exif.end() && it->second.firstUInt(v))
        info.exifColorSpace = static_cast<uint16_t>(v);
    double rx = 0, ry = 0;
    const auto x = t.ifd0.find(Tag::xResolution), y = t.ifd0.find(Tag::yResolution);
    if (x != t.ifd0.end() && x->second.firstRational(rx) && y != t.ifd0.end() &&
        y->second.firstRational(ry)) {
        uint32_t unit = kResolutionUnitInch;
        if (auto it = t.ifd0.find(Tag::resolutionUnit); it != t.ifd0.end())
            it->second.firstUInt(unit);
        // Dots per centimetre times 2.54 give dots per inch: 100 becomes 254. A unit other than
        // centimetre counts as inch.
        const double perInch = unit == kResolutionUnitCentimetre ? 2.54 : 1.0;
        info.dpiX = rx * perInch;
        info.dpiY = ry * perInch;
        info.resolutionUnit =
            unit == kResolutionUnitCentimetre ? kResolutionUnitCentimetre : kResolutionUnitInch;
    }
}

bool holdsAlpha(const XGUID& container) {
    return container == GUID_ContainerFormatPng || container == GUID_ContainerFormatTiff ||
           container == GUID_ContainerFormatBmp;
}

int32_t encodeImage(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    // A fourth channel (alpha) into the formats that hold one.
    const bool alpha = image.channelCount() == 4 && holdsAlpha(options.container);
    // Alpha is not dropped silently: a four-channel image meant for JPEG gets kBadArgument. The
    // image is judged before the container, so a container without a writer gives kUnsupported
    // only for an image that passed.
    if (image.isEmpty() || (image.channelCount() != 3 && !alpha) ||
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
