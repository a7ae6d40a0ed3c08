// The gallery pages of the presets manage dialog, the presets panel, the create-preset dialog and the
// About box.
#include "controls/gallery/PresetDialogPages.h"

#include <cairo.h>

#include "controls/dialogs/AboutDlg.h"
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/panels/FixedPresetPanel.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace {

const std::vector<std::u16string> kSampleNames = {u"Natural", u"Soft glow", u"Studio 2", u"Studio 10",
                                                  u"Warm & bright"};

/// A logo picture: a dusky gradient with a soft light, as the application's own bitmap would be.
draw::Ref<draw::GdiBitmap> sampleLogo() {
    draw::Ref<draw::GdiBitmap> logo;
    if (draw::GdiBitmap::create(409, 272, logo) != draw::hr::ok)
        return nullptr;
    cairo_t* cr = cairo_create(logo->surface());
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 409, 272);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.12, 0.20);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.45, 0.28, 0.30);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    cairo_pattern_t* glow = cairo_pattern_create_radial(300, 120, 10, 300, 120, 140);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.98, 0.86, 0.76, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.98, 0.86, 0.76, 0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40);
    cairo_set_source_rgb(cr, 0.97, 0.95, 0.93);
    cairo_move_to(cr, 24, 150);
    cairo_show_text(cr, "Lumiderma");
    cairo_destroy(cr);
    cairo_surface_flush(logo->surface());
    return logo;
}

struct NoLinks : IAboutHost {
    void OpenHomePage() override {}
    void OpenContactPage() override {}
    void OpenFollowPage() override {}
};

gallery::Snapshot shootManage(double scale, bool withDefault, bool showApply) {
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    SamplePresetsManager manager(kSampleNames, withDefault);
    CPresetsManageDlg dialog(&manager, nullptr);
    dialog.m_bShowApply = showApply ? 1 : 0;
    return shootDialog(scale, dialog, [](CPresetsManageDlg& d) {
        d.List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        d.List().SetSelectionMark(1);
    });
}

std::unique_ptr<gallery::Page> presetsPanelPage(double scale) {
    ensureIconCache();
    auto page = std::make_unique<ControlPage>(scale, 300, 110);
    HostWindow& host = page->host();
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
    dialog.mode = mode;
    dialog.panels = panels;
    dialog.useSkinMask = 1;
    return shootDialog(scale, dialog, [](CCreatePresetDlg&) {});
}

gallery::Snapshot shootAbout(double scale) {
    ensureIconCache();
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    NoLinks links;
    CAboutDlg dialog(&links, sampleLogo(), u"Lumiderma Labs", u"5.8.0", 2019, nullptr);
    return shootDialog(scale, dialog, [](CAboutDlg&) {});
}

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

} // namespace

} // namespace ctrlgallery
