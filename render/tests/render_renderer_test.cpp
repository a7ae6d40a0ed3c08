// Image renderers: binding and sources, scale, colour management checked
// against Little CMS directly, the image window's chain; and device loss in
// the middle of a frame for both window targets.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "render/DisplayEffects.h"
#include "render/ImageRenderer.h"
#include "render/RenderContext.h"
#include "windowsystem/draw/WindowTarget.h"

using namespace ImageProcess::D2D;
using draw::hr::ok;

namespace {

/// A device context of the thread's render context drawing into a memory bitmap.
struct Target {
    RenderContext rc;
    draw::Ref<draw::DeviceContext> dc;
    // Uses EXPECT because the ASSERT macros leave through a return statement that a constructor
    // cannot contain; a failed call is recorded and construction goes on. The device context keeps
    // the bitmap as its target, and row() reads the result from there.
    Target(uint32_t w, uint32_t h) {
        EXPECT_EQ(GetThreadRenderContext(rc, 0), ok);
        EXPECT_EQ(rc.d2dDevice->createDeviceContext(dc), ok);
        draw::Ref<draw::Bitmap> b;
        draw::BitmapProperties p;
        p.options = draw::bitmapOptions::target;
        EXPECT_EQ(draw::Bitmap::create({w, h}, nullptr, 0, p, b), ok);
        dc->setTarget(b);
    }
    // The stride counts bytes, so channel c of pixel (x, y) is row(y)[4 * x + c], with c = 0, 1,
    // 2, 3 for blue, green, red and alpha. The tests read it after endDraw() has returned.
    const uint8_t* row(int y) const { return dc->target()->pixels() + dc->target()->stride() * y; }
};

// Fills the image from a fixed seed. std::mt19937 yields the same sequence on every platform, so a
// failing comparison can be repeated exactly.
XImage randomImage(int w, int h, __XPixelFormat format, uint32_t seed) {
    XImage im(__XSizeI{w, h}, format);
    std::mt19937 rng(seed);
    // Bytes of pixel data in one row. Each row is reached through pixelAddress(), so padding
    // between rows is not written.
    const int64_t bytes = static_cast<int64_t>(im.bytesPerPixel()) * w;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = im.pixelAddress(0, y);
        for (int64_t i = 0; i < bytes; ++i)
            p[i] = static_cast<uint8_t>(rng());
        // Opaque alpha makes straight and premultiplied colour identical, so the tests can compare
        // colour bytes directly.
        if (format == XPixelFormats::BGRA8)
            for (int x = 0; x < w; ++x)
                p[4 * x + 3] = 255;
    }
    return im;
}

} // namespace

