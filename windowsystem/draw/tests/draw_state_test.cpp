// Drawing rules as pixel tables: clips and their nesting, drawing-state
// blocks, primitive blend, layers with opacity brushes, frame errors, bitmap
// targets, window targets and the presented chain, and the built-in effects
// (colour management and scale) with a registered kernel of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "windowsystem/draw/ColorContext.h"
#include "windowsystem/draw/WindowTarget.h"
#include "windowsystem/draw/detail/ColorTransforms.h"
#include "windowsystem/draw/tests/draw_test_support.h"

using namespace draw;
using drawtest::Canvas;
using drawtest::channel;

// Draws small scenes and reads single pixels back as premultiplied 0xAARRGGBB values. Every scene
// runs between beginDraw and endDraw, and pixels are read only after endDraw has reported success.
// State set on a context, such as the transform or blend mode, outlives the frame, so the order of
// statements matters within a test. The window test reads the surface the target presents to,
// while the effect tests link bitmaps and effects into a chain and draw only the output of its
// last effect.
TEST(DrawState, ClipsNestAndSnap) {
    Canvas c(20, 20);
    auto red = c.brush({1, 0, 0, 1});
    c.dc->beginDraw();
    c.dc->clear({1, 1, 1, 1});
    // Fractional edges go to the nearest whole pixel: 2.4 to 2, 2.6 to 3, 12.6 to 13 and 12.4 to
    // 12, which makes the outer clip (2, 3) - (13, 12).
    c.dc->pushAxisAlignedClip({2.4f, 2.6f, 12.6f, 12.4f}, AntialiasMode::aliased);
    c.dc->pushAxisAlignedClip({6, 6, 30, 30}, AntialiasMode::aliased);
    // The fill covers the whole canvas, so the clips alone decide which pixels turn red.
    c.dc->fillRectangle({0, 0, 20, 20}, *red);
    c.dc->popAxisAlignedClip();
    c.dc->popAxisAlignedClip();
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    // The inner clip meets the outer one, snapped to whole pixels: (6, 6) - (13, 12).
    struct Case {
        int x, y;
        bool red;
    };
    // (6, 6) and (12, 11) are the first and last pixels inside; x = 13 and y = 12 are already
    // outside, as right and bottom edges are exclusive. (2, 3) lies in the outer clip only and
    // shows that a nested clip intersects instead of replacing.
    const Case cases[] = {{6, 6, true},   {12, 11, true}, {5, 6, false},
                          {13, 6, false}, {6, 12, false}, {2, 3, false}};
    for (const Case& k : cases)
        EXPECT_EQ(c.pixel(k.x, k.y) == 0xFFFF0000u, k.red) << k.x << "," << k.y;
    // Clips follow the transform: a scale doubles the clipped area.
    Canvas s(20, 20);
    s.dc->beginDraw();
    s.dc->setTransform(Matrix3x2F::scale(2, 2));
    s.dc->pushAxisAlignedClip({1, 1, 3, 3}, AntialiasMode::aliased);
    // The clip keeps the transform of the moment it was pushed. Going back to identity must not
    // shrink it from (2, 2) - (6, 6) to (1, 1) - (3, 3).
    s.dc->setTransform(Matrix3x2F::identity());
    // A clear obeys the clip as well, so (6, 6) keeps the zero of the fresh bitmap.
    s.dc->clear({0, 0, 1, 1});
    s.dc->popAxisAlignedClip();
    ASSERT_EQ(s.dc->endDraw(), hr::ok);
    EXPECT_EQ(s.pixel(2, 2), 0xFF0000FFu);
    EXPECT_EQ(s.pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(s.pixel(6, 6), 0u);
}

TEST(DrawState, StateBlocksPrimitiveBlendAndFrameErrors) {
    Canvas c(10, 10);
    Ref<DrawingStateBlock> block;
    ASSERT_EQ(c.factory->createDrawingStateBlock(nullptr, nullptr, block), hr::ok);
    c.dc->setTransform(Matrix3x2F::translation(4, 0));
    c.dc->setAntialiasMode(AntialiasMode::aliased);
    // The save comes before the changes to transform and blend mode, so the restore has to undo
    // both. The blend mode was not set before the save, which makes sourceOver the context's
    // initial value.
    c.dc->saveDrawingState(*block);
    c.dc->setTransform(Matrix3x2F::identity());
    c.dc->setPrimitiveBlend(PrimitiveBlend::copy);
    c.dc->restoreDrawingState(*block);
    EXPECT_EQ(c.dc->transform(), Matrix3x2F::translation(4, 0));
    EXPECT_EQ(c.dc->primitiveBlend(), PrimitiveBlend::sourceOver);
    EXPECT_EQ(c.dc->antialiasMode(), AntialiasMode::aliased);

    // Copy blend replaces, source-over blends.
    auto half = c.brush({0, 0, 1, 0.5f});
    // The restored translation would move both fills 4 pixels to the right and spoil the probes at
    // x = 2 and x = 7.
    c.dc->setTransform(Matrix3x2F::identity());
    c.dc->beginDraw();
    c.dc->clear({1, 0, 0, 1});
    c.dc->fillRectangle({0, 0, 5, 10}, *half);
    c.dc->setPrimitiveBlend(PrimitiveBlend::copy);
    c.dc->fillRectangle({5, 0, 10, 10}, *half);
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    // Source-over on opaque red: alpha is 0.5 + 1 * 0.5 = 1, and red and blue are 127.5 each,
    // hence the tolerance of 1 for rounding either way. Copy stores the brush premultiplied, so
    // alpha and blue are both about 128 and no red is left.
    const uint32_t over = c.pixel(2, 2), copied = c.pixel(7, 7);
    EXPECT_EQ(channel(over, 24), 255);
    EXPECT_NEAR(channel(over, 16), 128, 1);
    EXPECT_NEAR(channel(over, 0), 128, 1);
    EXPECT_NEAR(channel(copied, 24), 128, 1);
    EXPECT_EQ(channel(copied, 16), 0);
    EXPECT_NEAR(channel(copied, 0), 128, 1);

    // Drawing outside a frame and unbalanced clips are reported at the end of the frame.
    c.dc->fillRectangle({0, 0, 1, 1}, *half);
    // The error of the stray fill must survive this beginDraw, because the fill itself returns
    // nothing and the next endDraw is where it shows.
    c.dc->beginDraw();
    EXPECT_EQ(c.dc->endDraw(), hr::wrongState);
    c.dc->beginDraw();
    // This clip is left on the stack on purpose. The end of the frame must report it and also drop
    // it, or the empty frame that follows would fail too.
    c.dc->pushAxisAlignedClip({0, 0, 5, 5}, AntialiasMode::aliased);
    EXPECT_EQ(c.dc->endDraw(), hr::wrongState);
    c.dc->beginDraw();
    EXPECT_EQ(c.dc->endDraw(), hr::ok) << "the next frame starts clean";
    // An injected result comes back once.
    c.dc->injectEndDrawResult(hr::recreateTarget);
    c.dc->beginDraw();
    EXPECT_EQ(c.dc->endDraw(), hr::recreateTarget);
    c.dc->beginDraw();
    EXPECT_EQ(c.dc->endDraw(), hr::ok);
}

TEST(DrawState, LayerWithAnAlphaMaskAndCompatibleTarget) {
    Canvas c(16, 16);
    // An A8 mask: left half opaque, right half transparent.
    std::vector<uint8_t> mask(16 * 16);
    // One byte per pixel with no padding, so the row pitch given to createBitmap is 16.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            mask[y * 16 + x] = x < 8 ? 255 : 0;
    Ref<Bitmap> maskBitmap;
    BitmapProperties p;
    p.format = PixelFormat::a8;
    p.alphaMode = AlphaMode::straight;
    ASSERT_EQ(c.dc->createBitmap({16, 16}, mask.data(), 16, p, maskBitmap), hr::ok);
    Ref<BitmapBrush> maskBrush;
    ASSERT_EQ(c.dc->createBitmapBrush(maskBitmap, maskBrush), hr::ok);
    // Draw through the layer into a compatible target, then the target's bitmap into the canvas.
    Ref<DeviceContext> layerTarget;
    // The compatible target is a context of its own, with its own bitmap and its own frame. The
    // green brush made by the canvas's context is used on it directly.
    ASSERT_EQ(c.dc->createCompatibleRenderTarget({16, 16}, layerTarget), hr::ok);
    auto green = c.brush({0, 1, 0, 1});
    layerTarget->beginDraw();
    // The target starts transparent, so where the mask is 0 nothing covers the black of the canvas
    // later on.
    layerTarget->clear();
    LayerParameters lp;
    lp.opacityBrush = maskBrush;
    // The fill between push and pop is weighted by the mask's alpha: full green at 255, nothing at
    // 0.
    layerTarget->pushLayer(lp);
    layerTarget->fillRectangle({0, 0, 16, 16}, *green);
    layerTarget->popLayer();
    // This frame has to end before the canvas draws the target's bitmap, so that the bitmap holds
    // the finished layer.
    ASSERT_EQ(layerTarget->endDraw(), hr::ok);
    c.dc->beginDraw();
    c.dc->clear({0, 0, 0, 1});
    c.dc->drawBitmap(*layerTarget->target(), nullptr, 1.0f, InterpolationMode::nearestNeighbor);
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    // x = 3 lies in the opaque half of the mask and x = 12 in the transparent half, where the
    // black clear shows through.
    EXPECT_EQ(c.pixel(3, 8), 0xFF00FF00u);
    EXPECT_EQ(c.pixel(12, 8), 0xFF000000u);
}

TEST(DrawTargets, WindowTargetPresentsAndKeepsItsContents) {
    // The target gets a plain pointer to this surface. Declared first, the surface is destroyed
    // last and outlives the target.
    MemorySurface window({30, 20});
    Ref<Factory> factory = Factory::create();
    Ref<WindowRenderTarget> target;
    ASSERT_EQ(factory->createWindowRenderTarget(&window, {}, target), hr::ok);
    EXPECT_EQ(target->targetPixelSize(), (SizeU{30, 20}));
    Ref<SolidColorBrush> brush;
    target->createSolidColorBrush({1, 0, 0, 1}, brush);
    target->beginDraw();
    target->fillRectangle({0, 0, 30, 20}, *brush);
    ASSERT_EQ(target->endDraw(), hr::ok);
    EXPECT_EQ(window.presentCount(), 1u);
    // A partial frame: the rest of the back buffer keeps the previous frame.
    brush->setColor({0, 0, 1, 1});
    target->beginDraw();
    // The fill asks for the full width but the clip stops it at x = 10, so x = 25 must still show
    // the red of the first frame.
    target->pushAxisAlignedClip({0, 0, 10, 20}, AntialiasMode::aliased);
    target->fillRectangle({0, 0, 30, 20}, *brush);
    target->popAxisAlignedClip();
    ASSERT_EQ(target->endDraw(), hr::ok);
    EXPECT_EQ(window.pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(window.pixel(25, 5), 0xFFFF0000u);
    // Resizing keeps what overlaps.
    window.resize({40, 20});
    ASSERT_EQ(target->resize({40, 20}), hr::ok);
    // An empty frame presents the kept contents to the resized window. Red still ends at x = 30,
    // and the new strip from there to x = 39 reads 0.
    target->beginDraw();
    ASSERT_EQ(target->endDraw(), hr::ok);
    EXPECT_EQ(window.pixel(25, 5), 0xFFFF0000u);
    EXPECT_EQ(window.pixel(35, 5), 0u);
    EXPECT_EQ(target->resize({0, 5}), hr::invalidArg);
}

namespace {

/// A registered effect of the test's own: one kernel that inverts the colour channels of float rows.
struct InvertEffect : public EffectImpl, public DrawTransform {
    // The two ids differ in their last byte only, 11 against 12, which is enough to keep effect
    // and kernel apart.
    static constexpr ClassId id{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    static constexpr ClassId shader{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 12}};
    // Colours are premultiplied, so the inverse is alpha minus colour, not 1 minus colour. With
    // alpha 0.5, a channel of 0.5 becomes 0 and one of 0 becomes 0.5, so no channel exceeds alpha.
    // Each pixel takes four floats, and alpha is copied.
    static void run(const KernelInput&, const KernelRun& r) {
        const auto* in = static_cast<const float*>(r.in);
        auto* out = static_cast<float*>(r.out);
        for (uint32_t i = 0; i < r.count; ++i) {
            for (int c = 0; c < 3; ++c)
                out[4 * i + c] = in[4 * i + 3] - in[4 * i + c];
            out[4 * i + 3] = in[4 * i + 3];
        }
    }
    // Only float rows get a step, since run reads and writes floats. Other formats get an empty
    // step.
    static KernelStep select(const KernelInput&, KernelFormat f) {
        if (f == KernelFormat::rgbaFloat)
            return {run, f, false};
        return {};
    }
    static inline const PixelKernel kernel{"Invert", select};
    HResult Initialize(EffectContext* context, TransformGraph* graph) override {
        context->LoadPixelShader(shader, &kernel);
        return graph->SetSingleTransformNode(this);
    }
    HResult PrepareForRender(ChangeType) override { return hr::ok; }
    HResult SetGraph(TransformGraph*) override { return hr::notImpl; }
    uint32_t GetInputCount() const override { return 1; }
    // Each output pixel depends only on the input pixel at the same place, so rectangles pass
    // through unchanged. Writing one input rectangle is enough because GetInputCount returns 1.
    HResult MapOutputRectToInputRects(const RectI* o, RectI* i, uint32_t) const override {
        *i = *o;
        return hr::ok;
    }
    HResult MapInputRectsToOutputRect(const RectI* i, const RectI*, uint32_t, RectI* o, RectI* oo) override {
        *o = *oo = *i;
        return hr::ok;
    }
    HResult MapInvalidRect(uint32_t, RectI in, RectI* out) const override {
        *out = in;
        return hr::ok;
    }
    HResult SetDrawInfo(DrawInfo* info) override { return info->SetPixelShader(shader); }
    static HResult create(Ref<EffectImpl>& e) {
        e = std::make_shared<InvertEffect>();
        return hr::ok;
    }
};

} // namespace

TEST(DrawEffects, RegisteredKernelColourManagementAndScale) {
    Canvas c(8, 4);
    const std::string xml =
        "<?xml version='1.0'?><Effect><Property name='DisplayName' type='string' value='Invert'/>"
        "<Inputs><Input name='source'/></Inputs></Effect>";
    EXPECT_EQ(
        c.factory->registerEffectFromString(InvertEffect::id, "<Effect/>", nullptr, 0, InvertEffect::create),
        hr::invalidArg);
    // The refused registration above must leave the id free, or this one with the same id would
    // fail.
    ASSERT_EQ(c.factory->registerEffectFromString(InvertEffect::id, xml, nullptr, 0, InvertEffect::create),
              hr::ok);
    Ref<Effect> invert, cm, scale;
    ASSERT_EQ(c.dc->createEffect(InvertEffect::id, invert), hr::ok);
    ASSERT_EQ(c.dc->createEffect(effectIds::colorManagement, cm), hr::ok);
    ASSERT_EQ(c.dc->createEffect(effectIds::scale, scale), hr::ok);
    // A 2 x 1 source: red and grey.
    const uint8_t px[8] = {0, 0, 200, 255, 100, 100, 100, 255};
    Ref<Bitmap> src;
    // Bytes are in B, G, R, A order, so the first pixel is red 200 and the second grey 100, both
    // opaque. The row pitch is 2 * 4 = 8.
    ASSERT_EQ(c.dc->createBitmap({2, 1}, px, 8, {}, src), hr::ok);
    // The chain runs bitmap, invert, colour management, scale. Only the last output is drawn, and
    // it pulls in the others.
    invert->setInput(0, src);
    cm->setInputEffect(0, invert);
    scale->setInputEffect(0, cm);
    // A factor of 4 turns the 2 x 1 source into 8 x 4, exactly the canvas. The refused zero factor
    // on the next line must leave this value in place, as the pixel checks rely on it.
    EXPECT_EQ(scale->setValue(scaleProp::scale, PointF{4, 4}), hr::ok);
    EXPECT_EQ(scale->setValue(scaleProp::scale, PointF{0, 4}), hr::invalidArg);
    scale->setValue(scaleProp::interpolationMode, 0u);
    // Same contexts on both sides: no conversion.
    cm->setColorContext(colorManagementProp::sourceColorContext, ColorContext::srgb());
    cm->setColorContext(colorManagementProp::destinationColorContext, ColorContext::srgb());
    c.dc->beginDraw();
    c.dc->drawImage(*scale->output(), nullptr, nullptr, InterpolationMode::nearestNeighbor,
                    CompositeMode::sourceCopy);
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    // 255 - 200 = 55 = 0x37 for red, and 255 - 0 = 0xFF for green and blue.
    EXPECT_EQ(c.pixel(0, 0), 0xFF37FFFFu); // inverted red
    EXPECT_EQ(c.pixel(3, 3), 0xFF37FFFFu);
    // 255 - 100 = 155 = 0x9B in each channel.
    EXPECT_EQ(c.pixel(4, 0), 0xFF9B9B9Bu); // inverted grey, the second source pixel from x = 4
    // The transform of a profile pair is made once and reused.
    Ref<ColorContext> working;
    ASSERT_EQ(ColorContext::fromColorSpace(XColorSpace::workingSpace(), working), hr::ok);
    cm->setColorContext(colorManagementProp::sourceColorContext, working);
    c.dc->beginDraw();
    c.dc->drawImage(*scale->output());
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    // The count is taken after one frame with the new source profile, so whatever that frame had
    // to make is included and the next frame must add nothing. Comparing two readings keeps the
    // check independent of transforms made earlier.
    const uint32_t made = detail::colorTransformCount();
    c.dc->beginDraw();
    c.dc->drawImage(*scale->output());
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    EXPECT_EQ(detail::colorTransformCount(), made);
    // An effect without input draws nothing and succeeds.
    invert->setInput(0, nullptr);
    // The missing input is at the head of the chain, so colour management and scale must cope with
    // an empty image as well.
    c.dc->beginDraw();
    c.dc->drawImage(*scale->output());
    EXPECT_EQ(c.dc->endDraw(), hr::ok);
}

TEST(DrawEffects, ScaledImageMatchesAPlainNearestUpscale) {
    // Drawing a bitmap through scale 3 with an offset equals copying each source pixel into a 3 x 3 block.
    Canvas c(40, 30);
    std::vector<uint8_t> px(10 * 8 * 4);
    // Colour bytes step by 37 and wrap at 256, for example byte 8 is 296 - 256 = 40, so
    // neighbouring pixels differ and a shifted sample is noticed. Alpha stays 255, which keeps
    // every colour valid as premultiplied.
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 37);
    Ref<Bitmap> src;
    ASSERT_EQ(c.dc->createBitmap({10, 8}, px.data(), 40, {}, src), hr::ok);
    Ref<Effect> scale;
    c.dc->createEffect(effectIds::scale, scale);
    scale->setInput(0, src);
    scale->setValue(scaleProp::scale, PointF{3, 3});
    scale->setValue(scaleProp::interpolationMode, 0u);
    // The 30 x 24 result covers (5, 2) - (35, 26) and leaves a margin on all four sides, where the
    // cleared 0 must remain.
    const PointF at{5, 2};
    c.dc->beginDraw();
    c.dc->clear();
    c.dc->drawImage(*scale->output(), &at, nullptr, InterpolationMode::nearestNeighbor);
    ASSERT_EQ(c.dc->endDraw(), hr::ok);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // For example x = 12 gives (12 - 5) / 3 = 2, the third source column. Division
            // truncates toward zero, so x = 3 and x = 4 also give 0; that is why the test below
            // checks x and y and not just sx and sy.
            const int sx = (x - 5) / 3, sy = (y - 2) / 3;
            uint32_t want = 0;
            if (x >= 5 && y >= 2 && sx < 10 && sy < 8)
                std::memcpy(&want, &px[(sy * 10 + sx) * 4], 4);
            ASSERT_EQ(c.pixel(x, y), want) << x << "," << y;
        }
}
