/*
 * Renders skin retouching over a rectangle of a photo: skin region, dark circles, red/yellow
 * reduction, then smoothing and tone. applySkinFilter prepares the brushes and luminance range and
 * hands over to renderSkinFilter, which plans the active steps, enlarges the rectangles they read,
 * and passes each step's image and its origin on to the next. The result goes through the
 * selection into the destination. An optional cache keeps the regions and the smoothing's input,
 * so a change of smoothing or tone values reruns that last step alone; find and keep rely on the
 * caller holding the cache's lock. buildOutputMaskRegion makes the skin mask for the whole photo.
 */
#include "retouch/render/RenderCore.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "retouch/darkcircle/DarkCircleReduction.h"
#include "retouch/steps/RedYellowReduction.h"
#include "retouch/steps/RetouchTiles.h"

namespace {

/// Section activity and the section values a render uses.
struct RenderPlan {
    // True when the imperfection section is on, its amount is not 0 and at least one of the four
    // colour values is not 0. It also widens the rectangle the earlier steps work on.
    bool redYellow = false;
    bool eyeBags = false;
    bool tone = false;
    // Smoothing and tone share one flag because a single step, smoothTone, does both; the flag
    // also decides whether the work rectangle gets a margin.
    bool smoothOrTone = false;
    // A section that is switched off leaves its values here at their defaults, except `skin`,
    // which then takes the automatic colour limits.
    SkinMaskParams skin;
    SkinDetailsParams details;
    SkinImperfectParams imperfect;
    SkinToneParams toneValues;
};

// Turns the section bits and values into decisions. A step counts as active only when its section
// is on and its values would change something, so a section that is on with all zeros costs
// nothing later.
RenderPlan makePlan(const LumidermaParam& p, const AutoSkinValues& autoValues) {
    RenderPlan plan;
    const int bits = p.sectionFlags;
    const SkinImperfectParams& im = p.skinImperfect;
    const SkinToneParams& t = p.skinTone;
    // The amount gates the four colour values: redness 40 with amountRY 0 leaves the step off, and
    // so does amountRY 50 with all four values at 0.
    plan.redYellow = (bits & LumidermaParam::kSkinImperfect) && im.amountRY != 0 &&
                     (im.redness != 0 || im.red_bright != 0 || im.yellow != 0 || im.yellow_bright != 0);
    plan.eyeBags = (bits & LumidermaParam::kSkinImperfect) && im.eyebags != 0;
    plan.tone = (bits & LumidermaParam::kSkinTone) && (t.hue != 0 || t.saturation != 0 || t.brightness != 0 ||
                                                       t.contrast != 0 || t.shadow != 0 || t.highlight != 0);
    plan.smoothOrTone =
        ((bits & LumidermaParam::kSkinDetails) && p.skinDetails.smooth_amount != 0) || plan.tone;
    if (bits & LumidermaParam::kSkinMask) {
        plan.skin = p.skinMask;
    } else {
        // Only the six colour limits come from the automatic values; feature exclusion and the
        // other fields of `skin` keep their defaults while the mask section is off.
        plan.skin.lcd_ll = autoValues.lcd_ll, plan.skin.lcd_lh = autoValues.lcd_lh;
        plan.skin.lcd_cl = autoValues.lcd_cl, plan.skin.lcd_ch = autoValues.lcd_ch;
        plan.skin.lcd_dl = autoValues.lcd_dl, plan.skin.lcd_dh = autoValues.lcd_dh;
    }
    if (bits & LumidermaParam::kSkinDetails)
        plan.details = p.skinDetails;
    if (bits & LumidermaParam::kSkinImperfect)
        plan.imperfect = p.skinImperfect;
    if (bits & LumidermaParam::kSkinTone)
        plan.toneValues = p.skinTone;
    return plan;
}

// Accepts a null pointer, so callers can test an optional region and its mask in one go.
bool regionUsable(const CSelectedRegion* region) {
    return region && region->mask().isUsable();
}

/// The region's mask placed in the coordinates of an image whose origin is `origin`.
XImageMask maskIn(const CSelectedRegion* region, const __XTValue2DI& origin) {
    if (!region || !region->mask().hasImage())
        return {};
    return XImageMask(region->mask().image(),
                      __XTValue2DI{region->left() - origin.x, region->top() - origin.y});
}

// Moves the rows from photo coordinates into those of an image whose corner lies at `origin`: rows
// starting at x 120 with an origin of x 100 are placed at x 20.
RowSpanMask rowsIn(const RowSpanMask& rows, const __XTValue2DI& origin) {
    const __XRectI r = rows.rect();
    return rows.placedAt(__XTValue2DI{r.x - origin.x, r.y - origin.y});
}

// The smallest rectangle holding both. An empty one is left out rather than joined, as its corner
// would otherwise stretch the result.
__XRectI joinRects(const __XRectI& a, const __XRectI& b) {
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    const int64_t l = std::min(a.x, b.x), t = std::min(a.y, b.y);
    return {l, t, std::max(a.right(), b.right()) - l, std::max(a.bottom(), b.bottom()) - t};
}

/// The tone mask with the facial features cut out again. Blurred over a tenth of the photo, the skin
/// region would carry the tone change into the eyes, brows and lips that it left out; the add brush
/// still wins where it painted.
XImageMask withoutFeatures(const XImageMask& tone, const __XSizeI& imageSize,
                           const std::vector<XImageMask>& features, const CSelectedRegion* addRegion) {
    std::vector<XImageMask> excludes = features;
    std::erase_if(excludes, [](const XImageMask& m) { return m.isEmpty(); });
    // An empty result means nothing could be cut, and the tone mask is then used as it was.
    const XImageMask cut = applyIncludeExcludeToMask(imageSize, tone.rect(), tone, {}, excludes);
    if (cut.isEmpty())
        return tone;
    // The brush can bring back no more than the tone mask held: with tone 40000, brush 65535 and a
    // cut value of 0, the minimum is 40000 and the maximum with the cut mask restores 40000.
    const XImageMask painted =
        addRegion ? combineMasks({tone, addRegion->placedMask()}, XImageMaskCombineMinimum) : XImageMask();
    if (painted.isEmpty())
        return cut;
    const XImageMask joined = combineMasks({cut, painted}, XImageMaskCombineMaximum);
    return joined.isEmpty() ? cut : joined;
}

/// A failed render step: one line naming the render and the reason, then false.
bool fail(const char* reason) {
    return image_detail::refuse("skin render", reason);
}

// An empty callback means that the render cannot be cancelled.
bool cancelled(const RenderCancel& cancel) {
    return cancel && cancel();
}

// Two empty masks are equal, an empty and a filled one are not. Otherwise both the image body and
// the placement must agree, since the same image moved elsewhere selects other pixels.
bool sameMask(const XImageMask& a, const XImageMask& b) {
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    return a.image().sameBody(b.image()) && a.rect() == b.rect();
}

bool sameMasks(const std::vector<XImageMask>& a, const std::vector<XImageMask>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameMask);
}

