#pragma once
// Skin smoothing with the skin-tone adjustments: five edge-preserving Lab bands from the portrait
// radius down, masks where neighbouring bands differ, and a per-pixel rebuild under the smoothing
// controls, tile by tile under one process-wide lock.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/RGBLabConverter.h"
#include "image/model/XImage.h"
#include "image/model/XImageInfo.h"
#include "image/model/XImageMask.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageZoom.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/steps/RetouchTiles.h"
#include "retouch/steps/SkinSmoothingMasks.h"

namespace SR2 {
class BandCache;
}

/// Smoothing all over the image with the six skin-tone adjustments; the destination (the source's
/// layout) receives the processed rectangle (position, destination size) of the source. Empty masks:
/// blendMask and skin mask full everywhere, tone mask full everywhere (skin and tone masks are read as row
/// runs). False for bad arguments or a
/// failed or cancelled tile (finished tiles keep their result). With `bandCache`, the tiles' bands and
/// band masks are taken from it where it holds those of the same tile and radii, and kept in it where it
/// does not: the caller empties it whenever the source's pixels change.
bool skinRetouch2(const RetouchJobRunner& runner, const XImageInfo& source, const XImageInfo& destination,
                  const __XTValue2DI& position, bool localHistogramBands, int64_t smoothAmount,
                  int64_t smoothFine, int64_t smoothMedium, int64_t smoothCoarse, int64_t smoothBalance,
                  double radius, int64_t brightness, int64_t contrast, int64_t shadow, int64_t highlight,
                  int64_t hue, int64_t saturation, SkinLumRange lumRange, const XImageMask& blendMask,
                  const RowSpanMask& skinMask, const RowSpanMask& toneMask, const RetouchProgress& progress,
                  const RetouchCancel& cancel, SR2::BandCache* bandCache = nullptr);

