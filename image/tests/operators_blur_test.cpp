#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XGaussianBlurPass.h"
#include "image/operators/XImageBands.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;
using image_detail::FGBPath;
using image_detail::ScopedBlurPath;

namespace {

/// A blur over a rectangle of an image: format, size, rectangle, radius, rows bottom-up, and the factor
/// the reduced blur takes.
struct BlurCase {
    __XPixelFormat format;
    __XSizeI size;
    __XRectI rect;
    double radius;
    bool bottomUp;
    int64_t factor = 1;
};

/// The double-precision paths this processor has.
std::vector<FGBPath> doublePaths() {
    std::vector<FGBPath> paths{FGBPath::sse41};
    if (image_detail::fgbHasAvx2())
        paths.push_back(FGBPath::avx2);
    return paths;
}

/// Every path this processor has.
std::vector<FGBPath> availablePaths() {
    std::vector<FGBPath> paths = doublePaths();
    if (image_detail::fgbHasAvx2Fma())
        paths.push_back(FGBPath::avx2Fma);
    return paths;
}

TEST(FastGaussianBlur, CoefficientTable) {
    struct Row {
        double radius, sigma, q, B, b1, b2, b3;
        int64_t margin;
    };
    const Row rows[] = {
        {0, 0.025, 0.114771, 0.840293, 0.170402, -0.011035, 0.000340, 0},
        {1.5, 0.375, 0.114771, 0.840293, 0.170402, -0.011035, 0.000340, 2},
        {2, 0.5, 0.114771, 0.840293, 0.170402, -0.011035, 0.000340, 2},
        {4, 1, 0.426966, 0.541422, 0.570436, -0.123131, 0.011274, 4},
        {10, 2.5, 1.504475, 0.159011, 1.456358, -0.760221, 0.144852, 10},
        {24, 6, 4.959360, 0.015734, 2.361038, -1.890105, 0.513333, 24},
    };
    for (const Row& r : rows) {
        const auto k = image_detail::fgbCoefficients(r.radius, false);
        SCOPED_TRACE(r.radius);
        EXPECT_DOUBLE_EQ(k.sigma, r.sigma);
        EXPECT_NEAR(k.q, r.q, 5e-7);
        EXPECT_NEAR(k.B, r.B, 5e-7);
        EXPECT_NEAR(k.b1, r.b1, 5e-7);
        EXPECT_NEAR(k.b2, r.b2, 5e-7);
        EXPECT_NEAR(k.b3, r.b3, 5e-7);
        EXPECT_EQ(k.margin, r.margin);
        // The single-precision set rounds the feedback and keeps the sum at one.
        const auto f = image_detail::fgbCoefficients(r.radius, true);
        EXPECT_EQ(f.b1, static_cast<double>(static_cast<float>(k.b1)));
        EXPECT_EQ(f.B + (f.b1 + f.b2 + f.b3), 1.0);
    }
    EXPECT_EQ(image_detail::fgbCoefficients(0.3, false).q, 0.11477050185203552);
    EXPECT_EQ(image_detail::fgbCoefficients(-3, false).margin, 0); // negative radii count as 0
}

struct Shape {
    __XPixelFormat format;
    int64_t width, height;
    __XRectI rect;
    double radius;
};

TEST(FastGaussianBlur, BothPathsMatchTheDoubleReference) {
    // Widths that are not multiples of the group, rectangles inside and at the edges, small and
    // large radii, every depth and channel layout.
    const Shape shapes[] = {
        {XPixelFormats::Mask8, 37, 29, {0, 0, 37, 29}, 3},
        {XPixelFormats::Mask16, 53, 41, {5, 7, 31, 19}, 6.5},
        {XPixelFormats::MaskFloat, 40, 33, {0, 3, 40, 30}, 0},
        {XPixelFormats::RGB16, 35, 23, {2, 0, 33, 23}, 12},
        {XPixelFormats::RGBA8, 21, 18, {1, 1, 19, 16}, 1.5},
        {XPixelFormats::RGBFloat, 19, 27, {0, 0, 19, 27}, 40},
        {XPixelFormats::BGRA16, 70, 9, {20, 2, 30, 5}, 4},
        {XPixelFormats::Mask16, 130, 70, {0, 0, 130, 70}, 9},
    };
    uint32_t seed = 1;
    for (const Shape& s : shapes) {
        for (bool bottomUp : {false, true}) {
            XImage src(__XSizeI{s.width, s.height}, s.format, bottomUp);
            fillRandom(src, seed++);
            for (FGBPath path : doublePaths()) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << s.format << std::dec << " r=" << s.radius
                             << " bottomUp=" << bottomUp << " avx2=" << (path == FGBPath::avx2));
                const auto ref = referenceBlur(src, s.rect, s.radius, path == FGBPath::sse41);
                ScopedBlurPath use(path);
                XImageInfo dst;
                ASSERT_TRUE(fastGaussianBlurImage(src, s.rect, dst, s.radius));
                ASSERT_EQ(dst.width(), s.rect.width);
                ASSERT_EQ(dst.pixelFormat(), s.format);
                EXPECT_EQ(dst.stride() < 0, bottomUp);
                int64_t mismatches = 0;
                for (uint64_t c = 0; c < dst.channelCount(); ++c)
                    for (int64_t y = 0; y < dst.height(); ++y)
                        for (int64_t x = 0; x < dst.width(); ++x)
                            if (sample(dst, x, y, c) != ref[c][y][x] && ++mismatches < 4)
                                ADD_FAILURE() << "(" << x << "," << y << ") ch " << c << ": "
                                              << sample(dst, x, y, c) << " vs " << ref[c][y][x];
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST(FastGaussianBlur, FlatImagesStayFlatOnEveryPath) {
    struct Flat {
        __XPixelFormat format;
        double level;
    };
    const Flat flats[] = {{XPixelFormats::Mask16, 40000}, {XPixelFormats::RGB16, 65535},
                          {XPixelFormats::RGBA16, 12345}, {XPixelFormats::MaskFloat, 0.7},
                          {XPixelFormats::RGBFloat, 0.3}, {XPixelFormats::Mask8, 201}};
    for (const Flat& f : flats)
        for (double radius : {2.0, 20.0, 200.0, 1000.0})
            for (FGBPath path : availablePaths()) {
                SCOPED_TRACE(testing::Message() << std::hex << f.format << std::dec << " r=" << radius);
                XImage img(__XSizeI{90, 60}, f.format);
                for (int64_t y = 0; y < 60; ++y)
                    for (int64_t x = 0; x < 90; ++x)
                        for (uint64_t c = 0; c < img.channelCount(); ++c)
                            setSample(img, x, y, c, f.level);
                ScopedBlurPath use(path);
                XImageInfo dst;
                ASSERT_TRUE(fastGaussianBlurImage(img, __XRectI{10, 5, 70, 50}, dst, radius));
                for (int64_t y = 0; y < dst.height(); ++y)
                    for (int64_t x = 0; x < dst.width(); ++x)
                        for (uint64_t c = 0; c < dst.channelCount(); ++c)
                            ASSERT_EQ(sample(dst, x, y, c), sample(img, 0, 0, c)) << x << "," << y;
            }
}

// The single-precision path keeps near the double-precision one: within a level of the 16-bit samples up
// to middle radii and a few levels at the largest ones it is chosen for, and within a bounded few tens past
// them (where it is taken only when asked for); for every depth and channel layout, a narrow image, a
// single row and odd widths, into a destination and in place.
TEST(FastGaussianBlur, SinglePrecisionStaysNearTheDoublePath) {
    if (!image_detail::fgbHasAvx2Fma())
        GTEST_SKIP() << "the processor has no AVX2 and FMA";
    struct Radius {
        double radius;
        double levels; ///< largest difference, in levels of a 16-bit sample
    };
    const Radius radii[] = {{0.5, 1}, {3, 1}, {16, 1}, {43, 1}, {64, 3}, {100, 10}, {143, 80}, {400, 600}};
    const __XPixelFormat formats[] = {
        XPixelFormats::Mask8,  XPixelFormats::Mask16,   XPixelFormats::MaskFloat,
        XPixelFormats::RGB8,   XPixelFormats::BGR16,    XPixelFormats::RGBA8,
        XPixelFormats::BGRA16, XPixelFormats::RGBFloat, XPixelFormats::RGBAFloat};
    const __XSizeI sizes[] = {{3, 40}, {57, 1}, {37, 23}, {131, 9}};
    ASSERT_EQ(radii[5].radius, image_detail::kSinglePrecisionMaxRadius); // the rows of a few levels end there
    uint32_t seed = 40;
    for (const __XPixelFormat format : formats)
        for (const __XSizeI& size : sizes) {
            XImage src(size, format);
            fillRandom(src, seed++);
            const uint64_t depth = src.bytesPerChannel();
            for (const Radius& r : radii) {
                SCOPED_TRACE(testing::Message() << std::hex << format << std::dec << " " << size.width << "x"
                                                << size.height << " r=" << r.radius);
                // Both roundings may fall either side of a half: a level of the depth more.
                const double allowed = depth == 4   ? r.levels / 65535
                                       : depth == 2 ? r.levels
                                                    : 1 + r.levels / 257;
                XImageInfo blurred[2];
                XImage inPlace[2] = {XImage(size, format), XImage(size, format)};
                for (int single = 0; single < 2; ++single) {
                    ScopedBlurPath use(single ? FGBPath::avx2Fma : FGBPath::avx2);
                    ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), blurred[single], r.radius));
                    ASSERT_TRUE(src.copyRectTo(src.rect(), inPlace[single], {0, 0}));
                    ASSERT_TRUE(fastGaussianBlurInPlace(inPlace[single], src.rect(), r.radius));
                }
                double worst = 0, worstInPlace = 0;
                for (int64_t y = 0; y < size.height; ++y)
                    for (int64_t x = 0; x < size.width; ++x)
                        for (uint64_t c = 0; c < src.channelCount(); ++c) {
                            worst = std::max(
                                worst, std::abs(sample(blurred[1], x, y, c) - sample(blurred[0], x, y, c)));
                            worstInPlace = std::max(worstInPlace, std::abs(sample(inPlace[1], x, y, c) -
                                                                           sample(inPlace[0], x, y, c)));
                        }
                EXPECT_LE(worst, allowed);
                EXPECT_LE(worstInPlace, allowed);
            }
        }
}

