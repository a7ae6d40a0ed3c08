// The colour strip selector: its image area at 96 and 144 DPI, the press, drag and end messages to
// the parent as a table, the lost capture, the hook's cursor, the marker contrast, and the hand
// cursors made from the program's pictures.
#include <gtest/gtest.h>

#include "controls/images/ProgramCursors.h"
#include "controls/selectors/ColorSelCtrl.h"
#include "controls/tests/controls_test_support.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

/// A parent that records the strip's messages.
class Parent : public CBaseWnd {
public:
    // The range check takes every message value from begin to end. The checks on wParam and lParam
    // run inside the handler, so a bad argument fails at the message that carried it. lParam is
    // expected to be the address of the strip object as a CWnd pointer, not its window handle.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message >= WMP_COLOR_DRAG_BEGIN && message <= WMP_COLOR_DRAG_END) {
            messages.push_back(message);
            EXPECT_EQ(wParam, 0u);
            EXPECT_EQ(lParam, reinterpret_cast<LPARAM>(strip));
        }
        return CBaseWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<UINT> messages;
    CWnd* strip = nullptr;
};

/// A strip whose press starts a drag of `pressMode`; a move changes the value when dx is not 0.
class Strip : public CColorSelCtrl {
public:
    void UpdateMapping() override { ++mappings; }
    // The cursor follows m_nDragMode alone: OnPress sets it from pressMode, so the closed hand
    // appears once a press has started a drag and the open hand returns when the mode is 0 again.
    HCURSOR GetCursorForPoint() override { return m_nDragMode ? GetClosedHandCursor() : GetOpenHandCursor(); }
    void OnPress() override {
        ++presses;
        m_nDragMode = pressMode;
    }
    // Each call is logged, even one that reports no change. A purely vertical move returns 0: from
    // a press at (50, 10) to (50, 20) dx is 0, so the parent must hear nothing of it.
    BOOL OnDrag(int dx, int dy) override {
        drags.push_back({dx, dy});
        return dx != 0;
    }
    int pressMode = 1;
    int presses = 0;
    int mappings = 0;
    std::vector<POINT> drags;
};

struct Fixture {
    explicit Fixture(int width = 200, int height = 30) {
        parent.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 300, 100), u"host", nullptr, 0);
        strip.Create(CRect(10, 10, 10 + width, 10 + height), &parent, 1001);
        // Set only after Create, so a drag message sent while the strip was being created would
        // fail the parent's lParam check against null.
        parent.strip = &strip;
        PumpWaitingMessages();
    }
    // SendMessage calls the strip directly, so no pointer has to move and the point may lie
    // outside the 200 x 30 window, as it does for a captured mouse. MK_LBUTTON goes with every
    // message, plain moves included.
    LRESULT mouse(UINT message, int x, int y) {
        return strip.SendMessage(message, MK_LBUTTON, MAKELPARAM(x, y));
    }
    // Declared before the strip, so it is destroyed after it and outlives the control that reports
    // to it.
    Parent parent;
    Strip strip;
};

} // namespace

class ColorStrip : public ::testing::Test {
protected:
    // Capture is shared state that outlasts a single test. This runs even when an ASSERT has left
    // a test before its button-up, so the next test starts without a capture.
    void TearDown() override { ::ReleaseCapture(); }
};

TEST_F(ColorStrip, TheImageAreaSitsInsideTheFrameAtEachDpi) {
    struct Case {
        UINT dpi;
        RECT area;
    };
    // The right and bottom values are the client size less twice the inset: at 96 DPI 200 - 2 * 1
    // = 198 and 30 - 2 * 1 = 28. At 144 DPI the inset is 2, giving 196 and 26, and 192 DPI keeps
    // the same inset.
    for (const Case& c :
         {Case{96, {1, 1, 198, 28}}, Case{144, {2, 2, 196, 26}}, Case{192, {2, 2, 196, 26}}}) {
        SCOPED_TRACE(c.dpi);
        SimulatedMonitors monitors{c.dpi};
        Fixture f;
        EXPECT_EQ(CRect(f.strip.GetImageArea()), CRect(c.area));
        EXPECT_GE(f.strip.mappings, 1) << "every layout updates the mapping";
        // A resize must recompute the area without a new window: for width 100 the right value
        // becomes 98 at an inset of 1 and 96 at an inset of 2.
        f.strip.MoveWindow(10, 10, 100, 20, 1);
        EXPECT_EQ(f.strip.GetImageArea().right, 100 - 2 * c.area.left);
    }
}

