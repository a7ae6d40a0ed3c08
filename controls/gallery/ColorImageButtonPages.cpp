// The gallery page of the colour buttons and the image buttons in their states.
#include "controls/buttons/ColorButton.h"
#include "controls/buttons/ImageButton.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/gallery/PresetDialogPages.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace color_image_button_pages {

std::unique_ptr<gallery::Page> colourImageButtonsPage(double scale) {
    ensureIconCache();
    auto page = std::make_unique<ControlPage>(scale, 560, 170);
    HostWindow& host = page->host();
    // Colour buttons: opaque, translucent (checkerboard), the four split modes, disabled.
    host.caption(u"colour buttons", 10, 6, 200, 16);
    // The top byte is the alpha: 0xFF is opaque, 0x80 about half and 0x40 about a quarter. A
    // literal with a top byte of 0x80 or more does not fit a 32-bit int, hence the unsigned suffix
    // and the cast, which keeps the same bits.
    const int opaque = static_cast<int>(0xFFD07030u), translucent = static_cast<int>(0x803070D0u);
    const int second = static_cast<int>(0xFF40A050u), secondTranslucent = static_cast<int>(0x40F0F040u);
    struct Swatch {
        int split, first, second;
        // alpha goes to the button's constructor and is set in the rows where either colour has a
        // top byte below 0xFF; a new row has to keep the two in step.
        bool alpha, disabled;
    };
    const Swatch swatches[] = {
        {0, opaque, opaque, false, false}, {0, translucent, translucent, true, false},
        {1, opaque, second, false, false}, {2, opaque, secondTranslucent, true, false},
        {3, opaque, second, false, false}, {4, translucent, second, true, false},
        {0, opaque, opaque, false, true},
    };
    // The 7 must match the rows of swatches. The boxes are 40 wide at a pitch of 50, so the last
    // one starts at 10 + 6 * 50 = 310.
    for (int i = 0; i < 7; ++i) {
        const Swatch& s = swatches[i];
        auto& b = page->make<CColorButton>(s.alpha ? 1 : 0, 0);
        b.Create(host.box(10 + i * 50, 26, 40, 24), &host, 600 + i, XColorSpace());
        b.SetSplitMode(s.split);
        b.SetColor(&s.first);
        b.SetSecondColor(&s.second);
        if (s.disabled)
            b.EnableWindow(0);
    }
    // Image buttons: normal, hot, pressed, selected, disabled, disabled and selected, and a picture
    // larger than its button.
    const char16_t* states[] = {u"normal",   u"hot",        u"pressed", u"selected",
                                u"disabled", u"dis., sel.", u"cut"};
    for (int i = 0; i < 7; ++i) {
        host.caption(states[i], 10 + i * 64, 66, 62, 16);
        auto& b = page->make<Shown<CImagePushButton>>(1);
        const int side = i == 6 ? 16 : 32;
        b.Create(u"save", host.box(14 + i * 64, 86, side, side), &host, 610 + i);
        if (i == 1)
            b.ShowHot();
        else if (i == 2)
            b.SetPressed(1);
        else if (i == 3 || i == 5)
            b.Select();
        // The hover flag goes up before the button is disabled, as when a button is switched off
        // under the pointer. Column 5 has already been through Select above, so it combines all
        // three states.
        if (i == 4 || i == 5) {
            b.ShowHot();
            b.EnableWindow(0);
        }
    }
    return page;
}

// Built during static initialisation, so the page joins the gallery without a call from elsewhere.
const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{pageKind("colour_image_buttons", colourImageButtonsPage)};
});

} // namespace color_image_button_pages

} // namespace ctrlgallery
