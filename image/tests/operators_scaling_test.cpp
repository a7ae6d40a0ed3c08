/*
 * GoogleTest cases that check image scaling, mask resampling and the single-point bilinear
 * sampler. Small helpers build repeatable random images, run one scaling and read samples back as
 * doubles. Expected values come from three sources: hand-worked numbers, the operator's own weight
 * tables put through the plain formula, and a second run with a different band split. Other cases
 * pin down what is refused, and that a refused call leaves the destination's bytes alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "image/operators/XImageOperatorScaling.h"
#include "image/tests/image_test_util.h"

using namespace image_test;
namespace F = XPixelFormats;

namespace {

const XIO_SCALING_METHOD kAllMethods[] = {
    XIO_SCALING_NEAREST, XIO_SCALING_BILINEAR,      XIO_SCALING_BICUBIC_075, XIO_SCALING_BICUBIC_05,
    XIO_SCALING_LANCZOS, XIO_SCALING_BILINEAR_AREA, XIO_SCALING_LANCZOS_AREA};

// Fills an image from a fixed seed, so a failure can be repeated. Rows are addressed by their
// logical position, which gives the same picture for the same seed whether it is stored top-down
// or bottom-up. Row padding is not written.
XImage randomImage(const __XSizeI& size, __XPixelFormat format, uint32_t seed, bool bottomUp = false) {
    XImage image(size, format, bottomUp);
    std::mt19937 rng(seed);
    const uint64_t row = image.bytesPerPixel() * size.width;
    for (int64_t y = 0; y < size.height; ++y) {
        uint8_t* p = image.pixelAddress(0, y);
        // Random bytes read as floats could be NaN or huge, so 4-byte samples get values from 0 to
        // 1 in steps of 0.001. Other sizes take raw bytes, which for 8-byte samples are arbitrary
        // doubles fit for copying but not for arithmetic.
        if (image.bytesPerChannel() == 4)
            for (uint64_t i = 0; i < row / 4; ++i)
                reinterpret_cast<float*>(p)[i] = (rng() % 1001) / 1000.0f;
        else
            for (uint64_t i = 0; i < row; ++i)
                p[i] = static_cast<uint8_t>(rng());
    }
    return image;
}

/// Sample c of pixel (x, y) as a double.
double sampleAt(const XImageInfo& image, int64_t x, int64_t y, uint64_t c) {
    // c counts channels in storage order. The multi-byte cases below copy through memcpy, which
    // needs no alignment and breaks no aliasing rule.
    const uint8_t* p = image.pixelAddress(x, y) + c * image.bytesPerChannel();
    switch (image.bytesPerChannel()) {
    case 1:
        return *p;
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

XImage scaled(const XImageInfo& source, const __XSizeI& size, XIO_SCALING_METHOD method,
              bool bottomUp = false) {
    XImage out(size, source.pixelFormat(), bottomUp);
    // EXPECT is used because ASSERT works only in functions returning void. After a failure the
    // test goes on with whatever the destination holds.
    EXPECT_TRUE(source.scaleTo(out, method)) << method;
    return out;
}

TEST(ImageScaling, SameSizeIsExactForEveryMethodAndFormat) {
    const __XPixelFormat formats[] = {F::RGB8,      F::BGR16, F::RGBA16, F::BGRA8,     F::RGBFloat,
                                      F::RGBAFloat, F::Grey8, F::Mask16, F::MaskFloat, F::GreyDouble};
    for (__XPixelFormat format : formats)
        for (XIO_SCALING_METHOD method : kAllMethods) {
            // For 8-byte samples just nearest neighbour is supported; the refusals of the other
            // methods are tested further down.
            if (pixelFormatBytesPerChannel(format) == 8 && method != XIO_SCALING_NEAREST)
                continue;
            // Source and destination orientation follow different remainders of the method number,
            // so some runs also have to flip the row order while copying. The comparison is still
            // byte for byte.
            const XImage src = randomImage({13, 7}, format, format ^ method, method % 2 == 1);
            const XImage out = scaled(src, src.size(), method, method % 3 == 0);
            EXPECT_EQ(pixelBytes(out), pixelBytes(src)) << std::hex << format << " method " << method;
        }
}

TEST(ImageScaling, LinearEnlargementOfTwoSamples) {
    const XImage src = makeImage({{0, 100}}, F::Mask8);
    // Pixel centres are mapped: destination i reads source position (i + 0.5) * 2 / 4 - 0.5, which
    // is -0.25, 0.25, 0.75 and 1.25. The outer two are held at the end samples, giving 0, 25, 75
    // and 100.
    EXPECT_EQ(readGrid(scaled(src, {4, 1}, XIO_SCALING_BILINEAR)), (Grid{{0, 25, 75, 100}}));
    // Columns as well as rows.
    const XImage column = makeImage({{0}, {100}}, F::Grey16);
    EXPECT_EQ(readGrid(scaled(column, {1, 4}, XIO_SCALING_BILINEAR)), (Grid{{0}, {25}, {75}, {100}}));
}

TEST(ImageScaling, FilterChoicesOfMethodsFiveAndSix) {
    struct Case {
        XIO_SCALING_METHOD method;
        __XSizeI from, to;
        XIO_SCALING_FILTER x, y;
        bool separable;
    };
    // The filter is chosen per axis from the reduction ratio. For the bilinear-area method a ratio
    // of 2 stays linear while 4 averages areas; for Lanczos-area a ratio of 4 stays Lanczos while
    // 7 averages. In these cases the operator is separable as soon as one axis uses the area
    // filter, as with 100 x 10 into 10 x 5, where just x does.
    const Case cases[] = {
        {XIO_SCALING_BILINEAR_AREA, {4, 1}, {1, 1}, XIO_SCALING_FILTER_AREA, XIO_SCALING_FILTER_LINEAR, true},
        {XIO_SCALING_BILINEAR_AREA, {8, 4}, {2, 4}, XIO_SCALING_FILTER_AREA, XIO_SCALING_FILTER_LINEAR, true},
        {XIO_SCALING_BILINEAR_AREA, {8, 8}, {2, 2}, XIO_SCALING_FILTER_AREA, XIO_SCALING_FILTER_AREA, true},
        {XIO_SCALING_BILINEAR_AREA,
         {8, 8},
         {4, 4},
         XIO_SCALING_FILTER_LINEAR,
         XIO_SCALING_FILTER_LINEAR,
         false},
        {XIO_SCALING_LANCZOS_AREA,
         {4, 1},
         {1, 1},
         XIO_SCALING_FILTER_LANCZOS3,
         XIO_SCALING_FILTER_LANCZOS3,
         false},
        {XIO_SCALING_LANCZOS_AREA,
         {70, 1},
         {10, 1},
         XIO_SCALING_FILTER_AREA,
         XIO_SCALING_FILTER_LANCZOS3,
         true},
        {XIO_SCALING_LANCZOS_AREA,
         {4, 6},
         {1, 6},
         XIO_SCALING_FILTER_LANCZOS3,
         XIO_SCALING_FILTER_LANCZOS3,
         false},
        {XIO_SCALING_LANCZOS_AREA,
         {100, 10},
         {10, 5},
         XIO_SCALING_FILTER_AREA,
         XIO_SCALING_FILTER_LANCZOS3,
         true},
    };
    for (const Case& c : cases) {
        XImageOperatorScaling op;
        op.sources()[0] = randomImage(c.from, F::RGB8, 1);
        op.destinations()[0] = XImage(c.to, F::RGB8);
        op.method = c.method;
        // The filters and the separable flag are read after run(), which is called once the images
        // and the method are set.
        ASSERT_TRUE(op.run());
        EXPECT_EQ(op.filterX(), c.x) << c.method << " " << c.to.width;
        EXPECT_EQ(op.filterY(), c.y) << c.method << " " << c.to.width;
        EXPECT_EQ(op.isSeparable(), c.separable);
    }
    // Four samples into one: area averages the whole window, Lanczos-3 uses it renormalised.
    const XImage row = makeImage({{10, 20, 30, 41}}, F::Mask8);
    // The mean of 10, 20, 30 and 41 is 25.25, stored as 25.
    EXPECT_EQ(readGrid(scaled(row, {1, 1}, XIO_SCALING_BILINEAR_AREA)), (Grid{{25}}));
    XImageOperatorScaling op;
    op.sources()[0] = row;
    op.destinations()[0] = XImage(__XSizeI{1, 1}, F::Mask8);
    op.method = XIO_SCALING_LANCZOS_AREA;
    ASSERT_TRUE(op.run());
    // Index 0 is the x axis and index 1 the y axis. A window names its first and last source
    // sample, both included.
    const auto& t = op.tables(0);
    ASSERT_EQ(t.windows.size(), 1u);
    EXPECT_EQ(t.windows[0].lo, 0);
    EXPECT_EQ(t.windows[0].hi, 3);
    // The window is limited to the four samples that exist, so the weights must be scaled to add
    // up to 1; otherwise flat areas would change brightness.
    EXPECT_NEAR(t.weights[0] + t.weights[1] + t.weights[2] + t.weights[3], 1.0, 1e-6);
    EXPECT_FLOAT_EQ(t.weights[0], t.weights[3]); // symmetric about 1.5
    // The result is recomputed from the weights in the table, so the test does not depend on exact
    // kernel values, just on the pass applying them and rounding to nearest.
    const double expected = 10 * t.weights[0] + 20 * t.weights[1] + 30 * t.weights[2] + 41 * t.weights[3];
    EXPECT_EQ(readGrid(op.destinations()[0])[0][0], static_cast<uint32_t>(std::lround(expected)));
}

// The two-dimensional pass against the formula, sample by sample, from the operator's own tables.
TEST(ImageScaling, KernelAndLinearPassesFollowTheTables) {
    const __XPixelFormat formats[] = {F::RGB8,  F::RGBA16,   F::BGR16,    F::Grey16,
                                      F::Mask8, F::RGBFloat, F::GreyFloat};
    const XIO_SCALING_METHOD methods[] = {XIO_SCALING_BILINEAR, XIO_SCALING_BICUBIC_075,
                                          XIO_SCALING_BICUBIC_05, XIO_SCALING_LANCZOS};
    for (__XPixelFormat format : formats)
        for (XIO_SCALING_METHOD method : methods)
            for (__XSizeI to : {__XSizeI{23, 9}, __XSizeI{5, 17}}) {
                const XImage src = randomImage({11, 13}, format, format + method);
                XImageOperatorScaling op;
                op.sources()[0] = src;
                // The destination is bottom-up while the source uses the default order, so rows
                // must be addressed logically on both sides.
                op.destinations()[0] = XImage(to, format, true);
                op.method = method;
                ASSERT_TRUE(op.run());
                const auto& tx = op.tables(0);
                const auto& ty = op.tables(1);
                const XImageInfo& dst = op.destinations()[0];
                const bool linear = method == XIO_SCALING_BILINEAR;
                // Full level of the sample type. The value 1 also marks float formats in the
                // checks below.
                const double max = src.bytesPerChannel() == 1 ? 255 : src.bytesPerChannel() == 2 ? 65535 : 1;
                for (int64_t y = 0; y < to.height; ++y)
                    for (int64_t x = 0; x < to.width; ++x)
                        for (uint64_t c = 0; c < src.channelCount(); ++c) {
                            // Hides the two table layouts. Kernel methods store weightsPerEntry
                            // weights for each destination position. Bilinear stores one, the
                            // share of the second sample, and the first sample gets the rest. With
                            // a stored 0.25 the pair is weighted 0.75 and 0.25.
                            auto weights = [&](const XImageOperatorScaling::AxisTables& t, int64_t i,
                                               int k) -> double {
                                if (!linear)
                                    return t.weights[i * t.weightsPerEntry + k];
                                // At the border the window shrinks to one sample, which then takes
                                // the full weight whatever the table holds.
                                if (t.windows[i].lo == t.windows[i].hi)
                                    return 1.0;
                                return k == 0 ? 1.0 - t.weights[i] : t.weights[i];
                            };
                            double v = 0;
                            // The reference filters along x within each source row, then weights
                            // these row results along y, in double precision and without rounding
                            // in between.
                            for (int64_t r = ty.windows[y].lo; r <= ty.windows[y].hi; ++r) {
                                double h = 0;
                                for (int64_t s = tx.windows[x].lo; s <= tx.windows[x].hi; ++s)
                                    h += weights(tx, x, static_cast<int>(s - tx.windows[x].lo)) *
                                         sampleAt(src, s, r, c);
                                v += weights(ty, y, static_cast<int>(r - ty.windows[y].lo)) * h;
                            }
                            // Kernels with negative lobes can leave the valid range, so their
                            // results are limited, for float formats to 0 to 1. Linear float
                            // results are not limited, since the operator is expected to leave
                            // them as they are.
                            if (max != 1 || !linear)
                                v = std::clamp(v, 0.0, max);
                            const double got = sampleAt(dst, x, y, c);
                            // Integer results may differ from the rounded reference by one level,
                            // which allows for different intermediate precision. Float results
                            // must agree to 1e-5.
                            ASSERT_NEAR(got, max == 1 ? v : std::round(v), max == 1 ? 1e-5 : 1.0)
                                << std::hex << format << std::dec << " m" << method << " " << x << "," << y;
                        }
            }
}

TEST(ImageScaling, SeparablePassesAverageWindows) {
    // 9 x 6 into 3 x 2 with method 5: every destination sample is the mean of a 3 x 3 block.
    Grid g(6, std::vector<uint32_t>(9));
    // The largest sample is 8 * 7 + 5 * 13 = 121, so the same grid fits 8-bit and 16-bit formats.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            g[y][x] = static_cast<uint32_t>(x * 7 + y * 13);
    for (__XPixelFormat format : {F::Mask8, F::Grey16, F::RGB16, F::BGRA8}) {
        const XImage src = makeImage(g, format, format == F::RGB16);
        const Grid out = readGrid(scaled(src, {3, 2}, XIO_SCALING_BILINEAR_AREA));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // For x = 2, y = 1 the block covers columns 6 to 8 and rows 3 to 5. Its mean is 7
                // * 7 + 4 * 13 = 101.
                double sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        sum += g[3 * y + j][3 * x + i];
                // The x pass rounds before the y pass averages again.
                EXPECT_NEAR(out[y][x], sum / 9, 0.75) << std::hex << format << " " << x << "," << y;
            }
    }
    // A flat 16-bit image stays exactly flat.
    const XImage flat = makeImage(Grid(30, std::vector<uint32_t>(30, 65535)), F::RGB16);
    const Grid flatOut = readGrid(scaled(flat, {10, 10}, XIO_SCALING_BILINEAR_AREA));
    for (uint32_t v : flatOut[5])
        EXPECT_EQ(v, 65535u);
    // Float area averages in single precision.
    XImage fl(__XSizeI{4, 1}, F::MaskFloat);
    const float fv[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    std::memcpy(fl.pixels(), fv, sizeof fv);
    // The sum is 1.1, and a quarter of it is 0.275.
    EXPECT_NEAR(sampleAt(scaled(fl, {1, 1}, XIO_SCALING_BILINEAR_AREA), 0, 0, 0), 0.275, 1e-6);
}

TEST(ImageScaling, OvershootIsClamped) {
    Grid edge(4, std::vector<uint32_t>(8));
    for (auto& row : edge)
        for (int x = 4; x < 8; ++x)
            row[x] = 255;
    for (XIO_SCALING_METHOD method : {XIO_SCALING_BICUBIC_075, XIO_SCALING_BICUBIC_05, XIO_SCALING_LANCZOS}) {
        const XImage src = makeImage(edge, F::Mask8);
        // Unclamped, the kernels' lobes would leave 0..255 on both sides of the edge.
        const Grid out = readGrid(scaled(src, {29, 4}, method));
        // The outermost columns lie in the flat parts, so they must come out at exactly 0 and 255.
        // An undershoot that wrapped in 8 bits would turn black into nearly white.
        EXPECT_EQ(out[0].front(), 0u);
        EXPECT_EQ(out[0].back(), 255u);
        XImage fl(__XSizeI{8, 1}, F::RGBFloat);
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                reinterpret_cast<float*>(fl.pixels())[3 * x + c] = x < 4 ? 0.0f : 1.0f;
        const XImage up = scaled(fl, {29, 3}, method);
        // The limits start swapped, so the scan itself has to set both. Exact 0.0 and 1.0
        // afterwards show that no sample left the range and that both ends are reached.
        double lo = 1, hi = 0;
        for (int64_t y = 0; y < 3; ++y)
            for (int x = 0; x < 29; ++x)
                for (int c = 0; c < 3; ++c) {
                    lo = std::min(lo, sampleAt(up, x, y, c));
                    hi = std::max(hi, sampleAt(up, x, y, c));
                }
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 1.0);
    }
}

TEST(ImageScaling, BandsDoNotChangeTheResult) {
    const XImage src = randomImage({57, 43}, F::RGBA16, 4);
    for (XIO_SCALING_METHOD method : kAllMethods) {
        // 57 to 17 columns is a reduction and 43 to 61 rows an enlargement, so area methods mix
        // two filters in one run. The reference uses the default band size.
        const XImage whole = scaled(src, {17, 61}, method);
        XImage banded(whole.size(), whole.pixelFormat());
        {
            // One-row bands put a boundary between any two neighbouring destination rows. Rows
            // that depended on state left by the previous band would differ from the reference.
            image_detail::ScopedBandExtent one(1);
            ASSERT_TRUE(src.scaleTo(banded, method));
        }
        EXPECT_EQ(pixelBytes(whole), pixelBytes(banded)) << method;
    }
}

TEST(ImageScaling, RefusalsLeaveTheDestinationUntouched) {
    const XImage src = randomImage({8, 8}, F::RGB8, 2);
    XImage other(__XSizeI{4, 4}, F::BGR8);
    // A known fill and a snapshot of it let the check after the refused calls prove that nothing
    // was written.
    std::memset(other.pixels(), 7, 4 * other.stride());
    const auto before = pixelBytes(other);
    // Scaling does not convert formats: an RGB8 source and a BGR8 destination are refused although
    // the pixel sizes match.
    EXPECT_FALSE(src.scaleTo(other, XIO_SCALING_BILINEAR));
    EXPECT_FALSE(src.scaleTo(XImageInfo(), XIO_SCALING_BILINEAR));
    EXPECT_FALSE(XImageInfo().scaleTo(other, XIO_SCALING_BILINEAR));
    // 7 is not one of the listed methods and must be refused rather than mapped to a default.
    EXPECT_FALSE(src.scaleTo(XImage(__XSizeI{4, 4}, F::RGB8), static_cast<XIO_SCALING_METHOD>(7)));
    XImage twoChannel(__XSizeI{4, 4}, 0x210210);
    // Even nearest neighbour, which does no arithmetic on samples, refuses this pixel format.
    EXPECT_FALSE(twoChannel.scaleTo(XImage(__XSizeI{2, 2}, 0x210210), XIO_SCALING_NEAREST));
    EXPECT_EQ(pixelBytes(other), before);
    // Eight-byte samples: nearest neighbour only; the other methods refuse instead of writing nothing.
    XImage doubles = randomImage({6, 6}, F::MaskDouble, 3);
    XImage target(__XSizeI{3, 3}, F::MaskDouble);
    std::memset(target.pixels(), 0, 3 * target.stride());
    EXPECT_TRUE(doubles.scaleTo(target, XIO_SCALING_NEAREST));
    // Halving 6 to 3 takes the source pixel under the destination's centre: (1 + 0.5) * 2 = 3, so
    // (1, 1) comes from (3, 3).
    EXPECT_EQ(sampleAt(target, 1, 1, 0), sampleAt(doubles, 3, 3, 0));
    const auto kept = pixelBytes(target);
    for (XIO_SCALING_METHOD method : kAllMethods)
        if (method != XIO_SCALING_NEAREST) {
            EXPECT_FALSE(doubles.scaleTo(target, method)) << method;
        }
    EXPECT_EQ(pixelBytes(target), kept);
    // A reduction beyond 32768 times fails before anything is read.
    const XImageInfo described(__XSizeI{40000, 1}, F::Mask8, 40000, std::vector<uint8_t>(40000).data());
    // 40000 columns into one is a ratio of 40000, above the limit of 32768.
    EXPECT_FALSE(described.scaleTo(XImage(__XSizeI{1, 1}, F::Mask8), XIO_SCALING_BILINEAR));
}

// Windows start and end beyond the 16-bit range of a source wider than 65535 pixels.
TEST(ImageScaling, SourcesWiderThan65535Pixels) {
    constexpr int64_t kWidth = 70000;
    XImage src(__XSizeI{kWidth, 2}, F::Mask8);
    for (int64_t y = 0; y < 2; ++y)
        for (int64_t x = 0; x < kWidth; ++x)
            src.pixelAddress(x, y)[0] = x >= 65536 ? 200 : 10;
    for (XIO_SCALING_METHOD method : kAllMethods) {
        // Each destination column stands for 1000 source columns. Column 69 is centred near 69500;
        // an index cut to 16 bits would land near 3964 and read 10 instead of 200. Column 60 stays
        // below the step at 65536 and must remain 10.
        const Grid out = readGrid(scaled(src, {70, 2}, method));
        EXPECT_EQ(out[1][0], 10u) << method;
        EXPECT_EQ(out[1][60], 10u) << method;
        EXPECT_EQ(out[1][69], 200u) << method;
    }
    XImage tall(__XSizeI{1, kWidth}, F::Grey16);
    for (int64_t y = 0; y < kWidth; ++y)
        std::memcpy(tall.pixelAddress(0, y), y >= 65536 ? "\xff\xff" : "\0\0", 2);
    const Grid out = readGrid(scaled(tall, {1, 7}, XIO_SCALING_BILINEAR_AREA));
    // The last window is rows 60000..69999, of which 4464 are white.
    EXPECT_EQ(out[6][0], 29255u);
    EXPECT_EQ(out[5][0], 0u);
}

TEST(ImageScaling, QualityTable) {
    const XIO_SCALING_METHOD expected[] = {
        XIO_SCALING_NEAREST,       XIO_SCALING_BILINEAR,      XIO_SCALING_BILINEAR,     XIO_SCALING_BILINEAR,
        XIO_SCALING_BILINEAR_AREA, XIO_SCALING_BILINEAR_AREA, XIO_SCALING_LANCZOS_AREA, XIO_SCALING_NEAREST};
    // Qualities 0 to 6 move from nearest through bilinear and bilinear-area to Lanczos-area.
    // Quality 7 lies past that scale and gives nearest again.
    for (int q = 0; q < 8; ++q)
        EXPECT_EQ(scalingMethodForQuality(q), expected[q]) << q;
}

TEST(ImageScaling, ScaleMaskAtResamplesIntoTheAllocatedMask) {
    const XImage image = makeImage({{0, 100}, {0, 100}}, F::Mask8);
    const XImageMask mask(image, __XTValue2DI{10, 20});
    const XImageMask out =
        scaleMaskAt(mask, 2.0, 1.0, 10, 20, XIO_SCALING_BILINEAR, [](const __XRectI& r, __XPixelFormat f) {
            return XImageMask(XImage(__XSizeI{r.width, r.height}, f), __XTValue2DI{r.x, r.y});
        });
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.rect(), (__XRectI{10, 20, 4, 2}));
    EXPECT_EQ(readGrid(out.image()), (Grid{{0, 25, 75, 100}, {0, 25, 75, 100}}));
}

TEST(SampleBilinear, MirroringBorderAndScale) {
    const XImage row = makeImage({{10, 20, 30, 40}}, F::Mask16);
    // Samples row 0 at column x. Without a border value, positions outside the image are mirrored
    // with the edge sample repeated; with one, they read the border instead.
    auto at = [&](double x, const void* border = nullptr) {
        uint16_t out = 0;
        EXPECT_TRUE(
            sampleBilinear(row.size(), row.pixelFormat(), row.stride(), row.pixels(), {x, 0}, &out, border));
        return out;
    };
    // Column -1 reads 0, -2 reads 1, 4 reads 3 and 5 reads 2 (16-bit: full 65535 weight gives v - small).
    const uint16_t at0 = at(0), at1 = at(1), at2 = at(2), at3 = at(3);
    EXPECT_EQ(at(-1), at0);
    EXPECT_EQ(at(-2), at1);
    EXPECT_EQ(at(4), at3);
    EXPECT_EQ(at(5), at2);
    // Halfway between column -1 and column 0, both of which read the first sample, so the blend
    // changes nothing.
    EXPECT_EQ(at(-0.5), at0);
    const uint16_t border = 1000;
    // Full weight is 65535, not 65536, and 32768 rounds before the shift. Here 1000 still comes
    // out as 1000.
    EXPECT_EQ(at(-1, &border), (1000u * 65535 + 32768) >> 16);
    EXPECT_EQ(at(4, &border), (1000u * 65535 + 32768) >> 16);
    // Half of the last sample and half of the border: (40 + 1000) / 2 = 520.
    EXPECT_EQ(at(3.5, &border), (40u * 32768 + 1000u * 32768 + 32768) >> 16);

    const XImage rgb = makeImage({{255, 100}}, F::RGB8, true);
    uint16_t px[3];
    ASSERT_TRUE(
        sampleBilinear(rgb.size(), rgb.pixelFormat(), rgb.stride(), rgb.pixels(), {0, 0}, px, nullptr));
    // 8-bit samples come out on a 16-bit scale, roughly times 256: (255 * 65535 + 128) >> 8 is
    // 65279, so white does not reach 65535.
    EXPECT_EQ(px[0], 65279);
    ASSERT_TRUE(
        sampleBilinear(rgb.size(), rgb.pixelFormat(), rgb.stride(), rgb.pixels(), {1, 0}, px, nullptr));
    EXPECT_EQ(px[0], 25600);
    // The second channel of the pixel made from 100 holds 101, which shows that channels are
    // sampled separately and kept in order.
    EXPECT_EQ(px[1], (101u * 65535 + 128) >> 8);
    const uint16_t full = 65535;
    uint16_t one;
    const XImage white = makeImage({{65535}}, F::Grey16);
    ASSERT_TRUE(sampleBilinear(white.size(), white.pixelFormat(), white.stride(), white.pixels(), {0, 0},
                               &one, &full));
    // (65535 * 65535 + 32768) >> 16 is 65534, so full level loses one step. The sum, 4294868993,
    // still fits in 32 unsigned bits.
    EXPECT_EQ(one, 65534);
    // Rows mirror too; floats interpolate in single precision; 8-byte samples give nothing.
    XImage fl(__XSizeI{1, 2}, F::GreyFloat, true);
    *reinterpret_cast<float*>(fl.pixelAddress(0, 0)) = 0.25f;
    *reinterpret_cast<float*>(fl.pixelAddress(0, 1)) = 0.75f;
    float f = 0;
    ASSERT_TRUE(sampleBilinear(fl.size(), fl.pixelFormat(), fl.stride(), fl.pixels(), {0, 0.5}, &f, nullptr));
    EXPECT_FLOAT_EQ(f, 0.5f);
    // Row -1 mirrors to row 0 and, below, row 2 mirrors to row 1, following the same rule as the
    // columns.
    ASSERT_TRUE(sampleBilinear(fl.size(), fl.pixelFormat(), fl.stride(), fl.pixels(), {0, -1}, &f, nullptr));
    EXPECT_FLOAT_EQ(f, 0.25f);
    ASSERT_TRUE(sampleBilinear(fl.size(), fl.pixelFormat(), fl.stride(), fl.pixels(), {0, 2}, &f, nullptr));
    EXPECT_FLOAT_EQ(f, 0.75f);
    // A NaN coordinate cannot be turned into a pixel index, so the call must fail instead of
    // sampling.
    EXPECT_FALSE(
        sampleBilinear(fl.size(), fl.pixelFormat(), fl.stride(), fl.pixels(), {NAN, 0}, &f, nullptr));
    double d[1] = {};
    XImage dbl(__XSizeI{2, 2}, F::MaskDouble);
    EXPECT_FALSE(
        sampleBilinear(dbl.size(), dbl.pixelFormat(), dbl.stride(), dbl.pixels(), {0, 0}, d, nullptr));
}

} // namespace
