// Tone mapping of RAW and working-space images: matrices, histogram statistics, the bounded exposure
// search, neutral colours through the camera matrix, highlights and the preview match.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image/model/XPixelFormat.h"
#include "imagefile/ToneMap.h"

using namespace ImageFile;

namespace {

// A plausible XYZ-to-camera matrix (rows: camera R, G, B).
const double kCameraMatrix[16] = {2.0, 1.0, 1.5, 0, 0.6, 1.4, -0.4, 0.5, 0.9, -0.2, 0.1, 1.1, 0, 0, 0, 0};

XImage filled16(int w, int h, uint16_t a, uint16_t b, uint16_t c) {
    XImage img({w, h}, XPixelFormats::RGB16);
    for (int y = 0; y < h; ++y) {
        uint16_t* p = reinterpret_cast<uint16_t*>(img.pixelAddress(0, y));
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = a;
            p[1] = b;
            p[2] = c;
        }
    }
    return img;
}

const uint16_t* px(const XImage& img, int x, int y) {
    return reinterpret_cast<const uint16_t*>(img.pixelAddress(x, y));
}

} // namespace

TEST(ColorMatrixTest, DeterminantInverseAndPseudoInverse) {
    const double two[4] = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(ColorMatrix::make(2, 2, two).determinant(), -2.0);
    const double wide[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ColorMatrix::make(2, 3, wide).determinant(), 0.0);
    const double three[9] = {2, 0, 1, 1, 3, 2, 1, 1, 2};
    ColorMatrix a = ColorMatrix::make(3, 3, three);
    ColorMatrix id = a.multiply(a.invert());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(id.at(i, j), i == j ? 1.0 : 0.0, 1e-12);
    // A four-channel camera (4 x 3) inverts through the normal equations: pinv(A) x A = I.
    const double four[12] = {1, 0.2, 0, 0.1, 1, 0.3, 0, 0.4, 1, 0.5, 0.5, 0.5};
    ColorMatrix c = ColorMatrix::make(4, 3, four);
    ColorMatrix p = c.invert();
    ASSERT_EQ(p.rows, 3u);
    ASSERT_EQ(p.cols, 4u);
    // The order matters: pinv(A) x A is 3 x 3 and can be the identity, while A x pinv(A) would be
    // 4 x 4 of rank 3 at most and cannot.
    ColorMatrix back = p.multiply(c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back.at(i, j), i == j ? 1.0 : 0.0, 1e-9);
    // The second row is twice the first, so no inverse exists, and an empty matrix says so.
    const double singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    EXPECT_TRUE(ColorMatrix::make(3, 3, singular).invert().empty());
    // Rows are divided by their sum, so the last entry becomes 3 / (1 + 2 + 3) = 0.5; a row of
    // zeros stays zero instead of dividing by zero.
    const double zeroRow[6] = {0, 0, 0, 1, 2, 3};
    ColorMatrix n = ColorMatrix::make(2, 3, zeroRow).normalizeRows();
    EXPECT_EQ(n.at(0, 0), 0.0);
    EXPECT_NEAR(n.at(1, 2), 0.5, 1e-15);
}

TEST(ExposureSearch, IsBoundedAndFindsTheFirstStep) {
    EXPECT_EQ(matchExposureEV(0.5f, 0.0f), kMaxMatchEV); // no exposure brightens black: the search ends
    EXPECT_EQ(matchExposureEV(0.1f, 0.5f), 0.0f);        // already bright enough
    float ev = matchExposureEV(0.6f, 0.05f);
    ASSERT_GT(ev, 0.0f);
    ASSERT_LT(ev, kMaxMatchEV);
    // The expected brightness is worked out here independently. ew is solved so that the curve
    // passes through (w, 1), with the white w equal to the gain; the result is sRGB encoded like
    // the target.
    auto shown = [](float j, float e) {
        float g = std::pow(2.0f, e);
        float w = g, x = j * g;
        float ew = ((2.51f * w + 0.03f) * w - 0.14f - 0.59f * w) / (w * w);
        return srgbEncodeF(x * (2.51f * x + 0.03f) / (x * (ew * x + 0.59f) + 0.14f));
    };
    EXPECT_GE(shown(0.05f, ev), 0.6f);
    // The search answers with the first exposure that reaches the target, so 0.01 EV less must
    // still fall short.
    EXPECT_LT(shown(0.05f, ev - 0.01f), 0.6f);
}

