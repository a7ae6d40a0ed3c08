// Colour buttons and image buttons: alpha rules and the checkerboard, split modes, the colour dialog's
// messages and notifications, the click reaching the parent or opening the dialog, the image sets shown
// by hover, selection and the disabled look, and the gallery page against its golden pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/buttons/ColorButton.h"
#include "controls/buttons/ImageButton.h"
#include "controls/colour/ColorDlg.h"
#include "controls/tests/control_input_support.h"

using namespace PECTRL;
using ctrltest::MouseStep;
using ctrltest::Recorder;

namespace {

/// A parent whose own command handler counts the clicks it sees.
class CommandParent : public Recorder {
public:
    // Reached through the message map, after the recorder has logged the WM_COMMAND and passed it
    // on. The count thus shows that the command was dispatched to a handler, not just that it
    // arrived.
    void OnButton() { ++handled; }
    int handled = 0;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CommandParent, Recorder)
afx::onCommand(20, &CommandParent::OnButton),
    END_MESSAGE_MAP()

        uint32_t pixel(const CWnd& top, const CWnd& control, int x, int y) {
    // The point goes from the control's client area through the screen to the top window's client
    // area, because the pixel is read from the top window's picture.
    POINT p{x, y};
    control.ClientToScreen(&p);
    top.ScreenToClient(&p);
    return ctrltest::windowPixel(top.m_hWnd, p.x, p.y);
}

} // namespace

TEST(ColourButtons, AlphaRulesSplitModesAndTheCheckerboard) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 120);
    // The first argument decides whether alpha is kept, the second whether a click opens the
    // colour dialog.
    CColorButton opaque(0, 0), alpha(1, 0);
    ASSERT_TRUE(opaque.Create(CRect(10, 10, 50, 34), &parent, 1, XColorSpace()));
    ASSERT_TRUE(alpha.Create(CRect(60, 10, 100, 34), &parent, 2, XColorSpace()));
    EXPECT_EQ(std::u16string(opaque.GetWindowText().GetString()), u"ColorButton");
    const int half = static_cast<int>(0x80FF0000u);
    opaque.SetColor(&half);
    alpha.SetColor(&half);
    EXPECT_EQ(static_cast<uint32_t>(opaque.GetColor()), 0xFFFF0000u) << "no alpha: stored opaque";
    EXPECT_EQ(static_cast<uint32_t>(alpha.GetColor()), 0x80FF0000u);
    PumpWaitingMessages();
    EXPECT_EQ(pixel(parent, opaque, 5, 5), 0xFFFF0000u) << "no checkerboard under an opaque colour";
    // The two points are 4 px apart, one cell width, so they always fall in neighbouring cells and
    // must differ if a checkerboard is drawn.
    EXPECT_NE(pixel(parent, alpha, 5, 5), pixel(parent, alpha, 9, 5)) << "checker cells of 4 px behind";

    // Only the second colour translucent: the checkerboard shows too.
    const int red = static_cast<int>(0xFFFF0000u), clearGreen = static_cast<int>(0x4000FF00u);
    alpha.SetSplitMode(COLOR_SPLIT_LEFT);
    alpha.SetColor(&red);
    alpha.SetSecondColor(&clearGreen);
    PumpWaitingMessages();
    EXPECT_EQ(pixel(parent, alpha, 5, 12), 0xFFFF0000u) << "the colour at the left";
    // The button is 40 px wide, so x = 30 and x = 34 are both in the right half, again one cell
    // apart. The left half is opaque, so the translucent second colour alone has to bring up the
    // checkerboard.
    EXPECT_NE(pixel(parent, alpha, 30, 12), pixel(parent, alpha, 34, 12)) << "checker behind the right half";

    // Split mode 0: the second colour follows the colour.
    const int blue = static_cast<int>(0xFF0000FFu);
    alpha.SetSplitMode(COLOR_SPLIT_NONE);
    // Red is set as the second colour before blue becomes the colour, so the check proves that
    // SetColor overwrites the second one; in the other order it would show nothing about that.
    alpha.SetSecondColor(&red);
    alpha.SetColor(&blue);
    EXPECT_EQ(alpha.GetSecondColor(), blue);
    PumpWaitingMessages();
    EXPECT_EQ(pixel(parent, alpha, 5, 12), 0xFF0000FFu);
    EXPECT_EQ(pixel(parent, alpha, 34, 12), 0xFF0000FFu);
}