// Compares in order and exactly, floating-point values included; the same circles listed in
// another order count as a change and lead to a new render.
bool sameCircles(const std::vector<DarkCircleInfo>& a, const std::vector<DarkCircleInfo>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const DarkCircleInfo& p, const DarkCircleInfo& q) {
                          return sameMask(p.mask, q.mask) && p.labL == q.labL && p.labA == q.labA &&
                                 p.labB == q.labB && p.radius == q.radius;
                      });
}

/// The result of the rectangle `destRect` into the destination: through the selection where there is one.
bool deliverResult(CImageDataInfo& work, CImageDataInfo& destination, const CSelectedRegion* selection,
                   const __XRectI& destRect) {
    // The selection lies in photo coordinates while `work` starts at 0,0, so it is first moved by
    // the rectangle's corner; a selection at x 300 with destRect.x 250 is used at x 50.
    if (selection && selection->mask().hasImage()) {
        const CSelectedRegion moved =
            CSelectedRegion::FromMask(maskIn(selection, __XTValue2DI{destRect.x, destRect.y}), false);
        return work.copyRectMasked(destination, 0, 0, 0, 0, static_cast<int32_t>(destRect.width),
                                   static_cast<int32_t>(destRect.height), &moved, false);
    }
    // Without a selection the images change places instead of being copied, so `work` leaves here
    // holding the destination's former pixels.
    destination.swap(work);
    return true;
}

XImageMask placedOrNone(const CSelectedRegion* region) {
    return region ? region->placedMask() : XImageMask();
}

} // namespace

/// One render's inputs apart from the smoothing and tone values, and what it made from them up to the
/// smoothing's composite.
struct SkinRenderCacheEntry {
    // ---- what it was made from ----
    XImageInfo source;
    // Given by the caller and compared along with the source image; a new stamp makes the entries
    // made under the old one stop matching.
    uint64_t stamp = 0;
    // Compared by address only, so the caller must pass the same RenderSteps object each time for
    // an entry to be found.
    const RenderSteps* steps = nullptr;
    __XRectI rect;
    int sectionFlags = 0;
    // `skin` holds the values the region is made from, `maskSection` the raw section. Both are
    // needed: the feather radius comes from the raw section even when it is off and `skin` holds
    // automatic limits.
    SkinMaskParams skin, maskSection;
    SkinImperfectParams imperfect;
    // The one smoothing value that belongs to the key: it sets the retouch radius, and with it the
    // rectangles and the red/yellow step.
    int portraitSize = 0;
    // Whether tone is active and uses a mask decides if a tone region is made and how far the skin
    // region reaches; the tone values themselves are not part of the key.
    bool tone = false, toneMask = false;
    XImageMask body, add, erase;
    std::vector<XImageMask> features;
    std::vector<DarkCircleInfo> circles;
    // ---- what it made ----
    XImageInfo input; ///< what the smoothing reads, `origin` in the source
    // Position of `input` in the photo. The row masks below stay in photo coordinates and are
    // moved by this origin when they are read.
    __XTValue2DI origin{0, 0};
    bool inPlace = false; ///< the smoothing wrote over its image (`input` is a copy)
    RowSpanMask skinRows, toneRows;
    // Filled by the smoothing step and handed back to it on the next hit, so bands already built
    // can serve again.
    SR2::BandCache bands;

    // Leaves out the smoothing amounts, tone values and luminance range on purpose, because a hit
    // passes these anew to the smoothing step. Anything new that affects the regions or the steps
    // before the smoothing must be added here and where the probe is filled, or stale images would
    // be reused.
    bool sameInputs(const SkinRenderCacheEntry& o) const {
        return source.sameBody(o.source) && source.size() == o.source.size() && stamp == o.stamp &&
               steps == o.steps && rect == o.rect && sectionFlags == o.sectionFlags && skin == o.skin &&
               maskSection == o.maskSection && imperfect == o.imperfect && portraitSize == o.portraitSize &&
               tone == o.tone && toneMask == o.toneMask && sameMask(body, o.body) && sameMask(add, o.add) &&
               sameMask(erase, o.erase) && sameMasks(features, o.features) && sameCircles(circles, o.circles);
    }
};

SkinRenderCache::SkinRenderCache() = default;
SkinRenderCache::~SkinRenderCache() = default;

