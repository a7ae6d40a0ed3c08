#include <gtest/gtest.h>

#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch_test_util.h"

using namespace retouch_test;
using namespace Sibyls;

namespace {

// Inside the default box (L 64, C 3, D 29), as the fallback requires.
constexpr RGB16 kPaleSkin{45000, 38000, 33000};

void expectDefaultBox(const AutoSkinValues& v) {
    EXPECT_EQ(v.lcd_ll, 20);
    EXPECT_EQ(v.lcd_lh, 90);
    EXPECT_EQ(v.lcd_cl, -10);
    EXPECT_EQ(v.lcd_ch, 10);
    EXPECT_EQ(v.lcd_dl, 5);
    EXPECT_EQ(v.lcd_dh, 45);
}

} // namespace

TEST(AutoSkinValues, LightnessBoxCases) {
    struct Case {
        double low, high, lo, hi;
    } cases[] = {
        {40, 42, 40, 90}, // too narrow: widened upwards to 50
        {5, 96, 21, 96},  // too wide: cut to 75 from the top
        {60, 98, 48, 98}, // cannot widen upwards: widened downwards
        {0, 100, 23, 98}, // limits 5 and 98 first, then at most 75
        {30, 90, 30, 90}, // within the rules
    };
    for (const Case& c : cases) {
        double lo = 0, hi = 0;
        finishLightnessBox(c.low, c.high, lo, hi);
        EXPECT_EQ(lo, c.lo) << c.low << ".." << c.high;
        EXPECT_EQ(hi, c.hi) << c.low << ".." << c.high;
    }
}

