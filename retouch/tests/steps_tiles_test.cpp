#include <gtest/gtest.h>

#include <cmath>

#include "retouch/steps/RetouchTiles.h"

namespace {

struct GridCase {
    int64_t edge, width, height;
    int64_t tileW, tileH;
    size_t rows, cols;
    __XRectI last;
};

TEST(RetouchTiles, GridTable) {
    const GridCase cases[] = {
        // A narrow image: tiles span the short side and keep the area near edge squared.
        {512, 300, 5000, 300, 873, 6, 1, {0, 4365, 300, 635}},
        {512, 5000, 300, 873, 300, 1, 6, {4365, 0, 635, 300}},
        {512, 1200, 1000, 512, 512, 2, 3, {1024, 512, 176, 488}},
        {512, 512, 512, 512, 512, 1, 1, {0, 0, 512, 512}},     // not larger than one tile
        {512, 400, 600, 400, 600, 1, 1, {0, 0, 400, 600}},     // area below one tile
        {0, 7000, 9000, 7000, 9000, 1, 1, {0, 0, 7000, 9000}}, // edge 0: one tile
        {4, 3, 100, 3, 5, 20, 1, {0, 95, 3, 5}},
    };
    for (const GridCase& c : cases) {
        const auto tiles = makeTileRects(c.edge, c.width, c.height);
        ASSERT_EQ(tiles.size(), c.rows * c.cols) << c.width << "x" << c.height;
        EXPECT_EQ(tiles[0], (__XRectI{0, 0, c.tileW, c.tileH}));
        EXPECT_EQ(tiles.back(), c.last);
        int64_t area = 0;
        for (const auto& t : tiles)
            area += t.width * t.height;
        EXPECT_EQ(area, c.width * c.height);
        if (c.cols > 1) {
            EXPECT_EQ(tiles[1].x, c.tileW); // row by row, left to right
        }
    }
    EXPECT_TRUE(makeTileRects(512, 0, 10).empty());
}

TEST(RetouchTiles, EdgeFollowsFreeMemory) {
    const double GiB = 1073741824.0;
    // Smoothing: 6 bytes per pixel and 12 buffers.
    EXPECT_EQ(tileEdgeForFreeBytes(GiB, 6, 12), 2624);
    EXPECT_EQ(tileEdgeForFreeBytes(8 * GiB, 6, 12), 7420);
    // Red/yellow: 8 buffers.
    EXPECT_EQ(tileEdgeForFreeBytes(GiB, 6, 8),
              static_cast<int64_t>(std::round(std::sqrt(GiB * 0.5 / 9 / 6))));
    EXPECT_EQ(tileEdgeForFreeBytes(0, 6, 12), 512);
    EXPECT_EQ(tileEdgeForFreeBytes(-5, 6, 12), 512);
    EXPECT_EQ(tileEdgeForFreeBytes(1e6, 6, 12), 512);
    EXPECT_GE(computeTileEdge(6, 12, 0), 512);
}

TEST(RetouchTiles, RotateVector) {
    const __XTValue2DF v = rotateVector({5, 0}, -30);
    EXPECT_NEAR(v.x, 4.330127, 1e-6);
    EXPECT_NEAR(v.y, -2.5, 1e-12);
    EXPECT_EQ(rotateVector({0, 0}, 45), (__XTValue2DF{0, 0}));
    EXPECT_EQ(rotateVector({5, 0}, 90), (__XTValue2DF{0, 5})); // snapped onto the axis
    EXPECT_EQ(rotateVector({0, 3}, 90), (__XTValue2DF{-3, 0}));
}

TEST(RetouchTiles, ProgressUpdaterCapsAndCancels) {
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    int calls = 0;
    XProgressUpdater u{0, 3,
                       [&](uint64_t d, uint64_t t) {
                           reports.push_back({d, t});
                       },
                       [&] { return ++calls >= 4; }};
    EXPECT_TRUE(u.step());
    EXPECT_TRUE(u.reach(10));
    EXPECT_EQ(u.count, 3u);
    EXPECT_TRUE(u.step());
    EXPECT_EQ(u.count, 3u);
    EXPECT_FALSE(u.step()); // the fourth cancel test says stop
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (std::pair<uint64_t, uint64_t>{1, 3}));
    XProgressUpdater quiet{0, 2, {}, {}};
    EXPECT_TRUE(quiet.step());
}

} // namespace