// A step edge blurs into a ramp that never turns back, on every path and at every radius: rounding in the
// recursion leaves no ripple beside the edge or on its flat sides. Along the rows into a destination and
// down the columns in place.
TEST(FastGaussianBlur, StepEdgesStayMonotonic) {
    struct Step {
        __XPixelFormat format;
        double low, high;
    };
    const Step steps[] = {{XPixelFormats::Mask16, 1000, 64000},
                          {XPixelFormats::RGB16, 65535, 0},
                          {XPixelFormats::MaskFloat, 0.1, 0.9},
                          {XPixelFormats::Mask8, 3, 250}};
    constexpr int64_t kLength = 300;
    for (const Step& st : steps)
        for (double radius : {0.5, 3.0, 16.0, 43.0, 99.0, 143.0, 400.0})
            for (FGBPath path : availablePaths()) {
                SCOPED_TRACE(testing::Message() << std::hex << st.format << std::dec << " r=" << radius
                                                << " path " << static_cast<int>(path));
                ScopedBlurPath use(path);
                XImage across(__XSizeI{kLength, 3}, st.format), down(__XSizeI{2, kLength}, st.format);
                for (int64_t i = 0; i < kLength; ++i)
                    for (uint64_t c = 0; c < across.channelCount(); ++c) {
                        const double v = i < kLength / 3 ? st.low : st.high;
                        for (int64_t k = 0; k < 3; ++k)
                            setSample(across, i, k, c, v);
                        for (int64_t k = 0; k < 2; ++k)
                            setSample(down, k, i, c, v);
                    }
                XImageInfo blurred;
                ASSERT_TRUE(fastGaussianBlurImage(across, across.rect(), blurred, radius));
                ASSERT_TRUE(fastGaussianBlurInPlace(down, down.rect(), radius));
                const double sign = st.high > st.low ? 1 : -1;
                // Float samples within a small part of a 16-bit level.
                const double slack = across.bytesPerChannel() == 4 ? 1e-5 : 0;
                for (int64_t i = 1; i < kLength; ++i)
                    for (uint64_t c = 0; c < across.channelCount(); ++c) {
                        for (int64_t k = 0; k < 3; ++k)
                            ASSERT_GE(sign * (sample(blurred, i, k, c) - sample(blurred, i - 1, k, c)),
                                      -slack)
                                << "row " << k << " at " << i;
                        for (int64_t k = 0; k < 2; ++k)
                            ASSERT_GE(sign * (sample(down, k, i, c) - sample(down, k, i - 1, c)), -slack)
                                << "column " << k << " at " << i;
                    }
                // Far enough from the edge, the sides keep their levels.
                if (4 * radius < kLength / 3) {
                    const double low = sample(across, 0, 0, 0), high = sample(across, kLength - 1, 0, 0);
                    EXPECT_NEAR(sample(blurred, 0, 0, 0), low, slack);
                    EXPECT_NEAR(sample(blurred, kLength - 1, 0, 0), high, slack);
                    EXPECT_NEAR(sample(down, 1, kLength - 1, 0), high, slack);
                }
            }
}

TEST(FastGaussianBlur, OneBandAndManyBandsAgree) {
    XImage src(__XSizeI{300, 120}, XPixelFormats::RGB16);
    fillRandom(src, 77);
    for (FGBPath path : availablePaths()) {
        ScopedBlurPath use(path);
        XImageInfo one, many, automatic;
        {
            image_detail::ScopedBandExtent single(1 << 20);
            ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), one, 15));
        }
        {
            image_detail::ScopedBandExtent narrow(16);
            ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), many, 15));
        }
        ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), automatic, 15));
        for (int64_t y = 0; y < src.height(); ++y) {
            ASSERT_EQ(std::memcmp(one.pixelAddress(0, y), many.pixelAddress(0, y), 300 * 6), 0) << y;
            ASSERT_EQ(std::memcmp(one.pixelAddress(0, y), automatic.pixelAddress(0, y), 300 * 6), 0) << y;
        }
    }
}

