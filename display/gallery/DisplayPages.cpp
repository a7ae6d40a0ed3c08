// The gallery pages of the image display: the display area with its bar showing a photo split before
// and after at fit, and the navigator panel's body with the overview of the photo and the frame of
// a zoomed main view.
#include <memory>
#include <string>

#include "controls/gallery/ControlGallery.h"
#include "display/area/ImageDisplayArea.h"
#include "display/gallery/ShownPhoto.h"
#include "display/panels/NaviSubPanel.h"

using namespace PECTRL;

namespace displaygallery {

namespace display_pages {

/// A page showing the photo of testdata; the images live as long as the page's windows.
class PhotoPage : public ctrlgallery::ControlPage {
public:
    PhotoPage(double scale, int cx, int cy) : ControlPage(scale, cx, cy) {
        ctrlgallery::loadProgramTexts();
        photo = loadPhotoFile(std::string(LUMIDERMA_TEST_DATA) + "/grace_hopper_large.jpg");
        if (photo)
            display.copyFrom(*photo);
    }
    std::unique_ptr<CImageDataInfo> photo;
    CImageDataInfo display;
};

gallery::Snapshot shootDisplayArea(double scale) {
    PhotoPage page(scale, 900, 560);
    ctrlgallery::HostWindow& host = page.host();
    auto& area = page.make<CImageDisplayArea>();
    if (!page.photo || !area.Create(host.box(0, 0, 900, 560), &host, 1008))
        return {};
    area.SetRenderCallback(&copySourceRender);
    area.AfterWnd().SetNavigatorLink(1);
    area.SetImages(&page.display, page.photo.get());
    area.SetDisplayMode(IDA_SIDE_BY_SIDE);
    waitForPreparedCopies({&area.BeforeWnd(), &area.AfterWnd()});
    area.AfterWnd().Rerender();
    area.BeforeWnd().Redraw(1);
    return gallery::snapshot(page.window());
}

gallery::Snapshot shootNaviSubPanel(double scale) {
    PhotoPage page(scale, 260, 220);
    ctrlgallery::HostWindow& host = page.host();
    auto& panel = page.make<CNaviSubPanel>();
    if (!page.photo || !panel.Create(0, 0, host.px(260), 0, &host))
        return {};
    panel.ShowWindow(SW_SHOW);
    panel.m_imageWnd.SetImage(&page.display, page.photo.get(), nullptr, nullptr);
    // The main view shows the face at about 1:1.
    panel.m_naviRectTool.SetViewRect(0.3f, 0.18f, 0.42f, 0.3f);
    waitForPreparedCopies({&panel.m_imageWnd});
    panel.m_imageWnd.Redraw(1);
    return gallery::snapshot(page.window());
}

const gallery::PageListRegistration kDisplayPages([] {
    return std::vector<gallery::PageKind>{
        {"display_area", true, shootDisplayArea},
        {"navi_subpanel", true, shootNaviSubPanel},
    };
});

} // namespace display_pages

} // namespace displaygallery
