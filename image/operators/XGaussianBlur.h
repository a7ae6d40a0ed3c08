#pragma once
// The fast Gaussian blur: a recursive third-order filter run forward and
// backward along each line, so the cost per pixel does not grow with the
// radius; and the blur of positioned masks built on it.

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/model/XImage.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "image/operators/XImageZoom.h"

/// Blurs the rectangle of the source into the destination (standard deviation radius / 4). An empty
/// destination receives a new image of the rectangle's size and the source's format (bottom-up when
/// the source is); an existing one must have exactly that size and format and may be the source
/// itself. False for an empty source, 2 or 8-byte channels, a rectangle outside the source, a
/// mismatching destination or a failed allocation; a given destination then keeps its pixels.
bool fastGaussianBlurImage(XImageInfo source, const __XRectI& rect, XImageInfo& destination, double radius);

/// The same blur over the image's own pixels, without a second image: afterwards the rectangle holds
/// exactly what fastGaussianBlurImage writes into a destination for the same image, rectangle and radius.
/// The rest of the rectangle's columns, up to ceil(radius) rows above and below it, is left partly
/// blurred; other pixels keep theirs. False as fastGaussianBlurImage refuses (pixels unchanged), or when a
/// pass fails (pixels then partly blurred).
bool fastGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius);

/// One blur of fastGaussianBlursInPlace.
struct XInPlaceBlur {
    XImageInfo image;
    __XRectI rect;
    double radius = 0;
    /// When set (a 16-bit image of four channels), the image's pixels are not read: the blur takes for
    /// pixel (x, y) the four samples at rowTable + rowTableStride * s, s the sample of channel rowChannel
    /// of rowSource's pixel (x, y) (a 16-bit image of the image's size). The image is written only over
    /// the rectangle's columns, its rows and their margin rows, as the blur in place writes it; the rest
    /// keeps whatever it held.
    const uint16_t* rowTable = nullptr;
    int64_t rowTableStride = 0;
    XImageInfo rowSource{};
    uint64_t rowChannel = 0;
};
/// fastGaussianBlurInPlace of each blur, the images apart (none may share pixels with another): each
/// pass of them all runs as one piece of band work, so that blurs of a few rows each keep the cores
/// busy together. The same pixels as one after the other; false when one is refused (none blurred) or
/// a pass fails.
bool fastGaussianBlursInPlace(const std::vector<XInPlaceBlur>& blurs);

/// The blur of fastGaussianBlurInPlace for planes whose blurred result only has to be smooth at the
/// radius's scale (masks, weights, spread samples). A large radius is taken on a copy of the area the blur
/// reads reduced by smoothBlurFactor (image edges repeated as the full blur repeats them), which is blurred
/// and enlarged back into the rectangle: within a level of the full blur on smooth content, at a small
/// part of its cost. Other radii and depths, and radii past twice the image's longer side, take the full
/// blur. Only the rectangle's pixels change; false
/// as fastGaussianBlurInPlace refuses or when no memory is left.
bool smoothGaussianBlurInPlace(const XImageInfo& image, const __XRectI& rect, double radius);

/// The power of two smoothGaussianBlurInPlace reduces by for a radius: the largest (up to 16) that
/// keeps the reduced radius at 16 or more, and at least 8; 1 (the full blur) for radii below 128.
int64_t smoothBlurFactor(double radius);

