// The retouch steps this build provides to the render core.
#include "retouch/render/RenderCore.h"
#include "retouch/steps/RedYellowReduction.h"
#include "retouch/steps/SkinSmoothing.h"

namespace {

// Unpacks the imperfection values into the positional parameters of reduceSkinRedYellow. The
// signature has to match RenderSteps::redYellow, where this function is stored.
bool redYellowStep(const RedYellowStats& stats, double radius, const XImageInfo& in, const XImageInfo& out,
                   const __XTValue2DI& offset, const SkinImperfectParams& p, const XImageMask& skinMask,
                   const RenderProgress& progress, const RenderCancel& cancel) {
    // The five amounts come first, then the measured reference colour, then balance; compare this
    // order with the callee before adding a value.
    return reduceSkinRedYellow({}, in, out, offset, p.amountRY, p.redness, p.red_bright, p.yellow,
                               p.yellow_bright, stats, p.balance, radius, skinMask, progress, cancel);
}

bool smoothToneStep(const XImageInfo& in, const XImageInfo& out, const __XTValue2DI& offset,
                    const SkinDetailsParams& d, double radius, const SkinToneParams& t,
                    const SkinLumRange& range, const RowSpanMask& skinMask, const RowSpanMask& toneMask,
                    const RenderProgress& progress, const RenderCancel& cancel, SR2::BandCache* bands) {
    return skinRetouch2({}, in, out, offset, true, d.smooth_amount, d.smooth_fine, d.smooth_medium,
                        d.smooth_coarse, d.smooth_balance, radius, t.brightness, t.contrast, t.shadow,
                        t.highlight, t.hue, t.saturation, range, XImageMask(), skinMask, toneMask, progress,
                        cancel, bands);
}

} // namespace

// The set is built once, on the first call, and lives until the program ends, so the returned
// reference can serve as a default argument of the render functions.
const RenderSteps& defaultRenderSteps() {
    // Filled in member order: redYellow, then smoothTone.
    static const RenderSteps steps{redYellowStep, smoothToneStep};
    return steps;
}
