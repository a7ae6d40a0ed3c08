/*
 * Reads binary PPM files into three-channel 8-bit images, either straight from a path or from
 * bytes in memory through the codec interface. Both routes meet in readPPMBytes, which has
 * readPPMHeader check the header and the exact sample count before it allocates the image and
 * copies the samples. The path loaders first test the two magic bytes, then read the whole file
 * into memory, and fill the caller's record only once the pixels are decoded, apart from the file
 * time. The scaled loader runs the full load first and reduces its result. Status codes pass up
 * unchanged, with zero meaning success.
 */
#include "imagefile/PpmReader.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/operators/XImageOperatorScaling.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/ImageFileBands.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/codec_pvt.h"

namespace ImageFile {

namespace {

/// A cursor over the header that never steps past the end of the bytes.
struct HeaderScan {
    const uint8_t* data;
    size_t size;
    // Next unread byte. After a successful field it lies just past the terminator, so after the
    // last field it marks where the samples may begin.
    size_t pos;

    bool atEnd() const { return pos >= size; }

    /// Skips comment lines: a "#" line and every "#" line right after it. False when the end of the
    /// file comes first.
    bool skipComments() {
        while (pos < size && data[pos] == '#') {
            while (pos < size && data[pos] != '\n')
                ++pos;
            if (pos >= size)
                return false;
            ++pos; // past the line feed
        }
        return pos < size;
    }

