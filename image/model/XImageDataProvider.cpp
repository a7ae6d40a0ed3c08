#include "image/model/XImageDataProvider.h"

#include <cstdlib>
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

struct KeptBuffer {
    void* buffer;
    uint64_t bytes; // whole huge pages
};

struct Pool {
    std::mutex mutex;
    std::vector<KeptBuffer> kept;
    uint64_t keptBytes = 0;
};

Pool& pool() {
    static Pool* p = new Pool; // never destroyed: images may be freed during static destruction
    return *p;
}

void freeAll(std::vector<KeptBuffer>& buffers) {
    for (const KeptBuffer& k : buffers)
        std::free(k.buffer);
}

} // namespace

void* image_buffer_pool::take(uint64_t bytes) {
    if (!kKeepBuffers || bytes < kMinimumBytes)
        return std::aligned_alloc(32, bytes);
    const uint64_t capacity = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    std::vector<KeptBuffer> released;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        // The smallest kept buffer that holds the request without wasting more than an eighth of it.
        size_t best = p.kept.size();
        for (size_t i = 0; i < p.kept.size(); ++i)
            if (p.kept[i].bytes >= capacity && p.kept[i].bytes - capacity <= capacity / 8 &&
                (best == p.kept.size() || p.kept[i].bytes < p.kept[best].bytes))
                best = i;
        if (best < p.kept.size()) {
            void* buffer = p.kept[best].buffer;
            p.keptBytes -= p.kept[best].bytes;
            p.kept[best] = p.kept.back();
            p.kept.pop_back();
            return buffer;
        }
        released.swap(p.kept);
        p.keptBytes = 0;
    }
    freeAll(released);
    // Whole huge pages: one fault maps 2 MB instead of 4 KB where the system grants them on request.
    void* buffer = std::aligned_alloc(kHugePage, capacity);
    if (buffer)
        ::madvise(buffer, capacity, MADV_HUGEPAGE);
    return buffer;
}

void image_buffer_pool::give(void* buffer, uint64_t bytes) {
    if (!buffer)
        return;
    if (kKeepBuffers && bytes >= kMinimumBytes) {
        const uint64_t capacity = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.keptBytes + capacity <= kMaximumKeptBytes) {
            p.kept.push_back({buffer, capacity});
            p.keptBytes += capacity;
            return;
        }
    }
    std::free(buffer);
}

uint64_t image_buffer_pool::release() {
    std::vector<KeptBuffer> released;
    uint64_t bytes = 0;
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        released.swap(p.kept);
        bytes = p.keptBytes;
        p.keptBytes = 0;
    }
    freeAll(released);
    return bytes;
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
    void* fresh = image_buffer_pool::take(bytes);
    if (!fresh)
        return nullptr;
    _buffer = fresh;
    _allocatedBytes = bytes;
    _requestedBytes = bytes;
    _rowStride = stride;
    return _buffer;
}