// Blurs in place run together give each image the pixels of its blur alone: images of other sizes,
// formats and radii (one of a single row band), bands of the automatic split, of one band and of a few
// lines, and a refused blur among them leaves every image as it was.
TEST(FastGaussianBlur, BlursRunTogetherGiveTheirPixelsAlone) {
    struct Case {
        __XSizeI size;
        __XPixelFormat format;
        __XRectI rect;
        double radius;
    };
    const Case cases[] = {{{300, 120}, XPixelFormats::RGB16, {0, 20, 300, 70}, 15},
                          {{257, 33}, XPixelFormats::RGB16, {0, 0, 257, 33}, 4.5},
                          {{64, 200}, XPixelFormats::Mask16, {5, 40, 50, 120}, 30},
                          {{31, 5}, XPixelFormats::RGBA8, {0, 1, 31, 3}, 2}};
    std::vector<XImage> sources;
    for (const Case& c : cases) {
        sources.emplace_back(c.size, c.format);
        fillRandom(sources.back(), static_cast<uint32_t>(sources.size()));
    }
    auto copies = [&] {
        std::vector<XImage> images;
        for (const XImage& src : sources) {
            images.emplace_back(src.size(), src.pixelFormat());
            EXPECT_TRUE(src.copyRectTo(src.rect(), images.back(), {0, 0}));
        }
        return images;
    };
    auto same = [](const XImage& a, const XImage& b) {
        for (int64_t y = 0; y < a.height(); ++y)
            if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), a.width() * a.bytesPerPixel()) != 0)
                return false;
        return true;
    };
    const std::vector<XImage> alone = copies();
    for (size_t i = 0; i < alone.size(); ++i)
        ASSERT_TRUE(fastGaussianBlurInPlace(alone[i], cases[i].rect, cases[i].radius));
    for (const uint64_t extent : {0u, 1u << 20, 3u}) {
        SCOPED_TRACE(testing::Message() << "band extent " << extent);
        std::optional<image_detail::ScopedBandExtent> forced;
        if (extent > 0)
            forced.emplace(extent);
        const std::vector<XImage> together = copies();
        std::vector<XInPlaceBlur> blurs;
        for (size_t i = 0; i < together.size(); ++i)
            blurs.push_back({together[i], cases[i].rect, cases[i].radius});
        ASSERT_TRUE(fastGaussianBlursInPlace(blurs));
        for (size_t i = 0; i < together.size(); ++i)
            EXPECT_TRUE(same(alone[i], together[i])) << "image " << i;
        // One rectangle outside its image: nothing is blurred.
        const std::vector<XImage> untouched = copies();
        blurs.clear();
        for (size_t i = 0; i < untouched.size(); ++i)
            blurs.push_back({untouched[i], cases[i].rect, cases[i].radius});
        blurs.back().rect.width += 1;
        EXPECT_FALSE(fastGaussianBlursInPlace(blurs));
        for (size_t i = 0; i < untouched.size(); ++i)
            EXPECT_TRUE(same(sources[i], untouched[i])) << "image " << i;
    }
}

// A channel blurred alone (as a one-channel plane) comes out as it does inside an interleaved image, into
// a destination and in place: steps blur planes to hold smaller intermediates, and the passes pack the
// rows of three-channel images three lanes apart. Sizes whose rows and columns leave partial groups and
// chunks of rows, and one smaller than a group.
TEST(FastGaussianBlur, ChannelsBlurAsPlanes) {
    struct Case {
        __XSizeI size;
        __XRectI rect;
    };
    const Case cases[] = {{{77, 45}, {3, 2, 70, 40}}, {{43, 47}, {0, 1, 43, 44}}, {{9, 4}, {0, 0, 9, 4}}};
    for (const Case& k : cases)
        for (const __XPixelFormat format : {XPixelFormats::BGR16, XPixelFormats::BGRA16}) {
            XImage src(k.size, format);
            fillRandom(src, 31);
            const __XRectI rect = k.rect;
            for (FGBPath path : availablePaths()) {
                ScopedBlurPath use(path);
                XImageInfo interleaved;
                ASSERT_TRUE(fastGaussianBlurImage(src, rect, interleaved, 9.5));
                XImage inPlace(src.size(), format);
                ASSERT_TRUE(src.copyRectTo(src.rect(), inPlace, {0, 0}));
                ASSERT_TRUE(fastGaussianBlurInPlace(inPlace, rect, 9.5));
                for (uint64_t c = 0; c < src.channelCount(); ++c) {
                    XImage plane(src.size(), XPixelFormats::Mask16);
                    for (int64_t y = 0; y < src.height(); ++y)
                        for (int64_t x = 0; x < src.width(); ++x)
                            setSample(plane, x, y, 0, sample(src, x, y, c));
                    XImageInfo blurred;
                    ASSERT_TRUE(fastGaussianBlurImage(plane, rect, blurred, 9.5));
                    for (int64_t y = 0; y < rect.height; ++y)
                        for (int64_t x = 0; x < rect.width; ++x) {
                            ASSERT_EQ(sample(blurred, x, y, 0), sample(interleaved, x, y, c))
                                << std::hex << format << std::dec << " channel " << c << " at " << x << ","
                                << y << " of " << k.size.width << "x" << k.size.height;
                            ASSERT_EQ(sample(blurred, x, y, 0), sample(inPlace, rect.x + x, rect.y + y, c))
                                << "in place: channel " << c << " at " << x << "," << y;
                        }
                }
            }
        }
}

TEST(FastGaussianBlur, InPlaceEqualsSeparateDestination) {
    XImage src(__XSizeI{64, 48}, XPixelFormats::RGBA8);
    fillRandom(src, 5);
    XImageInfo separate;
    ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), separate, 7));
    XImageInfo same = src;
    ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), same, 7));
    for (int64_t y = 0; y < 48; ++y)
        ASSERT_EQ(std::memcmp(src.pixelAddress(0, y), separate.pixelAddress(0, y), 64 * 4), 0);
}

