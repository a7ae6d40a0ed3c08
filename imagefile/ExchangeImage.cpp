/*
 * Moves pixels between a shared-memory block and the program's own images. Both directions start
 * with checkBlock, which decodes the 24-byte header and proves that the rows it describes fill the
 * block exactly, so the row loops need no bounds tests of their own. Reading brings 16-bit samples
 * to full scale and then converts the colours; writing reverses the scale but expects the colours
 * converted already. The row loops run through runRowBands, and each call touches only the rows it
 * is given.
 */
#include "imagefile/ExchangeImage.h"

#include <algorithm>
#include <cstring>

#include "image/colour/XColorSpaceConverter.h"
#include "image/model/XPixelFormat.h"
#include "imagefile/ImageFileBands.h"

namespace {

// Six little-endian 32-bit fields at offsets 0 to 20. The payload count leaves out its own four
// bytes, so it is 20 for the other fields plus the pixel bytes, and the pixels start at offset 24.
struct BlockHeader {
    uint32_t payload;
    int32_t width, height, channels, bytesPerSample, stride;
};

// Builds the value byte by byte, so neither the alignment of the address nor the machine's byte
// order matters: 00 80 00 00 gives 32768.
uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// The header checks both directions share; the block's own payload size must agree with the header.
bool checkBlock(const NS_PSFILTER::ExchangeImage& block, BlockHeader& h) {
    if (!block.isOpen() || block.payloadSize() < 20)
        return false;
    h.payload = readU32(block.view());
    h.width = static_cast<int32_t>(readU32(block.view() + 4));
    h.height = static_cast<int32_t>(readU32(block.view() + 8));
    h.channels = static_cast<int32_t>(readU32(block.view() + 12));
    h.bytesPerSample = static_cast<int32_t>(readU32(block.view() + 16));
    h.stride = static_cast<int32_t>(readU32(block.view() + 20));
    // A stored value above the signed range turns negative in the casts and is refused here too.
    // The stride must be positive, so rows run top-down.
    if (h.width <= 0 || h.height <= 0 || h.stride <= 0)
        return false;
    if (h.channels != 1 && h.channels != 3)
        return false;
    if (h.bytesPerSample != 1 && h.bytesPerSample != 2)
        return false;
    if (uint64_t(h.payload) != block.payloadSize())
        return false;
    // Ties the row count to the real block size: 50 rows of stride 300 need 15000 bytes, hence a
    // payload of 15020. The 64-bit product of two positive 32-bit values cannot overflow.
    if (uint64_t(h.payload) - 20 != uint64_t(h.stride) * uint64_t(h.height))
        return false;
    // A row may be padded but not short: five pixels of three one-byte samples need 15 bytes, so a
    // stride of 16 passes and 14 fails.
    return uint64_t(h.stride) >= uint64_t(h.width) * uint64_t(h.channels) * uint64_t(h.bytesPerSample);
}

bool validImage(const XImageInfo& image) {
    if (image.isEmpty() || image.width() <= 0 || image.height() <= 0 || !image.pixels())
        return false;
    const uint64_t ch = image.channelCount(), bpc = image.bytesPerChannel();
    if ((ch != 1 && ch != 3 && ch != 4) || bpc == 0)
        return false;
    // The stride of an image may be negative, so its magnitude is compared with the bytes a row
    // needs.
    return uint64_t(std::llabs(image.stride())) >= ch * bpc * uint64_t(image.width());
}

__XPixelFormat blockFormat(const BlockHeader& h) {
    if (h.channels == 1)
        return h.bytesPerSample == 2 ? XPixelFormats::Grey16 : XPixelFormats::Grey8;
    return h.bytesPerSample == 2 ? XPixelFormats::BGR16 : XPixelFormats::BGR8;
}

} // namespace

