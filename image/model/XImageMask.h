#pragma once
// XImageMask: a one-channel mask image placed at a point of the image it masks.

#include <cstdint>
#include <memory>

#include "image/model/XImageInfo.h"

struct __XImageMaskObj;

/// Positioned mask handle; copies share the body, an empty handle is allowed.
class XImageMask {
public:
    /// An empty mask.
    XImageMask();
    /// The image placed at the origin; empty unless the image has one channel of role 8.
    XImageMask(const XImageInfo& image, const __XTValue2DI& origin);
    /// A view of the image's rectangle placed at the origin.
    XImageMask(const XImageInfo& image, const __XRectI& rect, const __XTValue2DI& origin);

    /// True when the handle holds no body.
    bool isEmpty() const { return !_obj; }
    /// True when the handle holds a body.
    explicit operator bool() const { return static_cast<bool>(_obj); }
    /// True when both handles share one body.
    bool sameBody(const XImageMask& other) const { return _obj == other._obj; }

    /// Origin in the masked image's coordinates ((0, 0) when empty).
    __XTValue2DI origin() const;
    /// The mask image (empty when the mask is empty).
    XImageInfo image() const;
    /// (origin x, origin y, mask width, mask height); empty when the mask is empty.
    __XRectI rect() const;

private:
    std::shared_ptr<__XImageMaskObj> _obj;
};
