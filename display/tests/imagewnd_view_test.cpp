// The image window's zoom and view geometry: fit, fill and the step table, stepping in and out,
// zooming about a point keeps that image point under it, scrolling stays within a margin of the
// scaled image, linked windows follow each other, and navigator controls follow the view.
#include <cmath>

#include "display/imagewnd/NavigatorCtrl.h"
#include "display/tests/imagewnd_test_support.h"

using namespace PECTRL;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;

namespace {

class ImageWndView : public ImageWndFixture {};

} // namespace

TEST_F(ImageWndView, FitAndFillScalesCentreTheImageAndNeverEnlarge) {
    struct Case {
        int w, h, cx, cy, mode;
        double scale;
        POINT offset;
        BOOL prepared;
    };
    const Case cases[] = {
        {100, 50, 400, 300, ZOOM_FIT, 1.0, {150, 125}, 0},    // fit does not enlarge
        {4000, 3000, 1020, 780, ZOOM_FIT, 0.25, {10, 15}, 1}, // margins of 10 on the limiting side
        {4000, 3000, 1020, 780, ZOOM_FILL, 0.26, {10, 0}, 1}, // fill: the larger ratio, kept at the left edge
        {4000, 3000, 1020, 780, ZOOM_ONE, 1.0, {0, 0}, 0},
        {2000, 1000, 400, 300, ZOOM_FIT, 0.19, {10, 55}, 1},
    };
    for (const Case& c : cases) {
        make(c.cx, c.cy);
        auto image = makeImage(c.w, c.h, 0);
        wnd->SetZoom(c.mode);
        ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
        EXPECT_NEAR(wnd->GetScale(), c.scale, 1e-9) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(wnd->GetImageOffset().x, c.offset.x) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(wnd->GetImageOffset().y, c.offset.y) << c.w << "x" << c.h << " mode " << c.mode;
        EXPECT_EQ(wnd->IsPreparedMode(), c.prepared);
        EXPECT_EQ(wnd->GetScaledSize().cx, std::max(1L, std::lround(c.w * c.scale)));
        wnd->ClearImage(0);
        wnd.reset();
        host.reset();
    }
}

TEST_F(ImageWndView, ZoomStepsFollowTheTable) {
    // A 1000 x 1000 image in 300 x 300: fit 280/1000, fill 0.3.
    make(300, 300);
    auto image = makeImage(1000, 1000, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    EXPECT_NEAR(wnd->GetScale(), 0.28, 1e-12);
    struct Step {
        BOOL in;
        int mode, index;
        double scale;
    };
    // In from fit goes to fill first (fill is larger); then the first table step above 0.3 is 1/3,
    // then 1/2, one to one (not in the table), 2:1 ... 10:1, where stepping in stops.
    const Step steps[] = {
        {1, ZOOM_FILL, -1, 0.3},     {1, ZOOM_STEP, 5, 1.0 / 3}, {1, ZOOM_STEP, 6, 0.5},
        {1, ZOOM_ONE, -1, 1.0},      {1, ZOOM_STEP, 7, 2},       {1, ZOOM_STEP, 8, 3},
        {1, ZOOM_STEP, 9, 4},        {1, ZOOM_STEP, 10, 6},      {1, ZOOM_STEP, 11, 8},
        {1, ZOOM_STEP, 12, 10},      {1, ZOOM_STEP, 12, 10},     {0, ZOOM_STEP, 11, 8},
        {0, ZOOM_STEP, 10, 6},       {0, ZOOM_STEP, 9, 4},       {0, ZOOM_STEP, 8, 3},
        {0, ZOOM_STEP, 7, 2},        {0, ZOOM_ONE, -1, 1},       {0, ZOOM_STEP, 6, 0.5},
        {0, ZOOM_STEP, 5, 1.0 / 3},  {0, ZOOM_STEP, 4, 0.25},    {0, ZOOM_STEP, 3, 1.0 / 6},
        {0, ZOOM_STEP, 2, 0.125},    {0, ZOOM_STEP, 1, 0.1},     {0, ZOOM_STEP, 0, 1.0 / 16},
        {0, ZOOM_STEP, 0, 1.0 / 16}, {1, ZOOM_STEP, 1, 0.1}};
    int n = 0;
    for (const Step& s : steps) {
        wnd->ZoomStep(s.in);
        EXPECT_EQ(wnd->GetZoomMode(), s.mode) << "step " << n;
        if (s.index >= 0) {
            EXPECT_EQ(wnd->GetZoomIndex(), s.index) << "step " << n;
        }
        EXPECT_NEAR(wnd->GetScale(), s.scale, 1e-12) << "step " << n;
        ++n;
    }
    // Out of fill goes back to fit (fill larger), and out of fit to the first step below it.
    wnd->SetZoom(ZOOM_FILL);
    wnd->ZoomStep(0);
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_FIT);
    wnd->ZoomStep(0);
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(wnd->GetZoomIndex(), 4);
    EXPECT_EQ(CImageWnd::GetZoomText(ZOOM_STEP, 0), u"1:16");
    EXPECT_EQ(CImageWnd::GetZoomText(ZOOM_STEP, 12), u"10:1");
    EXPECT_EQ(CImageWnd::GetZoomText(ZOOM_ONE, 0), u"1:1");
}

