#pragma once
// XImageView: a rectangle of another image, sharing its pixels.

#include "image/model/XImageInfo.h"

/// View handle; keeps its parent's pixels alive for as long as it exists.
class XImageView : public XImageInfo {
public:
    /// An empty view.
    XImageView();
    /// The rectangle of the parent, rows reversed when flipped; empty unless the rectangle lies
    /// inside the parent.
    XImageView(const XImageInfo& parent, const __XRectI& rect, bool flip = false);
    /// From the origin to the parent's far corner; empty unless the origin lies inside the parent.
    XImageView(const XImageInfo& parent, const __XTValue2DI& origin, bool flip = false);

    /// Origin of the view in its parent ((0, 0) for an empty view).
    __XTValue2DI origin() const;
    /// The parent handle (empty for an empty view).
    XImageInfo parent() const;
};
