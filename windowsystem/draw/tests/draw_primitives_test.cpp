// The drawing primitives as pictures (golden PNGs at 96 and 144 DPI) and as
// pixel rules: clips, drawing-state blocks, primitive blend, layers, brushes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "windowsystem/draw/tests/draw_test_support.h"

using namespace draw;
using drawtest::Canvas;
using drawtest::channel;

namespace {

/// A small bitmap of four coloured quadrants (premultiplied BGRA).
Ref<Bitmap> quadrants(DeviceContext& dc, uint32_t size) {
    std::vector<uint8_t> px(size * size * 4);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t* p = &px[(y * size + x) * 4];
            const bool right = x >= size / 2, bottom = y >= size / 2;
            p[0] = bottom ? 200 : 20;          // B
            p[1] = right ? 180 : 40;           // G
            p[2] = right != bottom ? 220 : 30; // R
            p[3] = 255;
        }
    Ref<Bitmap> b;
    BitmapProperties props;
    EXPECT_EQ(dc.createBitmap({size, size}, px.data(), size * 4, props, b), hr::ok);
    return b;
}

/// Every primitive once, in a 240 x 160 scene at 96 DPI scaled by dpi / 96.
void drawScene(Canvas& c, float dpi) {
    DeviceContext& dc = *c.dc;
    const float s = dpi / 96.0f;
    dc.beginDraw();
    dc.clear({1, 1, 1, 1});
    dc.setTransform(Matrix3x2F::scale(s, s));
    auto dark = c.brush({0.1f, 0.15f, 0.3f, 1});
    auto red = c.brush({0.85f, 0.2f, 0.15f, 1});
    auto green = c.brush({0.2f, 0.6f, 0.3f, 0.8f});

    // Rectangles: filled, stroked 1 px aliased on pixel centres, rounded.
    dc.fillRectangle({8, 8, 48, 32}, *red);
    dc.setAntialiasMode(AntialiasMode::aliased);
    dc.drawRectangle({8.5f, 40.5f, 47.5f, 63.5f}, *dark, 1.0f);
    dc.setAntialiasMode(AntialiasMode::perPrimitive);
    dc.fillRoundedRectangle({{56, 8, 104, 32}, 6, 6}, *green);
    dc.drawRoundedRectangle({{56, 40, 104, 64}, 8, 4}, *dark, 2.0f);

    // Ellipses: filled, and a dashed round-capped outline.
    dc.fillEllipse({{132, 20}, 20, 12}, *dark);
    Ref<StrokeStyle> dashed;
    StrokeStyleProperties sp;
    sp.startCap = sp.endCap = sp.dashCap = CapStyle::round;
    sp.dashStyle = DashStyle::custom;
    const float dashes[] = {1.5f, 1.5f};
    c.factory->createStrokeStyle(sp, dashes, 2, dashed);
    dc.drawEllipse({{132, 52}, 20, 12}, *red, 3.0f, dashed.get());

    // Lines: round caps, and a dashed line.
    Ref<StrokeStyle> round;
    StrokeStyleProperties rp;
    rp.startCap = rp.endCap = CapStyle::round;
    c.factory->createStrokeStyle(rp, nullptr, 0, round);
    dc.drawLine({164, 12}, {228, 28}, *dark, 6.0f, round.get());
    Ref<StrokeStyle> dash;
    StrokeStyleProperties dp;
    dp.dashStyle = DashStyle::dash;
    c.factory->createStrokeStyle(dp, nullptr, 0, dash);
    dc.drawLine({164, 44}, {228, 44}, *red, 2.0f, dash.get());

    // A linear gradient.
    const GradientStop stops[] = {{0, {0.1f, 0.2f, 0.8f, 1}}, {1, {0.95f, 0.8f, 0.1f, 1}}};
    Ref<GradientStopCollection> sc;
    dc.createGradientStopCollection(stops, 2, ExtendMode::clamp, sc);
    Ref<LinearGradientBrush> gradient;
    dc.createLinearGradientBrush({8, 0}, {104, 0}, sc, gradient);
    dc.fillRectangle({8, 72, 104, 88}, *gradient);

    // A tiling bitmap brush moved by its transform.
    Ref<Bitmap> tile = quadrants(dc, 8);
    Ref<BitmapBrush> tiles;
    BitmapBrushProperties bp;
    bp.extendModeX = bp.extendModeY = ExtendMode::wrap;
    bp.interpolationMode = BitmapInterpolationMode::nearestNeighbor;
    dc.createBitmapBrush(tile, tiles, bp);
    tiles->setTransform(Matrix3x2F::translation(3, 2));
    dc.fillRectangle({112, 72, 160, 104}, *tiles);

    // A path: a triangle and an arc, filled and outlined.
    Ref<PathGeometry> path;
    c.factory->createPathGeometry(path);
    std::unique_ptr<GeometrySink> sink;
    path->open(sink);
    sink->beginFigure({168, 104}, FigureBegin::filled);
    sink->addLine({200, 64});
    sink->addArc({{232, 104}, {20, 20}, 0, SweepDirection::clockwise, ArcSize::small});
    sink->endFigure(FigureEnd::closed);
    sink->close();
    dc.fillGeometry(*path, *green);
    dc.drawGeometry(*path, *dark, 1.5f);

    // A clipped circle and a half-transparent layer.
    dc.pushAxisAlignedClip({8, 96, 40, 120}, AntialiasMode::aliased);
    dc.fillEllipse({{40, 120}, 24, 24}, *red);
    dc.popAxisAlignedClip();
    LayerParameters layer;
    layer.opacity = 0.5f;
    dc.pushLayer(layer);
    dc.fillRectangle({48, 96, 96, 120}, *dark);
    dc.fillRectangle({72, 108, 104, 128}, *red);
    dc.popLayer();

    // Bitmaps drawn enlarged: nearest, linear, cubic.
    const RectF at[3] = {{8, 128, 40, 152}, {48, 128, 80, 152}, {88, 128, 120, 152}};
    dc.drawBitmap(*tile, &at[0], 1.0f, InterpolationMode::nearestNeighbor);
    dc.drawBitmap(*tile, &at[1], 1.0f, InterpolationMode::linear);
    dc.drawBitmap(*tile, &at[2], 0.6f, InterpolationMode::highQualityCubic);
    ASSERT_EQ(dc.endDraw(), hr::ok);
}

} // namespace

TEST(DrawPrimitivesGolden, SceneAt96And144Dpi) {
    for (const float dpi : {96.0f, 144.0f}) {
        const float s = dpi / 96.0f;
        Canvas c(static_cast<uint32_t>(240 * s), static_cast<uint32_t>(160 * s));
        drawScene(c, dpi);
        EXPECT_TRUE(c.matchesGolden("primitives_" + std::to_string(static_cast<int>(dpi))));
    }
}
