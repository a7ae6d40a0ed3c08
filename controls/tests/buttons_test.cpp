// The button base and the push buttons: clicks, presses dragged out, double-clicks, right-clicks and
// BM_CLICK as injected input with the parent's messages in order; the drop-down menu; tooltips, the
// cursor and the press state; the gallery page of every button in every state against its golden
// pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/buttons/PushButton.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/tests/control_input_support.h"

using namespace PECTRL;
using ctrltest::Recorder;

namespace {

// A 100 x 24 button with id 7 on a recording parent at 96 DPI. Members are destroyed in reverse
// order, so the button goes before its parent, and the parent before the clock and the monitors.
struct ButtonFixture {
    ctrltest::SimulatedMonitors monitors{96};
    ctrltest::TestClock clock;
    Recorder parent;
    CPushButton button;
    ButtonFixture() {
        parent.Make(300, 120);
        button.Create(u"Apply", CRect(20, 20, 120, 44), &parent, 7);
        PumpWaitingMessages();
        // Discards whatever creation made the parent record, so each test starts with an empty
        // log.
        parent.Take();
    }
    POINT at(int x, int y) const { return ctrltest::ScreenPoint(button, x, y); }
};

} // namespace

TEST(PushButtons, InjectedMouseInputTable) {
    struct Case {
        const char* what;
        std::vector<ctrltest::MouseStep> steps;
        std::vector<std::string> parentSaw;
    };
    using ctrltest::MouseStep;
    // Points are in the button's client area, which is 100 wide and 24 high: (50, 12) is inside
    // and x = 200 is past the right edge. The double-click yields one report more than its two
    // releases.
    const Case cases[] = {
        {"a click reports on the release",
         {MouseStep::down(50, 12), MouseStep::up(50, 12)},
         {"COMMAND(7,0)"}},
        {"pressed inside, dragged out and released outside: nothing",
         {MouseStep::down(50, 12), MouseStep::move(200, 12), MouseStep::up(200, 12)},
         {}},
        {"dragged out and back in before the release: a click",
         {MouseStep::down(50, 12), MouseStep::move(200, 12), MouseStep::move(60, 10), MouseStep::up(60, 10)},
         {"COMMAND(7,0)"}},
        {"a double-click reports three times",
         {MouseStep::down(50, 12), MouseStep::up(50, 12), MouseStep::down(50, 12), MouseStep::up(50, 12)},
         {"COMMAND(7,0)", "COMMAND(7,0)", "COMMAND(7,0)"}},
        {"a right-click notifies NM_RCLICK",
         {MouseStep::rdown(50, 12), MouseStep::rup(50, 12)},
         {"NOTIFY(7," + std::to_string(static_cast<int>(NM_RCLICK)) + ")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so no press, capture or logged message carries over from
        // the previous one.
        ButtonFixture f;
        ctrltest::Play(f.button, c.steps);
        EXPECT_EQ(f.parent.Take(), c.parentSaw);
        EXPECT_EQ(f.button.GetPressed(), 0) << "the press ends with the release";
        // A capture left behind would keep directing mouse input to the button after the case is
        // over.
        EXPECT_EQ(::GetCapture(), nullptr);
    }
}

TEST(PushButtons, TheReleaseAloneReportsAndBmClickPlaysAClick) {
    ButtonFixture f;
    // The press began elsewhere (on the parent): the release over the button still reports.
    FeedMouseButton(MouseButton::left, true, ctrltest::ScreenPoint(f.parent, 200, 100));
    // Both injected events land at (200, 100) on the parent, away from the button, and their
    // records are thrown away. The button itself has seen no press.
    FeedMouseButton(MouseButton::left, false, ctrltest::ScreenPoint(f.parent, 200, 100));
    PumpWaitingMessages();
    f.parent.Take();
    // Sent directly to the button at a point inside it, so the report can depend only on the
    // release.
    f.button.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(f.parent.Take(), std::vector<std::string>{"COMMAND(7,0)"});
    // BM_CLICK, as the dialog manager's automatic answers send it.
    f.button.SendMessage(BM_CLICK);
    // The whole simulated click gives exactly one report, although it contains both a press and a
    // release.
    EXPECT_EQ(f.parent.Take(), std::vector<std::string>{"COMMAND(7,0)"});
    EXPECT_EQ(::GetCapture(), nullptr);
}

TEST(PushButtons, APressStateSetByTheOwnerKeepsThePressedFillUntilTheRelease) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(200, 100);
    CTextPushButton b(0, 1);
    ASSERT_TRUE(b.Create(u"", CRect(10, 10, 60, 40), &parent, 3));
    // The state is set by the program, with no mouse press and therefore no capture.
    b.SetPressed(1);
    PumpWaitingMessages();
    // The top byte is forced to opaque so that the theme colour can be compared with a window
    // pixel. Index 41 is the fill expected while pressed.
    const uint32_t fill = 0xFF000000u | parent.GetDpiContext()->Theme()->Argb(41);
    // Pixel (30, 25) of the parent is point (20, 15) of the button. The button's text is empty, so
    // no letter can cover the sample.
    EXPECT_EQ(ctrltest::windowPixel(parent.m_hWnd, 30, 25), fill);
    EXPECT_TRUE(b.IsPressedLook());
    ::SetCapture(b.m_hWnd);
    // The capture was taken by hand because no press did so. Even an unreported release must give
    // it up, clear the press state and bring back the normal fill.
    b.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(200, 200)); // outside: released, not reported
    PumpWaitingMessages();
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(b.GetPressed(), 0);
    // Read after the pump, since the repaint caused by the release has to be processed before the
    // pixel changes.
    EXPECT_NE(ctrltest::windowPixel(parent.m_hWnd, 30, 25), fill);
    EXPECT_TRUE(parent.Take().empty());
}

