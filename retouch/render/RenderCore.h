#pragma once
// The render core: turns a source image, the photo's masks and one adjustment record into the retouched
// image of any rectangle (the editor's preview) or of the whole image (batch and command line). It
// decides which steps run, in which order, on which rectangles and through which masks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/RGBLabConverter.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/model/XImageMask.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/steps/RedYellowReduction.h"
#include "retouch/steps/RetouchTiles.h"
#include "retouch/steps/SkinSmoothing.h"

/// Colour that covers the non-skin pixels in the mask display (values of the "mask_color" setting).
enum SKINMASKCOLOR : int32_t {
    SKINMASKCOLOR_BLACK = 0,
    SKINMASKCOLOR_WHITE = 1,
    SKINMASKCOLOR_GREEN = 2,
    SKINMASKCOLOR_BLUE = 3,
};

/// The 16-bit B, G, R, A pixel of a mask colour (any unknown value paints black).
void skinMaskColorPixel(SKINMASKCOLOR color, uint16_t out[4]);

/// The radii of a render, from the shorter side m of the source: portrait = portrait_size % of m,
/// retouch = portrait / 7, tone = m / 10, feather = (feather %)^2 x tone.
struct RetouchRadii {
    double portraitRadius = 0;
    double retouchRadius = 0;
    double toneRadius = 0;
    double featherRadius = 0;
};

/// Progress of the render: one call after each finished step.
using RenderProgressStep = std::function<void()>;
/// Progress inside the long steps: (done, total).
using RenderProgress = std::function<void(uint64_t, uint64_t)>;
/// Cancel test asked between steps and by the long steps (true: stop).
using RenderCancel = std::function<bool()>;

/// The retouch steps the render core calls after the dark circles. Each takes the image it reads, the
/// target it writes and the target's offset inside the read image; the masks are placed in the read
/// image's coordinates. The render core measures the red/yellow step's reference colour on the source
/// before the steps. The target may be the read image's own pixels at the offset (a step then works in
/// place): an image of the render's own is not held twice.
struct RenderSteps {
    /// (reference colour, radius, read image, target, offset, imperfection values, skin mask, progress,
    /// cancel) -> success.
    std::function<bool(const RedYellowStats&, double, const XImageInfo&, const XImageInfo&,
                       const __XTValue2DI&, const SkinImperfectParams&, const XImageMask&,
                       const RenderProgress&, const RenderCancel&)>
        redYellow;
    /// (read image, target, offset, details values, radius, tone values, luma range, skin mask, tone mask,
    /// progress, cancel, the bands kept for the read image or null) -> success.
    std::function<bool(const XImageInfo&, const XImageInfo&, const __XTValue2DI&, const SkinDetailsParams&,
                       double, const SkinToneParams&, const SkinLumRange&, const RowSpanMask&,
                       const RowSpanMask&, const RenderProgress&, const RenderCancel&, SR2::BandCache*)>
        smoothTone;
};

/// The steps of this build: red/yellow reduction and smoothing with tone. A hook left empty (tests
/// may pass such a set) makes a render that needs it fail with a logged error.
const RenderSteps& defaultRenderSteps();

struct SkinRenderCacheEntry;

/// What the renders of a view keep for the next render of the same rectangle: all that the values of the
/// smoothing and tone sliders do not change (the skin and tone regions, the image the dark-circle and
/// red/yellow steps made, the smoothing's bands and band masks). An entry serves a render whose source,
/// masks, rectangle and record (apart from those values) are the ones it was made for. Images and masks
/// are told apart by their pixel blocks, which the entry holds, so that no other image can take their
/// place; an owner that writes into a block it passed changes its stamp (SkinRenderContext::cacheStamp).
/// Renders through one cache take turns.
class SkinRenderCache {
public:
    SkinRenderCache();
    ~SkinRenderCache();
    SkinRenderCache(const SkinRenderCache&) = delete;
    SkinRenderCache& operator=(const SkinRenderCache&) = delete;
    /// Drops every entry and what it holds.
    void clear();
    /// Renders that made the regions and the steps' image (not served from an entry); waits for a render
    /// through the cache to end.
    uint64_t regionBuilds() const;
    /// Tiles whose smoothing bands and band masks were made; waits as regionBuilds.
    uint64_t bandBuilds() const;

    /// Entries kept: the last ones used (the main view's and its small preview's).
    static constexpr size_t kEntries = 2;
    /// Held by a render through the cache from its start to its end.
    std::mutex& turns() { return _turns; }
    /// The entry made for the inputs of `probe`, made the most recent; null when none. This and keep are
    /// called holding turns().
    std::shared_ptr<SkinRenderCacheEntry> find(const SkinRenderCacheEntry& probe);
    /// Keeps a new entry as the most recent one; the least recent beyond kEntries goes.
    void keep(std::shared_ptr<SkinRenderCacheEntry> entry);

private:
    mutable std::mutex _turns;
    std::vector<std::shared_ptr<SkinRenderCacheEntry>> _entries;
    uint64_t _regionBuilds = 0, _retiredBandBuilds = 0;
};