TEST(TonePoints, DarkAndBrightEnds) {
    XImage black = filled16(32, 32, 0, 0, 0), white = filled16(32, 32, 65535, 65535, 65535);
    ImageHistogram h;
    ASSERT_TRUE(h.compute(black, LuminanceRule::proZazir, true));
    EXPECT_EQ(h.pixelCount, 1024u);
    EXPECT_EQ(h.first[3], 0);
    ToneMapParams p;
    computeTonePoints(p, h, 1.0, 0.0, 1.0);
    // A black picture is where a logarithm of zero or a division by zero would turn up, so the
    // tone points must stay finite.
    EXPECT_TRUE(std::isfinite(p.tonePoints[0]));
    ASSERT_TRUE(h.compute(white, LuminanceRule::videoLuma, true));
    EXPECT_EQ(h.last[3], 65535);
    computeTonePoints(p, h, 1.0, 0.0, 1.0);
    EXPECT_NEAR(p.levels[2], 1.0f, 1e-6f);
    EXPECT_LT(p.tonePoints[0], p.tonePoints[2] + 1e-6f);
    // computeLogLevels is given only p, so the levels must already have been filled by
    // computeTonePoints.
    computeLogLevels(p);
    EXPECT_NEAR(p.logLevels[3], 0.0f, 1e-6f);
}

TEST(PixelBudget, ExactUpToTheMarginThenResampled) {
    // The margin is a sixteenth: 131072 x 17 / 16 = 139264 pixels, here 544 x 256, still pass
    // through with their count unchanged.
    XImage exact = filled16(139264 / 256, 256, 1, 2, 3);
    XImage out;
    ASSERT_TRUE(reduceToPixelBudget(out, exact, 131072));
    EXPECT_EQ(out.width() * out.height(), 139264);
    XImage more = filled16(373, 374, 1, 2, 3); // 139502 pixels
    ASSERT_TRUE(reduceToPixelBudget(out, more, 131072));
    // The sides are whole numbers of about 362, so rounding both by half a pixel shifts the area
    // by some 362 pixels, which the tolerance of 400 covers.
    EXPECT_NEAR(double(out.width() * out.height()), 131072.0, 400.0);
}

TEST(RawToneMap, NeutralStaysNeutralAndBadCaptureFails) {
    // The capture block holds four channel gains, then from index 4 the matrix in rows of three.
    double capture[16] = {2.0, 1.0, 1.5, 1.0};
    for (int i = 0; i < 12; ++i)
        capture[4 + i] = kCameraMatrix[i];
    // Balanced grey: samples times the gains are equal.
    XImage grey = filled16(40, 30, 10000, 20000, 13333);
    XImage out;
    ToneMapParams params;
    ASSERT_TRUE(ToneMapImage(out, params, grey, 1, capture, XImage(), XColorSpace()));
    ASSERT_EQ(out.pixelFormat(), XPixelFormats::BGR16);
    const uint16_t* p = px(out, 5, 5);
    // The output is B,G,R though the input was R,G,B, so p[2] is red: 10000 x 2 = 20000. The
    // others reach the same level, 20000 x 1 and 13333 x 1.5.
    EXPECT_NEAR(p[0], p[2], 8);
    EXPECT_NEAR(p[1], p[2], 8);
    EXPECT_NEAR(p[2], 20000, 3);
    EXPECT_EQ(params.fromWorkingSpace, 0);
    EXPECT_FLOAT_EQ(params.exposureEV, 0.0f);
    EXPECT_NEAR(params.blackPoint, p[0] / 65535.0f, 1e-4f);
    EXPECT_TRUE(params.hasCurves());

    double noMatrix[16] = {2.0, 1.0, 1.5, 1.0};
    noMatrix[7] = 1.0; // only the second row
    ToneMapParams untouched;
    // The value 3 is a mark: a refused call must leave the caller's parameters as they were.
    untouched.exposureEV = 3;
    EXPECT_FALSE(ToneMapImage(out, untouched, grey, 1, noMatrix, XImage(), XColorSpace()));
    double zeroGain[16] = {2.0, 0.0, 1.5, 1.0};
    for (int i = 0; i < 12; ++i)
        zeroGain[4 + i] = kCameraMatrix[i];
    EXPECT_FALSE(ToneMapImage(out, untouched, grey, 1, zeroGain, XImage(), XColorSpace()));
    EXPECT_EQ(untouched.exposureEV, 3.0f);
    XImage eight({4, 4}, XPixelFormats::RGB8);
    EXPECT_FALSE(ToneMapImage(out, untouched, eight, 1, capture, XImage(), XColorSpace()));
}

TEST(RawToneMap, ClippedHighlightsAreReconstructedAndNormalised) {
    // A camera that sees XYZ directly.
    double capture[16] = {1.0, 1.0, 1.0, 1.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    // A bright neutral wall whose green channel clipped in one corner.
    XImage img = filled16(64, 48, 60000, 60000, 60000);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint16_t* q = reinterpret_cast<uint16_t*>(img.pixelAddress(x, y));
            // In this corner green is at full scale, 3535 counts above red and blue. The checks
            // below allow 3 percent, about 1966 counts, between the channels of the result.
            q[0] = 62000;
            q[1] = 65535;
            q[2] = 62000;
        }
    XImage out;
    ToneMapParams params;
    ASSERT_TRUE(ToneMapImage(out, params, img, 1, capture, XImage(), XColorSpace()));
    const uint16_t* clipped = px(out, 3, 3);
    const uint16_t* wall = px(out, 40, 40);
    // Neutral in, neutral out: the reconstruction keeps the clipped pixel close to grey.
    EXPECT_NEAR(clipped[0], clipped[1], 0.03 * 65535);
    EXPECT_NEAR(clipped[2], clipped[1], 0.03 * 65535);
    EXPECT_NEAR(wall[0], wall[1], 0.01 * 65535);
    EXPECT_LE(params.whitePoint, 1.0f);
}

