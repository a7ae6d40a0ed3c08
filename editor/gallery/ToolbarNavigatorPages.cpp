// The gallery pages of the toolbar (the standalone editor with a photo open and one change undone, and a
// host application's session with the helper plug-in, one option selected and a newer version reported)
// and of the navigator section bound to a main image window zoomed in on a photo.
#include <memory>

#include "controls/gallery/ControlGallery.h"
#include "display/imagewnd/ImageWnd.h"
#include "editor/windows/NaviPanel.h"
#include "editor/windows/TopPanel.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace toolbar_navigator_pages {

// Index 0 of 2 states means nothing is left to undo and one state can be redone. The standalone
// flag also decides the helper plug-in and new version answers, so one switch turns the whole host
// from one case to the other.
struct ToolbarApp : IAppCommandHost {
    bool standalone = true;
    bool HasImage() const override { return true; }
    bool IsModified() const override { return true; }
    int64_t HistoryIndex() const override { return 0; }
    uint64_t HistoryCount() const override { return 2; }
    bool IsStandalone() const override { return standalone; }
    bool IsHelperPluginAvailable() const override { return !standalone; }
    bool GetFilterOption(int option) const override { return option == FILTER_OPTION_SMART_FILTER; }
    std::u16string NewVersion() const override { return standalone ? u"" : u"2.1"; }
};

std::unique_ptr<gallery::Page> toolbarPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 640, 150, 19) {
            loadProgramTexts();
            HostWindow& h = host();
            // Both bars already hold pointers to their hosts, so the flag is changed here, before
            // either bar window is created.
            session.standalone = false;
            for (auto* bar : {&standaloneBar, &sessionBar}) {
                auto* frame = &make<CD2DBaseWnd>();
                // Each frame is 60 high, so the first covers 10 to 70 and the second 80 to 140,
                // both inside the page height of 150.
                const int top = bar == &standaloneBar ? 10 : 80;
                frame->CreateEx(WS_CHILD | WS_VISIBLE, 0, h.box(0, top, 640, 60), u"frame", &h, 0);
                bar->Create(frame);
                bar->ShowWindow(SW_SHOW);
                // The thickness is asked of the bar with its own DPI metrics, so the height
                // follows the page scale just as the width does through h.px.
                bar->MoveWindow(0, 0, h.px(640), bar->GetDefaultThickness(bar->GetDpiContext()->metrics), 1);
            }
        }
        // A destructor body runs before the members are destroyed, so the windows go while the
        // bars and their hosts still exist.
        ~Page() override { host().DestroyWindow(); }
        // The hosts are declared before the bars that take their addresses, and are therefore
        // destroyed after them.
        ToolbarApp standalone, session;
        CTopPanel standaloneBar{&standalone}, sessionBar{&session};
    };
    return std::make_unique<Page>(scale);
}

/// A photo-like picture: a warm gradient with a darker oval in the middle.
std::unique_ptr<CImageDataInfo> samplePhoto(int w, int h) {
    auto image = std::make_unique<CImageDataInfo>(w, h, 3, 2);
    for (int y = 0; y < h; ++y) {
        // The stride is added to a byte pointer, so it counts bytes; the cast to 16-bit samples
        // comes after the row has been found.
        auto* row =
            reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(image->image().pixels()) + image->stride() * y);
        for (int x = 0; x < w; ++x) {
            // For 900 x 600 the divisors are 225 and 200, so the oval reaches from x 225 to 675
            // and from y 100 to 500.
            const double dx = (x - w / 2.0) / (w / 4.0), dy = (y - h / 2.0) / (h / 3.0);
            // Outside the oval the shade falls from 0.85 in the top row to just above 0.55 in the
            // bottom row. The product 0.3 * y is a double, so dividing by h does not truncate.
            const double shade = dx * dx + dy * dy < 1 ? 0.55 : 0.85 - 0.3 * y / h;
            row[x * 3 + 0] = static_cast<uint16_t>(65535 * shade * 0.62);
            row[x * 3 + 1] = static_cast<uint16_t>(65535 * shade * 0.74);
            // The largest sample is 65535 * 0.85 * 0.93, about 51805, so the conversion to 16 bits
            // cannot overflow.
            row[x * 3 + 2] = static_cast<uint16_t>(65535 * shade * 0.93);
        }
    }
    return image;
}

std::unique_ptr<gallery::Page> navigatorPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 640, 300, 19), photo(samplePhoto(900, 600)) {
            loadProgramTexts();
            HostWindow& h = host();
            main.Create(h.box(300, 10, 330, 280), &h, 900);
            main.SetNavigatorLink(1);
            main.SetImage(photo.get(), photo.get(), nullptr, nullptr);
            const int two = 7;
            main.SetZoom(ZOOM_STEP, &two);
            auto& accordion = make<CAccordionPanelHost>(1, 1);
            accordion.Create(h.px(10), h.px(10), h.px(270), &h, 500);
            auto* navi = new CLumidermaNaviPanel(&naviHost);
            panel = navi;
            accordion.AddPanel(&navi->SubPanel(), GetLangString(u"IDS_NAVIGATOR_TITLE"), 0, navi);
            navi->BindImageWnd(&main);
            navi->UpdateOverview();
            // Moves the view off the photo's middle, 450, 300, to a point 150 further right and 50
            // higher, after the navigator has been bound to the window.
            main.CenterOnImagePoint(600, 250);
            PumpWaitingMessages();
        }
        // The navigator is unbound first, while both it and the main window are still alive, and
        // then the windows are destroyed.
        ~Page() override {
            if (panel)
                panel->BindImageWnd(nullptr);
            host().DestroyWindow();
        }
        // Declared before main, which is given its raw pointer, so the picture outlives the image
        // window when members are destroyed in reverse order.
        std::unique_ptr<CImageDataInfo> photo;
        INaviPanelHost naviHost;
        CImageWnd main;
        CLumidermaNaviPanel* panel = nullptr;
    };
    return std::make_unique<Page>(scale);
}

const gallery::PageListRegistration kToolbarNavigatorPages([] {
    return std::vector<gallery::PageKind>{pageKind("top_panel", toolbarPage),
                                          pageKind("navigator_panel", navigatorPage)};
});

} // namespace toolbar_navigator_pages

} // namespace ctrlgallery
