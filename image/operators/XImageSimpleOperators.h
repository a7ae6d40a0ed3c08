#pragma once
// The simple image operators: copy, fill, flip, right-angle rotation and
// masked copy. None converts between pixel formats.

#include <cstdint>

#include "image/model/XImageMask.h"
#include "image/operators/XImageOperator.h"

/// Copies the common top-left area of the source into the destination ("imgopt_copy").
class XImageOperatorCopy : public XImageOperator {
public:
    /// One source and one destination, both empty until assigned.
    XImageOperatorCopy();
    /// Adds: source and destination have one format.
    bool isValid() override;

protected:
    bool _runOperator() override;
};

/// Writes one raw pixel value into every destination pixel ("imgopt_filling").
class XImageOperatorFilling : public XImageOperator {
public:
    /// One source and one destination, both empty until assigned.
    XImageOperatorFilling();
    /// Adds: the source has a body exactly when the destination has one, and a value is set.
    bool isValid() override;
    /// One pixel value of the destination's pixel size; not owned.
    const void* pixelValue = nullptr;

protected:
    bool _runOperator() override;
};

/// Mirrors the source into the destination through a temporary, so both may be one image
/// ("imgopt_flipping").
class XImageOperatorFlipping : public XImageOperator {
public:
    /// One source and one destination, both empty until assigned.
    XImageOperatorFlipping();
    /// Adds: same width, height and format.
    bool isValid() override;
    /// Mirror left to right when set, top to bottom otherwise.
    bool horizontal = false;

protected:
    bool _runOperator() override;
};

/// Rotates the source by right angles into a different destination ("imgopt_rotate90").
class XImageOperatorFixedRotate : public XImageOperator {
public:
    /// One source and one destination, both empty until assigned.
    XImageOperatorFixedRotate();
    /// Adds: same format, and the rotated source rectangle has the destination's size.
    bool isValid() override;
    /// Width and height swapped for quarter turns.
    void destinationRect(__XRectI& out, const __XRectI* sourceRects, size_t count) override;
    /// The turn to make; values above 2 act as half a turn.
    XIO_FIXEDROTATE rotation = XIO_FIXEDROTATE_CW90;

protected:
    bool _runOperator() override;
};

/// Blends a 16-bit RGB or BGR source into the destination weighted by a 16-bit mask
/// ("imgopt_masking").
class XImageOperatorMasking : public XImageOperator {
public:
    /// One source and one destination, both empty until assigned.
    XImageOperatorMasking();
    /// Adds: same format, 0x4210310 or 0x1240310, and a mask image of format 0x80110.
    bool isValid() override;
    /// The weights, placed in the coordinates shared by source and destination.
    XImageMask mask;

protected:
    bool _runOperator() override;
};

namespace image_detail {
/// Blends `count` 16-bit three-channel pixels: d = round(d (1 - m) + s m), m = mask / 65535 in
/// single precision, ties to even, clamped. Reads exactly count pixels and count mask samples.
void blendRowRGB16Scalar(uint16_t* destination, const uint16_t* source, const uint16_t* mask, int64_t count);
/// The same, two pixels per step with SSE4.1; equal to the scalar form.
void blendRowRGB16SSE41(uint16_t* destination, const uint16_t* source, const uint16_t* mask, int64_t count);
} // namespace image_detail