// The blur over the image's own pixels gives the rectangle exactly what the blur into a separate image
// gives, on both paths, for every depth and channel count, odd sizes, rectangles against and away from
// the edges, margins wider than the image and bottom-up rows; pixels outside the rectangle's columns and
// its margin rows keep theirs.
TEST(FastGaussianBlur, InPlaceEqualsTheTransposingPasses) {
    using Case = BlurCase;
    const Case cases[] = {
        {XPixelFormats::Mask16, {77, 45}, {0, 0, 77, 45}, 9.5, false},
        {XPixelFormats::Mask16, {77, 45}, {5, 7, 33, 21}, 6, false},
        {XPixelFormats::Mask16, {61, 83}, {13, 2, 47, 80}, 40, true},
        {XPixelFormats::Mask16, {3, 5}, {1, 1, 1, 3}, 2, false},
        {XPixelFormats::Mask8, {53, 37}, {4, 3, 45, 29}, 3.3, false},
        {XPixelFormats::BGR16, {59, 41}, {0, 0, 59, 41}, 12, false},
        {XPixelFormats::BGR16, {59, 41}, {6, 9, 31, 17}, 4.5, true},
        {XPixelFormats::BGRA16, {35, 67}, {2, 20, 30, 30}, 0, false},
        {XPixelFormats::RGBA8, {40, 33}, {7, 0, 25, 33}, 7, false},
        {XPixelFormats::RGBAFloat, {29, 31}, {3, 4, 20, 22}, 5, false},
    };
    for (const Case& c : cases)
        for (FGBPath path : availablePaths()) {
            ScopedBlurPath use(path);
            XImage image(c.size, c.format, c.bottomUp);
            fillRandom(image, 17);
            XImage before(c.size, c.format, c.bottomUp);
            for (int64_t y = 0; y < c.size.height; ++y)
                std::memcpy(before.pixelAddress(0, y), image.pixelAddress(0, y),
                            static_cast<size_t>(c.size.width) * image.bytesPerPixel());
            XImageInfo separate;
            ASSERT_TRUE(fastGaussianBlurImage(image, c.rect, separate, c.radius));
            ASSERT_TRUE(fastGaussianBlurInPlace(image, c.rect, c.radius));
            const auto margin = static_cast<int64_t>(std::ceil(c.radius));
            for (int64_t y = 0; y < c.size.height; ++y)
                for (int64_t x = 0; x < c.size.width; ++x)
                    for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                        const bool inRect =
                            x >= c.rect.x && x < c.rect.right() && y >= c.rect.y && y < c.rect.bottom();
                        const bool touched = x >= c.rect.x && x < c.rect.right() && y >= c.rect.y - margin &&
                                             y < c.rect.bottom() + margin;
                        if (inRect) {
                            ASSERT_EQ(sample(image, x, y, ch),
                                      sample(separate, x - c.rect.x, y - c.rect.y, ch))
                                << std::hex << c.format << std::dec << " path " << static_cast<int>(path)
                                << " at " << x << "," << y << " channel " << ch;
                        } else if (!touched) {
                            ASSERT_EQ(sample(image, x, y, ch), sample(before, x, y, ch)) << x << "," << y;
                        }
                    }
        }
}

// The passes in place over the shapes where they read and write lines a group or eight positions at a
// time, and where they fall back to one sample at a time: one-channel rows in whole groups of lines and
// one more, widths of whole runs of eight, narrower and with a few left over, rectangles whose columns do
// not start on a run, one row, one column, bottom-up rows, and three- and four-channel columns in whole
// groups and a part. On every path the rectangle gets what the transposing passes write, and on the
// double-precision ones what the slow reference computes; the columns beside it keep their pixels.
TEST(FastGaussianBlur, InPlaceShapesOfEveryRun) {
    using Case = BlurCase;
    const Case cases[] = {
        {XPixelFormats::Mask16, {40, 64}, {0, 0, 40, 64}, 5, false},
        {XPixelFormats::Mask16, {41, 33}, {0, 0, 41, 33}, 17, false},
        {XPixelFormats::Mask16, {36, 32}, {0, 0, 36, 32}, 4, false},
        {XPixelFormats::Mask16, {100, 70}, {9, 11, 83, 50}, 3.5, false},
        {XPixelFormats::Mask16, {8, 40}, {0, 0, 8, 40}, 60, false},
        {XPixelFormats::Mask16, {7, 35}, {0, 2, 7, 30}, 2, false},
        {XPixelFormats::Mask16, {97, 1}, {0, 0, 97, 1}, 9, false},
        {XPixelFormats::Mask16, {1, 50}, {0, 0, 1, 50}, 4, false},
        {XPixelFormats::Mask16, {50, 40}, {3, 1, 44, 36}, 8, true},
        {XPixelFormats::BGR16, {23, 19}, {0, 0, 23, 19}, 6, false},
        {XPixelFormats::BGR16, {10, 7}, {0, 0, 10, 7}, 1.5, true},
        {XPixelFormats::BGRA16, {17, 12}, {0, 1, 17, 10}, 11, false},
        {XPixelFormats::MaskFloat, {45, 34}, {2, 0, 40, 34}, 7, false},
        // Three- and four-channel rows in whole groups whose results go from registers, the columns before
        // and after the rectangle kept, one and two columns wide, and columns in whole groups and a part.
        {XPixelFormats::BGR16, {31, 20}, {5, 0, 21, 20}, 3, false},
        {XPixelFormats::BGR16, {12, 30}, {4, 0, 1, 30}, 2, false},
        {XPixelFormats::BGR16, {40, 21}, {9, 0, 2, 21}, 6, true},
        {XPixelFormats::BGR16, {47, 33}, {1, 2, 45, 30}, 25, false},
        {XPixelFormats::BGRA16, {24, 16}, {3, 0, 19, 16}, 5, false},
        {XPixelFormats::BGRA16, {30, 17}, {6, 0, 1, 17}, 3, true},
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        XImage source(c.size, c.format, c.bottomUp);
        fillRandom(source, seed++);
        for (FGBPath path : availablePaths()) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.format << std::dec << " " << c.size.width << "x" << c.size.height
                         << " r=" << c.radius << " path " << static_cast<int>(path));
            ScopedBlurPath use(path);
            XImageInfo separate;
            ASSERT_TRUE(fastGaussianBlurImage(source, c.rect, separate, c.radius));
            XImage image(c.size, c.format, c.bottomUp);
            ASSERT_TRUE(source.copyRectTo(source.rect(), image, {0, 0}));
            ASSERT_TRUE(fastGaussianBlurInPlace(image, c.rect, c.radius));
            std::optional<std::vector<std::vector<std::vector<double>>>> reference;
            if (path != FGBPath::avx2Fma)
                reference = referenceBlur(source, c.rect, c.radius, path == FGBPath::sse41);
            int64_t mismatches = 0;
            for (uint64_t ch = 0; ch < image.channelCount(); ++ch)
                for (int64_t y = 0; y < c.rect.height; ++y)
                    for (int64_t x = 0; x < c.rect.width; ++x) {
                        const double got = sample(image, c.rect.x + x, c.rect.y + y, ch);
                        const bool same = got == sample(separate, x, y, ch) &&
                                          (!reference || got == (*reference)[ch][y][x]);
                        if (!same && ++mismatches < 4)
                            ADD_FAILURE() << "(" << x << "," << y << ") ch " << ch << ": " << got << " vs "
                                          << sample(separate, x, y, ch);
                    }
            EXPECT_EQ(mismatches, 0);
            // The columns beside the rectangle keep their pixels on every row.
            for (int64_t y = 0; y < c.size.height; ++y)
                for (int64_t x = 0; x < c.size.width; ++x) {
                    if (x >= c.rect.x && x < c.rect.right())
                        continue;
                    for (uint64_t ch = 0; ch < image.channelCount(); ++ch)
                        ASSERT_EQ(sample(image, x, y, ch), sample(source, x, y, ch)) << x << "," << y;
                }
        }
    }
}

