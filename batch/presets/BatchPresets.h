#pragma once
// Batch presets: named, stored batch parameters in ".lmbat" files of the "BatchPresets" folder with the
// root "lm_batch_preset", as one kind of the presets framework, and their manager, which stores the
// batch dialog's parameters into presets and applies presets to the dialog.

#include <memory>

#include "batch/params/BatchParams.h"
#include "presetframework/AdjustmentPresets.h"

namespace PECTRL {

class CBatchPreset;

/// What the batch presets need of the batch dialog. The dialog implements it; tests use a plain holder.
class IBatchPresetTarget {
public:
    virtual ~IBatchPresetTarget() = default;
    /// Copies the dialog's parameters into the preset's (CopyTo).
    virtual void StorePresetParams(CBatchPreset& preset) = 0;
    /// Applies a preset to the dialog; false for null.
    virtual bool ApplyPreset(CBatchPreset* preset) = 0;
    /// Rebuilds the dialog's batch-preset list and selects the id.
    virtual void RefreshBatchPresetList(const UniqueID& id) = 0;
};

/// A batch preset: the framework's preset with an owned parameters object.
class CBatchPreset : public CAdjustmentPreset {
public:
    /// A preset of the root element with parameters at their defaults.
    explicit CBatchPreset(const char* rootTag);
    ~CBatchPreset() override;

    /// The base's fields and the parameters (CopyTo).
    void CopyFrom(const CAdjustmentPreset& other) override;
    /// The parameters' preset form.
    void WriteValues(TiXmlElement* root) const override;
    /// A null root: false; else the parameters read their preset form: true.
    bool ReadValues(const TiXmlElement* root) override;

    std::unique_ptr<CBatchParams> params;
};

/// The manager of the generic batch engine: applies presets to the dialog.
class CBatchPresetsManager : public CAdjustmentPresetsManager {
public:
    CBatchPresetsManager(std::unique_ptr<CAdjustmentPresets> presets, IBatchPresetTarget* dialog);

    /// Without a dialog, or while already applying: false. The nil id applies nothing (the dialog's
    /// ApplyPreset with null); an unlisted id gives false. The applying flag is set meanwhile.
    bool ApplyPreset(const UniqueID& id) override;
    void RefreshPresetList(const UniqueID&, bool) override {}
    void ResetAdjustments() override {}
    /// True exactly while ApplyPreset runs (the dialog's custom rule reads it).
    bool IsApplying() const { return applying != 0; }

    IBatchPresetTarget* dialog = nullptr;
    int32_t applying = 0;
};

/// The product's batch preset: parameters of `CLMBatchParams`, root "lm_batch_preset".
class CLMBatchPreset : public CBatchPreset {
public:
    static constexpr const char* kRootTag = "lm_batch_preset";
    static constexpr const char16_t* kExtension = u".lmbat";
    static constexpr const char16_t* kFolderName = u"BatchPresets";
    CLMBatchPreset();
};

class CLMBatchPresets : public CAdjustmentPresets {
public:
    std::unique_ptr<CAdjustmentPreset> NewPreset() override { return std::make_unique<CLMBatchPreset>(); }
};

/// The product's manager: the ".lmbat" kind without a default preset.
class CLMBatchPresetsManager : public CBatchPresetsManager {
public:
    explicit CLMBatchPresetsManager(IBatchPresetTarget* dialog);

    /// A new preset with the name and the dialog's parameters, added to the folder: 1, or -1.
    int CreatePresetFile(const std::u16string& name, UniqueID* outId) override;
    /// The dialog's parameters into the preset: true.
    bool UpdatePresetFile(CAdjustmentPreset& preset) override;
    bool SupportsDefaultPreset() const override { return false; }
    /// The dialog rebuilds its list and selects the id.
    void RefreshPresetList(const UniqueID& id, bool overwritten) override;
};

} // namespace PECTRL
