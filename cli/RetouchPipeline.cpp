/*
 * Takes a photo from its working image to the retouched result in three timed steps: prediction on
 * the photo as loaded, analysis, then the render. The predicted persons feed the masks, the dark
 * circles and the automatic values, so prediction has to come first. `param` is both input and
 * output: automatic values written into it during analysis are what the render then reads. Of
 * `times`, only prediction, analysis and render are set here.
 */
#include "cli/RetouchPipeline.h"

#include <chrono>
#include <iterator>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/colour/RGBLabConverter.h"
#include "inference/service/AppServiceClient.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/analysis/BodyMasks.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/skin/SkinColorMask.h"

bool retouchWorkingImage(CImageDataInfo& rendered, const CImageDataInfo& working, CImageDataInfo& source,
                         const XColorSpace& sourceSpace, LumidermaParam& param, const RETOUCH_RUN& run,
                         CL_STEP_TIMES& times) {
    const int64_t width = working.width(), height = working.height();
    auto start = std::chrono::steady_clock::now();
    Sibyls::PREDICTED_PERSONS_DATA prediction;
    AppService::Client::shared().predictPersons(
        prediction, source.image(), sourceSpace,
        std::vector<uint32_t>(std::begin(Sibyls::kRequestedFeatureIds),
                              std::end(Sibyls::kRequestedFeatureIds)));
    times.prediction = secondsSince(start);

    start = std::chrono::steady_clock::now();
    XImageMask bodyMask;
    if (run.bodyMasks)
        bodyMask = createBodyMask(prediction, width, height, 1.0, 1.0);
    std::vector<XImageMask> features;
    if (run.featureMasks)
        createFeatureMasks(features, prediction, width, height, 1.0, 1.0);
    // The steps below read only `working` and the prediction, so the loaded photo is emptied
    // before the result image is allocated.
    source.reset();

    const std::vector<DarkCircleInfo> darkCircles = getDarkCircleInfos(working.image(), prediction.persons);

    RefineMasks refine;
    bool haveRefine = false;
    if (!run.poolFolder.empty()) {
        const std::u16string key = makeRefineMaskKey(run.documentPath, width, height);
        haveRefine = loadRefineMasks(run.poolFolder, key, refine);
    }
    // These point into the local `refine`, which is declared outside the block above so that it
    // outlives the render call. Each is null on its own: with only the erase mask usable, the
    // render still gets that one.
    const CSelectedRegion* addRegion = haveRefine && refine.add.mask().isUsable() ? &refine.add : nullptr;
    const CSelectedRegion* eraseRegion =
        haveRefine && refine.erase.mask().isUsable() ? &refine.erase : nullptr;

    // Estimated on every run, since the render takes `autoValues` whole; the two flags only decide
    // what is copied into `param`.
    AutoSkinValues autoValues;
    if (!estimateAutoSkinValues(autoValues, prediction.persons, working.image()))
        estimateAutoSkinValuesNoFace(autoValues, working.image());
    if (run.autoSkinColor) {
        param.skinMask.lcd_ll = autoValues.lcd_ll;
        param.skinMask.lcd_lh = autoValues.lcd_lh;
        param.skinMask.lcd_cl = autoValues.lcd_cl;
        param.skinMask.lcd_ch = autoValues.lcd_ch;
        param.skinMask.lcd_dl = autoValues.lcd_dl;
        param.skinMask.lcd_dh = autoValues.lcd_dh;
    }
    if (run.autoPortraitSize)
        param.skinDetails.portrait_size = autoValues.portrait_size;
    // Built after the copy above, so the luminance range follows the automatic limits when they
    // were asked for and the record's own otherwise.
    const SkinColorBox box = {param.skinMask.lcd_ll, param.skinMask.lcd_lh, param.skinMask.lcd_cl,
                              param.skinMask.lcd_ch, param.skinMask.lcd_dl, param.skinMask.lcd_dh};
    const SkinLumRange lumRange = getSkinLumRange(box, RGBLabConverter::shared());
    times.analysis = secondsSince(start);

    start = std::chrono::steady_clock::now();
    // Through a selection the render writes only where it reaches; the rest of the result is the image.
    if (run.selection)
        rendered.copyFrom(working);
    else
        rendered = CImageDataInfo(width, height, 3, 2);
    // The image test comes first, so a failed allocation or copy never reaches the render. On
    // failure `rendered` is emptied, but `source` is already gone and `param` keeps its automatic
    // values, so another attempt needs the photo loaded again.
    if (!rendered.hasImage() ||
        !renderSkinFilter(rendered, working, 0, 0, param, lumRange, autoValues, false, SKINMASKCOLOR_BLACK,
                          bodyMask, features, addRegion, eraseRegion, darkCircles, run.selection,
                          run.progressStep, run.progress, run.cancel)) {
        logMessage(XLogLevel::error, "", "the render core failed");
        rendered.reset();
        return false;
    }
    times.render = secondsSince(start);
    return true;
}
