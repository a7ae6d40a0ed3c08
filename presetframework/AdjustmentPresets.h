#pragma once
// The presets framework: one XML file per preset in a folder of its own, for every kind of preset
// (single-image adjustments, batch settings, metadata modifications). A kind derives from the three
// classes and supplies its values, its factory and the steps that depend on it; the user operations
// (create, overwrite, rename, delete, import, export, the default preset) live here once.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/XUID.h"

class TiXmlElement;

/// Message-box type flags and answers the presets flows use (the values of the windowed program's
/// message box).
enum PRESETS_MESSAGE_TYPE : unsigned {
    kPresetsMbOk = 0x00,
    kPresetsMbYesNoCancel = 0x03,
    kPresetsMbYesNo = 0x04,
    kPresetsMbIconError = 0x10,
    kPresetsMbIconQuestion = 0x20,
    kPresetsMbIconWarning = 0x30,
    kPresetsMbIconInformation = 0x40,
};
enum PRESETS_MESSAGE_ANSWER : int {
    kPresetsIdOk = 1,
    kPresetsIdCancel = 2,
    kPresetsIdYes = 6,
    kPresetsIdNo = 7
};

/// What the presets flows ask of the user. The windowed program answers with its text input dialog,
/// message box, file dialogs and folder browser; tests answer from a script. Every method may be asked
/// again within one flow (a taken name brings the name dialog back).
class IPresetsUI {
public:
    virtual ~IPresetsUI() = default;
    /// The name dialog: the title text, the initial text, the names offered in its drop-down (none: a
    /// plain edit box) and whether accepting the unchanged initial text counts as cancel. The dialog
    /// refuses texts holding one of kPresetNameForbidden. False: cancelled.
    virtual bool AskPresetName(const std::u16string& title, const std::u16string& initial,
                               const std::vector<std::u16string>* choices, bool unchangedIsCancel,
                               std::u16string& name) = 0;
    /// A message box with the text and PRESETS_MESSAGE_TYPE flags; the PRESETS_MESSAGE_ANSWER pressed.
    virtual int ShowMessageBox(const std::u16string& text, unsigned type) = 0;
    /// The open dialog of an import (several files): the filter, the title and the initial folder (may
    /// be empty). False: cancelled.
    virtual bool ChooseImportFiles(const std::u16string& filter, const std::u16string& title,
                                   const std::u16string& initialFolder,
                                   std::vector<std::u16string>& paths) = 0;
    /// The save dialog of an export of one preset (asks before replacing a file). False: cancelled.
    virtual bool ChooseExportFile(const std::u16string& proposedName, const std::u16string& filter,
                                  const std::u16string& title, const std::u16string& initialFolder,
                                  std::u16string& path) = 0;
    /// The folder browser of an export of several presets. False: cancelled.
    virtual bool ChooseExportFolder(const std::u16string& title, const std::u16string& initialFolder,
                                    std::u16string& folder) = 0;
};

/// The nine characters no preset name (and no output name of a batch) may hold, in their fixed order.
constexpr const char16_t* kPresetNameForbidden = u"\\/:*?\"<>|";

/// True when a typed preset name can name a file in the presets folder: not empty, none of the nine
/// forbidden characters, no control character, not "." or "..".
bool IsUsablePresetName(const std::u16string& name);

/// One preset: its id, display name, file path and the kind's root element name.
class CAdjustmentPreset {
public:
    /// A preset of the kind whose root element is `rootTag`, with a new random id and no name or path.
    explicit CAdjustmentPreset(const char* rootTag);
    virtual ~CAdjustmentPreset();
    CAdjustmentPreset(const CAdjustmentPreset&) = delete;
    CAdjustmentPreset& operator=(const CAdjustmentPreset&) = delete;

    /// Copies id, name and path (not the root tag); kinds extend it with their values.
    virtual void CopyFrom(const CAdjustmentPreset& other);
    /// Writes the file (declaration, the root, "id", the kind's values). An existing file that this user
    /// may not replace gives false; otherwise it is replaced only by a complete new file. The path becomes
    /// `path`; the name is not changed.
    virtual bool SaveToFile(const std::u16string& path);
    /// Reads the file: the root must be the kind's and, unless `newId`, "id" must hold a valid, non-nil
    /// id (with `newId` a new random id is made instead); then the kind's values. On success the path
    /// becomes `path` and the name the file name without its last extension.
    virtual bool LoadFromFile(const std::u16string& path, bool newId);
    /// Appends the kind's children to the root.
    virtual void WriteValues(TiXmlElement* root) const = 0;
    /// Reads the kind's children; false refuses the file.
    virtual bool ReadValues(const TiXmlElement* root) = 0;

    /// An empty name makes the name the id's text (a new id first when the id is nil).
    void SetName(const std::u16string& newName);

    UniqueID id;
    std::u16string name;
    std::u16string path;
    const std::string rootTag;
};

/// The presets of one folder, keyed by id; owns them.
class CAdjustmentPresets {
public:
    using Map = std::map<UniqueID, std::unique_ptr<CAdjustmentPreset>>;

    CAdjustmentPresets();
    virtual ~CAdjustmentPresets();
    CAdjustmentPresets(const CAdjustmentPresets&) = delete;
    CAdjustmentPresets& operator=(const CAdjustmentPresets&) = delete;

    /// A new empty preset of the kind: the factory of a scan and an import.
    virtual std::unique_ptr<CAdjustmentPreset> NewPreset() = 0;

