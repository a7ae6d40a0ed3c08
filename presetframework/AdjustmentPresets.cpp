/*
 * Keeps presets as one XML file each in a folder, mirrored by a map from id to preset object.
 * ScanFolder fills the map from disk, and the manager's flows ask the user through the borrowed
 * UI, change the file first and then bring the map into line. A nil id means "none" throughout,
 * for a name that is free as well as for a missing default preset. Copies that leave or enter the
 * folder go through rewritePresetId, because two files with one id cannot both be listed.
 */
#include "presetframework/AdjustmentPresets.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "platform/text/NlsText.h"

namespace fs = std::filesystem;

namespace {

// Names and paths are held as UTF-16; the file system calls, the log and the XML text take UTF-8.
std::string narrow(const std::u16string& text) {
    return utf16ToUTF8(text);
}

std::u16string wide(const std::string& text) {
    return utf8ToUTF16(text);
}

// The error_code overload keeps a missing or unreadable folder from throwing; it simply counts as
// no folder.
bool isFolder(const std::u16string& folder) {
    std::error_code ec;
    return !folder.empty() && fs::is_directory(narrow(folder), ec);
}

// lstat looks at the name itself and does not follow a link, so a symbolic link whose target is
// gone still counts as a taken name.
bool fileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

/// The file name without its folder.
std::u16string fileNameOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

/// The folder part of a path (up to its last slash); empty without one.
std::u16string folderOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos)
        return std::u16string();
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}

/// The display name of a preset file: its file name without the last extension.
std::u16string displayNameOf(const std::u16string& path) {
    std::u16string name = fileNameOf(path);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos)
        name.resize(dot);
    return name;
}

/// Copies a file to a target that does not exist yet (never replacing one); false on any failure, and
/// a partial target is removed.
bool copyToNewFile(const std::string& source, const std::string& target) {
    std::error_code ec;
    if (fs::copy_file(source, target, fs::copy_options::none, ec))
        return true;
    // On file_exists the target is somebody else's file and must stay.
    if (ec != std::errc::file_exists)
        fs::remove(target, ec);
    return false;
}

