// The gallery pages of the main window, 1600 x 1000 at 96 DPI: empty (the prompt picture) and with a
// portrait of testdata open, its history holding two changes and a snapshot, and the photo browser on
// testdata; the same in refine skin mask mode, filling a 1920 x 1080 screen (the refine panel in the
// mask section, the rest of the column and the presets disabled; the view drawn by the sample render,
// without the mask overlay the document draws); the same with the photo at the window's least size
// (asked for smaller than that).
#include <cmath>
#include <memory>
#include <string>

#include "controls/gallery/ControlGallery.h"
#include "display/gallery/ShownPhoto.h"
#include "editor/frame/MainWnd.h"
#include "editor/gallery/BrowserGallery.h"
#include "editor/gallery/SampleMainWndHost.h"
#include "foundation/text/XStringConversion.h"

using namespace PECTRL;

namespace editorgallery {

namespace main_window_pages {

struct MainWindowPage : gallery::Page {
    MainWindowPage(double scale, int width, int height) : display(gallery::dpiOfScale(scale)) {
        ctrlgallery::loadProgramTexts();
        TranslateOperationNames();
        app.render = &displaygallery::copySourceRender;
        app.settings.browserFolders = {utf8ToUTF16(LUMIDERMA_TEST_DATA)};
        const int cx = ScaleByDpi(width, display.dpi()), cy = ScaleByDpi(height, display.dpi());
        wnd = std::make_unique<CMainWnd>(&app);
        if (wnd->CreateFrame(CRect(0, 0, cx, cy), u"Lumiderma", nullptr))
            wnd->ShowWindow(SW_SHOW);
    }
    ~MainWindowPage() override { wnd.reset(); }
    HWND window() const override { return wnd ? wnd->m_hWnd : nullptr; }

    /// Opens the photo as the application does once it is analysed; false when it cannot be read.
    bool openPhoto(const std::string& name) {
        photo = displaygallery::loadPhotoFile(std::string(LUMIDERMA_TEST_DATA) + "/" + name);
        if (!photo || !wnd->m_hWnd)
            return false;
        shown.copyFrom(*photo);
        app.image = true;
        app.session.OnImageOpened();
        app.session.Params().skinDetails.smooth_amount = 40;
        app.session.OnParamChanged(12, nullptr);
        app.session.Params().skinTone.brightness = 10;
        app.session.OnParamChanged(30, nullptr);
        app.session.CreateSnapshot();
        wnd->SetEmptyState(0);
        wnd->UpdateControls();
        wnd->RefreshToolbar();
        wnd->HistoryPanel().RelayoutInParent();
        wnd->SnapshotPanel().RelayoutInParent();
        CImageDisplayArea& area = wnd->DisplayArea();
        area.SetImages(&shown, photo.get());
        displaygallery::waitForPreparedCopies({&area.AfterWnd()});
        area.AfterWnd().Rerender();
        wnd->NaviPanel().UpdateOverview();
        displaygallery::waitForPreparedCopies({&wnd->NaviPanel().Overview()});
        // The browser shows the photo's folder with the photo selected and marked open.
        const std::u16string path = utf8ToUTF16(std::string(LUMIDERMA_TEST_DATA) + "/" + name);
        wnd->Browser().SelectFile(utf8ToUTF16(name));
        wnd->Browser().SetCurrentFile(path.c_str());
        ctrlgallery::waitForListThumbnails(wnd->Browser().List());
        return true;
    }

    class Display : public gallery::SimulatedMonitors {
    public:
        explicit Display(UINT dpi) : SimulatedMonitors{dpi}, _dpi(dpi) {}
        UINT dpi() const { return _dpi; }

    private:
        UINT _dpi;
    } display;
    SampleMainWndHost app;
    std::unique_ptr<CMainWnd> wnd;
    std::unique_ptr<CImageDataInfo> photo;
    CImageDataInfo shown;
};

gallery::Snapshot shootEmptyMainWindow(double scale) {
    MainWindowPage page(scale, 1600, 1000);
    return gallery::snapshot(page.window());
}

gallery::Snapshot shootMainWindowWithPhoto(double scale, int width, int height) {
    MainWindowPage page(scale, width, height);
    if (!page.openPhoto("astronaut.png"))
        return {};
    return gallery::snapshot(page.window());
}

/// Refine mode in a window filling the 1920 x 1080 screen at every scale.
gallery::Snapshot shootMainWindowRefining(double scale) {
    MainWindowPage page(scale, static_cast<int>(std::lround(1920 / scale)),
                        static_cast<int>(std::lround(1080 / scale)));
    if (!page.openPhoto("astronaut.png"))
        return {};
    page.app.refine = true;
    page.wnd->BeginRefineMask();
    return gallery::snapshot(page.window());
}

const gallery::PageListRegistration kMainWindowPages([] {
    return std::vector<gallery::PageKind>{
        {"main_window_empty", true, shootEmptyMainWindow},
        {"main_window", true, [](double scale) { return shootMainWindowWithPhoto(scale, 1600, 1000); }},
        {"main_window_refine", true, shootMainWindowRefining},
        {"main_window_least_size", true,
         [](double scale) { return shootMainWindowWithPhoto(scale, 640, 480); }}};
});

} // namespace main_window_pages

} // namespace editorgallery
