/*
 * Turns an image by a quarter turn either way or by a half turn, walking the destination and
 * fetching each pixel from its place in the source. destinationRect defines the size of the
 * result, and isValid calls it to check the destination, so the size rule exists once.
 */
#include <cstring>

#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"

XImageOperatorFixedRotate::XImageOperatorFixedRotate() : XImageOperator("imgopt_rotate90", 1, 1) {}

void XImageOperatorFixedRotate::destinationRect(__XRectI& out, const __XRectI* sourceRects, size_t count) {
    XImageOperator::destinationRect(out, sourceRects, count);
    if (rotation == XIO_FIXEDROTATE_CW90 || rotation == XIO_FIXEDROTATE_CCW90)
        std::swap(out.width, out.height);
}

bool XImageOperatorFixedRotate::isValid() {
    if (!XImageOperator::isValid())
        return false;
    if (_sources[0].pixelFormat() != _destinations[0].pixelFormat())
        return false;
    const __XRectI sourceRect = _sources[0].rect();
    __XRectI rotated;
    destinationRect(rotated, &sourceRect, 1);
    return rotated.width == _destinations[0].width() && rotated.height == _destinations[0].height();
}

bool XImageOperatorFixedRotate::_runOperator() {
    const XImageInfo& src = _sources[0];
    const XImageInfo& dst = _destinations[0];
    const int64_t W = dst.width(), H = dst.height();
    const uint64_t bpp = src.bytesPerPixel();
    // A value above the half turn is treated as the half turn.
    const uint32_t turn = rotation > XIO_FIXEDROTATE_180 ? XIO_FIXEDROTATE_180 : rotation;
    return image_detail::runBandsOver(_name, dst.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
        for (int64_t Y = band.y; Y < band.bottom(); ++Y) {
            uint8_t* out = dst.pixelAddress(0, Y);
            for (int64_t X = 0; X < W; ++X) {
                // With a 3x2 source and a 2x3 destination, pixel (0,0) comes from (0,1) for a
                // clockwise turn and from (2,0) for a counter-clockwise one. For a half turn on
                // 3x2 it comes from (2,1).
                const uint8_t* in = turn == XIO_FIXEDROTATE_CW90    ? src.pixelAddress(Y, W - 1 - X)
                                    : turn == XIO_FIXEDROTATE_CCW90 ? src.pixelAddress(H - 1 - Y, X)
                                                                    : src.pixelAddress(W - 1 - X, H - 1 - Y);
                std::memcpy(out + X * bpp, in, bpp);
            }
        }
        return true;
    });
}