// Adds the band counts of the dropped entries to the retired total first, so that bandBuilds does
// not fall when the cache is emptied.
void SkinRenderCache::clear() {
    std::lock_guard<std::mutex> hold(_turns);
    for (const auto& entry : _entries)
        _retiredBandBuilds += entry->bands.builds();
    _entries.clear();
}

// The number of entries ever kept, which is the number of renders that had to make their regions
// anew and finished the smoothing; a hit does not raise it.
uint64_t SkinRenderCache::regionBuilds() const {
    std::lock_guard<std::mutex> hold(_turns);
    return _regionBuilds;
}

// Sums the retired entries' count and that of the live ones, so the total keeps growing across
// evictions. It waits for a render that holds the lock.
uint64_t SkinRenderCache::bandBuilds() const {
    std::lock_guard<std::mutex> hold(_turns);
    uint64_t builds = _retiredBandBuilds;
    for (const auto& entry : _entries)
        builds += entry->bands.builds();
    return builds;
}

// Takes no lock itself: the caller must hold the cache's mutex, since the list is reordered here.
// Null when no entry was made from the same inputs.
std::shared_ptr<SkinRenderCacheEntry> SkinRenderCache::find(const SkinRenderCacheEntry& probe) {
    const auto found = std::find_if(_entries.begin(), _entries.end(),
                                    [&](const auto& entry) { return entry->sameInputs(probe); });
    if (found == _entries.end())
        return nullptr;
    // Brings the hit to the front and shifts those before it back by one, which keeps the list
    // ordered by last use: A B C with a hit on C becomes C A B.
    std::rotate(_entries.begin(), found, found + 1);
    return _entries.front();
}

// Needs the cache's lock held, like find. The new entry goes to the front, so the ones dropped at
// the back are those unused for longest.
void SkinRenderCache::keep(std::shared_ptr<SkinRenderCacheEntry> entry) {
    ++_regionBuilds;
    _entries.insert(_entries.begin(), std::move(entry));
    while (_entries.size() > kEntries) {
        // The entry's count has to be read before pop_back, which may destroy the entry and its
        // bands.
        _retiredBandBuilds += _entries.back()->bands.builds();
        _entries.pop_back();
    }
}

// Writes blue, green, red and a full fourth sample, in that order; a colour without a case of its
// own comes out black.
void skinMaskColorPixel(SKINMASKCOLOR color, uint16_t out[4]) {
    uint16_t b = 0, g = 0, r = 0;
    switch (color) {
    case SKINMASKCOLOR_WHITE:
        b = g = r = 65535;
        break;
    case SKINMASKCOLOR_GREEN:
        b = 19532, g = 49602, r = 31868;
        break;
    case SKINMASKCOLOR_BLUE:
        b = 61680, g = 17476, r = 29298;
        break;
    default:
        break;
    }
    out[0] = b, out[1] = g, out[2] = r, out[3] = 65535;
}

// All radii scale with the photo's shorter side, so callers pass the size of the whole photo and
// not of the part being rendered; otherwise a crop would look different from the full result. For
// 4000 x 6000 with portrait_size 5, the portrait radius is 200, the retouch radius about 28.6 and
// the tone radius 400.
RetouchRadii computeRetouchRadii(int64_t width, int64_t height, const SkinMaskParams& mask,
                                 const SkinDetailsParams& details) {
    const double m = static_cast<double>(std::min(width, height));
    RetouchRadii r;
    r.portraitRadius = details.portrait_size * 0.01 * m;
    r.retouchRadius = r.portraitRadius / 7;
    r.toneRadius = 0.1 * m;
    // Squared, so low settings change the edge gently: with a tone radius of 400, feather 50 gives
    // 0.25 * 400 = 100 pixels and feather 10 gives 4.
    const double f = mask.feather * 0.01;
    r.featherRadius = f * f * r.toneRadius;
    return r;
}

// Grows `rect` by what a filter of radius `margin` reads and clips it to `bounds`. With `align` it
// also rounds to a step of u pixels and adds a further border. For rect 1000,1000 100x100, margin
// 20 and ample bounds, the first growth gives 980,980 140x140, u is 2, the border makes it 976,976
// 148x148, and the last growth by 20 gives 956,956 188x188.
__XRectI computeWorkRect(bool align, const __XRectI& rect, const __XRectI& bounds, double margin) {
    const int64_t m = static_cast<int64_t>(std::ceil(margin));
    __XRectI r =
        __XRectI{rect.x - m, rect.y - m, rect.width + 2 * m, rect.height + 2 * m}.intersection(bounds);
    if (!align)
        return r;
    int64_t u = 1;
    const double shorter = static_cast<double>(std::min(bounds.width, bounds.height));
    // A margin above 16 makes the logarithm at least 1, so the shift is not negative. Margins
    // below 32 give u = 2; from 32 on u is 4, as larger powers are capped. Small margins, or
    // photos no wider than the margin, keep u = 1.
    if (margin > 16 && shorter > margin)
        u = std::min<int64_t>(4, int64_t{1} << static_cast<int>(std::floor(std::log2(margin * 0.125))));
    // Rounded up so that u * n is at least the margin: margin 33 with u 4 gives n 9 and a growth
    // of 36.
    const int64_t n = static_cast<int64_t>(std::ceil(margin / static_cast<double>(u)));
    if (u >= 2) {
        // Integer division rounds towards zero, so negative values need their own branch to round
        // down: with u 4, 7 becomes 4 and -5 becomes -8.
        auto floorTo = [u](int64_t v) { return v >= 0 ? v / u * u : -((-v + u - 1) / u * u); };
        r.width = (r.width + u - 1) / u * u;
        r.height = (r.height + u - 1) / u * u;
        // The 2u border below covers what moving the corner down may leave at the far edge.
        r.x = floorTo(r.x) - 2 * u, r.y = floorTo(r.y) - 2 * u;
        r.width += 4 * u, r.height += 4 * u;
    }
    r = r.intersection(bounds);
    const int64_t g = u * n;
    return __XRectI{r.x - g, r.y - g, r.width + 2 * g, r.height + 2 * g}.intersection(bounds);
}

