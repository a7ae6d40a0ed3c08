#pragma once
// Pixel-format conversion: channel order, alpha, grey and depth, with an
// optional colour transform in the same pass ("imgopt_cvt_pf").

#include <cstdint>

#include "image/colour/XColorSpaceConverter.h"
#include "image/operators/XImageOperator.h"

/// Converts the common top-left area of the source into the destination's pixel format.
class XImageOperatorConvertImage : public XImageOperator {
public:
    XImageOperatorConvertImage();
    /// Adds: both formats among the twelve integer formats (RGB, BGR, RGBA, BGRA, grey, mask at 8/16 bits).
    bool isValid() override;
    /// The colour transform of the pass; empty for none.
    XColorSpaceConverter converter;

protected:
    bool _runOperator() override;
};

/// Converts through the cached converter of the two spaces (none when it is empty).
bool convertImage(const XImageInfo& source, const XColorSpace& sourceSpace, const XImageInfo& destination,
                  const XColorSpace& destinationSpace);

/// Rows first..end-1 of the common area converted as XImageOperatorConvertImage with this converter does,
/// on the calling thread alone (for work already cut into pieces of its own, such as a strip of an encode);
/// the same samples as the whole conversion. False (logged) for formats it does not take.
bool convertImageRows(const XImageInfo& source, const XImageInfo& destination,
                      const XColorSpaceConverter& converter, int64_t first, int64_t end);

namespace image_detail {
/// True for the twelve pixel formats the conversion accepts.
bool isConvertibleFormat(__XPixelFormat format);
/// 8 to 16 bits, v * 257, 16 samples per step; `count` samples.
void widenSamples(const uint8_t* source, uint16_t* destination, uint64_t count);
/// 16 to 8 bits, the high byte, 16 samples per step; `count` samples.
void narrowSamples(const uint16_t* source, uint8_t* destination, uint64_t count);
} // namespace image_detail
