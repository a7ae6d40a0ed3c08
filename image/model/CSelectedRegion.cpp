/*
 * Keeps a selection mask together with the image position of its first sample, and converts
 * between image and mask coordinates wherever samples are copied. Crop and FeatherFrom build the
 * new mask aside and install it by exchange, so a failure leaves the old region in place, whereas
 * Create drops the old mask first. TrimToBounds finds the box and leaves the cutting to Crop;
 * Feather is FeatherFrom with the region as both source and destination. The stored form is the
 * origin followed by the mask record as an inner chunk with its own header.
 */
#include "image/model/CSelectedRegion.h"

#include <utility>

#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageMaskUtils.h"

CSelectedRegion::CSelectedRegion() = default;
CSelectedRegion::~CSelectedRegion() = default;

XImageMask CSelectedRegion::placedMask() const {
    if (!_mask.hasImage())
        return {};
    return XImageMask(_mask.image(), __XTValue2DI{_left, _top});
}

void CSelectedRegion::swap(CSelectedRegion& other) noexcept {
    std::swap(_left, other._left);
    std::swap(_top, other._top);
    _mask.swap(other._mask);
}

// After a failed allocation the mask is empty but the origin still has its former values, so
// callers must go by the result and not by left() and top().
bool CSelectedRegion::Create(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t value) {
    _mask.reset();
    if (!_mask.allocate(__XSizeI{width, height}, XPixelFormats::Mask16, false))
        return false;
    _left = left;
    _top = top;
    return _mask.image().fillPixels(&value);
}

bool CSelectedRegion::Create(const IntRect& bounds, uint16_t value) {
    // The edges are 32-bit, their difference may not be.
    const int64_t width = static_cast<int64_t>(bounds.right) - bounds.left;
    const int64_t height = static_cast<int64_t>(bounds.bottom) - bounds.top;
    // Edges of -2000000000 and 2000000000 are 4000000000 apart, which does not fit the 32-bit
    // parameters below, so such bounds are refused and the mask is emptied.
    if (width > INT32_MAX || height > INT32_MAX) {
        _mask.reset();
        return false;
    }
    return Create(bounds.left, bounds.top, static_cast<int32_t>(width), static_cast<int32_t>(height), value);
}

bool CSelectedRegion::TrimToBounds() {
    if (!_mask.isUsable())
        return false;
    const __XRectI bounds = getMaskActualBounds(placedMask(), 0.0);
    if (!bounds.isEmpty()) {
        // The box lies inside the mask, so equal width and height mean it is the whole mask and
        // nothing needs cutting.
        if (bounds.width == _mask.width() && bounds.height == _mask.height())
            return true;
        return Crop(bounds);
    }
    // With no sample above 0 the region becomes a single zero pixel rather than an empty mask,
    // which isUsable would refuse in later calls.
    return Create(static_cast<int32_t>(_left), static_cast<int32_t>(_top), 1, 1, 0);
}

bool CSelectedRegion::Crop(const __XRectI& rect) {
    if (!_mask.isUsable() || rect.isEmpty())
        return false;
    // Placement is taken in 64 bits: regions of far-off origins must not wrap into the image.
    const __XRectI own = this->rect();
    const __XRectI common = rect.intersection(own);
    if (common.isEmpty())
        return false;
    if (common == own)
        return true;
    CImageDataInfo cut;
    if (!cut.allocate(__XSizeI{common.width, common.height}, _mask.pixelFormat(), false))
        return false;
    // The rectangle is moved into mask coordinates: for a region at (100, 50), a common part
    // starting at (120, 60) is read from column 20, row 10 of the mask.
    if (!_mask.image().copyRectTo(__XRectI{common.x - _left, common.y - _top, common.width, common.height},
                                  cut.image(), __XTValue2DI{0, 0}))
        return false;
    // The exchange leaves the previous mask in cut, which releases it on return.
    return SetMaskImage(*this, __XTValue2DI{common.x, common.y}, cut, true);
}

// Each point is made relative to its own region's origin. With source left 100 and destination
// left 105, image column 110 is read from mask column 10 and written to mask column 5.
bool CSelectedRegion::CopyRect(CSelectedRegion& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                               int32_t width, int32_t height) const {
    const __XRectI from{sx - _left, sy - _top, width, height};
    const __XTValue2DI to{dx - destination._left, dy - destination._top};
    return _mask.image().copyRectTo(from, destination._mask.image(), to);
}

