// Drawing into windows of the window layer (off-screen presenter): a window
// target painting in WM_PAINT with its update rectangle, a child window's
// frames landing at its place in the top-level surface, the presented chain
// with a dirty rectangle, and GDI painting through the shared back buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/HwndTarget.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

using namespace draw;

namespace {

// Registers the window class on the first call and returns its name. The static initialiser runs
// once per process, so several tests can create windows without registering the same name again.
const char16_t* drawClass() {
    static bool once = [] {
        WNDCLASS wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = u"LmDrawTest";
        return RegisterClass(&wc) != 0;
    }();
    (void)once;
    return u"LmDrawTest";
}

/// Pixel (x, y) of a top-level window's surface, 0xAARRGGBB.
uint32_t surfacePixel(HWND top, int x, int y) {
    ::WindowSurface s = GetWindowPresenter()->surface(top);
    // Positions past the right or bottom edge, or a window without a surface, read as 0, the same
    // as a fully transparent pixel.
    if (s.isNull() || x >= s.width || y >= s.height)
        return 0;
    uint32_t v;
    std::memcpy(&v, s.pixels + static_cast<int64_t>(s.stride) * y + 4 * x, 4);
    return v;
}

// An 80 x 60 top-level window with a 40 x 30 child at (30, 20), so the child covers columns 30 to
// 69 and rows 20 to 49 of the surface. The parent is created first because the child needs its
// handle; destroying the parent takes the child with it, as in Win32.
struct Windows {
    HWND top = nullptr, child = nullptr;
    Windows() {
        top = CreateWindowEx(0, drawClass(), u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 80, 60,
                             nullptr, 0, nullptr);
        child = CreateWindowEx(0, drawClass(), u"", WS_CHILD | WS_VISIBLE, 30, 20, 40, 30, top, 0, nullptr);
    }
    ~Windows() { DestroyWindow(top); }
};

} // namespace