TEST(ColourButtons, TheDialogsMessagesSetTheColourAndNotify) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 120);
    CColorButton b(0, 1);
    ASSERT_TRUE(b.Create(CRect(10, 10, 50, 34), &parent, 5, XColorSpace()));
    const int start = static_cast<int>(0xFF808080u);
    b.SetColor(&start);
    // Drops what creating the button and setting its colour may have logged, so that the list
    // below holds only the effects of the four messages.
    parent.Take();
    b.SendMessage(WMP_COLOR_CURRENT, 0xFF102030u);
    b.SendMessage(WMP_COLOR_CURRENT, 0xFF405060u);
    EXPECT_EQ(static_cast<uint32_t>(b.GetColor()), 0xFF405060u);
    // The inner cast to uint32_t stops the negative int from being sign-extended: wParam carries
    // 0xFF808080 and no higher bits.
    b.SendMessage(WMP_COLOR_CANCELLED, static_cast<WPARAM>(static_cast<uint32_t>(start)));
    EXPECT_EQ(b.GetColor(), start) << "Cancel restores the starting colour";
    b.SendMessage(WMP_COLOR_CONFIRMED, 0xFFA0B0C0u);
    EXPECT_EQ(static_cast<uint32_t>(b.GetColor()), 0xFFA0B0C0u);
    // Both live colours and the cancel notify as a set colour, which makes three; only the
    // confirmation has a code of its own. The 5 is the button's control id.
    const std::string set = "NOTIFY(5," + std::to_string(NC_COLOR_SET) + ")";
    EXPECT_EQ(parent.Take(), (std::vector<std::string>{
                                 set, set, set, "NOTIFY(5," + std::to_string(NC_COLOR_CONFIRMED) + ")"}));
}

TEST(ColourButtons, AClickReachesTheParentOrOpensTheDialog) {
    ctrltest::SimulatedMonitors monitors{96};
    ctrltest::TestClock clock;
    CommandParent parent;
    parent.Make(300, 120);
    struct Opened {
        int colour;
        BOOL alpha;
        CColorButton* button;
    };
    std::vector<Opened> opened;
    // The opener is global and captures the local list by reference, so it has to be removed again
    // before the list goes out of scope. It copies the colour during the call instead of keeping
    // the pointer.
    SetColorDialogOpener([&](const int* colour, BOOL alpha, CColorButton* button) {
        opened.push_back({*colour, alpha, button});
        return 1;
    });
    CColorButton plain(0, 0), opening(1, 1);
    ASSERT_TRUE(plain.Create(CRect(10, 10, 50, 34), &parent, 20, XColorSpace()));
    // Both buttons share id 20, the id in the message map. Had the second click also reached the
    // parent, the handler's count would have risen to 2.
    ASSERT_TRUE(opening.Create(CRect(60, 10, 100, 34), &parent, 20, XColorSpace()));
    const int colour = static_cast<int>(0x80336699u);
    opening.SetColor(&colour);
    ctrltest::Play(plain, {MouseStep::down(5, 5), MouseStep::up(5, 5)});
    EXPECT_EQ(parent.handled, 1) << "the parent's handler runs";
    EXPECT_TRUE(opened.empty());
    clock.later();
    ctrltest::Play(opening, {MouseStep::down(5, 5), MouseStep::up(5, 5)});
    EXPECT_EQ(parent.handled, 1) << "the button took the click";
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].colour, colour);
    EXPECT_TRUE(opened[0].alpha);
    EXPECT_EQ(opened[0].button, &opening);
    // An empty opener brings back the library's own dialog, which the next call opens for real and
    // which therefore has to be cancelled. The last call then fails for its null button, as no
    // dialog is open any more.
    SetColorDialogOpener({});
    EXPECT_TRUE(PECTRL::ShowColorDialogFor(&colour, 0, &opening)) << "the library's colour dialog";
    ASSERT_NE(ColorSelection::OpenColorDialog(), nullptr);
    ColorSelection::OpenColorDialog()->OnCancel();
    EXPECT_FALSE(PECTRL::ShowColorDialogFor(&colour, 0, nullptr));
}

