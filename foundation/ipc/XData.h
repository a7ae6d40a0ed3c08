#pragma once
// XData: a reference-counted byte buffer; copies share one body.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

/// Body of an XData: an own block from the C heap, or an outside block with an optional release.
struct __XDataObj {
    ~__XDataObj();
    void* ownBlock = nullptr;
    uint64_t size = 0;
    void* outsideBlock = nullptr;
    bool releaseOutside = false;
    std::function<void(void*, uint64_t)> release;
};

/// Shared byte buffer. An empty handle has no body, no data and size 0.
class XData {
public:
    XData() = default;
    /// A new buffer of `size` uninitialised bytes in an own block; empty handle when the
    /// size is 0 or the memory cannot be had.
    static XData withSize(uint64_t size);
    /// A new buffer holding a copy of the bytes; empty handle on failure.
    static XData withBytes(const void* bytes, uint64_t size);
    /// Wraps an outside block without copying. With `release` set the block is released on
    /// destruction, by the release function when one is given, else to the C heap.
    static XData withOutsideBlock(void* block, uint64_t size, bool release,
                                  std::function<void(void*, uint64_t)> releaseFunction = {});

    /// Whether the handle has no body; operator bool is the opposite.
    bool isNull() const { return !_obj; }
    explicit operator bool() const { return static_cast<bool>(_obj); }
    /// The outside block when one is set, else the own block; null for an empty handle.
    uint8_t* bytes() const;
    /// Length in bytes (0 for an empty handle).
    uint64_t size() const { return _obj ? _obj->size : 0; }

private:
    std::shared_ptr<__XDataObj> _obj;
};
