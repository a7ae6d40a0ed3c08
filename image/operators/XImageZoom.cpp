/*
 * Resizes images of 16-bit samples by whole factors: box averages shrink them, normalised four-tap
 * Gaussian weights enlarge them. Reduction adds up source samples and divides by a shift, hence
 * its power-of-two factors, while enlargement first tabulates taps and weights for every output
 * position. The functions working along rows only write their result transposed, so running one
 * twice handles both axes and restores the orientation; zoomOut and zoomInto do both axes at once.
 * Positions outside the source repeat its edge samples throughout. Parallel bands write disjoint
 * samples, and the inner loops of the two-axis functions go through a routine table chosen once
 * per process.
 */
#include "image/operators/XImageZoom.h"

#include <algorithm>
#include <cmath>

#include "foundation/thread/XProcessor.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageProcess.h"
#include "image/operators/XImageZoomRows.h"

namespace image_detail {
namespace {

// Block of the transposing passes: source rows by output rows.
constexpr int64_t kBlockRows = 32, kBlockColumns = 64;

// Rounds up only for a >= 0 and b > 0, so callers negate a negative offset first: ceilDiv(3, 2) =
// (3 + 1) / 2 = 2.
int64_t ceilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

// With a negative stride, pixels() is the lowest address and row 0 lies last in memory: for stride
// -8 and height 3, row 0 is at byte 16 and row 2 at byte 0.
uint16_t* row16(const XImageInfo& image, int64_t y) {
    return reinterpret_cast<uint16_t*>(image.pixels() + image.stride() * y +
                                       (image.stride() < 0 ? -image.stride() * (image.height() - 1) : 0));
}

/// The rows of an image as row16 finds them, looked up once for loops that reach a row per sample.
struct Rows16 {
    explicit Rows16(const XImageInfo& image)
        : top(reinterpret_cast<uint8_t*>(row16(image, 0))), stride(image.stride()) {}
    uint16_t* operator()(int64_t y) const { return reinterpret_cast<uint16_t*>(top + stride * y); }
    // Borrowed address of row 0; the image's pixels must outlive this object.
    uint8_t* top;
    int64_t stride;
};

/// Source rows [x0, x1) of a box reduction by `factor` along the rows into output rows [y0, y1) (written
/// transposed): output sample y averages the row's samples offset + y f .. offset + y f + f - 1, each
/// clamped into the row. kChannels and kFactor, when not 0, fix the channels and the factor for the
/// compiler.
template <int kChannels, int64_t kFactor>
void zoomOutBlock(const Rows16& image, const Rows16& out, int64_t x0, int64_t x1, int64_t y0, int64_t y1,
                  int64_t width, int64_t offset, int channels, int64_t factor, int shift) {
    const int ch = kChannels != 0 ? kChannels : channels;
    const int64_t f = kFactor != 0 ? kFactor : factor;
    // Adding half the divisor before the shift rounds to nearest with halves up: samples 1, 2, 2,
    // 1 at f = 4 give (6 + 2) >> 2 = 2. For f = 1 both half and shift are 0, which leaves a plain
    // copy.
    const uint32_t half = static_cast<uint32_t>(f / 2);
    // Output samples whose box lies inside the row need no clamping of the column.
    const int64_t first = std::clamp<int64_t>(offset >= 0 ? 0 : ceilDiv(-offset, f), y0, y1);
    // End of the boxes that fit entirely. With width 10, offset -3 and f = 2, first is 2 (box 1
    // covers -1..0) and inside is 13 / 2 = 6 (box 6 would cover 9..10). Keeping it at or above
    // first makes the three loops below visit each output row exactly once, even when no box fits.
    const int64_t inside = std::clamp<int64_t>(width - offset >= f ? (width - offset) / f : 0, first, y1);
    // Edge boxes clamp every sample position but still add f samples, so the edge sample counts
    // repeatedly and the divisor stays f.
    auto clamped = [&](const uint16_t* row, int64_t x, int64_t y) {
        uint16_t* o = out(y) + x * ch;
        for (int k = 0; k < ch; ++k) {
            uint32_t sum = 0;
            for (int64_t i = 0; i < f; ++i)
                sum += row[std::clamp<int64_t>(offset + y * f + i, 0, width - 1) * ch + k];
            o[k] = static_cast<uint16_t>((sum + half) >> shift);
        }
    };
    for (int64_t x = x0; x < x1; ++x) {
        const uint16_t* row = image(x);
        for (int64_t y = y0; y < first; ++y)
            clamped(row, x, y);
        // No bounds check remains in this loop; it relies entirely on first and inside.
        for (int64_t y = first; y < inside; ++y) {
            const uint16_t* p = row + (offset + y * f) * ch;
            uint16_t* o = out(y) + x * ch;
            // Unrolled where the channels and the factor are fixed: a loop of a few steps a sample costs
            // more than its sums.
#pragma GCC unroll 4
            for (int k = 0; k < ch; ++k) {
                uint32_t sum = 0;
#pragma GCC unroll 16
                for (int64_t i = 0; i < f; ++i)
                    sum += p[i * ch + k];
                o[k] = static_cast<uint16_t>((sum + half) >> shift);
            }
        }
        for (int64_t y = inside; y < y1; ++y)
            clamped(row, x, y);
    }
}

} // namespace

void zoomWeightedRowScalar(const uint16_t* const rows[4], const float weights[4], uint16_t* out, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        out[i] = zoomSample(weights, rows[0][i], rows[1][i], rows[2][i], rows[3][i]);
}

// The row length goes unused because this form reads only the indexed samples. Every index must
// already be clamped into the row, as ZoomTaps::make does.
void zoomGatherRowScalar(const uint16_t* in, int64_t /*inSamples*/, const int32_t* const index[4],
                         const float* const weight[4], uint16_t* out, int64_t n) {
    for (int64_t j = 0; j < n; ++j) {
        const float w[4] = {weight[0][j], weight[1][j], weight[2][j], weight[3][j]};
        out[j] = zoomSample(w, in[index[0][j]], in[index[1][j]], in[index[2][j]], in[index[3][j]]);
    }
}

// Both strides count 16-bit samples, not bytes, because they are added to uint16_t pointers.
void zoomGatherRowsScalar(const uint16_t* in, int64_t inStride, int64_t count, int64_t inSamples,
                          const int32_t* const index[4], const float* const weight[4], uint16_t* out,
                          int64_t outStride, int64_t n) {
    for (int64_t r = 0; r < count; ++r)
        zoomGatherRowScalar(in + r * inStride, inSamples, index, weight, out + r * outStride, n);
}

// Adds to what acc already holds, so the caller zeroes it before the first row of a box.
void zoomSumRowScalar(uint32_t* acc, const uint16_t* in, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        acc[i] += in[i];
}

void zoomConvolveRowScalar(const uint16_t* const* rows, const float* weights, int64_t taps, uint16_t* out,
                           int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        out[i] = zoomConvolveSample(rows, weights, taps, i);
}

// The CPU is queried on the first call only; initialisation of the local static is thread-safe, so
// bands may call this concurrently. All four routines come from one set, and the scalar and AVX2
// forms must keep identical signatures.
const ZoomRowRoutines& zoomRowRoutines() {
    static const ZoomRowRoutines routines =
        (detectCPUFeatures() & XCPU_AVX2) != 0
            ? ZoomRowRoutines{zoomWeightedRowAvx2, zoomGatherRowsAvx2, zoomSumRowAvx2, zoomConvolveRowAvx2}
            : ZoomRowRoutines{zoomWeightedRowScalar, zoomGatherRowsScalar, zoomSumRowScalar,
                              zoomConvolveRowScalar};
    return routines;
}

// Produces result row m in two steps: the f source rows of its boxes are added column by column
// into sums, then f neighbouring column sums are added per output sample. This reads each source
// sample once. sums is scratch space whose capacity is reused between rows, so concurrent calls
// need separate vectors.
void zoomOutRow(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, int64_t width, int64_t m,
                uint16_t* out, std::vector<uint32_t>& sums) {
    const int64_t ch = static_cast<int64_t>(image.channelCount()), f = factor;
    const int64_t w = image.width(), h = image.height();
    // The source columns the boxes reach, clamped into the image.
    const int64_t x0 = std::clamp<int64_t>(offset.x, 0, w - 1);
    // At least one column is kept, so boxes lying wholly beside the image still find the edge
    // column. For w = 10, offset 4, f = 2 and width 5 the range is 4..10, not 4..14.
    const int64_t x1 = std::clamp<int64_t>(offset.x + width * f, x0 + 1, w);
    // A box holds f * f samples, hence twice the logarithm: f = 4 divides by 16 with a shift of 4
    // and a half of 8.
    const int shift = 2 * static_cast<int>(std::log2(factor));
    const uint32_t half = static_cast<uint32_t>(f * f / 2);
    const ZoomRowRoutines& routines = zoomRowRoutines();
    sums.assign(static_cast<size_t>((x1 - x0) * ch), 0u);
    for (int64_t i = 0; i < f; ++i) {
        // Rows above or below the image repeat the edge row, so f rows are added whatever the
        // offset.
        const int64_t y = std::clamp<int64_t>(offset.y + m * f + i, 0, h - 1);
        routines.sumRow(sums.data(), row16(image, y) + x0 * ch, (x1 - x0) * ch);
    }
    // Boxes inside the image sum their columns' sums as they lie; boxes reaching past its edges clamp
    // every column.
    const int64_t first = std::clamp<int64_t>(offset.x >= 0 ? 0 : ceilDiv(-offset.x, f), 0, width);
    // Same split as in zoomOutBlock, here over the columns of one result row.
    const int64_t inside = std::clamp<int64_t>(w - offset.x >= f ? (w - offset.x) / f : 0, first, width);
    auto clamped = [&](int64_t n) {
        for (int64_t k = 0; k < ch; ++k) {
            uint32_t sum = 0;
            for (int64_t i = 0; i < f; ++i) {
                const int64_t x = std::clamp<int64_t>(offset.x + n * f + i, 0, w - 1);
                // sums begins at source column x0, so the clamped column is made relative to it;
                // the range chosen for x0 and x1 covers every clamped position.
                sum += sums[static_cast<size_t>((x - x0) * ch + k)];
            }
            out[n * ch + k] = static_cast<uint16_t>((sum + half) >> shift);
        }
    };
    for (int64_t n = 0; n < first; ++n)
        clamped(n);
    for (int64_t n = first; n < inside; ++n) {
        const uint32_t* box = sums.data() + (offset.x + n * f - x0) * ch;
        for (int64_t k = 0; k < ch; ++k) {
            uint32_t sum = 0;
            for (int64_t i = 0; i < f; ++i)
                sum += box[i * ch + k];
            out[n * ch + k] = static_cast<uint16_t>((sum + half) >> shift);
        }
    }
    for (int64_t n = inside; n < width; ++n)
        clamped(n);
}

// The result size is independent of the source size, since boxes beyond the source use its edges.
// An empty image comes back for unusable arguments, a failed allocation or a failed band. The bit
// test admits powers of two, including 1, because the averages are divided by shifting.
XImage zoomOut(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, const __XSizeI& size) {
    if (image.isEmpty() || size.width <= 0 || size.height <= 0 || factor < 1 ||
        (factor & (factor - 1)) != 0 || image.bytesPerChannel() != 2)
        return XImage();
    XImage out(size, image.pixelFormat());
    if (out.isEmpty())
        return out;
    // Each result row is summed on its own: bands of any rows (a stripe's few reduced rows give every core
    // some).
    const bool ran =
        image_detail::runBandsOver("zoom_out", out.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
            // One scratch vector per band: its rows reuse the memory and no two bands share it.
            std::vector<uint32_t> sums;
            for (int64_t m = band.y; m < band.bottom(); ++m)
                zoomOutRow(image, factor, offset, size.width, m, row16(out, m), sums);
            return true;
        });
    return ran ? out : XImage();
}

