// The display curve tables, the hue-keeping curve pass, the pixel readout and the cubic spline.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image/model/XImage.h"
#include "image/model/XPixelFormat.h"
#include "imagefile/ToneCurve.h"

using ImageFile::ToneMapParams;

namespace {

// Settings go in before buildCurves, because the tables are filled at that call; a field changed
// afterwards needs another call, as the rebuild test below makes.
ToneMapParams curves(float ev, float white) {
    ToneMapParams p;
    p.exposureEV = ev;
    p.whitePoint = white;
    p.levels[3] = white;
    p.buildCurves();
    return p;
}

// Halves round away from zero, so 0.5 gives 32767.5 and then 32768. Nothing is clamped here:
// callers pass a value already within 0 to 1.
long round16(double v) {
    return std::lround(v * 65535.0);
}

} // namespace

TEST(ToneCurveTables, EndsAndInverseAtNeutralSettings) {
    ToneMapParams p = curves(0, 1);
    EXPECT_FLOAT_EQ((*p.linearCurveF)[0], 0.0f);
    EXPECT_FLOAT_EQ((*p.linearCurveF)[65535], 1.0f);
    EXPECT_EQ((*p.displayCurve16)[65535], 65535);
    EXPECT_EQ((*p.inverseCurve16)[65535], 65535);
    EXPECT_EQ((*p.inverseCurve16)[0], 0);
    // The inverse table undoes the display table within a few counts in the mid tones.
    for (int i : {2000, 10000, 30000, 50000}) {
        // The shown code is itself the index into the inverse table. The tolerance grows with the
        // value: 20 counts at 2000, 500 at 50000.
        int shown = (*p.displayCurve16)[i];
        EXPECT_NEAR((*p.inverseCurve16)[shown], i, 0.01 * i) << i;
    }
}

TEST(ToneCurveTables, TablesFollowTheCurveFormula) {
    struct Case {
        float ev, white;
        // The white the curve should end up with: white times 2^ev, held between 1 and
        // kMaxToneWhitePoint. So 1 at +1 EV gives 2, 20 is cut to the maximum, and 1 at -2 EV
        // would be 0.25 but is raised to 1.
        double expectedWhite;
    } cases[] = {{0, 1, 1.0}, {1, 1, 2.0}, {0, 20, ImageFile::kMaxToneWhitePoint}, {-2, 1, 1.0}};
    for (const Case& c : cases) {
        ToneMapParams p = curves(c.ev, c.white);
        double g = std::pow(2.0, c.ev);
        for (int i : {0, 1, 100, 4096, 20000, 40000, 65535}) {
            // The gain scales the linear sample before the curve: at +1 EV entry 40000 stands for
            // 40000 x 2 / 65535, about 1.22, which is still below that case's white of 2.
            double y = std::min(1.0, ImageFile::filmicCurve(i * g / 65535.0, c.expectedWhite));
            EXPECT_NEAR((*p.linearCurveF)[i], y, 1e-6) << c.ev << " " << i;
            EXPECT_EQ((*p.linearCurve16)[i], round16(y)) << i;
            // The table must encode the unrounded y. Encoding the 16-bit linear entry instead
            // would magnify its half-count rounding error by up to 12.92 near black, some 6
            // counts, and could fail this exact comparison.
            EXPECT_EQ((*p.displayCurve16)[i], round16(ImageFile::srgbEncode(y))) << i;
        }
    }
    // The curve passes through (W, 1).
    EXPECT_NEAR(ImageFile::filmicCurve(ImageFile::kMaxToneWhitePoint, ImageFile::kMaxToneWhitePoint), 1.0,
                1e-6);
    EXPECT_NEAR(ImageFile::filmicInverse(ImageFile::filmicCurve(0.3, 2.0), 2.0), 0.3, 1e-7);
}

