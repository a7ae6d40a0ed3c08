#include <cmath>

#include "foundation/system/XFileUtils.h"
#include "imagefile/codec/bmp_pvt.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile::Codec {

using namespace bmp_pvt;

int32_t writeBmp(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    const uint64_t stored = rowBytes(w, 24);
    const uint64_t total = kFileHeaderSize + kInfoHeaderSize + stored * h;
    if (total > 0xFFFFFFFFull || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return kBadArgument;
    XFILE file = openXFILE(XString::fromUTF8(path), "wb");
    if (!file)
        return kNotAccessible;
    uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {'B', 'M'};
    put32(header + 2, static_cast<uint32_t>(total));
    put32(header + 10, kFileHeaderSize + kInfoHeaderSize);
    uint8_t* info = header + kFileHeaderSize;
    put32(info, kInfoHeaderSize);
    put32(info + 4, w);
    put32(info + 8, h); // positive: rows stored bottom first, which every reader accepts
    put16(info + 12, 1);
    put16(info + 14, 24);
    put32(info + 20, static_cast<uint32_t>(stored * h));
    auto ppm = static_cast<uint32_t>(options.dpi > 0 ? std::lround(options.dpi / 0.0254) : 0);
    put32(info + 24, ppm);
    put32(info + 28, ppm);
    if (fwrite(header, 1, sizeof header, file.get()) != sizeof header)
        return kWriteFailed;
    std::vector<uint8_t> row(static_cast<size_t>(stored), 0);
    for (uint32_t i = 0; i < h; ++i) {
        const uint8_t* src = image.pixelAddress(0, h - 1 - i);
        // A 16-bit image is written as 8 bits: the 24-bit form is the one every reader takes.
        packRow8(src, static_cast<uint32_t>(image.bytesPerChannel()), row.data(), w, false);
        if (fwrite(row.data(), 1, row.size(), file.get()) != row.size())
            return kWriteFailed;
    }
    if (fflush(file.get()) != 0)
        return kWriteFailed;
    return kSuccess;
}

} // namespace ImageFile::Codec