    /// Deletes every listed preset, then lists the readable files of the folder with the extension (not
    /// folders, not files whose id is listed already: the first file found wins). The count listed; 0
    /// for an empty or missing folder.
    size_t ScanFolder(const std::u16string& folder, const std::u16string& extension);
    /// All presets in display order: by name, linguistically, ignoring case, digit runs as numbers.
    void SortedList(std::vector<CAdjustmentPreset*>& list) const;
    /// The id of the first preset (in id order) with the name, compared by CompareNames; nil when none.
    UniqueID FindByName(const std::u16string& name) const;
    /// Deletes the preset's file (a missing file counts as deleted) and the preset; false when the id is
    /// not listed or the file stays.
    bool Remove(const UniqueID& id);
    /// Ordinal comparison ignoring case: -1, 0 or 1; an empty name sorts first.
    static int CompareNames(const std::u16string& a, const std::u16string& b);
    /// The display order's comparison: -1, 0 or 1.
    static int CompareDisplayNames(const std::u16string& a, const std::u16string& b);

    CAdjustmentPreset* Find(const UniqueID& id) const;
    Map map;
};

/// The user operations on the presets of one kind and folder.
class CAdjustmentPresetsManager {
public:
    /// Takes the kind's collection; the default id is nil.
    explicit CAdjustmentPresetsManager(std::unique_ptr<CAdjustmentPresets> presets);
    virtual ~CAdjustmentPresetsManager();
    CAdjustmentPresetsManager(const CAdjustmentPresetsManager&) = delete;
    CAdjustmentPresetsManager& operator=(const CAdjustmentPresetsManager&) = delete;

    /// Collects a new preset's values, makes it with the name and adds it (AddPreset): 1 created (its id
    /// into `outId` when given), 0 cancelled, -1 failed.
    virtual int CreatePresetFile(const std::u16string& name, UniqueID* outId) = 0;
    /// Collects new values for an existing preset into the object (not saved); false: cancelled.
    virtual bool UpdatePresetFile(CAdjustmentPreset& preset) = 0;
    virtual bool SupportsDefaultPreset() const { return true; }
    /// Removes each id (Remove); the number removed. The question before is the caller's.
    virtual int DeletePresets(const std::vector<UniqueID>& ids);
    /// The import flow; the number imported.
    virtual int ImportPresets();
    /// What applying a preset of the kind does.
    virtual bool ApplyPreset(const UniqueID& id) = 0;
    /// Called after a create (false) or an overwrite (true) so that the owner can show the id.
    virtual void RefreshPresetList(const UniqueID& id, bool overwritten);
    /// The owner's reset command.
    virtual void ResetAdjustments() = 0;

    /// Sets the folder when one is given (no trailing slash), then rescans it; the number loaded. Preset
    /// pointers taken before are invalid afterwards.
    size_t LoadPresets(const std::u16string* newFolder = nullptr);
    CAdjustmentPreset* FindPreset(const UniqueID& id) const;
    /// All presets in display order.
    void GetPresetList(std::vector<CAdjustmentPreset*>& list) const;
    /// The create flow: a free default name, the name dialog, create or, for a taken name, the overwrite
    /// question.
    void CreatePreset();
    /// Overwrites an existing preset with new values (UpdatePresetFile, then a save under its name);
    /// true also when the user cancelled; false with an error box when the save failed.
    bool UpdatePreset(const UniqueID& id);
    /// Saves a new preset as "folder/name extension" and lists it; on success the manager owns it (the
    /// pointer becomes null), on failure the caller keeps it. False for a listed id or name (no message),
    /// or a failed save (error box).
    bool AddPreset(std::unique_ptr<CAdjustmentPreset>& preset);
    /// The rename flow; the new name, or nothing when nothing was renamed.
    std::optional<std::u16string> RenamePreset(const UniqueID& id);
    /// Exports one preset to a chosen file (the copy gets a new id).
    bool ExportPreset(const UniqueID& id);
    /// Exports presets into a chosen folder, never replacing a file; the number exported.
    int ExportPresets(const std::vector<UniqueID>& ids);
    /// Appends "default_preset" (when the kind has a default), "last_import_preset_folder" and
    /// "last_export_preset_folder" to the settings element.
    void WriteSettings(TiXmlElement* settings);
    /// Reads them back; a default id that is not listed becomes nil.
    void ReadSettings(const TiXmlElement* settings);

    /// The file of a preset named so: "folder/name extension"; empty when the folder is not an existing
    /// folder, the extension does not start with a dot or the name cannot name a file.
    std::u16string PresetFilePath(const std::u16string& presetName) const;
    /// The dialogs and boxes of the flows (borrowed; none: every question is cancelled).
    void SetUI(IPresetsUI* ui) { _ui = ui; }
    IPresetsUI* UI() const { return _ui; }

    UniqueID defaultPresetId;
    std::unique_ptr<CAdjustmentPresets> presets;
    std::u16string folder;
    std::u16string extension;
    std::u16string lastImportFolder;
    std::u16string lastExportFolder;

protected:
    /// The dictionary text of a key, formatted with one or two texts where it holds "%s".
    static std::u16string Text(const char16_t* key);
    int Message(const std::u16string& text, unsigned type) const;
    /// The filter of the file dialogs: "%s (*%s)|*%s||" of IDS_PRESET and the extension.
    std::u16string FileFilter() const;

private:
    IPresetsUI* _ui = nullptr;
};

/// Rewrites the id text of a copied preset file in place: the text between the first "<id>" and
/// "</id>" within the first 1024 bytes is overwritten with the id's text when it has its length (36).
/// Anything else leaves the file as it was; always true.
bool rewritePresetId(const std::u16string& path, const UniqueID& id);

/// Copies the presets shipped in `bundledFolder` (files ending in `extension`) into the user's presets
/// folder, never replacing a file there; the number copied. A missing bundled folder copies nothing.
int copyBundledPresets(const std::u16string& bundledFolder, const std::u16string& presetsFolder,
                       const std::u16string& extension);