TEST(ToneCurveTables, CopiesShareTablesAndRebuildRefillsInPlace) {
    ToneMapParams p = curves(0, 1);
    // The copy takes the table pointers, not the tables. After the rebuild it therefore sees
    // curves for +1 EV while its own exposureEV is still 0.
    ToneMapParams copy = p;
    const float* before = p.linearCurveF->data();
    p.exposureEV = 1;
    p.buildCurves();
    EXPECT_EQ(p.linearCurveF->data(), before);
    EXPECT_EQ(copy.linearCurveF, p.linearCurveF);
}

TEST(ToneCurvePass, GreyEqualsDisplayCurveAndColourKeepsOrder) {
    ToneMapParams p = curves(0.5f, 1);
    XImage image({4, 1}, XPixelFormats::BGRA16);
    uint16_t px[4][4] = {
        {0, 0, 0, 7}, {12345, 12345, 12345, 7}, {65535, 65535, 65535, 7}, {30000, 10000, 2000, 7}};
    for (int x = 0; x < 4; ++x)
        std::memcpy(image.pixelAddress(x, 0), px[x], 8);
    // Source and destination are the same image, so the pass must read a pixel's three channels
    // before it overwrites them.
    ASSERT_TRUE(ImageFile::ApplyToneCurve(image, image, p, 0, 0));
    for (int x = 0; x < 3; ++x) {
        const uint16_t* o = reinterpret_cast<const uint16_t*>(image.pixelAddress(x, 0));
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(o[c], (*p.displayCurve16)[px[x][0]]);
        EXPECT_EQ(o[3], 7); // the fourth channel is left alone
    }
    const uint16_t* o = reinterpret_cast<const uint16_t*>(image.pixelAddress(3, 0));
    EXPECT_GT(o[0], o[1]);
    EXPECT_GT(o[1], o[2]);
    // The largest and smallest channel follow the curve exactly.
    EXPECT_NEAR(o[0], std::lround(ImageFile::srgbEncodeF((*p.linearCurveF)[30000]) * 65535.0f), 1);
    EXPECT_NEAR(o[2], std::lround(ImageFile::srgbEncodeF((*p.linearCurveF)[2000]) * 65535.0f), 1);
}

TEST(ToneCurvePass, OffsetReadsTheSourceAndBadInputIsRefused) {
    ToneMapParams p = curves(0, 1);
    XImage src({3, 2}, XPixelFormats::BGR16), dst({2, 1}, XPixelFormats::BGR16);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The values count up in thousands along the rows, 1000 to 6000, so each names its
            // place: offset (1, 1) must bring 5000 and 6000, the end of the second row.
            uint16_t v = static_cast<uint16_t>(1000 * (1 + x + 3 * y));
            uint16_t* s = reinterpret_cast<uint16_t*>(src.pixelAddress(x, y));
            s[0] = s[1] = s[2] = v;
        }
    ASSERT_TRUE(ImageFile::ApplyToneCurve(dst, src, p, 1, 1));
    EXPECT_EQ(reinterpret_cast<uint16_t*>(dst.pixelAddress(0, 0))[0], (*p.displayCurve16)[5000]);
    EXPECT_EQ(reinterpret_cast<uint16_t*>(dst.pixelAddress(1, 0))[0], (*p.displayCurve16)[6000]);
    EXPECT_FALSE(ImageFile::ApplyToneCurve(dst, src, p, 2, 1));               // reaches past the source
    EXPECT_FALSE(ImageFile::ApplyToneCurve(dst, src, ToneMapParams{}, 0, 0)); // no tables
    XImage eight({2, 1}, XPixelFormats::BGR8);
    EXPECT_FALSE(ImageFile::ApplyToneCurve(eight, eight, p, 0, 0));
}

TEST(PixelReadout, GreyMatchesTheDisplayTableAndEndsAreKept) {
    for (float ev : {0.0f, 0.7f, 2.0f}) {
        ToneMapParams p = curves(ev, 1);
        for (uint16_t s : {uint16_t(0), uint16_t(300), uint16_t(5000), uint16_t(33000), uint16_t(65535)}) {
            uint16_t in[3] = {s, s, s}, out[3];
            adjustPixelTones16(in, out, p);
            EXPECT_EQ(out[0], out[1]);
            EXPECT_EQ(out[1], out[2]);
            EXPECT_NEAR(out[0], (*p.displayCurve16)[s], 2) << ev << " " << s;
        }
    }
    ToneMapParams p = curves(0, 1);
    float one[4] = {1, 1, 1, 0};
    adjustPixelTones(one, p);
    EXPECT_NEAR(one[0], 1.0f, 1e-5f);
    EXPECT_EQ(one[3], 0.0f);
}