// A blur whose pass along the rows looks its pixels up in a table by another image's samples gives the
// rectangle exactly what the image filled from the table and blurred in place gives, on every path: one-
// and three-channel sources read at each channel, rectangles against and away from the edges, margins
// wider than the image, one column, rows in whole groups and a part, bottom-up rows, two blurs at once.
// Sources that do not fit are refused.
TEST(FastGaussianBlur, RowsLookedUpInATableBlurAsTheFilledImage) {
    using Case = BlurCase; // the source's format
    const Case cases[] = {
        {XPixelFormats::Mask16, {37, 29}, {0, 0, 37, 29}, 5, false},
        {XPixelFormats::Mask16, {45, 19}, {7, 3, 30, 12}, 3.5, false},
        {XPixelFormats::BGR16, {26, 33}, {2, 5, 21, 24}, 9, false},
        {XPixelFormats::BGR16, {17, 8}, {4, 0, 1, 8}, 20, true},
        {XPixelFormats::BGR16, {52, 41}, {11, 9, 33, 17}, 1.5, false},
    };
    // 64 entries of 16 samples; the sources' samples stay below 64.
    constexpr int64_t kStride = 16;
    std::vector<uint16_t> table(64 * kStride);
    std::mt19937 rng(12);
    for (uint16_t& v : table)
        v = static_cast<uint16_t>(rng());
    uint32_t seed = 40;
    for (const Case& c : cases) {
        XImage source(c.size, c.format, c.bottomUp);
        for (int64_t y = 0; y < c.size.height; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(source.pixelAddress(0, y));
            for (uint64_t i = 0; i < static_cast<uint64_t>(c.size.width) * source.channelCount(); ++i)
                row[i] = static_cast<uint16_t>(rng() % 64);
        }
        for (uint64_t channel = 0; channel < source.channelCount(); ++channel)
            for (FGBPath path : availablePaths()) {
                SCOPED_TRACE(testing::Message()
                             << c.size.width << "x" << c.size.height << " r=" << c.radius << " channel "
                             << channel << " path " << static_cast<int>(path));
                ScopedBlurPath use(path);
                // The plain form: the images filled from the table, then blurred in place.
                std::vector<XImage> filled, looked;
                std::vector<XInPlaceBlur> plain, lookups;
                for (int64_t k = 0; k < 2; ++k) {
                    const uint16_t* entries = table.data() + 4 * k;
                    filled.emplace_back(c.size, XPixelFormats::BGRA16, c.bottomUp);
                    for (int64_t y = 0; y < c.size.height; ++y)
                        for (int64_t x = 0; x < c.size.width; ++x) {
                            const uint16_t s =
                                reinterpret_cast<const uint16_t*>(source.pixelAddress(x, y))[channel];
                            std::memcpy(filled.back().pixelAddress(x, y), entries + kStride * s, 8);
                        }
                    plain.push_back(XInPlaceBlur{filled.back(), c.rect, c.radius + static_cast<double>(k)});
                    looked.emplace_back(c.size, XPixelFormats::BGRA16, c.bottomUp);
                    fillRandom(looked.back(), seed++);
                    XInPlaceBlur lookup{looked.back(), c.rect, c.radius + static_cast<double>(k)};
                    lookup.rowTable = entries;
                    lookup.rowTableStride = kStride;
                    lookup.rowSource = source;
                    lookup.rowChannel = channel;
                    lookups.push_back(lookup);
                }
                ASSERT_TRUE(fastGaussianBlursInPlace(plain));
                ASSERT_TRUE(fastGaussianBlursInPlace(lookups));
                for (size_t k = 0; k < 2; ++k)
                    for (int64_t y = c.rect.y; y < c.rect.bottom(); ++y)
                        ASSERT_EQ(std::memcmp(filled[k].pixelAddress(c.rect.x, y),
                                              looked[k].pixelAddress(c.rect.x, y),
                                              static_cast<size_t>(c.rect.width) * 8),
                                  0)
                            << "blur " << k << " row " << y;
            }
    }
    XImage image(__XSizeI{8, 6}, XPixelFormats::BGRA16), source(__XSizeI{8, 6}, XPixelFormats::Mask16);
    XImage wrongSize(__XSizeI{8, 5}, XPixelFormats::Mask16), eightBits(__XSizeI{8, 6}, XPixelFormats::Mask8),
        three(__XSizeI{8, 6}, XPixelFormats::BGR16);
    struct Refused {
        XImageInfo target, rowSource;
        uint64_t channel;
    };
    const Refused refused[] = {
        {image, wrongSize, 0}, {image, eightBits, 0}, {image, source, 1}, {three, source, 0}};
    for (const Refused& r : refused) {
        XInPlaceBlur blur{r.target, __XRectI{0, 0, 8, 5}, 2};
        blur.rowTable = table.data();
        blur.rowTableStride = kStride;
        blur.rowSource = r.rowSource;
        blur.rowChannel = r.channel;
        EXPECT_FALSE(fastGaussianBlursInPlace({blur}));
    }
}

// The blur of a whole image into a destination of its own, or over the image itself, gives what the
// transposing passes give, which a destination sharing some of the source's rows takes (it reads the whole
// source before writing): every depth and channel layout, narrow, one row, bottom-up, on every path.
TEST(FastGaussianBlur, WholeImagesBlurAsTheTransposingPasses) {
    const __XPixelFormat formats[] = {XPixelFormats::Mask16, XPixelFormats::BGR16, XPixelFormats::BGRA16,
                                      XPixelFormats::RGBA8, XPixelFormats::MaskFloat};
    const __XSizeI sizes[] = {{77, 45}, {3, 40}, {57, 1}};
    uint32_t seed = 120;
    for (const __XPixelFormat format : formats)
        for (const __XSizeI& size : sizes)
            for (const bool bottomUp : {false, true})
                for (const double radius : {2.0, 9.5, 43.0})
                    for (FGBPath path : availablePaths()) {
                        SCOPED_TRACE(testing::Message()
                                     << std::hex << format << std::dec << " " << size.width << "x"
                                     << size.height << " r=" << radius << " bottomUp " << bottomUp << " path "
                                     << static_cast<int>(path));
                        ScopedBlurPath use(path);
                        // The source is the first rows of a buffer one row taller, the overlapping
                        // destination its last rows.
                        XImage buffer(__XSizeI{size.width, size.height + 1}, format, bottomUp);
                        const XImageInfo source = XImageView(buffer, __XRectI{0, 0, size.width, size.height});
                        fillRandom(source, seed++);
                        XImage original(size, format, bottomUp);
                        ASSERT_TRUE(source.copyRectTo(source.rect(), original, {0, 0}));
                        XImageInfo own;
                        ASSERT_TRUE(fastGaussianBlurImage(original, original.rect(), own, radius));
                        XImage itself(size, format, bottomUp);
                        ASSERT_TRUE(original.copyRectTo(original.rect(), itself, {0, 0}));
                        XImageInfo itselfInfo = itself;
                        ASSERT_TRUE(fastGaussianBlurImage(itself, itself.rect(), itselfInfo, radius));
                        XImageInfo shifted = XImageView(buffer, __XRectI{0, 1, size.width, size.height});
                        ASSERT_TRUE(fastGaussianBlurImage(source, source.rect(), shifted, radius));
                        for (int64_t y = 0; y < size.height; ++y)
                            for (int64_t x = 0; x < size.width; ++x)
                                for (uint64_t c = 0; c < original.channelCount(); ++c) {
                                    ASSERT_EQ(sample(own, x, y, c), sample(shifted, x, y, c))
                                        << x << "," << y;
                                    ASSERT_EQ(sample(itself, x, y, c), sample(shifted, x, y, c))
                                        << x << "," << y;
                                }
                    }
}

