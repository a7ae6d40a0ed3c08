#pragma once
// Pixel buffers of owning images.

#include <cstdint>

#include "foundation/geometry/XGeometry.h"

/// Source of the pixel buffer of an owning image; destroying it frees the buffer.
class IXImageDataProvider {
public:
    virtual ~IXImageDataProvider() = default;
    /// Alignment of buffers and strides in bytes.
    virtual uint64_t alignment() const = 0;
    /// Row stride for the bytes per pixel and the width; 0 when it cannot be represented.
    virtual int64_t rowBytes(uint64_t bytesPerPixel, int64_t width) const = 0;
    /// A buffer for the size (contents not cleared), or null on failure.
    virtual void* allocate(uint64_t bytesPerPixel, const __XSizeI& size) = 0;
    /// Row stride of the last allocation.
    virtual int64_t rowStride() const = 0;
    /// Buffer of the last allocation.
    virtual void* data() const = 0;
};

/// Provider of 32-byte aligned buffers whose rows leave room for a 32-byte load at any pixel.
class XImageSimdAlignedDataProvider final : public IXImageDataProvider {
public:
    XImageSimdAlignedDataProvider() = default;
    ~XImageSimdAlignedDataProvider() override;
    XImageSimdAlignedDataProvider(const XImageSimdAlignedDataProvider&) = delete;
    XImageSimdAlignedDataProvider& operator=(const XImageSimdAlignedDataProvider&) = delete;

    uint64_t alignment() const override { return 32; }
    /// (bytes per pixel x (width - 1) + 32) rounded up to a multiple of 32.
    int64_t rowBytes(uint64_t bytesPerPixel, int64_t width) const override;
    /// stride x height rounded up to 32 bytes; the same byte count again keeps the buffer.
    void* allocate(uint64_t bytesPerPixel, const __XSizeI& size) override;
    int64_t rowStride() const override { return _rowStride; }
    void* data() const override { return _buffer; }

private:
    uint64_t _allocatedBytes = 0;
    uint64_t _requestedBytes = 0;
    void* _buffer = nullptr;
    int64_t _rowStride = 0;
};
