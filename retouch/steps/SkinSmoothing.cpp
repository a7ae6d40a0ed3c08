#include "retouch/steps/SkinSmoothing.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/data/IPDataTable.h"
#include "foundation/log/XLog.h"
#include "image/model/XImageView.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageProcess.h"
#include "image/operators/XLocalHistogram.h"
#include "retouch/steps/SkinSmoothingMasks.h"

using retouch_detail::clampRound;
using retouch_detail::rectInside;
using retouch_detail::row16;
using retouch_detail::zoomSample;

namespace {

std::mutex& smoothingMutex() {
    static std::mutex m;
    return m;
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return (a + b - 1) / b;
}

__XRectI grow(const __XRectI& r, int64_t g) {
    return {r.x - g, r.y - g, r.width + 2 * g, r.height + 2 * g};
}

/// Per row of the processing rectangle P, the columns of it (P's coordinates) that the composite of the
/// tile (source coordinates) reads: where the blend mask is above 0 and the skin or the tone mask is (an
/// empty mask reads as full): the span of the row's runs of the two masks, inside the tile and the blend
/// mask's rectangle.
std::vector<std::array<int64_t, 2>> usedColumns(const __XRectI& P, const __XRectI& tile,
                                                const XImageMask& blendMask, const RowSpanMask& skinMask,
                                                const RowSpanMask& toneMask) {
    std::vector<std::array<int64_t, 2>> used(static_cast<size_t>(P.height), std::array<int64_t, 2>{0, 0});
    const __XRectI area = blendMask.isEmpty() ? tile : tile.intersection(blendMask.rect());
    for (int64_t y = std::max(area.y, P.y); y < std::min(area.bottom(), P.bottom()); ++y) {
        std::array<int64_t, 2> span{area.x, area.right()};
        if (!skinMask.isEmpty() && !toneMask.isEmpty()) {
            const std::array<int64_t, 2> a = skinMask.run(y), b = toneMask.run(y);
            span = a[0] >= a[1]   ? b
                   : b[0] >= b[1] ? a
                                  : std::array<int64_t, 2>{std::min(a[0], b[0]), std::max(a[1], b[1])};
            span = {std::max(span[0], area.x), std::min(span[1], area.right())};
        }
        if (span[0] < span[1])
            used[static_cast<size_t>(y - P.y)] = {span[0] - P.x, span[1] - P.x};
    }
    return used;
}

struct SmoothContext {
    XImageInfo source, destination;
    __XTValue2DI position;
    bool localHistogramBands;
    SR2::Controls controls;
    SR2::RADIUSES radii;
    int64_t margin;
    double lo, hi;
    XImageMask blendMask;
    RowSpanMask skinMask, toneMask;
    RetouchProgress progress;
    RetouchCancel cancel;
    SR2::BandCache* bandCache;
};

/// Where the blur that makes a band from the Lab image over `inLab` runs: over the Lab image's own pixels
/// for the image's last reader (`overLab`), else over an image of the rows the blur reads, whole (the blur
/// repeats a row's end pixels, so its rows must end where the Lab image's do), which the caller fills with
/// the Lab image's rows from `labRow` on (-1: over the Lab image). Empty when there is no memory.
struct LabBandRows {
    XInPlaceBlur blur;
    int64_t labRow = -1;
};

LabBandRows labBandRows(const XImage& lab, const __XRectI& inLab, bool overLab, double radius) {
    if (overLab)
        return {{lab, inLab, radius}, -1};
    const int64_t reach = static_cast<int64_t>(std::ceil(radius)) + 1;
    const int64_t top = std::max<int64_t>(0, inLab.y - reach),
                  bottom = std::min<int64_t>(lab.height(), inLab.bottom() + reach);
    XImage rows(__XSizeI{lab.width(), bottom - top}, lab.pixelFormat());
    if (rows.isEmpty())
        return {};
    return {{rows, {inLab.x, inLab.y - top, inLab.width, inLab.height}, radius}, top};
}

/// labBandRows with the rows copied from the Lab image.
XInPlaceBlur labBandBlur(XImage& lab, const __XRectI& inLab, bool overLab, double radius) {
    const LabBandRows rows = labBandRows(lab, inLab, overLab, radius);
    if (rows.blur.image.isEmpty() ||
        (rows.labRow >= 0 &&
         !lab.copyRectTo({0, rows.labRow, lab.width(), rows.blur.image.height()}, rows.blur.image, {0, 0})))
        return {};
    return rows.blur;
}

/// Band i, the Lab image blurred over `inLab`, with no second image of the size: band 4, the Lab image's
/// last reader, over its own pixels.
XImageInfo labBand(XImage& lab, const __XRectI& inLab, size_t i, double radius) {
    const XInPlaceBlur blur = labBandBlur(lab, inLab, i == 4, radius);
    return !blur.image.isEmpty() && fastGaussianBlurInPlace(blur.image, blur.rect, blur.radius)
               ? XImageInfo(XImageView(blur.image, blur.rect))
               : XImageInfo();
}

bool runTiles(const SmoothContext& c, uint64_t edge) {
    const std::vector<__XRectI> tiles =
        makeTileRects(static_cast<int64_t>(edge), c.destination.width(), c.destination.height());
    const uint64_t steps =
        (c.controls.amount < 1 && c.controls.shadow == 0 && c.controls.highlight == 0) ? 1 : 12;
    XProgressUpdater updater{0, steps * tiles.size(), c.progress, c.cancel};
    for (size_t i = 0; i < tiles.size(); ++i) {
        const __XRectI& tile = tiles[i];
        const XImageView view(c.destination, tile);
        const __XTValue2DI at{c.position.x + tile.x, c.position.y + tile.y};
        __XRectI processing =
            grow({at.x, at.y, tile.width, tile.height}, c.margin).intersection(c.source.rect());
        if (processing.isEmpty())
            processing = {};
        if (!SR2::defaultProcessor(c.source, view, at, processing, c.radii, c.localHistogramBands, c.controls,
                                   c.lo, c.hi, c.blendMask, c.skinMask, c.toneMask, updater, c.bandCache))
            return tileFailed("skin smoothing", {at.x, at.y, tile.width, tile.height}, c.cancel);
        if (!updater.reach(steps * (i + 1)))
            return false;
    }
    return true;
}

} // namespace

