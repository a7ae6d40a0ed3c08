// The display area and its bar: a photo of testdata shown off-screen at fit, one to one and 4:1, in
// the single view and split before/after (side by side and stacked), each window's pixels compared
// with a plain scaled copy of the photo and written as PNG snapshots; the layout by mode, the labels,
// the bar's layout, its zoom and scale buttons and its show-before button.
#include <filesystem>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "display/area/ImageDisplayArea.h"
#include "display/tests/imagewnd_test_support.h"
#include "display/tests/snapshot_support.h"

using namespace PECTRL;
using imgtest::pump;

namespace {

class DisplayArea : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The English texts, as the program shows them: the bar's layout depends on their widths.
        LoadLanguageFiles((std::filesystem::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").u16string().c_str());
    }
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override {
        area.reset();
        host.reset();
        pump();
        ReleaseAllRenderContexts();
    }
    void make(int cx, int cy) {
        host = std::make_unique<imgtest::Host>();
        ASSERT_TRUE(host->CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, cx, cy), u"host", nullptr, 0));
        area = std::make_unique<CImageDisplayArea>();
        ASSERT_TRUE(area->Create(CRect(0, 0, cx, cy), host.get(), 1008));
        pump();
    }
    /// Waits for the after window's (and before window's) prepared copies and paints.
    void settle() {
        ASSERT_TRUE(displaygallery::waitForPreparedCopies({&area->AfterWnd(), &area->BeforeWnd()}));
        area->AfterWnd().Rerender();
        area->BeforeWnd().Redraw(1);
        area->AfterWnd().Redraw(1);
        area->Redraw(1);
        pump();
    }
    ctrltest::SimulatedMonitors monitors{96};
    std::unique_ptr<imgtest::Host> host;
    std::unique_ptr<CImageDisplayArea> area;
};

} // namespace

TEST_F(DisplayArea, SnapshotsShowThePhotosPixelsWhereTheyBelong) {
    make(1000, 700);
    auto photo = snaptest::loadPhoto("grace_hopper_large.jpg");
    ASSERT_NE(photo, nullptr);
    CImageDataInfo display;
    display.copyFrom(*photo);
    area->SetRenderCallback(&displaygallery::copySourceRender);
    // The bar follows the after window, as in the program.
    area->AfterWnd().SetNavigatorLink(1);
    ASSERT_TRUE(area->SetImages(&display, photo.get()));
    struct Case {
        const char* name;
        int mode, zoom, index;
        double meanMax, within8Min;
    };
    const Case cases[] = {
        {"area_single_fit", IDA_SINGLE, ZOOM_FIT, 0, 3.0, 0.9},
        {"area_single_100", IDA_SINGLE, ZOOM_ONE, 0, 0.01, 0.999},
        {"area_single_400", IDA_SINGLE, ZOOM_STEP, 9, 0.01, 0.999},
        {"area_split_fit", IDA_SIDE_BY_SIDE, ZOOM_FIT, 0, 3.0, 0.9},
        {"area_split_100", IDA_SIDE_BY_SIDE, ZOOM_ONE, 0, 0.01, 0.999},
        {"area_split_400", IDA_SIDE_BY_SIDE, ZOOM_STEP, 9, 0.01, 0.999},
        {"area_stacked_100", IDA_STACKED, ZOOM_ONE, 0, 0.01, 0.999},
    };
    for (const Case& c : cases) {
        area->SetDisplayMode(c.mode);
        area->AfterWnd().SetZoom(c.zoom, &c.index);
        // Into the face, so that the 4:1 view shows detail.
        area->AfterWnd().CenterOnImagePoint(760, 620);
        settle();
        std::vector<CImageWnd*> windows{&area->AfterWnd()};
        if (c.mode != IDA_SINGLE)
            windows.push_back(&area->BeforeWnd());
        EXPECT_TRUE(area->Panel().ZoomButton(c.zoom).GetCheck()) << c.name;
        for (CImageWnd* w : windows) {
            EXPECT_EQ(w->GetZoomMode(), c.zoom) << c.name;
            const snaptest::Comparison cmp = snaptest::compareWithPhoto(host->m_hWnd, *w, *photo);
            EXPECT_GT(cmp.pixels, 50000) << c.name;
            EXPECT_LE(cmp.meanError, c.meanMax) << c.name;
            EXPECT_GE(cmp.within8, c.within8Min) << c.name;
        }
        if (c.mode != IDA_SINGLE) {
            // Both windows show the same part of the photo.
            EXPECT_EQ(area->BeforeWnd().GetScroll().x, area->AfterWnd().GetScroll().x) << c.name;
            EXPECT_EQ(area->BeforeWnd().GetScroll().y, area->AfterWnd().GetScroll().y) << c.name;
        }
        EXPECT_TRUE(snaptest::writeSnapshot(host->m_hWnd, c.name));
    }
}