// The result is transposed: its width is the source height and its height is newWidth. Source row
// x becomes output column x.
XImage zoomOutHori(const XImageInfo& image, int64_t newWidth, int64_t factor, int64_t offset) {
    if (image.isEmpty() || newWidth <= 0 || factor < 1 || (factor & (factor - 1)) != 0 ||
        image.bytesPerChannel() != 2)
        return XImage();
    XImage out({image.height(), newWidth}, image.pixelFormat());
    if (out.isEmpty())
        return out;
    return zoomOutHoriInto(image, out, factor, offset) ? out : XImage();
}

// Writes into an image the caller provides, whose height sets how many reduced samples each source
// row yields. A false result after the checks means a band failed, and out may then be partly
// written.
bool zoomOutHoriInto(const XImageInfo& image, const XImageInfo& out, int64_t factor, int64_t offset) {
    const int64_t newWidth = out.height();
    if (image.isEmpty() || out.isEmpty() || factor < 1 || (factor & (factor - 1)) != 0 ||
        image.bytesPerChannel() != 2 || out.pixelFormat() != image.pixelFormat() ||
        out.width() != image.height())
        return false;
    const int ch = static_cast<int>(image.channelCount());
    const int shift = static_cast<int>(std::log2(factor));
    const int64_t w = image.width();
    const Rows16 in(image), to(out);
    // Each piece owns a run of source rows, i.e. a run of output columns, over a run of output rows (its
    // x and width): a stripe of few rows still gives every core several pieces, and pieces write apart.
    // Blocks of source rows and output rows keep the transposed writes inside a few cache lines.
    const bool ran = image_detail::runBands(
        "zoom_out_rows",
        image_detail::splitRowBandsInBlocks({0, 0, newWidth, image.height()}, 16, 4 * kBlockColumns),
        [&](uint64_t, const __XRectI& band) {
            for (int64_t x0 = band.y; x0 < band.bottom(); x0 += kBlockRows)
                for (int64_t y0 = band.x; y0 < band.right(); y0 += kBlockColumns) {
                    // The last block may be short: 70 source rows in one band split into 32, 32
                    // and 6.
                    const int64_t x1 = std::min(x0 + kBlockRows, band.bottom());
                    const int64_t y1 = std::min(y0 + kBlockColumns, band.right());
                    // Common channel and factor pairs get constant loop bounds; the last branch
                    // passes 0, 0 and reads them at run time. Every branch computes the same
                    // averages, so adding or removing a pair affects speed only.
                    if (ch == 3 && factor == 4)
                        zoomOutBlock<3, 4>(in, to, x0, x1, y0, y1, w, offset, 3, 4, shift);
                    else if (ch == 3 && factor == 2)
                        zoomOutBlock<3, 2>(in, to, x0, x1, y0, y1, w, offset, 3, 2, shift);
                    else if (ch == 1 && factor == 2)
                        zoomOutBlock<1, 2>(in, to, x0, x1, y0, y1, w, offset, 1, 2, shift);
                    else if (ch == 1 && factor == 4)
                        zoomOutBlock<1, 4>(in, to, x0, x1, y0, y1, w, offset, 1, 4, shift);
                    else if (ch == 1 && factor == 8)
                        zoomOutBlock<1, 8>(in, to, x0, x1, y0, y1, w, offset, 1, 8, shift);
                    else if (ch == 1 && factor == 16)
                        zoomOutBlock<1, 16>(in, to, x0, x1, y0, y1, w, offset, 1, 16, shift);
                    else
                        zoomOutBlock<0, 0>(in, to, x0, x1, y0, y1, w, offset, ch, factor, shift);
                }
            return true;
        });
    return ran;
}

