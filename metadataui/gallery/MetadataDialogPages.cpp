// The gallery pages of the capture date and time dialog, the metadata edit dialog and the item choice
// of a new metadata preset.
#include "controls/gallery/PresetDialogPages.h"
#include "metadataui/MetadataEditDlg.h"

using namespace PECTRL;

namespace metagallery {

namespace {

/// A list as a photographer's batch would hold it: creators, a copyright to delete, keywords, a shift.
void fillSample(ImageFile::MetadataModifications& list) {
    list.text(1)->enabled = 1;
    list.text(1)->setText(u"Ann Lee; Bo Chan");
    list.text(2)->enabled = 1;
    // The item is on but carries no text: the mark alone asks for the tag to be removed.
    list.text(2)->deleteTag = 1;
    list.text(6)->enabled = 1;
    list.text(6)->setText(u"Portugal");
    list.text(10)->enabled = 1;
    list.text(10)->setText(u"studio, portrait, Lisbon");
    list.text(11)->enabled = 1;
    list.text(11)->setText(u"Retouched for the spring catalogue.\nSecond proof.");
    list.capTime()->enabled = 1;
    // Bit 2 switches on the time part and bit 4 the zone. With timeMode 0 the time part is a
    // shift, here 90 minutes back; 60 zone minutes are +01:00.
    list.capTime()->settings.flags = 2 | 4;
    list.capTime()->settings.timeMode = 0;
    list.capTime()->settings.shiftMinutes = -90;
    list.capTime()->settings.zoneMinutes = 60;
}

gallery::Snapshot shootCaptureTime(double scale) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    CDateTimeModifyDlg dialog(nullptr);
    dialog.m_strTitleArg = u"Capture time";
    ImageFile::ParseDateTime(dialog.m_originalTime, "2024-05-06 14:30:00+02:00");
    // Date, time and zone are on together. st starts as a copy of the original, so only the day
    // differs, and the shift takes 14:30 to 13:00.
    dialog.m_settings.flags = 1 | 2 | 4;
    dialog.m_settings.timeMode = 0;
    dialog.m_settings.st = dialog.m_originalTime.st;
    dialog.m_settings.st.day = 7;
    dialog.m_settings.shiftMinutes = -90;
    dialog.m_settings.zoneMinutes = 60;
    return ctrlgallery::shootDialog(scale, dialog, [](CDateTimeModifyDlg&) {});
}

gallery::Snapshot shootMetadataEdit(double scale) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    // A local manager keeps the page independent of the shared presets the constructor takes by
    // default. The dialog holds a pointer to it, so it is declared first and destroyed last.
    CMetadataEditPresetsManager manager;
    for (const char16_t* name : {u"Studio Lisbon", u"Agency credit"}) {
        auto preset = std::make_unique<CMetadataEditPreset>();
        preset->SetName(name);
        manager.presets->map.emplace(preset->id, std::move(preset));
    }
    CMetadataEditDlg dialog(nullptr, &manager);
    fillSample(dialog.m_list);
    return ctrlgallery::shootDialog(scale, dialog, [](CMetadataEditDlg&) {});
}

gallery::Snapshot shootPresetCreate(double scale) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    ImageFile::MetadataModifications list;
    fillSample(list);
    // The text stays while the item is off. The dialog works on this list by reference, so the
    // list must outlive it.
    list.text(10)->enabled = 0;
    CMetaPresetCreateDlg dialog(list, nullptr);
    return ctrlgallery::shootDialog(scale, dialog, [](CMetaPresetCreateDlg&) {});
}

// GalleryPagesHavePixels finds the pages by these names and expects three, so a renamed page must
// be renamed there too.
const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{
        {"capture_time", true, shootCaptureTime},
        {"metadata_edit", true, shootMetadataEdit},
        {"metadata_preset_create", true, shootPresetCreate},
    };
});

} // namespace

} // namespace metagallery