TEST(RenderRenderer, BindingSourcesAndScale) {
    Target t(32, 32);
    BitmapRenderer r;
    // These two calls must stay ahead of the successful Bind() below, since they test the unbound
    // state.
    EXPECT_EQ(r.Bind(nullptr), draw::hr::invalidArg);
    EXPECT_EQ(r.EnableDither(1), draw::hr::notInitialized) << "setters on an unbound renderer";
    ASSERT_EQ(r.Bind(t.dc), ok);
    // Before anything is added, the chain holds colour management, dither and scale.
    ASSERT_EQ(r.GetEffects().size(), 3u);
    EXPECT_EQ(r.GetScaleEffect()->getUInt32(draw::scaleProp::borderMode), 1u);
    EXPECT_EQ(r.GetColorManagementEffect()->getUInt32(draw::colorManagementProp::destinationRenderingIntent),
              1u);

    const XImage bgra = randomImage(16, 8, XPixelFormats::BGRA8, 1);
    ASSERT_EQ(r.SetImage(bgra), ok);
    ASSERT_TRUE(r.GetBitmap());
    // Compares the top row only, 16 pixels of 4 bytes. The two strides may differ, so a single
    // memcmp over the whole picture could run into padding.
    EXPECT_EQ(0, std::memcmp(r.GetBitmap()->pixels(), bgra.pixelAddress(0, 0), 16 * 4));
    EXPECT_EQ(r.ScaleToSize({16, 8}), ok);
    EXPECT_EQ(r.GetScale(), (draw::PointF{1, 1}));
    // Each axis gets its own factor: 32 / 16 = 2 and 4 / 8 = 0.5.
    EXPECT_EQ(r.ScaleToSize({32, 4}), ok);
    EXPECT_EQ(r.GetScale(), (draw::PointF{2, 0.5f}));

    // A 16-bit RGB image is converted first.
    const XImage rgb16 = randomImage(5, 3, XPixelFormats::RGB16, 2);
    ASSERT_EQ(r.SetImage(rgb16), ok);
    EXPECT_EQ(r.GetBitmap()->pixelSize(), (draw::SizeU{5, 3}));
    const uint16_t* s = reinterpret_cast<const uint16_t*>(rgb16.pixelAddress(0, 0));
    // The conversion has to keep the high byte and not round. A sample of 255 gives 0 by the
    // shift, but 255 * 255 / 65535 = 0.99, so 1, by rounding.
    EXPECT_EQ(r.GetBitmap()->pixels()[2], s[0] >> 8) << "red lands in the third byte";

    // An empty image: 1, no bitmap, and the chain keeps drawing the previous one.
    const draw::Ref<draw::Image> before = r.GetEffects().front()->input(0);
    EXPECT_EQ(r.SetImage(XImageInfo()), draw::hr::falseResult);
    EXPECT_FALSE(r.GetBitmap());
    // `before` holds a reference, so the old image stays alive and a new object cannot pass this
    // check by reusing its address.
    EXPECT_EQ(r.GetEffects().front()->input(0), before);

    // Binding again drops the source.
    ASSERT_EQ(r.Bind(t.dc), ok);
    EXPECT_FALSE(r.GetBitmap());
    EXPECT_FALSE(r.GetEffects().front()->input(0));

    // No source context means sRGB.
    EXPECT_EQ(r.SetColorContexts(nullptr, nullptr), ok);
    ASSERT_TRUE(r.GetSourceColorContext());
    EXPECT_TRUE(r.GetSourceColorContext()->isEqual(*draw::ColorContext::srgb()));

    // A bottom-up image comes in top row first.
    XImage bottomUp(__XSizeI{2, 2}, XPixelFormats::BGRA8, true);
    for (int y = 0; y < 2; ++y)
        std::memset(bottomUp.pixelAddress(0, y), y == 0 ? 10 : 200, 8);
    // Row 0 holds 10 and row 1 holds 200. The memory of a bottom-up image starts with its bottom
    // row, so a plain copy in memory order would put 200 first.
    ASSERT_EQ(r.SetImage(bottomUp), ok);
    EXPECT_EQ(r.GetBitmap()->pixels()[0], 10);
}

TEST(RenderRenderer, DecodedSourceRenderer) {
    Target t(8, 8);
    WICBitmapRenderer r;
    ASSERT_EQ(r.Bind(t.dc), ok);
    // The scale is the wanted size divided by the source size, so it cannot be worked out until a
    // source is set.
    EXPECT_EQ(r.ScaleToSize(4, 4), draw::hr::notInitialized);
    const XImage bgr = randomImage(6, 4, XPixelFormats::BGR8, 3);
    ASSERT_EQ(r.SetSource(bgr), ok);
    EXPECT_TRUE(r.GetSource().sameBody(bgr));
    EXPECT_EQ(r.GetBitmap()->pixels()[3], 255) << "converted to opaque B, G, R, A";
    EXPECT_EQ(r.ScaleToSize(12, 2), ok);
    EXPECT_EQ(r.GetScale(), (draw::PointF{2, 0.5f}));
    // Unlike BitmapRenderer::SetImage(), an empty source counts as success here and also clears
    // the chain's input, so the previous picture is no longer drawn.
    ASSERT_EQ(r.SetSource(XImageInfo()), ok);
    EXPECT_FALSE(r.GetBitmap());
    EXPECT_FALSE(r.GetEffects().front()->input(0));
}