SR2::Controls SR2::Controls::prepare(int64_t smoothAmount, int64_t smoothFine, int64_t smoothMedium,
                                     int64_t smoothCoarse, int64_t smoothBalance, int64_t brightness,
                                     int64_t contrast, int64_t shadow, int64_t highlight, int64_t hue,
                                     int64_t saturation) {
    auto tone = [](int64_t v) { return std::clamp<int64_t>(v, -100, 100); };
    Controls c;
    c.amount = std::min<int64_t>(smoothAmount, 100);
    c.fine = std::clamp<int64_t>(100 - smoothFine, 0, 200);
    c.medium = std::clamp<int64_t>(100 - smoothMedium, 0, 200);
    c.coarse = std::clamp<int64_t>(100 - smoothCoarse, 0, 200);
    c.balance = tone(smoothBalance);
    c.brightness = tone(brightness);
    c.contrast = tone(contrast);
    c.shadow = tone(shadow);
    c.highlight = tone(highlight);
    c.hue = tone(hue);
    c.saturation = tone(saturation);
    return c;
}

void SR2::widenLumRange(const SkinLumRange& range, double& lo, double& hi) {
    const double mid = (range.low + range.high) / 2;
    const double u = (range.low + mid) / 2;
    lo = u > mid - 0.15 ? mid - 0.15 : std::max(-0.5, u);
    const double v = (range.high + mid) / 2;
    hi = v > 1.5 ? 1.5 : std::max(mid + 0.15, v);
}

int64_t SR2::reductionFactor(double r, int64_t m) {
    if (!(r > 16) || !(r < static_cast<double>(m)))
        return 1;
    const double e = std::floor(std::log2(r * 0.125));
    return std::min<int64_t>(4, static_cast<int64_t>(std::exp2(e)));
}

bool skinRetouch2(const RetouchJobRunner& runner, const XImageInfo& source, const XImageInfo& destination,
                  const __XTValue2DI& position, bool localHistogramBands, int64_t smoothAmount,
                  int64_t smoothFine, int64_t smoothMedium, int64_t smoothCoarse, int64_t smoothBalance,
                  double radius, int64_t brightness, int64_t contrast, int64_t shadow, int64_t highlight,
                  int64_t hue, int64_t saturation, SkinLumRange lumRange, const XImageMask& blendMask,
                  const RowSpanMask& skinMask, const RowSpanMask& toneMask, const RetouchProgress& progress,
                  const RetouchCancel& cancel, SR2::BandCache* bandCache) {
    const __XRectI rect{position.x, position.y, destination.width(), destination.height()};
    if (source.isEmpty() || destination.isEmpty() || position.x < 0 || position.y < 0 ||
        !rectInside(rect, source.width(), source.height()) || !(radius > 0) || source.channelCount() < 3 ||
        source.bytesPerChannel() != 2 || destination.pixelFormat() != source.pixelFormat())
        return image_detail::refuse("skin smoothing",
                                    "no 16-bit colour source, a destination outside it or of "
                                    "another format, or a radius not above 0");
    const bool inPlace = retouch_detail::overItsSource(source, destination, position);
    if (smoothAmount <= 0 && brightness == 0 && contrast == 0 && shadow == 0 && highlight == 0 && hue == 0 &&
        saturation == 0)
        return inPlace || source.copyRectTo(rect, destination, {0, 0});
    SmoothContext c{source,
                    destination,
                    position,
                    localHistogramBands,
                    SR2::Controls::prepare(smoothAmount, smoothFine, smoothMedium, smoothCoarse,
                                           smoothBalance, brightness, contrast, shadow, highlight, hue,
                                           saturation),
                    SR2::RADIUSES::forRadius(radius),
                    static_cast<int64_t>(std::ceil(radius)),
                    0,
                    0,
                    blendMask,
                    skinMask,
                    toneMask,
                    progress,
                    cancel,
                    bandCache};
    SR2::widenLumRange(lumRange, c.lo, c.hi);
    std::lock_guard<std::mutex> lock(smoothingMutex());
    if (inPlace)
        return runTiles(c, 0);
    if (runner && runner("skinRetouch2", 12, [&](uint64_t edge) { return runTiles(c, edge); }))
        return true;
    const int64_t edge = computeTileEdge(source.bytesPerPixel(), 12, 0);
    return runTiles(c, static_cast<uint64_t>(edge));
}

bool SR2::defaultProcessor(const XImageInfo& source, const XImageInfo& destination,
                           const __XTValue2DI& position, const __XRectI& processingRect,
                           const RADIUSES& radii, bool localHistogramBands, const Controls& controls,
                           double lo, double hi, const XImageMask& blendMask, const RowSpanMask& skinMask,
                           const RowSpanMask& toneMask, XProgressUpdater& updater, BandCache* bandCache) {
    if (source.isEmpty() || destination.isEmpty() ||
        !rectInside({position.x, position.y, destination.width(), destination.height()}, source.width(),
                    source.height()) ||
        !rectInside(processingRect, source.width(), source.height()))
        return image_detail::refuse("skin smoothing tile",
                                    "the tile or its processing rectangle lies outside the source");
    const bool active = controls.active();
    Bands made;
    BandMasks madeMasks;
    const Bands* bands = &made;
    const BandMasks* masks = &madeMasks;
    if (active) {
        const __XRectI tileRect{position.x - processingRect.x, position.y - processingRect.y,
                                destination.width(), destination.height()};
        const BandCache::TileKey key{processingRect, tileRect, radii, localHistogramBands};
        const std::pair<Bands, BandMasks>* kept = bandCache ? bandCache->find(key) : nullptr;
        if (kept) {
            bands = &kept->first;
            masks = &kept->second;
            // The steps the bands and masks would have taken.
            if (!updater.reach(updater.count + 10))
                return false;
        } else {
            const RGBLabConverter& converter = RGBLabConverter::shared();
            // Bands kept for many composites are kept whole.
            if (!buildBands(made, source, processingRect, radii, converter, localHistogramBands, updater,
                            bandCache == nullptr))
                return false;
            if (made.fromLab(3)) {
                // The stripes of the two finest bands and the band masks are made where the composite reads
                // them.
                made.labSource.used = std::make_shared<const std::vector<std::array<int64_t, 2>>>(usedColumns(
                    processingRect, {position.x, position.y, destination.width(), destination.height()},
                    blendMask, skinMask, toneMask));
            }
            if (!createMasks(made, madeMasks, tileRect, radii, converter, updater))
                return false;
            if (bandCache) {
                // Kept for many composites: the enlarged bands are made whole once, in working colours, and
                // the reduced masks whole.
                makeBandsWhole(made, tileRect);
                makeMasksWhole(madeMasks);
                bandCache->keep(key, std::move(made), std::move(madeMasks));
                kept = bandCache->find(key);
                bands = &kept->first;
                masks = &kept->second;
            }
        }
    }
    const int32_t lo16 = static_cast<int32_t>(std::lround(lo * 65535));
    const int32_t hi16 = static_cast<int32_t>(std::lround(hi * 65535));
    if (!composite(source, destination, position, processingRect, blendMask, skinMask, toneMask, *bands,
                   *masks, active, controls, lo16, hi16))
        return false;
    return updater.step();
}

