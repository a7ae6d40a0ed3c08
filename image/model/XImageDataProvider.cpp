#include "image/model/XImageDataProvider.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBuffers = false; // a kept buffer would hide a use after free
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kKeepBuffers = false;
#else
constexpr bool kKeepBuffers = true;
#endif
#else
constexpr bool kKeepBuffers = true;
#endif

constexpr uint64_t kHugePage = uint64_t{1} << 21;

/// A run of whole huge pages of the process's own mappings, at a huge-page boundary.
struct PoolRange {
    char* start;
    uint64_t bytes;
};

struct Pool {
    std::mutex mutex;
    std::vector<PoolRange> kept;
    uint64_t keptBytes = 0;
    uint64_t limit = image_buffer_pool::kMaximumKeptBytes;
    int batches = 0;                                                     ///< ScopedBatchKeeping scopes alive
    uint64_t limitOutsideBatches = image_buffer_pool::kMaximumKeptBytes; ///< the limit before the first
};

Pool& pool() {
    static Pool* p = new Pool; // never destroyed: images may be freed during static destruction
    return *p;
}

/// The byte every taken buffer is filled with, or -1 (see image_buffer_pool::fillTakenBuffers).
std::atomic<int> takenFill{-1};

void* filledWhenAsked(void* buffer, uint64_t bytes) {
    const int fill = takenFill.load(std::memory_order_relaxed);
    if (buffer && fill >= 0)
        std::memset(buffer, fill, bytes);
    return buffer;
}

bool isPooledSize(uint64_t bytes) {
    return kKeepBuffers && bytes >= image_buffer_pool::kMinimumBytes;
}

uint64_t hugePageBytes(uint64_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

/// Fresh address space of `bytes` (whole huge pages) at a huge-page boundary, asked for huge pages: one
/// fault maps 2 MB instead of 4 KB where the system grants them on request. Nothing is touched yet.
char* mapPoolRange(uint64_t bytes) {
    void* raw =
        ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (begin + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    if (aligned > begin)
        ::munmap(raw, aligned - begin);
    const uintptr_t end = begin + bytes + kHugePage;
    if (end > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

void unmapPoolRanges(const std::vector<PoolRange>& ranges) {
    for (const PoolRange& k : ranges)
        ::munmap(k.start, k.bytes);
}

/// Keeps the range while the pool has room, else gives it back to the system.
void keepPoolRange(const PoolRange& range) {
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.keptBytes + range.bytes <= p.limit) {
            p.kept.push_back(range);
            p.keptBytes += range.bytes;
            return;
        }
    }
    ::munmap(range.start, range.bytes);
}

/// `image_buffer_pool::take` without the fill.
void* takeKept(uint64_t bytes) {
    if (!isPooledSize(bytes))
        return std::aligned_alloc(32, bytes);
    const uint64_t capacity = hugePageBytes(bytes);
    std::vector<PoolRange> moving; // kept pages to move under the new buffer, front to back
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        // The smallest kept range that holds the request serves it as it is; what it has beyond the
        // request stays kept.
        size_t best = p.kept.size();
        for (size_t i = 0; i < p.kept.size(); ++i)
            if (p.kept[i].bytes >= capacity &&
                (best == p.kept.size() || p.kept[i].bytes < p.kept[best].bytes))
                best = i;
        if (best < p.kept.size()) {
            PoolRange& r = p.kept[best];
            char* buffer = r.start;
            if (r.bytes > capacity) {
                r.start += capacity;
                r.bytes -= capacity;
            } else {
                r = p.kept.back();
                p.kept.pop_back();
            }
            p.keptBytes -= capacity;
            return buffer;
        }
        // No range is large enough: the new buffer is put together from every kept range (largest
        // first), and only the rest of it is fresh memory. So no kept page waits while fresh ones are
        // faulted in, and keeping never raises the peak.
        std::sort(p.kept.begin(), p.kept.end(),
                  [](const PoolRange& a, const PoolRange& b) { return a.bytes > b.bytes; });
        moving.swap(p.kept);
        p.keptBytes = 0;
    }
    char* buffer = mapPoolRange(capacity);
    if (!buffer) {
        unmapPoolRanges(moving);
        return nullptr;
    }
    // The page tables move, not the pages: nothing is copied or cleared. What the buffer does not need
    // of the last range moved stays kept.
    uint64_t filled = 0;
    std::vector<PoolRange> rest;
    for (const PoolRange& r : moving) {
        const uint64_t piece = std::min(r.bytes, capacity - filled);
        if (piece == 0) {
            rest.push_back(r);
            continue;
        }
        if (::mremap(r.start, piece, piece, MREMAP_MAYMOVE | MREMAP_FIXED, buffer + filled) == MAP_FAILED) {
            ::munmap(r.start, r.bytes);
            continue;
        }
        filled += piece;
        if (piece < r.bytes)
            rest.push_back({r.start + piece, r.bytes - piece});
    }
    for (const PoolRange& r : rest)
        keepPoolRange(r);
    return buffer;
}

} // namespace

