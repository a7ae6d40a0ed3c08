// The gallery page of the scroll bars without arrows and their place-holders.
#include "controls/gallery/ControlGallery.h"
#include "controls/scroll/NoArrowScrollBar.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace scroll_bar_pages {

std::unique_ptr<gallery::Page> scrollBarsPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 420, 220);
    HostWindow& host = page->host();
    // Vertical bars: at the top, in the middle, a short page on a long range (minimum thumb), disabled,
    // and one with nothing to scroll (no thumb).
    struct Bar {
        const char16_t* title;
        int side, pos, range, page;
        bool disabled;
    };
    const Bar bars[] = {
        {u"top", SCROLL_SIDE_RIGHT, 0, 100, 30, false},
        {u"middle", SCROLL_SIDE_LEFT, 40, 100, 30, false},
        {u"long", SCROLL_SIDE_RIGHT, 5000, 10000, 10, false},
        {u"disabled", SCROLL_SIDE_RIGHT, 20, 100, 30, true},
        {u"no thumb", SCROLL_SIDE_RIGHT, 0, 10, 10, false},
    };
    for (int i = 0; i < 5; ++i) {
        const Bar& b = bars[i];
        host.caption(b.title, 10 + i * 60, 6, 58, 16);
        auto& bar = page->make<CNoArrowScrollBar>();
        bar.Create(b.side, host.box(20 + i * 60, 26, 12, 120), &host, 500 + i);
        bar.SetRange(0, b.range, b.page);
        bar.SetPos(b.pos);
        if (b.disabled)
            bar.EnableWindow(0);
    }
    // Horizontal bars at the top and bottom sides.
    host.caption(u"horizontal", 10, 156, 80, 16);
    for (int i = 0; i < 2; ++i) {
        auto& bar = page->make<CNoArrowScrollBar>();
        bar.Create(i == 0 ? SCROLL_SIDE_TOP : SCROLL_SIDE_BOTTOM, host.box(100, 156 + i * 20, 200, 12), &host,
                   510 + i);
        bar.SetRange(0, 100, 25);
        bar.SetPos(i == 0 ? 10 : 75);
    }
    // A host with place-holders on its left and bottom edges.
    host.caption(u"place-holders", 320, 6, 96, 16);
    auto& holder = page->make<CD2DBaseWnd>();
    holder.SetBkColorIndex(20);
    holder.CBaseWnd::Create(kControlStyle, host.box(320, 26, 80, 120), u"holder", &host, 520);
    for (int side : {SCROLL_SIDE_LEFT, SCROLL_SIDE_BOTTOM}) {
        auto& strip = page->make<CScrollBarPlaceHolder>();
        strip.Create(side, &holder);
    }
    return page;
}

const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{pageKind("scroll_bars", scrollBarsPage)};
});

} // namespace scroll_bar_pages

} // namespace ctrlgallery