TEST(AutoSkinValues, ThumbnailSizes) {
    struct Case {
        int64_t w, h, tw, th;
    } cases[] = {{4000, 3000, 13, 9}, {3000, 4000, 9, 13}, {1920, 1080, 17, 9}, {3000, 3000, 9, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(autoSkinThumbnailSize(c.w, c.h), (__XSizeI{c.tw, c.th})) << c.w << "x" << c.h;
}

TEST(AutoSkinValues, NoFaceFallback) {
    AutoSkinValues v;
    v.lcd_ll = 1;
    // A grey centre: portrait size 50, default box.
    estimateAutoSkinValuesNoFace(v, makeBGR16(300, 200, [](int64_t, int64_t) {
                                        return RGB16{30000, 30000, 30000};
                                    }).image());
    expectDefaultBox(v);
    EXPECT_EQ(v.portrait_size, 50);
    // A colourful centre that is not skin: 25.
    estimateAutoSkinValuesNoFace(v, makeBGR16(300, 200, [](int64_t, int64_t) {
                                        return RGB16{5000, 10000, 60000};
                                    }).image());
    EXPECT_EQ(v.portrait_size, 25);
    // Skin across the whole centre row: 100.
    estimateAutoSkinValuesNoFace(v, makeBGR16(300, 200, [](int64_t, int64_t) { return kPaleSkin; }).image());
    expectDefaultBox(v);
    EXPECT_EQ(v.portrait_size, 100);
    // Skin only in the middle five of 13 thumbnail columns: 5 x 100 / 9 = 56.
    estimateAutoSkinValuesNoFace(v, makeBGR16(1300, 900, [](int64_t x, int64_t) {
                                        return x >= 400 && x < 900 ? kPaleSkin : RGB16{5000, 10000, 60000};
                                    }).image());
    EXPECT_EQ(v.portrait_size, 56);
}

TEST(AutoSkinValues, FaceGivesBoxAroundItsSkinAndPortraitSize) {
    // A face of 300 x 300 skin pixels in a 1000 x 800 photo (mask on the image grid).
    const CImageDataInfo photo = makeBGR16(1000, 800, [](int64_t x, int64_t y) {
        const bool face = x >= 300 && x < 600 && y >= 200 && y < 500;
        const uint16_t shade = static_cast<uint16_t>((x * 7 + y * 13) % 2000);
        return face ? RGB16{static_cast<uint16_t>(kSkin.r - shade), static_cast<uint16_t>(kSkin.g - shade),
                            static_cast<uint16_t>(kSkin.b - shade)}
                    : RGB16{10000, 30000, 50000};
    });
    std::vector<PREDICTED_PERSON> persons(1);
    persons[0].cropRegion = areaResult({300, 200, 300, 300}, {1000, 800});
    AutoSkinValues v;
    ASSERT_TRUE(estimateAutoSkinValues(v, persons, photo.image()));
    int64_t L16, C16, D16;
    lcdOfPixel(kSkin.r, kSkin.g, kSkin.b, skincolor::processLabTables(), L16, C16, D16);
    const double L = static_cast<double>(L16) / 655.35, C = static_cast<double>(C16) / 163.835,
                 D = static_cast<double>(D16) / 163.835;
    EXPECT_LE(v.lcd_ll, L);
    EXPECT_GE(v.lcd_lh, L - 2);
    EXPECT_GE(v.lcd_lh - v.lcd_ll, 50);
    EXPECT_LE(v.lcd_cl, C);
    EXPECT_GE(v.lcd_ch, C);
    EXPECT_LE(v.lcd_dl, D);
    EXPECT_GE(v.lcd_dh, D);
    EXPECT_LT(v.lcd_ch - v.lcd_cl, 20);
    EXPECT_EQ(v.portrait_size, 45); // 300 x 120 / 800
}

TEST(AutoSkinValues, UnusableFacesLeaveTheRecordAlone) {
    AutoSkinValues v;
    v.portrait_size = 77;
    const CImageDataInfo blue = makeBGR16(400, 400, [](int64_t, int64_t) {
        return RGB16{2000, 2000, 60000};
    });
    EXPECT_FALSE(estimateAutoSkinValues(v, {}, blue.image()));
    // The face's pixels all lie outside the accepted colours: fewer than 2048 accepted.
    std::vector<PREDICTED_PERSON> persons(2);
    persons[0].cropRegion = areaResult({100, 100, 200, 200}, {400, 400});
    EXPECT_FALSE(estimateAutoSkinValues(v, persons, blue.image()));
    EXPECT_EQ(v.portrait_size, 77);
    expectDefaultBox(v);
}

namespace {

/// A colour whose C and D lie well inside the chroma cell (col, row), searched on a coarse RGB grid.
bool colourInCell(int64_t col, int64_t row, RGB16& out) {
    for (int r = 30000; r <= 62000; r += 250)
        for (int g = 25000; g <= 60000; g += 250)
            for (int b = 20000; b <= 60000; b += 500) {
                const auto lcd =
                    autoSkinLcd(static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b));
                const float u = (lcd[1] + 50) / 2 - static_cast<float>(col),
                            v = (lcd[2] + 10) / 2 - static_cast<float>(row);
                if (u > 0.3f && u < 0.7f && v > 0.3f && v < 0.7f && lcd[0] > 30 && lcd[0] < 90) {
                    out = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
                    return true;
                }
            }
    return false;
}

} // namespace

// Four colour clusters around an empty chroma cell: the smoothed peak falls on the empty cell, the region
// found from it is empty and the chroma bounds would stay inverted; the record keeps its box instead.
TEST(AutoSkinValues, InvertedChromaBoxNeverReachesTheRecord) {
    RGB16 ring[4];
    const int64_t cells[4][2] = {{25, 19}, {27, 19}, {26, 18}, {26, 20}};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(colourInCell(cells[i][0], cells[i][1], ring[i])) << i;
    // A 256 x 256 face on the image grid: measured without resampling, so only the four colours occur.
    const CImageDataInfo photo =
        makeBGR16(512, 512, [&](int64_t x, int64_t y) { return ring[((x / 2) % 2) * 2 + (y / 2) % 2]; });
    std::vector<PREDICTED_PERSON> persons(1);
    persons[0].cropRegion = areaResult({128, 128, 256, 256}, {512, 512});
    AutoSkinValues v;
    ASSERT_TRUE(estimateAutoSkinValues(v, persons, photo.image()));
    // Found (the lightness box and portrait size come from the face), but the chroma box is the default.
    EXPECT_EQ(v.portrait_size, 60);
    EXPECT_EQ(v.lcd_cl, -10);
    EXPECT_EQ(v.lcd_ch, 10);
    EXPECT_EQ(v.lcd_dl, 5);
    EXPECT_EQ(v.lcd_dh, 45);
}