// Spreads the per-column taps over the interleaved samples, with one array per tap so that a row
// routine can walk them in parallel. All channels of a pixel share its weights.
ZoomAcross ZoomAcross::make(const ZoomTaps& columns, int64_t channels, int64_t sourceWidth) {
    ZoomAcross a;
    const size_t samples = columns.indices.size() * static_cast<size_t>(channels);
    for (int t = 0; t < 4; ++t) {
        a.index[static_cast<size_t>(t)].resize(samples);
        a.weight[static_cast<size_t>(t)].resize(samples);
    }
    a.sourceSamples = sourceWidth * channels;
    for (size_t x = 0; x < columns.indices.size(); ++x)
        for (int64_t k = 0; k < channels; ++k) {
            const size_t j = x * static_cast<size_t>(channels) + static_cast<size_t>(k);
            for (size_t t = 0; t < 4; ++t) {
                // The tap keeps its channel: with 3 channels, output column 5, k = 1 is sample j =
                // 16, and a tap on source column 7 reads sample 7 * 3 + 1 = 22.
                a.index[t][j] = static_cast<int32_t>(columns.indices[x][t] * channels + k);
                a.weight[t][j] = columns.weights[columns.phase[x]][t];
            }
        }
    return a;
}

// With a count of one the strides are never multiplied by anything but 0, so 0 will do.
void ZoomAcross::row(const uint16_t* in, int64_t j0, int64_t j1, uint16_t* out) const {
    rows(in, 0, 1, j0, j1, out, 0);
}

