#pragma once
// Bodies of the image handles; for the image model and operators only.

#include <cstdint>
#include <memory>

#include "image/model/XImageDataProvider.h"
#include "image/model/XImageInfo.h"

/// Body of every image handle: geometry, format, stride and the pixel pointer.
struct __XImageInfoObj {
    virtual ~__XImageInfoObj();

    int64_t width = 0;
    int64_t height = 0;
    __XPixelFormat format = 0;
    int64_t stride = 0;
    uint8_t* pixels = nullptr;
    uint64_t channelCount = 0;
    uint64_t bytesPerPixel = 0;
    uint64_t bytesPerChannel = 0;

    /// Sets the fields and derives the per-format ones; false when the result is unusable
    /// (no pointer, size not positive, invalid format or a stride shorter than a row).
    bool fill(int64_t w, int64_t h, __XPixelFormat f, int64_t s, uint8_t* p);
    /// Address of pixel (x, y), clamped into the image.
    uint8_t* pixelAddress(int64_t x, int64_t y) const;
};

/// Body of an owning image: the provider frees the pixels with the body.
struct __XImageObj : __XImageInfoObj {
    ~__XImageObj() override;
    std::unique_ptr<IXImageDataProvider> provider;
};

/// Body of a view: a rectangle of a parent image, which it keeps alive.
struct __XImageViewObj : __XImageInfoObj {
    ~__XImageViewObj() override;
    int64_t originX = 0;
    int64_t originY = 0;
    XImageInfo parent;
};

/// Body of a mask: a mask image placed at an origin of the image it masks.
struct __XImageMaskObj {
    virtual ~__XImageMaskObj();
    int64_t originX = 0;
    int64_t originY = 0;
    XImageInfo image;
};