TEST(RenderRenderer, ColourManagedOutputMatchesLittleCms) {
    const XColorSpace& working = XColorSpace::workingSpace();
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    for (bool sixteen : {false, true}) {
        const int w = 40, h = 24;
        Target t(w, h);
        BitmapRenderer r;
        ASSERT_EQ(r.Bind(t.dc), ok);
        // The destination comes first, then the source: the reference transforms below run from
        // the working space to sRGB.
        ASSERT_EQ(r.SetColorProfiles(srgb, working), ok);
        std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4);
        if (sixteen) {
            // 16-bit R, G, B, A straight into a bitmap of that format.
            std::vector<uint16_t> px(static_cast<size_t>(w) * h * 4);
            std::mt19937 rng(5);
            for (size_t i = 0; i < px.size(); ++i)
                px[i] = i % 4 == 3 ? 65535 : static_cast<uint16_t>(rng());
            draw::Ref<draw::Bitmap> b;
            draw::BitmapProperties p;
            p.format = draw::PixelFormat::rgba16;
            // The pitch is in bytes: 4 channels of 2 bytes make 8 per pixel, 320 for a row of 40.
            // SetBitmap() then hands over the 16-bit samples without the 8-bit conversion that
            // SetImage() applies to an RGB16 image.
            ASSERT_EQ(t.dc->createBitmap({w, h}, px.data(), w * 8, p, b), ok);
            r.SetBitmap(b);
            // Little CMS's exact transform (its optimised 16-bit table strays near the gamut's edge).
            std::vector<float> in(static_cast<size_t>(w) * h * 3), out(in.size());
            // The float format takes three channels in 0..1, so alpha is dropped and each sample
            // is divided by 65535.
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
                for (int c = 0; c < 3; ++c)
                    in[3 * i + c] = px[4 * i + c] / 65535.0f;
            cmsHTRANSFORM x =
                cmsCreateTransform(working.profile(), TYPE_RGB_FLT, srgb.profile(), TYPE_RGB_FLT,
                                   INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
            cmsDoTransform(x, in.data(), out.data(), static_cast<cmsUInt32Number>(w * h));
            cmsDeleteTransform(x);
            // Float results may leave 0..1 where a working colour lies outside sRGB, hence the
            // clamp before rounding to 8 bits. The index 2 - c turns R, G, B into the target's B,
            // G, R: red (c = 0) goes to byte 2, blue (c = 2) to byte 0.
            for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
                for (int c = 0; c < 3; ++c)
                    expected[4 * i + 2 - c] =
                        static_cast<uint8_t>(std::lround(std::clamp(out[3 * i + c], 0.0f, 1.0f) * 255.0f));
        } else {
            const XImage im = randomImage(w, h, XPixelFormats::BGRA8, 6);
            ASSERT_EQ(r.SetImage(im), ok);
            cmsHTRANSFORM x = cmsCreateTransform(working.profile(), TYPE_BGRA_8, srgb.profile(), TYPE_BGRA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
            // Converted row by row because the image may pad its rows, while `expected` is packed
            // at 160 bytes per row.
            for (int y = 0; y < h; ++y)
                cmsDoTransform(x, im.pixelAddress(0, y), &expected[static_cast<size_t>(y) * w * 4],
                               static_cast<cmsUInt32Number>(w));
            cmsDeleteTransform(x);
        }
        t.dc->beginDraw();
        // At scale 1 with nearest neighbour each source pixel lands on one target pixel;
        // interpolation could mix neighbours and spoil the byte comparison.
        t.dc->drawImage(*r.GetOutput(), nullptr, nullptr, draw::InterpolationMode::nearestNeighbor);
        ASSERT_EQ(t.dc->endDraw(), ok);
        // Largest colour difference over the whole picture. Here x counts bytes, and x % 4 == 3 is
        // alpha, which is left out.
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x)
                if (x % 4 != 3)
                    worst =
                        std::max(worst, std::abs(t.row(y)[x] - expected[static_cast<size_t>(y) * w * 4 + x]));
        // 8 bits: Little CMS's own transform; 16 bits: the matrix-shaper tables, within a step of the exact
        // result.
        EXPECT_LE(worst, sixteen ? 1 : 0) << (sixteen ? "16-bit" : "8-bit");
    }
}