/// What the render core takes from the application: the mask display colour, the cancel test and the
/// shared RGB/Lab converter.
struct SkinRenderContext {
    SKINMASKCOLOR maskColor = SKINMASKCOLOR_BLACK;
    RenderCancel cancel;
    const RGBLabConverter* converter = nullptr; ///< null: RGBLabConverter::shared()
    /// Called when the render reads the source and the body mask no more (once an image of the render's
    /// own holds what the next step reads: after the dark circles, else after the red/yellow reduction);
    /// the caller may then let them go, so that they are not held through the steps that need the most
    /// memory. Not called when the render reads the source to the end.
    std::function<void()> sourceRead;
    /// Called when the render reads the body mask no more (once the skin region is made, before it is
    /// feathered and the steps run); the caller may then let it go.
    std::function<void()> bodyMaskRead;
    /// What the renders of a view keep from one to the next (null: nothing is kept), and the owner's stamp
    /// of the source and masks it passes.
    SkinRenderCache* cache = nullptr;
    uint64_t cacheStamp = 0;
    /// The caller reads the source no more after the render (it lets it go at sourceRead): the first step
    /// may then write over the source's own pixels, where it would take a second image of the size.
    bool sourceWritable = false;
};

/// The radii of a source of width x height for the record's skin-mask and skin-details sections.
RetouchRadii computeRetouchRadii(int64_t width, int64_t height, const SkinMaskParams& mask,
                                 const SkinDetailsParams& details);

/// The rectangle grown by ceil(margin) and clipped to the bounds; with align, also aligned to the
/// reduction factor of the smoothing step and grown once more by the margin.
__XRectI computeWorkRect(bool align, const __XRectI& rect, const __XRectI& bounds, double margin);

/// Allocates `image` at the size with the model's bytes per channel and channel count, B, G, R order.
bool allocateImageLike(CImageDataInfo& image, const __XSizeI& size, const CImageDataInfo& model);

/// The mask display: the destination (at `offset` in the source) shows the source where the mask is on
/// and the colour where it is off (reversed when showSkin is false), limited by the selection mask.
bool fillSkinMask(const XImageInfo& source, const XImageInfo& destination, const __XTValue2DI& offset,
                  const XImageMask& skinMask, SKINMASKCOLOR color, bool showSkin,
                  const XImageMask& selection);

/// Renders the rectangle (x, y, destination size) of the source into the destination (16-bit B, G, R,
/// existing). True when the destination holds the result; on false it is untouched (or, for the
/// mask display and the plain copy, holds what those wrote).
bool renderSkinFilter(CImageDataInfo& destination, const CImageDataInfo& source, int32_t x, int32_t y,
                      const LumidermaParam& param, const SkinLumRange& lumRange,
                      const AutoSkinValues& autoValues, bool maskOnly, SKINMASKCOLOR maskColor,
                      const XImageMask& bodyMask, const std::vector<XImageMask>& featureMasks,
                      const CSelectedRegion* addRegion, const CSelectedRegion* eraseRegion,
                      const std::vector<DarkCircleInfo>& darkCircles, const CSelectedRegion* selection,
                      const RenderProgressStep& progressStep, const RenderProgress& progress,
                      const RenderCancel& cancel, const RenderSteps& steps = defaultRenderSteps(),
                      const std::function<void()>& sourceRead = {}, SkinRenderCache* cache = nullptr,
                      uint64_t cacheStamp = 0, bool sourceWritable = false,
                      const std::function<void()>& bodyMaskRead = {});

/// The entry of every caller: picks the usable refine regions, derives the luma range of the record's
/// colour box and renders with the context's mask colour and cancel test. The display scale is unused.
bool applySkinFilter(const SkinRenderContext& context, CImageDataInfo& destination,
                     const CImageDataInfo& source, double displayScale, int32_t x, int32_t y,
                     const LumidermaParam& param, const AutoSkinValues& autoValues, bool maskOnly,
                     const XImageMask& bodyMask, const CSelectedRegion* selection,
                     const RefineMasks& refineMasks, const std::vector<XImageMask>& featureMasks,
                     const std::vector<DarkCircleInfo>& darkCircles, const RenderProgressStep& progressStep,
                     const RenderProgress& progress, const RenderSteps& steps = defaultRenderSteps());

/// The whole-image skin region, refined by the brushes and the feature masks, for the output mask.
bool buildOutputMaskRegion(CSelectedRegion& region, const CImageDataInfo& source,
                           const SkinMaskParams& maskParams, const SkinDetailsParams& detailsParams,
                           const XImageMask& bodyMask, const RefineMasks& refineMasks,
                           const std::vector<XImageMask>& featureMasks);
