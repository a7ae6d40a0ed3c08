// Drawing helpers: the frame geometry at the DPI steps, arrows in every direction, the GDI shadow
// text, and a sheet of all of them compared with golden pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include "controls/dpi/DpiMetrics.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/TextLayoutCache.h"
#include "platform/draw/DrawTextFlags.h"

using namespace PECTRL;

namespace {

DRAW_HELPER_CONTEXT at(UINT dpi) {
    return {dpi, dpi, &GetDefaultThemeColors()};
}

// Draws every helper once, laid out for a DPI, into a canvas of the scaled sheet size.
void drawSheet(ctrltest::Canvas& canvas, UINT dpi) {
    const float k = dpi / 96.0f;
    draw::DeviceContext* dc = canvas.dc.get();
    const THEME_COLORS& theme = GetDefaultThemeColors();
    dc->beginDraw();
    dc->clear(theme[20]);
    DrawPanelFrameLines(at(dpi), dc, static_cast<int>(200 * k), static_cast<int>(120 * k), 19, 25);
    draw::RectF inner;
    DrawFrameLines(&inner, at(dpi), dc, {10 * k, 14 * k, 90 * k, 44 * k}, 0);
    DrawFrameLines(&inner, at(dpi), dc, {100 * k, 14 * k, 190 * k, 44 * k}, 1);
    for (int d = 0; d < 4; ++d)
        DrawArrow(dc, theme[41], {(14 + 22 * d) * k, 54 * k, (26 + 22 * d) * k, 66 * k}, d);
    TextLayoutCache cache;
    cache.Init(1);
    const draw::RectF textRect{100 * k, 50 * k, 190 * k, 70 * k};
    DrawTextScaledColored(&cache, dc, u"&Shadow", 3, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, &textRect,
                          &theme[42], GetDpiMetrics(dpi, dpi), &theme, 0);
    draw::Ref<draw::GdiDc> gdi;
    ASSERT_EQ(dc->getGdiDc(gdi), draw::hr::ok);
    gdi->selectFont(GetDpiMetrics(dpi, dpi)->fonts[5]);
    const RECT r{static_cast<LONG>(12 * k), static_cast<LONG>(80 * k), static_cast<LONG>(190 * k),
                 static_cast<LONG>(110 * k)};
    DrawShadowTextGdi(gdi.get(), u"GDI text with a shadow", r, DT_SINGLELINE | DT_VCENTER, theme.ColorRef(41),
                      &theme, dpi);
    dc->releaseGdiDc();
    EXPECT_EQ(dc->endDraw(), draw::hr::ok);
}

} // namespace

TEST(DrawFrameLines, InnerRectangleAtTheDpiSteps) {
    struct Case {
        UINT xDpi, yDpi;
        draw::RectF rect;
        draw::RectF inner;
    };
    const Case cases[] = {
        {96, 96, {0, 0, 24, 12}, {1, 1, 22, 10}},
        {144, 144, {0, 0, 36, 18}, {2, 2, 32, 14}},
        {192, 96, {10, 10, 58, 22}, {12, 11, 54, 20}},
        {120, 120, {0, 0, 30, 15}, {1, 1, 28, 13}},
    };
    for (const Case& k : cases) {
        draw::RectF inner;
        DrawFrameLines(&inner, {k.xDpi, k.yDpi, nullptr}, nullptr, k.rect, 0);
        EXPECT_EQ(inner, k.inner) << k.xDpi << "x" << k.yDpi;
    }
    RECT widths{};
    GetDpiLineWidths({144, 192, nullptr}, &widths);
    EXPECT_EQ(widths, (RECT{2, 2, 4, 4}));
    GetDpiLineWidths({96, 96, nullptr}, &widths);
    EXPECT_EQ(widths, (RECT{1, 1, 2, 2}));
}

TEST(FillArrowTriangle, PointsInItsDirectionAndSkipsNonsense) {
    // Each arrow fills its tip's side of the box: the pixel near the tip is covered, the pixel near
    // the opposite corner is not.
    struct Case {
        int direction;
        int tipX, tipY, emptyX, emptyY;
    };
    const Case cases[] = {
        {ARROW_LEFT, 2, 10, 2, 1},
        {ARROW_RIGHT, 17, 10, 17, 1},
        {ARROW_UP, 10, 2, 1, 2},
        {ARROW_DOWN, 10, 17, 1, 17},
    };
    for (const Case& k : cases) {
        ctrltest::Canvas canvas(20, 20);
        canvas.dc->beginDraw();
        DrawArrow(canvas.dc.get(), {1, 1, 1, 1}, {0, 0, 20, 20}, k.direction);
        canvas.dc->endDraw();
        EXPECT_GT(canvas.pixel(k.tipX, k.tipY) >> 24, 200u) << k.direction;
        EXPECT_EQ(canvas.pixel(k.emptyX, k.emptyY) >> 24, 0u) << k.direction;
    }
    for (int bad : {4, -1}) {
        ctrltest::Canvas canvas(20, 20);
        canvas.dc->beginDraw();
        DrawArrow(canvas.dc.get(), {1, 1, 1, 1}, {0, 0, 20, 20}, bad);
        DrawArrow(canvas.dc.get(), {1, 1, 1, 1}, {5, 5, 5, 15}, ARROW_UP); // no width
        canvas.dc->endDraw();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(canvas.pixel(x, y), 0u) << bad;
    }
}

TEST(DrawHelpers, SheetAt100And150Percent) {
    for (UINT dpi : {96u, 144u}) {
        const auto k = dpi / 96.0f;
        ctrltest::Canvas canvas(static_cast<uint32_t>(200 * k), static_cast<uint32_t>(120 * k));
        drawSheet(canvas, dpi);
        EXPECT_TRUE(canvas.matchesGolden("draw_helpers_" + std::to_string(dpi)));
    }
}
