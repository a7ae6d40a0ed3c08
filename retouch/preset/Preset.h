#pragma once
// Single-image presets: a parameter record with the sections it carries, stored as a ".lmpreset" XML
// file whose root is "lumiderma_preset"; the single-image kind of the presets framework.

#include <memory>
#include <optional>
#include <string>

#include "presetframework/AdjustmentPresets.h"
#include "retouch/param/LumidermaParam.h"

class TiXmlElement;

/// One single-image preset: the framework's id, name and path, the section bits it carries and the
/// parameters.
class CPreset : public CAdjustmentPreset {
public:
    /// Root element name of a preset file.
    static constexpr const char* kRootTag = "lumiderma_preset";
    /// File extension of preset files.
    static constexpr const char16_t* kExtension = u".lmpreset";

    /// An empty preset (a fresh id, no name), no sections, default parameters: the factory's preset.
    CPreset();
    /// A new preset (fresh id) named `name` carrying the `panels` sections of `param`.
    CPreset(const std::u16string& name, int panels, const LumidermaParam& param);

    /// The base's fields, then the panels and the parameters.
    void CopyFrom(const CAdjustmentPreset& other) override;
    /// Appends the four panel elements and "filter_param" to the root element.
    void WriteValues(TiXmlElement* root) const override;
    /// Reads the panel bits and the parameters from the root (or a "filter_param" element itself); the
    /// sections are reset first. False when no panel bit is set, a panel element is not a whole number
    /// (logged with the reason) or the parameters cannot be read.
    bool ReadValues(const TiXmlElement* root) override;

    /// Section bits carried: 1 skin mask, 2 skin details, 4 skin imperfections, 8 skin tone.
    int panels = 0;
    /// The values; all four sections are stored whatever `panels` holds.
    LumidermaParam param;
};

/// The single-image presets of one folder.
class CPresets : public CAdjustmentPresets {
public:
    std::unique_ptr<CAdjustmentPreset> NewPreset() override { return std::make_unique<CPreset>(); }
};

/// The section bits of the four panel elements of a preset's root ("skin_mask" 1 .. "skin_tone" 8: a whole
/// number, not 0 carries the section; a missing element or one without text does not). Nothing when an
/// element's text is not a whole number ("12abc", "0x7fffffff", "1e308"), with the reason in `reason`
/// when given ("its <skin_mask> holds "12abc", not a whole number"): such a preset is refused whole, as
/// one whose values do not read, never read with the section taken for off.
std::optional<int> readPresetPanels(const TiXmlElement* root, std::string* reason = nullptr);

/// Copies the sections of `panels` (enable bit and values) from `source` into `target`; the other
/// sections of `target` stay. Holds `target`'s lock while it writes; `source` must not change meanwhile.
void copyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source);

/// Applies the sections a preset carries: `target`'s four sections are reset (their enable bits kept),
/// then for each bit of `panels` the section's enable bit and values become `source`'s. Holds `target`'s
/// lock while it writes; `source` must not change meanwhile.
void applyPresetSections(LumidermaParam& target, int panels, const LumidermaParam& source);