namespace SR2 {

/// The five band radii, largest first: R, 0.5 R, 0.3 R, 0.05 R, 0.02 R.
struct RADIUSES {
    std::array<double, 5> r{};
    /// The radii for the smoothing radius R.
    static RADIUSES forRadius(double R) { return {{R, 0.5 * R, 0.3 * R, 0.05 * R, 0.02 * R}}; }
    double operator[](size_t i) const { return r[i]; }
};

/// The eleven prepared controls: amount 0 .. 100, fine', medium', coarse' 0 .. 200 (100 minus the slider),
/// balance and the six tone values -100 .. 100.
struct Controls {
    int64_t amount = 0, fine = 100, medium = 100, coarse = 100, balance = 0;
    int64_t brightness = 0, contrast = 0, shadow = 0, highlight = 0, hue = 0, saturation = 0;
    /// Prepared from the slider values.
    static Controls prepare(int64_t smoothAmount, int64_t smoothFine, int64_t smoothMedium,
                            int64_t smoothCoarse, int64_t smoothBalance, int64_t brightness, int64_t contrast,
                            int64_t shadow, int64_t highlight, int64_t hue, int64_t saturation);
    /// True when bands are needed: smoothing, shadow or highlight.
    bool active() const { return amount > 0 || shadow != 0 || highlight != 0; }
};

/// The reduction and enlargement the reduced bands are made and read with.
using image_detail::zoomInHori;
using image_detail::zoomOutHori;
using image_detail::zoomOutHoriInto;
using image_detail::ZoomTaps;

/// A band kept at the reduced size it was filtered at and enlarged where it is read. Its rows hold
/// the values of zoomInHori along the rows and then along the columns, without the whole image.
class EnlargedBand {
public:
    EnlargedBand() = default;
    /// `reduced` enlarged by `factor`, the result starting at `offset` (in enlarged pixels from the
    /// reduced image's origin), `size` pixels large.
    EnlargedBand(const XImage& reduced, int64_t factor, const __XTValue2DI& offset, const __XSizeI& size);
    bool isEmpty() const { return _reduced.isEmpty(); }
    const __XSizeI& size() const { return _size; }
    int channels() const { return static_cast<int>(_reduced.channelCount()); }
    /// Rows [y0, y1) and columns [x0, x1) of the enlarged band into `out`, (x1 - x0) x channels samples
    /// a row; `scratch` takes the reduced rows enlarged along the rows.
    void read(int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint16_t* out,
              std::vector<uint16_t>& scratch) const;

private:
    XImage _reduced;
    __XSizeI _size;
    image_detail::ZoomAcross _columns;
    ZoomTaps _rows;
};

/// Five bands, each either a whole image (working layout over the tile once the masks are made) or
/// enlarged where it is read (Lab), and four band masks (the fourth is left empty: nothing reads it).
struct Bands {
    std::array<XImageInfo, 5> images;
    std::array<EnlargedBand, 5> enlarged;
    XImageInfo& operator[](size_t k) { return images[k]; }
    const XImageInfo& operator[](size_t k) const { return images[k]; }
    /// Size and samples per pixel of band k, whichever way it is held.
    __XSizeI size(size_t k) const {
        if (fromLab(k))
            return {labSource.inLab.width, labSource.inLab.height};
        return enlarged[k].isEmpty() ? images[k].size() : enlarged[k].size();
    }
    int channels(size_t k) const {
        if (fromLab(k))
            return 3;
        return enlarged[k].isEmpty() ? static_cast<int>(images[k].channelCount()) : enlarged[k].channels();
    }
    bool isEmpty(size_t k) const { return images[k].isEmpty() && enlarged[k].isEmpty() && !fromLab(k); }
    /// Bit k set for each band held as a whole image.
    uint32_t wholeBands() const;
    /// The two finest bands may instead be made a stripe of rows at a time from the source's Lab colours
    /// (see makeStripe), no Lab image of the whole being held: then images[3] and [4] hold those rows
    /// alone, from row stripeTop on, in Lab colours, and are read where they are as enlarged bands are read.
    struct LabSource {
        XImageInfo source;
        const RGBLabConverter* converter = nullptr;
        __XRectI lab;   ///< the source's rectangle the whole bands' Lab image would hold
        __XRectI inLab; ///< the processing rectangle inside it
        std::array<double, 2> radii{};
        /// The Lab rows of the last stripe that the next one reads again (from `carriedTop` of `lab` on):
        /// the stripes of a pass go down the image, and a pass over its own source has written the rows
        /// above the stripe it makes.
        XImage carried;
        int64_t carriedTop = 0, carriedLeft = 0;
        /// Per row of the processing rectangle, the columns [first, end) of it that the composite reads
        /// (none where first >= end): its stripes are made over those columns alone. Null: every column.
        std::shared_ptr<const std::vector<std::array<int64_t, 2>>> used;
        /// The columns [first, end) of the processing rectangle that its rows [y0 - margin, y1 + margin)
        /// read, `margin` more on either side (inside the rectangle): all of them without a table (or with
        /// one of another row count), none (first >= end) where no such row reads any.
        std::array<int64_t, 2> usedSpan(int64_t y0, int64_t y1, int64_t margin) const;
    };
    LabSource labSource;
    int64_t stripeTop = 0, stripeLeft = 0;
    bool fromLab(size_t k) const { return k >= 3 && !labSource.source.isEmpty(); }
    /// Makes rows [y0, y1) of the bands made from the Lab colours (nothing to do without them). The
    /// stripes of one pass follow each other down the image, the first one of a pass after
    /// startStripes(); false when there is no memory. Without `finest`, band 4 is not made (the band
    /// masks do not read it): images[4] stays empty. The rows are made over the columns
    /// labSource.usedSpan(y0, y1, margin) names (nothing where it names none).
    bool makeStripe(int64_t y0, int64_t y1, bool finest = true, int64_t margin = 0);
    void startStripes() { labSource.carried = XImage(); }
    /// The rows of band k's image that row y of the band is.
    int64_t imageRow(size_t k, int64_t y) const { return fromLab(k) ? y - stripeTop : y; }
    /// The column of band k's image that column x of the band is.
    int64_t imageColumn(size_t k, int64_t x) const { return fromLab(k) ? x - stripeLeft : x; }
    /// How enlarged bands are turned to working colours where they are read (set with the masks).
    retouch_detail::BandMaskTables toWorking;
};

/// Rows and columns of enlarged bands made at a time: a block's rows of the bands stay in the cache
/// while the pixels that read them are computed.
constexpr int64_t kBandStripeRows = 32, kBandStripeColumns = 512;
/// Rows of the band masks (where they are held reduced) and of the bands made from the Lab image made at
/// a time.
constexpr int64_t kStripeRows = 256;
/// Pixels on either side of those the composite uses whose band samples its vector forms read too (whole
/// groups of lanes, and a vector's load past the last).
constexpr int64_t kVectorReadColumns = 16;

/// Rows of the five bands over a block: whole bands in place, enlarged ones (Lab) in buffers of its own,
/// kept from block to block (their samples are all written before they are read).
class BandRows {
public:
    explicit BandRows(const Bands& bands) : _bands(bands) {}
    /// Makes rows [y0, y1), columns [x0, x1) of the bands ready.
    void fill(int64_t y0, int64_t y1, int64_t x0, int64_t x1);
    /// Band k's row y (inside the block), from column x0 on.
    uint16_t* row(size_t k, int64_t y);

private:
    const Bands& _bands;
    int64_t _y0 = 0, _x0 = 0, _width = 0;
    std::array<std::unique_ptr<uint16_t[]>, 5> _rows;
    std::array<size_t, 5> _capacity{};
    std::vector<uint16_t> _scratch;
};
/// The band masks over the tile rectangle: 0 to 2 (the fourth is left empty: nothing reads it), each a
/// whole 16-bit image or held by the plane it was blurred in and read through it: reduced (blurred at a
/// radius the smooth blur reduces for) and enlarged where read, or whole at 8 bits and widened where read.
struct BandMasks {
    std::array<XImageInfo, 4> images;
    std::array<std::shared_ptr<const StripedSmoothBlur>, 3> planes;
    XImageInfo& operator[](size_t j) { return images[j]; }
    const XImageInfo& operator[](size_t j) const { return images[j]; }
    bool isPlane(size_t j) const { return j < 3 && planes[j] != nullptr; }
    /// Size of mask j, whichever way it is held.
    __XSizeI size(size_t j) const;
};

/// The reduced band masks enlarged into whole images (the same samples); masks held whole at 8 bits stay
/// so (they take half the memory and are widened where read). False, masks untouched, when there is no
/// memory.
bool makeMasksWhole(BandMasks& masks);

/// The bands and band masks of the tiles of a smoothing, kept for the next smoothing of the same source
/// pixels (a slider of the smoothing or the tone changes neither). Not locked: the smoothing that uses
/// it holds the process-wide smoothing lock.
class BandCache {
public:
    /// What one tile's bands and masks were made from, besides the source's pixels.
    struct TileKey {
        __XRectI processing, tile;
        RADIUSES radii;
        bool localHistogramBands = true;
        bool operator==(const TileKey& other) const {
            return processing == other.processing && tile == other.tile && radii.r == other.radii.r &&
                   localHistogramBands == other.localHistogramBands;
        }
    };
    /// The bands and masks kept for the key, or null.
    const std::pair<Bands, BandMasks>* find(const TileKey& key) const;
    /// Keeps a tile's bands and masks; the kept tiles it overlaps (another tile grid) go.
    void keep(const TileKey& key, Bands bands, BandMasks masks);
    /// Drops every tile (the source's pixels changed).
    void clear() { _tiles.clear(); }
    bool isEmpty() const { return _tiles.empty(); }
    /// Tiles whose bands were made since the cache was made.
    uint64_t builds() const { return _builds; }

private:
    std::vector<std::pair<TileKey, std::pair<Bands, BandMasks>>> _tiles;
    uint64_t _builds = 0;
};

/// Widened skin luma bounds (lo', hi'): halfway to the middle, at least 0.15 from it, inside -0.5 .. 1.5.
void widenLumRange(const SkinLumRange& range, double& lo, double& hi);

/// Reduction factor of the local-histogram band of radius r for an image whose shorter side is m.
int64_t reductionFactor(double r, int64_t m);

/// One tile: bands, masks and composite; advances the updater once at its end (more when active).
bool defaultProcessor(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& position,
                      const __XRectI& processingRect, const RADIUSES& radii, bool localHistogramBands,
                      const Controls& controls, double lo, double hi, const XImageMask& blendMask,
                      const RowSpanMask& skinMask, const RowSpanMask& toneMask, XProgressUpdater& updater,
                      BandCache* bandCache = nullptr);

/// The enlarged bands (not those made from the Lab image) made whole images over the tile rectangle `T`, in
/// working colours as the composite reads them (the rest of each image is left unset: nothing reads it); the
/// same composite results, with no band enlarged or turned where it is read. False, bands untouched, when
/// there is no memory.
bool makeBandsWhole(Bands& bands, const __XRectI& T);

/// The five Lab bands of the processing rectangle. With `fineBandsFromLab`, where the band masks are made
/// in stripes (local-histogram bands), the two finest bands are left to be made with each stripe from the
/// Lab image (Bands::makeStripe).
bool buildBands(Bands& bands, const XImageInfo& source, const __XRectI& processingRect, const RADIUSES& radii,
                const RGBLabConverter& converter, bool localHistogramBands, XProgressUpdater& updater,
                bool fineBandsFromLab = true);

/// The rectangle of the source as 16-bit Lab (L x 655.35, a and b x 32767/128 + 32767); empty on failure.
XImage convertToLab(const XImageInfo& source, const __XRectI& rect, const RGBLabConverter& converter);
/// The same into an existing 16-bit image of the rectangle's size; false when it does not fit.
bool convertToLabInto(const XImageInfo& source, const __XRectI& rect, const RGBLabConverter& converter,
                      const XImageInfo& lab);

/// Turns the bands into the working layout over the tile rectangle (the margin stays Lab) and makes the
/// band masks 0 to 2 over it.
bool createMasks(Bands& bands, BandMasks& masks, const __XRectI& tileRect, const RADIUSES& radii,
                 const RGBLabConverter& converter, XProgressUpdater& updater);

/// The per-pixel rebuild and tone of one tile (lo16 and hi16 are the widened luma bounds on 16 bits).
bool composite(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& position,
               const __XRectI& processingRect, const XImageMask& blendMask, const RowSpanMask& skinMask,
               const RowSpanMask& toneMask, const Bands& bands, const BandMasks& masks, bool active,
               const Controls& controls, int32_t lo16, int32_t hi16);

/// The tone adjustments of one pixel (red, green, blue in rgb), as the composite applies them, with the
/// luma (0 .. 1) of the smoothed base.
void toneAdjust(uint32_t rgb[3], const Controls& controls, float baseLuma, int32_t lo16, int32_t hi16);

/// 16-bit HSL of a pixel (hue: one turn = 65536) and back.
void rgbToHsl16(const uint32_t rgb[3], uint32_t& hue, uint32_t& sat);
/// The channels of hue and saturation at the lightness of mx and mn.
void hslToRgb16(uint32_t hue, uint32_t sat, uint32_t mx, uint32_t mn, uint32_t rgb[3]);

/// The hue shift (1/65536 of a turn) of the hue slider.
int64_t hueShift(int64_t hue);

} // namespace SR2