const std::pair<SR2::Bands, SR2::BandMasks>* SR2::BandCache::find(const TileKey& key) const {
    for (const auto& [tileKey, kept] : _tiles)
        if (tileKey == key)
            return &kept;
    return nullptr;
}

void SR2::BandCache::keep(const TileKey& key, Bands bands, BandMasks masks) {
    ++_builds;
    // A tile over another one kept belongs to another tile grid (the free memory sets the tile size):
    // the kept one's grid is not asked for again.
    const auto placed = [](const TileKey& k) {
        return __XRectI{k.processing.x + k.tile.x, k.processing.y + k.tile.y, k.tile.width, k.tile.height};
    };
    std::erase_if(_tiles, [&](const auto& kept) {
        return !(kept.first == key) && !placed(kept.first).intersection(placed(key)).isEmpty();
    });
    for (auto& [tileKey, kept] : _tiles)
        if (tileKey == key) {
            kept = {std::move(bands), std::move(masks)};
            return;
        }
    _tiles.emplace_back(key, std::pair<Bands, BandMasks>{std::move(bands), std::move(masks)});
}

XImage SR2::convertToLab(const XImageInfo& source, const __XRectI& rect, const RGBLabConverter& converter) {
    XImage lab;
    if (!rect.isEmpty())
        lab = XImage({rect.width, rect.height}, XPixelFormats::BGR16);
    return !lab.isEmpty() && convertToLabInto(source, rect, converter, lab) ? lab : XImage();
}

namespace {

/// Runs of a 16-bit source's rows turned to 16-bit Lab, as convertToLabInto turns them.
class LabRowConversion {
public:
    explicit LabRowConversion(const RGBLabConverter& converter)
        : _row(retouch_detail::labRowRoutine(retouch_detail::bestRetouchSimd())) {
        _tables.workingToLinear = dataPackCurve16(IPDataSlot::workingToLinear);
        _tables.labF = static_cast<const float*>(converter->table);
        for (int i = 0; i < 3; ++i) {
            _tables.scale[i] = converter->whiteReciprocal[i] * 65535.0f;
            for (int j = 0; j < 3; ++j)
                _tables.toXYZ[i][j] = converter->rgbToXyz[j][i]; // row X, Y, Z; column red, green, blue
        }
    }
    /// False (logged) when the data pack tables are missing.
    bool isReady() const {
        if (_tables.workingToLinear && _tables.labF)
            return true;
        logMessage(XLogLevel::error, "", "skin smoothing: the data pack tables are missing");
        return false;
    }
    /// Pixels [x, x + n) of the source's row y into `out` (three samples a pixel).
    void convert(const XImageInfo& source, int64_t y, int64_t x, int64_t n, uint16_t* out) const {
        const int sc = static_cast<int>(source.channelCount());
        _row(row16(source, y) + x * sc, sc, out, _tables, 0, n);
    }

private:
    retouch_detail::LabRowTables _tables;
    retouch_detail::LabRowRoutine _row;
};

} // namespace

bool SR2::convertToLabInto(const XImageInfo& source, const __XRectI& rect, const RGBLabConverter& converter,
                           const XImageInfo& lab) {
    if (source.isEmpty() || rect.isEmpty() || !rectInside(rect, source.width(), source.height()) ||
        source.channelCount() < 3 || source.bytesPerChannel() != 2 || lab.width() != rect.width ||
        lab.height() != rect.height || lab.pixelFormat() != XPixelFormats::BGR16)
        return false;
    const LabRowConversion conversion(converter);
    if (!conversion.isReady())
        return false;
    // Each row is converted on its own: bands of any rows (a stripe of a few hundred rows gives every core
    // several).
    return image_detail::runBandsOver("lab_rows", lab.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
        for (int64_t y = band.y; y < band.bottom(); ++y)
            conversion.convert(source, rect.y + y, rect.x, rect.width, row16(lab, y));
        return true;
    });
}

SR2::EnlargedBand::EnlargedBand(const XImage& reduced, int64_t factor, const __XTValue2DI& offset,
                                const __XSizeI& size)
    : _reduced(reduced), _size(size),
      _columns(image_detail::ZoomAcross::make(ZoomTaps::make(reduced.width(), size.width, factor, offset.x),
                                              static_cast<int64_t>(reduced.channelCount()), reduced.width())),
      _rows(ZoomTaps::make(reduced.height(), size.height, factor, offset.y)) {}

void SR2::EnlargedBand::read(int64_t y0, int64_t y1, int64_t x0, int64_t x1, uint16_t* out,
                             std::vector<uint16_t>& scratch) const {
    if (y1 <= y0 || x1 <= x0)
        return;
    const int ch = channels();
    const size_t rowSamples = static_cast<size_t>((x1 - x0) * ch);
    // The reduced rows the stripe's taps reach (the taps only move down with the row).
    const int64_t r0 = _rows.indices[static_cast<size_t>(y0)][0],
                  r1 = _rows.indices[static_cast<size_t>(y1 - 1)][3] + 1;
    scratch.resize(static_cast<size_t>(r1 - r0) * rowSamples);
    for (int64_t r = r0; r < r1; ++r)
        _columns.row(row16(_reduced, r), x0 * ch, x1 * ch,
                     scratch.data() + static_cast<size_t>(r - r0) * rowSamples);
    const retouch_detail::ZoomRowRoutine zoomRow =
        retouch_detail::zoomRowRoutine(retouch_detail::bestRetouchSimd());
    for (int64_t y = y0; y < y1; ++y) {
        const std::array<float, 4>& wt = _rows.weights[_rows.phase[static_cast<size_t>(y)]];
        const std::array<int64_t, 4>& c = _rows.indices[static_cast<size_t>(y)];
        const uint16_t* h[4];
        for (int t = 0; t < 4; ++t)
            h[t] = scratch.data() + static_cast<size_t>(c[t] - r0) * rowSamples;
        zoomRow(h, wt.data(), out + static_cast<size_t>(y - y0) * rowSamples,
                static_cast<int64_t>(rowSamples));
    }
}

uint32_t SR2::Bands::wholeBands() const {
    uint32_t bits = 0;
    for (size_t k = 0; k < 5; ++k)
        if (enlarged[k].isEmpty() && !images[k].isEmpty() && !fromLab(k))
            bits |= 1u << k;
    return bits;
}

