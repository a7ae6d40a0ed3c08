/*
 * Moves batch parameters between preset objects, their XML form and the batch dialog. Each preset
 * owns its parameters object, and the managers reach the dialog through IBatchPresetTarget alone:
 * StorePresetParams fills a preset from the dialog, ApplyPreset hands one to it. With a null
 * target nothing can be applied, while presets are still created and updated, just without
 * parameters from a dialog.
 */
#include "batch/presets/BatchPresets.h"

namespace PECTRL {

CBatchPreset::CBatchPreset(const char* rootTag)
    : CAdjustmentPreset(rootTag), params(std::make_unique<CBatchParams>()) {}

CBatchPreset::~CBatchPreset() = default;

void CBatchPreset::CopyFrom(const CAdjustmentPreset& other) {
    CAdjustmentPreset::CopyFrom(other);
    if (const auto* preset = dynamic_cast<const CBatchPreset*>(&other); preset && preset->params && params)
        preset->params->CopyTo(*params);
}

void CBatchPreset::WriteValues(TiXmlElement* root) const {
    if (params)
        params->WriteXml(root, true);
}

bool CBatchPreset::ReadValues(const TiXmlElement* root) {
    if (!root || !params)
        return false;
    params->ReadXml(root, true);
    return true;
}

CBatchPresetsManager::CBatchPresetsManager(std::unique_ptr<CAdjustmentPresets> collection,
                                           IBatchPresetTarget* target)
    : CAdjustmentPresetsManager(std::move(collection)), dialog(target) {}

bool CBatchPresetsManager::ApplyPreset(const UniqueID& id) {
    if (!dialog || applying)
        return false;
    // Set for the whole call into the dialog, so a nested ApplyPreset stops at the check above and
    // returns false.
    applying = 1;
    bool result = false;
    if (id.isNullID()) {
        result = dialog->ApplyPreset(nullptr);
    } else if (auto* preset = dynamic_cast<CBatchPreset*>(FindPreset(id))) {
        result = dialog->ApplyPreset(preset);
    }
    applying = 0;
    return result;
}

CLMBatchPreset::CLMBatchPreset() : CBatchPreset(kRootTag) {
    // The base constructor has already made a plain CBatchParams; it is replaced so that copying,
    // writing and reading run on the derived parameters.
    params = std::make_unique<CLMBatchParams>();
}

CLMBatchPresetsManager::CLMBatchPresetsManager(IBatchPresetTarget* target)
    : CBatchPresetsManager(std::make_unique<CLMBatchPresets>(), target) {
    extension = CLMBatchPreset::kExtension;
}

int CLMBatchPresetsManager::CreatePresetFile(const std::u16string& name, UniqueID* outId) {
    std::unique_ptr<CAdjustmentPreset> preset = std::make_unique<CLMBatchPreset>();
    preset->SetName(name);
    if (dialog)
        dialog->StorePresetParams(static_cast<CBatchPreset&>(*preset));
    // Read before AddPreset, which is handed the owning pointer itself; `preset` is not used after
    // that call.
    const UniqueID id = preset->id;
    if (!AddPreset(preset))
        return -1;
    if (outId)
        *outId = id;
    return 1;
}

bool CLMBatchPresetsManager::UpdatePresetFile(CAdjustmentPreset& preset) {
    if (dialog)
        if (auto* batch = dynamic_cast<CBatchPreset*>(&preset))
            dialog->StorePresetParams(*batch);
    return true;
}

void CLMBatchPresetsManager::RefreshPresetList(const UniqueID& id, bool) {
    if (dialog)
        dialog->RefreshBatchPresetList(id);
}

} // namespace PECTRL