TEST(RenderRenderer, ImageWindowChainDrawsScaledPixelsWhereTheyBelong) {
    // The image window's chain: RAW exposure (off) and the clipping display before colour management,
    // dither, and a nearest-neighbour scale by 3.
    Target t(60, 30);
    BitmapRenderer r;
    ASSERT_EQ(r.Bind(t.dc), ok);
    draw::Ref<draw::Effect> exposure, fill;
    // Creation fails until the effect class is registered with the factory, so registration is
    // done only when the first attempt fails.
    if (draw::failed(t.dc->createEffect(RawExposureEffect::CLSID, exposure))) {
        RawExposureEffect::Register(GetD2DFactory());
        ASSERT_EQ(t.dc->createEffect(RawExposureEffect::CLSID, exposure), ok);
    }
    if (draw::failed(t.dc->createEffect(FillColorThresholdEffect::CLSID, fill))) {
        FillColorThresholdEffect::Register(GetD2DFactory());
        ASSERT_EQ(t.dc->createEffect(FillColorThresholdEffect::CLSID, fill), ok);
    }
    // Added ahead of the threshold, so the channels are already back in order when the clipping
    // test sees them.
    r.AddEffect(exposure);
    // The limit is about 0.996. The ordinary red of 40000 / 65535 = 0.61 stays below it; the
    // burnt-out 65535 / 65535 = 1 exceeds it and is painted pure red.
    fill->setValue(FillColorThresholdEffect::ColorHi, draw::ColorF{1, 0, 0, 1});
    fill->setValue(FillColorThresholdEffect::ThresholdHi, 254 / 255.0f);
    r.AddEffect(fill);
    ASSERT_EQ(r.GetEffects().size(), 5u);
    r.GetScaleEffect()->setValue(draw::scaleProp::interpolationMode, 0u);
    // B, G, R samples in an R, G, B, A bitmap, as the window uploads them; the exposure exchanges them back.
    std::vector<uint16_t> px(20 * 10 * 4, 0);
    for (int i = 0; i < 200; ++i) {
        px[4 * i + 0] = 10000; // blue
        px[4 * i + 1] = 20000; // green
        px[4 * i + 2] = 40000; // red
        px[4 * i + 3] = 65535;
    }
    px[4 * 15 + 2] = 65535; // one burnt-out red pixel at (15, 0)
    draw::Ref<draw::Bitmap> b;
    draw::BitmapProperties p;
    p.format = draw::PixelFormat::rgba16;
    ASSERT_EQ(t.dc->createBitmap({20, 10}, px.data(), 20 * 8, p, b), ok);
    r.SetBitmap(b);
    ASSERT_EQ(r.SetUniformScale(3), ok);
    t.dc->beginDraw();
    t.dc->clear({0, 0, 0, 1});
    t.dc->drawImage(*r.GetOutput(), nullptr, nullptr, draw::InterpolationMode::nearestNeighbor);
    ASSERT_EQ(t.dc->endDraw(), ok);
    // Target pixel (1, 1) is the middle of the 3 x 3 block made from source pixel (0, 0).
    const uint8_t* px0 = t.row(1) + 4 * 1;
    // Integer division cuts 155.6 down to 155; the tolerance of 1 also lets a rounded 156 pass.
    EXPECT_NEAR(px0[2], 40000 * 255 / 65535, 1); // red
    EXPECT_NEAR(px0[1], 20000 * 255 / 65535, 1);
    EXPECT_NEAR(px0[0], 10000 * 255 / 65535, 1);
    // Source pixel (15, 0) covers columns 45 to 47 and rows 0 to 2, so column 46 of row 2 is still
    // inside its block. Without the fill, green and blue would be about 78 and 39; the zeros show
    // that the whole pixel was replaced.
    const uint8_t* hot = t.row(2) + 4 * (15 * 3 + 1);
    EXPECT_EQ(hot[2], 255);
    EXPECT_EQ(hot[1], 0);
    EXPECT_EQ(hot[0], 0);
    EXPECT_EQ(t.row(29)[4 * 59 + 3], 255) << "the scaled picture covers 60 x 30";
}

TEST(RenderDeviceLoss, WindowTargetIsRebuiltAndTheNextFrameDraws) {
    // Starts from a fresh context, so a device left by an earlier test cannot influence this one.
    ReleaseAllRenderContexts();
    draw::MemorySurface window({40, 20});
    RenderContext rc;
    ASSERT_EQ(GetThreadRenderContext(rc, 0), ok);
    // Reads rc.d2dDevice at the time of each call, so the same lambda builds on whatever device rc
    // holds after the loss.
    auto makeTarget = [&](draw::Ref<draw::WindowRenderTarget>& target) {
        draw::WindowRenderTargetProperties props;
        props.device = rc.d2dDevice;
        return GetD2DFactory()->createWindowRenderTarget(&window, props, target);
    };
    draw::Ref<draw::WindowRenderTarget> target;
    ASSERT_EQ(makeTarget(target), ok);
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, target.get(), {0, 0, 1, 1});
    target->beginDraw();
    target->fillRectangle({0, 0, 40, 20}, *brush);
    ASSERT_EQ(target->endDraw(), ok);
    // Window pixels read as 0xAARRGGBB, so this is opaque blue.
    EXPECT_EQ(window.pixel(5, 5), 0xFF0000FFu);

    // The device goes away in the middle of a frame.
    target->beginDraw();
    target->fillRectangle({0, 0, 20, 20}, *brush);
    rc.d2dDevice->injectLoss();
    brush->setColor({1, 0, 0, 1});
    // Drawing goes on after the loss as it would in a real paint; the failure is picked up from
    // endDraw().
    target->fillRectangle({0, 0, 40, 20}, *brush);
    const draw::HResult lost = target->endDraw();
    EXPECT_EQ(lost, draw::hr::recreateTarget);
    // Of this frame's two fills only the red one reaches (30, 5). Had it been shown, the pixel
    // would read 0xFFFF0000; blue is left from the frame before.
    EXPECT_EQ(window.pixel(30, 5), 0xFF0000FFu) << "nothing of the failed frame is shown";

    // The paint's reaction: drop the thread's device, rebuild the resources, draw the next frame.
    ReleaseThreadRenderContext(rc);
    // The release also refills rc, and makeTarget() then takes its device from there.
    EXPECT_EQ(rc.useWarp, 1);
    target.reset();
    ASSERT_EQ(makeTarget(target), ok);
    // The old brush was created from the lost target, so it is made anew on the new one instead of
    // being recoloured.
    CreateSolidBrushOrThrow(brush, target.get(), {0, 1, 0, 1});
    target->beginDraw();
    target->fillRectangle({0, 0, 40, 20}, *brush);
    ASSERT_EQ(target->endDraw(), ok);
    EXPECT_EQ(window.pixel(30, 5), 0xFF00FF00u);
    ReleaseAllRenderContexts();
}

