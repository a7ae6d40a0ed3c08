#include "image/model/XImageDataProvider.h"

#include <cstdlib>

XImageSimdAlignedDataProvider::~XImageSimdAlignedDataProvider() {
    std::free(_buffer);
}

int64_t XImageSimdAlignedDataProvider::rowBytes(uint64_t bytesPerPixel, int64_t width) const {
    if (width <= 0 || bytesPerPixel == 0)
        return 0;
    uint64_t row = 0;
    if (__builtin_mul_overflow(bytesPerPixel, static_cast<uint64_t>(width - 1), &row))
        return 0;
    if (__builtin_add_overflow(row, uint64_t{32 + 31}, &row))
        return 0;
    row &= ~uint64_t{31};
    if (row > static_cast<uint64_t>(INT64_MAX))
        return 0;
    return static_cast<int64_t>(row);
}

void* XImageSimdAlignedDataProvider::allocate(uint64_t bytesPerPixel, const __XSizeI& size) {
    if (size.height <= 0)
        return nullptr;
    const int64_t stride = rowBytes(bytesPerPixel, size.width);
    if (stride <= 0)
        return nullptr;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(stride), static_cast<uint64_t>(size.height), &bytes))
        return nullptr;
    if (__builtin_add_overflow(bytes, uint64_t{31}, &bytes))
        return nullptr;
    bytes &= ~uint64_t{31};
    if (_buffer && bytes == _allocatedBytes) {
        _requestedBytes = bytes;
        _rowStride = stride;
        return _buffer;
    }
    void* fresh = std::aligned_alloc(32, bytes);
    if (!fresh)
        return nullptr;
    std::free(_buffer);
    _buffer = fresh;
    _allocatedBytes = bytes;
    _requestedBytes = bytes;
    _rowStride = stride;
    return _buffer;
}
