/*
 * Tests the local histogram filter, which finds a percentile or the closest mode around each pixel
 * from 16 blurred level images. The tests start with the table entries, rebuild the median by
 * brute force, and then compare runs that must agree: repeated calls, different band extents, and
 * channels filtered together or alone. Constant images, refused arguments and progress reports
 * cover the edges. Table entries are 16-bit values with 32767 as zero, and the expected numbers
 * here build on that encoding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XImageDataProvider.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XLocalHistogram.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;

namespace {

// Every channel of every pixel gets v, given on the scale of the format's own samples.
XImage constantImage(__XPixelFormat format, int64_t w, int64_t h, double v) {
    XImage img(__XSizeI{w, h}, format);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (uint64_t c = 0; c < img.channelCount(); ++c)
                setSample(img, x, y, c, v);
    return img;
}

TEST(LocalHistogram, TableEntries) {
    // The 16 levels are 4369 apart, which spans the 16-bit range exactly: 15 * 4369 = 65535.
    const uint16_t* b = image_detail::localHistogramLevels();
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(b[k], 4369 * k);
    // For a level equal to the sample the cumulative curve stands at one half, 32767 + 32767 / 2 =
    // 49150.5, rounded to 49151. The percentile methods share that entry. The slope of the density
    // is zero there, which is stored as 32767.
    for (int k : {0, 5, 15}) {
        EXPECT_EQ(image_detail::localHistogramEntry(LHM_MEDIAN, 1.0 / 15, b[k], b[k]), 49151);
        EXPECT_EQ(image_detail::localHistogramEntry(LHM_PERCENTILE_95, 1.0 / 15, b[k], b[k]), 49151);
        EXPECT_EQ(image_detail::localHistogramEntry(LHM_CLOSEST_MODE, 1.0 / 15, b[k], b[k]), 32767);
    }
    // Cumulative entries rise with the level; the density's slope is negative just above the sample
    // and positive just below it.
    const uint32_t v = 30000;
    // Cumulative entries run from 32767 for none of the mass to 65534 for all of it.
    uint16_t previous = 0;
    for (int k = 0; k < 16; ++k) {
        const uint16_t e = image_detail::localHistogramEntry(LHM_MEDIAN, 1.0 / 15, b[k], v);
        EXPECT_GE(e, previous);
        EXPECT_GE(e, 32767);
        EXPECT_LE(e, 65534);
        previous = e;
    }
    // The offset of 32767 lets an unsigned entry hold a signed slope: below it is negative, above
    // it positive.
    EXPECT_LT(image_detail::localHistogramEntry(LHM_CLOSEST_MODE, 1.0 / 15, b[7], v), 32767); // 30583 above v
    EXPECT_GT(image_detail::localHistogramEntry(LHM_CLOSEST_MODE, 1.0 / 15, b[6], v), 32767); // 26214 below v
}

// The median by brute force: the level images are built from erf directly, blurred with the slow
// double reference of the recursive blur, and the crossing is found by scanning all 16 levels.
TEST(LocalHistogram, MedianMatchesBruteForce) {
    // The destination covers columns 3 to 17 and rows 2 to 13 of the source, so the blur meets
    // real neighbours on some sides and the image edge on others.
    const int64_t W = 23, H = 17;
    XImage src(__XSizeI{W, H}, XPixelFormats::Mask16);
    fillRandom(src, 31);
    const __XTValue2DI origin{3, 2};
    XImage dst(__XSizeI{15, 12}, XPixelFormats::Mask16);
    const double radius = 4.5, s = 1.0 / 15;
    ASSERT_TRUE(localHistogram(src, dst, origin, LHM_MEDIAN, s, radius, nullptr));

    // 5 is the radius 4.5 rounded up. The window is the destination grown by 5 and clipped to the
    // source: 3 - 5 and 2 - 5 clip to 0, 3 + 15 + 5 is 23, and 2 + 12 + 5 = 19 clips to 17.
    const int64_t r = 5;
    const int64_t left = 0, top = 0, right = std::min<int64_t>(W, 3 + 15 + r),
                  bottom = std::min<int64_t>(H, 2 + 12 + r);
    const uint16_t* b = image_detail::localHistogramLevels();
    // Indexed as level, then y, then x, with x and y counted from the destination's corner.
    std::vector<std::vector<std::vector<double>>> blurredLevels(16);
    // Four levels share one RGBA image as its channels, so four blurs serve all 16. Group 2,
    // channel 1 is level 9.
    for (int g = 0; g < 4; ++g) {
        XImage levelImage(__XSizeI{right - left, bottom - top}, XPixelFormats::RGBA16);
        for (int64_t y = top; y < bottom; ++y)
            for (int64_t x = left; x < right; ++x)
                for (int i = 0; i < 4; ++i) {
                    // The distance is scaled to the full range, so s = 1/15 equals one level step.
                    // Sample 30000 at level 7 (30583) gives d / s of about 0.133 and an entry near
                    // 51600, a little above one half.
                    const double d = (b[4 * g + i] - sample(src, x, y, 0)) / 65535.0;
                    setSample(levelImage, x - left, y - top, i,
                              std::round(32767.0 * (1 + std::erf(d / s)) / 2 + 32767));
                }
        // The rectangle is moved into the window's coordinates. The last argument follows the path
        // that blurPath picks for this radius, so the reference matches the blur that really runs.
        const auto ref = referenceBlur(levelImage, __XRectI{3 - left, 2 - top, 15, 12}, radius,
                                       image_detail::blurPath(radius) != image_detail::FGBPath::avx2);
        for (int i = 0; i < 4; ++i)
            blurredLevels[4 * g + i] = ref[i];
    }
    int64_t differences = 0;
    for (int64_t y = 0; y < 12; ++y)
        for (int64_t x = 0; x < 15; ++x) {
            double Hk[16];
            for (int k = 0; k < 16; ++k)
                Hk[k] = blurredLevels[k][y][x];
            // The encoded one half, the same value the table test expects for a level equal to the
            // sample.
            const double m = 49151;
            // The lowest pair of levels around one half wins. If there is none, lo stays -1 and
            // the assertion below stops the test before Hk is indexed with it.
            int lo = -1;
            for (int k = 0; k + 1 < 16; ++k)
                if (Hk[k] <= m && m <= Hk[k + 1]) {
                    lo = k;
                    break;
                }
            ASSERT_GE(lo, 0);
            const float G = static_cast<float>((Hk[lo] - 32767) * (1.0f / 32767.0f));
            const float I = static_cast<float>((Hk[lo + 1] - 32767) * (1.0f / 32767.0f));
            const double expected = std::nearbyint((b[lo + 1] * (G - 0.5f) - b[lo] * (I - 0.5f)) / (G - I));
            // One unit of tolerance allows for rounding differences between the filter and the
            // double reference.
            if (std::abs(sample(dst, x, y, 0) - expected) > 1)
                ++differences;
        }
    EXPECT_EQ(differences, 0);
}

// The kernel tables are kept from call to call: a call after one with another method or value sigma
// gives what it gives after one with its own, in any order.
TEST(LocalHistogram, KeptTablesFollowTheMethodAndTheSigma) {
    // Call 1 repeats call 0 directly. Calls 2 and 3 change the sigma and then the method, call 4
    // returns to the first pair, and calls 5 and 6 go back to the pairs of 3 and 2. A table kept
    // too long would break one of the equalities below.
    XImage src(__XSizeI{29, 21}, XPixelFormats::Mask16);
    fillRandom(src, 7);
    struct Call {
        LHMethod method;
        double sigma;
    } calls[] = {{LHM_MEDIAN, 1.0 / 15}, {LHM_MEDIAN, 1.0 / 15},  {LHM_MEDIAN, 0.3}, {LHM_CLOSEST_MODE, 0.3},
                 {LHM_MEDIAN, 1.0 / 15}, {LHM_CLOSEST_MODE, 0.3}, {LHM_MEDIAN, 0.3}};
    std::vector<std::vector<uint16_t>> results;
    for (const Call& c : calls) {
        XImage dst(__XSizeI{29, 21}, XPixelFormats::Mask16);
        ASSERT_TRUE(localHistogram(src, dst, {0, 0}, c.method, c.sigma, 3.5, nullptr));
        std::vector<uint16_t> values;
        for (int64_t y = 0; y < 21; ++y)
            for (int64_t x = 0; x < 29; ++x)
                values.push_back(static_cast<uint16_t>(sample(dst, x, y, 0)));
        results.push_back(values);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[4], results[0]);
    EXPECT_EQ(results[6], results[2]);
    EXPECT_EQ(results[5], results[3]);
    // Sigma and method must really change the output, or the equalities above would prove nothing.
    EXPECT_NE(results[2], results[0]);
    EXPECT_NE(results[3], results[2]);
}

TEST(LocalHistogram, ConstantImagesAndExtremes) {
    const uint16_t* b = image_detail::localHistogramLevels();
    // A constant at a level returns the level; between two levels, a value between them.
    for (double v : {static_cast<double>(b[6]), 30000.0}) {
        XImage src = constantImage(XPixelFormats::Mask16, 20, 20, v);
        XImage dst(__XSizeI{20, 20}, XPixelFormats::Mask16);
        ASSERT_TRUE(localHistogram(src, dst, __XTValue2DI{0, 0}, LHM_MEDIAN, 1.0 / 15, 3, nullptr));
        // At a level the interpolation hits the level itself. For 30000 the straight line between
        // two points of the erf curve gives only about 29880, so the test asks just for a value
        // between levels 6 and 7.
        if (v == b[6])
            EXPECT_NEAR(sample(dst, 10, 10, 0), v, 1);
        else {
            EXPECT_GT(sample(dst, 10, 10, 0), b[6]);
            EXPECT_LT(sample(dst, 10, 10, 0), b[7]);
        }
    }
    // Black and white areas: the 5 % level of black and the 95 % level of white lie outside the levels'
    // bracket (level 0 already holds half the mass, level 15 only half); the end levels are returned.
    for (double v : {0.0, 65535.0})
        for (LHMethod method :
             {v == 0 ? LHM_PERCENTILE_5 : LHM_PERCENTILE_95, LHM_MEDIAN, LHM_CLOSEST_MODE}) {
            XImage src = constantImage(XPixelFormats::Mask16, 12, 12, v);
            // Starts at 777, far from both expected values, so output that was never written fails
            // the check.
            XImage dst = constantImage(XPixelFormats::Mask16, 12, 12, 777);
            ASSERT_TRUE(localHistogram(src, dst, __XTValue2DI{0, 0}, method, 1.0 / 15, 2, nullptr));
            EXPECT_NEAR(sample(dst, 6, 6, 0), v, 2) << method << " " << v;
        }
    // A method above 3 copies the source rectangle.
    XImage src(__XSizeI{9, 7}, XPixelFormats::RGB16);
    fillRandom(src, 4);
    XImage dst(__XSizeI{5, 4}, XPixelFormats::RGB16);
    // The rectangle starts at (2,3) and its four rows end on the last source row, 6.
    ASSERT_TRUE(localHistogram(src, dst, __XTValue2DI{2, 3}, static_cast<LHMethod>(4), 1.0 / 15, 2, nullptr));
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 5; ++x)
            for (uint64_t c = 0; c < 3; ++c)
                ASSERT_EQ(sample(dst, x, y, c), sample(src, x + 2, y + 3, c));
}

TEST(LocalHistogram, ClosestModeOfAZeroChannelIsZero) {
    XImage src(__XSizeI{16, 16}, XPixelFormats::RGB16);
    fillRandom(src, 8);
    // Only channel 0 is cleared. The other two stay random, so samples leaking between channels
    // would also show here.
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 16; ++x)
            setSample(src, x, y, 0, 0);
    XImage dst(__XSizeI{16, 16}, XPixelFormats::RGB16);
    ASSERT_TRUE(localHistogram(src, dst, __XTValue2DI{0, 0}, LHM_CLOSEST_MODE, 1.0 / 15, 3, nullptr));
    for (int64_t y = 0; y < 16; ++y)
        for (int64_t x = 0; x < 16; ++x)
            ASSERT_EQ(sample(dst, x, y, 0), 0);
}

TEST(LocalHistogram, RefusalsProgressAndBands) {
    XImage src(__XSizeI{40, 30}, XPixelFormats::RGB16);
    fillRandom(src, 12);
    // The value 555 shows afterwards that the refused calls wrote nothing into dst.
    XImage dst = constantImage(XPixelFormats::RGB16, 10, 10, 555);
    EXPECT_FALSE(localHistogram(src, dst, __XTValue2DI{-1, 0}, LHM_MEDIAN, 1.0 / 15, 2, nullptr));
    // 31 + 10 = 41 passes the source width of 40 by one column. The call after it is refused
    // because the depths differ.
    EXPECT_FALSE(localHistogram(src, dst, __XTValue2DI{31, 0}, LHM_MEDIAN, 1.0 / 15, 2, nullptr));
    XImage dst8(__XSizeI{10, 10}, XPixelFormats::RGB8);
    EXPECT_FALSE(localHistogram(src, dst8, __XTValue2DI{0, 0}, LHM_MEDIAN, 1.0 / 15, 2, nullptr));
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 10; ++x)
            ASSERT_EQ(sample(dst, x, y, 1), 555);

    // Origin (30,20) is the last one that fits, since the rectangle then ends exactly at the
    // corner of the source. The callback appends without a lock, so its calls have to come one at
    // a time, and the checks below also need them in order.
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    ASSERT_TRUE(localHistogram(src, dst, __XTValue2DI{30, 20}, LHM_MEDIAN, 1.0 / 15, 2,
                               [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); }));
    // Three calls report 1 to 3 of 4, and the other 16 all report 4 of 4. The size is asserted
    // first because the next lines index into the vector.
    ASSERT_EQ(calls.size(), 19u);
    EXPECT_EQ(calls[0], (std::pair<uint64_t, uint64_t>{1, 4}));
    EXPECT_EQ(calls[1], (std::pair<uint64_t, uint64_t>{2, 4}));
    EXPECT_EQ(calls[2], (std::pair<uint64_t, uint64_t>{3, 4}));
    for (size_t i = 3; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], (std::pair<uint64_t, uint64_t>{4, 4}));

    // An extent far larger than the image is set against one of 3, so results must not depend on
    // where the work is divided.
    XImage one(__XSizeI{40, 30}, XPixelFormats::RGB16), many(__XSizeI{40, 30}, XPixelFormats::RGB16);
    {
        image_detail::ScopedBandExtent single(1 << 20);
        ASSERT_TRUE(localHistogram(src, one, __XTValue2DI{0, 0}, LHM_PERCENTILE_5, 1.0 / 15, 6, nullptr));
    }
    {
        image_detail::ScopedBandExtent narrow(3);
        ASSERT_TRUE(localHistogram(src, many, __XTValue2DI{0, 0}, LHM_PERCENTILE_5, 1.0 / 15, 6, nullptr));
    }
    // Rows are compared one by one over their 40 pixels of 6 bytes, which leaves out any padding
    // between rows.
    for (int64_t y = 0; y < 30; ++y)
        ASSERT_EQ(std::memcmp(one.pixelAddress(0, y), many.pixelAddress(0, y), 40 * 6), 0);
}

// Every channel of a many-channel source gives what the channel alone gives, for each method and with the
// destination inside the source (the level planes serve the channels in turn), also when the pool hands
// out buffers full of other bytes.
TEST(LocalHistogram, EachChannelGivesItsOwnResult) {
    XImage src(__XSizeI{37, 29}, XPixelFormats::RGBA16);
    fillRandom(src, 21);
    // Channels far apart: the first dark, the last bright, so that leftovers of one would show in the next.
    for (int64_t y = 0; y < 29; ++y)
        for (int64_t x = 0; x < 37; ++x) {
            // Channel 0 is squeezed to about 4096 at most and channel 3 to about 61439 at least;
            // channels 1 and 2 keep the full range.
            setSample(src, x, y, 0, sample(src, x, y, 0) / 16);
            setSample(src, x, y, 3, 65535 - sample(src, x, y, 3) / 16);
        }
    // The first case covers the whole source. The third ends exactly at its right and bottom
    // edges, 11 + 26 = 37 and 9 + 20 = 29.
    struct Case {
        LHMethod method;
        __XTValue2DI origin;
        __XSizeI size;
    } cases[] = {{LHM_MEDIAN, {0, 0}, {37, 29}},
                 {LHM_PERCENTILE_5, {4, 3}, {20, 17}},
                 {LHM_PERCENTILE_95, {11, 9}, {26, 20}},
                 {LHM_CLOSEST_MODE, {2, 6}, {30, 11}}};
    image_buffer_pool::fillTakenBuffers(0xA5);
    for (const Case& k : cases) {
        XImage dst(k.size, XPixelFormats::RGBA16);
        ASSERT_TRUE(localHistogram(src, dst, k.origin, k.method, 1.0 / 15, 5, nullptr)) << k.method;
        for (uint64_t c = 0; c < 4; ++c) {
            // The lone channel is copied from the whole source, not just from the rectangle,
            // because the blur also reads pixels outside the destination.
            XImage alone(src.size(), XPixelFormats::Mask16), aloneDst(k.size, XPixelFormats::Mask16);
            for (int64_t y = 0; y < 29; ++y)
                for (int64_t x = 0; x < 37; ++x)
                    setSample(alone, x, y, 0, sample(src, x, y, c));
            ASSERT_TRUE(localHistogram(alone, aloneDst, k.origin, k.method, 1.0 / 15, 5, nullptr));
            // Differences are counted, so a failure gives one message per method and channel and
            // not one per pixel.
            int64_t differences = 0;
            for (int64_t y = 0; y < k.size.height; ++y)
                for (int64_t x = 0; x < k.size.width; ++x)
                    differences += sample(dst, x, y, c) != sample(aloneDst, x, y, 0);
            EXPECT_EQ(differences, 0) << "method " << k.method << ", channel " << c;
        }
    }
    image_buffer_pool::fillTakenBuffers(-1);
}

} // namespace