TEST(PixelReadout, ColouredPixelAgreesWithTheImagePass) {
    ToneMapParams p = curves(0.3f, 1);
    XImage image({1, 1}, XPixelFormats::BGR16);
    uint16_t in[3] = {2500, 40000, 18000};
    std::memcpy(image.pixelAddress(0, 0), in, 6);
    ASSERT_TRUE(ImageFile::ApplyToneCurve(image, image, p, 0, 0));
    const uint16_t* whole = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, 0));
    uint16_t one[3];
    adjustPixelTones16(in, one, p);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(one[c], whole[c], 40) << c;
}

TEST(CubicSplineTest, HighlightCurveValuesAndPieces) {
    CubicSpline s = makeHighlightCurve();
    // 1.9 x 0.25 - 1.2 x 0.25^3 = 0.475 - 0.01875.
    EXPECT_NEAR(s.evaluate(0.25), 0.45625, 1e-12);
    EXPECT_NEAR(s.evaluate(0.5), 0.8, 1e-12);
    EXPECT_NEAR(s.evaluate(1.0), 1.0, 1e-12);
    EXPECT_NEAR(s.evaluate(0.0), 0.0, 1e-12);
    ASSERT_EQ(s.segments().size(), 2u);
    // On [0, 0.5]: 1.9x - 1.2x^3; on [0.5, 1]: 0.8 + t - 1.8t^2 + 1.2t^3.
    EXPECT_NEAR(s.segments()[0].b, 1.9, 1e-12);
    EXPECT_NEAR(s.segments()[0].c, 0.0, 1e-12);
    EXPECT_NEAR(s.segments()[0].d, -1.2, 1e-12);
    // Coefficients count from the start of their own piece, t = x - 0.5 here. The joint is smooth:
    // the first piece ends with slope 1.9 - 3.6 x 0.25 = 1 and second derivative -7.2 x 0.5 =
    // -3.6, which is 2c of this one.
    EXPECT_NEAR(s.segments()[1].b, 1.0, 1e-12);
    EXPECT_NEAR(s.segments()[1].c, -1.8, 1e-12);
    EXPECT_NEAR(s.segments()[1].d, 1.2, 1e-12);
}

TEST(CubicSplineTest, InterpolatesKnotsAndRefusesBadKnots) {
    std::pair<double, double> knots[5] = {{0, 1}, {1, 3}, {2.5, 2}, {3, 5}, {7, 0}};
    CubicSpline s(knots, 5);
    for (auto& k : knots)
        EXPECT_NEAR(s.evaluate(k.first), k.second, 1e-12);
    // Natural ends: no curvature at the first and last knot.
    EXPECT_NEAR(s.segments().front().c, 0.0, 1e-12);
    const auto& last = s.segments().back();
    EXPECT_NEAR(2 * last.c + 6 * last.d * (7 - 3), 0.0, 1e-9);

    std::pair<double, double> same[2] = {{0, 0}, {0, 1}};
    CubicSpline t;
    // Two knots at the same x leave an interval of zero width, and a single knot leaves none.
    // build reports this by returning false; the constructor has no result to return and throws.
    EXPECT_FALSE(t.build(same, 2));
    EXPECT_FALSE(t.build(knots, 1));
    EXPECT_THROW(CubicSpline(same, 2), std::runtime_error);
    std::pair<double, double> two[2] = {{0, 0}, {2, 4}};
    // With natural ends two knots give a straight line, here of slope 2, so 3 gives 6.
    ASSERT_TRUE(t.build(two, 2));
    EXPECT_NEAR(t.evaluate(3), 6, 1e-12); // the last piece continues beyond the last knot
}
