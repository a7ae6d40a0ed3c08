// The image window's drawing: the photo's pixels where they belong at fit, one to one and 4:1
// (against a plain scaled copy), a mask of zeros showing only the checkerboard anchored to the image,
// the clipping display, and the tags' layout.
#include "display/tests/imagewnd_test_support.h"
#include "display/tests/snapshot_support.h"

using namespace PECTRL;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;

namespace {

class ImageWndDraw : public ImageWndFixture {};

uint32_t pixelAt(HWND top, int x, int y) {
    return ctrltest::windowPixel(top, x, y) & 0xFFFFFF;
}

} // namespace

TEST_F(ImageWndDraw, ThePhotoIsDrawnWhereItBelongsAtEachZoom) {
    make(640, 480);
    auto photo = snaptest::loadPhoto("grace_hopper_large.jpg");
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(wnd->SetImage(photo.get(), nullptr, nullptr, nullptr));
    struct Case {
        const char* name;
        int mode, index;
        POINT scroll;
        double meanMax, within8Min;
    };
    const Case cases[] = {{"imagewnd_fit", ZOOM_FIT, 0, {0, 0}, 3.0, 0.9},
                          {"imagewnd_100", ZOOM_ONE, 0, {400, 600}, 0.01, 0.999},
                          {"imagewnd_400", ZOOM_STEP, 9, {2400, 2800}, 0.01, 0.999}};
    for (const Case& c : cases) {
        wnd->SetZoom(c.mode, &c.index);
        wnd->SetViewOrigin(c.scroll.x, c.scroll.y);
        ASSERT_TRUE(displaygallery::waitForPreparedCopies({wnd.get()}));
        wnd->Redraw(1);
        pump();
        const snaptest::Comparison cmp = snaptest::compareWithPhoto(host->m_hWnd, *wnd, *photo);
        EXPECT_GT(cmp.pixels, 100000) << c.name;
        EXPECT_LE(cmp.meanError, c.meanMax) << c.name;
        EXPECT_GE(cmp.within8, c.within8Min) << c.name;
        EXPECT_TRUE(snaptest::writeSnapshot(host->m_hWnd, c.name));
    }
}

// A newly attached image is painted by the message loop, not at once inside SetImage: the owner (opening a
// photo) renders its first frame right after, and the paint shows that instead of an earlier picture.
TEST_F(ImageWndDraw, ANewImageIsPaintedWhenTheMessageLoopRuns) {
    make(200, 160);
    pump();
    const auto grey200 = [](uint32_t p) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((p >> shift) & 0xFF) - 200) > 6)
                return false;
        return true;
    };
    ASSERT_FALSE(grey200(pixelAt(host->m_hWnd, 100, 80)));
    auto display = makeImage(400, 300, 200, 3, 1);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(display.get(), nullptr, nullptr, nullptr));
    EXPECT_FALSE(grey200(pixelAt(host->m_hWnd, 100, 80))) << "painted inside SetImage";
    pump();
    EXPECT_TRUE(grey200(pixelAt(host->m_hWnd, 100, 80))) << "not painted by the message loop";
}

TEST_F(ImageWndDraw, AMaskOfZerosShowsTheCheckerboardFixedToTheImage) {
    make(200, 160);
    auto display = makeImage(400, 300, 200, 3, 1);
    auto mask = std::make_unique<CImageDataInfo>();
    ASSERT_TRUE(mask->allocate({400, 300}, XPixelFormats::Mask8, false));
    std::memset(const_cast<uint8_t*>(mask->image().pixels()), 0, static_cast<size_t>(mask->stride()) * 300);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(display.get(), nullptr, nullptr, mask.get()));
    wnd->Redraw(1);
    // 8 px cells of white and light grey; none of the photo's grey 200.
    const uint32_t a = pixelAt(host->m_hWnd, 2, 2), b = pixelAt(host->m_hWnd, 10, 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, pixelAt(host->m_hWnd, 10, 10));
    EXPECT_TRUE(a == 0xFFFFFF || b == 0xFFFFFF);
    // Scrolling by 8 px moves the checkerboard with the image.
    wnd->SetViewOrigin(8, 0);
    EXPECT_EQ(pixelAt(host->m_hWnd, 2, 2), b);
    EXPECT_TRUE(snaptest::writeSnapshot(host->m_hWnd, "imagewnd_mask"));
}

TEST_F(ImageWndDraw, ClippingDisplayMarksShadowsAndHighlights) {
    make(100, 100);
    auto display = makeImage(100, 100, 0, 3, 1);
    uint8_t* px = const_cast<uint8_t*>(display->image().pixels());
    for (int y = 0; y < 100; ++y)
        for (int x = 50; x < 100; ++x)
            std::memset(px + display->stride() * y + x * 3, 255, 3);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(display.get(), nullptr, nullptr, nullptr));
    wnd->Redraw(1);
    EXPECT_EQ(pixelAt(host->m_hWnd, 10, 10), 0x000000u);
    EXPECT_EQ(pixelAt(host->m_hWnd, 90, 10), 0xFFFFFFu);
    wnd->SetDisplayFlags(3);
    const uint32_t shadow = pixelAt(host->m_hWnd, 10, 10), highlight = pixelAt(host->m_hWnd, 90, 10);
    EXPECT_GT(shadow & 0xFF, 0x80u) << "blue";
    EXPECT_GT((highlight >> 16) & 0xFF, 0x80u) << "red";
    EXPECT_LT(highlight & 0xFF, 0x80u);
}

TEST_F(ImageWndDraw, TagsLineUpFromBothEdges) {
    make(400, 300);
    wnd->AddTag(1, u"Before", 0, -1);
    wnd->AddTag(1, u"More", 0, -1);
    wnd->AddTag(0, u"After", 0, -1);
    const auto& left = wnd->LeftTags();
    const auto& right = wnd->RightTags();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0]->box.left, 10);
    EXPECT_EQ(left[0]->box.top, 10);
    EXPECT_EQ(left[0]->box.bottom, 30);
    EXPECT_EQ(left[1]->box.left, left[0]->box.right + 4);
    EXPECT_EQ(right[0]->box.right, 390);
    EXPECT_GT(right[0]->box.right - right[0]->box.left, 20);
    wnd->ClearTags();
    EXPECT_TRUE(wnd->LeftTags().empty());
}