TEST(FastGaussianBlur, InPlaceRefusalsLeaveThePixelsAlone) {
    XImage image(__XSizeI{20, 10}, XPixelFormats::Mask16);
    fillRandom(image, 3);
    const double first = sample(image, 4, 4, 0);
    EXPECT_FALSE(fastGaussianBlurInPlace(image, {15, 0, 6, 10}, 3));
    EXPECT_FALSE(fastGaussianBlurInPlace(image, {0, 0, 0, 10}, 3));
    EXPECT_FALSE(fastGaussianBlurInPlace(image, image.rect(), std::nan("")));
    EXPECT_FALSE(fastGaussianBlurInPlace(XImage(), {0, 0, 1, 1}, 3));
    EXPECT_EQ(sample(image, 4, 4, 0), first);
}

TEST(FastGaussianBlur, RefusalsLeaveTheDestinationAlone) {
    XImage src(__XSizeI{20, 10}, XPixelFormats::Mask16);
    fillRandom(src, 9);
    XImage dst(__XSizeI{8, 6}, XPixelFormats::Mask16);
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 8; ++x)
            setSample(dst, x, y, 0, 4242);
    XImage dst8(__XSizeI{8, 6}, XPixelFormats::Mask8);
    XImageInfo bigger = XImage(__XSizeI{9, 6}, XPixelFormats::Mask16);
    XImageInfo d = dst;
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{-1, 0, 8, 6}, d, 3));
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{13, 0, 8, 6}, d, 3)); // one column past the edge
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{0, 5, 8, 6}, d, 3));
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{0, 0, 8, 6}, bigger, 3));
    XImageInfo d8 = dst8;
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{0, 0, 8, 6}, d8, 3));
    XImageInfo none;
    EXPECT_FALSE(fastGaussianBlurImage(XImageInfo(), __XRectI{0, 0, 8, 6}, none, 3));
    EXPECT_FALSE(fastGaussianBlurImage(src, __XRectI{0, 0, 0, 6}, none, 3));
    EXPECT_TRUE(none.isEmpty());
    const __XPixelFormat twoChannels = 0x870210;
    ASSERT_TRUE(isPixelFormatValid(twoChannels));
    XImage two(__XSizeI{8, 6}, twoChannels);
    EXPECT_FALSE(fastGaussianBlurImage(two, two.rect(), none, 3));
    XImage doubles(__XSizeI{8, 6}, XPixelFormats::MaskDouble);
    EXPECT_FALSE(fastGaussianBlurImage(doubles, doubles.rect(), none, 3));
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 8; ++x)
            ASSERT_EQ(sample(dst, x, y, 0), 4242);
}

TEST(FastGaussianBlur, RadiusZeroStillFilters) {
    XImage src(__XSizeI{5, 1}, XPixelFormats::Mask16);
    for (int64_t x = 0; x < 5; ++x)
        setSample(src, x, 0, 0, x == 2 ? 10000 : 0);
    XImageInfo dst;
    ASSERT_TRUE(fastGaussianBlurImage(src, src.rect(), dst, 0));
    EXPECT_LT(sample(dst, 2, 0, 0), 10000);
    EXPECT_GT(sample(dst, 1, 0, 0), 0);
}

TEST(BlurMask, GrowthBoundsAndDepths) {
    XImage m16 = makeFilledImage16(__XSizeI{10, 10}, 65535);
    const XImageMask mask(m16, __XTValue2DI{0, 0});
    const XImageMask grown = blurMask(mask, 2.5, true, __XRectI{});
    ASSERT_FALSE(grown.isEmpty());
    EXPECT_EQ(grown.rect(), (__XRectI{-3, -3, 16, 16}));
    const XImageInfo g = grown.image();
    EXPECT_LT(sample(g, 0, 0, 0), 100);   // faded out in the margin
    EXPECT_GT(sample(g, 8, 8, 0), 65000); // still full in the middle
    EXPECT_EQ(sample(g, 8, 8, 0), sample(g, 7, 7, 0));

    // Limited to bounds; wholly outside bounds gives a zero mask over them.
    EXPECT_EQ(blurMask(mask, 2.5, true, __XRectI{0, 0, 12, 5}).rect(), (__XRectI{0, 0, 12, 5}));
    const XImageMask outside = blurMask(mask, 2.5, true, __XRectI{100, 100, 7, 4});
    ASSERT_FALSE(outside.isEmpty());
    EXPECT_EQ(outside.rect(), (__XRectI{100, 100, 7, 4}));
    EXPECT_EQ(sample(outside.image(), 3, 2, 0), 0);

    // Without grow: depth and origin kept, borders do not fade.
    XImage m8(__XSizeI{6, 4}, XPixelFormats::Mask8);
    for (int64_t y = 0; y < 4; ++y)
        for (int64_t x = 0; x < 6; ++x)
            setSample(m8, x, y, 0, 200);
    const XImageMask placed8(m8, __XTValue2DI{4, -2});
    const XImageMask plain = blurMask(placed8, 3, false, __XRectI{});
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(plain.rect(), (__XRectI{4, -2, 6, 4}));
    EXPECT_EQ(plain.image().pixelFormat(), XPixelFormats::Mask8);
    EXPECT_EQ(sample(plain.image(), 0, 0, 0), 200);
    // Growing needs 16-bit samples.
    EXPECT_TRUE(blurMask(placed8, 3, true, __XRectI{}).isEmpty());
    EXPECT_TRUE(blurMask(XImageMask(), 3, false, __XRectI{}).isEmpty());
}

} // namespace

namespace {

/// Content whose blur is smooth: flat patches of several levels with hard edges (as masks have), a ramp
/// and mild noise.
void fillPatches(const XImageInfo& image, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-600, 600);
    const int64_t w = image.width(), h = image.height();
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x)
            for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                double v = 8000 + 30000.0 * static_cast<double>(x) / static_cast<double>(w) + 5000.0 * ch;
                if ((x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (w * h) / 12)
                    v = 60000;
                if (x > w / 2 && y > h / 3 && y < h / 3 + h / 4)
                    v = 2000;
                setSample(image, x, y, ch, std::clamp(v + noise(rng), 0.0, 65535.0));
            }
}

} // namespace

