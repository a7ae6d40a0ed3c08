#pragma once
// The product's batch processor: the whole retouch of one photo (prediction, working space, masks and
// automatic values, render, output format) with the batch's adjustment record, and the choice of that
// record from an adjustment preset or the editor's current settings.

#include "batch/worker/BatchWorker.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/preset/Preset.h"

/// The retouch of the batch.
class CLMBatchProcessor : public PECTRL::IBatchEditProcessor {
public:
    bool Process(CImageDataInfo& document, const ImageFile::IMAGE_FILE_DATA& record, int use16Bit,
                 const XColorSpace& outputSpace, const PECTRL::BatchStepCallback& step,
                 const PECTRL::BatchProgressCallback& progress) override;
    /// False: the retouch takes no tone-mapped photos.
    bool ProcessToneMapped(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&, ImageFile::ToneMapParams&, int,
                           const XColorSpace&, const PECTRL::BatchStepCallback&,
                           const PECTRL::BatchProgressCallback&) override {
        return false;
    }
    bool AfterResize(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&, const std::u16string&,
                     const XColorSpace&, const PECTRL::BatchStepCallback&,
                     const PECTRL::BatchProgressCallback&) override {
        return true;
    }
    /// 3, plus one for each render stage the record switches on (red and yellow, eye bags, smoothing or
    /// tone).
    int GetStepCount(int64_t width, int64_t height) override;
    int GetExtraStepCount(int64_t, int64_t) override { return 0; }
    /// Whether any of the three stages applies.
    bool HasWork() override;
    bool Prepare(CImageDataInfo&, const ImageFile::IMAGE_FILE_DATA&) override { return true; }
    bool WantsToneMappedLoad() override { return false; }
    void SetMetadataModifications(const ImageFile::MetadataModifications*) override {}
    /// True: each photo is retouched with a copy of the record, and the retouch keeps no state between
    /// photos.
    bool AllowsConcurrentPhotos() override { return true; }
    /// What a retouch run takes for a photo of that size (estimateRunMemory).
    uint64_t GetMemoryNeeded(int64_t width, int64_t height) override;

    /// The number of the three render stages the record switches on.
    static int ActiveStages(const LumidermaParam& param);

    /// The batch adjustment record (all four sections on, at their defaults). The batch page writes it on
    /// the UI thread between runs; Process reads a copy taken under its lock.
    LumidermaParam param;
};

/// The batch page's choice of the adjustments: for a preset, the record's sections are reset and the
/// sections the preset carries (flag and values) taken from it; without one (the "current settings"
/// entry), the flags and the four sections of the editor's current record, copied under its lock.
void selectBatchAdjustments(LumidermaParam& record, const CPreset* preset,
                            const LumidermaParam& currentSettings);
