// The gallery pages of the slider, the value box, the slider rows, the hue,
// saturation and value selector and the colour dialog.
#include "controls/buttons/ColorButton.h"
#include "controls/colour/ColorDlg.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/rows/ControlRows.h"
#include "controls/text/UiText.h"

#include <filesystem>

using namespace PECTRL;

namespace ctrlgallery {

namespace slider_pages {

// The sliders' left edge before scaling. Captions end at 10 + 105 = 115, just short of it, and a
// slider 300 wide ends at 420 in the page of 430.
constexpr int kLeft = 120;

/// Sliders in each state and with the track styles.
std::unique_ptr<gallery::Page> slidersPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 430, 300);
    HostWindow& host = page->host();
    struct State {
        const char16_t* title;
        int pos;
    };
    const State states[] = {
        {u"normal", -40}, {u"hot (linked)", 0}, {u"pressed", 25}, {u"focused", 60}, {u"disabled", 80}};
    // Rows are 24 apart, so the last starts at 8 + 4 * 24 = 104 and its caption ends at 122, clear
    // of the track styles that begin at 136.
    for (int i = 0; i < 5; ++i) {
        const int y = 8 + i * 24;
        host.caption(states[i].title, 10, y, 105, 18);
        auto& slider = page->make<CSlider>();
        slider.Create(host.px(kLeft), host.px(y + 1), host.px(300), &host, 100 + i);
        // The position comes before the state, because the simulated press below aims at the thumb
        // where it now stands. No button release follows, so the drag is still under way when the
        // page is shot.
        slider.SetPos(states[i].pos);
        if (i == 1)
            slider.SetConnectedHot(1);
        else if (i == 2) // the button held on the thumb: a drag under way
            slider.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON,
                               MAKELPARAM(slider.GetThumbRect().left + host.px(6), host.px(8)));
        else if (i == 3)
            slider.SetFocus();
        else if (i == 4)
            slider.EnableWindow(0);
    }
    // The numbers and titles are matched by index and must keep the same order and length.
    const int kinds[] = {1, 3, 4, 7, 15, 31};
    const char16_t* titles[] = {u"track style 1", u"track style 3",  u"track style 4",
                                u"track style 7", u"track style 15", u"track style 31"};
    for (int i = 0; i < 6; ++i) {
        const int y = 136 + i * 26;
        host.caption(titles[i], 10, y, 105, 18);
        auto& slider = page->make<CSlider>();
        slider.Create(host.px(kLeft), host.px(y + 1), host.px(300), &host, 200 + i);
        slider.SetTrackStyle(kinds[i]);
        // Spreads the thumbs from -60 to 90 in steps of 30, so that each style is seen with a
        // different part of the track on either side.
        slider.SetPos(-60 + 30 * i);
    }
    return page;
}

/// Value boxes in each state and with their number formats.
std::unique_ptr<gallery::Page> valueEditsPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 330, 220);
    HostWindow& host = page->host();
    struct Box {
        const char16_t* title;
        int min, max;
        unsigned precision;
        int value;
    };
    const Box boxes[] = {
        {u"normal, -100..100", -100, 100, 0, 25},
        {u"hot (linked)", -100, 100, 0, -7},
        {u"focused", 0, 100, 0, 42},
        {u"disabled", 0, 100, 0, 60},
        {u"one decimal", -100, 100, 1, 25},
        {u"two decimals", -10000, 10000, 2, -1234},
        {u"pressed (typing)", 0, 255, 0, 128},
    };
    // Focus is given only after the loop, once all boxes have been created, placed and filled.
    CValueEdit* focused = nullptr;
    for (int i = 0; i < 7; ++i) {
        const int y = 8 + i * 28;
        host.caption(boxes[i].title, 10, y, 150, 22);
        auto& box = page->make<CValueEdit>();
        box.Create(host.px(170), host.px(y), host.px(60), &host, 300 + i);
        // Create takes no height, so the box is moved to the same place with a height of 22.
        box.MoveWindow(host.px(170), host.px(y), host.px(60), host.px(22), 1);
        // The range is set before the value arrives, so that the value meets its own limits:
        // -1234, for example, belongs to a box from -10000 to 10000.
        box.SetRange(boxes[i].min, boxes[i].max, 1, boxes[i].precision);
        int v = boxes[i].value;
        // The value comes in as a notification from a connected control would, by address and here
        // without a sender. The address is that of a loop local, valid only during the call.
        box.OnConnectedNotify(nullptr, CONNECTED_VALUE_CHANGED, &v);
        if (i == 1)
            box.SetConnectedHot(1);
        else if (i == 2)
            focused = &box;
        else if (i == 3)
            box.EnableWindow(0);
    }
    if (focused)
        focused->Edit().SetFocus();
    return page;
}