std::array<int64_t, 2> SR2::Bands::LabSource::usedSpan(int64_t y0, int64_t y1, int64_t margin) const {
    if (!used || used->size() != static_cast<size_t>(inLab.height))
        return {0, inLab.width}; // no table of the rectangle's rows: every column
    int64_t u0 = inLab.width, u1 = 0;
    for (int64_t y = std::max<int64_t>(0, y0 - margin); y < std::min(y1 + margin, inLab.height); ++y) {
        const std::array<int64_t, 2>& c = (*used)[static_cast<size_t>(y)];
        if (c[0] < c[1])
            u0 = std::min(u0, c[0]), u1 = std::max(u1, c[1]);
    }
    if (u0 >= u1)
        return {0, 0};
    return {std::max<int64_t>(0, u0 - margin), std::min(inLab.width, u1 + margin)};
}

bool SR2::Bands::makeStripe(int64_t y0, int64_t y1, bool finest, int64_t margin) {
    LabSource& s = labSource;
    if (s.source.isEmpty())
        return true;
    // The last stripe's pages go before the next is made.
    images[3] = images[4] = XImageInfo();
    const __XRectI& in = s.inLab;
    const size_t made = finest ? 2 : 1;
    // The band's columns [u0, u1) that the stripe's readers take.
    const auto [u0, u1] = s.usedSpan(y0, y1, margin);
    if (u0 >= u1) {
        // Nothing of the stripe is read.
        stripeTop = y0, stripeLeft = 0;
        return true;
    }
    // Each band's blur runs on past the stripe's rows on both sides, so that its recursion has settled
    // where the stripe's rows begin as it has in the blur of the whole band: the rows come out as the
    // whole band's, within rounding (and exactly where the stripe meets the band's edges). It reads the Lab
    // rows a reach further. Where only some columns are read, the blurs run on past them by as much (and
    // over the pixels a vector form reads beside the ones it uses) and read the Lab columns a reach and
    // the recursion's tail further.
    std::array<__XRectI, 2> blurred;
    int64_t first = s.lab.height, last = 0, nextFirst = s.lab.height, settleColumns = 0, reachColumns = 0;
    for (size_t k = 0; k < made; ++k) {
        const int64_t reach = static_cast<int64_t>(std::ceil(s.radii[k])) + 1, settle = 2 * reach;
        const int64_t top = std::max(in.y, in.y + y0 - settle),
                      bottom = std::min(in.bottom(), in.y + y1 + settle);
        blurred[k] = __XRectI{0, top, 0, bottom - top};
        first = std::min(first, std::max<int64_t>(0, top - reach));
        last = std::max(last, std::min(s.lab.height, bottom + reach));
        nextFirst = std::min(nextFirst, std::max<int64_t>(0, std::max(in.y, in.y + y1 - settle) - reach));
        settleColumns = std::max({settleColumns, settle, kVectorReadColumns});
        reachColumns = std::max(reachColumns, reach + 3);
    }
    // The blurred columns (band columns [b0, b1)) and the Lab columns [left, right) they read.
    const int64_t b0 = std::max<int64_t>(0, u0 - settleColumns), b1 = std::min(in.width, u1 + settleColumns);
    const int64_t left = std::max<int64_t>(0, in.x + b0 - reachColumns),
                  right = std::min(s.lab.width, in.x + b1 + reachColumns), width = right - left;
    for (size_t k = 0; k < made; ++k)
        blurred[k].x = in.x + b0 - left, blurred[k].width = b1 - b0;
    // Lab rows [first, last): those the stripe before made and carried, the rest from the source.
    if (!s.converter || s.source.channelCount() < 3 || s.source.bytesPerChannel() != 2 ||
        !rectInside(s.lab, s.source.width(), s.source.height()))
        return false;
    XImage lab({width, last - first}, XPixelFormats::BGR16);
    if (lab.isEmpty())
        return false;
    const LabRowConversion conversion(*s.converter);
    if (!conversion.isReady())
        return false;
    // Rows [first, first + n) hold the carried columns [i0, i1), copied (those beside them converted).
    const XImage& carried = s.carried;
    const int64_t carriedRight = s.carriedLeft + carried.width();
    const int64_t i0 = std::max(left, s.carriedLeft), i1 = std::min(right, carriedRight);
    const int64_t n =
        !carried.isEmpty() && s.carriedTop <= first && s.carriedTop + carried.height() > first && i0 < i1
            ? std::min(last, s.carriedTop + carried.height()) - first
            : 0;
    // The coarser of the two from a copy of the rows it reads (made first), the finer over the Lab rows
    // themselves; the two blurs run together. The coarser alone is blurred over the Lab rows themselves
    // (the same pixels as over the copy: the blur reads no row past its reach).
    std::vector<LabBandRows> bandRows;
    std::vector<XInPlaceBlur> blurs;
    for (size_t k = 0; k < made; ++k) {
        const __XRectI rows{blurred[k].x, blurred[k].y - first, blurred[k].width, blurred[k].height};
        bandRows.push_back(labBandRows(lab, rows, k + 1 == made, s.radii[k]));
        blurs.push_back(bandRows.back().blur);
        if (blurs.back().image.isEmpty())
            return false;
    }
    // Each Lab row is made (and copied where a blur takes a copy) in one piece of band work, while it is in
    // the cache: bands of any rows.
    const size_t rowBytes = static_cast<size_t>(width) * 3 * sizeof(uint16_t);
    const bool ran = image_detail::runBandsOver(
        "lab_stripe_rows", lab.rect(), true, 1, [&](uint64_t, const __XRectI& band) {
            for (int64_t r = first + band.y; r < first + band.bottom(); ++r) {
                uint16_t* out = row16(lab, r - first);
                if (r < first + n) {
                    std::memcpy(out + (i0 - left) * 3,
                                row16(carried, r - s.carriedTop) + (i0 - s.carriedLeft) * 3,
                                static_cast<size_t>(i1 - i0) * 3 * sizeof(uint16_t));
                    if (left < i0)
                        conversion.convert(s.source, s.lab.y + r, s.lab.x + left, i0 - left, out);
                    if (i1 < right)
                        conversion.convert(s.source, s.lab.y + r, s.lab.x + i1, right - i1,
                                           out + (i1 - left) * 3);
                } else {
                    conversion.convert(s.source, s.lab.y + r, s.lab.x + left, width, out);
                }
                for (const LabBandRows& rows : bandRows) {
                    const int64_t at = r - first - rows.labRow;
                    if (rows.labRow >= 0 && at >= 0 && at < rows.blur.image.height())
                        std::memcpy(row16(rows.blur.image, at), out, rowBytes);
                }
            }
            return true;
        });
    if (!ran)
        return false;
    // The rows the next stripe reads again, kept before the blurs below write over them.
    s.carried = XImage();
    if (nextFirst < last) {
        nextFirst = std::max(nextFirst, first);
        s.carried = XImage({width, last - nextFirst}, XPixelFormats::BGR16);
        if (s.carried.isEmpty() ||
            !lab.copyRectTo({0, nextFirst - first, width, last - nextFirst}, s.carried, {0, 0}))
            return false;
        s.carriedTop = nextFirst;
        s.carriedLeft = left;
    }
    if (!fastGaussianBlursInPlace(blurs))
        return false;
    for (size_t k = 0; k < made; ++k)
        images[3 + k] = XImageView(XImageView(blurs[k].image, blurs[k].rect),
                                   __XRectI{0, in.y + y0 - blurred[k].y, b1 - b0, y1 - y0});
    stripeTop = y0, stripeLeft = b0;
    return true;
}

