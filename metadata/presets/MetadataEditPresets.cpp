/*
 * Moves modification lists between preset files and the attached edit dialog. To save, the manager
 * takes the dialog's fields, lets the user tick items and stores the resulting list in a preset;
 * to apply, it finds the preset by id and hands it to the dialog. Without an attached target,
 * creating, updating and applying change nothing, while scanning the folder still works. SetTarget
 * must therefore come before those calls, and a guard flag keeps a nested apply from starting.
 */
#include "metadata/presets/MetadataEditPresets.h"

#include <filesystem>
#include <system_error>

#include "foundation/text/XStringConversion.h"

namespace PECTRL {

CMetadataEditPreset::CMetadataEditPreset() : CAdjustmentPreset(kRootTag) {}

CMetadataEditPreset::~CMetadataEditPreset() = default;

void CMetadataEditPreset::CopyFrom(const CAdjustmentPreset& other) {
    CAdjustmentPreset::CopyFrom(other);
    // A preset of another kind has no list to copy, so the present list stays and only the base's
    // fields change.
    if (const auto* preset = dynamic_cast<const CMetadataEditPreset*>(&other))
        mods.assign(preset->mods);
}

void CMetadataEditPreset::WriteValues(TiXmlElement* root) const {
    if (root)
        mods.writeXml(root);
}

bool CMetadataEditPreset::ReadValues(const TiXmlElement* root) {
    return root && mods.readXml(root);
}

CMetadataEditPresetsManager::CMetadataEditPresetsManager()
    : CAdjustmentPresetsManager(std::make_unique<CMetadataEditPresets>()) {
    extension = CMetadataEditPreset::kExtension;
}

size_t CMetadataEditPresetsManager::OpenFolder(const std::u16string& dataFolder) {
    std::u16string presetsFolder = dataFolder;
    // Trailing slashes go first, so "/data//" gives "/data/MetaPresets".
    while (presetsFolder.size() > 1 && presetsFolder.back() == u'/')
        presetsFolder.pop_back();
    presetsFolder += u'/';
    presetsFolder += CMetadataEditPreset::kFolderName;
    std::error_code ec;
    // With the error code this overload reports a failure without throwing, and the scan below
    // runs either way.
    std::filesystem::create_directories(utf16ToUTF8(presetsFolder), ec);
    return LoadPresets(&presetsFolder);
}

bool CMetadataEditPresetsManager::CollectValues(ImageFile::MetadataModifications& list) {
    if (!_target)
        return false;
    _target->GetModifications(list);
    return _target->ChoosePresetItems(list);
}

int CMetadataEditPresetsManager::CreatePresetFile(const std::u16string& name, UniqueID* outId) {
    ImageFile::MetadataModifications list;
    if (!CollectValues(list))
        return 0;
    auto preset = std::make_unique<CMetadataEditPreset>();
    preset->SetName(name);
    preset->mods.assign(list);
    // The id is copied now because the move below leaves `preset` null.
    const UniqueID id = preset->id;
    std::unique_ptr<CAdjustmentPreset> owned = std::move(preset);
    if (!AddPreset(owned))
        return -1;
    if (outId)
        *outId = id;
    return 1;
}

bool CMetadataEditPresetsManager::UpdatePresetFile(CAdjustmentPreset& preset) {
    auto* metadata = dynamic_cast<CMetadataEditPreset*>(&preset);
    ImageFile::MetadataModifications list;
    if (!metadata || !CollectValues(list))
        return false;
    metadata->mods.assign(list);
    return true;
}

bool CMetadataEditPresetsManager::ApplyPreset(const UniqueID& id) {
    if (!_target || _applyGuard)
        return false;
    CMetadataEditPreset* preset = nullptr;
    // For the nil id the pointer stays null and is passed on; an id that is not found, or belongs
    // to another preset type, stops here.
    if (!id.isNullID()) {
        preset = dynamic_cast<CMetadataEditPreset*>(FindPreset(id));
        if (!preset)
            return false;
    }
    // Set only after the early returns, so they cannot leave it on. A call to ApplyPreset from
    // inside the dialog's handler is refused at the top.
    _applyGuard = 1;
    const bool result = _target->ApplyPresetValues(preset);
    _applyGuard = 0;
    return result;
}

void CMetadataEditPresetsManager::RefreshPresetList(const UniqueID& id, bool) {
    if (_target)
        _target->UpdatePresetCombo(&id, false);
}

CMetadataEditPresetsManager& GetMetadataEditPresetsManager() {
    static CMetadataEditPresetsManager manager;
    return manager;
}

} // namespace PECTRL
