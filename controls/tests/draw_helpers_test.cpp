// Drawing helpers: the frame geometry at the DPI steps, arrows in every direction, the GDI shadow
// text, and a sheet of all of them compared with golden pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include "controls/dpi/DpiMetrics.h"
#include "controls/gallery/WindowPages.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/TextLayoutCache.h"
#include "windowsystem/draw/DrawTextFlags.h"

using namespace PECTRL;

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
        const SIZE size = ctrlgallery::DrawHelperSheetSize(dpi);
        ctrltest::Canvas canvas(static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy));
        EXPECT_TRUE(ctrlgallery::DrawHelperSheet(canvas.dc.get(), dpi));
        EXPECT_TRUE(canvas.matchesGolden("draw_helpers_" + std::to_string(dpi)));
    }
}