void SR2::BandRows::fill(int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
    _y0 = y0, _x0 = x0, _width = x1 - x0;
    for (size_t k = 0; k < 5; ++k) {
        const EnlargedBand& e = _bands.enlarged[k];
        if (e.isEmpty())
            continue;
        // Room past the last pixel for a whole vector's load.
        const size_t samples = static_cast<size_t>((y1 - y0) * _width * e.channels() + 32);
        if (_capacity[k] < samples) {
            _rows[k] = std::make_unique_for_overwrite<uint16_t[]>(samples);
            _capacity[k] = samples;
        }
        e.read(y0, y1, x0, x1, _rows[k].get(), _scratch);
    }
}

uint16_t* SR2::BandRows::row(size_t k, int64_t y) {
    if (_bands.enlarged[k].isEmpty() && _bands.images[k].isEmpty())
        return nullptr; // a band of the Lab colours that this stripe does not make
    if (_bands.enlarged[k].isEmpty())
        return row16(_bands.images[k], _bands.imageRow(k, y)) +
               _bands.imageColumn(k, _x0) * static_cast<int64_t>(_bands.images[k].channelCount());
    return _rows[k].get() + (y - _y0) * _width * _bands.enlarged[k].channels();
}

__XSizeI SR2::BandMasks::size(size_t j) const {
    if (isPlane(j))
        return __XSizeI{planes[j]->rect().width, planes[j]->rect().height};
    return images[j].size();
}

bool SR2::makeMasksWhole(BandMasks& masks) {
    const auto reduced = [&masks](size_t j) { return masks.isPlane(j) && masks.planes[j]->factor() > 1; };
    std::array<XImageInfo, 3> whole;
    for (size_t j = 0; j < 3; ++j)
        if (reduced(j)) {
            whole[j] = masks.planes[j]->blurredRect();
            if (whole[j].isEmpty())
                return false;
        }
    for (size_t j = 0; j < 3; ++j)
        if (reduced(j)) {
            masks[j] = whole[j];
            masks.planes[j] = nullptr;
        }
    return true;
}

bool SR2::makeBandsWhole(Bands& bands, const __XRectI& T) {
    const uint32_t enlarged = ~bands.wholeBands() & 0x1fu;
    const __XSizeI size = bands.size(0);
    if (bands.fromLab(3))
        return false;
    if (enlarged == 0 || bands.channels(0) != 3 || T.isEmpty() || !rectInside(T, size.width, size.height))
        return enlarged == 0;
    std::array<XImage, 5> whole;
    for (size_t k = 0; k < 5; ++k)
        if ((enlarged >> k) & 1u) {
            whole[k] = XImage(size, XPixelFormats::BGR16);
            if (whole[k].isEmpty())
                return false;
        }
    const retouch_detail::BandMaskRowRoutine toWorkingRow =
        retouch_detail::bandMaskRowRoutine(retouch_detail::bestRetouchSimd());
    const size_t first = static_cast<size_t>(std::countr_zero(enlarged));
    // The tile's rows of each enlarged band as the composite would read them, then turned to working
    // colours as the composite would turn them (the rest of the processing rectangle is never read).
    const uint64_t ran =
        _processImage(nullptr, whole[first], T, XImageMask(), true, [&](uint64_t, const __XRectI& band) {
            BandRows rows(bands);
            for (int64_t y0 = band.y; y0 < band.bottom(); y0 += kBandStripeRows) {
                const int64_t y1 = std::min(y0 + kBandStripeRows, band.bottom());
                for (int64_t x0 = band.x; x0 < band.right(); x0 += kBandStripeColumns) {
                    const int64_t x1 = std::min(x0 + kBandStripeColumns, band.right());
                    rows.fill(y0, y1, x0, x1);
                    for (size_t k = 0; k < 5; ++k)
                        if ((enlarged >> k) & 1u)
                            for (int64_t y = y0; y < y1; ++y)
                                std::copy_n(rows.row(k, y), (x1 - x0) * 3, row16(whole[k], y) + x0 * 3);
                }
                for (int64_t y = y0; y < y1; ++y) {
                    retouch_detail::BandMaskRow row;
                    for (size_t k = 0; k < 5; ++k)
                        row.bands[k] = (enlarged >> k) & 1u ? row16(whole[k], y) : row16(bands.images[k], y);
                    row.width = size.width;
                    row.channels = 3;
                    row.toWorkingBegin = band.x;
                    row.toWorkingEnd = band.right();
                    row.toWorkingBands = enlarged;
                    toWorkingRow(row, bands.toWorking, band.x, band.right());
                }
            }
        });
    if (ran == 0)
        return false;
    for (size_t k = 0; k < 5; ++k)
        if ((enlarged >> k) & 1u) {
            bands.images[k] = whole[k];
            bands.enlarged[k] = EnlargedBand();
        }
    return true;
}

