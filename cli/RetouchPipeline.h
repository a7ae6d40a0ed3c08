#pragma once
// The retouch of one photo from its working image to the rendered result: prediction, body and feature
// masks, dark circles, refine masks, automatic values and the render core. The command line runs it
// between its file steps; other programs that retouch a whole image (the Photoshop session's stand-in
// of the editor among them) run the same steps.

#include <chrono>
#include <string>

#include "image/colour/XColorSpace.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/render/RenderCore.h"

/// Timings of the last Process() call, in seconds (for the benchmark script's report).
struct CL_STEP_TIMES {
    double convert = 0, prediction = 0, analysis = 0, render = 0, output = 0;
};

/// Seconds from `start` until now.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// What one retouch run takes besides the images and the record.
struct RETOUCH_RUN {
    bool autoSkinColor = false;                 ///< the record's colour box from the faces
    bool bodyMasks = false;                     ///< limit the retouch to the persons' bodies
    bool featureMasks = false;                  ///< keep the facial features out of the retouch
    bool autoPortraitSize = false;              ///< the record's portrait size from the faces
    std::string poolFolder;                     ///< refine-mask pool folder; empty: no refine masks
    std::u16string documentPath;                ///< the photo's path, the refine masks' key
    const CSelectedRegion* selection = nullptr; ///< limit the retouch to a selection (null: everywhere)
    RenderProgressStep progressStep;
    RenderProgress progress;
    RenderCancel cancel;
};

/// Retouches `working` (16-bit B, G, R in the working space) into `rendered` (allocated here at its
/// size). `source` is the photo as loaded, in `sourceSpace`, on which persons are predicted; it is
/// emptied once the masks are built. The record's automatic values are filled in as `run` asks. False
/// (logged) when the render fails or is cancelled.
bool retouchWorkingImage(CImageDataInfo& rendered, const CImageDataInfo& working, CImageDataInfo& source,
                         const XColorSpace& sourceSpace, LumidermaParam& param, const RETOUCH_RUN& run,
                         CL_STEP_TIMES& times);
