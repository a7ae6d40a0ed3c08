#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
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

namespace {

// A 16-bit, 8-bit or float mask of `size` placed at `origin`, its sample at (x, y) from value(x, y) on the
// 16-bit scale (8-bit masks take value / 257, floats value / 65535).
XImageMask testMask(__XPixelFormat format, __XSizeI size, __XTValue2DI origin,
                    const std::function<uint16_t(int64_t, int64_t)>& value) {
    const XImage image(size, format);
    for (int64_t y = 0; y < size.height; ++y)
        for (int64_t x = 0; x < size.width; ++x) {
            void* p = image.pixelAddress(x, y);
            const uint16_t v = value(x, y);
            if (format == XPixelFormats::Mask16)
                *static_cast<uint16_t*>(p) = v;
            else if (format == XPixelFormats::Mask8)
                *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v / 257);
            else
                *static_cast<float*>(p) = static_cast<float>(v) / 65535.0f;
        }
    return XImageMask(image, origin);
}

} // namespace

// A mask kept as row runs reads, over any columns and rows, what the mask itself reads: inside its runs,
// across their ends and the mask's edges, on rows with nothing above 0, and with a hole inside a run; and
// each row's run is the columns from its first to its last sample above 0.
TEST(RowSpanMask, ReadsAsTheMaskItWasMadeFrom) {
    auto shape = [](int64_t x, int64_t y) -> uint16_t {
        if (y == 3 || y == 11)
            return 0; // rows with no sample above 0
        if (y == 7 && x >= 9 && x < 12)
            return 0; // a hole inside the run
        const int64_t first = 2 + y % 5, last = 20 - y % 4;
        return x >= first && x <= last ? static_cast<uint16_t>(257 * (1 + (x * 7 + y * 13) % 255)) : 0;
    };
    struct Case {
        __XPixelFormat format;
        __XTValue2DI origin;
    } cases[] = {
        {XPixelFormats::Mask16, {0, 0}},
        {XPixelFormats::Mask16, {-5, 9}},
        {XPixelFormats::Mask8, {4, -2}},
        {XPixelFormats::MaskFloat, {3, 3}},
    };
    for (const Case& c : cases) {
        const XImageMask mask = testMask(c.format, {24, 14}, c.origin, shape);
        const RowSpanMask rows(mask);
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows.rect(), mask.rect());
        const MaskRowReader plain(mask, 0), spans(rows, 0);
        uint64_t kept = 0;
        for (int64_t y = 0; y < 14; ++y) {
            int64_t first = -1, last = -1;
            for (int64_t x = 0; x < 24; ++x)
                if (shape(x, y) >= (c.format == XPixelFormats::Mask8 ? 257 : 1)) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            kept += first < 0 ? 0 : static_cast<uint64_t>(last - first + 1);
            // The row's run in the image's columns: none on a row with nothing above 0.
            const std::array<int64_t, 2> run = rows.run(c.origin.y + y);
            if (first < 0)
                EXPECT_GE(run[0], run[1]) << "row " << y;
            else
                EXPECT_EQ(run, (std::array<int64_t, 2>{c.origin.x + first, c.origin.x + last + 1}))
                    << "row " << y;
        }
        for (const int64_t outside : {c.origin.y - 1, c.origin.y + 14}) {
            const std::array<int64_t, 2> run = rows.run(outside);
            EXPECT_GE(run[0], run[1]);
        }
        EXPECT_EQ(rows.sampleCount(), kept);
        for (int64_t y = c.origin.y - 2; y < c.origin.y + 16; ++y)
            for (int64_t x = c.origin.x - 3; x < c.origin.x + 26; x += 5)
                for (int64_t count : {1, 4, 13, 40}) {
                    std::vector<uint16_t> want(static_cast<size_t>(count), 1),
                        got(static_cast<size_t>(count), 2), through(static_cast<size_t>(count), 3);
                    plain.read(x, y, count, want.data());
                    rows.read(x, y, count, got.data());
                    spans.read(x, y, count, through.data());
                    ASSERT_EQ(got, want) << c.format << " row " << y << " from " << x << " for " << count;
                    ASSERT_EQ(through, want);
                }
        // Placed elsewhere, the same samples move with it.
        const RowSpanMask moved = rows.placedAt({c.origin.x + 10, c.origin.y - 4});
        EXPECT_EQ(moved.rect(), (__XRectI{c.origin.x + 10, c.origin.y - 4, 24, 14}));
        EXPECT_EQ(
            [&] {
                uint16_t v = 0;
                moved.read(c.origin.x + 15, c.origin.y - 2, 1, &v);
                return v;
            }(),
            plain.at(c.origin.x + 5, c.origin.y + 2));
    }
}

// A mask with no sample above 0 is kept as a mask that reads 0 (not as no mask, which reads full); an
// empty mask gives an empty one.
TEST(RowSpanMask, NothingAbove0IsStillAMask) {
    const RowSpanMask zero(
        testMask(XPixelFormats::Mask16, {8, 6}, {0, 0}, [](int64_t, int64_t) { return 0; }));
    ASSERT_FALSE(zero.isEmpty());
    EXPECT_EQ(zero.sampleCount(), 0u);
    uint16_t row[8];
    MaskRowReader(zero, 65535).read(0, 2, 8, row);
    EXPECT_EQ(std::count(row, row + 8, 0), 8);
    const RowSpanMask none{XImageMask()};
    EXPECT_TRUE(none.isEmpty());
    MaskRowReader(none, 65535).read(0, 2, 8, row);
    EXPECT_EQ(std::count(row, row + 8, 65535), 8);
}