// The reduced blur keeps within one level of the full blur (1/255 of full scale) on content whose blur is
// smooth, and radii it leaves alone get the full blur itself: tiny planes (the full blur), a plane of a
// few rows, radii just below the switch (the full blur itself) and at it, odd sizes,
// rectangles away from and against the edges, margins wider than the plane, several channels and
// bottom-up rows; pixels outside the rectangle keep theirs.
TEST(SmoothGaussianBlur, MatchesTheFullBlurWithinALevel) {
    using Case = BlurCase;
    const Case cases[] = {
        {XPixelFormats::Mask16, {5, 3}, {0, 0, 5, 3}, 200, false, 8},
        {XPixelFormats::Mask16, {1, 1}, {0, 0, 1, 1}, 300, false, 16},
        {XPixelFormats::Mask16, {70, 9}, {0, 0, 70, 9}, 130, false, 8},
        {XPixelFormats::Mask16, {1200, 3}, {0, 0, 1200, 3}, 2400, false, 16},
        {XPixelFormats::Mask16, {200, 150}, {0, 0, 200, 150}, 127.9, false, 1},
        {XPixelFormats::Mask16, {200, 150}, {0, 0, 200, 150}, 128, false, 8},
        {XPixelFormats::Mask16, {333, 257}, {17, 9, 291, 230}, 143, false, 8},
        {XPixelFormats::Mask16, {401, 263}, {0, 40, 401, 101}, 143, true, 8},
        {XPixelFormats::Mask16, {1001, 601}, {0, 0, 1001, 601}, 400, false, 16},
        {XPixelFormats::BGR16, {301, 199}, {3, 0, 290, 199}, 160, false, 8},
        {XPixelFormats::BGRA16, {97, 131}, {0, 0, 97, 131}, 256, true, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smoothBlurFactor(c.radius), c.factor) << c.radius;
        XImage image(c.size, c.format, c.bottomUp), full(c.size, c.format, c.bottomUp);
        fillPatches(image, 9);
        fillPatches(full, 9);
        ASSERT_TRUE(fastGaussianBlurInPlace(full, c.rect, c.radius));
        ASSERT_TRUE(smoothGaussianBlurInPlace(image, c.rect, c.radius));
        XImage before(c.size, c.format, c.bottomUp);
        fillPatches(before, 9);
        double worst = 0;
        for (int64_t y = 0; y < c.size.height; ++y)
            for (int64_t x = 0; x < c.size.width; ++x)
                for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                    const bool inRect =
                        x >= c.rect.x && x < c.rect.right() && y >= c.rect.y && y < c.rect.bottom();
                    if (inRect)
                        worst = std::max(worst, std::fabs(sample(image, x, y, ch) - sample(full, x, y, ch)));
                    else
                        ASSERT_EQ(sample(image, x, y, ch), sample(before, x, y, ch)) << x << "," << y;
                }
        const bool reduced = c.factor > 1 && c.radius <= 2 * std::max(c.size.width, c.size.height);
        EXPECT_LE(worst, reduced ? 257.0 : 0.0)
            << c.size.width << "x" << c.size.height << " radius " << c.radius;
    }
}

// A plane handed to StripedSmoothBlur in stripes reads back exactly what smoothGaussianBlurInPlace
// writes into the rectangle of the whole plane: reduced and whole planes, stripes of one box row and of
// several, a last stripe shorter than the others, odd sizes, rectangles away from and against the
// edges, a tiny plane, several channels, and reads of odd blocks of rows and columns. The planes are
// blurred together (an empty plane among them), as each would be alone. A one-channel plane held whole
// at 8 bits (handed in and read in stripes of several rows, or as one) reads within a level of 8 bits
// of it; asked of a reduced plane or of several channels, the 8 bits change nothing.
TEST(SmoothGaussianBlur, StripedPlaneReadsWhatTheWholeBlurWrites) {
    using Depth = StripedSmoothBlur::WholeDepth;
    struct Case {
        __XPixelFormat format;
        __XSizeI size;
        __XRectI rect;
        double radius;
        int64_t stripe; // rows wanted a stripe
        int64_t factor;
        Depth depth = Depth::full;
    };
    const Case cases[] = {
        {XPixelFormats::Mask16, {333, 257}, {0, 0, 333, 257}, 143, 8, 8},
        {XPixelFormats::Mask16, {333, 257}, {17, 9, 291, 230}, 143, 50, 8},
        {XPixelFormats::Mask16, {1001, 601}, {0, 0, 1001, 601}, 400, 100, 16},
        {XPixelFormats::Mask16, {1001, 603}, {300, 250, 101, 3}, 300, 1, 16},
        {XPixelFormats::Mask16, {70, 9}, {0, 0, 70, 9}, 130, 8, 8},
        {XPixelFormats::Mask16, {5, 3}, {0, 0, 5, 3}, 200, 8, 1},
        {XPixelFormats::Mask16, {200, 150}, {10, 10, 180, 130}, 100, 16, 1},
        {XPixelFormats::BGR16, {301, 199}, {3, 0, 290, 199}, 160, 24, 8},
        {XPixelFormats::Mask16, {210, 150}, {10, 10, 180, 130}, 100, 16, 1, Depth::eightBits},
        {XPixelFormats::Mask16, {200, 150}, {0, 0, 200, 150}, 60, 150, 1, Depth::eightBits},
        {XPixelFormats::Mask16, {333, 257}, {17, 9, 291, 230}, 143, 50, 8, Depth::eightBits},
        {XPixelFormats::BGR16, {200, 150}, {10, 10, 180, 130}, 100, 16, 1, Depth::eightBits},
    };
    std::vector<StripedSmoothBlur> planes(std::size(cases) + 1);
    std::vector<XImage> wholes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        XImage& whole = wholes.emplace_back(c.size, c.format);
        fillPatches(whole, 5);
        StripedSmoothBlur& plane = planes[i + 1];
        plane = StripedSmoothBlur(c.size, c.format, c.rect, c.radius, c.depth);
        ASSERT_FALSE(plane.isEmpty());
        EXPECT_EQ(plane.factor(), c.factor) << c.size.width << "x" << c.size.height;
        const bool eightBits =
            c.depth == Depth::eightBits && c.factor == 1 && c.format == XPixelFormats::Mask16;
        EXPECT_EQ(plane.isEightBitWhole(), eightBits) << c.size.width << "x" << c.size.height;
        // A plane held whole at 16 bits takes its rows in one stripe, its own pixels; one held at 8 bits
        // takes stripes of any rows (here fewer than stripeRows asks for, for stripes on a small plane).
        const int64_t rows = eightBits ? c.stripe : plane.stripeRows(c.stripe);
        if (c.factor == 1 && !eightBits) {
            EXPECT_EQ(rows, c.size.height);
        }
        for (int64_t y0 = 0; y0 < c.size.height; y0 += rows) {
            const int64_t y1 = std::min(y0 + rows, c.size.height);
            const XImageInfo stripe = plane.stripe(y0, y1);
            ASSERT_EQ(stripe.height(), y1 - y0);
            ASSERT_TRUE(whole.copyRectTo(__XRectI{0, y0, c.size.width, y1 - y0}, stripe, {0, 0}));
            ASSERT_TRUE(plane.endStripe(y0, y1));
        }
    }
    ASSERT_TRUE(StripedSmoothBlur::blurAll(planes));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        XImage& whole = wholes[i];
        const StripedSmoothBlur& plane = planes[i + 1];
        ASSERT_TRUE(smoothGaussianBlurInPlace(whole, c.rect, c.radius));
        const int64_t ch = static_cast<int64_t>(whole.channelCount());
        std::vector<uint16_t> out, scratch;
        // Rounded to 8 bits before the blur and after it: half a level of 8 bits (128.5) each time.
        const double within = plane.isEightBitWhole() ? 257 : 0;
        int64_t mismatches = 0;
        for (int64_t y0 = c.rect.y; y0 < c.rect.bottom(); y0 += 7) {
            const int64_t y1 = std::min(y0 + 7, c.rect.bottom());
            for (int64_t x0 = c.rect.x; x0 < c.rect.right(); x0 += 45) {
                const int64_t x1 = std::min(x0 + 45, c.rect.right());
                out.assign(static_cast<size_t>((y1 - y0) * (x1 - x0) * ch), 0);
                plane.read(y0, y1, x0, x1, out.data(), scratch);
                for (int64_t y = y0; y < y1; ++y)
                    for (int64_t x = x0; x < x1; ++x)
                        for (int64_t k = 0; k < ch; ++k)
                            mismatches +=
                                std::fabs(out[static_cast<size_t>(((y - y0) * (x1 - x0) + x - x0) * ch + k)] -
                                          sample(whole, x, y, static_cast<uint64_t>(k))) > within;
            }
        }
        EXPECT_EQ(mismatches, 0) << c.size.width << "x" << c.size.height << " radius " << c.radius;
    }
}