// Takes depth and channel count from `model` but its own size. Depths other than 1, 2 or 4 bytes
// and channel counts other than 1, 3 or 4 are refused before anything is allocated.
bool allocateImageLike(CImageDataInfo& image, const __XSizeI& size, const CImageDataInfo& model) {
    const uint32_t bpc = model.bytesPerChannel(), channels = model.channelCount();
    if ((bpc != 1 && bpc != 2 && bpc != 4) || (channels != 1 && channels != 3 && channels != 4))
        return false;
    return image.allocate(size, makePixelFormat(bpc, channels, true), false);
}

// Blends the photo with a flat colour by mask weight: full weight shows the photo, zero shows the
// colour. `offset` is the destination's corner in the source, and the skin mask and selection are
// in source coordinates too. Returns false for an empty skin mask, a destination reaching outside
// the source, formats that differ, or samples that are not 16 bit.
bool fillSkinMask(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& offset,
                  const XImageMask& skinMask, SKINMASKCOLOR color, bool showSkin,
                  const XImageMask& selection) {
    if (source.isEmpty() || destination.isEmpty() || skinMask.isEmpty() || offset.x < 0 || offset.y < 0)
        return false;
    const __XRectI destRect{offset.x, offset.y, destination.width(), destination.height()};
    if (destRect.right() > source.width() || destRect.bottom() > source.height())
        return false;
    if (source.bytesPerChannel() != 2 || destination.pixelFormat() != source.pixelFormat() ||
        skinMask.image().pixelFormat() != XPixelFormats::Mask16 ||
        (!selection.isEmpty() && selection.image().pixelFormat() != XPixelFormats::Mask16))
        return false;
    const uint64_t channels = source.channelCount();
    uint16_t colour[4];
    skinMaskColorPixel(color, colour);
    const __XRectI maskRect = skinMask.rect();
    // The blend below covers only where mask and destination overlap. When the two rectangles
    // differ, the whole destination is filled with the colour first, so that pixels the mask does
    // not reach hold a defined value.
    if (skinMask.origin().x != offset.x || skinMask.origin().y != offset.y ||
        maskRect.width != destRect.width || maskRect.height != destRect.height) {
        uint16_t pixel[4] = {colour[0], colour[1], colour[2], colour[3]};
        if (!destination.fillPixels(pixel))
            return false;
    }
    const __XRectI area = destRect.intersection(maskRect);
    const XImageInfo maskImage = skinMask.image();
    const XImageInfo selImage = selection.image();
    const __XRectI selRect = selection.rect();
    // Each band writes just its own rows of the destination and only reads the masks and the
    // source.
    return image_detail::runBandsOver("fillSkinMask", area, true, 1, [&](uint64_t, const __XRectI& band) {
        for (int64_t y = band.y; y < band.bottom(); ++y) {
            const auto* m = reinterpret_cast<const uint16_t*>(maskImage.pixelAddress(0, y - maskRect.y));
            const auto* src = reinterpret_cast<const uint16_t*>(source.pixelAddress(0, y));
            auto* dst = reinterpret_cast<uint16_t*>(destination.pixelAddress(0, y - offset.y));
            // Outside the selection's rectangle the selection counts as 0, by row here and by
            // column below; an empty selection is not applied at all.
            const bool selRow = !selection.isEmpty() && y >= selRect.y && y < selRect.bottom();
            const auto* s =
                selRow ? reinterpret_cast<const uint16_t*>(selImage.pixelAddress(0, y - selRect.y)) : nullptr;
            for (int64_t x = band.x; x < band.right(); ++x) {
                uint64_t w = m[x - maskRect.x];
                if (!showSkin)
                    w = 65535 - w;
                if (!selection.isEmpty()) {
                    const uint64_t sv = (s && x >= selRect.x && x < selRect.right()) ? s[x - selRect.x] : 0;
                    // Adding 32767 rounds to nearest. A full selection sample leaves w unchanged
                    // and a half one about halves it: sv 32768 with w 65535 gives 32768.
                    w = (sv * w + 32767) / 65535;
                }
                const uint16_t* sp = src + static_cast<uint64_t>(x) * channels;
                uint16_t* dp = dst + static_cast<uint64_t>(x - offset.x) * channels;
                // Blends at most three samples per pixel; a fourth one is not touched here.
                // Example: photo 60000, colour 0 and w 32768 give 30000.
                for (uint64_t c = 0; c < std::min<uint64_t>(channels, 3); ++c) {
                    if (w == 65535)
                        dp[c] = sp[c];
                    else if (w == 0)
                        dp[c] = colour[c];
                    else
                        dp[c] = static_cast<uint16_t>((sp[c] * w + colour[c] * (65535 - w) + 32767) / 65535);
                }
            }
        }
        return true;
    });
}