TEST_F(DisplayArea, ModesLayTheWindowsOutAndMoveTheLabels) {
    make(1001, 600);
    EXPECT_EQ(area->GetDisplayMode(), IDA_SINGLE);
    EXPECT_FALSE(area->BeforeWnd().IsWindowVisible());
    EXPECT_TRUE(area->Panel().ViewButton(0).GetCheck());
    EXPECT_TRUE(area->AfterWnd().LeftTags().empty());
    area->SetDisplayMode(IDA_SIDE_BY_SIDE);
    CRect before, after;
    area->BeforeWnd().GetWindowRect(&before);
    area->AfterWnd().GetWindowRect(&after);
    EXPECT_EQ(before.left, 0);
    EXPECT_EQ(before.Width(), 499);
    EXPECT_EQ(after.left, 502);
    EXPECT_EQ(after.right, 1001);
    EXPECT_EQ(area->BeforeWnd().RightTags().size(), 1u) << "the before label next to the dividing line";
    EXPECT_EQ(area->AfterWnd().LeftTags().size(), 1u);
    EXPECT_TRUE(area->Panel().ViewButton(1).GetCheck());
    EXPECT_FALSE(area->Panel().ViewButton(0).GetCheck());
    area->SetDisplayMode(IDA_STACKED);
    EXPECT_EQ(area->BeforeWnd().LeftTags().size(), 1u);
    EXPECT_TRUE(area->BeforeWnd().RightTags().empty());
    area->SetDisplayMode(IDA_SINGLE);
    EXPECT_TRUE(area->AfterWnd().LeftTags().empty());
    EXPECT_EQ(area->BeforeWnd().LeftTags().size(), 1u) << "the hidden before window keeps its label";
    // The bar sits along the bottom, 36 px high.
    CRect bar;
    area->Panel().GetWindowRect(&bar);
    EXPECT_EQ(bar.Height(), 36);
    EXPECT_EQ(bar.bottom, 600);
}

