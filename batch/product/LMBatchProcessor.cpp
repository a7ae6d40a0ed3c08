/*
 * Retouches one photo in place and tells the batch engine beforehand whether there is work, how
 * many steps to expect and how much memory a photo needs. Work and steps follow from the shared
 * record `param`, read under its lock; the memory follows from the photo's size alone.
 * selectBatchAdjustments fills such a record before a run.
 */
#include "batch/product/LMBatchProcessor.h"

#include <algorithm>
#include <mutex>

#include "foundation/log/XLog.h"
#include "pipeline/PhotoRetouch.h"

int CLMBatchProcessor::ActiveStages(const LumidermaParam& p) {
    return countRenderStages(p);
}

bool CLMBatchProcessor::HasWork() {
    std::lock_guard<std::mutex> hold(param.mutex);
    return ActiveStages(param) > 0;
}

int CLMBatchProcessor::GetStepCount(int64_t, int64_t) {
    std::lock_guard<std::mutex> hold(param.mutex);
    return 3 + ActiveStages(param);
}

uint64_t CLMBatchProcessor::GetMemoryNeeded(int64_t width, int64_t height) {
    // A negative size counts as 0, because converting it to uint64_t would give a huge number.
    return estimateRunMemory(uint64_t(std::max<int64_t>(width, 0)) * uint64_t(std::max<int64_t>(height, 0)));
}

bool CLMBatchProcessor::Process(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record,
                                int use16Bit, const XColorSpace& outputSpace,
                                const PECTRL::BatchStepCallback& step,
                                const PECTRL::BatchProgressCallback& progress) {
    // A photo whose retouch would need more memory than the machine has left fails alone, before the
    // retouch allocates anything.
    const uint64_t pixels = uint64_t(document.width()) * uint64_t(document.height());
    if (estimateRunMemory(pixels) > availableMemory()) {
        // The shift turns bytes into MB: 3221225472 >> 20 is 3072.
        logMessage(XLogLevel::error, "",
                   "the retouch of %s needs about %llu MB, more than the memory available",
                   record.filePath.utf8(), static_cast<unsigned long long>(estimateRunMemory(pixels) >> 20));
        return false;
    }
    // The record may change on the UI thread between runs; the photo is retouched with a copy.
    LumidermaParam adjustments;
    {
        std::lock_guard<std::mutex> hold(param.mutex);
        adjustments = param;
    }
    PHOTO_RETOUCH_OPTIONS options;
    options.bodyMask = true;
    options.featureMasks = true;
    // An automatic switch counts only while its section is on; the portrait size also needs a
    // smoothing amount other than 0.
    options.autoSkinColor =
        (adjustments.sectionFlags & LumidermaParam::kSkinMask) && adjustments.skinMask.auto_;
    options.autoPortraitSize = (adjustments.sectionFlags & LumidermaParam::kSkinDetails) &&
                               adjustments.skinDetails.smooth_amount != 0 &&
                               adjustments.skinDetails.auto_portrait_size;
    options.use16Bit = use16Bit != 0;
    // An empty output space means the photo keeps its own.
    options.outputSpace = outputSpace.isEmpty() ? record.colorSpace : outputSpace;
    options.step = step;
    options.progress = progress;
    // The result is built in a second image and swapped into the document only after the retouch
    // succeeded.
    CImageDataInfo output;
    if (!retouchPhoto(output, document, record.colorSpace, adjustments, options))
        return false;
    document.swap(output);
    return true;
}

void selectBatchAdjustments(LumidermaParam& record, const CPreset* preset,
                            const LumidermaParam& currentSettings) {
    if (preset) {
        applyPresetSections(record, preset->panels, preset->param);
        return;
    }
    // The editor's record is copied under its own lock, then into the batch's under the batch's.
    LumidermaParam current;
    {
        // Locking changes the mutex, so the const of the reference has to be cast away for it.
        std::lock_guard<std::mutex> hold(const_cast<std::mutex&>(currentSettings.mutex));
        current = currentSettings;
    }
    record = current;
}
