// The gallery page of the check boxes and radio buttons in each of their states.
#include "controls/buttons/CheckButton.h"
#include "controls/gallery/ControlGallery.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace check_button_pages {

// The states across. These buttons react on the press and never take the keyboard focus, so there is
// no pressed or focused look of their own.
enum class State { normal, hot, checked, checkedHot, disabled, disabledChecked };
constexpr State kStates[] = {State::normal,     State::hot,      State::checked,
                             State::checkedHot, State::disabled, State::disabledChecked};
constexpr const char16_t* kStateNames[] = {u"normal",       u"hot",      u"checked",
                                           u"checked, hot", u"disabled", u"disabled, checked"};
constexpr int kLeft = 110, kStep = 100;

template <typename Button> void show(Button& b, State state) {
    // Each button is a group of its own, so that checking one radio button leaves the others.
    b.ModifyStyle(0, WS_GROUP);
    if (state == State::hot || state == State::checkedHot)
        b.ShowHot();
    if (state == State::checked || state == State::checkedHot || state == State::disabledChecked)
        b.SetCheck(1);
    if (state == State::disabled || state == State::disabledChecked)
        b.EnableWindow(0);
}

template <typename Button, typename... Args>
void row(ControlPage& page, const char16_t* title, int y, int w, int h, const char16_t* text, Args... args) {
    HostWindow& host = page.host();
    host.caption(title, 10, y, 96, h);
    for (int i = 0; i < 6; ++i) {
        auto& b = page.make<Shown<Button>>(args...);
        b.Create(text, host.box(kLeft + i * kStep, y, w, h), &host, static_cast<UINT>(200 + y + i));
        show(b, kStates[i]);
    }
}

std::unique_ptr<gallery::Page> checkButtonsPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 720, 250);
    HostWindow& host = page->host();
    for (int i = 0; i < 6; ++i)
        host.caption(kStateNames[i], kLeft + i * kStep, 6, 96, 16);
    row<CTextCheckButton>(*page, u"check, box left", 30, 90, 20, u"Sharpen", 1);
    row<CTextCheckButton>(*page, u"check, box right", 56, 90, 20, u"Sharpen", 0);
    row<CTextRadioButton>(*page, u"text radio", 82, 90, 22, u"Portrait", 0, 0);
    row<CTextRadioButton>(*page, u"segment", 110, 90, 22, u"Portrait", 1, 1);
    // Colour radio buttons: a colour, no colour, a marked one.
    host.caption(u"colour radio", 10, 142, 96, 24);
    host.caption(u"no colour", 10, 172, 96, 24);
    host.caption(u"marked", 10, 202, 96, 24);
    for (int i = 0; i < 6; ++i) {
        auto& colour = page->make<Shown<CColorRadioButton>>();
        colour.Create(0x3070D0, host.box(kLeft + i * kStep, 142, 24, 24), &host, 300 + i, 0);
        show(colour, kStates[i]);
        auto& none = page->make<Shown<CColorRadioButton>>();
        none.Create(0, host.box(kLeft + i * kStep, 172, 24, 24), &host, 310 + i, 1);
        show(none, kStates[i]);
        auto& marked = page->make<Shown<CColorRadioButton>>();
        marked.Create(0x50A040, host.box(kLeft + i * kStep, 202, 24, 24), &host, 320 + i, 0);
        marked.SetMarked(1);
        show(marked, kStates[i]);
    }
    return page;
}

const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{pageKind("check_buttons", checkButtonsPage)};
});

} // namespace check_button_pages

} // namespace ctrlgallery