// Checks the rectangles, tries the cache, makes the skin region, then runs dark circles,
// red/yellow and smoothing in that order, each reading the image the one before left. Returns
// false on failure or cancellation. The destination is written at the end, by deliverResult,
// except for a mask display or when no step is active, which return early.
bool renderSkinFilter(CImageDataInfo& destination, const CImageDataInfo& source, int32_t x, int32_t y,
                      const LumidermaParam& param, const SkinLumRange& lumRange,
                      const AutoSkinValues& autoValues, bool maskOnly, SKINMASKCOLOR maskColor,
                      const XImageMask& bodyMask, const std::vector<XImageMask>& featureMasks,
                      const CSelectedRegion* addRegion, const CSelectedRegion* eraseRegion,
                      const std::vector<DarkCircleInfo>& darkCircles, const CSelectedRegion* selection,
                      const RenderProgressStep& progressStep, const RenderProgress& progress,
                      const RenderCancel& cancel, const RenderSteps& steps,
                      const std::function<void()>& sourceRead, SkinRenderCache* cache, uint64_t cacheStamp,
                      bool sourceWritable, const std::function<void()>& bodyMaskRead) {
    if (!source.isUsable() || !destination.isUsable())
        return fail("no source or no destination image");
    if (x < 0 || y < 0 || destination.pixelFormat() != source.pixelFormat())
        return fail("the destination has another pixel format or a negative position");
    const int64_t W = source.width(), H = source.height();
    const __XRectI destRect{x, y, destination.width(), destination.height()};
    if (destRect.right() > W || destRect.bottom() > H)
        return fail("the destination reaches outside the source");
    const __XRectI bounds{0, 0, W, H};

    // 1-4: activity, radii and the rectangles.
    const RenderPlan plan = makePlan(param, autoValues);
    const RetouchRadii radii = computeRetouchRadii(W, H, param.skinMask, param.skinDetails);
    // The smoothing reads neighbours up to the retouch radius away, so the steps before it must
    // deliver more than the destination's rectangle. Without smoothing or tone the result needs no
    // margin.
    const __XRectI workRect =
        plan.smoothOrTone ? computeWorkRect(true, destRect, bounds, radii.retouchRadius) : destRect;
    __XRectI procRect = workRect;
    if (plan.redYellow) {
        // The red/yellow step reads around its own output as well, so the dark-circle result has
        // to cover a further margin beyond the work rectangle.
        const int64_t q = RSRY::margin(radii.retouchRadius);
        const int64_t l = std::max<int64_t>(0, workRect.x - q), t = std::max<int64_t>(0, workRect.y - q);
        const int64_t r = std::min<int64_t>(W, workRect.right() + q),
                      b = std::min<int64_t>(H, workRect.bottom() + q);
        procRect = (r > l && b > t) ? __XRectI{l, t, r - l, b - t} : __XRectI{};
    }
    std::vector<DarkCircleInfo> circles;
    if (plan.eyeBags)
        for (const DarkCircleInfo& info : darkCircles)
            if (!info.mask.isEmpty() && !info.mask.rect().intersection(procRect).isEmpty())
                circles.push_back(info);
    bool darkActive = !circles.empty();
    bool redYellowActive = plan.redYellow;

    // Through the view's cache, an entry made for the same inputs gives the regions and the image the
    // smoothing reads, and only the smoothing's composite runs again (with the bands kept in the entry).
    std::unique_lock<std::mutex> turn;
    std::shared_ptr<SkinRenderCacheEntry> entry;
    // Caching pays only when the smoothing runs, as that is the step a hit repeats. A mask-only
    // call does not use the cache.
    if (cache && plan.smoothOrTone && !maskOnly && steps.smoothTone) {
        // Held until the function returns, so renders sharing a cache take turns; the list and the
        // bands of an entry are not used by two at once.
        turn = std::unique_lock<std::mutex>(cache->turns());
        // Serves first as the probe for the lookup and, if nothing matches, as the entry that is
        // filled in and kept at the end.
        entry = std::make_shared<SkinRenderCacheEntry>();
        SkinRenderCacheEntry& e = *entry;
        e.source = source.image();
        e.stamp = cacheStamp;
        e.steps = &steps;
        e.rect = destRect;
        e.sectionFlags = param.sectionFlags;
        e.skin = plan.skin;
        e.maskSection = param.skinMask;
        e.imperfect = plan.imperfect;
        e.portraitSize = param.skinDetails.portrait_size;
        e.tone = plan.tone;
        e.toneMask = plan.toneValues.use_mask;
        e.body = bodyMask;
        e.add = placedOrNone(addRegion);
        e.erase = placedOrNone(eraseRegion);
        e.features = featureMasks;
        e.circles = circles;
        // A hit goes straight to the smoothing and delivery: the region steps, their callbacks and
        // the earlier retouching steps are passed over, and progressStep is called once.
        if (const std::shared_ptr<SkinRenderCacheEntry> kept = cache->find(e)) {
            CImageDataInfo work;
            if (!allocateImageLike(work, __XSizeI{destRect.width, destRect.height}, destination))
                return fail("no working image could be allocated");
            // As the render that made the entry: over a copy of the image when it smoothed in place.
            if (kept->inPlace && !kept->input.copyRectTo(kept->input.rect(), work.image(), {0, 0}))
                return fail("the kept image could not be copied");
            const XImageInfo& read = kept->inPlace ? work.image() : kept->input;
            if (!steps.smoothTone(read, work.image(), __XTValue2DI{x - kept->origin.x, y - kept->origin.y},
                                  plan.details, radii.retouchRadius, plan.toneValues, lumRange,
                                  rowsIn(kept->skinRows, kept->origin), rowsIn(kept->toneRows, kept->origin),
                                  progress, cancel, &kept->bands))
                return !cancelled(cancel) && fail("skin smoothing and tone failed");
            if (progressStep)
                progressStep();
            return deliverResult(work, destination, selection, destRect);
        }
    }

    // The red/yellow step's reference colour, measured on the source before any step writes it, and
    // before the skin region: from then on the body mask is read no more, and its owner may let it go.
    RedYellowStats redYellowReference;
    // A mask-only call with the mask section off is not a mask display; it renders the photo as
    // usual.
    const bool maskDisplay = maskOnly && (param.sectionFlags & LumidermaParam::kSkinMask);
    if (redYellowActive && steps.redYellow && !maskDisplay)
        redYellowReference = estimateSkinColorStats(source, plan.skin, radii.retouchRadius, bodyMask);

    // 5: the skin region and the tone region.
    CSelectedRegion skinRegion, toneRegion;
    bool haveSkin = false, haveTone = false;
    // Smoothing alone, with the mask section off, needs no region: haveSkin then stays false and
    // the smoothing is given empty rows.
    if (redYellowActive || darkActive || (param.sectionFlags & LumidermaParam::kSkinMask)) {
        __XRectI destPart = destRect;
        if (plan.tone && plan.toneValues.use_mask) {
            // The tone region is this mask blurred by the tone radius, so samples that far outside
            // the destination still count. With a radius of 400 the mask is made 400 pixels
            // further on each side, within the photo.
            const int64_t z = static_cast<int64_t>(std::ceil(radii.toneRadius));
            destPart =
                __XRectI{destRect.x - z, destRect.y - z, destRect.width + 2 * z, destRect.height + 2 * z}
                    .intersection(bounds);
        }
        // One mask serves all steps, so it must cover what the tone blur reads as well as the
        // rectangle the first steps process.
        const __XRectI maskRect = destPart.isEmpty() ? procRect : joinRects(destPart, procRect);
        const int32_t ml = static_cast<int32_t>(maskRect.x), mt = static_cast<int32_t>(maskRect.y);
        const int32_t mr = static_cast<int32_t>(maskRect.right()),
                      mb = static_cast<int32_t>(maskRect.bottom());
        haveSkin = createSkinMaskRegion(skinRegion, source, ml, mt, mr, mb, plan.skin, bodyMask);
        if (bodyMaskRead)
            bodyMaskRead();
        // Feathered before the brushes and features are applied, so their own edges are not
        // softened by it.
        if (haveSkin && param.skinMask.feather > 0 && !skinRegion.Feather(radii.featherRadius, false))
            return fail("the skin region could not be feathered");
        if (haveSkin) {
            std::vector<XImageMask> includes, excludes;
            if (plan.skin.exclude_features)
                excludes = featureMasks;
            if (addRegion)
                includes.push_back(addRegion->placedMask());
            if (eraseRegion)
                excludes.push_back(eraseRegion->placedMask());
            std::erase_if(includes, [](const XImageMask& m) { return m.isEmpty(); });
            std::erase_if(excludes, [](const XImageMask& m) { return m.isEmpty(); });
            CSelectedRegion refined;
            // If the masks cannot be combined, the region stays as it was; it is replaced only
            // after success.
            if ((!includes.empty() || !excludes.empty()) &&
                applyIncludeExcludeMasks(refined, source, ml, mt, mr, mb, skinRegion, includes, excludes))
                skinRegion = refined;
        }
        if (maskDisplay)
            return fillSkinMask(source.image(), destination.image(), __XTValue2DI{x, y},
                                haveSkin ? skinRegion.placedMask() : XImageMask(), maskColor, true,
                                selection ? selection->placedMask() : XImageMask());
    }
    // Both steps work through the skin region's mask; without one they are skipped, never run on a
    // missing mask.
    if (!haveSkin && (darkActive || redYellowActive)) {
        logMessage(XLogLevel::warning, "", "no skin region; dark circles and red/yellow reduction skipped");
        darkActive = redYellowActive = false;
    }

    if (cancelled(cancel))
        return false;
    if (!plan.smoothOrTone && !redYellowActive && !darkActive)
        return source.copyRect(destination, 0, 0, x, y, static_cast<int32_t>(destRect.width),
                               static_cast<int32_t>(destRect.height));

    // The result's image is allocated when a step first writes it: taken earlier, it would hold its pages
    // through the steps before, which need the most memory.
    CImageDataInfo work;
    // Gives the same image on each call once it exists, and null when it cannot be allocated. A
    // step's image swapped into `work` counts as existing, so nothing is allocated after that.
    auto workImage = [&]() -> CImageDataInfo* {
        if (!work.isUsable() &&
            !allocateImageLike(work, __XSizeI{destRect.width, destRect.height}, destination))
            return nullptr;
        return &work;
    };
    // `current` is the image the next step reads and `origin` its corner in photo coordinates.
    // Both must change together after each step, as offsets and masks are computed from them.
    XImageInfo current = source.image();
    __XTValue2DI origin{0, 0};
    // These own the pixels `current` refers to between steps, so neither may be reset before
    // `current` has moved on.
    CImageDataInfo darkImage, redYellowImage;
    bool workWritten = false;
    // From the first step's own image on, the source is not read again, and its owner may let it go.
    bool released = false;
    // May be called after every step; the callback runs at most once.
    auto release = [&] {
        if (sourceRead && !released)
            sourceRead();
        released = true;
    };

    if (darkActive) {
        // When this is the last active step it writes straight into the result image, which fits
        // because the processed rectangle then equals the destination's.
        const bool separate = plan.smoothOrTone || redYellowActive;
        CImageDataInfo* target = separate ? &darkImage : workImage();
        if (!target)
            return fail("no working image could be allocated");
        // Over the source's own pixels where the caller lets the render write them and the step works on
        // the whole source: no second image of the size.
        const bool overSource = separate && sourceWritable && !entry && procRect == bounds;
        if (overSource)
            darkImage = source;
        else if (separate && !allocateImageLike(darkImage, __XSizeI{procRect.width, procRect.height}, source))
            return fail("no image for the dark-circle step could be allocated");
        const __XTValue2DI at{procRect.x, procRect.y};
        if (!reduceDarkCircles({}, source.image(), target->image(), at, circles,
                               static_cast<float>(plan.imperfect.eyebags * 0.01), skinRegion.placedMask())) {
            // Over the source its pixels may be partly written: no intact copy is left to go on from.
            if (overSource)
                return fail("the dark-circle step failed over the photo's own pixels");
            // The step may have written nothing; go on from an intact copy of the source instead.
            if (!source.image().copyRectTo(procRect, target->image(), __XTValue2DI{0, 0}))
                return fail("the source could not be copied after a failed dark-circle step");
        }
        if (progressStep)
            progressStep();
        current = target->image();
        origin = at;
        workWritten = !separate;
        release();
        if (cancelled(cancel))
            return false;
    }

    if (redYellowActive) {
        if (!steps.redYellow) {
            return fail("red/yellow reduction is not available in this build");
        }
        CImageDataInfo* target = plan.smoothOrTone ? &redYellowImage : workImage();
        if (!target)
            return fail("no working image could be allocated");
        // Corner of the work rectangle inside `current`: 100 - 80 = 20 when the dark-circle image
        // starts at x 80, or the photo coordinate itself when that step did not run and origin is
        // 0.
        const __XTValue2DI at{workRect.x - origin.x, workRect.y - origin.y};
        XImageInfo out;
        if (plan.smoothOrTone && darkImage.isUsable()) {
            // Over the dark-circle step's own copy: each pixel is read before it is written.
            redYellowImage.swap(darkImage);
            out = XImageView(redYellowImage.image(), __XRectI{at.x, at.y, workRect.width, workRect.height});
        } else {
            if (plan.smoothOrTone &&
                !allocateImageLike(redYellowImage, __XSizeI{workRect.width, workRect.height}, destination))
                return fail("no image for the red and yellow step could be allocated");
            out = target->image();
        }
        // The mask is placed by the old origin, since the step reads `current`, which has not
        // moved yet. That is why `origin` is updated only afterwards.
        if (out.isEmpty() ||
            !steps.redYellow(redYellowReference, radii.retouchRadius, current, out, at, param.skinImperfect,
                             maskIn(&skinRegion, origin), progress, cancel))
            return !cancelled(cancel) && fail("the red and yellow reduction failed");
        if (progressStep)
            progressStep();
        current = out;
        release();
        origin = __XTValue2DI{workRect.x, workRect.y};
        workWritten = !plan.smoothOrTone;
        // Only now is the dark-circle image no longer read, as `current` refers to the new output.
        darkImage.reset();
        if (cancelled(cancel))
            return false;
    }

    if (plan.smoothOrTone) {
        if (!steps.smoothTone) {
            return fail("skin smoothing and tone are not available in this build");
        }
        // The tone region, made only now: only the smoothing reads it, and the steps before need the most
        // memory.
        if (haveSkin && plan.tone && plan.toneValues.use_mask) {
            const XImageMask blurred = blurMask(skinRegion.placedMask(), radii.toneRadius, true, bounds);
            if (blurred.isEmpty())
                return fail("the tone region's mask could not be blurred");
            XImageMask tone = blurred;
            // Without the add brush the features are cut out of the blurred mask's own samples (the blur's
            // own image): no second mask of the size.
            if (plan.skin.exclude_features && addRegion)
                tone = withoutFeatures(blurred, {W, H}, featureMasks, addRegion);
            else if (plan.skin.exclude_features && !excludeMasksInPlace(blurred, featureMasks))
                return fail("the features could not be cut out of the tone region");
            toneRegion = CSelectedRegion::FromMask(tone, false);
            haveTone = toneRegion.mask().hasImage();
        }
        // From here on only the smoothing reads the regions, row by row, and it reads a mask's outside as
        // 0: each is kept as its rows' runs of samples above 0 alone, and its image let go.
        RowSpanMask skinRows, toneRows;
        if (haveSkin) {
            skinRows = RowSpanMask(skinRegion.placedMask());
            if (skinRows.isEmpty())
                return fail("the skin region could not be kept");
            skinRegion = CSelectedRegion();
        }
        if (haveTone) {
            toneRows = RowSpanMask(toneRegion.placedMask());
            if (toneRows.isEmpty())
                return fail("the tone region could not be kept");
            toneRegion = CSelectedRegion();
        }
        // Over the step before's own image when that is the result's rectangle: the smoothing then reads
        // each pixel before it writes it, and no second image of the size is held.
        CImageDataInfo& own = redYellowImage.isUsable() ? redYellowImage : darkImage;
        // Holds when the work rectangle is the destination's, such as for a whole photo, where
        // clipping removes the margins. For a part inside the photo the margins make `current`
        // larger, and a new result image is allocated instead.
        if (own.isUsable() && origin.x == x && origin.y == y && current.width() == destRect.width &&
            current.height() == destRect.height && own.width() == destRect.width &&
            own.height() == destRect.height && retouch_detail::overItsSource(own.image(), current, {0, 0})) {
            if (entry) {
                // The entry keeps a copy of what the smoothing reads and writes over.
                XImage copy(current.size(), current.pixelFormat());
                if (copy.isEmpty() || !current.copyRectTo(current.rect(), copy, {0, 0}))
                    return fail("no copy of the smoothing's image could be kept");
                entry->input = copy;
                entry->inPlace = true;
            }
            // Hands the pixels to `work` while `current` still refers to them, so the smoothing
            // reads and writes the same image.
            work.swap(own);
        }
        if (!workImage())
            return fail("no working image could be allocated");
        if (entry) {
            // Kept before the smoothing, which fills the entry's bands; its image is not written over.
            if (!entry->inPlace)
                entry->input = current;
            // The rows are stored in photo coordinates, not moved by the origin, because the hit
            // path moves them itself.
            entry->origin = origin;
            entry->skinRows = skinRows;
            entry->toneRows = toneRows;
        }
        if (!steps.smoothTone(current, work.image(), __XTValue2DI{x - origin.x, y - origin.y}, plan.details,
                              radii.retouchRadius, plan.toneValues, lumRange, rowsIn(skinRows, origin),
                              rowsIn(toneRows, origin), progress, cancel, entry ? &entry->bands : nullptr))
            return !cancelled(cancel) && fail("skin smoothing and tone failed");
        if (progressStep)
            progressStep();
        workWritten = true;
        // Kept only after the smoothing succeeded; a failed or cancelled render leaves the cache's
        // list as it was.
        if (entry)
            cache->keep(entry);
    }
    if (!workImage())
        return fail("no working image could be allocated");
    if (!workWritten && !source.image().copyRectTo(destRect, work.image(), __XTValue2DI{0, 0}))
        return fail("the source could not be copied into the result");

    return deliverResult(work, destination, selection, destRect);
}

