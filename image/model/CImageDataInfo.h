#pragma once
// CImageDataInfo: the image value passed between the editor, the batch and
// command-line programs and the file layer; one owning image with its
// geometry cached, a few whole-image operations and the "img" chunk.

#include <cstdint>

#include "foundation/data/XSerializable.h"
#include "image/model/XImageInfo.h"

class CSelectedRegion;

/// An owning image record; empty, or one `XImage` whose width, height, format and stride are cached.
class CImageDataInfo : public IXSerializable {
public:
    /// Chunk tag of the record: "img" and a zero byte.
    static constexpr uint32_t kChunkTag = 0x00676D69;
    /// Fewest bytes of a body: width, height, format word and row size.
    static constexpr uint64_t kMinimumBodySize = 28;

    /// An empty record.
    CImageDataInfo();
    /// A top-down record of the size with a BGR-order format for the channel count (1, 3, 4) and bytes per
    /// channel (1, 2, 4); empty when the allocation fails. Other counts throw std::invalid_argument.
    CImageDataInfo(int64_t width, int64_t height, uint32_t channels, uint32_t bytesPerChannel);
    ~CImageDataInfo() override;
    CImageDataInfo(const CImageDataInfo&) = default;            ///< shares the image
    CImageDataInfo& operator=(const CImageDataInfo&) = default; ///< shares the image

    /// Width in pixels (0 when empty).
    int64_t width() const { return _width; }
    /// Height in pixels (0 when empty).
    int64_t height() const { return _height; }
    /// The pixel-format word (0x84210408 when empty).
    __XPixelFormat pixelFormat() const { return _format; }
    /// Row distance in bytes, negative for bottom-up rows (0 when empty).
    int64_t stride() const { return _stride; }
    /// The owned image (empty handle when the record is empty).
    const XImageInfo& image() const { return _image; }
    /// Channels of the format.
    uint32_t channelCount() const { return pixelFormatChannelCount(_format); }
    /// Bytes per channel of the format.
    uint32_t bytesPerChannel() const { return pixelFormatBytesPerChannel(_format); }
    /// True when the record holds an image.
    bool hasImage() const { return !_image.isEmpty(); }

    /// Positive size, 1, 3 or 4 channels, non-zero depth, a top-down stride of at least a row, an image.
    bool isUsable() const;
    /// Releases the image and returns to the empty geometry.
    void reset();
    /// Exchanges images and geometry with another record.
    void swap(CImageDataInfo& other) noexcept;

    /// Allocates a new image (rows 32-byte aligned) and takes it; false keeps the previous content. With
    /// `freshPages` its pixels are of fresh pages (for an image written only much later).
    bool allocate(const __XSizeI& size, __XPixelFormat format, bool bottomUp, bool freshPages = false);
    /// Empties the record, then shares the handle's pixels when its body owns them; false (empty) otherwise.
    bool setImage(const XImageInfo& image);
    /// A deep, top-down copy of a usable record with the same format word; otherwise this record becomes
    /// empty.
    CImageDataInfo& copyFrom(const CImageDataInfo& other);
    /// Resamples into the destination, allocated top-down at the size in this record's format, with the
    /// method of the quality (1-3 linear, 4-5 linear/area, 6 Lanczos/area, other nearest).
    bool resizeTo(CImageDataInfo& destination, int32_t width, int32_t height, int32_t quality) const;
    /// Copies the rectangle at (sx, sy) to (dx, dy) of the destination, clipped to both images.
    bool copyRect(CImageDataInfo& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy, int32_t width,
                  int32_t height) const;
    /// copyRect through the region's mask placed at the region's origin (in destination coordinates when
    /// asked); without a region a plain copyRect.
    bool copyRectMasked(CImageDataInfo& destination, int32_t dx, int32_t dy, int32_t sx, int32_t sy,
                        int32_t width, int32_t height, const CSelectedRegion* region,
                        bool maskInDestination) const;
    /// Blurs the rectangle at (x, y) of the destination's size into the destination's existing image.
    bool gaussianBlur(CImageDataInfo& destination, int32_t x, int32_t y, double radius) const;
    /// Rotates by right angles into the destination, which is allocated top-down at the rotated size.
    bool fixedRotate(CImageDataInfo& destination, XIO_FIXEDROTATE rotation) const;

    uint32_t tag() const override { return kChunkTag; }
    uint64_t minimumBodySize() const override { return kMinimumBodySize; }
    uint64_t bodySize() const override;
    bool writeBody(XWriteCursor& cursor) const override;
    /// Reads a body that holds exactly its rows; any inconsistency gives false and leaves the record as it
    /// was.
    bool readBody(XReadCursor& cursor) override;

    /// The quality 1-6 of callers as a scaling method (other values: nearest).
    static XIO_SCALING_METHOD scalingMethodForQuality(int32_t quality);

private:
    void _cache();

    int64_t _width = 0;
    int64_t _height = 0;
    __XPixelFormat _format = XPixelFormats::RGBA8;
    int64_t _stride = 0;
    XImageInfo _image;
};