// Source and destination may be the same region, because the blurred mask is finished before the
// swap. The new origin comes from the blurred mask, so any growth moves left and top along with
// it.
bool CSelectedRegion::FeatherFrom(const CSelectedRegion& source, CSelectedRegion& destination, double radius,
                                  bool grow) {
    const XImageMask blurred = blurMask(source.placedMask(), radius, grow, __XRectI{});
    if (blurred.isEmpty())
        return false;
    CSelectedRegion feathered = FromMask(blurred, false);
    destination.swap(feathered);
    return true;
}

bool CSelectedRegion::Feather(double radius, bool grow) {
    return FeatherFrom(*this, *this, radius, grow);
}

// The origin is set even when the image cannot be taken, so callers should check
// mask().hasImage(). A deep copy goes through copyFrom, which needs a usable record; a bottom-up
// image therefore gives an empty mask when copied but can be shared.
CSelectedRegion CSelectedRegion::FromMask(const XImageMask& mask, bool copy) {
    CSelectedRegion region;
    const __XTValue2DI origin = mask.origin();
    region._left = origin.x;
    region._top = origin.y;
    if (!copy) {
        region._mask.setImage(mask.image());
    } else {
        CImageDataInfo shared;
        if (shared.setImage(mask.image()))
            region._mask.copyFrom(shared);
    }
    return region;
}

bool CSelectedRegion::SetMaskImage(CSelectedRegion& region, const __XTValue2DI& origin,
                                   CImageDataInfo& record, bool takeOver) {
    if (!record.isUsable())
        return false;
    if (takeOver) {
        region._mask.swap(record);
    } else {
        CSelectedRegionMask copied;
        copied.copyFrom(record);
        if (!copied.hasImage())
            return false; // the copy could not be allocated: region unchanged
        region._mask.swap(copied);
    }
    region._left = origin.x;
    region._top = origin.y;
    return true;
}

// The 16 bytes are the two 64-bit origin values.
uint64_t CSelectedRegion::bodySize() const {
    return 16 + kChunkHeaderSize + _mask.bodySize();
}

bool CSelectedRegion::writeBody(XWriteCursor& cursor) const {
    if (!cursor.put(_left) || !cursor.put(_top))
        return false;
    const uint64_t maskBody = _mask.bodySize();
    // This one check covers the inner header and the mask body, which is why the three puts below
    // ignore their results.
    if (cursor.remaining < maskBody + kChunkHeaderSize)
        return false;
    const uint32_t tag = CImageDataInfo::kChunkTag, version = 1;
    const uint64_t length = maskBody + kChunkHeaderSize;
    cursor.put(tag);
    cursor.put(version);
    cursor.put(length);
    return _mask.writeBody(cursor);
}

// The caller's cursor and the origin are updated only after the mask has been read, so a failure
// cannot pair a new origin with an old mask.
bool CSelectedRegion::readBody(XReadCursor& cursor) {
    XReadCursor at = cursor;
    int64_t left = 0, top = 0;
    if (!at.get(left) || !at.get(top))
        return false;
    if (at.remaining < CImageDataInfo::kMinimumBodySize + kChunkHeaderSize)
        return false;
    uint32_t tag = 0, version = 0;
    uint64_t length = 0;
    at.get(tag);
    at.get(version);
    at.get(length);
    if (tag != CImageDataInfo::kChunkTag || version != 1)
        return false;
    // The length counts the inner header, already read.
    if (length < kChunkHeaderSize || length - kChunkHeaderSize > at.remaining)
        return false;
    // The mask reader demands that its rows fill the cursor exactly, so it gets one cut to the
    // inner chunk; bytes after that chunk stay for the caller.
    XReadCursor body{at.data, length - kChunkHeaderSize};
    if (!_mask.readBody(body))
        return false;
    // The mask was read through a separate cursor, so this one has to be moved past the same
    // bytes.
    at.skip(length - kChunkHeaderSize);
    _left = left;
    _top = top;
    cursor = at;
    return true;
}
