/*
 * Writes an image as an uncompressed BMP file in one pass, the header first and then the rows from
 * the bottom of the picture up, through a single reused row buffer. Sizes the format cannot hold
 * are refused before the file is opened, so such a call leaves an existing file untouched.
 */
#include <cmath>

#include "foundation/system/XFileUtils.h"
#include "imagefile/codec/bmp_pvt.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile::Codec {

using namespace bmp_pvt;

int32_t writeBmp(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    // A fourth channel (alpha) makes a 32-bit file whose version 4 header gives the channels' masks.
    const bool alpha = image.channelCount() == 4;
    const uint32_t headerSize = alpha ? kV4HeaderSize : kInfoHeaderSize;
    const uint64_t stored = rowBytes(w, alpha ? 32 : 24);
    const uint64_t total = kFileHeaderSize + headerSize + stored * h;
    // The header stores the file size in 32 bits. A picture of 40000 x 40000 at 24 bits needs
    // about 4.8 billion bytes and is refused.
    if (total > 0xFFFFFFFFull || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return kBadArgument;
    XFILE file = openXFILE(XString::fromUTF8(path), "wb");
    if (!file)
        return kNotAccessible;
    // The remaining bytes start at zero, and fields not set below rely on that, such as the
    // compression of a 24-bit file.
    uint8_t header[kFileHeaderSize + kV4HeaderSize] = {'B', 'M'};
    put32(header + 2, static_cast<uint32_t>(total));
    put32(header + 10, static_cast<uint32_t>(kFileHeaderSize + headerSize));
    uint8_t* info = header + kFileHeaderSize;
    put32(info, headerSize);
    put32(info + 4, w);
    put32(info + 8, h); // positive: rows stored bottom first, which every reader accepts
    put16(info + 12, 1);
    put16(info + 14, alpha ? 32 : 24);
    put32(info + 20, static_cast<uint32_t>(stored * h));
    if (alpha) {
        put32(info + 16, kBitFields);
        put32(info + 40, 0x00FF0000); // B,G,R,A bytes
        put32(info + 44, 0x0000FF00);
        put32(info + 48, 0x000000FF);
        put32(info + 52, 0xFF000000);
        put32(info + 56, 0x73524742); // "sRGB"
    }
    // Dots per inch become whole pixels per metre: 96 / 0.0254 rounds to 3780. Without a positive
    // dpi the fields hold 0.
    auto ppm = static_cast<uint32_t>(options.dpi > 0 ? std::lround(options.dpi / 0.0254) : 0);
    put32(info + 24, ppm);
    put32(info + 28, ppm);
    if (fwrite(header, 1, kFileHeaderSize + headerSize, file.get()) != kFileHeaderSize + headerSize)
        return kWriteFailed;
    std::vector<uint8_t> row(static_cast<size_t>(stored), 0);
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* src = image.pixelAddress(0, h - 1 - i);
        // A 16-bit image is written as 8 bits: the 24-bit form is the one every reader takes.
        packRow8(src, static_cast<uint32_t>(image.bytesPerChannel()), row.data(), w, false,
                 static_cast<uint32_t>(image.channelCount()));
        if (fwrite(row.data(), 1, row.size(), file.get()) != row.size())
            return kWriteFailed;
    }
    // Buffered bytes may be written out only here, so a full disk can still be reported as a
    // failure.
    if (fflush(file.get()) != 0)
        return kWriteFailed;
    return kSuccess;
}

} // namespace ImageFile::Codec
