#include "retouch/preset/Preset.h"

#include <memory>
#include <tinyxml.h>

#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XUID.h"

namespace {

struct PanelElement {
    const char* name;
    int bit;
};

constexpr PanelElement kPanels[] = {
    {"skin_mask", LumidermaParam::kSkinMask},
    {"skin_details", LumidermaParam::kSkinDetails},
    {"skin_imperfect", LumidermaParam::kSkinImperfect},
    {"skin_tone", LumidermaParam::kSkinTone},
};

XString displayNameOf(const XString& path) {
    std::string p = path.utf8();
    size_t slash = p.find_last_of('/');
    std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = file.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        file.resize(dot);
    return XString::fromUTF8(file);
}

} // namespace

CPreset::CPreset() = default;

CPreset::CPreset(const XString& name, int panels_, const LumidermaParam& source)
    : panels(panels_), _id(XUID::randomUID().string().utf8()), _name(name) {
    std::lock_guard<std::mutex> hold(param.mutex);
    param.sectionFlags = source.sectionFlags;
    param.skinMask = source.skinMask;
    param.skinDetails = source.skinDetails;
    param.skinImperfect = source.skinImperfect;
    param.skinTone = source.skinTone;
}

void CPreset::writeChildren(TiXmlElement* root) const {
    for (const PanelElement& panel : kPanels)
        root->LinkEndChild(newXmlIntElement((panels & panel.bit) ? 1 : 0, panel.name));
    root->LinkEndChild(param.toXmlElement());
}

bool CPreset::readChildren(const TiXmlElement* element) {
    panels = 0;
    param.reset();
    if (!element)
        return false;
    for (const PanelElement& panel : kPanels)
        if (getXmlElementBool(element->FirstChildElement(panel.name), false))
            panels |= panel.bit;
    const TiXmlElement* values =
        element->ValueStr() == "filter_param" ? element : element->FirstChildElement("filter_param");
    const bool read = param.fromXmlElement(values);
    return panels != 0 && read;
}

bool CPreset::save(const XString& path) const {
    TiXmlElement root(kRootTag);
    std::string id = _id.empty() ? std::string(XUID::randomUID().string().utf8()) : _id;
    root.LinkEndChild(newXmlTextElementFromStdString(id, "id"));
    writeChildren(&root);
    if (!saveXmlDocument(&root, path)) {
        logMessage(XLogLevel::error, "", "cannot write the preset file %s", path.utf8());
        return false;
    }
    return true;
}

bool CPreset::load(const XString& path) {
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(path));
    if (!root || root->ValueStr() != kRootTag) {
        logMessage(XLogLevel::error, "", "not a preset file: %s", path.utf8());
        return false;
    }
    const TiXmlElement* id = root->FirstChildElement("id");
    _id = id && id->GetText() ? id->GetText() : "";
    _name = displayNameOf(path);
    return readChildren(root.get());
}
