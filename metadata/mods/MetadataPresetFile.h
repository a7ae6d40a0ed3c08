#pragma once
// Metadata preset files (".bqmp"): a UTF-8 XML document with the root
// "metaModsPreset", the preset's id and the switched-on modification items.

#include "foundation/text/XString.h"
#include "foundation/text/XUID.h"
#include "metadata/mods/MetadataModifications.h"

namespace ImageFile {

/// File extension of metadata presets.
constexpr const char16_t* kMetadataPresetExtension = u".bqmp";
/// Root element name of a metadata preset file.
constexpr const char* kMetadataPresetRoot = "metaModsPreset";

/// A named metadata preset: id, display name (the file name without extension) and values.
struct MetadataPreset {
    UniqueID id;
    XString name;
    MetadataModifications mods;
};

/// Writes the preset to `path`; a preset without an id gets a new one first. False on failure.
bool SaveMetadataPreset(MetadataPreset& preset, const XString& path);
/// Reads a preset file; false (preset reset to an empty list, no id) for a missing or broken file, a
/// wrong root or an item that could not be read (items read before it are kept).
bool LoadMetadataPreset(MetadataPreset& preset, const XString& path);

} // namespace ImageFile
