#pragma once
// Running one loaded model on one picture: the picture is fitted into the
// model's input (aspect kept, top-left, 8-bit sRGB, grey padding), fed as
// planar floats, and the outputs decoded into prediction results.

#include <cstdint>
#include <vector>

#include "foundation/geometry/XGeometry.h"
#include "image/colour/XColorSpace.h"
#include "image/model/XImageInfo.h"
#include "inference/model/OutputDecoding.h"
#include "inference/model/Sibyl.h"

namespace Sibyls {

/// A picture prepared for a model; an empty image means the preparation failed.
struct ModelInput {
    /// 8-bit RGB in sRGB, exactly the model's input size.
    XImageInfo image;
    /// The rectangle the scaled picture occupies in `image`; the rest is padding.
    __XRectI placement;
};

/// Fits the image (any format, with its colour space) into the model's input size; empty when the
/// model, image or colour space is empty, or a step fails.
ModelInput prepareInput(const Sibyl& model, const XImageInfo& image, const XColorSpace& colorSpace);
/// The same for an input of width x height pixels.
ModelInput prepareInputForSize(int64_t width, int64_t height, const XImageInfo& image,
                               const XColorSpace& colorSpace);

/// Fills the rectangle of the 8-bit RGB canvas with the pixel (three bytes).
bool padInput(const XImageInfo& canvas, const __XRectI& rect, const uint8_t pixel[3]);

/// Runs the model on the prepared input and decodes its outputs into `results` (emptied first),
/// stamping each with the source region and size. Runs of one model are serialised: the run and the
/// reading of its output buffers happen under the model's run mutex. False (no results) for an empty
/// model or input, an empty placement or source region, or a failed run or decoding.
bool runModel(const Sibyl& model, PredictResults& results, const ModelInput& input,
              const __XSizeI& sourceSize, const __XRectI& sourceRegion, const ClassThresholdMap& classes);

/// Where one decoding of a run's outputs goes, and the class limits it decodes with.
struct ModelDecoding {
    PredictResults* results = nullptr;
    const ClassThresholdMap* classes = nullptr;
};

/// Runs the model once and decodes its outputs once for each entry, as runModel with each entry's
/// limits would (a model gives the same outputs for the same input every time). False when the run or
/// any decoding fails; every list is emptied first and holds what its own decoding gave.
bool runModelDecodings(const Sibyl& model, const ModelInput& input, const __XSizeI& sourceSize,
                       const __XRectI& sourceRegion, const std::vector<ModelDecoding>& decodings);

} // namespace Sibyls