namespace {

/// Where a local-histogram band of radius r is made for the processing rectangle P: its reduction
/// factor, the rectangle its reduced samples are filtered over (P aligned to the factor's grid, two
/// boxes more on every side) and the rectangle the filter reads.
struct ReducedBandArea {
    int64_t factor = 1;
    __XRectI filtered, read;
};

ReducedBandArea reducedBandArea(const __XRectI& P, const __XRectI& whole, double r, int64_t m) {
    ReducedBandArea area;
    const int64_t f = SR2::reductionFactor(r, m);
    area.factor = f;
    __XRectI A = P;
    if (f > 1) {
        const int64_t left = P.x / f * f, top = P.y / f * f;
        A = {left - 2 * f, top - 2 * f, ceilDiv(P.width, f) * f + 4 * f, ceilDiv(P.height, f) * f + 4 * f};
    }
    area.filtered = A.intersection(whole);
    const int64_t g = static_cast<int64_t>(std::ceil(r / static_cast<double>(f))) * f;
    area.read = grow(area.filtered, g).intersection(whole);
    return area;
}

/// The part of the reduced samples of the area `first` (factor f) that are the reduced samples of the area
/// `E` of the same factor, when they are: E starts on first's grid of boxes, inside it, and its last boxes
/// end where first's do or are whole. Empty otherwise.
__XRectI sharedReduction(const __XRectI& E, const __XRectI& first, int64_t f) {
    const __XRectI part{(E.x - first.x) / f, (E.y - first.y) / f, ceilDiv(E.width, f), ceilDiv(E.height, f)};
    const __XRectI reduced{0, 0, ceilDiv(first.width, f), ceilDiv(first.height, f)};
    if (E.x < first.x || E.y < first.y || (E.x - first.x) % f != 0 || (E.y - first.y) % f != 0 ||
        !(part.intersection(reduced) == part) || (E.right() != first.right() && E.width % f != 0) ||
        (E.bottom() != first.bottom() && E.height % f != 0))
        return {};
    return part;
}

/// The bands as buildBands makes them where every local-histogram band is reduced and the masks are made
/// in stripes, with no Lab image of the whole: the source's Lab rows are made a stripe at a time and
/// reduced for the three coarse bands at once (each stripe's boxes by the two transposing reductions the
/// whole-image form makes), and the two finest bands are left to each stripe of the later passes.
bool buildBandsInStripes(SR2::Bands& bands, const XImageInfo& source, const __XRectI& P,
                         const SR2::RADIUSES& radii, const RGBLabConverter& converter,
                         XProgressUpdater& updater) {
    const __XRectI whole = source.rect();
    const int64_t m = std::min(source.width(), source.height());
    std::array<ReducedBandArea, 3> areas;
    std::array<XImage, 3> reduced;
    // The band whose reduced samples band i reads (a part of them, or all): itself, or an earlier one of the
    // same factor whose area holds its own on the same grid (the whole photo's bands read the same area).
    std::array<size_t, 3> from{0, 1, 2};
    std::array<__XRectI, 3> part;
    for (size_t i = 0; i < 3; ++i) {
        areas[i] = reducedBandArea(P, whole, radii[i], m);
        const int64_t f = areas[i].factor;
        const __XRectI& E = areas[i].read;
        // The coarsest band reads the most and has the largest factor: every stripe boundary on its
        // grid lies on the others'.
        if (f < 2 || !(E.intersection(areas[0].read) == E) || areas[0].factor % f != 0)
            return false;
        part[i] = {0, 0, ceilDiv(E.width, f), ceilDiv(E.height, f)};
        for (size_t j = 0; j < i && from[i] == i; ++j) {
            const __XRectI shared =
                areas[j].factor == f && from[j] == j ? sharedReduction(E, areas[j].read, f) : __XRectI{};
            if (!shared.isEmpty())
                from[i] = j, part[i] = shared;
        }
        if (from[i] != i)
            continue;
        reduced[i] = XImage({part[i].width, part[i].height}, XPixelFormats::BGR16);
        if (reduced[i].isEmpty())
            return false;
    }
    const __XRectI E0 = areas[0].read;
    const int64_t stripeRows =
        std::max<int64_t>(areas[0].factor, SR2::kStripeRows / areas[0].factor * areas[0].factor);
    XImage lab;
    for (int64_t y0 = E0.y; y0 < E0.bottom(); y0 += stripeRows) {
        const int64_t y1 = std::min(y0 + stripeRows, E0.bottom());
        if (lab.height() != y1 - y0) {
            lab = XImage();
            lab = XImage({E0.width, y1 - y0}, XPixelFormats::BGR16);
        }
        if (lab.isEmpty() || !SR2::convertToLabInto(source, {E0.x, y0, E0.width, y1 - y0}, converter, lab))
            return false;
        for (size_t i = 0; i < 3; ++i) {
            if (from[i] != i)
                continue;
            const int64_t f = areas[i].factor;
            const __XRectI& E = areas[i].read;
            // The reduced rows whose boxes start in the stripe (a box's rows past E repeat its last).
            const int64_t r0 = std::max<int64_t>(0, ceilDiv(std::max<int64_t>(0, y0 - E.y), f));
            const int64_t r1 = std::min(reduced[i].height(), ceilDiv(std::max<int64_t>(0, y1 - E.y), f));
            if (r0 >= r1)
                continue;
            // The boxes' rows of the stripe, reduced along the rows and then down the columns.
            const int64_t a = E.y + r0 * f, b = std::min(E.y + r1 * f, E.bottom());
            if (b > y1)
                return false;
            const int64_t columns = reduced[i].width();
            const XImage across =
                SR2::zoomOutHori(XImageView(lab, __XRectI{E.x - E0.x, a - y0, E.width, b - a}), columns, f);
            if (across.isEmpty() ||
                !SR2::zoomOutHoriInto(across, XImageView(reduced[i], __XRectI{0, r0, columns, r1 - r0}), f))
                return false;
        }
    }
    lab = XImage();
    for (size_t i = 0; i < 3; ++i) {
        const int64_t f = areas[i].factor;
        const __XRectI &A = areas[i].filtered, &E = areas[i].read;
        XImage filtered({ceilDiv(A.width, f), ceilDiv(A.height, f)}, XPixelFormats::BGR16);
        if (filtered.isEmpty() || !localHistogram(XImageView(reduced[from[i]], part[i]), filtered,
                                                  {(A.x - E.x) / f, (A.y - E.y) / f}, LHM_MEDIAN, 1.0 / 15,
                                                  radii[i] / static_cast<double>(f), {}))
            return false;
        // Let go once no later band reads it.
        if (std::count(from.begin() + static_cast<std::ptrdiff_t>(i) + 1, from.end(), from[i]) == 0)
            reduced[from[i]] = XImage();
        bands.enlarged[i] = SR2::EnlargedBand(filtered, f, {P.x - A.x, P.y - A.y}, {P.width, P.height});
        bands[i] = XImageInfo();
        if (!updater.step())
            return false;
    }
    // The masks are made a stripe of rows at a time, and the composite goes by stripes too: the two finest
    // bands are made with each stripe from the source's Lab colours.
    bands.labSource = SR2::Bands::LabSource{source,
                                            &converter,
                                            E0,
                                            {P.x - E0.x, P.y - E0.y, P.width, P.height},
                                            {radii[3], radii[4]},
                                            XImage(),
                                            0,
                                            0,
                                            nullptr};
    bands[3] = bands[4] = XImageInfo();
    return updater.step() && updater.step();
}

} // namespace

