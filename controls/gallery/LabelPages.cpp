// The gallery page of the labels, the group box and the split lines.
#include "controls/gallery/ControlGallery.h"
#include "controls/labels/Label.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace label_pages {

std::unique_ptr<gallery::Page> labelsPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 480, 240);
    HostWindow& host = page->host();
    constexpr int kLeft = 130;
    host.caption(u"normal", kLeft, 6, 110, 16);
    host.caption(u"linked hot", kLeft + 115, 6, 110, 16);
    host.caption(u"disabled", kLeft + 230, 6, 110, 16);
    // Single-line labels: left, centred, right with an ellipsis (the slider rows' form).
    struct Row {
        const char16_t* title;
        const char16_t* text;
        DWORD style;
    };
    const Row rows[] = {
        {u"left", u"Smoothing", SS_LEFT},
        {u"centred", u"Smoothing", SS_CENTER},
        {u"right, ellipsis", u"Fine-scale smoothing strength", SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS},
    };
    for (int r = 0; r < 3; ++r) {
        const int y = 28 + r * 26;
        host.caption(rows[r].title, 10, y, 116, 20);
        for (int i = 0; i < 3; ++i) {
            auto& label = page->make<CLabel>(0);
            label.Create(rows[r].text, rows[r].style, host.box(kLeft + i * 115, y, 110, 20), &host,
                         400 + r * 3 + i);
            if (i == 1)
                label.SetConnectedHot(1);
            else if (i == 2)
                label.EnableWindow(0);
        }
    }
    host.caption(u"multi-line", 10, 104, 116, 20);
    auto& multi = page->make<CLabel>(1);
    multi.Create(u"Smoothing evens out the skin at three scales.", SS_LEFT, host.box(kLeft, 104, 150, 56),
                 &host, 420);
    // The group box on the button face.
    auto& group = page->make<CGroupBox>();
    group.Create(u"Skin tone", host.box(300, 104, 170, 44), &host, 421);
    // Split lines of the three kinds across the host with insets, and a vertical one.
    host.caption(u"split lines 0, 1, 2", 10, 160, 116, 20);
    for (int kind = 0; kind < 3; ++kind) {
        auto& line = page->make<CSplitLine>(kind, host.px(kLeft), host.px(20));
        line.Create(host.px(166 + kind * 12), &host);
    }
    host.caption(u"vertical", 10, 206, 116, 20);
    auto& vertical = page->make<CSplitVLine>(0);
    vertical.Create(&host, 0, host.px(kLeft), host.px(204));
    vertical.Place(host.px(kLeft), host.px(204));
    ApplyDpiFonts(&host, 0); // the group box takes the bold font of the metrics
    return page;
}

const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{pageKind("labels", labelsPage)};
});

} // namespace label_pages

} // namespace ctrlgallery