namespace {

// Sets the inherited hover flag directly, so the test needs no pointer over the button.
struct HotProbe : CImagePushButton {
    HotProbe() : CImagePushButton(1) {}
    void Hover() { m_bHover = 1; }
};

} // namespace

TEST(ImageButtons, TheSetShownFollowsHoverSelectionAndTheDisabledLook) {
    ctrltest::SimulatedMonitors monitors{96};
    // The cache is a local object registered globally. At the end the windows are destroyed first
    // and then the registration is cleared, so nothing refers to the cache once it is gone.
    DpiImageCache icons;
    SetIconImageCache(&icons);
    Recorder parent;
    parent.Make(300, 120);
    HotProbe b;
    ASSERT_TRUE(b.Create(u"save", CRect(10, 10, 42, 42), &parent, 1));
    ASSERT_NE(b.GetNormalImage(), nullptr);
    ASSERT_NE(b.GetHotImage(), nullptr);
    EXPECT_EQ(b.GetCurrentImage(), b.GetNormalImage());
    b.Hover();
    EXPECT_EQ(b.GetCurrentImage(), b.GetHotImage());
    b.EnableWindow(0);
    PumpWaitingMessages(); // the disabled look is taken at the draw
    EXPECT_EQ(b.GetCurrentImage(), b.GetNormalImage()) << "disabled: the normal set while hovered";
    // The button is now selected and disabled at once. The checks give the order of precedence:
    // selection shows the hot set, then the disabled look forces the normal set, and only after
    // these does hover count.
    b.Select();
    EXPECT_EQ(b.GetCurrentImage(), b.GetHotImage()) << "selected: the hot set even when disabled";
    b.Deselect();
    // Sets swapped by the owner (toggle buttons), and a name without icons.
    CDpiAwareImage *on = nullptr, *onHot = nullptr;
    GetButtonImages(u"open", &on, &onHot);
    b.SetImages(on, onHot);
    EXPECT_EQ(b.GetNormalImage(), on);
    CImagePushButton nothing(0);
    // An unknown icon name does not make Create fail; the button exists without a picture and its
    // current image is null.
    ASSERT_TRUE(nothing.Create(u"no_such_icon", CRect(50, 10, 82, 42), &parent, 2));
    EXPECT_EQ(nothing.GetCurrentImage(), nullptr);
    PumpWaitingMessages();
    // The point is the middle of the 32 x 32 button, where a picture would be. The alpha bits are
    // added because the window's pixels are read as opaque.
    EXPECT_EQ(pixel(parent, nothing, 16, 16), 0xFF000000u | parent.GetDpiContext()->Theme()->Argb(18))
        << "only the background";
    b.DestroyWindow();
    nothing.DestroyWindow();
    SetIconImageCache(nullptr);
}

TEST(ColourImageButtons, TheGalleryPageMatchesItsGoldenPictures) {
    // The page is looked up by name and the test returns after comparing it. A renamed or removed
    // page therefore reaches the FAIL at the end and cannot pass unnoticed.
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "colour_image_buttons")
            continue;
        for (const int percent : {100, 150}) {
            SCOPED_TRACE(percent);
            // The page is drawn at a factor of 1.0 or 1.5, while the golden picture's name uses
            // the percentage, such as gallery_colour_image_buttons_150.
            const gallery::Snapshot shot = kind.shoot(percent / 100.0);
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_TRUE(golden::matches(
                LUMIDERMA_DRAW_GOLDEN, "gallery_colour_image_buttons_" + std::to_string(percent),
                shot.pixels.data(), shot.stride, shot.width, shot.height, {16, 0.0002}));
        }
        return;
    }
    FAIL() << "no colour and image button page in the gallery";
}
