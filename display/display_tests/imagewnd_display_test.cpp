// The image window on a real X display (Xvfb): a photo shown at one to one in a top-level window
// with the navigator tool; xdotool turns the wheel with Ctrl held (one zoom step about the pointer)
// and drags with the left button (the image follows the pointer). Each step is one batched xdotool
// command chain, followed by a settle of the window's messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/window/BaseWnd.h"
#include "display/imagewnd/ImageWnd.h"
#include "display/tools/NavigatorTools.h"
#include "image/model/XImage.h"
#include "imagefile/ImageLoading.h"
#include "platform/process/ChildProcess.h"
#include "render/RenderContext.h"
#include "windowsystem/xlib/tests/display_driving.h"

namespace {

using displaytest::g_presenter;
using namespace PECTRL;

void pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

/// Handles what the display reported until it stays quiet.
void settle() {
    displaytest::settle(pump);
}

/// Runs one xdotool command chain while this thread handles its messages, then settles. False
/// when xdotool failed.
bool drive(std::vector<std::string> chain) {
    return displaytest::drive(std::move(chain), pump, std::chrono::milliseconds(2));
}

std::unique_ptr<CImageDataInfo> loadPhoto() {
    ImageFile::IMAGE_FILE_DATA record;
    XImage image;
    const std::string path = std::string(LUMIDERMA_TEST_DATA) + "/grace_hopper_large.jpg";
    if (ImageFile::LoadImageFile(record, image, XString::fromUTF8(path), 1) != 0)
        return nullptr;
    CImageDataInfo loaded;
    auto out = std::make_unique<CImageDataInfo>();
    if (!loaded.setImage(image) ||
        !out->allocate({loaded.width(), loaded.height()}, XPixelFormats::BGR8, false) ||
        !loaded.image().convertTo(out->image()))
        return nullptr;
    return out;
}

} // namespace

TEST(ImageWndOnDisplay, WheelZoomsAboutThePointerAndADragPans) {
    ReleaseAllRenderContexts();
    auto photo = loadPhoto();
    ASSERT_NE(photo, nullptr);
    CBaseWnd host;
    ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(100, 100, 740, 580), u"imgwnd", nullptr, 0));
    CImageWnd wnd;
    ASSERT_TRUE(wnd.Create(CRect(0, 0, 640, 480), &host, 1001));
    IMGWND_TOOL::CNavigator navigator;
    wnd.AddTool(&navigator);
    wnd.SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd.SetImage(photo.get(), nullptr, nullptr, nullptr));
    wnd.SetViewOrigin(400, 600);
    settle();

    // Ctrl + one wheel notch up at a point of the window: one zoom step in (1:1 -> 2:1) about it.
    const POINT at{100 + 200, 100 + 150};
    double bx, by;
    wnd.ClientToImageExact(200, 150, &bx, &by);
    ASSERT_TRUE(drive({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "keydown", "ctrl",
                       "click", "4", "keyup", "ctrl"}));
    EXPECT_EQ(wnd.GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(wnd.GetZoomIndex(), 7);
    double ax, ay;
    wnd.ClientToImageExact(200, 150, &ax, &ay);
    EXPECT_NEAR(ax, bx, 1.0);
    EXPECT_NEAR(ay, by, 1.0);

    // A wheel notch without Ctrl scrolls 20 px down.
    const POINT before = wnd.GetScroll();
    ASSERT_TRUE(drive({"click", "5"}));
    EXPECT_EQ(wnd.GetScroll().y, before.y + 20);

    // A drag of 120 x 80 px to the upper left moves the view by the same amount the other way.
    const POINT start = wnd.GetScroll();
    ASSERT_TRUE(drive({"mousemove", "--sync", "500", "400", "mousedown", "1", "mousemove", "--sync", "450",
                       "370", "mousemove", "--sync", "380", "320", "mouseup", "1"}));
    EXPECT_EQ(wnd.GetScroll().x, start.x + 120);
    EXPECT_EQ(wnd.GetScroll().y, start.y + 80);
    EXPECT_FALSE(wnd.IsLeftDragging());

    wnd.RemoveAllTools();
    wnd.DestroyWindow();
    host.DestroyWindow();
    settle();
    ReleaseAllRenderContexts();
}