// Paints the whole window red, then paints blue under a clip taken from the update rectangle. The
// second frame must change only that part and leave the rest of the first frame in place.
TEST(DrawHwnd, WindowTargetPaintsItsUpdateRectangle) {
    Windows w;
    EXPECT_EQ(HwndSurface(w.top).clientSize(), (SizeU{80, 60}));
    Ref<Factory> factory = Factory::create();
    Ref<WindowRenderTarget> target;
    EXPECT_EQ(CreateHwndRenderTarget(*factory, nullptr, {}, target), hr::invalidArg);
    ASSERT_EQ(CreateHwndRenderTarget(*factory, w.top, {}, target), hr::ok);
    EXPECT_EQ(target->targetPixelSize(), (SizeU{80, 60}));
    Ref<SolidColorBrush> brush;
    target->createSolidColorBrush({1, 0, 0, 1}, brush);
    // The whole window first, then only what was invalidated.
    target->beginDraw();
    target->fillRectangle({0, 0, 80, 60}, *brush);
    ASSERT_EQ(target->endDraw(), hr::ok);
    EXPECT_EQ(surfacePixel(w.top, 5, 5), 0xFFFF0000u);
    const RECT part{0, 0, 10, 10};
    // Invalidation adds to what is already pending, so the region is emptied first; otherwise the
    // update rectangle could still be the whole window.
    ValidateRect(w.top, nullptr);
    InvalidateRect(w.top, &part, 0);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(w.top, &update, 0));
    brush->setColor({0, 0, 1, 1});
    target->beginDraw();
    // The fill below covers the whole window again, so this clip alone limits the change to the 10
    // x 10 corner. It is popped before endDraw to keep push and pop balanced.
    target->pushAxisAlignedClip({static_cast<float>(update.left), static_cast<float>(update.top),
                                 static_cast<float>(update.right), static_cast<float>(update.bottom)},
                                AntialiasMode::aliased);
    target->fillRectangle({0, 0, 80, 60}, *brush);
    target->popAxisAlignedClip();
    ASSERT_EQ(target->endDraw(), hr::ok);
    ValidateRect(w.top, nullptr);
    EXPECT_EQ(surfacePixel(w.top, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(surfacePixel(w.top, 15, 15), 0xFFFF0000u);
}

// Draws in the child's own coordinates through a device context and shows the buffer with the
// chain. Drawing alone changes nothing on the surface: each frame is finished with endDraw and
// then presented.
TEST(DrawHwnd, ChildFramesLandAtTheirPlaceAndTheChainPresentsDirtyParts) {
    Windows w;
    Ref<Factory> factory = Factory::create();
    Ref<Device> device;
    ASSERT_EQ(factory->createDevice(Adapter::processor(false), device), hr::ok);
    Ref<PresentChain> chain;
    ASSERT_EQ(CreateHwndPresentChain(*device, w.child, chain), hr::ok);
    EXPECT_EQ(chain->size(), (SizeU{40, 30}));
    Ref<DeviceContext> dc;
    device->createDeviceContext(dc);
    Ref<Bitmap> buffer;
    chain->getBuffer(buffer);
    dc->setTarget(buffer);
    dc->beginDraw();
    dc->clear({0, 1, 0, 1});
    ASSERT_EQ(dc->endDraw(), hr::ok);
    ASSERT_EQ(chain->present(), hr::ok);
    EXPECT_EQ(surfacePixel(w.top, 30, 20), 0xFF00FF00u) << "the child's origin in the top-level surface";
    // The child's last pixel, 30 + 40 - 1 = 69 across and 20 + 30 - 1 = 49 down. One column left
    // of the child the surface is still 0, since nothing has been drawn in the parent.
    EXPECT_EQ(surfacePixel(w.top, 69, 49), 0xFF00FF00u);
    EXPECT_EQ(surfacePixel(w.top, 29, 20), 0u);
    // Only the dirty rectangle is copied.
    dc->beginDraw();
    dc->clear({1, 1, 1, 1});
    ASSERT_EQ(dc->endDraw(), hr::ok);
    // In the child's coordinates, so it lands on columns 30 to 34 and rows 20 to 24 of the
    // surface. The whole buffer is white by now, yet (40, 30), which is (10, 10) in the child,
    // must still show the green of the first frame.
    const RectI dirty{0, 0, 5, 5};
    ASSERT_EQ(chain->present({&dirty, 1}), hr::ok);
    EXPECT_EQ(surfacePixel(w.top, 31, 21), 0xFFFFFFFFu);
    EXPECT_EQ(surfacePixel(w.top, 40, 30), 0xFF00FF00u);
}

TEST(DrawHwnd, GdiPaintThroughTheBackBuffer) {
    Windows w;
    // Makes the whole client area pending, so that BeginPaint reports a paint rectangle that is
    // not empty; the back buffer refuses an empty one.
    InvalidateRect(w.top, nullptr, 0);
    PAINTSTRUCT ps;
    HDC paint = BeginPaint(w.top, &ps);
    ASSERT_TRUE(paint);
    Ref<GdiDc> target = GdiDcForPaintContext(paint);
    ASSERT_TRUE(target);
    GdiBackBuffer buffer;
    ASSERT_TRUE(
        buffer.begin(target.get(), {ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom}));
    buffer.memoryDc()->fillSolidRect({0, 0, 80, 60}, rgbColor(0, 0, 255));
    buffer.memoryDc()->fillSolidRect({0, 0, 10, 10}, rgbColor(255, 255, 0));
    // Copies the finished picture to the window, so it has to come before EndPaint closes the
    // paint that the target context belongs to.
    buffer.end();
    EndPaint(w.top, &ps);
    EXPECT_EQ(surfacePixel(w.top, 2, 2), 0xFFFFFF00u);
    EXPECT_EQ(surfacePixel(w.top, 20, 10), 0xFF0000FFu);
    // The visible child is not painted over by its parent.
    EXPECT_NE(surfacePixel(w.top, 40, 30), 0xFF0000FFu);
    // A null paint handle gives an empty reference, which callers can test before they draw.
    EXPECT_FALSE(GdiDcForPaintContext(nullptr));
}