// Planes of one size whose stripes are handed in together, or band by band of each stripe on several
// threads at once (last band first), reduce to exactly the samples each plane reduces to from the whole
// plane: reduced planes of several rectangles and radii, a plane held whole (at 16 bits: the rows written;
// at 8 bits: each sample rounded to its nearest level) and an empty plane among them, a last stripe shorter
// than the others.
TEST(SmoothGaussianBlur, StripesHandedInTogetherReduceAsEachPlaneAlone) {
    const __XSizeI size{333, 261};
    using Depth = StripedSmoothBlur::WholeDepth;
    struct Case {
        __XRectI rect;
        double radius;
        Depth depth = Depth::full;
    };
    const Case cases[] = {{{0, 0, 333, 261}, 143},
                          {{17, 9, 291, 230}, 143},
                          {{40, 30, 100, 120}, 180},
                          {{0, 0, 333, 261}, 20},
                          {{5, 0, 320, 261}, 20, Depth::eightBits}};
    std::vector<StripedSmoothBlur> planes(std::size(cases) + 1), alone(std::size(cases)),
        banded(std::size(cases));
    std::vector<XImage> wholes;
    for (size_t i = 0; i < std::size(cases); ++i) {
        XImage& whole = wholes.emplace_back(size, XPixelFormats::Mask16);
        fillPatches(whole, static_cast<uint32_t>(7 + i));
        planes[i] =
            StripedSmoothBlur(size, XPixelFormats::Mask16, cases[i].rect, cases[i].radius, cases[i].depth);
        alone[i] =
            StripedSmoothBlur(size, XPixelFormats::Mask16, cases[i].rect, cases[i].radius, cases[i].depth);
        banded[i] =
            StripedSmoothBlur(size, XPixelFormats::Mask16, cases[i].rect, cases[i].radius, cases[i].depth);
        ASSERT_TRUE(banded[i].prepareReduction());
        ASSERT_FALSE(planes[i].isEmpty());
        ASSERT_EQ(planes[i].factor(), i < 3 ? 8 : 1) << i;
        ASSERT_EQ(planes[i].isEightBitWhole(), cases[i].depth == Depth::eightBits) << i;
        if (planes[i].factor() > 1) {
            ASSERT_TRUE(alone[i].addRows(whole, 0));
        }
    }
    constexpr int64_t rows = 16;
    for (int64_t y0 = 0; y0 < size.height; y0 += rows) {
        const int64_t y1 = std::min(y0 + rows, size.height);
        for (size_t i = 0; i < std::size(cases); ++i)
            ASSERT_TRUE(
                wholes[i].copyRectTo(__XRectI{0, y0, size.width, y1 - y0}, planes[i].stripe(y0, y1), {0, 0}));
        ASSERT_TRUE(StripedSmoothBlur::endStripes(planes, y0, y1));
        // Bands of one box row (the last one of the plane shorter), the last first, on several threads.
        const image_detail::ScopedBandExtent oneBoxRow(8);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const XImageInfo stripe = banded[i].stripe(y0, y1);
            ASSERT_TRUE(wholes[i].copyRectTo(__XRectI{0, y0, size.width, y1 - y0}, stripe, {0, 0}));
            const std::vector<__XRectI> bands = image_detail::splitBands(stripe.rect(), true, 8);
            ASSERT_TRUE(image_detail::runBands("", bands, [&](uint64_t b, const __XRectI&) {
                const __XRectI& band = bands[bands.size() - 1 - b];
                return banded[i].reduceRowsHere(XImageView(stripe, band), y0 + band.y);
            }));
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // A plane held whole holds the rows written into its stripes (at 8 bits, v / 257 rounded).
        const bool whole = planes[i].factor() == 1;
        const double level = planes[i].isEightBitWhole() ? 257 : 1;
        const XImageInfo want = whole ? XImageInfo(wholes[i]) : XImageInfo(alone[i].reducedSamples());
        for (const StripedSmoothBlur* plane : {&planes[i], &banded[i]}) {
            const XImageInfo got =
                whole ? XImageInfo(plane->wholePlane()) : XImageInfo(plane->reducedSamples());
            ASSERT_EQ(got.size(), want.size()) << i;
            int64_t mismatches = 0;
            for (int64_t y = 0; y < got.height(); ++y)
                for (int64_t x = 0; x < got.width(); ++x)
                    mismatches += sample(got, x, y, 0) != std::round(sample(want, x, y, 0) / level);
            EXPECT_EQ(mismatches, 0) << "plane " << i << (plane == &banded[i] ? " by bands" : "");
        }
    }
}

// Masks blurred by blurMask at a large radius take the reduced blur: grown and not grown, they keep within
// a level of the full blur of the same canvas.
TEST(SmoothGaussianBlur, BlurMaskKeepsWithinALevelOfTheFullBlur) {
    XImage image(__XSizeI{180, 140}, XPixelFormats::Mask16);
    fillPatches(image, 21);
    const XImageMask mask(image, __XTValue2DI{30, 20});
    for (bool grow : {false, true}) {
        const XImageMask blurred = blurMask(mask, 150, grow, __XRectI{0, 0, 400, 300});
        ASSERT_FALSE(blurred.isEmpty());
        const __XRectI r = blurred.rect();
        XImage canvas = makeFilledImage16(__XSizeI{r.width, r.height}, 0);
        ASSERT_TRUE(XImage::copyMaskInRect(mask, mask.rect(), XImageMask(canvas, __XTValue2DI{r.x, r.y})));
        ASSERT_TRUE(fastGaussianBlurInPlace(canvas, canvas.rect(), 150));
        double worst = 0;
        for (int64_t y = 0; y < r.height; ++y)
            for (int64_t x = 0; x < r.width; ++x)
                worst =
                    std::max(worst, std::fabs(sample(blurred.image(), x, y, 0) - sample(canvas, x, y, 0)));
        EXPECT_LE(worst, 257.0) << "grow " << grow;
    }
}
