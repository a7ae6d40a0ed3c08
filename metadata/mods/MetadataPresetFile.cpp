// Reading and writing metadata preset files.

#include "metadata/mods/MetadataPresetFile.h"

#include <filesystem>
#include <memory>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"

namespace ImageFile {

namespace {
// Drops the folder and only the last extension, so "/p/a.b.bqmp" becomes "a.b".
XString nameFromPath(const XString& path) {
    return XString::fromUTF8(std::filesystem::path(path.utf8()).stem().string());
}
} // namespace

bool SaveMetadataPreset(MetadataPreset& preset, const XString& path) {
    // An id is generated only for a preset without one, so saving again keeps its identity. A new
    // id stays in the preset even if the write below fails.
    if (preset.id.isNullID() && !preset.id.generate())
        return false;
    TiXmlElement root(kMetadataPresetRoot);
    if (TiXmlElement* id = newXmlTextElementFromChars(preset.id.string().utf8(), "id"))
        root.LinkEndChild(id);
    preset.mods.writeXml(&root);
    if (!saveXmlDocument(&root, path)) {
        logMessage(XLogLevel::error, "", "metadata preset could not be saved: %s", path.utf8());
        return false;
    }
    // The name follows the file only after a successful write; a failed save keeps the old one.
    preset.name = nameFromPath(path);
    return true;
}

bool LoadMetadataPreset(MetadataPreset& preset, const XString& path) {
    // The reset comes before the file is opened, so a missing file or wrong root cannot leave
    // values of an earlier load behind.
    preset.id = UniqueID();
    preset.mods.readXml(nullptr);
    preset.name = XString();
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(path));
    if (!root || root->ValueStr() != kMetadataPresetRoot) {
        logMessage(XLogLevel::error, "", "not a metadata preset file: %s", path.utf8());
        return false;
    }
    const TiXmlElement* id = root->FirstChildElement("id");
    // An empty element has no text and GetText gives null, so that is tested before the text is
    // parsed.
    if (!id || !id->GetText() || !preset.id.setFromString(id->GetText())) {
        logMessage(XLogLevel::error, "", "metadata preset without a valid id: %s", path.utf8());
        return false;
    }
    preset.name = nameFromPath(path);
    // Id and name are already set here, so unreadable items leave both in place.
    if (!preset.mods.readXml(root.get())) {
        logMessage(XLogLevel::error, "", "metadata preset with unreadable items: %s", path.utf8());
        return false;
    }
    return true;
}

} // namespace ImageFile