bool SR2::buildBands(Bands& bands, const XImageInfo& source, const __XRectI& P, const RADIUSES& radii,
                     const RGBLabConverter& converter, bool localHistogramBands, XProgressUpdater& updater,
                     bool fineBandsFromLab) {
    if (P.isEmpty() || !rectInside(P, source.width(), source.height()))
        return false;
    const __XRectI whole = source.rect();
    if (!localHistogramBands) {
        const __XRectI E = grow(P, static_cast<int64_t>(std::ceil(radii[0]))).intersection(whole);
        XImage lab = convertToLab(source, E, converter);
        if (lab.isEmpty())
            return false;
        for (size_t i = 0; i < 5; ++i) {
            const __XRectI inLab{P.x - E.x, P.y - E.y, P.width, P.height};
            const XImageInfo band = labBand(lab, inLab, i, radii[i]);
            if (band.isEmpty())
                return false;
            bands[i] = band;
            if (!updater.step())
                return false;
        }
        return true;
    }
    const int64_t m = std::min(source.width(), source.height());
    // (Every local-histogram band reduced: the coarsest is not where its radius passes the shorter side.)
    if (fineBandsFromLab && StripedSmoothBlur::factorFor({P.width, P.height}, radii[0]) > 1 &&
        reductionFactor(radii[0], m) > 1 && reductionFactor(radii[2], m) > 1)
        return buildBandsInStripes(bands, source, P, radii, converter, updater);
    XImage lab;
    __XRectI E0;
    // The first reduced Lab image and the factor and area it was reduced with: a later band of the same
    // factor reads its part of it (its area starts on the same grid of boxes, inside that area).
    XImage firstReduced;
    int64_t firstFactor = 0;
    __XRectI firstArea;
    for (size_t i = 0; i < 3; ++i) {
        const double r = radii[i];
        const ReducedBandArea area = reducedBandArea(P, whole, r, m);
        const int64_t f = area.factor;
        const __XRectI &A = area.filtered, &E = area.read;
        if (i == 0) {
            E0 = E;
            lab = convertToLab(source, E, converter);
            if (lab.isEmpty())
                return false;
        }
        if (!(E.intersection(E0) == E))
            return false;
        if (f == 1) {
            XImage band({P.width, P.height}, lab.pixelFormat());
            if (band.isEmpty() ||
                !localHistogram(lab, band, {P.x - E0.x, P.y - E0.y}, LHM_MEDIAN, 1.0 / 15, r, {}))
                return false;
            bands[i] = band;
        } else {
            const __XRectI part = f == firstFactor ? sharedReduction(E, firstArea, f) : __XRectI{};
            XImageInfo reduced;
            if (!part.isEmpty()) {
                reduced = XImageView(firstReduced, part);
            } else {
                const XImageView view(lab, __XRectI{E.x - E0.x, E.y - E0.y, E.width, E.height});
                XImage half = zoomOutHori(view, ceilDiv(E.width, f), f);
                XImage made = half.isEmpty() ? XImage() : zoomOutHori(half, ceilDiv(E.height, f), f);
                if (made.isEmpty())
                    return false;
                half = XImage(); // each intermediate is let go once read, so the next one can take its pages
                reduced = made;
                if (firstFactor == 0)
                    firstReduced = made, firstFactor = f, firstArea = E;
            }
            XImage filtered({ceilDiv(A.width, f), ceilDiv(A.height, f)}, lab.pixelFormat());
            if (filtered.isEmpty() || !localHistogram(reduced, filtered, {(A.x - E.x) / f, (A.y - E.y) / f},
                                                      LHM_MEDIAN, 1.0 / 15, r / static_cast<double>(f), {}))
                return false;
            reduced = XImageInfo();
            // Kept at the reduced size: the masks and the composite enlarge the rows they read.
            bands.enlarged[i] = EnlargedBand(filtered, f, {P.x - A.x, P.y - A.y}, {P.width, P.height});
            bands[i] = XImageInfo();
        }
        if (!updater.step())
            return false;
    }
    const __XRectI inLab{P.x - E0.x, P.y - E0.y, P.width, P.height};
    for (size_t i = 3; i < 5; ++i) {
        const XImageInfo band = labBand(lab, inLab, i, radii[i]);
        if (band.isEmpty())
            return false;
        bands[i] = band;
        if (!updater.step())
            return false;
    }
    return true;
}

