#pragma once
// The retouch of one loaded photo, start to end: the command line and the batch run it alike.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/CImageDataInfo.h"
#include "predictions/PredictResult.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/render/RenderCore.h"

/// What the analysis of a photo finds: the persons and, at the working copy's size (scale 1), the body
/// mask, the facial-feature masks and the dark-circle data.
struct PHOTO_ANALYSIS {
    Sibyls::PREDICTED_PERSONS_DATA prediction;
    XImageMask bodyMask;
    std::vector<XImageMask> featureMasks;
    std::vector<DarkCircleInfo> darkCircles;
};

/// Predicts the persons of a photo as loaded (in its own colour space, an empty one counting as sRGB)
/// with the features the retouch uses: through the inference service, else in this process.
void predictPhotoPersons(Sibyls::PREDICTED_PERSONS_DATA& prediction, const XImageInfo& image,
                         const XColorSpace& space);
/// Builds the masks asked for and the dark-circle data of the 16-bit working copy from the prediction
/// already in `analysis`; the masks not asked for are emptied.
void buildPhotoMasks(PHOTO_ANALYSIS& analysis, const XImageInfo& working, bool bodyMask, bool featureMasks);
/// The automatic skin values of the working copy: from the faces, else the face-less estimate.
AutoSkinValues estimatePhotoAutoValues(const Sibyls::PREDICTED_PERSONS_DATA& prediction,
                                       const XImageInfo& working);
/// Writes the automatic colour box into the record's skin mask when `color`, the automatic portrait
/// size into its skin details when `portrait`; under the record's lock.
void applyAutoSkinValues(LumidermaParam& param, const AutoSkinValues& values, bool color, bool portrait);

/// The number of the three render stages the record switches on: the dark circles (eye bags), the red
/// and yellow reduction, the smoothing with the tone.
int countRenderStages(const LumidermaParam& param);

/// An 8-bit output whose samples are not made yet: the rendered image (16-bit working space) and the
/// transform into the output space (convertImageRows of these into the output makes them).
struct PENDING_OUTPUT {
    CImageDataInfo rendered;
    XColorSpaceConverter converter;
};

/// What a retouch does besides the adjustment record.
struct PHOTO_RETOUCH_OPTIONS {
    bool bodyMask = true;          ///< build the body mask from the prediction
    bool featureMasks = true;      ///< build the facial-feature masks
    bool autoSkinColor = false;    ///< the record's six skin-colour bounds become the automatic ones
    bool autoPortraitSize = false; ///< the record's portrait size becomes the automatic one
    const RefineMasks* refineMasks =
        nullptr; ///< the photo's refine-brush regions (a region is used when usable)
    const CSelectedRegion* selection =
        nullptr; ///< retouch only through this selection (the rest stays the photo); null: everywhere
    bool use16Bit = false; ///< output 16-bit B, G, R; else 8-bit
    /// For a run of one photo: few image buffers are kept for reuse while the photo is retouched (the pages
    /// of the others go back to the system when they are freed), and the photo as loaded goes as soon as its
    /// copy for the inference service is made: the conversion into the working space reads that copy.
    bool releaseKeptBuffers = false;
    XColorSpace outputSpace; ///< empty: the photo's own colour space
    /// When given and the output is 8-bit: the output is allocated but its samples are left to the saver,
    /// which converts them piece by piece as it encodes; the rendered working image and the transform into
    /// the output space go here.
    struct PENDING_OUTPUT* pendingOutput = nullptr;
    RenderProgressStep step; ///< after the prediction, after the analysis, per render stage, after the render
    RenderProgress progress; ///< inside the long render steps
    RenderCancel cancel;     ///< asked by the render; true stops it (the retouch fails)
};

/// Seconds of each part of the last retouch: wall time, and the CPU time of this process's threads
/// (the conversion runs beside the prediction: its CPU time counts with the prediction's).
struct PHOTO_RETOUCH_TIMES {
    double convert = 0, prediction = 0, analysis = 0, render = 0, output = 0;
    double predictionCpu = 0, analysisCpu = 0, renderCpu = 0, outputCpu = 0;
    /// Wall and CPU seconds of each render stage that ran (the regions count with the first).
    std::vector<std::pair<double, double>> renderStages;
};

/// CPU seconds this process's threads have used so far.
double processCpuSeconds();

/// Retouches a loaded photo (`source`, in `sourceSpace`; an empty space counts as sRGB) into `output`:
/// persons predicted on the photo as loaded (through the service, else in this process), conversion into
/// the 16-bit working space, the masks asked for, the dark-circle data, the automatic values (from the
/// faces, else the face-less estimate) written into `param` as the options ask, the render, and the
/// conversion into the output format. The source is emptied once the working copy exists. False (a log
/// line says where) when a conversion or the render fails; `output` is then empty.
bool retouchPhoto(CImageDataInfo& output, CImageDataInfo& source, const XColorSpace& sourceSpace,
                  LumidermaParam& param, const PHOTO_RETOUCH_OPTIONS& options,
                  PHOTO_RETOUCH_TIMES* times = nullptr);

/// Builds the colour transform that retouchPhoto's conversion of an 8-bit photo in `sourceSpace` (an
/// empty space counts as sRGB) into the working space uses, unless it is built already: a caller that
/// knows the photo's space early makes it while the photo still loads, instead of the retouch's first
/// conversion band making it while the other bands wait. Safe beside a retouch.
void prepareWorkingConversion(const XColorSpace& sourceSpace);

/// The memory one retouch run needs for a photo of so many pixels (its images and masks, the models and
/// the working buffers, the inference service's share included), in bytes: the measured peak with a
/// margin of about a quarter.
uint64_t estimateRunMemory(uint64_t pixels);
/// The memory this process can still use, in bytes: the system's available memory, within the control
/// groups' limits and the process's own data and address-space limits.
uint64_t availableMemory();
/// The memory the control groups of this process leave it, in bytes (UINT64_MAX without a limit): the
/// smallest limit minus use of its group and the groups above it, in the unified hierarchy (version 2,
/// "memory.max" and "memory.current") and in the version 1 memory hierarchy ("memory.limit_in_bytes"
/// and "memory.usage_in_bytes"), found through "proc/self/cgroup" and "proc/self/mountinfo". Files are
/// read below `root` ("/" for this system).
uint64_t controlGroupMemoryAvailable(const std::string& root);
