#pragma once
// Metadata presets as one kind of the presets framework: ".bqmp" files of the "MetaPresets" folder with
// the root "metaModsPreset" holding the switched-on items of a modification list, and the program's one
// manager, which fills new presets from the metadata edit dialog and applies presets to it.

#include <memory>

#include "metadata/mods/MetadataModifications.h"
#include "presetframework/AdjustmentPresets.h"

namespace PECTRL {

class CMetadataEditPreset;

/// What the metadata presets need of the metadata edit dialog. The dialog implements it; tests use a
/// plain holder.
class IMetadataPresetTarget {
public:
    virtual ~IMetadataPresetTarget() = default;
    /// The dialog's fields as a modification list.
    virtual void GetModifications(ImageFile::MetadataModifications& out) = 0;
    /// Puts the preset's switched-on items into the fields; false for null.
    virtual bool ApplyPresetValues(CMetadataEditPreset* preset) = 0;
    /// Lets the user tick the items of the list that go into a preset (writes `enabled`); false:
    /// cancelled.
    virtual bool ChoosePresetItems(ImageFile::MetadataModifications& list) = 0;
    /// Rebuilds the preset list and selects the id (none: the custom entry).
    virtual void UpdatePresetCombo(const UniqueID* select, bool reload) = 0;
};

/// A metadata preset: the framework's preset with an owned modification list.
class CMetadataEditPreset : public CAdjustmentPreset {
public:
    static constexpr const char* kRootTag = "metaModsPreset";
    static constexpr const char16_t* kExtension = u".bqmp";
    static constexpr const char16_t* kFolderName = u"MetaPresets";

    CMetadataEditPreset();
    ~CMetadataEditPreset() override;

    /// The base's fields and the list.
    void CopyFrom(const CAdjustmentPreset& other) override;
    /// The list's applicable items under the root.
    void WriteValues(TiXmlElement* root) const override;
    /// The list from the root's item elements; false for a null root or an unreadable item.
    bool ReadValues(const TiXmlElement* root) override;

    ImageFile::MetadataModifications mods;
};

class CMetadataEditPresets : public CAdjustmentPresets {
public:
    std::unique_ptr<CAdjustmentPreset> NewPreset() override {
        return std::make_unique<CMetadataEditPreset>();
    }
};

/// The manager of the metadata presets: no default preset; applies presets to the attached dialog.
class CMetadataEditPresetsManager : public CAdjustmentPresetsManager {
public:
    CMetadataEditPresetsManager();

    /// The dialog's fields, the item choice, then a new preset with the ticked items added to the
    /// folder: 1 created, 0 cancelled (or no dialog), -1 failed.
    int CreatePresetFile(const std::u16string& name, UniqueID* outId) override;
    /// The dialog's fields and the item choice into the preset's list; false: cancelled.
    bool UpdatePresetFile(CAdjustmentPreset& preset) override;
    bool SupportsDefaultPreset() const override { return false; }
    /// Without a dialog, or while already applying: false. The nil id applies nothing (the dialog's
    /// ApplyPresetValues with null); an unlisted id gives false. The apply guard is set meanwhile.
    bool ApplyPreset(const UniqueID& id) override;
    /// The dialog's preset list, selecting the id, without a rescan.
    void RefreshPresetList(const UniqueID& id, bool overwritten) override;
    void ResetAdjustments() override {}

    /// Creates "<data folder>/MetaPresets" when missing and scans it; the number of presets listed.
    size_t OpenFolder(const std::u16string& dataFolder);
    /// Attaches the open edit dialog (null: none).
    void SetTarget(IMetadataPresetTarget* target) { _target = target; }
    IMetadataPresetTarget* Target() const { return _target; }
    /// True exactly while ApplyPreset runs: field changes then keep the preset selected.
    bool IsApplying() const { return _applyGuard != 0; }

private:
    /// The dialog's fields through the item choice into `list`; false: cancelled or no dialog.
    bool CollectValues(ImageFile::MetadataModifications& list);

    IMetadataPresetTarget* _target = nullptr;
    int32_t _applyGuard = 0;
};

/// The program's one metadata presets manager.
CMetadataEditPresetsManager& GetMetadataEditPresetsManager();

} // namespace PECTRL
