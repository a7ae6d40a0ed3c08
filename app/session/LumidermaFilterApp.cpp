/*
 * Carries the host's layer into the engine's working space, renders it there and carries the
 * result back. TakeInputImage has to come first, since it fills the input image and the host
 * colour space that WriteOutputImage converts into; ApplyFilter must succeed in between, because a
 * failed render leaves nothing to write. The analysed flag picks the render path: the stored masks
 * and automatic values, or a retouch that analyses the photo itself. The live adjustment record is
 * shared with the rest of the editor, so the render and the output mask work from copies taken
 * under its mutex.
 */
#include "app/session/LumidermaFilterApp.h"

#include <algorithm>

#include "foundation/log/XLog.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ExchangeImage.h"
#include "pipeline/PhotoRetouch.h"

using namespace NS_PSFILTER;

namespace {

/// The record's automatic values as a render that analysed the layer left them.
AutoSkinValues autoValuesOfRecord(const LumidermaParam& param) {
    // No lock is taken here, so pass a private copy of the record and not the live one.
    AutoSkinValues v;
    v.lcd_ll = param.skinMask.lcd_ll;
    v.lcd_lh = param.skinMask.lcd_lh;
    v.lcd_cl = param.skinMask.lcd_cl;
    v.lcd_ch = param.skinMask.lcd_ch;
    v.lcd_dl = param.skinMask.lcd_dl;
    v.lcd_dh = param.skinMask.lcd_dh;
    v.portrait_size = param.skinDetails.portrait_size;
    return v;
}

} // namespace

CLumidermaFilterApp::CLumidermaFilterApp() {
    // The tile-edge rule divides by this count plus one: with 16 GiB free and 6-byte pixels, half
    // the memory over 13 x 6 gives an edge of 10494.
    setRenderBufferCount(12);
}

LumidermaParam* CLumidermaFilterApp::Params() const {
    // Null both before a record is set and when the record is of another type, so callers check
    // it.
    return dynamic_cast<LumidermaParam*>(record());
}

void CLumidermaFilterApp::SetStandaloneProgress(RenderProgressStep step, RenderProgress progress) {
    m_standaloneStep = std::move(step);
    m_standaloneProgress = std::move(progress);
}

std::u16string CLumidermaFilterApp::SessionDocumentName() const {
    std::u16string name = documentName();
    if (!layerName().empty())
        name += u" - " + layerName();
    return name;
}

bool CLumidermaFilterApp::LoadCachedRefineMasks(const std::string& poolFolder) {
    // The size is part of the key, so a document of the same name at another size misses the
    // cache.
    const std::u16string key = makeRefineMaskKey(SessionDocumentName(), inputWidth(), inputHeight());
    if (!poolFolder.empty() && loadRefineMasks(poolFolder, key, m_analysis.refineMasks))
        return true;
    m_analysis.refineMasks.add.Create(0, 0, inputWidth(), inputHeight(), 0);
    m_analysis.refineMasks.erase.Create(0, 0, inputWidth(), inputHeight(), 0);
    return false;
}

void CLumidermaFilterApp::ApplyAutoValues() {
    AutoSkinValues values;
    const XImageInfo& image = inputImage().image();
    if (!estimateAutoSkinValues(values, m_analysis.persons.persons, image))
        estimateAutoSkinValuesNoFace(values, image);
    // Kept even without a record, because ApplyFilter hands these values to the analysed render.
    m_autoValues = values;
    if (LumidermaParam* param = Params()) {
        bool skinColor, portraitSize;
        {
            // The lock covers only the two flag reads and is released before applyAutoSkinValues
            // gets the record.
            std::lock_guard<std::mutex> hold(param->mutex);
            skinColor = param->skinMask.auto_;
            portraitSize = param->skinDetails.auto_portrait_size;
        }
        applyAutoSkinValues(*param, values, skinColor, portraitSize);
    }
}

int32_t CLumidermaFilterApp::GetProgressSteps() {
    const LumidermaParam* param = Params();
    if (!param)
        return 1;
    // The mutex is a plain member of the record, so locking it through a const pointer needs the
    // cast. With three render stages the result is 3 once analysed and 5 before.
    std::lock_guard<std::mutex> hold(const_cast<LumidermaParam*>(param)->mutex);
    // A render before any analysis predicts and analyses first: two stages more.
    return std::max(1, countRenderStages(*param)) + (m_analysis.analysed ? 0 : 2);
}

bool CLumidermaFilterApp::retouchUnanalysed(const LumidermaParam& param, const RenderProgressStep& step,
                                            const RenderProgress& progress, const RenderCancel& cancel) {
    // The engine writes the automatic values it finds into its adjustments, so it gets a copy that
    // can be read back afterwards.
    LumidermaParam adjustments = param;
    PHOTO_RETOUCH_OPTIONS options;
    options.bodyMask = true;
    options.featureMasks = true;
    options.autoSkinColor = adjustments.skinMask.auto_;
    options.autoPortraitSize = adjustments.skinDetails.auto_portrait_size;
    const RefineMasks& refine = m_analysis.refineMasks;
    if (refine.add.mask().hasImage() || refine.erase.mask().hasImage())
        options.refineMasks = &refine;
    if (selectionRegion().mask().hasImage())
        options.selection = &selectionRegion();
    options.use16Bit = true;
    // Same space as the input image, which is what WriteOutputImage assumes when it converts the
    // result.
    options.outputSpace = XColorSpace::workingSpace();
    options.step = step;
    options.progress = progress;
    options.cancel = cancel;
    CImageDataInfo source;
    source.copyFrom(inputImage());
    // A failure or cancel returns before any automatic value, kept or in the live record, is
    // touched.
    if (!retouchPhoto(renderedImage(), source, XColorSpace::workingSpace(), adjustments, options))
        return false;
    // The automatic values the analysis found become the document's, as after an analysis.
    m_autoValues = autoValuesOfRecord(adjustments);
    // The flags are those the render started with. The analysed flag stays unset, so a later
    // render analyses again.
    if (LumidermaParam* live = Params())
        applyAutoSkinValues(*live, m_autoValues, options.autoSkinColor, options.autoPortraitSize);
    return true;
}

