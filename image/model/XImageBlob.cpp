// The image blob: a 32-byte header ("XBMP", width, height, format, stride)
// followed by the rows in memory order. Blobs arrive from other processes, so
// every size read from a header is checked without overflow before use.
#include <cstring>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XImageObj.h"

namespace image_detail {
namespace {
constexpr uint32_t kBlobMagic = 0x504D4258; // "XBMP"
constexpr uint64_t kBlobHeaderBytes = kImageBlobHeaderBytes;

template <typename T> void storeLE(uint8_t* at, T value) {
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}
template <typename T> T loadLE(const uint8_t* at) {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(v);
}

/// Blob row size for the geometry, or 0 when the alignment is refused or the size overflows.
uint64_t blobRowBytes(uint64_t bytesPerPixel, int64_t width, int64_t alignment, bool padLast) {
    if (alignment <= 0 || alignment % 4 != 0 || width <= 0 || bytesPerPixel == 0)
        return 0;
    const uint64_t a = static_cast<uint64_t>(alignment);
    uint64_t row = 0;
    if (__builtin_mul_overflow(bytesPerPixel, static_cast<uint64_t>(width - 1), &row))
        return 0;
    const uint64_t last = (padLast && a >= bytesPerPixel) ? a : bytesPerPixel;
    if (__builtin_add_overflow(row, last + (a - 1), &row))
        return 0;
    row -= row % a;
    return row;
}
} // namespace
} // namespace image_detail

using namespace image_detail;

uint64_t XImageInfo::serializedSize(int64_t alignment, bool padLast) const {
    if (!_obj)
        return 0;
    const uint64_t row = blobRowBytes(_obj->bytesPerPixel, _obj->width, alignment, padLast);
    if (row == 0 || row > static_cast<uint64_t>(INT64_MAX))
        return 0;
    uint64_t size = 0;
    if (__builtin_mul_overflow(row, static_cast<uint64_t>(_obj->height), &size))
        return 0;
    if (__builtin_add_overflow(size, kBlobHeaderBytes, &size))
        return 0;
    return size;
}

bool XImageInfo::serializePieces(int64_t alignment, bool padLast, const XImageBlobPiece& piece) const {
    const uint64_t size = serializedSize(alignment, padLast);
    if (size == 0 || !piece)
        return false;
    const uint64_t row = blobRowBytes(_obj->bytesPerPixel, _obj->width, alignment, padLast);
    uint8_t header[kBlobHeaderBytes] = {};
    storeLE<uint32_t>(header + 0, kBlobMagic);
    storeLE<int64_t>(header + 4, _obj->width);
    storeLE<int64_t>(header + 12, _obj->height);
    storeLE<uint32_t>(header + 20, _obj->format);
    storeLE<int64_t>(header + 24, _obj->stride < 0 ? -static_cast<int64_t>(row) : static_cast<int64_t>(row));
    if (!piece(header, kBlobHeaderBytes))
        return false;
    const uint64_t pixelBytes = _obj->bytesPerPixel * static_cast<uint64_t>(_obj->width);
    const uint64_t step = static_cast<uint64_t>(_obj->stride < 0 ? -_obj->stride : _obj->stride);
    const std::vector<uint8_t> padding(row - pixelBytes, 0);
    for (int64_t k = 0; k < _obj->height; ++k)
        if (!piece(_obj->pixels + k * step, pixelBytes) ||
            (!padding.empty() && !piece(padding.data(), padding.size())))
            return false;
    return true;
}

uint64_t XImageInfo::serialize(void* buffer, uint64_t capacity, int64_t alignment, bool padLast) const {
    if (!_obj || !buffer)
        return 0;
    const uint64_t size = serializedSize(alignment, padLast);
    if (size == 0 || capacity < size)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    serializePieces(alignment, padLast, [&out](const void* bytes, uint64_t length) {
        std::memcpy(out, bytes, length);
        out += length;
        return true;
    });
    return size;
}

namespace image_detail {
namespace {
/// The checked header of a blob: geometry, format, stride and the bytes its rows take.
struct BlobHeader {
    int64_t width = 0, height = 0, stride = 0;
    __XPixelFormat format = 0;
    uint64_t step = 0, pixelBytes = 0;
};

/// Checks the header against the buffer: magic, positive size, valid format, a non-zero stride
/// that holds a row, and 32 + |stride| x height within the byte count, every product without
/// overflow. Reports the bytes used once the rows are known to fit.
bool readBlobHeader(const uint8_t* in, uint64_t byteCount, uint64_t* bytesUsed, BlobHeader& h) {
    if (!in || byteCount < kBlobHeaderBytes) {
        logMessage(XLogLevel::error, "", "Image blob missing or shorter than its header");
        return false;
    }
    const uint32_t magic = loadLE<uint32_t>(in + 0);
    h.width = loadLE<int64_t>(in + 4);
    h.height = loadLE<int64_t>(in + 12);
    h.format = loadLE<uint32_t>(in + 20);
    h.stride = loadLE<int64_t>(in + 24);
    if (magic != kBlobMagic || h.width <= 0 || h.height <= 0 || !isPixelFormatValid(h.format) ||
        h.stride == 0 || h.stride == INT64_MIN) {
        logMessage(XLogLevel::error, "", "Image blob header refused");
        return false;
    }
    h.step = static_cast<uint64_t>(h.stride < 0 ? -h.stride : h.stride);
    uint64_t needed = 0;
    if (__builtin_mul_overflow(h.step, static_cast<uint64_t>(h.height), &needed) ||
        __builtin_add_overflow(needed, kBlobHeaderBytes, &needed) || needed > byteCount) {
        logMessage(XLogLevel::error, "", "Image blob of %llu bytes is shorter than its rows",
                   static_cast<unsigned long long>(byteCount));
        return false;
    }
    if (bytesUsed)
        *bytesUsed = needed;
    if (__builtin_mul_overflow(uint64_t{pixelFormatBytesPerPixel(h.format)}, static_cast<uint64_t>(h.width),
                               &h.pixelBytes) ||
        h.step < h.pixelBytes) {
        logMessage(XLogLevel::error, "", "Image blob stride is shorter than a row");
        return false;
    }
    return true;
}
} // namespace
} // namespace image_detail

XImage::XImage(const void* blob, uint64_t byteCount, uint64_t* bytesUsed) {
    const auto* in = static_cast<const uint8_t*>(blob);
    BlobHeader h;
    if (!readBlobHeader(in, byteCount, bytesUsed, h))
        return;
    XImage image(__XSizeI{h.width, h.height}, h.format, h.stride < 0);
    if (image.isEmpty())
        return;
    // Rows go across in memory order, so a bottom-up blob becomes a bottom-up image.
    const uint64_t imageStep = static_cast<uint64_t>(image.stride() < 0 ? -image.stride() : image.stride());
    for (int64_t k = 0; k < h.height; ++k)
        std::memcpy(image.pixels() + k * imageStep, in + kBlobHeaderBytes + k * h.step, h.pixelBytes);
    *this = std::move(image);
}

XImageInfo wrapImageBlob(void* blob, uint64_t byteCount, uint64_t* bytesUsed) {
    auto* in = static_cast<uint8_t*>(blob);
    BlobHeader h;
    if (!readBlobHeader(in, byteCount, bytesUsed, h))
        return {};
    return XImageInfo(__XSizeI{h.width, h.height}, h.format, h.stride, in + kBlobHeaderBytes);
}