// Filters samples j0 up to but excluding j1 of several rows. These are sample positions, not
// pixels. Sample j0 lands at out[0], while in must still point to the start of the full source
// row.
void ZoomAcross::rows(const uint16_t* in, int64_t inStride, int64_t count, int64_t j0, int64_t j1,
                      uint16_t* out, int64_t outStride) const {
    if (j1 <= j0 || count <= 0)
        return;
    const int32_t* indices[4];
    const float* weights[4];
    for (size_t t = 0; t < 4; ++t) {
        // Only the tables advance to j0; their entries stay absolute positions in the source row.
        indices[t] = index[t].data() + j0;
        weights[t] = weight[t].data() + j0;
    }
    zoomRowRoutines().gatherRows(in, inStride, count, sourceSamples, indices, weights, out, outStride,
                                 j1 - j0);
}

// Weights depend only on the phase, the position within an enlarged source sample, so just factor
// sets are stored and each output position keeps a phase number. Factors need not be powers of two
// here. A factor of 1 is no copy: the centre weight is then about 0.83.
ZoomTaps ZoomTaps::make(int64_t sourceLength, int64_t newLength, int64_t factor, int64_t offset) {
    ZoomTaps z;
    z.weights.resize(static_cast<size_t>(factor));
    for (int64_t phi = 0; phi < factor; ++phi) {
        // The four taps lean towards the nearer neighbour: the first half of the phases starts two
        // samples back, the rest one. The index loop below must choose in the same way, or weights
        // and samples would not match.
        const int64_t first = 2 * phi < factor ? -2 : -1;
        float total = 0;
        std::array<float, 4>& w = z.weights[static_cast<size_t>(phi)];
        for (int t = 0; t < 4; ++t) {
            // Distance of tap column n + first + t from the sample p = n f + phi, in units of 2f/3.
            const double d = ((static_cast<double>(first + t) + 0.5) * static_cast<double>(factor) -
                              (static_cast<double>(phi) + 0.5)) /
                             (2.0 * static_cast<double>(factor) / 3.0);
            // For factor 2 and phase 0 the distances are -2.625, -1.125, 0.375 and 1.875, giving
            // normalised weights of about 0.001, 0.239, 0.735 and 0.025. Phase 1 has the same
            // weights in reverse.
            w[t] = static_cast<float>(std::exp(-d * d));
            total += w[t];
        }
        // Making the weights sum to 1 keeps flat areas at their level, also where clamping gives
        // several taps the same edge sample.
        for (float& v : w)
            v /= total;
    }
    z.indices.resize(static_cast<size_t>(newLength));
    z.phase.resize(static_cast<size_t>(newLength));
    for (int64_t j = 0; j < newLength; ++j) {
        const int64_t p = offset + j;
        // Floor division, since plain division truncates towards zero. For p = -3 and factor 2, n
        // is -2 and phi is 1; truncation would give n = -1 and phi = -1, which is no valid index
        // into weights.
        const int64_t n = p >= 0 ? p / factor : -ceilDiv(-p, factor);
        const int64_t phi = p - n * factor;
        const int64_t first = 2 * phi < factor ? n - 2 : n - 1;
        for (int t = 0; t < 4; ++t)
            z.indices[static_cast<size_t>(j)][t] = std::clamp<int64_t>(first + t, 0, sourceLength - 1);
        z.phase[static_cast<size_t>(j)] = static_cast<uint32_t>(phi);
    }
    return z;
}