bool SR2::createMasks(Bands& bands, BandMasks& masks, const __XRectI& T, const RADIUSES& radii,
                      const RGBLabConverter& converter, XProgressUpdater& updater) {
    const __XSizeI size = bands.size(0);
    const int bc = bands.channels(0);
    for (size_t k = 0; k < 5; ++k)
        if (bands.isEmpty(k) || !(bands.size(k) == size) || bands.channels(k) != bc || bc < 3 ||
            (bands.enlarged[k].isEmpty() && !bands.fromLab(k) ? bands[k].bytesPerChannel() : 2) != 2)
            return false;
    if (T.isEmpty() || !rectInside(T, size.width, size.height))
        return false;
    const uint16_t* curve201 = dataPackCurve16(IPDataSlot::linearToWorking);
    const float* curve303 = dataPackCurveF(IPDataSlot::bandLightness);
    if (!curve201 || !curve303) {
        logMessage(XLogLevel::error, "", "skin smoothing: the data pack tables are missing");
        return false;
    }
    // The composite reads band masks 0 to 2 only: the fourth (finest pair of bands) is neither made
    // nor blurred, and its progress step passes at once.
    constexpr size_t kReadMasks = 3;
    // Each mask is blurred at its band's radius: the masks of the large radii are held reduced, the others
    // whole at 8 bits (a blend weight needs no more, and a whole 16-bit plane is the largest buffer of the
    // smoothing); all are made a stripe of rows at a time.
    std::array<StripedSmoothBlur, kReadMasks> raw;
    for (size_t j = 0; j < kReadMasks; ++j) {
        raw[j] = StripedSmoothBlur(size, XPixelFormats::Mask16, T, radii[j],
                                   StripedSmoothBlur::WholeDepth::eightBits);
        if (raw[j].isEmpty())
            return false;
    }
    retouch_detail::BandMaskTables& tables = bands.toWorking;
    tables.linearToWorking = curve201;
    tables.bandLightness = curve303;
    for (int i = 0; i < 3; ++i) {
        tables.white[i] = converter->white[i];
        for (int j = 0; j < 3; ++j)
            tables.fromXYZ[i][j] = converter->xyzToRgb[j][i]; // row red, green, blue; column X, Y, Z
    }
    const retouch_detail::BandMaskRowRoutine maskRow =
        retouch_detail::bandMaskRowRoutine(retouch_detail::bestRetouchSimd());
    // Only the tile's pixels of the whole bands are read by the composite: they are turned to working
    // colours here, the margin stays Lab; the composite turns the enlarged bands' rows itself.
    const uint32_t whole = bands.wholeBands();
    // Mask 0 has the largest radius and so the largest reduction factor: its stripes suit every mask.
    const int64_t stripeRows = raw[0].stripeRows(kStripeRows);
    // Where the composite names the pixels it reads (the two finest bands made a stripe at a time), the
    // masks are made within three times the largest radius of them and are 0 further away: a blurred
    // mask's sample takes next to nothing from raw samples more than twice its radius away.
    const bool someRead = bands.fromLab(3) && bands.labSource.used;
    const int64_t margin = someRead ? 3 * static_cast<int64_t>(std::ceil(radii[0])) : 0;
    // A stripe's bands of rows are whole boxes of the masks' reductions: the rows of each band are reduced
    // as soon as they are all made (while they are in the cache), by the last piece of work that makes them.
    const uint64_t boxRows = std::max<uint64_t>(16, static_cast<uint64_t>(raw[0].factor()));
    for (StripedSmoothBlur& plane : raw)
        if (!plane.prepareReduction())
            return false;
    bands.startStripes();
    for (int64_t s0 = 0; s0 < size.height; s0 += stripeRows) {
        const int64_t s1 = std::min(s0 + stripeRows, size.height);
        if (!bands.makeStripe(s0, s1, false, margin))
            return false;
        std::array<XImageInfo, kReadMasks> stripe;
        for (size_t j = 0; j < kReadMasks; ++j) {
            stripe[j] = raw[j].stripe(s0, s1);
            if (stripe[j].isEmpty())
                return false;
        }
        const std::array<int64_t, 2> span =
            someRead ? bands.labSource.usedSpan(s0, s1, margin) : std::array<int64_t, 2>{0, size.width};
        const int64_t c0 = span[0], c1 = span[1];
        // The masks are 0 outside the columns made. Those samples are written by the bands that hold the
        // first and the last of the columns made, on every core: a stripe's rows are often fresh pages,
        // faulted in where they are first written.
        const auto zeroOutside = [&](int64_t y0, int64_t y1, int64_t x0, int64_t x1) {
            for (size_t j = 0; j < kReadMasks; ++j)
                for (int64_t y = y0; y < y1; ++y)
                    std::fill(row16(stripe[j], y) + x0, row16(stripe[j], y) + x1, uint16_t(0));
        };
        // Rows of the stripe reduced where the bands hold whole boxes (they do unless a test forces other
        // bands), else after them.
        bool boxesInBands = true;
        const auto reduce = [&](int64_t y0, int64_t y1) {
            for (size_t j = 0; j < kReadMasks && boxesInBands; ++j)
                if (!raw[j].reduceRowsHere(XImageView(stripe[j], __XRectI{0, y0, size.width, y1 - y0}),
                                           s0 + y0))
                    return false;
            return true;
        };
        const auto reduceAfter = [&](const std::vector<__XRectI>& bands) {
            boxesInBands = raw[0].holdsWholeBoxes(bands, s1 - s0);
            return !boxesInBands;
        };
        const auto endStripe = [&] {
            for (size_t j = 0; j < kReadMasks; ++j)
                if (!raw[j].endStripe(s0, s1))
                    return false;
            return true;
        };
        if (c0 >= c1) {
            const std::vector<__XRectI> rowBands =
                image_detail::splitBands({0, 0, size.width, s1 - s0}, true, boxRows);
            const bool after = reduceAfter(rowBands);
            if (!image_detail::runBands("smoothing_band_masks", rowBands,
                                        [&](uint64_t, const __XRectI& band) {
                                            zeroOutside(band.y, band.bottom(), 0, size.width);
                                            return reduce(band.y, band.bottom());
                                        }) ||
                (after && !endStripe()))
                return false;
            continue;
        }
        // A stripe has few rows: its row bands are cut into their blocks' columns too, so that every core
        // has a share. The blocks of a row band count down to the last one made.
        const std::vector<__XRectI> blocks =
            image_detail::splitRowBandsInBlocks({c0, 0, c1 - c0, s1 - s0}, boxRows, kBandStripeColumns);
        const bool after = reduceAfter(blocks);
        const int64_t blocksPerRow = (c1 - c0 + kBandStripeColumns - 1) / kBandStripeColumns;
        std::vector<std::atomic<int64_t>> unmade(blocks.size() / static_cast<size_t>(blocksPerRow));
        for (std::atomic<int64_t>& count : unmade)
            count = blocksPerRow;
        const bool ran =
            image_detail::runBands("smoothing_band_masks", blocks, [&](uint64_t index, const __XRectI& band) {
                if (band.x == c0)
                    zeroOutside(band.y, band.bottom(), 0, c0);
                if (band.right() == c1)
                    zeroOutside(band.y, band.bottom(), c1, size.width);
                BandRows rows(bands);
                for (int64_t y0 = band.y; y0 < band.bottom(); y0 += kBandStripeRows) {
                    const int64_t y1 = std::min(y0 + kBandStripeRows, band.bottom());
                    for (int64_t x0 = band.x; x0 < band.right(); x0 += kBandStripeColumns) {
                        const int64_t x1 = std::min(x0 + kBandStripeColumns, band.right());
                        rows.fill(s0 + y0, s0 + y1, x0, x1);
                        for (int64_t y = y0; y < y1; ++y) {
                            retouch_detail::BandMaskRow row;
                            for (size_t k = 0; k < 5; ++k)
                                row.bands[k] = rows.row(k, s0 + y);
                            for (size_t j = 0; j < kReadMasks; ++j)
                                row.masks[j] = row16(stripe[j], y) + x0;
                            row.width = x1 - x0;
                            row.channels = bc;
                            row.toWorkingBands = whole;
                            if (s0 + y >= T.y && s0 + y < T.bottom()) {
                                row.toWorkingBegin = T.x - x0;
                                row.toWorkingEnd = T.right() - x0;
                            }
                            maskRow(row, tables, 0, x1 - x0);
                        }
                    }
                }
                return unmade[index / static_cast<uint64_t>(blocksPerRow)].fetch_sub(1) != 1 ||
                       reduce(band.y, band.bottom());
            });
        if (!ran || (after && !endStripe()))
            return false;
    }
    if (bands.fromLab(3))
        bands[3] = bands[4] = XImageInfo();
    bands.startStripes();
    if (!updater.step())
        return false;
    // The three masks blurred in the same passes.
    if (!StripedSmoothBlur::blurAll(raw))
        return false;
    for (size_t j = 0; j < kReadMasks; ++j) {
        masks[j] = XImageInfo();
        masks.planes[j] = std::make_shared<const StripedSmoothBlur>(std::move(raw[j]));
        raw[j] = StripedSmoothBlur();
        if (!updater.step())
            return false;
    }
    masks[3] = XImageInfo();
    return updater.step();
}