/// Slider rows as an adjustment panel shows them, and a right-to-left text row.
class RowsPage : public ControlPage {
public:
    explicit RowsPage(double scale) : ControlPage(scale, 340, 190) {
        HostWindow& h = host();
        // Passed by address through all four rows, so each call goes on from the number the one
        // before left.
        int id = 500;
        const char16_t* names[4] = {u"Smoothing", u"Fine-scale detail strength", u"Brightness",
                                    u"Saturation"};
        // Already scaled, as is y, so neither goes through px again; the layout functions work in
        // device pixels.
        const int width = h.px(340);
        int y = h.px(10);
        for (int i = 0; i < 4; ++i) {
            SliderRow_Create(&rows[i], names[i], &h, &id);
            SliderRow_SetRange(&rows[i], i == 0 ? 0 : -100, 100, 5, i == 2 ? 1 : 0);
            rows[i].slider.SetPos(i * 20 - 10);
            // Each layout call returns the y at which the next row starts.
            y = SliderRow_Layout(&rows[i], y, width);
        }
        rows[1].slider.SetPeersHot(1); // the pointer over the second row's slider
        SliderRow_Enable(&rows[3], 0);
        h.caption(u"text row, right to left:", 10, 140, 150, 18);
        // The 10 by 10 rectangles are only placeholders: LayoutTextRowRightToLeft sets the real
        // places, working from the right edge 10 units inside the page. All three controls must
        // exist before it is called.
        left.Create(u"Size", SS_RIGHT | SS_CENTERIMAGE, CRect(0, 0, 10, 10), &h, 0xFFFF);
        right.Create(u"4000 x 3000", SS_RIGHT | SS_CENTERIMAGE, CRect(0, 0, 10, 10), &h, 0xFFFF);
        line.Create(&h, 0, 0, 0);
        LayoutTextRowRightToLeft(&left, &right, &line, h.px(140), width - h.px(10));
    }
    // These controls are members of the page and not made through make, so their windows are
    // closed here. Members are destroyed after this body but before the ControlPage base, so this
    // is the last point at which the objects and the host both exist. Controls without a window
    // are skipped.
    ~RowsPage() override {
        for (CWnd* w : std::initializer_list<CWnd*>{&left, &right, &line})
            if (w->m_hWnd)
                w->DestroyWindow();
        for (SLIDER_ROW& row : rows)
            for (CWnd* w : std::initializer_list<CWnd*>{&row.label, &row.slider, &row.value})
                if (w->m_hWnd)
                    w->DestroyWindow();
    }
    SLIDER_ROW rows[4];
    CLabel left{0}, right{0};
    CSplitVLine line{0};
};

/// The selector at a known colour, and disabled.
std::unique_ptr<gallery::Page> hsvPage(double scale) {
    auto page = std::make_unique<ControlPage>(scale, 660, 290);
    HostWindow& host = page->host();
    auto& picked = page->make<CHSVSelCtrl>();
    picked.Create(host.px(8), host.px(8), &host, 600, XColorSpace());
    // This is the colour 0x336699 that the dialog page uses too: the largest channel is 153 / 255
    // = 0.6, the saturation (153 - 51) / 153 = 0.67 and the hue 240 - 60 * 51 / 102 = 210 degrees.
    picked.SetHSV(210, 0.67, 0.6);
    auto& disabled = page->make<CHSVSelCtrl>();
    disabled.Create(host.px(340), host.px(8), &host, 601, XColorSpace());
    disabled.SetHSV(30, 0.9, 1);
    disabled.EnableWindow(0);
    return page;
}

/// The colour dialog opened by a colour button for 0xFF336699 (with opacity),
/// shot while it is up.
gallery::Snapshot shootColorDialog(double scale) {
    loadProgramTexts();
    ControlPage page(scale, 120, 60);
    HostWindow& host = page.host();
    auto& button = page.make<CColorButton>(1, 1);
    button.Create(host.box(10, 10, 60, 24), &host, 700, XColorSpace());
    // The value is above the largest int, so it is written as unsigned and cast; the top byte FF
    // is the opacity.
    const int colour = static_cast<int>(0xFF336699u);
    button.SetColor(&colour);
    gallery::Snapshot shot;
    // The call returns with the dialog still open, which is why it can be fetched and shot on the
    // next lines. If it fails, the page yields an empty snapshot.
    if (ColorSelection::ShowColorDialogFor(&colour, 1, &button)) {
        ColorSelection::CColorDlg* dialog = ColorSelection::OpenColorDialog();
        shot = gallery::snapshot(dialog->m_hWnd);
        // Closes the dialog while the button it was opened for still exists; the page and its
        // controls go when this function returns.
        dialog->OnCancel();
    }
    return shot;
}

// The functions that build a page go through pageKind, while the colour dialog takes its own
// snapshot and is listed directly.
const gallery::PageListRegistration registration([] {
    return std::vector<gallery::PageKind>{
        pageKind("sliders", slidersPage),
        pageKind("value_edits", valueEditsPage),
        pageKind("slider_rows", [](double scale) { return std::make_unique<RowsPage>(scale); }),
        pageKind("hsv_selector", hsvPage),
        {"colour_dialog", true, shootColorDialog},
    };
});

} // namespace slider_pages

} // namespace ctrlgallery