// Enlarges along the rows and writes transposed like zoomOutHoriInto: out's height is the enlarged
// length and its width must equal the source height.
bool zoomInHoriInto(const XImageInfo& image, const XImageInfo& out, int64_t factor, int64_t offset) {
    const int64_t newWidth = out.height();
    if (image.isEmpty() || out.isEmpty() || factor < 1 || image.bytesPerChannel() != 2 ||
        out.pixelFormat() != image.pixelFormat() || out.width() != image.height())
        return false;
    const int ch = static_cast<int>(image.channelCount());
    const ZoomTaps z = ZoomTaps::make(image.width(), newWidth, factor, offset);
    const uint64_t ran =
        _processImage(nullptr, image, image.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            // Bands split the source rows, which are output columns, so different bands write into
            // the same output rows but never the same samples. Small blocks limit how many output
            // rows are touched before moving on.
            for (int64_t x0 = band.y; x0 < band.bottom(); x0 += kBlockRows)
                for (int64_t j0 = 0; j0 < newWidth; j0 += kBlockColumns)
                    for (int64_t x = x0; x < std::min(x0 + kBlockRows, band.bottom()); ++x) {
                        const uint16_t* row = row16(image, x);
                        for (int64_t j = j0; j < std::min(j0 + kBlockColumns, newWidth); ++j) {
                            const std::array<float, 4>& wt = z.weights[z.phase[static_cast<size_t>(j)]];
                            const std::array<int64_t, 4>& c = z.indices[static_cast<size_t>(j)];
                            uint16_t* o = row16(out, j) + x * ch;
                            for (int k = 0; k < ch; ++k)
                                o[k] = zoomSample(wt.data(), row[c[0] * ch + k], row[c[1] * ch + k],
                                                  row[c[2] * ch + k], row[c[3] * ch + k]);
                        }
                    }
        });
    // Zero is the only failure value of _processImage; any other count means success.
    return ran != 0;
}

