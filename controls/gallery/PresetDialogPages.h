#pragma once
// What the gallery pages of the preset and About dialogs share with the pages of other libraries: an
// in-memory presets manager with a few presets, the icon cache and a modeless run of a dialog.

#include <memory>
#include <string>
#include <vector>

#include "controls/images/DpiAwareImage.h"
#include "controls/window/BaseDialog.h"
#include "presetframework/AdjustmentPresets.h"
#include "windowsystem/mfc/gallery/Gallery.h"

namespace ctrlgallery {

/// The icon cache the image buttons look their sets up in (installed when the program has none).
inline void ensureIconCache() {
    static PECTRL::DpiImageCache icons;
    if (!PECTRL::GetIconImageCache())
        PECTRL::SetIconImageCache(&icons);
}

/// A preset kind without values, listed in memory only.
class SamplePreset : public CAdjustmentPreset {
public:
    SamplePreset() : CAdjustmentPreset("sample_preset") {}
    void WriteValues(TiXmlElement*) const override {}
    bool ReadValues(const TiXmlElement*) override { return true; }
};

class SamplePresets : public CAdjustmentPresets {
public:
    std::unique_ptr<CAdjustmentPreset> NewPreset() override { return std::make_unique<SamplePreset>(); }
};

/// A manager listing the names given, the second one the default; with or without a default preset.
class SamplePresetsManager : public CAdjustmentPresetsManager {
public:
    SamplePresetsManager(const std::vector<std::u16string>& names, bool withDefault)
        : CAdjustmentPresetsManager(std::make_unique<SamplePresets>()), _withDefault(withDefault) {
        extension = u".sample";
        for (const std::u16string& name : names) {
            auto preset = std::make_unique<SamplePreset>();
            preset->SetName(name);
            if (presets->map.size() == 1 && withDefault)
                defaultPresetId = preset->id;
            presets->map.emplace(preset->id, std::move(preset));
        }
    }
    int CreatePresetFile(const std::u16string&, UniqueID*) override { return 0; }
    bool UpdatePresetFile(CAdjustmentPreset&) override { return false; }
    bool SupportsDefaultPreset() const override { return _withDefault; }
    bool ApplyPreset(const UniqueID&) override { return true; }
    void ResetAdjustments() override {}

private:
    bool _withDefault;
};

/// The snapshot of a dialog made modeless on a simulated monitor of the scale; `prepare` runs after
/// it opened.
template <typename Dialog, typename Prepare>
gallery::Snapshot shootDialog(double scale, Dialog& dialog, Prepare prepare) {
    if (!dialog.Create(PECTRL::IDD_BASE_DIALOG, nullptr))
        return {};
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    prepare(dialog);
    gallery::Snapshot shot = gallery::snapshot(dialog.m_hWnd);
    dialog.DestroyWindow();
    (void)scale;
    return shot;
}

} // namespace ctrlgallery