void* image_buffer_pool::take(uint64_t bytes) {
    return filledWhenAsked(takeKept(bytes), bytes);
}

void* image_buffer_pool::takeFresh(uint64_t bytes) {
    if (!isPooledSize(bytes))
        return filledWhenAsked(std::aligned_alloc(32, bytes), bytes);
    return filledWhenAsked(mapPoolRange(hugePageBytes(bytes)), bytes);
}

void image_buffer_pool::give(void* buffer, uint64_t bytes) {
    if (!buffer)
        return;
    if (!isPooledSize(bytes)) {
        std::free(buffer);
        return;
    }
    keepPoolRange({static_cast<char*>(buffer), hugePageBytes(bytes)});
}

uint64_t image_buffer_pool::release() {
    std::vector<PoolRange> released;
    uint64_t bytes = 0;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        released.swap(p.kept);
        bytes = p.keptBytes;
        p.keptBytes = 0;
    }
    unmapPoolRanges(released);
    return bytes;
}

uint64_t image_buffer_pool::keptLimit() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.limit;
}

namespace {

/// Sets the pool's limit and gives back the kept ranges beyond it; answers the limit before.
uint64_t setKeptLimit(uint64_t limit) {
    std::vector<PoolRange> released;
    uint64_t previous = 0;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        previous = p.limit;
        p.limit = limit;
        while (p.keptBytes > p.limit) {
            released.push_back(p.kept.back());
            p.keptBytes -= p.kept.back().bytes;
            p.kept.pop_back();
        }
    }
    unmapPoolRanges(released);
    return previous;
}

} // namespace

image_buffer_pool::ScopedBatchKeeping::ScopedBatchKeeping(uint64_t keptLimit)
    : _previousLimit(setKeptLimit(keptLimit)) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.batches++ == 0)
        p.limitOutsideBatches = _previousLimit;
}

image_buffer_pool::ScopedBatchKeeping::~ScopedBatchKeeping() {
    uint64_t limit = _previousLimit;
    bool last = false;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        last = --p.batches == 0;
        // Scopes of two threads may end out of order: the limit outside every scope comes back all the same.
        if (last)
            limit = p.limitOutsideBatches;
    }
    setKeptLimit(limit);
    if (last)
        release();
}

void image_buffer_pool::fillTakenBuffers(int byte) {
    takenFill.store(byte < 0 ? -1 : (byte & 0xFF), std::memory_order_relaxed);
}

uint64_t image_buffer_pool::keptBytes() {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.keptBytes;
}

XImageSimdAlignedDataProvider::~XImageSimdAlignedDataProvider() {
    image_buffer_pool::give(_buffer, _allocatedBytes);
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
    image_buffer_pool::give(_buffer, _allocatedBytes);
    _buffer = nullptr;
    _allocatedBytes = 0;
    void* fresh = _freshPages ? image_buffer_pool::takeFresh(bytes) : image_buffer_pool::take(bytes);
    if (!fresh)
        return nullptr;
    _buffer = fresh;
    _allocatedBytes = bytes;
    _requestedBytes = bytes;
    _rowStride = stride;
    return _buffer;
}
