/*
 * Wraps a one-channel image and a position in a shared body; the accessors read that body and give
 * zeros or an empty handle when there is none.
 */
#include "image/model/XImageMask.h"

#include "image/model/XImageObj.h"
#include "image/model/XImageView.h"

XImageMask::XImageMask() = default;

XImageMask::XImageMask(const XImageInfo& image, const __XTValue2DI& origin) {
    if (image.isEmpty() || !isMaskPixelFormat(image.pixelFormat()))
        return;
    auto body = std::make_shared<__XImageMaskObj>();
    body->originX = origin.x;
    body->originY = origin.y;
    body->image = image;
    _obj = std::move(body);
}

// A rectangle reaching outside the image yields an empty view, and so an empty mask. The origin
// places the rectangle's corner, not the image's.
XImageMask::XImageMask(const XImageInfo& image, const __XRectI& rect, const __XTValue2DI& origin)
    : XImageMask(XImageView(image, rect, false), origin) {}

__XTValue2DI XImageMask::origin() const {
    return _obj ? __XTValue2DI{_obj->originX, _obj->originY} : __XTValue2DI{};
}
XImageInfo XImageMask::image() const {
    return _obj ? _obj->image : XImageInfo();
}
__XRectI XImageMask::rect() const {
    return _obj ? __XRectI{_obj->originX, _obj->originY, _obj->image.width(), _obj->image.height()}
                : __XRectI{};
}