// Covers a button in menu mode. The parent is asked to fill the menu first, a chosen item is
// reported next, and the button's own click comes last.
TEST(PushButtons, TheDropDownMenuTable) {
    struct Case {
        const char* what;
        int items;             // items the parent puts in the menu
        std::vector<int> keys; // typed while the menu is up
        std::vector<std::string> parentSaw;
    };
    const Case cases[] = {
        {"the second item is chosen",
         2,
         {VK_DOWN, VK_DOWN, VK_RETURN},
         {"MENU", "MENUCOMMAND(502)", "COMMAND(7,0)"}},
        {"Escape closes the menu; the release still clicks", 2, {VK_ESCAPE}, {"MENU", "COMMAND(7,0)"}},
        {"an empty menu does not show", 0, {VK_ESCAPE}, {"MENU", "COMMAND(7,0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonFixture f;
        f.button.SetMenuButton(1);
        // Runs when the parent is asked for the menu's items, and queues the keys at that moment.
        // A popup menu runs its own message loop until it closes, so the test could not type after
        // it is up.
        f.parent.onMenu = [&](CMenu* menu) {
            // Item ids start at 501. The first Down key selects 501, the second 502, and Enter
            // chooses it, which gives MENUCOMMAND(502).
            for (int i = 1; i <= c.items; ++i)
                menu->AppendMenu(MF_STRING, 500 + i, i == 1 ? u"As JPEG" : u"As TIFF");
            for (int key : c.keys) {
                FeedKey(key, true);
                FeedKey(key, false);
            }
        };
        ctrltest::Play(f.button, {ctrltest::MouseStep::down(50, 12), ctrltest::MouseStep::up(50, 12)});
        EXPECT_EQ(f.parent.Take(), c.parentSaw);
        // The menu must be seen exactly when the parent put items in it; with none, only the
        // request to fill it is recorded.
        EXPECT_EQ(f.parent.menuSeen, c.items > 0);
        EXPECT_EQ(f.button.GetPressed(), 0);
    }
}

TEST(PushButtons, TooltipsCursorAndTextPadding) {
    ButtonFixture f;
    f.button.SetToolTipText(u"Apply the preset");
    // Setting the text registers one tool. The second call below must change that tool instead of
    // adding another.
    EXPECT_EQ(f.button.ToolTip().GetToolCount(), 1);
    CString tip;
    f.button.ToolTip().GetText(tip, &f.button, 1);
    EXPECT_EQ(std::u16string(tip.GetString()), u"Apply the preset");
    f.button.SetToolTipText(u"Apply");
    EXPECT_EQ(f.button.ToolTip().GetToolCount(), 1) << "one tool, its text replaced";

    CCustomPushButton plus(GLYPH_PLUS);
    ASSERT_TRUE(plus.Create(u"Add a preset", CRect(130, 20, 152, 42), &f.parent, 8));
    plus.ToolTip().GetText(tip, &plus, 1);
    EXPECT_EQ(std::u16string(tip.GetString()), u"Add a preset") << "the glyph button's name is its tooltip";

    // The hand cursor is set for every trigger but the mouse move (the move sets it itself).
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    // The low word says where the cursor is and the high word which message caused the request.
    // The result 1 marks the request as handled, so the cursor is not replaced by default
    // processing.
    EXPECT_EQ(f.button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(f.button.m_hWnd),
                                   MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)),
              1);
    EXPECT_EQ(::GetCursor(), ::LoadCursor(nullptr, IDC_HAND));
    // The arrow is put back after this, as the hand left over from the first request would
    // otherwise spoil the comparison.
    f.button.SetHandCursor(0);
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    f.button.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(f.button.m_hWnd),
                         MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    EXPECT_NE(::GetCursor(), ::LoadCursor(nullptr, IDC_HAND));

    // The button is on a 96 DPI monitor, yet the padding must follow the metrics passed in: 8
    // pixels become 12 at 144 DPI.
    DPI_METRICS* m = GetDpiMetrics(144, 144);
    EXPECT_EQ(f.button.GetTextPaddingX(m), std::make_pair(12, 12));
    // Menu mode widens only the right padding, from 12 to 18; the left stays at 12.
    f.button.SetMenuButton(1);
    EXPECT_EQ(f.button.GetTextPaddingX(m), std::make_pair(12, 12 + 6)) << "8 px and the gap at 150 %";
}