// The ratio grid is read mirrored at the photo's edges: a clipped pixel on the left edge is rebuilt from
// the cells beside it, as one in the middle is, and never from the far (right) edge's colours.
TEST(RawToneMap, RatioGridIsNotWrappedAcrossThePhoto) {
    double capture[16] = {1.0, 1.0, 1.0, 1.0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    XImage img = filled16(128, 96, 62000, 62000, 62000);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            uint16_t* q = reinterpret_cast<uint16_t*>(img.pixelAddress(x, y));
            // Were the grid to wrap, the cells left of column 0 would be these, with half as much
            // red as green, and would pull the edge pixels away from those in the middle.
            if (x >= 120) { // a strongly tinted strip along the right edge
                q[0] = 30000;
                q[1] = 60000;
                q[2] = 60000;
            } else if ((x < 2 || (x >= 64 && x < 66)) && y >= 40 && y < 56) {
                q[1] = 65535; // green clipped on the left edge and in the middle
            }
        }
    XImage out;
    ToneMapParams params;
    ASSERT_TRUE(ToneMapImage(out, params, img, 1, capture, XImage(), XColorSpace()));
    // Rows 40, 45, 50 and 55 all lie in both clipped patches; 0.2 percent allows about 131 counts.
    for (int y = 40; y < 56; y += 5) {
        const uint16_t* edge = px(out, 0, y);
        const uint16_t* middle = px(out, 64, y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(edge[c], middle[c], 0.002 * 65535) << "row " << y << " channel " << c;
    }
}

TEST(RawToneMap, PreviewSetsTheExposure) {
    double capture[16] = {1.0, 1.0, 1.0, 1.0};
    for (int i = 0; i < 12; ++i)
        capture[4 + i] = kCameraMatrix[i];
    // A dark linear image with a little gradient, and a bright camera preview of it.
    XImage img({64, 64}, XPixelFormats::RGB16);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint16_t* q = reinterpret_cast<uint16_t*>(img.pixelAddress(x, y));
            // The samples run from 1000 to 3520 of 65535, under 6 percent of full scale, so the
            // photo needs brightening to match the first preview.
            q[0] = q[1] = q[2] = uint16_t(1000 + 40 * x);
        }
    XImage bright({32, 32}, XPixelFormats::BGR8), dark({32, 32}, XPixelFormats::BGR8);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The previews rise from left to right like the photo, at half its size: the bright
            // one from 120 to 244, the dark one from 1 to 4 of 255. memset fills B, G and R alike.
            std::memset(bright.pixelAddress(x, y), 120 + 4 * x, 3);
            std::memset(dark.pixelAddress(x, y), 1 + x / 8, 3);
        }
    XImage out;
    ToneMapParams withBright, withDark;
    ASSERT_TRUE(ToneMapImage(out, withBright, img, 1, capture, bright, XColorSpace()));
    EXPECT_GT(withBright.exposureEV, 0.5f);
    ASSERT_TRUE(ToneMapImage(out, withDark, img, 1, capture, dark, XColorSpace()));
    // A preview darker than the photo gives 0, not a negative exposure.
    EXPECT_EQ(withDark.exposureEV, 0.0f);
}

TEST(WorkingSpaceToneMap, UsesTheDataPackTablesAndKeepsGrey) {
    XImage img = filled16(8, 8, 30000, 30000, 30000);
    XImage out;
    ToneMapParams params;
    // Static storage lets the provider lambda name the tables without a capture, and keeps them
    // alive while it hands out bare pointers to them.
    static std::vector<float> t1(65536), t2(65536);
    for (int i = 0; i < 65536; ++i) {
        t1[i] = i / 65535.0f;
        t2[i] = std::sqrt(i / 65535.0f);
    }
    // The provider is global state that ToneMapInWorkingSpace draws on; ids other than 300 and 301
    // give null, which makes the last call below fail.
    SetToneTableProvider([](uint32_t id) -> const float* {
        return id == 300 ? t1.data() : (id == 301 ? t2.data() : nullptr);
    });
    ASSERT_TRUE(ToneMapInWorkingSpace(out, params, img, XColorSpace::workingSpace(), 0));
    const uint16_t* p = px(out, 2, 2);
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(params.fromWorkingSpace, 1);
    EXPECT_FLOAT_EQ(params.exposureEV, 1.0f);
    EXPECT_FALSE(ToneMapInWorkingSpace(out, params, img, XColorSpace::workingSpace(), 1)); // no HDR table
    // Taking the provider out again keeps later tests from seeing these tables.
    SetToneTableProvider(nullptr);
}
