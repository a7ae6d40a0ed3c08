// The portrait-size gauge's figure and value.
#include <gtest/gtest.h>

#include "editor/panels/PortraitFigure.h"

TEST(PortraitFigure, PlacementByFigureSize) {
    struct Case {
        float p;
        float headTop;      // y0
        float figureBottom; // leg end
    };
    // 60 x 60: p 0.5 gives d 30 and a figure of 113 > 48 = 0.8 m, 48 > d: head top at 30 - 24 = 6 and the
    // legs run past the bottom; p 0.1 gives d 6 and a figure of 23 < 48: the whole figure centred
    // (head top at 30 - 11.5 = 18.5); p 1 gives d 60 > 48: the head centred.
    const Case cases[] = {
        {0.5f, 6.0f, 6 + 30 + 2.5f + 44 + 36}, {0.1f, 18.5f, 18.5f + 23 - 0.5f}, {1.0f, 0.0f, 0}};
    for (const Case& c : cases) {
        const PortraitFigure f = LayoutPortraitFigure(60, 60, c.p);
        EXPECT_NEAR(f.headCentreY - f.headDiameter / 2, c.headTop, 1e-4) << c.p;
        EXPECT_NEAR(f.headCentreX, 30, 1e-6);
        if (c.figureBottom > 0) {
            EXPECT_NEAR(f.legs[0].y1, c.figureBottom, 1e-3) << c.p;
        }
        EXPECT_NEAR(f.bodyRight - f.bodyLeft, 1.1f * f.headDiameter, 1e-4);
        EXPECT_NEAR(f.arms[1].x1 - f.arms[1].x0, f.arms[1].y1 - f.arms[1].y0, 1e-4) << "45 degrees";
    }
    EXPECT_GT(LayoutPortraitFigure(60, 60, 0.5f).legs[0].y1, 60.0f) << "cut off at the bottom";
}

TEST(CPortraitSizeValue, ClampsAndReportsChanges) {
    CPortraitSizeValue v;
    EXPECT_TRUE(v.SetPortraitSize(0.3));
    EXPECT_FALSE(v.SetPortraitSize(0.3)) << "the same value twice draws once";
    EXPECT_TRUE(v.SetPortraitSize(2.0));
    EXPECT_DOUBLE_EQ(v.PortraitSize(), 1.0);
    EXPECT_TRUE(v.SetPortraitSize(0.0));
    EXPECT_DOUBLE_EQ(v.PortraitSize(), 0.05);
    EXPECT_FALSE(v.SetPortraitSize(-1));
}