/// Copies a file over a target through a temporary file beside it; the target is replaced only by a
/// complete copy that already holds the new id.
bool copyReplacingWithNewId(const std::string& source, const std::string& target) {
    // The temporary file lies in the target's own folder, so the final rename stays within one
    // file system and swaps the file in a single step.
    const std::string temp = target + ".lumiderma-export.tmp";
    std::error_code ec;
    // A temporary file left by an interrupted export would make copyToNewFile refuse.
    fs::remove(temp, ec);
    if (!copyToNewFile(source, temp))
        return false;
    UniqueID fresh;
    fresh.generate();
    rewritePresetId(wide(temp), fresh);
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

/// Renames a file within its folder without ever replacing another file; true at once for equal names.
bool renameWithoutReplacing(const std::string& from, const std::string& to) {
    if (from == to)
        return true;
    // The kernel checks for an existing name and renames in one step; testing with fileExists
    // first would leave a gap in which another file could appear.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean that the flag or the call is not supported here. Other errors, such
    // as EEXIST for a taken name, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link fails on an existing name too. A rename
    // that changes only the letter case on a case-insensitive file system is left to rename itself.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    return errno == EEXIST ? false : std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

// The forbidden characters include both slashes, so an accepted name cannot lead out of the
// presets folder. Dots inside a name are fine: "..a" passes, while ".." alone does not.
bool IsUsablePresetName(const std::u16string& name) {
    if (name.empty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name)
        if (c < 0x20 || c == 0x7F ||
            std::u16string_view(kPresetNameForbidden).find(c) != std::u16string_view::npos)
            return false;
    return true;
}

// ---- CAdjustmentPreset ----

CAdjustmentPreset::CAdjustmentPreset(const char* tag) : rootTag(tag ? tag : "") {
    id.generate();
}

CAdjustmentPreset::~CAdjustmentPreset() = default;

void CAdjustmentPreset::CopyFrom(const CAdjustmentPreset& other) {
    id = other.id;
    name = other.name;
    path = other.path;
}

void CAdjustmentPreset::SetName(const std::u16string& newName) {
    if (!newName.empty()) {
        name = newName;
        return;
    }
    if (id.isNullID())
        id.generate();
    name = std::u16string(id.string().view());
}

bool CAdjustmentPreset::SaveToFile(const std::u16string& target) {
    if (target.empty())
        return false;
    const std::string file = narrow(target);
    // A file this user may not replace stays as it is (it would not have been removable either).
    if (fileExists(file) && access(file.c_str(), W_OK) != 0) {
        logMessage(XLogLevel::error, "", "the preset file %s cannot be replaced", file.c_str());
        return false;
    }
    TiXmlElement root(rootTag);
    // The id goes in before the kind's values because rewritePresetId searches only the first 1024
    // bytes of a file. LinkEndChild hands the new element to the root, which frees it.
    root.LinkEndChild(newXmlTextElementFromChars(id.string().utf8(), "id"));
    WriteValues(&root);
    if (!saveXmlDocumentReplacing(&root, XString(target)))
        return false;
    // Set only after a successful save, so a failed one leaves the preset pointing at its earlier
    // file.
    path = target;
    return true;
}

bool CAdjustmentPreset::LoadFromFile(const std::u16string& source, bool newId) {
    if (source.empty())
        return false;
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(XString(source), kXmlPresetMaxBytes));
    if (!root || root->ValueStr() != rootTag)
        return false;
    if (newId) {
        id.generate();
    } else {
        const TiXmlElement* idElement = root->FirstChildElement("id");
        const char* text = idElement ? idElement->GetText() : nullptr;
        UniqueID parsed;
        // A nil id is refused because FindByName and defaultPresetId use nil for "no preset"; a
        // preset listed under it could not be told from none.
        if (!text || !parsed.setFromString(text) || parsed.isNullID())
            return false;
        id = parsed;
    }
    if (!ReadValues(root.get()))
        return false;
    // Path and name change only once the values were accepted. After a false from ReadValues both
    // are as before, but the id has already been replaced.
    path = source;
    name = displayNameOf(source);
    return true;
}

// ---- CAdjustmentPresets ----

CAdjustmentPresets::CAdjustmentPresets() = default;
CAdjustmentPresets::~CAdjustmentPresets() = default;

// The map keeps ownership; the pointer is good until the preset is removed or the folder is
// scanned again.
CAdjustmentPreset* CAdjustmentPresets::Find(const UniqueID& id) const {
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second.get();
}

size_t CAdjustmentPresets::ScanFolder(const std::u16string& folder, const std::u16string& extension) {
    // Clearing comes before the folder test, so a missing folder leaves an empty list and not the
    // presets of the previous one.
    map.clear();
    if (!isFolder(folder))
        return 0;
    const std::string ext = narrow(extension);
    std::error_code ec;
    // An error while stepping ends the loop and keeps what was listed so far. The order of
    // directory entries is unspecified, so which of two files with the same id comes first is not
    // fixed either.
    for (fs::directory_iterator it(narrow(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string file = it->path().filename().string();
        // The length test guards the subtraction, which would wrap around for a name shorter than
        // the extension. The comparison is by bytes and therefore case-sensitive.
        if (file.size() < ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        std::unique_ptr<CAdjustmentPreset> preset = NewPreset();
        if (!preset || !preset->LoadFromFile(wide(it->path().string()), false))
            continue;
        const UniqueID key = preset->id;
        // An id listed already keeps its first file; the strip shows one entry an id, so the other file
        // (a copy made beside it, most often) is said, not silently missing.
        if (const auto listed = map.find(key); listed != map.end()) {
            logMessage(
                XLogLevel::warning, "",
                "the preset file %s has the id %s of %s, listed already: it is left out of the presets",
                it->path().string().c_str(), key.string().utf8(), narrow(listed->second->path).c_str());
            continue;
        }
        map.emplace(key, std::move(preset));
    }
    return map.size();
}

int CAdjustmentPresets::CompareNames(const std::u16string& a, const std::u16string& b) {
    // Empty names are settled by length alone: "" against "a" gives -1, and two empty names give
    // 0.
    if (a.empty() || b.empty())
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    return nlstext::ordinalCompareIgnoreCase(a.data(), a.size(), b.data(), b.size());
}

// Used for display only, while CompareNames decides whether a name is taken. With digit runs read
// as numbers, "Look 2" comes before "Look 10", which a plain character comparison would put the
// other way round.
int CAdjustmentPresets::CompareDisplayNames(const std::u16string& a, const std::u16string& b) {
    if (a.empty() || b.empty())
        return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
    bool ok = true;
    const int result =
        nlstext::nlsCompare(u"", a.data(), a.size(), b.data(), b.size(),
                            nlstext::nlsCompareIgnoreCase | nlstext::nlsCompareDigitsAsNumbers, &ok);
    return ok ? result : -1;
}

void CAdjustmentPresets::SortedList(std::vector<CAdjustmentPreset*>& list) const {
    list.clear();
    // The list borrows the presets from the map, so it must not outlive a removal or a rescan. The
    // nested loops below make a fixed number of comparisons and end even when CompareDisplayNames
    // answers -1 for a failed comparison; std::sort would need a consistent order.
    for (const auto& [key, preset] : map)
        list.push_back(preset.get());
    // The exchange sort of the display order: equal names keep their id order.
    for (size_t i = 0; i + 1 < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (CompareDisplayNames(list[j]->name, list[i]->name) < 0)
                std::swap(list[i], list[j]);
}

// Since CompareNames ignores case, "Glow" finds "glow". Creating, adding and renaming rely on this
// to keep names that differ only in case apart.
UniqueID CAdjustmentPresets::FindByName(const std::u16string& name) const {
    if (name.empty())
        return UniqueID();
    for (const auto& [key, preset] : map)
        if (CompareNames(preset->name, name) == 0)
            return key;
    return UniqueID();
}

bool CAdjustmentPresets::Remove(const UniqueID& id) {
    auto it = map.find(id);
    if (it == map.end())
        return false;
    const std::string file = narrow(it->second->path);
    // The file goes first: if it cannot be deleted, the preset stays listed and the map still
    // matches the folder. A preset without a path or whose file is already gone is just dropped.
    if (!file.empty() && fileExists(file) && unlink(file.c_str()) != 0) {
        logMessage(XLogLevel::error, "", "cannot delete the preset file %s: %s", file.c_str(),
                   std::strerror(errno));
        return false;
    }
    map.erase(it);
    return true;
}

// ---- CAdjustmentPresetsManager ----

CAdjustmentPresetsManager::CAdjustmentPresetsManager(std::unique_ptr<CAdjustmentPresets> collection)
    : presets(std::move(collection)) {}

CAdjustmentPresetsManager::~CAdjustmentPresetsManager() = default;

std::u16string CAdjustmentPresetsManager::Text(const char16_t* key) {
    // A key without a text gives an empty string, since building a string from a null pointer is
    // undefined.
    const char16_t* text = localization::dictionary::shared().getString(key);
    return text ? std::u16string(text) : std::u16string();
}

int CAdjustmentPresetsManager::Message(const std::u16string& text, unsigned type) const {
    return _ui ? _ui->ShowMessageBox(text, type) : kPresetsIdCancel;
}

std::u16string CAdjustmentPresetsManager::FileFilter() const {
    // With the text "Preset" and the extension ".abc" the filter reads "Preset (*.abc)|*.abc||".
    return formatWString(XLocale::currentLocale(), u"%s (*%s)|*%s||", Text(u"IDS_PRESET"), extension,
                         extension);
}

std::u16string CAdjustmentPresetsManager::PresetFilePath(const std::u16string& presetName) const {
    // Callers must test for the empty result before they use it as a path. The extension is
    // checked for emptiness before its first character is read.
    if (!isFolder(folder) || extension.empty() || extension[0] != u'.' || !IsUsablePresetName(presetName))
        return std::u16string();
    return folder + u"/" + presetName + extension;
}

size_t CAdjustmentPresetsManager::LoadPresets(const std::u16string* newFolder) {
    if (newFolder) {
        folder = *newFolder;
        // Paths are built as folder + "/" + name, so trailing slashes are dropped: "/a/b//"
        // becomes "/a/b". The size test keeps the root folder "/" whole.
        while (folder.size() > 1 && folder.back() == u'/')
            folder.pop_back();
    }
    return presets ? presets->ScanFolder(folder, extension) : 0;
}

CAdjustmentPreset* CAdjustmentPresetsManager::FindPreset(const UniqueID& id) const {
    return presets ? presets->Find(id) : nullptr;
}

void CAdjustmentPresetsManager::GetPresetList(std::vector<CAdjustmentPreset*>& list) const {
    list.clear();
    if (presets)
        presets->SortedList(list);
}

void CAdjustmentPresetsManager::RefreshPresetList(const UniqueID&, bool) {}

int CAdjustmentPresetsManager::DeletePresets(const std::vector<UniqueID>& ids) {
    int removed = 0;
    for (const UniqueID& id : ids)
        if (presets && presets->Remove(id))
            ++removed;
    return removed;
}

bool CAdjustmentPresetsManager::AddPreset(std::unique_ptr<CAdjustmentPreset>& preset) {
    // Both checks come before the save, so a clash with a listed preset leaves the disk untouched.
    // The name check ignores case.
    if (!preset || !presets || presets->Find(preset->id) || !presets->FindByName(preset->name).isNullID())
        return false;
    const std::u16string file = PresetFilePath(preset->name);
    if (file.empty() || !preset->SaveToFile(file)) {
        Message(formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_PRESET_CREATE_FAIL").c_str(),
                              preset->name),
                kPresetsMbIconError);
        return false;
    }
    // The id is copied while the preset is still at hand; after the move the caller's pointer is
    // null. The insertion cannot meet an equal key, because Find was asked above.
    const UniqueID key = preset->id;
    presets->map.emplace(key, std::move(preset));
    return true;
}

bool CAdjustmentPresetsManager::UpdatePreset(const UniqueID& id) {
    CAdjustmentPreset* preset = FindPreset(id);
    if (!preset)
        return false;
    // A cancel is reported as true, so callers cannot tell it from a finished save; false is kept
    // for a failed one.
    if (!UpdatePresetFile(*preset))
        return true;
    const std::u16string file = PresetFilePath(preset->name);
    if (!file.empty() && preset->SaveToFile(file))
        return true;
    Message(
        formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_PRESET_UPDATE_FAIL").c_str(), preset->name),
        kPresetsMbIconError);
    return false;
}

void CAdjustmentPresetsManager::CreatePreset() {
    if (!presets || !_ui)
        return;
    const std::u16string base = Text(u"IDS_NEW_PRESET");
    std::u16string proposal = base;
    // Tries the base text, then base-1, base-2 and so on until no listed preset has the name.
    for (int n = 1; !presets->FindByName(proposal).isNullID(); ++n)
        proposal = formatWString(XLocale::currentLocale(), u"%s-%d", base, n);
    std::vector<std::u16string> names;
    for (const auto& [key, preset] : presets->map)
        names.push_back(preset->name);
    // An unusable name or a declined overwrite brings the dialog back with the same proposal.
    // Cancelling the dialog, a create attempt or an accepted overwrite ends the flow.
    for (;;) {
        std::u16string typed;
        if (!_ui->AskPresetName(Text(u"IDS_PRESET_NAME_TITLE"), proposal, &names, false, typed))
            return;
        if (!IsUsablePresetName(typed)) {
            // The dialog refuses such names; one that slips through would name a file elsewhere.
            logMessage(XLogLevel::warning, "", "a preset name that cannot name a file was refused");
            continue;
        }
        const UniqueID existing = presets->FindByName(typed);
        if (existing.isNullID()) {
            UniqueID created;
            const int result = CreatePresetFile(typed, &created);
            // A result of 0 means the user cancelled, so neither the refresh nor the error box
            // follows.
            if (result == 1)
                RefreshPresetList(created, false);
            else if (result < 0)
                Message(formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_PRESET_CREATE_FAIL").c_str(),
                                      typed),
                        kPresetsMbIconError);
            return;
        }
        const std::u16string question =
            formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_PRESET_EXIST").c_str(), typed) + u"\n" +
            Text(u"IDS_MSG_PRESET_OVERWRITE");
        // Anything but Yes, including a closed box, returns to the name dialog and leaves the
        // existing preset alone.
        if (Message(question, kPresetsMbYesNo | kPresetsMbIconQuestion) != kPresetsIdYes)
            continue;
        if (UpdatePreset(existing))
            RefreshPresetList(existing, true);
        return;
    }
}

std::optional<std::u16string> CAdjustmentPresetsManager::RenamePreset(const UniqueID& id) {
    CAdjustmentPreset* preset = FindPreset(id);
    if (!preset || !_ui)
        return std::nullopt;
    for (;;) {
        std::u16string typed;
        if (!_ui->AskPresetName(Text(u"IDS_PRESET_NAME_TITLE"), preset->name, nullptr, true, typed) ||
            typed == preset->name)
            return std::nullopt;
        if (!IsUsablePresetName(typed)) {
            logMessage(XLogLevel::warning, "", "a preset name that cannot name a file was refused");
            continue;
        }
        const UniqueID other = presets->FindByName(typed);
        // Finding the preset itself is allowed: going from "glow" to "Glow" matches its own entry,
        // because names are compared without case.
        if (!other.isNullID() && !(other == id)) {
            Message(formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_PRESET_EXIST").c_str(), typed),
                    kPresetsMbIconInformation);
            continue;
        }
        // Both paths are built from names and not from the stored path; LoadFromFile derives the
        // name from the file name, which keeps the two in step.
        const std::u16string from = PresetFilePath(preset->name);
        const std::u16string to = PresetFilePath(typed);
        if (from.empty() || to.empty() || !renameWithoutReplacing(narrow(from), narrow(to)))
            return std::nullopt;
        // Reading the renamed file back sets path and name together. The id in the file is
        // unchanged, so the map key stays valid.
        if (!preset->LoadFromFile(to, false))
            return std::nullopt;
        return preset->name;
    }
}

int CAdjustmentPresetsManager::ImportPresets() {
    if (!presets || !_ui)
        return 0;
    std::vector<std::u16string> chosen;
    // A remembered folder that no longer exists is not offered; the dialog gets an empty one
    // instead.
    if (!_ui->ChooseImportFiles(FileFilter(), Text(u"IDS_PRESET_IMPORT_TITLE"),
                                isFolder(lastImportFolder) ? lastImportFolder : std::u16string(), chosen) ||
        chosen.empty())
        return 0;
    lastImportFolder = folderOf(chosen.front());
    int imported = 0;
    for (const std::u16string& source : chosen) {
        const std::u16string ownName = fileNameOf(source);
        // The base for numbered copies ends at the first dot, unlike the display name, which loses
        // only its last extension: "soft.v2.abc" gives "soft", and a clash leads to "soft-1.abc".
        const size_t firstDot = ownName.find(u'.');
        const std::u16string baseName =
            firstDot == std::u16string::npos ? std::u16string() : ownName.substr(0, firstDot);
        std::u16string destination = folder + u"/" + ownName;
        std::unique_ptr<CAdjustmentPreset> preset = presets->NewPreset();
        // Loading the source first proves it is a readable preset of this kind before anything is
        // copied. Passing true gives the object a fresh id, which the copy receives below.
        if (!preset || !isFolder(folder) || !preset->LoadFromFile(source, true))
            continue;
        for (int n = 1; fileExists(narrow(destination)); ++n) {
            const std::u16string numbered = formatWString(XLocale::currentLocale(), u"%s-%d", baseName, n);
            destination = folder + u"/" + numbered + extension;
            preset->SetName(numbered);
        }
        // The copy refuses a file that appeared under this name since the loop tested it, so
        // nothing in the folder is overwritten.
        if (!copyToNewFile(narrow(source), narrow(destination)))
            continue;
        rewritePresetId(destination, preset->id);
        // Loads again from the copy so that id, path and name reflect what is really on disk. If
        // rewritePresetId found no id to exchange, the old id comes back here, and the insertion
        // below does not count the preset when that id is already listed.
        if (!preset->LoadFromFile(destination, false))
            continue;
        const UniqueID key = preset->id;
        if (presets->map.emplace(key, std::move(preset)).second)
            ++imported;
    }
    return imported;
}

bool CAdjustmentPresetsManager::ExportPreset(const UniqueID& id) {
    CAdjustmentPreset* preset = FindPreset(id);
    if (!preset || !_ui)
        return false;
    std::u16string target;
    if (!_ui->ChooseExportFile(preset->name, FileFilter(), Text(u"IDS_PRESET_EXPORT_TITLE"),
                               isFolder(lastExportFolder) ? lastExportFolder : std::u16string(), target) ||
        target.empty())
        return false;
    lastExportFolder = folderOf(target);
    // The file on disk is exported, not the values in memory. The copy needs its own id, or
    // ScanFolder would leave it out if it were ever put back beside the original.
    if (!copyReplacingWithNewId(narrow(preset->path), narrow(target))) {
        Message(Text(u"IDS_MSG_PRESET_EXPORT_FAIL"), kPresetsMbIconError);
        return false;
    }
    Message(formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_EXPORT_PRESET").c_str(), preset->name,
                          lastExportFolder),
            kPresetsMbIconInformation);
    return true;
}

int CAdjustmentPresetsManager::ExportPresets(const std::vector<UniqueID>& ids) {
    if (ids.empty() || !_ui)
        return 0;
    std::u16string chosen;
    if (!_ui->ChooseExportFolder(Text(u"IDS_PRESET_EXPORT_TITLE"), lastExportFolder, chosen))
        return 0;
    while (chosen.size() > 1 && chosen.back() == u'/')
        chosen.pop_back();
    int exported = 0;
    if (isFolder(chosen)) {
        for (const UniqueID& id : ids) {
            CAdjustmentPreset* preset = FindPreset(id);
            if (!preset)
                continue;
            std::u16string target = chosen + u"/" + preset->name + extension;
            // A taken name gets a number: "Glow" with ".abc" becomes "Glow-1.abc", then
            // "Glow-2.abc". Nothing is replaced, so the user is not asked.
            for (int n = 1; fileExists(narrow(target)); ++n)
                target = formatWString(XLocale::currentLocale(), u"%s/%s-%d%s", chosen, preset->name, n,
                                       extension);
            if (!copyToNewFile(narrow(preset->path), narrow(target)))
                continue;
            // Generated inside the loop, so each exported file has an id of its own.
            UniqueID fresh;
            fresh.generate();
            rewritePresetId(target, fresh);
            ++exported;
        }
    }
    lastExportFolder = chosen;
    if (exported > 0)
        Message(formatWString(XLocale::currentLocale(), Text(u"IDS_MSG_EXPORT_PRESETS").c_str(), exported,
                              chosen),
                kPresetsMbIconInformation);
    else
        Message(Text(u"IDS_MSG_PRESET_EXPORT_FAIL"), kPresetsMbIconError);
    return exported;
}

void CAdjustmentPresetsManager::WriteSettings(TiXmlElement* settings) {
    if (!settings)
        return;
    // A default whose preset has since been deleted is reset here, so its id is not written to the
    // settings.
    if (!defaultPresetId.isNullID() && !FindPreset(defaultPresetId))
        defaultPresetId = UniqueID();
    if (SupportsDefaultPreset())
        settings->LinkEndChild(newXmlTextElementFromChars(defaultPresetId.string().utf8(), "default_preset"));
    settings->LinkEndChild(
        newXmlTextElementFromStdString(narrow(lastImportFolder), "last_import_preset_folder"));
    settings->LinkEndChild(
        newXmlTextElementFromStdString(narrow(lastExportFolder), "last_export_preset_folder"));
}

void CAdjustmentPresetsManager::ReadSettings(const TiXmlElement* settings) {
    if (settings) {
        // A missing element, or one without text, leaves the current value as it is; so does an id
        // that cannot be parsed.
        if (const TiXmlElement* e = settings->FirstChildElement("default_preset"); e && e->GetText()) {
            UniqueID parsed;
            if (parsed.setFromString(e->GetText()))
                defaultPresetId = parsed;
        }
        if (const TiXmlElement* e = settings->FirstChildElement("last_import_preset_folder");
            e && e->GetText())
            lastImportFolder = wide(e->GetText());
        if (const TiXmlElement* e = settings->FirstChildElement("last_export_preset_folder");
            e && e->GetText())
            lastExportFolder = wide(e->GetText());
    }
    // The presets must be loaded before the settings are read: with an empty map no id is found,
    // and the stored default would be lost. The check also runs when settings is null.
    if (!defaultPresetId.isNullID() && !FindPreset(defaultPresetId))
        defaultPresetId = UniqueID();
}

int copyBundledPresets(const std::u16string& bundledFolder, const std::u16string& presetsFolder,
                       const std::u16string& extension) {
    const std::string from = narrow(bundledFolder), to = narrow(presetsFolder), ext = narrow(extension);
    std::error_code ec;
    int copied = 0;
    // If the bundled folder cannot be opened, ec is set at once and the loop never starts.
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        // path().extension() is the last extension with its dot, so the extension passed in must
        // start with a dot to match.
        if (!it->is_regular_file(ec) || it->path().extension().string() != ext)
            continue;
        // A file already in the user's folder is kept, edits included, and not counted. One the
        // user has deleted is copied again on the next call.
        if (copyToNewFile(it->path().string(), (fs::path(to) / it->path().filename()).string()))
            ++copied;
    }
    return copied;
}

bool rewritePresetId(const std::u16string& path, const UniqueID& id) {
    const std::string file = narrow(path);
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so no file
    // elsewhere is written through it.
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return true;
    // No other writer while the id is exchanged.
    flock(fd, LOCK_EX);
    // One byte more than is read, all zero at first, so the text is terminated even when the full
    // 1024 bytes arrive.
    char head[1025] = {};
    const ssize_t got = pread(fd, head, 1024, 0);
    if (got > 0) {
        const std::string text(head, strnlen(head, size_t(got)));
        const size_t begin = text.find("<id>");
        const size_t end = begin == std::string::npos ? std::string::npos : text.find("</id>", begin + 4);
        const std::string newText = id.string().utf8();
        // Only an id of equal length can be overwritten in place without shifting the bytes after
        // it. With "<id>" at offset 60 the text starts at 64, and "</id>" must be at 100, as 100 -
        // 64 = 36.
        if (end != std::string::npos && end - (begin + 4) == newText.size() && newText.size() == 36)
            if (pwrite(fd, newText.data(), newText.size(), off_t(begin + 4)) != ssize_t(newText.size()))
                logMessage(XLogLevel::warning, "", "cannot rewrite the id of %s", file.c_str());
    }
    ::close(fd);
    return true;
}
