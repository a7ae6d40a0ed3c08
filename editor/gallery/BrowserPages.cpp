// The gallery pages of the photo browser: the folder photo list on testdata/ with a hovered tile showing
// its command icons, a selection and the photo open in the editor framed; and the whole browser strip
// on testdata/ with its buttons, folder box and status text.
#include <chrono>
#include <memory>
#include <thread>

#include "controls/gallery/ControlGallery.h"
#include "editor/browser/ZazirBrowser.h"
#include "editor/gallery/BrowserGallery.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/window/InputFeed.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace browser_pages {

const std::u16string kBrowserPagesData = utf8ToUTF16(LUMIDERMA_BROWSER_TEST_DATA);

/// Hovers a tile of the list and, with `commandSquare`, its first left command square.
void hoverTile(const HostWindow& h, CFolderZazirList& list, int64_t index, bool commandSquare) {
    const PHOTOLIST_GEOMETRY& g = list.Geometry();
    const int x = static_cast<int>(index) * g.pitch - list.GetScrollPos();
    const int c = h.px(16);
    const POINT p =
        commandSquare ? POINT{x + g.margin + c / 2, g.margin + c / 2} : POINT{x + g.pitch / 2, g.cell / 2};
    // The pointer really goes there, so that no leave message takes the hover away again.
    POINT screen = p;
    list.ClientToScreen(&screen);
    FeedMouseMove(screen);
    PumpWaitingMessages();
}

std::unique_ptr<gallery::Page> photoListPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 820, 170, 20) {
            loadProgramTexts();
            HostWindow& h = host();
            list.Create(h.box(10, 10, 800, 150), &h, 1005);
            list.AddCommand(1, PBC_RENAME, u"Rename\u2026", u"browser_cmd_rename", 1, 1, 1);
            list.AddCommand(1, PBC_DELETE, u"Delete\u2026", u"browser_cmd_delete", 1, 1, 1);
            list.AddCommand(0, PBC_ROTATE_RIGHT, u"Rotate right", u"browser_cmd_rotater", 1, 0, 0);
            list.AddCommand(0, PBC_ROTATE_LEFT, u"Rotate left", u"browser_cmd_rotatel", 1, 0, 0);
            list.SetFolder(kBrowserPagesData);
            list.SelectByName(u"blossoms.jpg", 1);
            list.SetCurrentFile((kBrowserPagesData + u"/astronaut.png").c_str());
            waitForListThumbnails(list);
            hoverTile(h, list, 3, true);
            PumpWaitingMessages();
        }
        ~Page() override { host().DestroyWindow(); }
        CFolderZazirList list;
    };
    return std::make_unique<Page>(scale);
}

std::unique_ptr<gallery::Page> photoBrowserPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 900, 200, 20), browser(&app) {
            loadProgramTexts();
            HostWindow& h = host();
            browser.Create(h.box(0, 0, 900, 200), &h, 1000);
            browser.SetFolder(kBrowserPagesData);
            browser.SelectFile(u"grace_hopper.jpg");
            browser.SetCurrentFile((kBrowserPagesData + u"/grace_hopper.jpg").c_str());
            waitForListThumbnails(browser.List());
            hoverTile(h, browser.List(), 5, false);
            PumpWaitingMessages();
        }
        ~Page() override { host().DestroyWindow(); }
        IPhotoBrowserHost app;
        CZazirBrowser browser;
    };
    return std::make_unique<Page>(scale);
}

const gallery::PageListRegistration kBrowserPages([] {
    return std::vector<gallery::PageKind>{pageKind("photo_list", photoListPage),
                                          pageKind("photo_browser", photoBrowserPage)};
});

} // namespace browser_pages

} // namespace ctrlgallery