TEST(PushButtons, TheDisabledLookFollowsTheChainOfChildWindows) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 120);
    // An intermediate child window, giving the chain button, panel, top-level parent. The button
    // itself stays enabled throughout, so its look can change only through the windows around it.
    CD2DBaseWnd panel;
    ASSERT_TRUE(panel.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 100), u"panel", &parent, 50));
    CPushButton b;
    ASSERT_TRUE(b.Create(u"Apply", CRect(10, 10, 90, 34), &panel, 7));
    PumpWaitingMessages();
    EXPECT_FALSE(b.IsDisabledLook());
    panel.EnableWindow(0);
    PumpWaitingMessages();
    EXPECT_TRUE(b.IsDisabledLook()) << "a disabled enclosing window disables the look";
    // The parent is disabled and the panel enabled again, leaving the top-level window as the only
    // disabled one in the chain.
    parent.EnableWindow(0);
    panel.EnableWindow(1);
    PumpWaitingMessages();
    EXPECT_FALSE(b.IsDisabledLook()) << "the top-level window is not looked at";
}

TEST(PushButtons, TextButtonAlignmentAndAGlyphlessButton) {
    ButtonFixture f;
    CTextPushButton text(0, 0);
    EXPECT_EQ(text.GetDrawTextFlags(), DT_END_ELLIPSIS | DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX)
        << "before the window: the base button's flags";
    // Once the window exists the flags come from its style, and DT_NOPREFIX is no longer among
    // them.
    ASSERT_TRUE(text.Create(u"Learn more", CRect(130, 20, 230, 44), &f.parent, 9));
    struct Case {
        DWORD style;
        UINT flags;
    };
    // With no alignment style the text is centred both ways. Left and top give 0 because DT_LEFT
    // and DT_TOP are themselves zero.
    const Case cases[] = {
        {0, DT_CENTER | DT_VCENTER},
        {BS_LEFT | BS_TOP, 0},
        {BS_RIGHT | BS_BOTTOM, DT_RIGHT | DT_BOTTOM},
        {BS_CENTER | BS_VCENTER, DT_CENTER | DT_VCENTER},
    };
    for (const Case& c : cases) {
        // BS_CENTER is BS_LEFT and BS_RIGHT combined, and BS_VCENTER likewise BS_TOP and
        // BS_BOTTOM. Removing the two clears every alignment bit, so no case inherits the one
        // before it.
        text.ModifyStyle(BS_CENTER | BS_VCENTER, c.style);
        EXPECT_EQ(text.GetDrawTextFlags(), c.flags | DT_END_ELLIPSIS | DT_SINGLELINE) << c.style;
    }
    // Draw id 4 is no glyph: only the background, and the veil when disabled.
    CCustomPushButton none(4);
    ASSERT_TRUE(none.Create(u"", CRect(240, 20, 262, 42), &f.parent, 10));
    PumpWaitingMessages();
    const uint32_t background = 0xFF000000u | f.parent.GetDpiContext()->Theme()->Argb(18);
    // Samples every third pixel of the 22 x 22 button, 8 rows of 8, and stops at the first one
    // that is not the background.
    for (int y = 20; y < 42; y += 3)
        for (int x = 240; x < 262; x += 3)
            ASSERT_EQ(ctrltest::windowPixel(f.parent.m_hWnd, x, y), background) << x << "," << y;
}

TEST(PushButtons, EveryButtonInEveryStateMatchesItsGoldenPictures) {
    // Looks the page up by name and returns once both scales are compared. Reaching the end of the
    // loop means that it was not found, which fails the test instead of letting it pass with
    // nothing checked.
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "buttons")
            continue;
        for (const int percent : {100, 150}) {
            SCOPED_TRACE(percent);
            // The scale is a factor, 1.0 or 1.5, while the picture's name carries the percentage,
            // as in gallery_buttons_150.
            const gallery::Snapshot shot = kind.shoot(percent / 100.0);
            // Stops here on an empty snapshot, before its pixel data is handed to the comparison.
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_TRUE(golden::matches(LUMIDERMA_DRAW_GOLDEN, "gallery_buttons_" + std::to_string(percent),
                                        shot.pixels.data(), shot.stride, shot.width, shot.height,
                                        {16, 0.0002}));
        }
        return;
    }
    FAIL() << "no buttons page in the gallery";
}
