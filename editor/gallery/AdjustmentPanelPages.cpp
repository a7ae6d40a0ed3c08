// The gallery pages of the adjustment panels: each panel on a host as wide as the right panel, with a
// record whose values are not all the defaults, so that signs, disabled rows and the gauge show.
#include <filesystem>
#include <memory>

#include "controls/gallery/ControlGallery.h"
#include "controls/text/UiText.h"
#include "editor/history/History.h"
#include "editor/panels/AdjustmentPanels.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "editor/panels/SkinMaskPanel.h"

using namespace PECTRL;

namespace edgallery {

namespace adjustment_panel_pages {

/// The program's language files, and the operation names translated with them (once).
void loadTexts() {
    static const bool loaded = [] {
        std::error_code ec;
        const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec)
            LoadLanguageFiles((exe.parent_path() / "dict").u16string().c_str());
        TranslateOperationNames();
        return !ec;
    }();
    (void)loaded;
}

constexpr int kPanelWidth = 300;

/// The record the pages show.
LumidermaParam& sampleRecord() {
    static LumidermaParam record = [] {
        LumidermaParam p;
        p.skinDetails.smooth_amount = 45;
        p.skinDetails.smooth_fine = -20;
        p.skinDetails.smooth_coarse = 35;
        p.skinDetails.portrait_size = 30;
        p.skinDetails.auto_portrait_size = false;
        p.skinImperfect.eyebags = 60;
        p.skinTone.hue = -15;
        p.skinTone.saturation = 25;
        p.skinTone.highlight = 10;
        p.skinMask.auto_ = false;
        p.skinMask.lcd_ll = 35, p.skinMask.lcd_lh = 80;
        p.skinMask.lcd_cl = -8, p.skinMask.lcd_ch = 12;
        p.skinMask.lcd_dl = 10, p.skinMask.lcd_dh = 40;
        p.skinMask.restrict_to_body = true;
        return p;
    }();
    return record;
}

/// The application side of the pages: the mask shown in green.
class GalleryApp : public ISkinMaskHost {
public:
    void GetMaskDisplay(int32_t& show, int32_t& colour) override {
        show = 1;
        colour = 2;
    }
};

/// Fits the host around a panel shown at (8, 8).
void fitHost(ctrlgallery::HostWindow& h, CWnd& panel) {
    CRect r;
    panel.GetWindowRect(&r);
    h.SetWindowPos(nullptr, 0, 0, h.px(kPanelWidth + 16), r.Height() + h.px(16),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/// A page with one panel of the right panel's width, shown at the host's top left.
template <typename Panel> class PanelPage : public ctrlgallery::ControlPage {
public:
    explicit PanelPage(double scale)
        : ControlPage(scale, kPanelWidth + 16, 400), panel(make<Panel>(&sampleRecord(), &app)) {
        ctrlgallery::HostWindow& h = host();
        panel.Create(h.px(8), h.px(8), h.px(kPanelWidth), 0, &h);
        panel.ShowWindow(SW_SHOW);
        panel.Refresh();
        fitHost(h, panel);
    }
    GalleryApp app;
    Panel& panel;
};

template <typename Panel> gallery::PageKind panelPage(const char* name) {
    return ctrlgallery::pageKind(name, [](double scale) {
        loadTexts();
        return std::make_unique<PanelPage<Panel>>(scale);
    });
}

/// The skin-colour selectors: the panel's ranges with a selection and a sample marker, at a dark and a
/// light lightness (white and black frames), and while disabled.
class SelectorsPage : public ctrlgallery::ControlPage {
public:
    explicit SelectorsPage(double scale) : ControlPage(scale, 560, 200) {
        ctrlgallery::HostWindow& h = host();
        const struct {
            const char16_t* title;
            double lLow, lHigh, cLow, cHigh, dLow, dHigh;
            bool sample, enabled;
        } states[3] = {{u"skin, sample shown", 45, 75, -6, 10, 12, 38, true, true},
                       {u"light (dark frame)", 82, 96, -4, 4, 2, 20, false, true},
                       {u"disabled", 20, 90, -10, 10, 5, 45, false, false}};
        for (int i = 0; i < 3; ++i) {
            const int x = 8 + i * 184;
            h.caption(states[i].title, x, 4, 176, 18);
            auto& plane = make<CSkinColorCtrlCD>();
            plane.Create(h.box(x, 24, 176, 120), &h, 1007);
            plane.SetRanges(-50, 50, -10, 80);
            auto& strip = make<CSkinColorCtrlL>();
            strip.Create(h.box(x, 148, 176, 20), &h, 1008);
            strip.SetRange(5, 98);
            plane.SetSelection(states[i].cLow, states[i].cHigh, states[i].dLow, states[i].dHigh);
            strip.SetSelection(states[i].lLow, states[i].lHigh);
            plane.SetLightness((strip.Low() + strip.High()) / 2);
            strip.SetChroma((states[i].cLow + states[i].cHigh) / 2, (states[i].dLow + states[i].dHigh) / 2);
            if (states[i].sample) {
                strip.SetSampleRange(52, 60);
                plane.SetSampleRange(0, 4, 20, 26);
                strip.ShowSample(true);
                plane.ShowSample(true);
            }
            if (!states[i].enabled) {
                plane.EnableWindow(0);
                strip.EnableWindow(0);
            }
        }
        h.caption(u"lightness strip 5..98 below the chroma plane c -50..50, d -10..80", 8, 176, 540, 18);
    }
};

/// The refine panel over a pair brush in its eraser record (the opacity row disabled) with auto mask.
class RefinePage : public ctrlgallery::ControlPage {
public:
    explicit RefinePage(double scale)
        : ControlPage(scale, kPanelWidth + 16, 400), panel(make<CRefineSkinMaskPanel>(&app, &brush)) {
        BRUSH_SETTINGS s;
        InitBrushSettings(s);
        s.size = 35;
        s.feather = 60;
        brush.SetSettings(s);
        brush.UseEraser();
        brush.SetAutoMask(1);
        ctrlgallery::HostWindow& h = host();
        panel.Create(h.px(8), h.px(8), h.px(kPanelWidth), 0, &h);
        panel.ShowWindow(SW_SHOW);
        panel.Refresh();
        fitHost(h, panel);
    }
    IRefineHost app;
    PECTRL::IMGWND_TOOL::CPairBrushTool brush{2};
    CRefineSkinMaskPanel& panel;
};

const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{
        panelPage<CSkinMaskPanel>("panel_skin_mask"),
        ctrlgallery::pageKind("skin_color_selectors",
                              [](double scale) {
                                  loadTexts();
                                  return std::make_unique<SelectorsPage>(scale);
                              }),
        ctrlgallery::pageKind("panel_refine_skin_mask",
                              [](double scale) {
                                  loadTexts();
                                  return std::make_unique<RefinePage>(scale);
                              }),
        panelPage<CSkinDetailsPanel>("panel_skin_details"),
        panelPage<CSkinImperfectPanel>("panel_skin_imperfections"),
        panelPage<CSkinTonePanel>("panel_skin_tone"),
    };
});

} // namespace adjustment_panel_pages

} // namespace edgallery
