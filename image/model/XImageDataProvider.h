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

/// Large pixel buffers freed by images are kept, so a render's work images (and the next photo's) do not
/// pay for fresh pages each time. A request takes the smallest kept run of pages that holds it (the rest of
/// the run stays kept); when none does, the kept runs are moved together under the new buffer (their page
/// tables move, nothing is copied) and only the remainder is fresh memory, so keeping never raises the
/// peak. Fresh memory is asked for in whole huge pages.
namespace image_buffer_pool {
/// Buffers of at least this many bytes are kept.
constexpr uint64_t kMinimumBytes = uint64_t{1} << 22;
/// At most this many bytes are kept (unless a ScopedBatchKeeping sets another limit).
constexpr uint64_t kMaximumKeptBytes = uint64_t{1} << 31;
/// A 32-byte aligned buffer of `bytes` (a multiple of 32; contents not cleared), or null.
void* take(uint64_t bytes);
/// As `take`, but of fresh pages only, none kept: for a buffer written much later, whose pages should
/// not be resident meanwhile (kept pages are, and the steps in between would fault fresh ones instead).
void* takeFresh(uint64_t bytes);
/// Gives a buffer of `bytes` (as asked of `take`) back (null is ignored).
void give(void* buffer, uint64_t bytes);
/// Frees every kept buffer; answers the bytes freed.
uint64_t release();
/// Bytes kept now (whole huge pages).
uint64_t keptBytes();
/// The most bytes kept now (kMaximumKeptBytes unless a ScopedBatchKeeping says otherwise).
uint64_t keptLimit();

/// While alive, the pool serves a batch of photos, whose buffers are freed by one photo and asked for
/// again by the next: at most `keptLimit` bytes stay kept (those beyond it go back to the system at once).
/// When the last scope ends (the batch is over or was stopped), the limit before it holds again and every
/// kept buffer goes back to the system. A scope that ends inside another brings back the limit from before
/// it.
class ScopedBatchKeeping {
public:
    explicit ScopedBatchKeeping(uint64_t keptLimit);
    ~ScopedBatchKeeping();
    ScopedBatchKeeping(const ScopedBatchKeeping&) = delete;
    ScopedBatchKeeping& operator=(const ScopedBatchKeeping&) = delete;

private:
    uint64_t _previousLimit;
};

/// From now on every buffer taken (of any size, kept or fresh) is filled with `byte` before it is handed
/// out; a negative value stops it. Tests use it to show that no reader of an image depends on what its
/// memory held before (old pixels of a kept buffer, or the zeros of fresh pages).
void fillTakenBuffers(int byte);
} // namespace image_buffer_pool

/// Provider of 32-byte aligned buffers whose rows leave room for a 32-byte load at any pixel.
class XImageSimdAlignedDataProvider final : public IXImageDataProvider {
public:
    /// With `freshPages`, large buffers are of fresh pages (image_buffer_pool::takeFresh).
    explicit XImageSimdAlignedDataProvider(bool freshPages = false) : _freshPages(freshPages) {}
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
    bool _freshPages = false;
    uint64_t _allocatedBytes = 0;
    uint64_t _requestedBytes = 0;
    void* _buffer = nullptr;
    int64_t _rowStride = 0;
};
