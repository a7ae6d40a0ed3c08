/*
 * Allocates, wraps and frees the memory behind XData handles: each factory fills one shared body,
 * and the body's destructor releases its block when the last handle goes.
 */
#include "foundation/ipc/XData.h"

#include <cstdlib>
#include <cstring>
#include <new>

__XDataObj::~__XDataObj() {
    // ownBlock is null for a wrapped outside block, which free accepts.
    std::free(ownBlock);
    if (outsideBlock && releaseOutside) {
        if (release)
            release(outsideBlock, size);
        else
            std::free(outsideBlock);
    }
}

XData XData::withSize(uint64_t size) {
    XData d;
    if (size == 0)
        return d;
    void* block = std::malloc(static_cast<size_t>(size));
    if (!block)
        return d;
    auto obj = std::shared_ptr<__XDataObj>(new (std::nothrow) __XDataObj);
    if (!obj) {
        // No body owns the block yet, so it must be freed by hand.
        std::free(block);
        return d;
    }
    obj->ownBlock = block;
    obj->size = size;
    d._obj = std::move(obj);
    return d;
}

XData XData::withBytes(const void* bytes, uint64_t size) {
    XData d = withSize(size);
    // Null bytes with a nonzero size give a buffer whose content stays uninitialised.
    if (d && bytes)
        std::memcpy(d.bytes(), bytes, static_cast<size_t>(size));
    return d;
}

XData XData::withOutsideBlock(void* block, uint64_t size, bool release,
                              std::function<void(void*, uint64_t)> releaseFunction) {
    XData d;
    d._obj = std::make_shared<__XDataObj>();
    d._obj->outsideBlock = block;
    d._obj->size = size;
    d._obj->releaseOutside = release;
    d._obj->release = std::move(releaseFunction);
    return d;
}

uint8_t* XData::bytes() const {
    if (!_obj)
        return nullptr;
    return static_cast<uint8_t*>(_obj->outsideBlock ? _obj->outsideBlock : _obj->ownBlock);
}