TEST_F(DisplayArea, TheBarZoomsTheAfterWindowAndFollowsIt) {
    make(1000, 700);
    auto photo = imgtest::makeImage(3000, 2000, 100);
    CImageDataInfo display;
    display.copyFrom(*photo);
    area->AfterWnd().SetNavigatorLink(1);
    ASSERT_TRUE(area->SetImages(&display, photo.get()));
    CIDAPanel& bar = area->Panel();
    // At 1000 px the show-before button gets its 300 px.
    CRect sb;
    bar.ShowBeforeButton().GetWindowRect(&sb);
    EXPECT_EQ(sb.Width(), 300);
    EXPECT_TRUE(bar.ShowBeforeButton().IsWindowEnabled());
    // Choosing "2:1" in the scale menu.
    bar.ChooseScale(107);
    EXPECT_EQ(bar.GetScaleIndex(), 7);
    EXPECT_TRUE(bar.ZoomButton(3).GetCheck());
    EXPECT_EQ(bar.ZoomButton(3).GetWindowText(), u"2:1");
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(area->AfterWnd().GetZoomIndex(), 7);
    // Zoom buttons send commands the bar turns into zooms; the window's zoom shows on the buttons.
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(1003, BN_CLICKED), 0);
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_FIT);
    EXPECT_TRUE(bar.ZoomButton(0).GetCheck());
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(1008, BN_CLICKED), 0);
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_FILL);
    EXPECT_TRUE(bar.ZoomButton(1).GetCheck());
    // Filling 1000 x 661 with 3000 x 2000 is 1:3; a step in gives 1:2, the next 1:1, the next 2:1.
    area->AfterWnd().ZoomStep(1);
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(bar.ZoomButton(3).GetWindowText(), u"1:2");
    EXPECT_TRUE(bar.ZoomButton(3).GetCheck());
    area->AfterWnd().ZoomStep(1);
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_ONE);
    EXPECT_TRUE(bar.ZoomButton(2).GetCheck());
    EXPECT_EQ(bar.ZoomButton(3).GetWindowText(), u"1:2") << "the scale button keeps the last scale";
    area->AfterWnd().ZoomStep(1);
    EXPECT_EQ(area->AfterWnd().GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(bar.ZoomButton(3).GetWindowText(), u"2:1");
    EXPECT_TRUE(bar.ZoomButton(3).GetCheck());
    // The view buttons switch the area's mode.
    bar.SendMessage(WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), 0);
    EXPECT_EQ(area->GetDisplayMode(), IDA_SIDE_BY_SIDE);
    // Holding the show-before button shows the before image; Space shows the button pressed.
    bar.ShowBeforeButton().SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(area->AfterWnd().IsShowingBefore());
    bar.ShowBeforeButton().SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(area->AfterWnd().IsShowingBefore());
    area->AfterWnd().SendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_EQ(bar.ShowBeforeButton().GetPressed(), 1);
    area->AfterWnd().SendMessage(WM_KEYUP, VK_SPACE, 1);
    EXPECT_EQ(bar.ShowBeforeButton().GetPressed(), 0);
    // Without a photo the view and show-before buttons are disabled.
    area->ClearImages();
    EXPECT_FALSE(bar.ShowBeforeButton().IsWindowEnabled());
    EXPECT_FALSE(bar.ViewButton(0).IsWindowEnabled());
}

namespace {

/// The bar's visible controls lie inside it from left to right without overlapping.
void expectInOrderInside(CIDAPanel& bar, int width) {
    CWnd* order[] = {&bar.ViewButton(0), &bar.ViewButton(1), &bar.ViewButton(2),  &bar.ShowBeforeButton(),
                     &bar.ZoomLabel(),   &bar.ZoomButton(0), &bar.ZoomButton(1),  &bar.ZoomButton(2),
                     &bar.ZoomButton(3), &bar.MenuButton(),  &bar.ZoomInButton(), &bar.ZoomOutButton()};
    int edge = 0;
    for (CWnd* w : order) {
        if (!w->IsWindowVisible())
            continue;
        CRect r;
        w->GetWindowRect(&r);
        bar.ScreenToClient(&r);
        EXPECT_GE(r.left, edge) << "controls overlap";
        edge = r.right;
    }
    EXPECT_LE(edge, width) << "a control leaves the bar";
}

} // namespace