TEST_F(ImageWndView, AVeryLargePhotoStepsOutNowhereAndInToTheFirstStep) {
    make(100, 100);
    auto image = makeImage(4000, 100, 0); // fit 80/4000 = 0.02 < 1/16; fill 100/100 = 1
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    EXPECT_NEAR(wnd->GetScale(), 0.02, 1e-12);
    wnd->ZoomStep(0);
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_FIT);
    wnd->ZoomStep(1);
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_FILL); // fill is larger than fit
}

TEST_F(ImageWndView, ZoomAboutAPointKeepsTheImagePointUnderIt) {
    make(640, 480);
    auto image = makeImage(3000, 2000, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    struct Case {
        BOOL in;
        POINT anchor;
    };
    const Case cases[] = {{1, {100, 100}}, {1, {500, 400}}, {1, {320, 240}}, {1, {33, 450}},
                          {1, {600, 20}},  {0, {200, 300}}, {1, {321, 17}},  {1, {5, 5}},
                          {0, {630, 470}}, {0, {320, 240}}};
    for (const Case& c : cases) {
        double bx, by, ax, ay;
        wnd->ClientToImageExact(c.anchor.x, c.anchor.y, &bx, &by);
        const double before = wnd->GetScale();
        wnd->ZoomStep(c.in, &c.anchor);
        wnd->ClientToImageExact(c.anchor.x, c.anchor.y, &ax, &ay);
        // The point stays within one screen pixel at the new scale, except where the view had to stop
        // at the image's edge (scroll limits) or centre an image that fits.
        const SIZE scaled = wnd->GetScaledSize();
        const bool limited = scaled.cx <= 640 || scaled.cy <= 480 || wnd->GetScroll().x <= -10 ||
                             wnd->GetScroll().y <= -10 || wnd->GetScroll().x >= scaled.cx + 10 - 640 ||
                             wnd->GetScroll().y >= scaled.cy + 10 - 480;
        if (!limited) {
            EXPECT_NEAR(ax, bx, 1.0 / wnd->GetScale() + 1e-9)
                << "anchor " << c.anchor.x << "," << c.anchor.y << " scale " << before << " -> "
                << wnd->GetScale();
            EXPECT_NEAR(ay, by, 1.0 / wnd->GetScale() + 1e-9);
        }
    }
    // One to one about a point: exact.
    wnd->SetZoom(ZOOM_FIT);
    const POINT p{400, 300};
    double bx, by, ax, ay;
    wnd->ClientToImageExact(p.x, p.y, &bx, &by);
    wnd->SetZoom(ZOOM_ONE, nullptr, &p);
    wnd->ClientToImageExact(p.x, p.y, &ax, &ay);
    EXPECT_NEAR(ax, bx, 1.0);
    EXPECT_NEAR(ay, by, 1.0);
}

TEST_F(ImageWndView, ScrollingStopsAMarginBeyondTheScaledImage) {
    make(400, 300);
    auto image = makeImage(1000, 800, 0);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    struct Case {
        POINT asked, scroll, offset;
        SIZE visible;
    };
    const Case cases[] = {
        {{-50, -50}, {-10, -10}, {10, 10}, {390, 290}}, // a band of 10 px of background left and top
        {{5000, 5000}, {610, 510}, {0, 0}, {390, 290}}, // and right and bottom
        {{100, 200}, {100, 200}, {0, 0}, {400, 300}},   // inside: as asked
        {{0, 0}, {0, 0}, {0, 0}, {400, 300}},
    };
    for (const Case& c : cases) {
        wnd->SetViewOrigin(c.asked.x, c.asked.y);
        EXPECT_EQ(wnd->GetScroll().x, c.scroll.x);
        EXPECT_EQ(wnd->GetScroll().y, c.scroll.y);
        EXPECT_EQ(wnd->GetImageOffset().x, c.offset.x);
        EXPECT_EQ(wnd->GetImageOffset().y, c.offset.y);
        EXPECT_EQ(wnd->GetVisibleSize().cx, c.visible.cx);
        EXPECT_EQ(wnd->GetVisibleSize().cy, c.visible.cy);
    }
    // In fit mode the view does not move.
    wnd->SetZoom(ZOOM_FIT);
    EXPECT_FALSE(wnd->SetViewOrigin(50, 50));
}

TEST_F(ImageWndView, LinkedWindowsFollowEachOtherWithoutPushingBack) {
    make(400, 300);
    CImageWnd other;
    ASSERT_TRUE(other.Create(CRect(0, 0, 400, 300), host.get(), 1000));
    auto a = makeImage(1000, 800, 0), b = makeImage(1000, 800, 1);
    ASSERT_TRUE(wnd->SetImage(a.get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(other.SetImage(b.get(), nullptr, nullptr, nullptr));
    other.LinkWindow(wnd.get(), 1);
    EXPECT_EQ(wnd->GetPartner(), &other);
    wnd->SetZoom(ZOOM_ONE);
    EXPECT_EQ(other.GetZoomMode(), ZOOM_ONE);
    wnd->SetViewOrigin(123, 45);
    EXPECT_EQ(other.GetScroll().x, 123);
    EXPECT_EQ(other.GetScroll().y, 45);
    other.SetViewOrigin(7, 9);
    EXPECT_EQ(wnd->GetScroll().x, 7);
    const int index = 9;
    other.SetZoom(ZOOM_STEP, &index);
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(wnd->GetZoomIndex(), 9);
    other.LinkWindow(nullptr, 0);
    wnd->LinkWindow(nullptr, 0);
}

namespace {

/// A navigator control that records what its window tells it.
class RecordingNavigator : public INavigatorCtrl {
public:
    RecordingNavigator() : INavigatorCtrl(nullptr) {}
    void OnImageChanged(BOOL n, BOOL now) override { images.push_back({n, now}); }
    void OnViewChanged(const float* v, int w, int h, int mode, int index) override {
        for (int i = 0; i < 4; ++i)
            view[i] = v[i];
        width = w;
        height = h;
        zoomMode = mode;
        zoomIndex = index;
        ++views;
    }
    void OnViewLocked(BOOL locked) override { locks.push_back(locked); }
    void OnShowBefore(BOOL shown) override { befores.push_back(shown); }
    std::vector<std::pair<BOOL, BOOL>> images;
    std::vector<BOOL> locks, befores;
    float view[4] = {};
    int width = 0, height = 0, zoomMode = -1, zoomIndex = -1, views = 0;
};

} // namespace

TEST_F(ImageWndView, NavigatorControlsFollowTheViewWhileLinked) {
    make(400, 300);
    RecordingNavigator nav;
    nav.BindImageWnd(wnd.get());
    auto image = makeImage(1000, 800, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(nav.views, 0) << "the link is off";
    wnd->SetNavigatorLink(1);
    wnd->SetZoom(ZOOM_ONE);
    wnd->SetViewOrigin(200, 100);
    EXPECT_EQ(nav.zoomMode, ZOOM_ONE);
    EXPECT_FLOAT_EQ(nav.view[0], 200);
    EXPECT_FLOAT_EQ(nav.view[1], 100);
    EXPECT_FLOAT_EQ(nav.view[2], 400);
    EXPECT_FLOAT_EQ(nav.view[3], 300);
    EXPECT_EQ(nav.width, 1000);
    wnd->ClearImage(1);
    ASSERT_FALSE(nav.images.empty());
    EXPECT_EQ(nav.images.back(), std::make_pair(BOOL(0), BOOL(1)));
    // The window's destruction unbinds it.
    wnd.reset();
    EXPECT_EQ(nav.GetBoundWnd(), nullptr);
}
