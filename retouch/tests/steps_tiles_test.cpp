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

// The runs' samples are kept coded in blocks, and read back exactly: rows of one value, of small and of
// larger steps, of steps that change by little or by more, of jumps as large as 0 to 65535 and of every
// kind mixed, with runs shorter than a block, of a block and one sample more or less, and of several
// blocks, read from any column for any count. A soft mask takes well under the bytes of its samples.
TEST(RowSpanMask, CodedRunsReadBackExactly) {
    constexpr int64_t kWidth = 300;
    // Row y: its run's columns and its samples.
    struct Row {
        int64_t first, last;
        std::function<uint16_t(int64_t)> value;
    };
    const std::vector<Row> rows = {
        {0, 299, [](int64_t) { return uint16_t(65535); }},
        {5, 5, [](int64_t) { return uint16_t(17); }},
        {10, 72,
         [](int64_t x) { return static_cast<uint16_t>(30000 + 3 * (x % 9 < 5 ? x % 9 : 9 - x % 9)); }},
        {0, 299, [](int64_t x) { return static_cast<uint16_t>(60000 - 8 * x); }},
        {0, 299, [](int64_t x) { return static_cast<uint16_t>(1000 + x * x / 4); }},
        {2, 37, [](int64_t x) { return static_cast<uint16_t>(50 * x * x - 90 * x + 7); }},
        {0, 299, [](int64_t x) { return static_cast<uint16_t>(40000 + 3 * x * x / 5 - 170 * x); }},
        {3, 66, [](int64_t x) { return static_cast<uint16_t>(1000 + 7 * x); }},
        {64, 128, [](int64_t x) { return static_cast<uint16_t>(40000 - 127 * x); }},
        {1, 298, [](int64_t x) { return static_cast<uint16_t>(x % 2 ? 65535 : 1); }},
        {20, 280,
         [](int64_t x) {
             // Smooth, then a cut to 0 inside the run, then large steps.
             if (x < 120)
                 return static_cast<uint16_t>(20000 + 3 * x);
             if (x < 150)
                 return uint16_t(0);
             return static_cast<uint16_t>(x < 200 ? 65535 - 128 * (x - 150) : 65535 - 129 * (x - 200));
         }},
        {0, 299,
         [](int64_t x) { return static_cast<uint16_t>(1 + std::lround(32767 * (1 + std::sin(x * 0.02)))); }},
    };
    auto shape = [&](int64_t x, int64_t y) -> uint16_t {
        const Row& row = rows[static_cast<size_t>(y)];
        return x >= row.first && x <= row.last ? row.value(x) : 0;
    };
    const XImageMask mask =
        testMask(XPixelFormats::Mask16, {kWidth, static_cast<int64_t>(rows.size())}, {7, -3}, shape);
    const RowSpanMask kept(mask);
    ASSERT_FALSE(kept.isEmpty());
    const MaskRowReader plain(mask, 0);
    for (int64_t y = -3; y < static_cast<int64_t>(rows.size()) - 3; ++y)
        for (int64_t x = 0; x < kWidth + 14; x += 9)
            for (int64_t count : {1, 2, 63, 64, 65, 129, 400}) {
                std::vector<uint16_t> want(static_cast<size_t>(count), 1), got(static_cast<size_t>(count), 2);
                plain.read(x, y, count, want.data());
                kept.read(x, y, count, got.data());
                ASSERT_EQ(got, want) << "row " << y << " from " << x << " for " << count;
            }

    // A soft mask: a wide blurred-looking disc.
    const XImageMask soft = testMask(XPixelFormats::Mask16, {640, 480}, {0, 0}, [](int64_t x, int64_t y) {
        const double d = std::hypot(x - 320.0, y - 240.0);
        return static_cast<uint16_t>(std::lround(65535 / (1 + std::exp((d - 180) / 200))));
    });
    const RowSpanMask softRows(soft);
    ASSERT_FALSE(softRows.isEmpty());
    EXPECT_LT(softRows.keptBytes() * 10, softRows.sampleCount() * 2 * 6)
        << "samples " << softRows.sampleCount();
    const MaskRowReader softPlain(soft, 0);
    std::vector<uint16_t> want(640), got(640);
    for (int64_t y = 0; y < 480; ++y) {
        softPlain.read(0, y, 640, want.data());
        softRows.read(0, y, 640, got.data());
        ASSERT_EQ(got, want) << "row " << y;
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
