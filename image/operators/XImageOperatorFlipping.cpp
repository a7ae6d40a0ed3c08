/*
 * Mirrors an image left to right, or top to bottom when horizontal is false. The bands write into
 * a temporary image of the same size and format, and one final copy moves the finished picture to
 * the destination.
 */
#include <cstring>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"

XImageOperatorFlipping::XImageOperatorFlipping() : XImageOperator("imgopt_flipping", 1, 1) {}

bool XImageOperatorFlipping::isValid() {
    if (!XImageOperator::isValid())
        return false;
    const XImageInfo& s = _sources[0];
    const XImageInfo& d = _destinations[0];
    // Equal sizes are required because the mirrored positions are worked out from the source's
    // width and height alone.
    return s.size() == d.size() && s.pixelFormat() == d.pixelFormat();
}

bool XImageOperatorFlipping::_runOperator() {
    const XImageInfo& src = _sources[0];
    // The mirrored picture goes to a temporary first, so source and destination may be one image.
    XImage temporary(src.size(), src.pixelFormat(), src.stride() < 0);
    if (temporary.isEmpty()) {
        logMessage(XLogLevel::error, "", "%s: no memory for the mirrored picture", _name);
        return false;
    }
    const XImageView target(temporary, temporary.rect());
    const uint64_t bpp = src.bytesPerPixel();
    const int64_t width = src.width(), height = src.height();
    const bool mirror = horizontal;
    const bool ok =
        image_detail::runBandsOver(_name, src.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                if (mirror) {
                    uint8_t* out = target.pixelAddress(0, y);
                    const uint8_t* in = src.pixelAddress(0, y);
                    // Pixels move whole, so the channel order survives: in a row of 5, output
                    // pixel 0 takes input pixel 4 and pixel 2 stays in place.
                    for (int64_t j = 0; j < width; ++j)
                        std::memcpy(out + j * bpp, in + (width - 1 - j) * bpp, bpp);
                } else {
                    std::memcpy(target.pixelAddress(0, y), src.pixelAddress(0, height - 1 - y), width * bpp);
                }
            }
            return true;
        });
    // The destination is first written here, so a failed allocation or band leaves it unchanged.
    return ok && target.copyTo(_destinations[0]);
}