// Prepares the inputs renderSkinFilter expects: unusable brush regions become null, a missing
// converter is replaced by the shared one, and the luminance range is computed from the mask
// section's six colour limits. What the context holds, such as cache, callbacks and cancellation,
// is passed through.
bool applySkinFilter(const SkinRenderContext& context, CImageDataInfo& destination,
                     const CImageDataInfo& source, double /*displayScale*/, int32_t x, int32_t y,
                     const LumidermaParam& param, const AutoSkinValues& autoValues, bool maskOnly,
                     const XImageMask& bodyMask, const CSelectedRegion* selection,
                     const RefineMasks& refineMasks, const std::vector<XImageMask>& featureMasks,
                     const std::vector<DarkCircleInfo>& darkCircles, const RenderProgressStep& progressStep,
                     const RenderProgress& progress, const RenderSteps& steps) {
    const CSelectedRegion* add = regionUsable(&refineMasks.add) ? &refineMasks.add : nullptr;
    const CSelectedRegion* erase = regionUsable(&refineMasks.erase) ? &refineMasks.erase : nullptr;
    const RGBLabConverter& converter = context.converter ? *context.converter : RGBLabConverter::shared();
    const SkinMaskParams& m = param.skinMask;
    const SkinLumRange range =
        getSkinLumRange(SkinColorBox{m.lcd_ll, m.lcd_lh, m.lcd_cl, m.lcd_ch, m.lcd_dl, m.lcd_dh}, converter);
    return renderSkinFilter(destination, source, x, y, param, range, autoValues, maskOnly, context.maskColor,
                            bodyMask, featureMasks, add, erase, darkCircles, selection, progressStep,
                            progress, context.cancel, steps, context.sourceRead, context.cache,
                            context.cacheStamp, context.sourceWritable, context.bodyMaskRead);
}

