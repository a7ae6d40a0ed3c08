// The base dialog: DPI changes and layouts, the monitor change told to the whole tree, the placement
// kept in 96-DPI units and restored on the parent's monitor, the file dialog's large buffer, window
// fitting, and snapshots of a sample dialog at 100 % and 150 %.
#include <gtest/gtest.h>

#include <mutex>

#include "controls/gallery/WindowPages.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/TextLayoutCache.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/WindowFitting.h"
#include "windowsystem/window/WindowTesting.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

using ctrlgallery::SampleDialog;
using Label = ctrlgallery::SampleLabel;

// Each test gets two simulated monitors, index 0 at 96 DPI and index 1 at 144. They are a fixture
// member, so they exist before a test's dialogs and outlast them.
class BaseDialogs : public ::testing::Test {
protected:
    SimulatedMonitors monitors{96, 144};
};

TEST_F(BaseDialogs, DpiChangesReLayOutOnceAndTheSameDpiChangesNothing) {
    SampleDialog d;
    ASSERT_TRUE(d.Create(IDD_BASE_DIALOG, nullptr));
    d.ShowWindow(SW_SHOW);
    PumpWaitingMessages();
    // Creating and showing the dialog may already have laid it out, so the count starts again
    // here.
    d.layouts = 0;
    CRect r;
    d.GetWindowRect(&r);
    // The suggested rectangle equals the current one, so no size change can trigger a layout of
    // its own; the count then shows what the DPI message does by itself.
    RECT same = r;
    EXPECT_EQ(d.SendMessage(WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&same)), 0);
    EXPECT_EQ(d.layouts, 0);
    EXPECT_EQ(d.SendMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&same)), 0);
    EXPECT_EQ(d.layouts, 1) << "the suggested rectangle in place: laid out by the change itself";
    EXPECT_EQ(d.lastDpi, 144u);
    EXPECT_EQ(GetWndDpiContext(&d.title)->xDpi, 144u) << "its controls find the dialog's context";
    EXPECT_FALSE(d.title.IsDpiChanging());
    d.DestroyWindow();
    EXPECT_EQ(d.GetDpiContext()->xDpi, 96u) << "destroyed: back to 96 DPI for the next run";
}

TEST_F(BaseDialogs, AMonitorChangeReachesEveryDescendantBeforeTheDialog) {
    SampleDialog d;
    ASSERT_TRUE(d.Create(IDD_BASE_DIALOG, nullptr));
    d.ShowWindow(SW_SHOW);
    PumpWaitingMessages();
    std::mutex lock;
    std::vector<HWND> order;
    // The trace records the receivers in the order in which the message reaches them, which is
    // what the checks below compare.
    SetMessageTrace([&](const TraceEntry& e) {
        if (e.message == WMP_DPI_CONTEXT_CHANGED) {
            std::lock_guard<std::mutex> g(lock);
            order.push_back(e.hwnd);
        }
    });
    CRect r;
    d.GetWindowRect(&r);
    d.MoveWindow(r.left + 20, r.top, r.Width(), r.Height(), 1);
    PumpWaitingMessages();
    // The 20 pixel step stays on the first monitor; only the next move, to the 144 DPI one, may
    // fill the list.
    EXPECT_TRUE(order.empty()) << "a move within one monitor tells nobody";
    d.MoveWindow(monitors.left(1) + 100, 100, r.Width(), r.Height(), 1);
    PumpWaitingMessages();
    // The trace captures local variables by reference, so it is removed before the first ASSERT
    // that could leave the test early.
    SetMessageTrace({});
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.back(), d.m_hWnd) << "the dialog last";
    EXPECT_EQ(d.GetDpiContext()->xDpi, 144u);
    EXPECT_EQ(std::find(order.begin(), order.end(), d.title.m_hWnd) <
                  std::find(order.begin(), order.end(), d.face.m_hWnd),
              true)
        << "children before their parent";
    d.DestroyWindow();
}

TEST_F(BaseDialogs, ThePlacementIsKeptIn96DpiUnitsAndRestoredOnTheParentsMonitor) {
    SampleDialog d;
    ASSERT_TRUE(d.Create(IDD_BASE_DIALOG, nullptr));
    d.ShowWindow(SW_SHOW);
    d.MoveWindow(monitors.left(1) + 300, 150, 600, 300, 1);
    PumpWaitingMessages();
    ASSERT_EQ(d.GetDpiContext()->xDpi, 144u);
    // The first move started at 96 DPI and changed the DPI on its way. Repeating it at 144 DPI
    // gives the saved values a known scale.
    d.MoveWindow(monitors.left(1) + 300, 150, 600, 300, 1); // recorded at the new DPI
    // The factor is 96 / 144 = 2/3: y 150 becomes 100, width 600 becomes 400 and height 300
    // becomes 200.
    EXPECT_EQ(d.m_nSavedX, (monitors.left(1) + 300) * 2 / 3);
    EXPECT_EQ(d.m_nSavedY, 100);
    EXPECT_EQ(d.m_nSavedWidth, 400);
    EXPECT_EQ(d.m_nSavedHeight, 200);
    // Maximising changes the window's size, yet the saved width must stay 400 so that the normal
    // size can be restored later.
    d.ShowWindow(SW_SHOWMAXIMIZED);
    PumpWaitingMessages();
    EXPECT_EQ(d.m_bMaximized, 1);
    EXPECT_EQ(d.m_nSavedWidth, 400) << "maximised: only the flag follows";
    d.DestroyWindow();

    // A new dialog takes its placement from the saved fields, which are therefore set before it is
    // created and placed.
    SampleDialog again;
    again.m_nSavedWidth = 5000; // larger than any work area
    again.m_nSavedHeight = 200;
    ASSERT_TRUE(again.Create(IDD_BASE_DIALOG, nullptr));
    EXPECT_TRUE(again.PlaceOnParentMonitor());
    CRect r;
    again.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), 1920) << "cut to the work area";
    again.DestroyWindow();

    // With no saved size there is nothing to restore: the call returns false and the window must
    // not move.
    SampleDialog unsaved;
    ASSERT_TRUE(unsaved.Create(IDD_BASE_DIALOG, nullptr));
    CRect before, after;
    unsaved.GetWindowRect(&before);
    EXPECT_FALSE(unsaved.PlaceOnParentMonitor());
    unsaved.GetWindowRect(&after);
    EXPECT_EQ(before, after);
    unsaved.DestroyWindow();
}

