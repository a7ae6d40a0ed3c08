#include "retouch/preset/Preset.h"

#include <mutex>
#include <tinyxml.h>

#include "foundation/data/XXml.h"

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

} // namespace

CPreset::CPreset() : CAdjustmentPreset(kRootTag) {}

CPreset::CPreset(const std::u16string& presetName, int panels_, const LumidermaParam& source)
    : CAdjustmentPreset(kRootTag), panels(panels_) {
    SetName(presetName);
    param = source; // the flags and the four sections, under the preset's own lock
}

void CPreset::CopyFrom(const CAdjustmentPreset& other) {
    CAdjustmentPreset::CopyFrom(other);
    if (const auto* preset = dynamic_cast<const CPreset*>(&other)) {
        panels = preset->panels;
        param = preset->param;
    }
}

void CPreset::WriteValues(TiXmlElement* root) const {
    for (const PanelElement& panel : kPanels)
        root->LinkEndChild(newXmlIntElement((panels & panel.bit) ? 1 : 0, panel.name));
    root->LinkEndChild(param.toXmlElement());
}

bool CPreset::ReadValues(const TiXmlElement* element) {
    panels = 0;
    param.reset();
    if (!element)
        return false;
    panels = readPresetPanels(element);
    const TiXmlElement* values =
        element->ValueStr() == "filter_param" ? element : element->FirstChildElement("filter_param");
    const bool read = param.fromXmlElement(values);
    return panels != 0 && read;
}

int readPresetPanels(const TiXmlElement* root) {
    int bits = 0;
    for (const PanelElement& panel : kPanels)
        if (root && getXmlElementBool(root->FirstChildElement(panel.name), false))
            bits |= panel.bit;
    return bits;
}

void copyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source) {
    std::lock_guard<std::mutex> hold(target.mutex);
    auto takeFlag = [&](int bit) {
        target.sectionFlags = (target.sectionFlags & ~bit) | (source.sectionFlags & bit);
    };
    if (panels & LumidermaParam::kSkinMask) {
        takeFlag(LumidermaParam::kSkinMask);
        target.skinMask = source.skinMask;
    }
    if (panels & LumidermaParam::kSkinDetails) {
        takeFlag(LumidermaParam::kSkinDetails);
        target.skinDetails = source.skinDetails;
    }
    if (panels & LumidermaParam::kSkinImperfect) {
        takeFlag(LumidermaParam::kSkinImperfect);
        target.skinImperfect = source.skinImperfect;
    }
    if (panels & LumidermaParam::kSkinTone) {
        takeFlag(LumidermaParam::kSkinTone);
        target.skinTone = source.skinTone;
    }
}

void applyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source) {
    target.reset();
    copyPresetSections(target, panels, source);
}
