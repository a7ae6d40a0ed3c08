// The control library on a real X display (Xvfb): xdotool drags the slider of a
// slider row and types into its value box in a test window; the row stays in
// step and the window gets the slider's WM_HSCROLL reports and the box's change
// reports in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/rows/ControlRows.h"
#include "platform/process/ChildProcess.h"
#include "windowsystem/mfc/AfxThread.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/xlib/tests/display_driving.h"

namespace {

using displaytest::g_presenter;
using namespace PECTRL;

/// Handles what the display reported until it stays quiet.
void settle() {
    displaytest::settle(mfctest::pumpTranslated);
}

/// Runs one xdotool command chain while this thread handles its messages, then settles. False
/// when xdotool failed.
bool drive(std::vector<std::string> commands) {
    return displaytest::drive(std::move(commands), mfctest::pumpTranslated, std::chrono::milliseconds(5));
}

/// The test window: one slider row; it logs the slider's reports and the box's
/// value reports, and keeps the keyboard focus when a control gives it back.
class RowWindow : public CBaseWnd {
public:
    ~RowWindow() override {
        if (m_hWnd)
            DestroyWindow(); // the row's windows go while their objects still exist
    }
    BOOL FocusOwner() override {
        SetFocus();
        return 1;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_HSCROLL)
            log.push_back(LOWORD(wParam) == SB_THUMBTRACK  ? "TRACK"
                          : LOWORD(wParam) == SB_ENDSCROLL ? "END"
                                                           : "?");
        else if (message == WM_NOTIFY) {
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            if (nm->code == NC_VALUE_FOCUS || nm->code == NC_VALUE_CHANGED || nm->code == NC_VALUE_KILLFOCUS)
                log.push_back("VALUE(" + std::to_string(nm->code) + ")");
        }
        return CBaseWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    SLIDER_ROW row;
    std::vector<std::string> log;
};

/// The screen point of a client point of a window.
CPoint onScreen(CWnd& w, int x, int y) {
    CPoint p(x, y);
    w.ClientToScreen(&p);
    return p;
}

std::vector<std::string> moveTo(CPoint p) {
    return {"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)};
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace

TEST(SliderRowOnDisplay, DraggingAndTypingKeepTheRowInStep) {
    AfxRegisterControlClasses();
    RowWindow window;
    ASSERT_TRUE(window.CreateEx(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, CRect(100, 100, 420, 160),
                                u"rows", nullptr, 0));
    int id = 10;
    ASSERT_TRUE(SliderRow_Create(&window.row, u"Smoothing", &window, &id));
    SliderRow_SetRange(&window.row, -100, 100, 10, 0);
    SliderRow_Layout(&window.row, 10, 320);
    window.ShowWindow(SW_SHOW);
    settle();
    window.take();
    CSlider& slider = window.row.slider;
    CValueEdit& box = window.row.value;

    // Press on the thumb, drag 40 pixels to the right in steps, release.
    const RECT thumb = slider.GetThumbRect();
    const CPoint grip = onScreen(slider, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    ASSERT_TRUE(drive(join({moveTo(grip),
                            {"mousedown", "1"},
                            moveTo(grip + CPoint(10, 0)),
                            moveTo(grip + CPoint(25, 0)),
                            moveTo(grip + CPoint(40, 0)),
                            {"mouseup", "1"}})));
    const int dragged = slider.GetPos();
    EXPECT_EQ(dragged, slider.ValueFromX((thumb.left + thumb.right) / 2 + 40))
        << "the thumb follows the pointer";
    EXPECT_GT(dragged, 0);
    EXPECT_EQ(box.GetValue(), dragged) << "the value box follows the slider";
    EXPECT_EQ(box.Edit().GetWindowText(), box.FormatValue());
    std::vector<std::string> log = window.take();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "TRACK");
    EXPECT_EQ(log.back(), "END") << "the drag ends with SB_ENDSCROLL";

    // Click the box (the first click selects all), type a number and Enter.
    CRect boxRect;
    box.GetWindowRect(&boxRect);
    ASSERT_TRUE(drive(join({moveTo(boxRect.CenterPoint()),
                            {"click", "1"},
                            {"key", "--delay", "40", "minus", "3", "5"},
                            {"key", "Return"}})));
    EXPECT_EQ(box.GetValue(), -35);
    EXPECT_EQ(slider.GetPos(), -35) << "the slider follows the value box";
    EXPECT_EQ(box.Edit().GetWindowText(), u"-35");
    EXPECT_EQ(window.take(), (std::vector<std::string>{"VALUE(111)", "VALUE(112)", "VALUE(112)", "VALUE(112)",
                                                       "VALUE(113)"}))
        << "focus, one change per valid text (-, -3, -35), and the focus leaving "
           "on Enter";
    EXPECT_EQ(GetFocus(), window.m_hWnd);
    window.DestroyWindow();
    settle();
}
