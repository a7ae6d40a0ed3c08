// The gallery pages of the presets manage dialog, the presets panel, the create-preset dialog and the
// About box.
#include "controls/gallery/PresetDialogPages.h"

#include "controls/dialogs/AboutDlg.h"
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/panels/FixedPresetPanel.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace preset_dialog_pages {

// SamplePresetsManager makes the second name the default when it is built with one, so reordering
// this list changes which preset the pages show as default.
const std::vector<std::u16string> kSampleNames = {u"Natural", u"Soft glow", u"Studio 2", u"Studio 10",
                                                  u"Warm & bright"};

// The empty bodies keep the About box from opening anything while it is being shot.
struct NoLinks : IAboutHost {
    void OpenHomePage() override {}
    void OpenContactPage() override {}
    void OpenFollowPage() override {}
};

// The dialog gets the manager's address, so the manager is declared first and destroyed last. The
// monitors come before both, so that the window is created and closed while they are in place.
gallery::Snapshot shootManage(double scale, bool withDefault, bool showApply) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    SamplePresetsManager manager(kSampleNames, withDefault);
    CPresetsManageDlg dialog(&manager, nullptr);
    dialog.m_bShowApply = showApply ? 1 : 0;
    return shootDialog(scale, dialog, [](CPresetsManageDlg& d) {
        // A list control keeps the selected state and the selection mark apart, so both are set to
        // index 1, the second row. This has to run after creation, when the list has a window.
        d.List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        d.List().SetSelectionMark(1);
    });
}

std::unique_ptr<gallery::Page> presetsPanelPage(double scale) {
    ensureIconCache();
    auto page = std::make_unique<ControlPage>(scale, 300, 110);
    HostWindow& host = page->host();
    // Static because the panels get the managers' addresses and live on in the returned page after
    // this function has ended.
    static SamplePresetsManager manager(kSampleNames, true);
    static SamplePresetsManager empty({}, true);
    host.caption(u"with presets", 6, 2, 200, 16);
    auto& panel = page->make<CFixedPresetPanel>(&manager);
    panel.SetStrings(u"[P] ", u"[Ctrl+P] ", u"[F5] ");
    panel.Create(0, host.px(20), host.px(300), &host, 100);
    host.caption(u"no presets: apply disabled", 6, 56, 250, 16);
    auto& none = page->make<CFixedPresetPanel>(&empty);
    none.Create(0, host.px(74), host.px(300), &host, 101);
    return page;
}

gallery::Snapshot shootCreatePreset(double scale, int mode, int panels) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    CCreatePresetDlg dialog(nullptr);
    // These fields are set before shootDialog, which creates the window.
    dialog.mode = mode;
    dialog.panels = panels;
    dialog.useSkinMask = 1;
    return shootDialog(scale, dialog, [](CCreatePresetDlg&) {});
}

gallery::Snapshot shootAbout(double scale) {
    ensureIconCache();
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    NoLinks links;
    CAboutDlg dialog(&links, MakeAboutPicture(), u"Lumiderma Labs", u"5.8.0", 2019, nullptr);
    return shootDialog(scale, dialog, [](CAboutDlg&) {});
}

// The two manage pages share one function: the first has a default preset and the apply option,
// the second has neither.
const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{
        {"presets_manage", true, [](double scale) { return shootManage(scale, true, true); }},
        {"presets_manage_no_default_no_apply", true,
         [](double scale) { return shootManage(scale, false, false); }},
        pageKind("presets_panel", presetsPanelPage),
        {"create_preset", true, [](double scale) { return shootCreatePreset(scale, 0, 15); }},
        {"update_preset_tone_only", true, [](double scale) { return shootCreatePreset(scale, 1, 8); }},
        {"about", true, shootAbout},
    };
});

} // namespace preset_dialog_pages

} // namespace ctrlgallery
