#pragma once
// Single-image presets: a parameter record with the sections it carries, stored as a ".lmpreset" XML
// file whose root is "lumiderma_preset".

#include <string>

#include "foundation/text/XString.h"
#include "retouch/param/LumidermaParam.h"

class TiXmlElement;

/// One single-image preset: its id, display name, the section bits it carries and the parameters.
class CPreset {
public:
    /// Root element name of a preset file.
    static constexpr const char* kRootTag = "lumiderma_preset";
    /// File extension of preset files.
    static constexpr const char* kExtension = ".lmpreset";

    /// An empty preset: no id, no sections, default parameters.
    CPreset();
    /// A new preset (fresh id) named `name` carrying the `panels` sections of `param`.
    CPreset(const XString& name, int panels, const LumidermaParam& param);

    /// The preset's id text (36-character UUID; empty for a preset never saved nor loaded).
    const std::string& id() const { return _id; }
    /// The display name: the file name without folder and extension after a load.
    const XString& name() const { return _name; }

    /// Section bits carried: 1 skin mask, 2 skin details, 4 skin imperfections, 8 skin tone.
    int panels = 0;
    /// The values; all four sections are stored whatever `panels` holds.
    LumidermaParam param;

    /// Appends the four panel elements and "filter_param" to the root element.
    void writeChildren(TiXmlElement* root) const;
    /// Reads the panel bits and the parameters from the root (or a "filter_param" element itself); the
    /// sections are reset first. False when no panel bit is set or the parameters cannot be read.
    bool readChildren(const TiXmlElement* element);

    /// Writes the whole file (root, "id", the children); false when it cannot be written.
    bool save(const XString& path) const;
    /// Reads a whole file; false when it cannot be parsed, has another root or readChildren fails.
    bool load(const XString& path);

private:
    std::string _id;
    XString _name;
};
