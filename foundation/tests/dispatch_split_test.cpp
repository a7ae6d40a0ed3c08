/*
 * Checks how a range or a rectangle is cut into bands for a given number of cores, comparing
 * starts and sizes. The expected sizes agree with aiming at eight bands a core, raising that share
 * to a minimum and then rounding it up to the alignment, with the last band taking the rest. Cores
 * pins the core count for as long as it lives, since the bands can depend on it.
 */
#include <gtest/gtest.h>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/thread/XProcessor.h"

namespace {
struct Cores {
    explicit Cores(uint32_t n) { overrideCPUTopology(XCPUTopology{n, 2 * n, n, 0}); }
    ~Cores() { overrideCPUTopology(std::nullopt); }
};
} // namespace

TEST(SplitRange, Table) {
    struct Case {
        uint32_t cores;
        uint64_t n, m, a;
        std::vector<XSplitRange> expected;
    };
    // An expected pair is a start and a length. For 100 on 2 cores, 100 / 16 rounds up to 7 and
    // then to 8, a multiple of 4; twelve bands of 8 leave 4 for the last.
    const Case cases[] = {
        {8, 0, 1, 1, {}},
        {8, 30, 16, 16, {{0, 16}, {16, 14}}},
        {8, 10, 16, 16, {{0, 10}}},
        {4, 10, 10, 3, {{0, 10}}},
        {1, 20, 1, 1, {{0, 3}, {3, 3}, {6, 3}, {9, 3}, {12, 3}, {15, 3}, {18, 2}}},
        {2,
         100,
         1,
         4,
         {{0, 8},
          {8, 8},
          {16, 8},
          {24, 8},
          {32, 8},
          {40, 8},
          {48, 8},
          {56, 8},
          {64, 8},
          {72, 8},
          {80, 8},
          {88, 8},
          {96, 4}}},
    };
    for (const Case& c : cases) {
        Cores cores(c.cores);
        EXPECT_EQ(splitRange(c.n, c.m, c.a), c.expected) << c.n << " " << c.m << " " << c.a;
    }
}

TEST(SplitRectIntoBands, EmptyAndSmallRectangles) {
    EXPECT_TRUE(splitRectIntoBands({0, 0, 100, 0}, 1024, true, 1).empty());
    EXPECT_TRUE(splitRectIntoBands({0, 0, -5, 10}, 1024, false, 1).empty());
    EXPECT_EQ(splitRectIntoBands({3, 4, 10, 10}, 1024, true, 1), (std::vector<__XRectI>{{3, 4, 10, 10}}));
    EXPECT_EQ(splitRectIntoBands({3, 4, 10, 10}, 1024, false, 16), (std::vector<__XRectI>{{3, 4, 10, 10}}));
}

TEST(SplitRectIntoBands, RowsOnEightCores) {
    Cores eight(8);
    // 3000 rows over 64 bands is 46.9, so 47 each; 63 of them cover 2961 and leave 39.
    auto bands = splitRectIntoBands({0, 0, 4000, 3000}, 1024, true, 1);
    ASSERT_EQ(bands.size(), 64u);
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        EXPECT_EQ(bands[i], (__XRectI{0, int64_t(i) * 47, 4000, 47}));
    EXPECT_EQ(bands.back(), (__XRectI{0, 63 * 47, 4000, 39}));
}

TEST(SplitRectIntoBands, ColumnsOnFourCoresAlignedTo16) {
    Cores four(4);
    // 4000 / 32 = 125 goes up to 128. Bands are laid out from the rectangle's own left edge, so
    // the second starts at 138.
    auto bands = splitRectIntoBands({10, 20, 4000, 3000}, 1024, false, 16);
    ASSERT_EQ(bands.size(), 32u);
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        EXPECT_EQ(bands[i], (__XRectI{10 + int64_t(i) * 128, 20, 128, 3000}));
    EXPECT_EQ(bands.back(), (__XRectI{10 + 31 * 128, 20, 32, 3000}));
}

TEST(SplitRectIntoBands, BudgetSetsTheMinimumThickness) {
    Cores one(1);
    // 256 wide: 1024 pixels are four rows; a small image is not cut thinner than that.
    auto bands = splitRectIntoBands({0, 0, 256, 10}, 1024, true, 1);
    EXPECT_EQ(bands, (std::vector<__XRectI>{{0, 0, 256, 4}, {0, 4, 256, 4}, {0, 8, 256, 2}}));
    // A 1000-high column band needs 2 columns for 1024 pixels, aligned up to 16.
    bands = splitRectIntoBands({0, 0, 40, 1000}, 1024, false, 16);
    EXPECT_EQ(bands, (std::vector<__XRectI>{{0, 0, 16, 1000}, {16, 0, 16, 1000}, {32, 0, 8, 1000}}));
}
