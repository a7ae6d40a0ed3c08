#pragma once
// The product's operations of a Photoshop session over the session object: how many progress stages a
// render has, the full-size render of the host's layer with the engine, the output mask, taking the
// host's image in and handing the result out, and the automatic skin values of the document.
//
// An interactive session renders with the document's analysis, which the document's road fills in once
// the photo is analysed; a silent one (or any render before an analysis) goes through the one-photo
// retouch that the command line and the batch run use, which analyses the layer itself.
//
// The application object derives from this class and drives it:
//   start:  code = init(kVersionToken, lumidermaDataFolder(), &record); a code other than 0 is the exit
//           code and ends the start. Silent mode: exit code 0; with task type 1 nothing more; otherwise
//           LoadCachedRefineMasks(refineMaskPoolFolder(dataFolder)); no window either way.
//   OK (the session's OK command): exit code 0, close the main window, startProgress().
//   closing main window: releaseHostWindow(its window).
//   document analysed (the road): fill Analysis() (analysed = true), then ApplyAutoValues().
//   full render before saving (work thread): startProgress(), ApplyFilter(width, height).
//   stop:   result = finish(exit code == 0); when the exit code was 0 it becomes result; then
//           writeResult(exit code) and exit with sessionExitStatus(exit code).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/session/FilterApp.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImageMask.h"
#include "predictions/PredictResult.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/darkcircle/DarkCircleDetection.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/render/RenderCore.h"

/// The analysis of the open document that the session's render and output mask use.
struct SESSION_DOCUMENT_ANALYSIS {
    bool analysed = false; ///< set once the fields below hold the document's analysis
    Sibyls::PREDICTED_PERSONS_DATA persons;
    XImageMask bodyMask;
    std::vector<XImageMask> featureMasks;
    std::vector<DarkCircleInfo> darkCircles;
    RefineMasks refineMasks; ///< the refine brush's add and erase regions (empty: none)
};

class CLumidermaFilterApp : public NS_PSFILTER::FilterApp {
public:
    /// The render buffer count of the tile-edge rule is 12 for this product.
    CLumidermaFilterApp();

    /// The current adjustment record: the record handed to init (null before).
    LumidermaParam* Params() const;
    /// The open document's analysis (the document's road fills it; UI thread).
    SESSION_DOCUMENT_ANALYSIS& Analysis() { return m_analysis; }
    /// The automatic values last derived (ApplyAutoValues, or a render that analysed the layer itself).
    const AutoSkinValues& AutoValues() const { return m_autoValues; }
    /// The host's colour space taken by TakeInputImage (empty before).
    const XColorSpace& HostColorSpace() const { return m_hostSpace; }

    /// The progress callbacks of a render outside a session (the framework's own); in a session the
    /// session's stage and progress messages are used.
    void SetStandaloneProgress(RenderProgressStep step, RenderProgress progress);

    /// The document's name in a session: the host's document name, then " - " and the layer name when
    /// the host gave one.
    std::u16string SessionDocumentName() const;
    /// Reads the refine regions cached for the session's document (key from the input's size and
    /// SessionDocumentName) from the pool folder; on a miss both regions are made empty at the input's
    /// size. True on a hit.
    bool LoadCachedRefineMasks(const std::string& poolFolder);

    /// The automatic skin values from the analysed faces (else the face-less estimate of the input),
    /// kept, and written into the record's skin-colour bounds when its "auto" is on and into its portrait
    /// size when "auto_portrait_size" is on.
    void ApplyAutoValues();

    /// countRenderStages of the record, and two more (prediction, analysis) while the document is not
    /// analysed.
    int32_t GetProgressSteps() override;
    /// Renders the input with a copy of the record (taken under its lock) at scale 1; outside a session a
    /// size other than the input's resamples the result (quality 6). False (rendered image empty) on a
    /// failure or a cancel.
    bool ApplyFilter(int32_t width, int32_t height) override;
    bool IsOutputMaskSupported() override { return true; }
    /// The skin mask of the input with the mask steps only, from the record's skin-mask and skin-details
    /// values and the document's masks.
    bool BuildOutputMask(CSelectedRegion& region) override;
    /// The host's profile (sRGB when there is none or it cannot be read) is kept; the block is read as
    /// 16-bit B, G, R in the working space (a grey layer becomes three channels).
    bool TakeInputImage(const NS_PSFILTER::ExchangeImage& block, uint32_t profileSize,
                        const uint8_t* profile) override;
    /// The rendered image converted into the host's space and layout; only the pixels the retouch
    /// changed are written.
    bool WriteOutputImage(NS_PSFILTER::ExchangeImage& block) override;

private:
    /// A render that analyses the layer itself (the one-photo retouch).
    bool retouchUnanalysed(const LumidermaParam& param, const RenderProgressStep& step,
                           const RenderProgress& progress, const RenderCancel& cancel);

    SESSION_DOCUMENT_ANALYSIS m_analysis;
    AutoSkinValues m_autoValues;
    XColorSpace m_hostSpace;
    RenderProgressStep m_standaloneStep;
    RenderProgress m_standaloneProgress;
};