    /// One decimal field of at most ten bytes ending at a single white-space byte. Leading blanks
    /// are skipped; a sign, a field without digits or without its terminator is refused.
    bool field(uint32_t& value) {
        // The ten bytes count leading blanks and the terminator too, so at most nine digits get
        // through and an accepted value is below 1,000,000,000.
        size_t start = pos, limit = std::min(size, pos + 10);
        while (pos < limit && (data[pos] == ' ' || data[pos] == '\t'))
            ++pos;
        uint64_t v = 0;
        size_t digits = 0;
        while (pos < limit && data[pos] >= '0' && data[pos] <= '9') {
            v = v * 10 + (data[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || v > 0xFFFFFFFFu || pos >= size)
            return false;
        uint8_t end = data[pos];
        if (end != ' ' && end != '\n' && end != '\r' && end != '\t')
            return false;
        // Ten bytes used up before the terminator make the field too long, even if a valid
        // terminator follows.
        if (pos - start >= 10)
            return false;
        ++pos;
        value = static_cast<uint32_t>(v);
        return true;
    }
};

// On failure, opened tells a file that could not be opened from one that could not be measured,
// held or read; readPPM returns a different code for each.
bool readWholeFile(const XString& path, std::vector<uint8_t>& bytes, bool& opened) {
    opened = false;
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return false;
    opened = true;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    long length = ok ? std::ftell(f) : -1;
    ok = ok && length >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            bytes.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            // Caught here rather than passed on, so that the fclose below still runs.
            ok = false;
        }
    }
    // An empty file counts as read; the header check then refuses it for its size.
    ok = ok && (length == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
    return ok;
}

/// The header of a binary PPM: its sides and where the samples begin. 4 (kUnsupported) for anything
/// the reader does not accept.
int32_t readPPMHeader(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height, size_t& samples) {
    if (!data || size < 3 || data[0] != 'P' || data[1] != '6')
        return kUnsupported;
    HeaderScan scan{data, size, 3};
    uint32_t maxval = 0;
    if (scan.atEnd() || !scan.skipComments())
        return kUnsupported;
    // Each field consumes its terminator, so a comment may start right after it. For "P6", a line
    // feed, "# x", a line feed, "4 2", a line feed, "255" and a line feed, the scan goes from 3 to
    // 7 past the comment and ends at 15. The samples then need 4 x 2 x 3 = 24 bytes, a file of 39.
    if (!scan.field(width) || !scan.skipComments() || !scan.field(height) || !scan.skipComments() ||
        !scan.field(maxval))
        return kUnsupported;
    if (maxval != 255 || width == 0 || height == 0)
        return kUnsupported;
    if (!scan.atEnd() && data[scan.pos] == '#' && !scan.skipComments())
        return kUnsupported;
    // 64-bit product: a 32-bit one wraps for hostile sizes and would let a short file through.
    const uint64_t need = uint64_t(width) * uint64_t(height) * 3u;
    // Equality refuses trailing bytes as well as missing ones, and it is what keeps the copy loop
    // in readPPMBytes inside the buffer.
    if (need != uint64_t(size - scan.pos))
        return kUnsupported;
    if (width > Codec::kMaxDimension || height > Codec::kMaxDimension)
        return kUnsupported;
    samples = scan.pos;
    return kSuccess;
}

} // namespace

bool startsWithP6(const XString& path) {
    FILE* f = std::fopen(path.utf8(), "rb");
    if (!f)
        return false;
    char head[2] = {0, 0};
    bool ok = std::fread(head, 1, 2, f) == 2 && head[0] == 'P' && head[1] == '6';
    std::fclose(f);
    return ok;
}

int32_t readPPMBytes(const uint8_t* data, size_t size, XImage& image, int32_t channelOrder) {
    // Cleared before parsing, so a refused header does not leave the previous picture in place.
    clearImage(image);
    uint32_t width = 0, height = 0;
    size_t samples = 0;
    if (int32_t c = readPPMHeader(data, size, width, height, samples))
        return c;
    if (!allocateImage(image, static_cast<int32_t>(width), static_cast<int32_t>(height), 3, 1))
        return kOutOfMemory;
    const uint8_t* src = data + samples;
    // Order 1 swaps the outer samples: file bytes 10, 20, 30 are stored as 30, 20, 10. Any other
    // value keeps the file's order.
    const int first = channelOrder == 1 ? 2 : 0, last = channelOrder == 1 ? 0 : 2;
    for (uint32_t y = 0; y < height; ++y) {
        // The row address is fetched anew for each line, while src runs straight on because the
        // file's rows have no padding between them.
        uint8_t* row = image.pixelAddress(0, y);
        for (uint32_t x = 0; x < width; ++x, src += 3, row += 3) {
            row[0] = src[first];
            row[1] = src[1];
            row[2] = src[last];
        }
    }
    return kSuccess;
}

int32_t readPPM(const XString& path, XImage& image, int32_t channelOrder) {
    // Tested before the image is cleared, so a file without the magic leaves the caller's image
    // untouched.
    if (!startsWithP6(path))
        return kUnsupported;
    clearImage(image);
    std::vector<uint8_t> bytes;
    bool opened = false;
    if (!readWholeFile(path, bytes, opened))
        return opened ? kUnsupported : kInternalFailure;
    return readPPMBytes(bytes.data(), bytes.size(), image, channelOrder);
}

int32_t LoadPpmImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder) {
    record.reset();
    clearImage(image);
    if (path.length() == 0 || !startsWithP6(path))
        return kUnsupported;
    if (access(path.utf8(), R_OK) != 0)
        return kNotAccessible;
    if (!getFileWriteTime(record.fileTime, path))
        return kNotAccessible;
    if (int32_t c = readPPM(path, image, channelOrder))
        return c;
    record.containerFormat = PPM_CONTAINER_ID;
    record.pixelFormat = channelOrder == 1 ? Codec::PixelLayout::bgr24 : Codec::PixelLayout::rgb24;
    record.hasAlpha = 0;
    record.filePath = path;
    record.colorSpace = XColorSpace::builtIn(0);
    record.width = static_cast<int32_t>(image.width());
    record.height = static_cast<int32_t>(image.height());
    return kSuccess;
}

int32_t LoadPpmImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                           const int64_t maxSize[2]) {
    XImage full;
    if (int32_t c = LoadPpmImage(record, full, path, channelOrder)) {
        clearImage(image);
        return c;
    }
    // Limits below 16, zero and negative ones included, become 16; a null maxSize means 16 x 16.
    const int64_t maxW = std::max<int64_t>(maxSize ? maxSize[0] : 16, 16);
    const int64_t maxH = std::max<int64_t>(maxSize ? maxSize[1] : 16, 16);
    int64_t w, h;
    detail::fitSize(full.width(), full.height(), maxW, maxH, w, h);
    if (w != full.width() || h != full.height()) {
        XImage scaled(__XSizeI{w, h}, full.pixelFormat());
        if (scaled.isEmpty() || !full.scaleTo(scaled, scalingMethodForQuality(5)))
            return kInternalFailure;
        image = std::move(scaled);
    } else {
        image = std::move(full);
    }
    // LoadPpmImage stored the full size, so the record must be brought into line with the image
    // returned.
    record.width = static_cast<int32_t>(image.width());
    record.height = static_cast<int32_t>(image.height());
    return kSuccess;
}

namespace Codec {
namespace {
bool sniffPpm(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'P' && data[1] == '6';
}

// Applies the full header check, sample count included, so data must hold the entire file; a
// leading part of it is refused.
int32_t probePpm(const uint8_t* data, size_t size, FrameInfo& info) {
    size_t samples = 0;
    if (int32_t c = readPPMHeader(data, size, info.width, info.height, samples))
        return c;
    info.layout = PixelLayout::bgr24;
    return kSuccess;
}

int32_t decodePpm(const uint8_t* data, size_t size, bool preferBGR, unsigned, XImage& image) {
    return readPPMBytes(data, size, image, preferBGR ? 1 : 0);
}
} // namespace

std::unique_ptr<Decoder> makePpmDecoder() {
    return std::make_unique<WholeImageDecoder>(PPM_CONTAINER_ID, sniffPpm, probePpm, decodePpm);
}
} // namespace Codec

} // namespace ImageFile