// Makes the skin mask at the size of the whole photo, in the same order as a render: colour
// region, feather, then brushes and features. It takes the mask values as given, without looking
// at section bits. On false, `region` may already have been changed.
bool buildOutputMaskRegion(CSelectedRegion& region, const CImageDataInfo& source,
                           const SkinMaskParams& maskParams, const SkinDetailsParams& detailsParams,
                           const XImageMask& bodyMask, const RefineMasks& refineMasks,
                           const std::vector<XImageMask>& featureMasks) {
    const int64_t W = source.width(), H = source.height();
    if (!createSkinMaskRegion(region, source, 0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H),
                              maskParams, bodyMask))
        return false;
    // The colour region may cover less than the photo. It is then copied onto a canvas of zeros,
    // so that a region of 1000x800 at 200,100 becomes a full-size mask at 0,0 with nothing
    // selected around it. This comes before the feathering, which then works on the full-size
    // mask.
    if (region.left() != 0 || region.top() != 0 || region.mask().width() != W ||
        region.mask().height() != H) {
        const XImage canvas = makeFilledImage16(__XSizeI{W, H}, 0);
        if (canvas.isEmpty())
            return false;
        const XImageMask full(canvas, __XTValue2DI{0, 0});
        if (!XImage::copyMaskInRect(region.placedMask(), __XRectI{0, 0, W, H}, full))
            return false;
        region = CSelectedRegion::FromMask(full, false);
    }
    const RetouchRadii radii = computeRetouchRadii(W, H, maskParams, detailsParams);
    if (maskParams.feather >= 1 && !region.Feather(radii.featherRadius, false))
        return false;
    std::vector<XImageMask> includes, excludes;
    if (regionUsable(&refineMasks.add))
        includes.push_back(refineMasks.add.placedMask());
    if (regionUsable(&refineMasks.erase))
        excludes.push_back(refineMasks.erase.placedMask());
    if (maskParams.exclude_features)
        excludes.insert(excludes.end(), featureMasks.begin(), featureMasks.end());
    std::erase_if(includes, [](const XImageMask& m) { return m.isEmpty(); });
    std::erase_if(excludes, [](const XImageMask& m) { return m.isEmpty(); });
    // Combined into a separate region, so that the feathered mask survives and is returned when
    // there is nothing to combine or combining fails.
    CSelectedRegion refined;
    if ((!includes.empty() || !excludes.empty()) &&
        applyIncludeExcludeMasks(refined, source, 0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H),
                                 region, includes, excludes))
        region = refined;
    return true;
}