TEST(DisplayAreaBar, InANarrowBarTheZoomLabelAndPaddingGiveWayBeforeTheShowBeforeText) {
    // The English texts, as the program shows them.
    LoadLanguageFiles((std::filesystem::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").u16string().c_str());
    struct Case {
        UINT dpi;
        int width; ///< of the bar
        bool label;
        int view; ///< the view buttons' width
    };
    // 628 px is the bar of the editor's window 1500 px wide at 144 DPI.
    const Case cases[] = {{96, 1000, true, 37}, {96, 628, true, 37},   {96, 470, false, 37},
                          {96, 420, false, 30}, {144, 1340, true, 56}, {144, 700, false, 56},
                          {144, 628, false, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " DPI, " + std::to_string(c.width) + " px");
        ReleaseAllRenderContexts();
        ctrltest::SimulatedMonitors monitors{c.dpi};
        imgtest::Host host;
        ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, c.width, 600), u"host", nullptr, 0));
        CImageDisplayArea area;
        ASSERT_TRUE(area.Create(CRect(0, 0, c.width, 600), &host, 1008));
        pump();
        CIDAPanel& bar = area.Panel();
        DPI_METRICS* m = bar.GetDpiContext()->metrics;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(bar.ZoomLabel().IsWindowVisible() != 0, c.label);
        CRect view;
        bar.ViewButton(0).GetWindowRect(&view);
        EXPECT_EQ(view.Width(), c.view);
        // The show-before button is drawn with its text inset by the DPI unit at each side.
        CShowBeforeButton& before = bar.ShowBeforeButton();
        const std::pair<int, int> padding = before.GetTextPaddingX(m);
        const int text = before.CalcWidth(m, nullptr) - padding.first - padding.second;
        CRect shown;
        before.GetWindowRect(&shown);
        EXPECT_GE(shown.Width(), text + static_cast<int>(DpiUnit(m->xDpi))) << "the text does not fit";
        expectInOrderInside(bar, c.width);
        area.DestroyWindow();
        host.DestroyWindow();
        pump();
    }
    ReleaseAllRenderContexts();
}

// From the bar of the editor's least window (800 x 600 at 96 DPI, scaled with the DPI) up, at 96, 144 and
// 192 DPI: every control shown holds its whole text, the show-before button holds its text or folds to an
// ellipsis, the fit and 1:1 buttons always show, and nothing overlaps or leaves the bar.
TEST(DisplayAreaBar, TheControlsFitOrFoldAtEveryDpiAndWidth) {
    LoadLanguageFiles((std::filesystem::path(LUMIDERMA_PROGRAM_FOLDER) / "dict").u16string().c_str());
    for (const UINT dpi : {96u, 144u, 192u}) {
        ReleaseAllRenderContexts();
        ctrltest::SimulatedMonitors monitors{dpi};
        imgtest::Host host;
        const int least = static_cast<int>(210 * dpi / 96), most = static_cast<int>(1400 * dpi / 96);
        ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, least, 600), u"host", nullptr, 0));
        CImageDisplayArea area;
        ASSERT_TRUE(area.Create(CRect(0, 0, least, 600), &host, 1008));
        pump();
        CIDAPanel& bar = area.Panel();
        DPI_METRICS* m = bar.GetDpiContext()->metrics;
        ASSERT_NE(m, nullptr);
        CShowBeforeButton& before = bar.ShowBeforeButton();
        auto textWidth = [&](CTextCtrlBase& c, LPCWSTR text) {
            const std::pair<int, int> padding = c.GetTextPaddingX(m);
            return c.CalcWidth(m, text) - padding.first - padding.second;
        };
        const int beforeText = textWidth(before, nullptr), ellipsis = textWidth(before, u"\u2026");
        for (int width = least; width <= most; width += 11) {
            SCOPED_TRACE(std::to_string(dpi) + " DPI, a bar " + std::to_string(width) + " px wide");
            area.MoveWindow(0, 0, width, 600, 1);
            pump();
            CRect shown;
            before.GetWindowRect(&shown);
            const int inset = static_cast<int>(DpiUnit(m->xDpi));
            EXPECT_TRUE(shown.Width() >= beforeText + inset || shown.Width() >= ellipsis + inset)
                << "show before: " << shown.Width() << " px for a text of " << beforeText << " px";
            EXPECT_TRUE(bar.ZoomButton(0).IsWindowVisible() && bar.ZoomButton(2).IsWindowVisible());
            for (int i = 0; i < 4; ++i) {
                CTextRadioButton& zoom = bar.ZoomButton(i);
                if (!zoom.IsWindowVisible())
                    continue;
                CRect r;
                zoom.GetWindowRect(&r);
                EXPECT_GE(r.Width(), textWidth(zoom, nullptr)) << "zoom button " << i << " cuts its text";
            }
            expectInOrderInside(bar, width);
            if (::testing::Test::HasFailure())
                break; // one width tells it
        }
        area.DestroyWindow();
        host.DestroyWindow();
        pump();
    }
    ReleaseAllRenderContexts();
}