TEST_F(ColorStrip, PressesDragsAndEndsReachTheParent) {
    SimulatedMonitors monitors{96};
    struct Step {
        UINT message;
        int x, y;
    };
    struct Case {
        const char* what;
        int pressMode;
        std::vector<Step> steps;
        std::vector<UINT> messages;
        int presses;
        bool capturedAfterPress;
    };
    // The point (0, 0) of the first case lies on the one-pixel frame. In the last case the moves
    // have dx 0, then 20, then one far outside the window, hence two change messages; the second
    // button-up must add no second end message.
    const Case cases[] = {
        {"a press outside the image area sends nothing and starts no drag",
         1,
         {{WM_LBUTTONDOWN, 0, 0}, {WM_MOUSEMOVE, 40, 5}, {WM_LBUTTONUP, 40, 5}},
         {},
         0,
         false},
        {"a press that starts no drag is reported but never captures or ends",
         0,
         {{WM_LBUTTONDOWN, 50, 10}, {WM_MOUSEMOVE, 60, 10}, {WM_LBUTTONUP, 60, 10}},
         {WMP_COLOR_DRAG_BEGIN},
         1,
         false},
        {"changing moves are reported after a redraw, unchanged ones are not, the end once",
         1,
         {{WM_LBUTTONDOWN, 50, 10},
          {WM_MOUSEMOVE, 50, 20},
          {WM_MOUSEMOVE, 70, 12},
          {WM_MOUSEMOVE, 250, 90},
          {WM_LBUTTONUP, 250, 90},
          {WM_LBUTTONUP, 250, 90}},
         {WMP_COLOR_DRAG_BEGIN, WMP_COLOR_DRAG_CHANGE, WMP_COLOR_DRAG_CHANGE, WMP_COLOR_DRAG_END},
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.strip.pressMode = c.pressMode;
        // Sampled right after the button-down, because the later button-up gives the capture back
        // and the end state would look the same for every case.
        bool captured = false;
        for (const Step& s : c.steps) {
            f.mouse(s.message, s.x, s.y);
            if (s.message == WM_LBUTTONDOWN)
                captured = ::GetCapture() == f.strip.m_hWnd;
        }
        EXPECT_EQ(f.parent.messages, c.messages);
        EXPECT_EQ(f.strip.presses, c.presses);
        EXPECT_EQ(captured, c.capturedAfterPress);
        EXPECT_EQ(f.strip.GetDragMode(), 0);
        EXPECT_NE(::GetCapture(), f.strip.m_hWnd);
    }
    Fixture f;
    f.mouse(WM_LBUTTONDOWN, 50, 10);
    EXPECT_EQ(CPoint(f.strip.GetPressPoint()), CPoint(50, 10));
    // Creating the strip has already updated the mapping, so only the difference counts: one
    // changing move must add exactly one update.
    const int before = f.strip.mappings;
    // From the press at (50, 10) to (58, 4) the offsets are 58 - 50 = 8 and 4 - 10 = -6.
    f.mouse(WM_MOUSEMOVE, 58, 4);
    ASSERT_FALSE(f.strip.drags.empty());
    EXPECT_EQ(CPoint(f.strip.drags.back()), CPoint(8, -6)) << "offsets from the press point";
    EXPECT_EQ(f.strip.mappings, before + 1);
    f.mouse(WM_LBUTTONUP, 58, 4);
}

TEST_F(ColorStrip, ALostCaptureEndsTheDragOnce) {
    SimulatedMonitors monitors{96};
    Fixture f;
    CBaseWnd other;
    ASSERT_TRUE(other.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(400, 0, 500, 50), u"other", nullptr, 0));
    f.mouse(WM_LBUTTONDOWN, 50, 10);
    ASSERT_EQ(::GetCapture(), f.strip.m_hWnd);
    ::SetCapture(other.m_hWnd);
    // No messages are pumped between the capture change and this check, so the end message has to
    // arrive within the SetCapture call itself.
    EXPECT_EQ(f.parent.messages, (std::vector<UINT>{WMP_COLOR_DRAG_BEGIN, WMP_COLOR_DRAG_END}));
    EXPECT_EQ(f.strip.GetDragMode(), 0);
    f.mouse(WM_LBUTTONUP, 50, 10);
    EXPECT_EQ(f.parent.messages.size(), 2u) << "no second end";
    ::ReleaseCapture();
}

