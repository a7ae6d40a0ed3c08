#include "inference/model/ModelInput.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/operators/XImageSimpleOperators.h"

namespace Sibyls {
namespace {

int64_t roundUpTo4(int64_t value) {
    return (value + 3) / 4 * 4;
}

} // namespace

ModelInput prepareInput(const Sibyl& model, const XImageInfo& image, const XColorSpace& colorSpace) {
    if (model.isEmpty())
        return {};
    return prepareInputForSize(model->inputWidth, model->inputHeight, image, colorSpace);
}

ModelInput prepareInputForSize(int64_t width, int64_t height, const XImageInfo& image,
                               const XColorSpace& colorSpace) {
    if (image.isEmpty() || colorSpace.isEmpty() || width <= 0 || height <= 0)
        return {};
    const double sx = static_cast<double>(width) / static_cast<double>(image.width());
    const double sy = static_cast<double>(height) / static_cast<double>(image.height());
    int64_t targetWidth = width, targetHeight = height;
    if (sy > sx)
        targetHeight = static_cast<int32_t>(std::ceil(sx * static_cast<double>(image.height())));
    else if (sx > sy)
        targetWidth = static_cast<int32_t>(std::ceil(sy * static_cast<double>(image.width())));
    // A model size that is not a multiple of 4 could otherwise push the rounded picture past the
    // input's edge.
    targetWidth = std::min(roundUpTo4(targetWidth), width);
    targetHeight = std::min(roundUpTo4(targetHeight), height);

    ModelInput input;
    input.placement = {0, 0, targetWidth, targetHeight};

    XImageInfo picture = image;
    if (targetWidth != image.width() || targetHeight != image.height()) {
        XImage scaled({targetWidth, targetHeight}, image.pixelFormat());
        if (scaled.isEmpty() || !image.scaleTo(scaled, XIO_SCALING_BILINEAR_AREA))
            return {};
        picture = scaled;
    }
    const XColorSpace& sRGB = XColorSpace::builtIn(0);
    if (picture.pixelFormat() != XPixelFormats::RGB8 || !colorSpace.isEqual(sRGB)) {
        XImage converted(picture.size(), XPixelFormats::RGB8);
        if (converted.isEmpty() || !convertImage(picture, colorSpace, converted, sRGB))
            return {};
        picture = converted;
    }
    if (picture.width() != width || picture.height() != height) {
        XImage canvas({width, height}, XPixelFormats::RGB8);
        const uint8_t grey[3] = {114, 114, 114};
        if (canvas.isEmpty() || !padInput(canvas, canvas.rect(), grey))
            return {};
        const XImageView placed(canvas, input.placement);
        if (placed.isEmpty() || !picture.copyTo(placed))
            return {};
        picture = canvas;
    }
    input.image = picture;
    return input;
}

bool padInput(const XImageInfo& canvas, const __XRectI& rect, const uint8_t pixel[3]) {
    const XImageView view(canvas, rect);
    XImageOperatorFilling filling;
    filling.sources()[0] = view;
    filling.destinations()[0] = view;
    filling.pixelValue = pixel;
    return filling.run();
}

bool runModel(const Sibyl& model, PredictResults& results, const ModelInput& input,
              const __XSizeI& sourceSize, const __XRectI& sourceRegion, const ClassThresholdMap& classes) {
    return runModelDecodings(model, input, sourceSize, sourceRegion, {{&results, &classes}});
}

bool runModelDecodings(const Sibyl& model, const ModelInput& input, const __XSizeI& sourceSize,
                       const __XRectI& sourceRegion, const std::vector<ModelDecoding>& decodings) {
    for (const ModelDecoding& decoding : decodings)
        decoding.results->clear();
    if (model.isEmpty() || input.image.isEmpty() || input.image.pixelFormat() != XPixelFormats::RGB8 ||
        input.placement.width < 1 || input.placement.height < 1 || sourceRegion.width < 1 ||
        sourceRegion.height < 1)
        return false;
    XScopeTimer timer(1, "Sibyl Detection");
    const int64_t width = model->inputWidth;
    const int64_t height = model->inputHeight;
    const auto inputs = model->model.inputNodes();
    // The planes are written straight from the picture's rows: the picture must cover the input and
    // the input must hold three planes.
    if (inputs.empty() || inputs.front()->elementCount < 3 * width * height || input.image.width() < width ||
        input.image.height() < height)
        return false;
    std::vector<float> planes(static_cast<size_t>(inputs.front()->elementCount), 0.0f);
    const int64_t planeSize = width * height;
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t* row = input.image.pixelAddress(0, r);
        for (int64_t c = 0; c < width; ++c) {
            const uint8_t* pixel = row + c * 3;
            const int64_t at = r * width + c;
            planes[static_cast<size_t>(at)] = static_cast<float>(pixel[0]) / 255.0f;
            planes[static_cast<size_t>(planeSize + at)] = static_cast<float>(pixel[1]) / 255.0f;
            planes[static_cast<size_t>(2 * planeSize + at)] = static_cast<float>(pixel[2]) / 255.0f;
        }
    }

    // One set of output buffers per model: the run and the decodings that read them must not overlap
    // another run of the same model.
    std::lock_guard<std::mutex> lock(model->model.runMutex());
    // A run on the whole photo (the detector's and the body parser's, once a prediction each) has the
    // largest intermediate tensors (some 80 MB for the detector): they go back to the system after the run
    // rather than staying with an idle service, or with one that waits while its client renders. The face
    // parser, run once for each face of a prediction, keeps its own. (The body parser runs beside the
    // detector and the face parser, so taking its memory again costs a prediction no time.)
    const bool wholePhoto = sourceRegion == __XRectI{0, 0, sourceSize.width, sourceSize.height};
    if (!model->model.run(planes.data(), wholePhoto))
        return false;
    OutputTensors outputs;
    for (OnnxOutNode* node : model->model.outputNodes())
        outputs[node->name] = OutputTensor{node->buffer.data(), node->shape};
    bool decodedAll = true;
    for (const ModelDecoding& decoding : decodings) {
        PredictResults decoded;
        if (!parseOutputs(decoded, model->kind == SibylKind::parsing, {width, height}, outputs,
                          input.placement, *decoding.classes)) {
            decodedAll = false;
            continue;
        }
        for (PredictResult& result : decoded) {
            result._body()->sourceRegion = sourceRegion;
            result._body()->sourceSize = sourceSize;
        }
        decoding.results->swap(decoded);
    }
    return decodedAll;
}

} // namespace Sibyls
