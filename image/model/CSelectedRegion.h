#pragma once
// CSelectedRegion: how strongly each pixel of an area of a photo is selected,
// as a 16-bit mask record placed at an origin in the photo's coordinates;
// created, trimmed, cropped, copied, feathered, scaled, and stored as the
// "rgn" chunk.

#include <cstdint>

#include "foundation/data/XSerializable.h"
#include "foundation/geometry/XGeometry.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/IntRect.h"
#include "image/model/XImageMask.h"

/// The mask record of a region (an "img" chunk inside the "rgn" chunk).
class CSelectedRegionMask : public CImageDataInfo {};

/// A mask placed at (left, top); 0 not selected, 65535 fully selected. Default: origin (0, 0), empty mask.
class CSelectedRegion : public IXSerializable {
public:
    /// Chunk tag of the region: "rgn" and a zero byte.
    static constexpr uint32_t kChunkTag = 0x006E6772;

    CSelectedRegion();
    ~CSelectedRegion() override;
    CSelectedRegion(const CSelectedRegion&) = default;            ///< shares the mask's pixels
    CSelectedRegion& operator=(const CSelectedRegion&) = default; ///< shares the mask's pixels

    /// X of the mask's first column in image coordinates.
    int64_t left() const { return _left; }
    /// Y of the mask's first row in image coordinates.
    int64_t top() const { return _top; }
    /// The mask record.
    const CSelectedRegionMask& mask() const { return _mask; }
    /// (left, top, mask width, mask height).
    __XRectI rect() const { return {_left, _top, _mask.width(), _mask.height()}; }
    /// The mask placed at the origin (empty when the mask is empty or not a mask image).
    XImageMask placedMask() const;

    /// A w x h 16-bit mask at (l, t) filled with the value; false (mask empty) when allocation fails.
    bool Create(int32_t left, int32_t top, int32_t width, int32_t height, uint16_t value);
    /// Create over the bounds (width right - left, height bottom - top).
    bool Create(const IntRect& bounds, uint16_t value);
    /// Shrinks the region to the bounding box of its samples above 0 (to a 1 x 1 zero region when there
    /// are none); false for an unusable mask.
    bool TrimToBounds();
    /// Cuts the region down to its part inside the rectangle (image coordinates); false when the mask is
    /// unusable, the rectangle empty or outside the region, or the allocation fails (region unchanged).
    bool Crop(const __XRectI& rect);
    /// Copies the mask samples of the source rectangle (image coordinates) to that point of the
    /// destination region's mask, clipped to both masks.
    bool CopyRect(CSelectedRegion& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                  int32_t height) const;
    /// Replaces the region by its blurred mask, grown by ceil(radius) on every side when asked.
    bool Feather(double radius, bool grow);
    /// Replaces the destination by the blurred mask of the source (which stays unchanged).
    static bool FeatherFrom(const CSelectedRegion& source, CSelectedRegion& destination, double radius,
                            bool grow);
    /// Writes this region scaled by the factors about the centre into the destination (a 16-bit mask).
    bool scale(CSelectedRegion& destination, const __XSizeF& factors, const __XTValue2DF& centre,
               XIO_SCALING_METHOD method) const;
    /// scale with the factor on both axes about (0, 0), the method chosen by the quality (1 to 6).
    static bool ScaleUniform(const CSelectedRegion& source, CSelectedRegion& destination, double factor,
                             int32_t quality);

    /// A region at the mask's origin holding the mask's image (shared, or a deep copy when asked); the
    /// mask record is empty unless the image owns its pixels.
    static CSelectedRegion FromMask(const XImageMask& mask, bool copy);
    /// Sets origin and mask from a usable record: a deep copy, or with takeOver an exchange that leaves
    /// the record holding the region's previous mask. False (region unchanged) for an unusable record.
    static bool SetMaskImage(CSelectedRegion& region, const __XTValue2DI& origin, CImageDataInfo& record,
                             bool takeOver);

    /// Exchanges origin and mask with another region.
    void swap(CSelectedRegion& other) noexcept;

    uint32_t tag() const override { return kChunkTag; }
    uint64_t minimumBodySize() const override { return 16; }
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Reads origin and the inner "img" chunk; on failure the origin is unchanged (and the mask too).
    bool readBody(XReadCursor& cursor) override;

private:
    int64_t _left = 0;
    int64_t _top = 0;
    CSelectedRegionMask _mask;
};
