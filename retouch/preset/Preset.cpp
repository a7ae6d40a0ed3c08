/*
 * Stores a retouch preset as a full adjustment record plus a bit set naming the panels it carries.
 * Writing emits one 0 or 1 element per panel, then the record; reading takes the panel bits first
 * and the record second. Applying a preset copies just the named sections into a target record,
 * under that record's mutex.
 */
#include "retouch/preset/Preset.h"

#include <mutex>
#include <string_view>
#include <tinyxml.h>

#include "foundation/log/XLog.h"
#include "retouch/param/ParamXml.h"

namespace {

struct PanelElement {
    const char* name;
    int bit;
};

// Writer and reader both walk this table, so element names and bits cannot drift apart.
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
    // A preset of another class contributes only what the base copies; panels and values here stay
    // unchanged.
    if (const auto* preset = dynamic_cast<const CPreset*>(&other)) {
        panels = preset->panels;
        param = preset->param;
    }
}

void CPreset::WriteValues(TiXmlElement* root) const {
    for (const PanelElement& panel : kPanels)
        root->LinkEndChild(newXmlIntElement((panels & panel.bit) ? 1 : 0, panel.name));
    // All four sections are written, even those whose panel element says 0.
    root->LinkEndChild(param.toXmlElement());
}

bool CPreset::ReadValues(const TiXmlElement* element) {
    // Cleared first, so a failed read does not leave the previous preset's panels or section
    // values behind.
    panels = 0;
    param.reset();
    if (!element)
        return false;
    std::string reason;
    const std::optional<int> carried = readPresetPanels(element, &reason);
    if (!carried) {
        logMessage(XLogLevel::error, "", "preset XML: %s; the preset is not read", reason.c_str());
        return false;
    }
    panels = *carried;
    const TiXmlElement* values =
        element->ValueStr() == "filter_param" ? element : element->FirstChildElement("filter_param");
    const bool read = param.fromXmlElement(values);
    // A preset naming no panel counts as failed, although its values have been read by then.
    return panels != 0 && read;
}

std::optional<int> readPresetPanels(const TiXmlElement* root, std::string* reason) {
    int bits = 0;
    for (const PanelElement& panel : kPanels) {
        const TiXmlElement* element = root ? root->FirstChildElement(panel.name) : nullptr;
        int64_t value = 0;
        switch (paramxml::parseInt64(element, value)) {
        // An absent element just leaves its bit clear: with skin_mask 1, skin_tone 1 and the
        // others missing, the result is 1 | 8 = 9.
        case paramxml::ParseState::absent:
            break;
        case paramxml::ParseState::bad:
            if (reason) {
                // The text comes from the file: only its beginning is shown.
                const std::string_view text = element->GetText();
                *reason = std::string("its <") + panel.name + "> holds \"" + std::string(text.substr(0, 64)) +
                          "\", not a whole number";
            }
            // One bad panel element rejects the whole set, which keeps "unreadable" distinct from
            // a valid 0.
            return std::nullopt;
        case paramxml::ParseState::ok:
            if (value != 0)
                bits |= panel.bit;
            break;
        }
    }
    return bits;
}

void copyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source) {
    // Only the target is locked; if another thread may write `source`, the caller must hold its
    // mutex.
    std::lock_guard<std::mutex> hold(target.mutex);
    auto takeFlag = [&](int bit) {
        // Replaces one bit and keeps the rest: target 15, source 6 and bit 8 give 7 | 0 = 7.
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

// Sections outside `panels` end at their defaults, but their enable bits stay, since reset() keeps
// `sectionFlags`. Both calls lock the non-recursive target mutex themselves, so the caller must
// not hold it. `source` must be a different record, or the reset would wipe it before the copy.
void applyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source) {
    target.reset();
    copyPresetSections(target, panels, source);
}
