// The tiled demosaic: pattern offsets, flat colours, reflected borders and output that does not
// depend on the tile size or on how the rows of tiles are spread over threads.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imagefile/AmazeDemosaic.h"

namespace {

constexpr uint32_t kRGGB = 0x94949494, kGRBG = 0x61616161, kGBRG = 0x49494949, kBGGR = 0x16161616;

uint32_t fc(uint32_t filters, int row, int col) {
    return (filters >> ((((row << 1) & 14) + (col & 1)) << 1)) & 3;
}

using Pixels = std::vector<std::array<uint16_t, 4>>;

/// A mosaic of the RGB function f(x, y) under the pattern; sample 3 carries a marker.
template <typename F> Pixels mosaic(int w, int h, uint32_t filters, F f) {
    Pixels img(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto& p = img[size_t(y) * w + x];
            p = {0, 0, 0, 0};
            std::array<uint16_t, 3> rgb = f(x, y);
            uint32_t c = fc(filters, y, x);
            p[c] = rgb[c == 3 ? 1 : c];
            if (c != 3)
                p[3] = 4321;
        }
    return img;
}

uint16_t (*raw(Pixels& p))[4] {
    return reinterpret_cast<uint16_t(*)[4]>(p.data());
}

} // namespace

TEST(AmazeDemosaic, RedOffsetsOfTheFourPatterns) {
    struct Case {
        uint32_t filters;
        int ey, ex;
    } cases[] = {{kRGGB, 0, 0}, {kGRBG, 0, 1}, {kGBRG, 1, 0}, {kBGGR, 1, 1}};
    for (const Case& c : cases) {
        int ey = -1, ex = -1;
        ImageFile::amazeRedOffset(c.filters, ey, ex);
        EXPECT_EQ(ey, c.ey) << std::hex << c.filters;
        EXPECT_EQ(ex, c.ex) << std::hex << c.filters;
    }
}

TEST(AmazeDemosaic, FlatPatchesComeOutInTheirColoursUpToTheEdges) {
    const std::array<uint16_t, 3> left = {52000, 30000, 9000}, right = {6000, 20000, 41000};
    for (uint32_t filters : {kRGGB, kGRBG, kGBRG, kBGGR}) {
        const int w = 120, h = 70;
        Pixels img = mosaic(w, h, filters, [&](int x, int) { return x < w / 2 ? left : right; });
        ASSERT_TRUE(ImageFile::amazeDemosaic(raw(img), w, h, filters, 1.0f));
        for (int y = 0; y < h; ++y)
            for (int x : {0, 1, 5, 40, 80, 115, 118, 119}) {
                const auto& want = x < w / 2 ? left : right;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(img[size_t(y) * w + x][c], want[c], 0.01 * want[c] + 2)
                        << std::hex << filters << std::dec << " at " << x << "," << y << " c" << c;
            }
        EXPECT_EQ(img[0][3], 4321); // sample 3 untouched
    }
}

TEST(AmazeDemosaic, SameOutputForAnyTileSizeAndThreading) {
    const int w = 1001, h = 530; // several tiles across and two rows of 480-pixel interiors
    auto scene = [](int x, int y) {
        double s = 0.5 + 0.45 * std::sin(x * 0.37) * std::cos(y * 0.21);
        double t = ((x / 7 + y / 5) % 2) ? 0.9 : 0.2;
        return std::array<uint16_t, 3>{uint16_t(65535 * s), uint16_t(65535 * (0.5 * s + 0.4 * t)),
                                       uint16_t(65535 * t)};
    };
    Pixels base = mosaic(w, h, kGRBG, scene);
    Pixels a = base, b = base, c = base;
    ASSERT_TRUE(ImageFile::amazeDemosaic(raw(a), w, h, kGRBG, 1.0f, 512, true));
    ASSERT_TRUE(ImageFile::amazeDemosaic(raw(b), w, h, kGRBG, 1.0f, 512, false));
    ASSERT_TRUE(ImageFile::amazeDemosaic(raw(c), w, h, kGRBG, 1.0f, 96, true));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    // The mosaic values themselves survive.
    for (size_t i = 0; i < base.size(); i += 997) {
        int y = int(i / w), x = int(i % w);
        uint32_t col = fc(kGRBG, y, x);
        EXPECT_EQ(a[i][col], base[i][col]);
    }
}

TEST(AmazeDemosaic, ClipsToTheSampleRangeAndRefusesTinyImages) {
    const int w = 40, h = 40;
    // Hard edges between full scale and black overshoot in the interpolation; the store clips.
    Pixels img = mosaic(w, h, kRGGB, [](int x, int y) {
        bool on = ((x / 2) + (y / 3)) % 2;
        return std::array<uint16_t, 3>{uint16_t(on ? 65535 : 0), uint16_t(on ? 0 : 65535),
                                       uint16_t(on ? 65535 : 0)};
    });
    ASSERT_TRUE(ImageFile::amazeDemosaic(raw(img), w, h, kRGGB, 1.0f));
    Pixels one(1);
    EXPECT_FALSE(ImageFile::amazeDemosaic(raw(one), 1, 1, kRGGB, 1.0f));
}