/// The blur of smoothGaussianBlurInPlace over a 16-bit plane that is never held whole where that blur
/// reduces: the plane's rows are handed in stripes and reduced as they come, the reduced samples are
/// blurred, and rows of the rectangle are read back enlarged. Where the blur does not reduce, the plane
/// is kept whole and blurred whole. Either way a read gives exactly what smoothGaussianBlurInPlace writes
/// into the rectangle of the whole plane, unless the plane held whole keeps 8 bits a sample (below).
class StripedSmoothBlur {
public:
    /// How a plane held whole keeps its samples: at the format's 16 bits, or, for a weight that needs no
    /// more (a one-channel mask), at 8 bits, half the memory. Its rows are still handed in and read back
    /// at 16 bits, handed in a stripe at a time as for a reduced plane; a read then gives the full blur
    /// within a level of 8 bits (each sample rounded to 8 bits before the blur and after it).
    enum class WholeDepth { full, eightBits };
    StripedSmoothBlur() = default;
    /// A plane of `size` and `format` blurred at `radius`, read back inside `rect`. Empty when the
    /// arguments do not fit (no 16-bit format, a rectangle outside the plane) or no memory is left.
    StripedSmoothBlur(const __XSizeI& size, __XPixelFormat format, const __XRectI& rect, double radius,
                      WholeDepth wholeDepth = WholeDepth::full);
    bool isEmpty() const { return _whole.isEmpty() && _reducedSize.width == 0; }
    /// The rectangle read back.
    const __XRectI& rect() const { return _rect; }
    /// The reduction factor a plane of the size takes at the radius (1: held whole).
    static int64_t factorFor(const __XSizeI& size, double radius);
    /// The reduction factor (1: the plane is held whole).
    int64_t factor() const { return _factor; }
    /// Whether the plane is held whole at 8 bits a sample.
    bool isEightBitWhole() const { return _factor == 1 && _whole.bytesPerChannel() == 1; }
    /// Rows of a stripe: a multiple of the factor near `wanted` (the plane's height when held whole at
    /// 16 bits).
    int64_t stripeRows(int64_t wanted) const;
    /// Where rows [y0, y1) of the plane are written, y0 a multiple of the factor and y1 too unless it
    /// is the plane's height: a view of the whole plane held at 16 bits, or a buffer of the object's own
    /// that holds one stripe at a time. The stripes are handed in with endStripe, each before the next is
    /// asked for.
    XImageInfo stripe(int64_t y0, int64_t y1);
    /// Reduces the stripe's rows [y0, y1), or takes them into the plane held whole at 8 bits (nothing to
    /// do for a plane held whole at 16 bits).
    bool endStripe(int64_t y0, int64_t y1);
    /// endStripe of every plane that is not empty (each with its stripe written), the reduced rows of all of
    /// them in one run of bands.
    static bool endStripes(std::span<StripedSmoothBlur> planes, int64_t y0, int64_t y1);
    /// Reduces rows [y0, y0 + rows.height()) of the plane given as a view of the whole width (y0 and the
    /// end as for stripe).
    bool addRows(const XImageInfo& rows, int64_t y0);
    /// Makes the reduced samples ready for reduceRowsHere (nothing to do for a whole plane); false when no
    /// memory is left.
    bool prepareReduction();
    /// As addRows, on the calling thread alone, for the bands of a stripe's rows as they are written
    /// (y0 and the end as for stripe): once prepareReduction has been called, bands of rows apart may be
    /// handed in at the same time from several threads (each writes the reduced rows whose boxes start in
    /// its rows, or the rows of a plane held whole at 8 bits). Nothing to do for a plane held whole at 16
    /// bits.
    bool reduceRowsHere(const XImageInfo& rows, int64_t y0) const;
    /// Whether every band of a stripe's rows (rows counted from the stripe's first, `stripeRows` of them)
    /// holds whole boxes of the reduction, so that reduceRowsHere can take the bands one by one.
    bool holdsWholeBoxes(const std::vector<__XRectI>& bands, int64_t stripeRows) const;
    /// Blurs once every row has been handed in; the stripe buffer is let go.
    bool blur();
    /// Blurs every plane that is not empty as blur() does, the reduced planes together (their rows in one
    /// run of bands, then their columns in another) and the planes held whole together.
    static bool blurAll(std::span<StripedSmoothBlur> planes);
    /// Rows [y0, y1) and columns [x0, x1) of the blurred plane (plane coordinates, inside the rectangle)
    /// into `out`, (x1 - x0) x channels samples a row; `scratch` takes the reduced rows enlarged along the
    /// rows. Safe from several threads at once.
    void read(int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint16_t* out,
              std::vector<uint16_t>& scratch) const;
    /// The whole plane (planes held whole only; 8 bits a sample when so held).
    const XImage& wholePlane() const { return _whole; }
    /// The blurred rectangle enlarged into a new image of its size (or the whole plane's rectangle, widened
    /// to 16 bits into a new image when held at 8); empty when no memory is left.
    XImageInfo blurredRect() const;
    /// The reduced samples and the offset of the rectangle in their enlargement (reduced planes only).
    const XImage& reducedSamples() const { return _reduced; }
    __XTValue2DI enlargedOffset() const;

private:
    /// Reduced rows [first, end) of a plane, from its rows [y0, y0 + rows.height()) (for a plane held whole
    /// at 8 bits, its own rows [first, end)).
    struct ReducedRows {
        const StripedSmoothBlur* plane = nullptr;
        XImageInfo rows;
        int64_t y0 = 0, first = 0, end = 0;
    };
    /// Checks rows handed in as addRows takes them and finds the reduced rows they make, the reduced
    /// samples allocated; false when they do not fit or no memory is left.
    bool reducedRows(const XImageInfo& rows, int64_t y0, ReducedRows& job);
    /// The checks and the reduced rows of reducedRows, nothing allocated.
    bool rowsJob(const XImageInfo& rows, int64_t y0, ReducedRows& job) const;
    static bool reduceRows(const std::vector<ReducedRows>& work);
    /// The job's reduced rows [first, end) (rows of a plane held whole at 8 bits: narrowed).
    static void reduceRowsOf(const ReducedRows& job, int64_t first, int64_t end);

    XImage _whole, _reduced, _stripe;
    __XPixelFormat _format = 0;
    __XSizeI _size, _reducedSize;
    __XRectI _rect;
    double _radius = 0;
    int64_t _factor = 1, _n0 = 0, _m0 = 0, _m1 = 0;
    image_detail::ZoomTaps _columns, _rows;
    image_detail::ZoomAcross _across; // the column taps as tables of samples, for read
};

/// The blurred mask at the mask's origin (same depth), or empty on failure. With grow, a 16-bit mask
/// is first placed on a zero canvas ceil(radius) larger on every side (limited to bounds when bounds
/// is not empty), so the blur fades out past the mask's own extent. 16-bit masks are blurred as
/// smoothGaussianBlurInPlace blurs.
XImageMask blurMask(const XImageMask& mask, double radius, bool grow, const __XRectI& bounds);