TEST(RenderDeviceLoss, PresentedChainIsRebuiltAndTheNextFramePresents) {
    ReleaseAllRenderContexts();
    draw::MemorySurface window({64, 32});
    RenderContext rc;
    ASSERT_EQ(GetThreadRenderContext(rc, 0), ok);
    draw::Ref<draw::PresentChain> chain;
    draw::Ref<draw::DeviceContext> dc;
    // Creates the context and the chain on the current device, then aims the context at the
    // chain's buffer. It is called again after the loss and overwrites the same references. A
    // failed ASSERT leaves only the lambda, not the test.
    auto build = [&] {
        ASSERT_EQ(rc.d2dDevice->createDeviceContext(dc), ok);
        ASSERT_EQ(rc.d2dDevice->createPresentChain(&window, chain), ok);
        draw::Ref<draw::Bitmap> buffer;
        ASSERT_EQ(chain->getBuffer(buffer), ok);
        dc->setTarget(buffer);
    };
    build();
    // A partial frame presents only its dirty rectangle.
    dc->beginDraw();
    // A full white frame gives the baseline against which the partial update is judged.
    dc->clear({1, 1, 1, 1});
    ASSERT_EQ(dc->endDraw(), ok);
    ASSERT_EQ(chain->present(), ok);
    dc->beginDraw();
    // The four numbers are edges, not a size: (10, 10) must turn red, while (20, 10) lies beyond
    // the right edge at 16 and must stay white.
    const draw::RectI dirty{8, 8, 16, 16};
    // The clip confines clear() to the rectangle that is presented, and aliased mode keeps its
    // edges hard.
    dc->pushAxisAlignedClip({8, 8, 16, 16}, draw::AntialiasMode::aliased);
    dc->clear({1, 0, 0, 1});
    dc->popAxisAlignedClip();
    ASSERT_EQ(dc->endDraw(), ok);
    ASSERT_EQ(chain->present({&dirty, 1}), ok);
    EXPECT_EQ(window.pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(window.pixel(20, 10), 0xFFFFFFFFu);
    ASSERT_EQ(window.lastDirty().size(), 1u);

    // Loss during a frame: the frame and the present fail with the loss code.
    dc->beginDraw();
    rc.d2dDevice->injectLoss(draw::hr::deviceReset);
    dc->clear({0, 0, 1, 1});
    const draw::HResult r = dc->endDraw();
    EXPECT_TRUE(draw::isDeviceLoss(r));
    EXPECT_EQ(chain->present(), draw::hr::deviceReset);
    // Still white from the first frame; blue here would mean that the failed frame had reached the
    // window.
    EXPECT_EQ(window.pixel(20, 10), 0xFFFFFFFFu);

    ReleaseThreadRenderContext(rc);
    // Checked first because build() dereferences the device.
    ASSERT_TRUE(rc.d2dDevice);
    build();
    dc->beginDraw();
    dc->clear({0, 0, 1, 1});
    ASSERT_EQ(dc->endDraw(), ok);
    ASSERT_EQ(chain->present(), ok);
    EXPECT_EQ(window.pixel(20, 10), 0xFF0000FFu);
    ReleaseAllRenderContexts();
}
