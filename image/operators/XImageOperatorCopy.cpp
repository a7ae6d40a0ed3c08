/*
 * Copies the top-left area that source and destination have in common, one row of bytes at a time
 * within each band. isValid demands equal pixel formats, so the bytes need no conversion.
 */
#include <algorithm>
#include <cstring>

#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"

XImageOperatorCopy::XImageOperatorCopy() : XImageOperator("imgopt_copy", 1, 1) {}

bool XImageOperatorCopy::isValid() {
    return XImageOperator::isValid() && _sources[0].pixelFormat() == _destinations[0].pixelFormat();
}

bool XImageOperatorCopy::_runOperator() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    // A 100x80 source and a 60x90 destination share 60x80 pixels; destination pixels outside that
    // area keep their old values.
    const __XRectI area{0, 0, std::min(src.width(), dst.width()), std::min(src.height(), dst.height())};
    const uint64_t bpp = src.bytesPerPixel();
    return image_detail::runBandsOver(_name, area, true, 1, [&](uint64_t, const __XRectI& band) {
        const size_t bytes = static_cast<size_t>(band.width) * bpp;
        for (int64_t y = band.y; y < band.bottom(); ++y)
            // memmove: a copy between overlapping views of one image stays defined.
            std::memmove(dst.pixelAddress(band.x, y), src.pixelAddress(band.x, y), bytes);
        return true;
    });
}