bool readExchangeImage(XImage& destination, bool sixteenBit, const XColorSpace& destinationSpace,
                       const NS_PSFILTER::ExchangeImage& block, const XColorSpace& hostSpace) {
    BlockHeader h;
    if (!checkBlock(block, h) || destinationSpace.isEmpty() || hostSpace.isEmpty())
        return false;
    XColorSpaceConverter converter = XColorSpaceConverter::get(hostSpace, destinationSpace, false);
    XImage out({h.width, h.height}, sixteenBit ? XPixelFormats::BGR16 : XPixelFormats::BGR8);
    if (out.isEmpty())
        return false;
    uint8_t* pixels = block.view() + 24;
    XImageInfo view({h.width, h.height}, blockFormat(h), h.stride, pixels);
    if (view.isEmpty())
        return false;
    // Samples of 8 bits have no special host scale, so they are converted straight out of the
    // shared memory. The destination is assigned only after success, so a failure leaves its old
    // image in place.
    if (h.bytesPerSample == 1) {
        if (!view.convertWithConverter(out, converter))
            return false;
        destination = std::move(out);
        return true;
    }
    // The 16-bit samples are rescaled into a copy, which leaves the shared block unmodified.
    XImage working({h.width, h.height}, blockFormat(h));
    if (working.isEmpty())
        return false;
    const int64_t samples = int64_t(h.width) * h.channels;
    bool ok = ImageFile::detail::runRowBands(
        "exchange image in", h.width, h.height, [&](int64_t r0, int64_t r1, uint64_t) {
            for (int64_t y = r0; y < r1; ++y) {
                const uint8_t* src = pixels + y * h.stride;
                uint16_t* dst = reinterpret_cast<uint16_t*>(working.pixelAddress(0, y));
                for (int64_t i = 0; i < samples; ++i) {
                    uint16_t v;
                    // Copied rather than read through a pointer, because an odd stride would
                    // misalign every second row. Doubling maps 16384 to 32768 and 32767 to 65534;
                    // the cap then takes 32768 to 65535.
                    std::memcpy(&v, src + 2 * i, 2);
                    // White is 32768 on the host scale; anything above it is out of range and saturates.
                    dst[i] = v >= 32768 ? 65535 : static_cast<uint16_t>(v * 2);
                }
            }
        });
    if (!ok || !working.convertWithConverter(out, converter))
        return false;
    destination = std::move(out);
    return true;
}

bool writeExchangeImage(const NS_PSFILTER::ExchangeImage& block, const XImageInfo& a, const XImageInfo& b,
                        const XImageInfo& c) {
    BlockHeader h;
    if (!checkBlock(block, h) || !validImage(a) || !validImage(b) || !validImage(c))
        return false;
    for (const XImageInfo* img : {&a, &b, &c})
        if (img->width() != h.width || img->height() != h.height)
            return false;
    if (c.channelCount() != uint64_t(h.channels) || c.bytesPerChannel() != uint64_t(h.bytesPerSample))
        return false;
    // One pixel step and one byte comparison serve both images, so their formats must be
    // identical.
    if (a.pixelFormat() != b.pixelFormat())
        return false;
    // Sameness is judged by the pixel address. Without this case, comparing a buffer with itself
    // would find no difference and nothing would be written.
    const bool everyPixel = a.pixels() == b.pixels();
    const uint64_t abChannels = a.channelCount(), abBytes = a.bytesPerChannel();
    // Only the colour channels are compared, so a pixel whose fourth channel alone differs counts
    // as unchanged.
    const uint64_t compare = abChannels > 1 ? 3 : 1;
    const int channels = h.channels;
    uint8_t* pixels = block.view() + 24;
    return ImageFile::detail::runRowBands(
        "exchange image out", h.width, h.height, [&](int64_t r0, int64_t r1, uint64_t) {
            for (int64_t y = r0; y < r1; ++y) {
                const uint8_t* pa = a.pixelAddress(0, y);
                const uint8_t* pb = b.pixelAddress(0, y);
                const uint8_t* pc = c.pixelAddress(0, y);
                uint8_t* out = pixels + y * h.stride;
                for (int64_t x = 0; x < h.width; ++x) {
                    const uint8_t* sa = pa + x * abChannels * abBytes;
                    const uint8_t* sb = pb + x * abChannels * abBytes;
                    // A skipped pixel keeps whatever the block already holds there.
                    if (!everyPixel && std::memcmp(sa, sb, compare * abBytes) == 0)
                        continue;
                    for (int k = 0; k < channels; ++k) {
                        int from = channels == 3 ? 2 - k : 0; // C's B,G,R become the host's R,G,B
                        if (h.bytesPerSample == 2) {
                            uint16_t v;
                            std::memcpy(&v, pc + (x * channels + from) * 2, 2);
                            // The inverse of the doubling on the way in: 40000 becomes 20000.
                            // White needs its own case, since 65535 shifted right gives 32767, one
                            // short of the host's 32768.
                            uint16_t host = v == 65535 ? 32768 : static_cast<uint16_t>(v >> 1);
                            std::memcpy(out + (x * channels + k) * 2, &host, 2);
                        } else {
                            out[x * channels + k] = pc[x * channels + from];
                        }
                    }
                }
            }
        });
}
