/*
 * Tests pixel format conversion in three ways: single pixels against a table of worked results,
 * the depth steps on raw sample arrays, and whole images with and without a colour space
 * converter. The helpers build a one-pixel image, convert it and read the samples back as 32-bit
 * numbers, so 8-bit and 16-bit formats compare alike. The later tests check conversions against
 * each other or against a direct Little CMS call. Random input comes from fixed seeds, so a
 * failure repeats.
 */
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstring>
#include <random>

#include "image/colour/XColorSpaceConverter.h"
#include "image/model/XImage.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/tests/image_test_util.h"

using namespace image_test;
namespace F = XPixelFormats;

namespace {

/// A one-pixel image holding the given samples.
XImage pixelImage(__XPixelFormat format, std::initializer_list<uint32_t> samples) {
    // Samples are given in memory order, blue first for the BGR formats. Nothing checks their
    // number, so the list must not hold more entries than the format has channels.
    XImage image(__XSizeI{1, 1}, format);
    uint8_t* p = image.pixels();
    size_t i = 0;
    for (uint32_t s : samples) {
        if (image.bytesPerChannel() == 1)
            p[i] = static_cast<uint8_t>(s);
        else {
            // Channels that are not one byte wide are written as two bytes, so float formats must
            // not come here.
            const uint16_t v = static_cast<uint16_t>(s);
            std::memcpy(p + 2 * i, &v, 2);
        }
        ++i;
    }
    return image;
}

// Returns the samples in memory order. Only one-byte and two-byte channels are read correctly, as
// in pixelImage.
std::vector<uint32_t> samplesOf(const XImageInfo& image, int64_t x = 0, int64_t y = 0) {
    std::vector<uint32_t> out;
    const uint8_t* p = image.pixelAddress(x, y);
    for (uint64_t c = 0; c < image.channelCount(); ++c) {
        if (image.bytesPerChannel() == 1)
            out.push_back(p[c]);
        else {
            uint16_t v;
            std::memcpy(&v, p + 2 * c, 2);
            out.push_back(v);
        }
    }
    return out;
}

std::vector<uint32_t> convertPixel(__XPixelFormat from, std::initializer_list<uint32_t> samples,
                                   __XPixelFormat to) {
    XImage src = pixelImage(from, samples);
    XImage dst(__XSizeI{1, 1}, to);
    // The destination starts as 0x11 bytes, so a sample the conversion leaves unwritten shows up
    // as 0x11 or 0x1111 and not as a plausible 0.
    std::memset(dst.pixels(), 0x11, dst.bytesPerPixel());
    // EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
    EXPECT_TRUE(src.convertTo(dst));
    return samplesOf(dst);
}

using V = std::vector<uint32_t>;

TEST(ConvertImage, PixelTable) {
    // The list in `in` refers to an array that lives as long as the `cases` table it is
    // initialised in; a Case copied to somewhere longer-lived would dangle.
    struct Case {
        __XPixelFormat from;
        std::initializer_list<uint32_t> in;
        __XPixelFormat to;
        V out;
    };
    // Luma is (9798 R + 19235 G + 3735 B + 16384) >> 15. The weights add up to 32768, so white
    // stays white, and alpha takes no part. From 16-bit colour to 8-bit grey the luma comes first
    // and the narrowing second: full green gives 38469, then 38469 >> 8 = 150. A mask turns into
    // white with the mask as alpha, and its value is lost where the target has no alpha.
    const Case cases[] = {
        // depth
        {F::RGB8, {0x00, 0x80, 0xFF}, F::RGB16, {0, 0x8080, 0xFFFF}},
        {F::RGB16, {0x80FF, 0x00FF, 0xFFFF}, F::RGB8, {0x80, 0x00, 0xFF}},
        // channel mapping
        {F::RGB8, {10, 20, 30}, F::BGRA8, {30, 20, 10, 255}},
        {F::BGRA16, {1, 2, 3, 4}, F::RGB16, {3, 2, 1}},
        {F::RGBA8, {10, 20, 30, 40}, F::BGRA16, {30 * 257, 20 * 257, 10 * 257, 40 * 257}},
        {F::Grey8, {77}, F::BGRA16, {0x4D4D, 0x4D4D, 0x4D4D, 0xFFFF}},
        {F::Mask8, {77}, F::RGBA8, {255, 255, 255, 77}},
        {F::Mask8, {77}, F::RGB8, {255, 255, 255}},
        // luma weights 76 / 150 / 29 of 255
        {F::RGB8, {255, 255, 255}, F::Grey8, {255}},
        {F::RGB8, {255, 0, 0}, F::Grey8, {76}},
        {F::RGB8, {0, 255, 0}, F::Mask8, {150}},
        {F::BGR8, {255, 0, 0}, F::Mask8, {29}},
        {F::RGBA16, {65535, 65535, 65535, 0}, F::Grey16, {65535}},
        {F::RGB16, {0, 0xFFFF, 0}, F::Grey8, {(19235u * 65535 + 16384) >> 15 >> 8}},
        // grey and mask carry samples, also across depths
        {F::Mask8, {77}, F::Grey8, {77}},
        {F::Grey8, {77}, F::Mask16, {0x4D4D}},
        {F::Mask16, {0x80FF}, F::Grey8, {0x80}},
        {F::Grey16, {0x1234}, F::Mask8, {0x12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convertPixel(c.from, c.in, c.to), c.out) << std::hex << c.from << " -> " << c.to;
}

// The vector depth steps handle 16 samples per step and a scalar tail: every width must agree with
// the per-sample rule.
TEST(ConvertImage, DepthStepsAgreeWithTheRuleAtEveryLength) {
    std::mt19937 rng(3);
    // Lengths 0 to 69 cover the empty call, tails without a full step, and up to four full steps
    // followed by a tail of 5.
    for (uint64_t n = 0; n < 70; ++n) {
        std::vector<uint8_t> narrow(n), back(n);
        std::vector<uint16_t> wide(n);
        for (auto& v : narrow)
            v = static_cast<uint8_t>(rng());
        // Multiplying by 257 repeats the byte in both halves, 0xAB to 0xABAB, so 0 and 255 reach
        // exactly 0 and 65535.
        image_detail::widenSamples(narrow.data(), wide.data(), n);
        for (uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(wide[i], narrow[i] * 257) << n;
        for (auto& v : wide)
            v = static_cast<uint16_t>(rng());
        // Narrowing keeps the high byte and does not round: 0x80FF gives 0x80. Widening and then
        // narrowing therefore returns the original byte.
        image_detail::narrowSamples(wide.data(), back.data(), n);
        for (uint64_t i = 0; i < n; ++i)
            ASSERT_EQ(back[i], wide[i] >> 8) << n;
    }
}

TEST(ConvertImage, CommonAreaOnlyAndRefusals) {
    XImage src = makeImage(counting(100, 50), F::RGB8);
    // Source 100 x 50 and destination 80 x 60 share 80 x 50 pixels. Rows 50 to 59 must keep their
    // old samples 9, 10, 11.
    XImage dst = makeImage(Grid(60, std::vector<uint32_t>(80, 9)), F::BGR16, true);
    ASSERT_TRUE(src.convertTo(dst));
    for (int64_t y = 0; y < 60; ++y)
        for (int64_t x = 0; x < 80; ++x) {
            const V got = samplesOf(dst, x, y);
            if (y < 50) {
                // Channel c of the source holds v + c, wrapped at 256, and BGR reverses the order.
                // At (0,0) v is 1, so the pixel reads 3 * 257, 2 * 257, 257.
                const uint32_t v = (1 + x + 10 * y) & 0xFF;
                ASSERT_EQ(got, (V{((v + 2) & 0xFF) * 257, ((v + 1) & 0xFF) * 257, v * 257})) << x << "," << y;
            } else {
                ASSERT_EQ(got, (V{9, 10, 11})) << x << "," << y;
            }
        }
    XImage floats(__XSizeI{4, 4}, F::RGBFloat);
    XImage rgb = makeImage(counting(4, 4), F::RGB8);
    // Taken before the refused calls, to show that a refusal leaves the destination as it was.
    const auto before = pixelBytes(rgb);
    EXPECT_FALSE(floats.convertTo(rgb));
    EXPECT_FALSE(rgb.convertTo(floats));
    EXPECT_FALSE(XImage(__XSizeI{4, 4}, F::MaskDouble).convertTo(rgb));
    EXPECT_EQ(pixelBytes(rgb), before);
    // A default-constructed XImageInfo is refused both as destination and as source.
    EXPECT_FALSE(rgb.convertTo(XImageInfo()));
    EXPECT_FALSE(XImageInfo().convertTo(rgb));
}

TEST(ConvertImage, SameFormatIsACopyAndBandsDoNotMatter) {
    XImage src = makeImage(counting(37, 29), F::RGBA16, true);
    XImage whole(src.size(), F::BGR8), banded(src.size(), F::BGR8);
    ASSERT_TRUE(src.convertTo(whole));
    {
        // Lives only inside these braces, so just the second conversion runs with this extent.
        image_detail::ScopedBandExtent oneRow(1);
        ASSERT_TRUE(src.convertTo(banded));
    }
    EXPECT_EQ(pixelBytes(whole), pixelBytes(banded));
    XImage copy(src.size(), F::RGBA16);
    ASSERT_TRUE(src.convertTo(copy));
    EXPECT_EQ(pixelBytes(copy), pixelBytes(src));
}

// With a converter between equal spaces the colour step copies: every colour conversion gives the same
// samples as without a converter, and grey-to-grey stays a plain sample copy.
TEST(ConvertImage, IdentityConverterChangesNothing) {
    const XColorSpaceConverter identity =
        XColorSpaceConverter::get(XColorSpace::builtIn(0), XColorSpace::builtIn(0), false);
    ASSERT_TRUE(identity.isIdentity());
    // Both loops run over the full list, which gives 25 pairs, equal formats included.
    const __XPixelFormat formats[] = {F::RGB8, F::BGRA16, F::Grey8, F::Mask16, F::RGBA8};
    std::mt19937 rng(5);
    for (__XPixelFormat from : formats)
        for (__XPixelFormat to : formats) {
            XImage src(__XSizeI{21, 3}, from);
            // Filling byte by byte serves both depths, since two random bytes always form a valid
            // 16-bit sample.
            for (int64_t y = 0; y < 3; ++y)
                for (uint64_t i = 0; i < 21 * src.bytesPerPixel(); ++i)
                    src.pixelAddress(0, y)[i] = static_cast<uint8_t>(rng());
            XImage plain(src.size(), to), through(src.size(), to);
            ASSERT_TRUE(src.convertTo(plain));
            ASSERT_TRUE(src.convertWithConverter(through, identity));
            EXPECT_EQ(pixelBytes(plain), pixelBytes(through)) << std::hex << from << " -> " << to;
        }
}

// A real transform gives what Little CMS gives for the same samples, with the depth change placed
// after the transform when the source is deeper and before it otherwise.
TEST(ConvertImage, ColourStepMatchesLittleCMS) {
    const XColorSpace& srgb = XColorSpace::builtIn(0);
    const XColorSpace& working = XColorSpace::workingSpace();
    const XColorSpaceConverter converter = XColorSpaceConverter::get(srgb, working, false);
    std::mt19937 rng(9);
    XImage src(__XSizeI{40, 5}, F::RGB16);
    // 120 samples are 40 pixels of three channels.
    for (int64_t y = 0; y < 5; ++y)
        for (int64_t i = 0; i < 120; ++i)
            reinterpret_cast<uint16_t*>(src.pixelAddress(0, y))[i] = static_cast<uint16_t>(rng());
    // The reference uses the converter's own transform for the format; n counts pixels, not
    // samples or bytes.
    auto lcms = [&](__XPixelFormat format, const void* in, void* out, uint32_t n) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(converter.transform(format)), in, out, n);
    };
    XImage dst16(src.size(), F::BGRA16), dst8(src.size(), F::RGB8);
    ASSERT_TRUE(convertImage(src, srgb, dst16, working));
    ASSERT_TRUE(convertImage(src, srgb, dst8, working));
    for (int64_t y = 0; y < 5; ++y) {
        std::vector<uint16_t> expected(120);
        // The reference row stays in RGB order at 16 bits. For BGRA16 the indices are swapped and
        // alpha is opaque; for RGB8 each transformed sample is shifted down by 8.
        lcms(F::RGB16, src.pixelAddress(0, y), expected.data(), 40);
        for (int64_t x = 0; x < 40; ++x) {
            EXPECT_EQ(samplesOf(dst16, x, y),
                      (V{expected[3 * x + 2], expected[3 * x + 1], expected[3 * x], 0xFFFF}));
            EXPECT_EQ(samplesOf(dst8, x, y),
                      (V{uint32_t(expected[3 * x] >> 8), uint32_t(expected[3 * x + 1] >> 8),
                         uint32_t(expected[3 * x + 2] >> 8)}));
        }
    }
    // 8-bit into 16-bit: widened first, then transformed at 16 bits.
    XImage small = makeImage(counting(9, 2, 40), F::RGB8);
    // `widened` gets the depth change alone, and transforming it must give the same bytes as
    // `wide`. The 54 bytes compared are 9 pixels of 3 samples of 2 bytes.
    XImage wide(small.size(), F::RGB16), widened(small.size(), F::RGB16);
    ASSERT_TRUE(small.convertWithConverter(wide, converter));
    ASSERT_TRUE(small.convertTo(widened));
    std::vector<uint16_t> expected(27);
    lcms(F::RGB16, widened.pixelAddress(0, 1), expected.data(), 9);
    EXPECT_EQ(std::memcmp(wide.pixelAddress(0, 1), expected.data(), 54), 0);
    // Colour to grey: transformed, then luma.
    XImage grey(small.size(), F::Grey8);
    // Source and target are both 8 bits deep here, so the reference transform runs at 8 bits.
    // Samples 12 to 14 belong to pixel 4.
    ASSERT_TRUE(small.convertWithConverter(grey, converter));
    std::vector<uint8_t> rgb(27);
    lcms(F::RGB8, small.pixelAddress(0, 0), rgb.data(), 9);
    EXPECT_EQ(grey.pixelAddress(0, 0)[4],
              (9798u * rgb[12] + 19235u * rgb[13] + 3735u * rgb[14] + 16384u) >> 15);
    // Grey to grey with a converter: nothing to transform, the samples carry over.
    XImage mask = makeImage(counting(5, 2), F::Mask8);
    // Mask to grey has no colour to transform, so only the depth changes: the sample at x 3, y 1
    // is 14 and becomes 14 * 257 = 3598.
    XImage mask16(mask.size(), F::Grey16);
    ASSERT_TRUE(mask.convertWithConverter(mask16, converter));
    EXPECT_EQ(readGrid(mask16)[1][3], (1 + 3 + 10) * 257u);
}

} // namespace