bool CLumidermaFilterApp::ApplyFilter(int32_t width, int32_t height) {
    LumidermaParam* live = Params();
    CImageDataInfo& rendered = renderedImage();
    // Emptied first, so that no early return leaves an older render to be taken for this one.
    rendered.reset();
    if (!live || !inputImage().isUsable())
        return false;
    LumidermaParam param;
    {
        // Held only for the copy: edits made during the long render neither wait for it nor mix
        // into it.
        std::lock_guard<std::mutex> hold(live->mutex);
        param = *live;
    }
    RenderProgressStep step = m_standaloneStep;
    RenderProgress progress = m_standaloneProgress;
    if (isSession()) {
        step = [this] { progressStep(); };
        progress = [this](uint64_t done, uint64_t total) { postProgress(done, total); };
    }
    // Polling for a cancel also dispatches the waiting session messages, which is how the host's
    // cancel arrives during a render.
    const RenderCancel cancel = [this] { return pumpMessages(); };

    bool ok;
    if (!m_analysis.analysed) {
        ok = retouchUnanalysed(param, step, progress, cancel);
    } else {
        const CSelectedRegion* selection = selectionRegion().mask().hasImage() ? &selectionRegion() : nullptr;
        // Through a selection the render writes only where it reaches; elsewhere the result is the input.
        if (selection)
            rendered.copyFrom(inputImage());
        else
            allocateImageLike(rendered, {inputImage().width(), inputImage().height()}, inputImage());
        SkinRenderContext context;
        context.cancel = cancel;
        // A failed copy or allocation skips the render and ends in the failure branch below.
        ok = rendered.hasImage() &&
             applySkinFilter(context, rendered, inputImage(), 1.0, 0, 0, param, m_autoValues, false,
                             m_analysis.bodyMask, selection, m_analysis.refineMasks, m_analysis.featureMasks,
                             m_analysis.darkCircles, step, progress);
    }
    if (!ok) {
        rendered.reset();
        return false;
    }
    // A session ignores the requested size: a 4000 x 3000 layer asked for at 2000 x 1500 stays
    // 4000 x 3000, while outside a session it is resampled.
    if (isSession() || (width == rendered.width() && height == rendered.height()))
        return true;
    CImageDataInfo resized;
    if (!rendered.resizeTo(resized, width, height, 6)) {
        logMessage(XLogLevel::error, "", "the rendered photo could not be resampled to %d x %d", width,
                   height);
        rendered.reset();
        return false;
    }
    rendered = resized;
    return true;
}

bool CLumidermaFilterApp::BuildOutputMask(CSelectedRegion& region) {
    const LumidermaParam* live = Params();
    if (!live)
        return false;
    SkinMaskParams mask;
    SkinDetailsParams details;
    {
        std::lock_guard<std::mutex> hold(const_cast<LumidermaParam*>(live)->mutex);
        mask = live->skinMask;
        details = live->skinDetails;
    }
    // Works from the input image and the document's masks, so no render has to come first.
    return buildOutputMaskRegion(region, inputImage(), mask, details, m_analysis.bodyMask,
                                 m_analysis.refineMasks, m_analysis.featureMasks);
}

bool CLumidermaFilterApp::TakeInputImage(const ExchangeImage& block, uint32_t profileSize,
                                         const uint8_t* profile) {
    m_hostSpace = profile && profileSize ? XColorSpace::fromICCData(profile, profileSize) : XColorSpace();
    // One check covers both a missing profile and an unreadable one, so the conversions in both
    // directions have a source or target space.
    if (m_hostSpace.isEmpty())
        m_hostSpace = XColorSpace::builtIn(0);
    XImage working;
    // The input image is replaced only once the block has been read.
    return readExchangeImage(working, true, XColorSpace::workingSpace(), block, m_hostSpace) &&
           inputImage().setImage(working);
}

bool CLumidermaFilterApp::WriteOutputImage(ExchangeImage& block) {
    const CImageDataInfo& rendered = renderedImage();
    CImageDataInfo& host = hostLayoutImage();
    const bool grey = block.channels() == 1;
    const bool wide = block.bytesPerSample() == 2;
    // Any channel count but 1 is treated as colour: 1 channel of 2 bytes gives Grey16, 3 channels
    // of 1 byte give BGR8.
    const __XPixelFormat format = grey ? (wide ? XPixelFormats::Grey16 : XPixelFormats::Grey8)
                                       : (wide ? XPixelFormats::BGR16 : XPixelFormats::BGR8);
    if (!rendered.isUsable() || !host.allocate({rendered.width(), rendered.height()}, format, false))
        return false;
    if (!convertImage(rendered.image(), XColorSpace::workingSpace(), host.image(), m_hostSpace)) {
        logMessage(XLogLevel::error, "", "the result could not be converted into the host's colour space");
        return false;
    }
    // Input and render, both in the working space, show which pixels changed; the converted image
    // supplies the values to write.
    return writeExchangeImage(block, inputImage().image(), rendered.image(), host.image());
}