TEST_F(ColorStrip, TheHookChoosesTheCursorInsideTheAreaOrDuringADrag) {
    SimulatedMonitors monitors{96};
    Fixture f;
    ASSERT_NE(f.strip.GetOpenHandCursor(), nullptr);
    ASSERT_NE(f.strip.GetClosedHandCursor(), nullptr);
    // The arrow is set first, so a hand found afterwards can only come from this WM_SETCURSOR.
    // That message carries a hit code but no position, so the strip has to rely on the last mouse
    // move it was sent.
    const auto setCursor = [&f] {
        ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
        f.strip.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(f.strip.m_hWnd),
                            MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return ::GetCursor();
    };
    f.mouse(WM_MOUSEMOVE, 50, 10);
    EXPECT_EQ(setCursor(), f.strip.GetOpenHandCursor());
    f.mouse(WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(setCursor(), ::LoadCursor(nullptr, IDC_ARROW)) << "outside the area: the default";
    f.mouse(WM_LBUTTONDOWN, 50, 10);
    EXPECT_EQ(::GetCursor(), f.strip.GetClosedHandCursor()) << "the press sets the drag's cursor";
    f.mouse(WM_MOUSEMOVE, 260, 80);
    EXPECT_EQ(setCursor(), f.strip.GetClosedHandCursor()) << "during a drag, anywhere";
    f.mouse(WM_LBUTTONUP, 260, 80);
}

// No window is created: the slot depends on the object's state alone and is -1 until a contrast
// has been set. The limit belongs to the dark side, since 85.0 still gives slot 1 and 85.5 gives
// slot 0.
TEST(ColorStripMarker, TheLightnessChoosesTheMarkerSlot) {
    Strip strip;
    EXPECT_EQ(strip.GetMarkerColorIndex(), -1);
    for (const auto& [lightness, slot] : {std::pair{85.0, 1}, {85.5, 0}, {0.0, 1}, {100.0, 0}}) {
        strip.SetMarkerContrast(lightness);
        EXPECT_EQ(strip.GetMarkerColorIndex(), slot) << lightness;
    }
}

TEST(ProgramCursorsTest, TheHandsHaveSevenSizesWithTheirHotSpots) {
    for (UINT id : {IDC_HAND_OPEN, IDC_HAND_CLOSED}) {
        HCURSOR cursor = LoadProgramCursor(id);
        ASSERT_NE(cursor, nullptr) << id;
        CursorPictures pictures;
        ASSERT_TRUE(GetCursorPictures(cursor, &pictures));
        ASSERT_EQ(pictures.pictures.size(), 7u);
        const int sizes[7] = {32, 40, 48, 56, 64, 80, 96};
        // The x values are 10 * size / 32 rounded down, such as 12 for 40 and 30 for 96. The y
        // values do not scale that way from 12 (96 would give 36, not 33), so they have to be
        // listed.
        const POINT hot[7] = {{10, 12}, {12, 14}, {15, 17}, {17, 20}, {20, 22}, {25, 27}, {30, 33}};
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(pictures.pictures[i].width, sizes[i]);
            EXPECT_EQ(pictures.pictures[i].hotX, hot[i].x);
            EXPECT_EQ(pictures.pictures[i].hotY, hot[i].y);
        }
        // The caller owns the loaded cursor and destroys it, once per id.
        EXPECT_TRUE(::DestroyCursor(cursor));
    }
    // An id without a cursor yields null, not some default cursor, so callers can tell the
    // failure.
    EXPECT_EQ(LoadProgramCursor(1101), nullptr);
}
