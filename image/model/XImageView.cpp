/*
 * Builds a handle onto part of a parent's pixels without copying them: the constructors check the
 * rectangle, derive start address and stride, and store the parent handle, which keeps the pixels
 * alive.
 */
#include "image/model/XImageView.h"

#include "image/model/XImageObj.h"

XImageView::XImageView() = default;

XImageView::XImageView(const XImageInfo& parent, const __XRectI& rect, bool flip) {
    const auto& p = parent._body();
    if (!p || !p->pixels)
        return;
    if (rect.width <= 0 || rect.height <= 0 || rect.x < 0 || rect.y < 0)
        return;
    // Subtracting on the parent's side avoids overflow in x + width; a start beyond the edge
    // leaves nothing positive and is refused too.
    if (rect.width > p->width - rect.x || rect.height > p->height - rect.y)
        return;
    // The pixel pointer is the lowest-addressed row of the rectangle in the parent.
    uint8_t* lowest =
        p->stride >= 0 ? p->pixelAddress(rect.x, rect.y) : p->pixelAddress(rect.x, rect.y + rect.height - 1);
    auto body = std::make_shared<__XImageViewObj>();
    // Negating the stride while keeping the lowest address reverses the row order over the same
    // bytes.
    if (!body->fill(rect.width, rect.height, p->format, flip ? -p->stride : p->stride, lowest))
        return;
    body->originX = rect.x;
    body->originY = rect.y;
    body->parent = parent;
    _obj = std::move(body);
}

XImageView::XImageView(const XImageInfo& parent, const __XTValue2DI& origin, bool flip) {
    const int64_t w = parent.width(), h = parent.height();
    if (parent.isEmpty() || origin.x < 0 || origin.y < 0 || origin.x >= w || origin.y >= h)
        return;
    *this = XImageView(parent, __XRectI{origin.x, origin.y, w - origin.x, h - origin.y}, flip);
}

__XTValue2DI XImageView::origin() const {
    // An empty handle casts to null, which gives the zero origin.
    auto* v = dynamic_cast<__XImageViewObj*>(_obj.get());
    return v ? __XTValue2DI{v->originX, v->originY} : __XTValue2DI{};
}

XImageInfo XImageView::parent() const {
    auto* v = dynamic_cast<__XImageViewObj*>(_obj.get());
    return v ? v->parent : XImageInfo();
}
