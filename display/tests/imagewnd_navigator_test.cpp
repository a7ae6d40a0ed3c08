// The navigator rectangle: an overview window frames the part of the photo the main window shows,
// the frame follows every view change of the main window, and a click or drag in the overview moves
// the main view there (what the navigator panel does with notification 102). The hot-area and
// show-text tools follow the view as well.
#include <cmath>

#include "display/imagewnd/NavigatorCtrl.h"
#include "display/tests/imagewnd_test_support.h"
#include "display/tools/HotAreaTools.h"
#include "display/tools/NavigatorTools.h"

using namespace PECTRL;
using namespace PECTRL::IMGWND_TOOL;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;

namespace {

/// A small navigator panel: an overview window with the rectangle tool, bound to a main window;
/// the rectangle follows the main view and a pick in the overview centres the main view there.
class MiniNavigator : public CBaseWnd, public INavigatorCtrl {
public:
    MiniNavigator() : INavigatorCtrl(this) {}
    void OnImageChanged(BOOL, BOOL) override {}
    void OnViewChanged(const float* v, int w, int h, int, int) override {
        rect.SetViewRect(v[0] / w, v[1] / h, v[2] / w, v[3] / h);
    }
    void OnViewLocked(BOOL) override {}
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WMP_TOOL_NOTIFY && wParam == 102) {
            const float* uv = reinterpret_cast<const float*>(lParam);
            CImageWnd* main = GetBoundWnd();
            main->CenterOnImagePoint(static_cast<int>(uv[0] * main->GetImageWidth()),
                                     static_cast<int>(uv[1] * main->GetImageHeight()));
            ++picks;
            *result = 1;
            return 1;
        }
        return CBaseWnd::OnWndMsg(message, wParam, lParam, result);
    }
    CImageWnd overview{1};
    CNaviRectTool rect;
    int picks = 0;
};

class Navigator : public ImageWndFixture {};

} // namespace

TEST_F(Navigator, TheRectangleFollowsTheViewAndAPickMovesIt) {
    make(400, 300);
    auto photo = makeImage(1600, 1200, 0);
    ASSERT_TRUE(wnd->SetImage(photo.get(), nullptr, nullptr, nullptr));
    wnd->SetNavigatorLink(1);

    MiniNavigator nav;
    ASSERT_TRUE(nav.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(500, 0, 740, 180), u"nav", nullptr, 0));
    ASSERT_TRUE(nav.overview.Create(CRect(0, 0, 240, 180), &nav, 1000));
    ASSERT_TRUE(nav.overview.SetImage(photo.get(), nullptr, nullptr, nullptr));
    nav.rect.SetNotifyWnd(&nav);
    nav.overview.AddTool(&nav.rect);
    nav.BindImageWnd(wnd.get());
    pump();

    // Fit: the whole photo; the inner frame lies half a pixel outside the overview's image.
    const RECT img = nav.overview.GetImageRect();
    EXPECT_NEAR(nav.rect.GetViewRect()[2], 1.0f, 1.0 / 373); // the scaled width is rounded
    EXPECT_FLOAT_EQ(nav.rect.InnerFrame().left, img.left - 0.5f);
    EXPECT_FLOAT_EQ(nav.rect.OuterFrame().right, img.right + 1.5f);

    struct Case {
        int scrollX, scrollY;
    };
    wnd->SetZoom(ZOOM_ONE);
    const Case cases[] = {{0, 0}, {400, 300}, {1200, 900}, {777, 123}};
    const double s = nav.overview.GetScale();
    for (const Case& c : cases) {
        wnd->SetViewOrigin(c.scrollX, c.scrollY);
        float v[4];
        wnd->GetViewRect(v);
        // The frame is the main view, mapped into the overview's image rectangle.
        const double expectLeft = img.left + std::lround(v[0] / 1600.0 * (img.right - img.left));
        EXPECT_NEAR(nav.rect.InnerFrame().left + 0.5, expectLeft, 1e-4) << c.scrollX;
        EXPECT_NEAR(nav.rect.InnerFrame().right - nav.rect.InnerFrame().left - 1,
                    std::lround(v[2] / 1600.0 * (img.right - img.left)), 1e-4);
        EXPECT_NEAR((nav.rect.InnerFrame().left + 0.5 - img.left) / s, v[0], 1.0 / s + 1);
    }

    // A click in the overview centres the main view on that image point; a drag keeps moving it.
    const POINT pick{img.left + (img.right - img.left) / 4, img.top + (img.bottom - img.top) / 2};
    nav.overview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pick.x, pick.y));
    EXPECT_EQ(nav.picks, 1);
    float ix, iy;
    nav.overview.ClientToImage(static_cast<float>(pick.x), static_cast<float>(pick.y), &ix, &iy);
    EXPECT_NEAR(wnd->GetCenterPoint().x, ix, 2);
    EXPECT_NEAR(wnd->GetCenterPoint().y, iy, 2);
    nav.overview.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pick.x + 20, pick.y));
    EXPECT_EQ(nav.picks, 2);
    EXPECT_GT(wnd->GetCenterPoint().x, ix + 20 / s - 4);
    nav.overview.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pick.x + 20, pick.y));
    // With the whole photo in view a click moves nothing: a full view rectangle swallows it.
    wnd->SetZoom(ZOOM_FIT);
    const POINT fitScroll = wnd->GetScroll();
    nav.overview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pick.x, pick.y));
    nav.overview.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pick.x, pick.y));
    EXPECT_EQ(wnd->GetScroll().x, fitScroll.x);
    EXPECT_EQ(wnd->GetScroll().y, fitScroll.y);
    const int before = nav.picks;
    nav.rect.SetViewRect(0, 0, 1, 1);
    nav.overview.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pick.x, pick.y));
    nav.overview.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pick.x, pick.y));
    EXPECT_EQ(nav.picks, before);
    nav.overview.RemoveAllTools();
    nav.DestroyWindow();
}

TEST_F(Navigator, HotAreasAndTextItemsFollowTheZoom) {
    make(400, 300);
    auto photo = makeImage(800, 600, 0);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(photo.get(), nullptr, nullptr, nullptr));
    CHotAreaTool hot;
    CShowTextTool text;
    wnd->AddTool(&hot);
    wnd->AddTool(&text);
    const RECT empty{5, 5, 5, 9}, area{100, 100, 200, 150}, other{150, 120, 300, 300};
    hot.AddArea(&empty);
    hot.AddArea(&area);
    hot.AddArea(&other);
    ASSERT_EQ(hot.Areas().size(), 2u);
    text.AddText(&area, 0, u"ignored", 41, 0x25);
    text.AddText(&area, 30, u"", 41, 0x25);
    text.AddText(&area, 30, u"Open", 41, 0x25);
    ASSERT_EQ(text.Items().size(), 1u);
    wnd->SetViewOrigin(50, 60);
    EXPECT_EQ(hot.DisplayRects()[0].left, 50);
    EXPECT_EQ(hot.DisplayRects()[0].top, 40);
    EXPECT_EQ(text.Items()[0]->displayRect.left, 50);
    // Overlapping areas: the first added wins.
    wnd->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(120, 75));
    EXPECT_EQ(hot.HotIndex(), 0);
    wnd->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(hot.HotIndex(), -1);
    const int two = 7;
    wnd->SetZoom(ZOOM_STEP, &two);
    const RECT r = hot.DisplayRects()[0];
    EXPECT_EQ(r.right - r.left, 200) << "the area scales with the zoom";
    wnd->RemoveAllTools();
}