TEST(FileDialogEx, MultipleSelectionGetsTheLargeBuffer) {
    CFileDialogEx single(1, nullptr, u"a.jpg", OFN_HIDEREADONLY, u"Pictures|*.jpg||");
    // The pointer is remembered to check at the end that creating the second dialog leaves the
    // first one's buffer in place.
    const LPWSTR own = single.m_ofn.lpstrFile;
    EXPECT_NE(single.m_ofn.nMaxFile, CFileDialogEx::kMultiSelectBufferSize)
        << "no multiple selection: CFileDialog's buffer";
    CFileDialogEx multi(1, nullptr, nullptr, OFN_ALLOWMULTISELECT, u"Pictures|*.jpg||");
    EXPECT_EQ(multi.m_ofn.nMaxFile, CFileDialogEx::kMultiSelectBufferSize);
    // No file name was passed, so the large buffer has to start as an empty string.
    EXPECT_EQ(multi.m_ofn.lpstrFile[0], 0);
    EXPECT_EQ(single.m_ofn.lpstrFile, own);
}

TEST_F(BaseDialogs, FittingWindowsToTheirTexts) {
    Label parent;
    ASSERT_TRUE(parent.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 200, 100), u"p", nullptr, 0));
    CStatic label;
    ASSERT_TRUE(label.Create(u"A rather long label text for a narrow parent", WS_VISIBLE,
                             CRect(150, 10, 160, 30), &parent, 1));
    // This width, measured with 3 as the last argument, is the reference for the next checks. The
    // fit below passes 0 and comes out 6 smaller, twice that 3.
    const int enabled = CalcTextWidth(&label, nullptr, nullptr, 3);
    label.EnableWindow(0);
    EXPECT_EQ(CalcTextWidth(&label, nullptr, nullptr, 3), enabled - 1)
        << "a disabled window is one pixel narrower";
    // Enabled again before the fit, as the disabled state would make the result one pixel smaller.
    label.EnableWindow(1);
    EXPECT_EQ(FitWindowToText(&label, 0, 1, 0), enabled - 6);
    CRect r;
    label.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    // The label starts at 150 in a parent 200 wide, so it gets 50 pixels although its text needs
    // more.
    EXPECT_EQ(r, CRect(150, 10, 200, 30)) << "anchored left without a maximum: never past the parent";

    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 40, 60, 140), &parent, 2));
    combo.AddString(u"Short");
    combo.AddString(u"A much longer entry of the list");
    const int wide = FitComboDropWidth(&combo);
    // The longest entry sets the width, not the first one or the 60 pixel combo box; the expected
    // value is its text width less 1 plus one gap.
    EXPECT_EQ(wide, CalcTextWidth(&combo, u"A much longer entry of the list", nullptr, 0) - 1 +
                        GetDpiMetrics(96, 96)->Size(DPI_SIZE_GAP));
    // The width is not just returned but also set in the combo box, which reports it back.
    EXPECT_EQ(combo.SendMessage(CB_GETDROPPEDWIDTH), wide);
    parent.DestroyWindow();
}

// A base dialog with library labels laid out side by side, at 100 % and 150 %.
TEST(BaseDialogSnapshots, SampleDialogAtTwoScales) {
    // Each pass builds its own single monitor, so the dialog is created at the tested DPI and not
    // moved to it. The monitor is declared before the dialog and so outlives it.
    for (UINT dpi : {96u, 144u}) {
        SimulatedMonitors monitors{dpi};
        SampleDialog d;
        ASSERT_TRUE(d.Create(IDD_BASE_DIALOG, nullptr));
        d.ShowWindow(SW_SHOW);
        PumpWaitingMessages();
        // The DPI seen by the last layout is checked before the picture, which separates a wrong
        // scale from a drawing difference.
        EXPECT_EQ(d.lastDpi, dpi);
        CRect title, value;
        d.title.GetWindowRect(&title);
        d.value.GetWindowRect(&value);
        // Both rectangles are in screen coordinates, so the edges can be compared directly.
        EXPECT_EQ(value.left, title.right) << "the pair sits side by side";
        EXPECT_TRUE(
            ctrltest::windowMatchesGolden(d.m_hWnd, "base_dialog_" + std::to_string(dpi), {24, 0.01}));
        d.DestroyWindow();
    }
}