XImage zoomInHori(const XImageInfo& image, int64_t newWidth, int64_t factor, int64_t offset) {
    if (image.isEmpty() || newWidth <= 0 || factor < 1 || image.bytesPerChannel() != 2)
        return XImage();
    XImage out({image.height(), newWidth}, image.pixelFormat());
    if (out.isEmpty())
        return out;
    return zoomInHoriInto(image, out, factor, offset) ? out : XImage();
}

// Enlarges both axes without transposing: the first pass widens the needed source rows into wide,
// the second combines four of them per result row. The size of out and the offset select which
// part of the enlarged image is produced.
bool zoomInto(const XImageInfo& image, int64_t factor, const __XTValue2DI& offset, const XImageInfo& out) {
    if (image.isEmpty() || out.isEmpty() || factor < 1 || image.bytesPerChannel() != 2 ||
        out.pixelFormat() != image.pixelFormat())
        return false;
    const int64_t ch = static_cast<int64_t>(image.channelCount()), samples = out.width() * ch;
    const ZoomRowRoutines& routines = zoomRowRoutines();
    const ZoomAcross columns =
        ZoomAcross::make(ZoomTaps::make(image.width(), out.width(), factor, offset.x), ch, image.width());
    const ZoomTaps rows = ZoomTaps::make(image.height(), out.height(), factor, offset.y);
    // The rows the result's rows reach, enlarged along the rows first: a factor fewer than the result's.
    const int64_t r0 = rows.indices.front()[0], r1 = rows.indices.back()[3] + 1;
    XImage wide(__XSizeI{out.width(), r1 - r0}, image.pixelFormat());
    if (wide.isEmpty())
        return false;
    const uint64_t across =
        _processImage(nullptr, wide, wide.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            // Row r of wide holds source row r0 + r. _processImage waits for its bands, so wide is
            // complete before the second pass reads it.
            for (int64_t r = band.y; r < band.bottom(); ++r)
                columns.row(row16(image, r0 + r), 0, samples, row16(wide, r));
        });
    if (across == 0)
        return false;
    const uint64_t down =
        _processImage(nullptr, out, out.rect(), XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            for (int64_t y = band.y; y < band.bottom(); ++y) {
                const std::array<float, 4>& wt = rows.weights[rows.phase[static_cast<size_t>(y)]];
                const std::array<int64_t, 4>& c = rows.indices[static_cast<size_t>(y)];
                // Tap rows are source positions and need r0 subtracted. Near the edges several of
                // the four pointers may name the same row.
                const uint16_t* a = row16(wide, c[0] - r0);
                const uint16_t* b = row16(wide, c[1] - r0);
                const uint16_t* d = row16(wide, c[2] - r0);
                const uint16_t* e = row16(wide, c[3] - r0);
                const uint16_t* const taps[4] = {a, b, d, e};
                routines.weightedRow(taps, wt.data(), row16(out, y), samples);
            }
        });
    return down != 0;
}

} // namespace image_detail
