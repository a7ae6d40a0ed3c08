#pragma once
// Reduction and enlargement of 16-bit images by a whole factor, for work done on a reduced copy: a box
// reduction and a four-tap Gaussian enlargement, each along the rows and written transposed, so two
// calls make the whole change of size. For implementers of image operations only.

#include <array>
#include <cstdint>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XImageInfo.h"

namespace image_detail {

/// One sample of the four-tap enlargement: the taps weighted in this order, rounded into 16 bits.
inline uint16_t zoomSample(const float weights[4], uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const float acc = weights[0] * a + weights[1] * b + weights[2] * c + weights[3] * d;
    return static_cast<uint16_t>(
        static_cast<int32_t>((acc < 0.0f ? 0.0f : (acc > 65535.0f ? 65535.0f : acc)) + 0.5f));
}

/// Taps of the four-tap Gaussian enlargement by a factor: for each result index the four source
/// indices (clamped into the source) and the weight set of its phase.
struct ZoomTaps {
    std::vector<std::array<float, 4>> weights;   ///< one weight set per phase
    std::vector<std::array<int64_t, 4>> indices; ///< per result index
    std::vector<uint32_t> phase;                 ///< per result index
    /// The taps of `newLength` results from `offset` on, over a source of `sourceLength` samples.
    static ZoomTaps make(int64_t sourceLength, int64_t newLength, int64_t factor, int64_t offset);
};

/// The four-tap enlargement along rows of `channels` samples a pixel, as each result sample's source
/// sample indices and weights, so that a row is enlarged without looking the taps up pixel by pixel.
struct ZoomAcross {
    std::array<std::vector<int32_t>, 4> index; ///< per result sample, into the source row's samples
    std::array<std::vector<float>, 4> weight;  ///< per result sample
    int64_t sourceSamples = 0;                 ///< samples of a source row
    /// The result samples of `columns` over source rows of `sourceWidth` pixels.
    static ZoomAcross make(const ZoomTaps& columns, int64_t channels, int64_t sourceWidth);
    /// Result samples [j0, j1) of the source row `in` into `out`: what zoomSample gives for each.
    void row(const uint16_t* in, int64_t j0, int64_t j1, uint16_t* out) const;
    /// The same for `count` source rows `inStride` samples apart from `in`, into rows `outStride` samples
    /// apart from `out`.
    void rows(const uint16_t* in, int64_t inStride, int64_t count, int64_t j0, int64_t j1, uint16_t* out,
              int64_t outStride) const;
};

/// Box reduction by f (a power of two) along rows, written transposed: result (image height x newWidth).
/// Result sample n averages the row's samples offset + n f .. offset + n f + f - 1; a box reaching past
/// either end of the row repeats the row's end sample there. Empty for other depths than 16 bits.
XImage zoomOutHori(const XImageInfo& image, int64_t newWidth, int64_t factor, int64_t offset = 0);
/// The same into a given image of the result's size (image height x newWidth) and the image's format;
/// false when it does not fit.
bool zoomOutHoriInto(const XImageInfo& image, const XImageInfo& out, int64_t factor, int64_t offset = 0);
/// Box reduction by f (a power of two) of both directions at once, not transposed: result pixel (n, m)
/// averages the pixels offset + (n f .. n f + f - 1, m f .. m f + f - 1), each clamped into the image (so
/// boxes past its edges repeat its edge pixels). Empty for other depths than 16 bits.
XImage zoomOut(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, const __XSizeI& size);
/// Row m of zoomOut's result of `width` pixels into `out`; `sums` is scratch kept between calls.
void zoomOutRow(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, int64_t width, int64_t m,
                uint16_t* out, std::vector<uint32_t>& sums);
/// Four-tap Gaussian enlargement by f along rows from `offset`, written transposed.
XImage zoomInHori(const XImageInfo& image, int64_t newWidth, int64_t factor, int64_t offset);
/// The same into a given image of the result's size (image height x newWidth) and the image's format;
/// false when it does not fit.
bool zoomInHoriInto(const XImageInfo& image, const XImageInfo& out, int64_t factor, int64_t offset);

/// The four-tap enlargement by f along the rows and then down the columns, both as zoomInHori enlarges
/// (the same samples as its two transposing calls), straight into `out`: its pixel (x, y) is the
/// enlarged image's pixel at offset + (x, y). False when the formats differ or no memory is left.
bool zoomInto(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, const XImageInfo& out);

} // namespace image_detail
