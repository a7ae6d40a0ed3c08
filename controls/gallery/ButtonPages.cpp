// The gallery pages of the buttons: every push, text and glyph button in each of its states.
#include "controls/buttons/PushButton.h"
#include "controls/gallery/ControlGallery.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace button_pages {

// The states across: normal, hot, pressed, disabled (buttons never take the keyboard focus: a click
// hands it to the focus owner, so there is no focused look).
enum class State { normal, hot, pressed, disabled };
constexpr State kStates[] = {State::normal, State::hot, State::pressed, State::disabled};
constexpr const char16_t* kStateNames[] = {u"normal", u"hot", u"pressed", u"disabled"};

template <typename Button> void show(Button& b, State state) {
    if (state == State::hot)
        b.ShowHot();
    else if (state == State::pressed)
        b.SetPressed(1);
    else if (state == State::disabled)
        b.EnableWindow(0);
}

std::unique_ptr<gallery::Page> buttonsPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 520, 300);
    HostWindow& host = page->host();
    constexpr int kLeft = 110, kStep = 90;
    for (int i = 0; i < 4; ++i)
        host.caption(kStateNames[i], kLeft + i * kStep, 6, 84, 16);

    // Push buttons: plain and with the drop-down arrow.
    host.caption(u"push", 10, 30, 96, 24);
    host.caption(u"push, menu", 10, 62, 96, 24);
    for (int i = 0; i < 4; ++i) {
        auto& plain = page->make<Shown<CPushButton>>();
        plain.Create(u"Apply", host.box(kLeft + i * kStep, 30, 80, 24), &host, 100 + i);
        show(plain, kStates[i]);
        auto& menu = page->make<Shown<CPushButton>>();
        menu.SetMenuButton(1);
        menu.Create(u"Export", host.box(kLeft + i * kStep, 62, 80, 24), &host, 110 + i);
        show(menu, kStates[i]);
    }
    // Text buttons: plain, with the hover and pressed fills, highlighted.
    host.caption(u"text", 10, 100, 96, 22);
    host.caption(u"text, fills", 10, 128, 96, 22);
    host.caption(u"highlighted", 10, 156, 96, 22);
    for (int i = 0; i < 4; ++i) {
        auto& plain = page->make<Shown<CTextPushButton>>(0, 0);
        plain.Create(u"Reset all", host.box(kLeft + i * kStep, 100, 80, 22), &host, 120 + i);
        show(plain, kStates[i]);
        auto& filled = page->make<Shown<CTextPushButton>>(1, 1);
        filled.Create(u"Reset all", host.box(kLeft + i * kStep, 128, 80, 22), &host, 130 + i);
        show(filled, kStates[i]);
        auto& link = page->make<Shown<CTextPushButton>>(0, 0);
        link.Create(u"Learn more", host.box(kLeft + i * kStep, 156, 80, 22), &host, 140 + i);
        link.SetHighlighted(1);
        show(link, kStates[i]);
    }
    // Glyph buttons: plus, minus, up, down.
    const char16_t* glyphs[] = {u"plus", u"minus", u"up", u"down"};
    for (int g = 0; g < 4; ++g) {
        host.caption(glyphs[g], 10, 190 + g * 26, 96, 22);
        for (int i = 0; i < 4; ++i) {
            auto& b = page->make<Shown<CCustomPushButton>>(g);
            b.Create(glyphs[g], host.box(kLeft + i * kStep, 190 + g * 26, 22, 22), &host, 150 + g * 4 + i);
            show(b, kStates[i]);
        }
    }
    return page;
}

const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{pageKind("buttons", buttonsPage)};
});

} // namespace button_pages

} // namespace ctrlgallery
