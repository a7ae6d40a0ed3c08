/*
 * Checks the operations of XImage that move or blend pixels (copies, flips, fixed rotations,
 * masked and rectangle copies), the splitting of work into row bands, and the checks
 * XImageOperator::run makes around its virtual methods. Most tests build small images from number
 * grids, run one operation and compare the grid read back with values worked out by hand. Refusals
 * are checked through the false result, and in several tests also through a destination that must
 * stay unchanged. The band tests set the band extent through a scoped object, so its lifetime
 * decides which calls it affects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageSimpleOperators.h"
#include "image/tests/image_test_util.h"

using namespace image_test;

namespace {

TEST(ImageCopy, CopiesTheCommonTopLeftArea) {
    XImage src = makeImage(counting(100, 50), XPixelFormats::Mask16);
    // The destination is narrower, taller and stored bottom-up, so one copy covers clipping in
    // width, rows the source lacks, and opposite row orders.
    XImage dst = makeImage(constant(60, 80, 7), XPixelFormats::Mask16, true);
    ASSERT_TRUE(src.copyTo(dst));
    const Grid out = readGrid(dst);
    // The pixel at (5, 3) must read 1 + 5 + 30 = 36; rows 50 to 79 lie below the source and keep
    // their 7.
    for (int64_t y = 0; y < 80; ++y)
        for (int64_t x = 0; x < 60; ++x)
            ASSERT_EQ(out[y][x], y < 50 ? 1 + x + 10 * y : 7u) << x << "," << y;
}

TEST(ImageCopy, MixedFormatsReturnFalseAndWriteNothing) {
    XImage rgb8 = makeImage(counting(4, 3), XPixelFormats::RGB8);
    // At 3 x 4 this has the size a quarter turn of the 4 x 3 source needs, so the rotation below
    // can only be refused for its format.
    XImage bgr8 = makeImage(constant(3, 4, 9), XPixelFormats::BGR8);
    XImage rgb16 = makeImage(counting(4, 3), XPixelFormats::RGB16);
    XImage mask16 = makeImage(constant(4, 3, 65535), XPixelFormats::Mask16);
    // Taken before the refused calls, so that even a partial write shows up in the byte
    // comparison.
    const auto before = pixelBytes(bgr8);
    EXPECT_FALSE(rgb8.copyTo(bgr8));
    EXPECT_FALSE(rgb8.flip(true, XImage(makeImage(constant(4, 3, 9), XPixelFormats::BGR8))));
    EXPECT_FALSE(rgb8.fixedRotate(XIO_FIXEDROTATE_CW90, bgr8));
    // A 16-bit mask over 16-bit colour is a supported pairing; only the different channel order of
    // source and destination is left to refuse.
    EXPECT_FALSE(rgb16.copyToMasked(makeImage(constant(4, 3, 9), XPixelFormats::BGR16),
                                    XImageMask(mask16, __XTValue2DI{})));
    EXPECT_EQ(pixelBytes(bgr8), before);
    EXPECT_FALSE(rgb8.copyTo(XImageInfo()));
    EXPECT_FALSE(XImageInfo().copyTo(rgb8));
}

TEST(ImageFlip, Table) {
    const Grid g = {{1, 2, 3}, {4, 5, 6}};
    const Grid horizontal = {{3, 2, 1}, {6, 5, 4}};
    const Grid vertical = {{4, 5, 6}, {1, 2, 3}};
    for (bool bottomUp : {false, true}) {
        XImage src = makeImage(g, XPixelFormats::RGB8, bottomUp);
        // The destination has the opposite row order to the source, so a flip that worked on
        // memory rows instead of image rows would give the wrong grid.
        XImage dst(src.size(), src.pixelFormat(), !bottomUp);
        ASSERT_TRUE(src.flip(true, dst));
        EXPECT_EQ(readGrid(dst), horizontal);
        ASSERT_TRUE(src.flip(false, dst));
        EXPECT_EQ(readGrid(dst), vertical);
        EXPECT_EQ(readGrid(src), g);
        ASSERT_TRUE(src.flip(false, XImageInfo())); // in place
        EXPECT_EQ(readGrid(src), vertical);
        // Passing the image itself also flips in place. It starts from the vertical flip above,
        // {4, 5, 6} over {1, 2, 3}, so both flips together amount to a half turn.
        ASSERT_TRUE(src.flip(true, src));
        EXPECT_EQ(readGrid(src), (Grid{{6, 5, 4}, {3, 2, 1}}));
    }
    // A single column has nothing to swap horizontally, and must come back unchanged with a true
    // result.
    XImage column = makeImage({{1}, {2}, {3}}, XPixelFormats::Mask8);
    ASSERT_TRUE(column.flip(true, XImageInfo()));
    EXPECT_EQ(readGrid(column), (Grid{{1}, {2}, {3}}));
    EXPECT_FALSE(XImageInfo().flip(true, column));
    // Two rows against three: flip refuses a destination of another size, where copyTo would take
    // the common area.
    EXPECT_FALSE(column.flip(true, XImage(__XSizeI{1, 2}, XPixelFormats::Mask8)));
}

TEST(ImageFlip, FailedTemporaryReportsFailure) {
    // A foreign description far larger than memory: the temporary cannot be made, so the flip
    // reports failure before reading a pixel.
    uint8_t dummy[64] = {};
    // A row is 2^20 pixels of 4 bytes, matching the stride of 4 MiB, and 2^30 such rows make 2^52
    // bytes. Only 64 bytes really stand behind the pointer, so reading the described pixels would
    // run out of bounds.
    XImageInfo huge(__XSizeI{int64_t{1} << 20, int64_t{1} << 30}, XPixelFormats::RGBA8, int64_t{4} << 20,
                    dummy);
    // Without this check the false below could simply come from an empty image.
    ASSERT_FALSE(huge.isEmpty());
    EXPECT_FALSE(huge.flip(false, XImageInfo()));
}

TEST(ImageRotate, Table) {
    const Grid g = {{1, 2, 3}, {4, 5, 6}};
    struct Case {
        XIO_FIXEDROTATE rotation;
        Grid expected;
    };
    // The last entry casts a number that is none of the named rotations used here; it must act as
    // a half turn.
    const Case cases[] = {
        {XIO_FIXEDROTATE_CW90, {{4, 1}, {5, 2}, {6, 3}}},
        {XIO_FIXEDROTATE_CCW90, {{3, 6}, {2, 5}, {1, 4}}},
        {XIO_FIXEDROTATE_180, {{6, 5, 4}, {3, 2, 1}}},
        {static_cast<XIO_FIXEDROTATE>(7), {{6, 5, 4}, {3, 2, 1}}},
    };
    for (bool bottomUp : {false, true}) {
        XImage src = makeImage(g, XPixelFormats::RGB16, bottomUp);
        for (const auto& c : cases) {
            // The comparison relies on both quarter turns being numbered no higher than CCW90 and
            // the half turn, like the 7, above it. Quarter turns swap the sides, 3 x 2 becoming 2
            // x 3.
            const bool quarter = c.rotation <= XIO_FIXEDROTATE_CCW90;
            XImage dst(quarter ? __XSizeI{2, 3} : __XSizeI{3, 2}, src.pixelFormat(), bottomUp);
            ASSERT_TRUE(src.fixedRotate(c.rotation, dst)) << c.rotation;
            EXPECT_EQ(readGrid(dst), c.expected) << c.rotation;
            // Whole pixels move: the other channels follow channel 0.
            EXPECT_EQ(reinterpret_cast<uint16_t*>(dst.pixelAddress(0, 0))[2], c.expected[0][0] + 2);
        }
    }
}

TEST(ImageRotate, TwoByOneAndSizeChecks) {
    // Two different pixels in one row are the smallest image that tells the two quarter turns
    // apart: clockwise puts the left pixel on top, counterclockwise the right one.
    XImage ab = makeImage({{'A', 'B'}}, XPixelFormats::Mask8);
    XImage out(__XSizeI{1, 2}, XPixelFormats::Mask8);
    ASSERT_TRUE(ab.fixedRotate(XIO_FIXEDROTATE_CW90, out));
    EXPECT_EQ(readGrid(out), (Grid{{'A'}, {'B'}}));
    ASSERT_TRUE(ab.fixedRotate(XIO_FIXEDROTATE_CCW90, out));
    EXPECT_EQ(readGrid(out), (Grid{{'B'}, {'A'}}));
    XImage same(__XSizeI{2, 1}, XPixelFormats::Mask8);
    EXPECT_FALSE(ab.fixedRotate(XIO_FIXEDROTATE_CW90, same));
    // Unlike flip, a rotation does not take an empty destination as a request to work in place.
    EXPECT_FALSE(ab.fixedRotate(XIO_FIXEDROTATE_CW90, XImageInfo()));

    __XSizeI asked{};
    XImage made;
    // The callback form asks for its destination, passing the rotated size and the source format.
    // The image is kept in a variable outside the callback so that its pixels can still be read
    // after the call.
    ASSERT_TRUE(
        ab.fixedRotate(XIO_FIXEDROTATE_CCW90, [&](const __XSizeI& size, __XPixelFormat format) -> XImageInfo {
            asked = size;
            made = XImage(size, format);
            return made;
        }));
    EXPECT_EQ(asked, (__XSizeI{1, 2}));
    EXPECT_EQ(readGrid(made), (Grid{{'B'}, {'A'}}));
    EXPECT_FALSE(
        ab.fixedRotate(XIO_FIXEDROTATE_180, [](const __XSizeI&, __XPixelFormat) { return XImageInfo(); }));
    // An empty std::function throws when called, and the rotation lets that exception through
    // instead of returning false.
    EXPECT_THROW(ab.fixedRotate(XIO_FIXEDROTATE_180, XImageInfo::Allocator()), std::bad_function_call);
}

// Blends a single pixel through the public call and returns its first channel. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
uint16_t maskedResult(uint16_t dst, uint16_t src, uint16_t weight) {
    XImage s = makeImage(constant(1, 1, src), XPixelFormats::RGB16);
    XImage d = makeImage(constant(1, 1, dst), XPixelFormats::RGB16);
    XImage m = makeImage(constant(1, 1, weight), XPixelFormats::Mask16);
    EXPECT_TRUE(s.copyToMasked(d, XImageMask(m, __XTValue2DI{})));
    return static_cast<uint16_t>(readGrid(d)[0][0]);
}

TEST(ImageMasking, Weights) {
    // Weights 0 and 65535 must give exactly the destination and the source. Those between divide
    // by 65535 and round to nearest, and blending equal values must not drift or overflow at
    // 65535.
    EXPECT_EQ(maskedResult(1000, 60000, 0), 1000);
    EXPECT_EQ(maskedResult(1000, 60000, 65535), 60000);
    EXPECT_EQ(maskedResult(1000, 60000, 32768), 30500); // 1000 + 59000 x 32768/65535 = 30500.45
    EXPECT_EQ(maskedResult(60000, 0, 32768), 30000);    // 60000 x 32767/65535 = 29999.54
    EXPECT_EQ(maskedResult(65535, 65535, 40000), 65535);
}

TEST(ImageMasking, VectorKernelMatchesScalarReference) {
    std::mt19937 rng(7);
    // The counts mix very short runs with 16 pixels, whose 48 samples fill 128-bit registers
    // exactly, and with 7 and 33, which leave a ragged tail.
    for (int64_t count : {1, 2, 3, 7, 16, 33}) {
        std::vector<uint16_t> src(3 * count), dst(3 * count), mask(count);
        for (auto& v : src)
            v = static_cast<uint16_t>(rng());
        for (auto& v : dst)
            v = static_cast<uint16_t>(rng());
        for (auto& v : mask)
            v = static_cast<uint16_t>(rng());
        // Random weights would rarely hit the two ends of the range, so they are forced in.
        mask[0] = 0;
        if (count > 1)
            mask[1] = 65535;
        // The kernels blend into their destination, so each needs its own copy of the same
        // starting row.
        auto a = dst, b = dst;
        image_detail::blendRowRGB16Scalar(a.data(), src.data(), mask.data(), count);
        image_detail::blendRowRGB16SSE41(b.data(), src.data(), mask.data(), count);
        EXPECT_EQ(a, b) << count;
    }
}

TEST(ImageMasking, ForeignBuffersEndingAtTheLastPixel) {
    // Odd widths and rows packed without padding: the kernel must stay inside the buffer (the
    // address sanitizer build turns an over-read into a failure).
    const int64_t w = 3, h = 2;
    auto src = std::make_unique<uint16_t[]>(3 * w * h);
    auto dst = std::make_unique<uint16_t[]>(3 * w * h);
    auto msk = std::make_unique<uint16_t[]>(w * h);
    for (int i = 0; i < 3 * w * h; ++i)
        src[i] = 50000, dst[i] = 100;
    for (int i = 0; i < w * h; ++i)
        msk[i] = 65535;
    // The stride is exactly three channels of two bytes per pixel, 18 bytes a row, so the last
    // pixel ends where the allocation ends.
    XImageInfo s(__XSizeI{w, h}, XPixelFormats::RGB16, 6 * w, src.get());
    XImageInfo d(__XSizeI{w, h}, XPixelFormats::RGB16, 6 * w, dst.get());
    XImageInfo m(__XSizeI{w, h}, XPixelFormats::Mask16, 2 * w, msk.get());
    ASSERT_TRUE(s.copyToMasked(d, XImageMask(m, __XTValue2DI{})));
    for (int i = 0; i < 3 * w * h; ++i)
        ASSERT_EQ(dst[i], 50000);
}

TEST(ImageMasking, Refusals) {
    XImage s8 = makeImage(constant(4, 4, 200), XPixelFormats::RGB8);
    XImage d8 = makeImage(constant(4, 4, 10), XPixelFormats::RGB8);
    XImage s16 = makeImage(constant(4, 4, 200), XPixelFormats::RGB16);
    XImage d16 = makeImage(constant(4, 4, 10), XPixelFormats::RGB16);
    XImage m16 = makeImage(constant(2, 2, 65535), XPixelFormats::Mask16);
    XImage m8 = makeImage(constant(2, 2, 255), XPixelFormats::Mask8);
    XImage mf(__XSizeI{2, 2}, XPixelFormats::MaskFloat);
    // Placed at (1, 1), the 2 x 2 masks lie wholly inside the images, so these calls fail for the
    // pairing of formats and not for lack of overlap.
    EXPECT_FALSE(s8.copyToMasked(d8, XImageMask(m16, __XTValue2DI{1, 1})));
    EXPECT_FALSE(s16.copyToMasked(d16, XImageMask(m8, __XTValue2DI{1, 1})));
    EXPECT_FALSE(s16.copyToMasked(d16, XImageMask(mf, __XTValue2DI{1, 1})));
    EXPECT_EQ(readGrid(d8), constant(4, 4, 10));
    EXPECT_EQ(readGrid(d16), constant(4, 4, 10));
    // A mask that overlaps nothing succeeds without writing.
    EXPECT_TRUE(s8.copyToMasked(d8, XImageMask(m16, __XTValue2DI{4, 0})));
    // A mask of width 2 at x = -2 covers columns -2 and -1 and just misses the image. This pairing
    // of formats was refused above, so the missing overlap takes precedence over the format.
    EXPECT_TRUE(s16.copyToMasked(d16, XImageMask(m8, __XTValue2DI{-2, 0})));
    EXPECT_EQ(readGrid(d16), constant(4, 4, 10));
    // An empty mask is a plain copy.
    EXPECT_TRUE(s8.copyToMasked(d8, XImageMask()));
    EXPECT_EQ(readGrid(d8), constant(4, 4, 200));
}

TEST(ImageMasking, MaskPlacedInTheImages) {
    XImage s = makeImage(constant(5, 4, 900), XPixelFormats::BGR16);
    XImage d = makeImage(constant(5, 4, 100), XPixelFormats::BGR16);
    XImage m = makeImage({{65535, 0}, {65535, 65535}}, XPixelFormats::Mask16);
    // The mask covers columns 3 to 4 and rows 1 to 2. Its zero weight falls on (4, 1), which
    // therefore stays 100 while the other three pixels become 900.
    ASSERT_TRUE(s.copyToMasked(d, XImageMask(m, __XTValue2DI{3, 1})));
    EXPECT_EQ(readGrid(d), (Grid{{100, 100, 100, 100, 100},
                                 {100, 100, 100, 900, 100},
                                 {100, 100, 100, 900, 900},
                                 {100, 100, 100, 100, 100}}));
}

TEST(ImageRectCopy, CopyRectToClipsToBothImages) {
    // The point is where the rectangle's corner lands in the destination. In the case with point
    // (-1, 1) the source start moves to column 1 while the width stays 2, so values 2 and 3
    // arrive.
    struct Case {
        __XRectI rect;
        __XTValue2DI point;
        Grid expected;
    };
    // Source 4 x 3 counting (1..4 / 11..14 / 21..24); destination 3 x 3 of zeros.
    const Case cases[] = {
        {{1, 1, 2, 2}, {0, 0}, {{12, 13, 0}, {22, 23, 0}, {0, 0, 0}}},
        {{1, 1, 2, 2}, {2, 2}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 12}}},
        // The rectangle starts left of the source: the clip moves the point with it.
        {{-1, 0, 3, 1}, {0, 0}, {{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}},
        // A point left of the destination is clamped and the source start follows it.
        {{0, 0, 2, 1}, {-1, 1}, {{0, 0, 0}, {2, 3, 0}, {0, 0, 0}}},
        {{10, 10, 2, 2}, {0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {{3, 0, 5, 5}, {0, 0}, {{4, 0, 0}, {14, 0, 0}, {24, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Both images are made anew for each case, so the zeros expected around a copy cannot be
        // hidden by pixels of an earlier one.
        XImage src = makeImage(counting(4, 3), XPixelFormats::Mask8);
        XImage dst = makeImage(constant(3, 3, 0), XPixelFormats::Mask8);
        // The result is true even for the rectangle at (10, 10), which shares nothing with the
        // source.
        ASSERT_TRUE(src.copyRectTo(c.rect, dst, c.point)) << c.rect.x << "," << c.point.x;
        EXPECT_EQ(readGrid(dst), c.expected)
            << c.rect.x << "," << c.rect.y << " -> " << c.point.x << "," << c.point.y;
    }
    XImage src = makeImage(counting(4, 3), XPixelFormats::Mask8);
    XImage other = makeImage(constant(3, 3, 0), XPixelFormats::Mask16);
    EXPECT_FALSE(src.copyRectTo({0, 0, 2, 2}, other, {0, 0}));
    // An empty destination counts as nothing to copy and succeeds, where copyTo returns false for
    // one.
    EXPECT_TRUE(src.copyRectTo({0, 0, 2, 2}, XImageInfo(), {0, 0}));
}

TEST(ImageRectCopy, CopyRectMaskedClipping) {
    const XImage mask = makeImage(constant(2, 2, 65535), XPixelFormats::Mask16);
    // Runs one masked rectangle copy on fresh images. Source pixel (x, y) holds 100 + x + 10y, so
    // a value in the result tells where it came from: 122 is source (2, 2). The last argument
    // selects whether the mask's position is read in destination or source coordinates.
    auto run = [&](const __XRectI& rect, const __XTValue2DI& point, const XImageMask& m, bool inDestination) {
        XImage src = makeImage(counting(4, 4, 100), XPixelFormats::RGB16);
        XImage dst = makeImage(constant(4, 4, 0), XPixelFormats::RGB16);
        EXPECT_TRUE(src.copyRectMasked(rect, dst, point, m, inDestination));
        return readGrid(dst);
    };
    const Grid zeros = constant(4, 4, 0);
    // Entirely outside this image: true, nothing written.
    EXPECT_EQ(run({5, 5, 2, 2}, {0, 0}, XImageMask(mask, __XTValue2DI{0, 0}), true), zeros);
    // Mask in destination coordinates covering destination (2, 2)-(3, 3); rectangle (1, 1, 3, 3) to (1, 1).
    EXPECT_EQ(run({1, 1, 3, 3}, {1, 1}, XImageMask(mask, __XTValue2DI{2, 2}), true),
              (Grid{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 122, 123}, {0, 0, 132, 133}}));
    // The same mask in source coordinates covers source (2, 2)-(3, 3), landing at (2, 2)-(3, 3) too
    // when the point equals the rectangle's corner, but at (1, 1) for point (0, 0).
    EXPECT_EQ(run({1, 1, 3, 3}, {0, 0}, XImageMask(mask, __XTValue2DI{2, 2}), false),
              (Grid{{0, 0, 0, 0}, {0, 122, 123, 0}, {0, 132, 133, 0}, {0, 0, 0, 0}}));
    // A mask partly outside the chosen view keeps only the overlapping part.
    EXPECT_EQ(run({0, 0, 4, 4}, {0, 0}, XImageMask(mask, __XTValue2DI{-1, 3}), true),
              (Grid{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {130, 0, 0, 0}}));
    // No overlap with the mask: true and nothing written.
    EXPECT_EQ(run({0, 0, 2, 2}, {0, 0}, XImageMask(mask, __XTValue2DI{2, 2}), false), zeros);
    // No mask: a plain rectangle copy.
    EXPECT_EQ(run({2, 3, 5, 5}, {0, 0}, XImageMask(), true),
              (Grid{{132, 133, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(ImageMaskCopy, CopyMaskInRectAndFilledImage) {
    // The value has more than 16 bits; only the low 16, 0xABCD, reach the pixels.
    XImage filled = makeFilledImage16({4, 3}, 0x1ABCD);
    ASSERT_FALSE(filled.isEmpty());
    EXPECT_EQ(filled.pixelFormat(), XPixelFormats::Mask16);
    EXPECT_GT(filled.stride(), 0);
    EXPECT_EQ(readGrid(filled), constant(4, 3, 0xABCD));
    EXPECT_TRUE(makeFilledImage16({0, 3}, 1).isEmpty());

    XImageMask target(makeFilledImage16({4, 4}, 0), __XTValue2DI{10, 10});
    XImageMask source(makeImage(counting(3, 3), XPixelFormats::Mask16), __XTValue2DI{12, 11});
    // Masks carry their own positions in a shared plane. The target spans 10 to 13 both ways, the
    // source columns 12 to 14 and rows 11 to 13, and the rectangle ends before row 13. The common
    // part is columns 12 to 13, rows 11 to 12, which is (2, 1) to (3, 2) inside the target.
    ASSERT_TRUE(XImage::copyMaskInRect(source, __XRectI{0, 0, 100, 13}, target));
    EXPECT_EQ(readGrid(target.image()), (Grid{{0, 0, 0, 0}, {0, 0, 1, 2}, {0, 0, 11, 12}, {0, 0, 0, 0}}));
    EXPECT_TRUE(XImage::copyMaskInRect(source, __XRectI{0, 0, 5, 5}, target)); // no common area
    XImageMask bytes(makeImage(counting(3, 3), XPixelFormats::Mask8), __XTValue2DI{12, 11});
    EXPECT_FALSE(XImage::copyMaskInRect(bytes, bytes.rect(), target));
}

// The same operation run as one band, as bands of one row and as bands of seven rows gives the
// same bytes.
TEST(ImageBands, OneBandAndManyBandsGiveIdenticalOutput) {
    std::mt19937 rng(11);
    // Neither side is a multiple of seven (83 = 11 x 7 + 6, 97 = 13 x 7 + 6), so bands of seven
    // rows end in a shorter one, also in the rotated image.
    const int64_t w = 97, h = 83;
    Grid g(h, std::vector<uint32_t>(w));
    for (auto& row : g)
        for (auto& v : row)
            v = rng() & 0xFFFF;
    const XImage src = makeImage(g, XPixelFormats::RGB16);
    // The mask is 77 x 73 and placed at (5, 3), so with bands of one row some bands meet no mask
    // at all.
    Grid mg(h - 10, std::vector<uint32_t>(w - 20));
    for (auto& row : mg)
        for (auto& v : row)
            v = rng() & 0xFFFF;
    const XImage maskImage = makeImage(mg, XPixelFormats::Mask16);

    // Runs the operations in a fixed order and keeps the destination's bytes after each step,
    // since the same image is reused and overwritten by the next.
    auto runAll = [&]() {
        std::vector<std::vector<uint8_t>> out;
        XImage a(src.size(), src.pixelFormat());
        EXPECT_TRUE(src.copyTo(a));
        out.push_back(pixelBytes(a));
        EXPECT_TRUE(src.flip(true, a));
        out.push_back(pixelBytes(a));
        EXPECT_TRUE(src.flip(false, a));
        out.push_back(pixelBytes(a));
        XImage r(__XSizeI{h, w}, src.pixelFormat(), true);
        EXPECT_TRUE(src.fixedRotate(XIO_FIXEDROTATE_CCW90, r));
        out.push_back(pixelBytes(r));
        const uint16_t value[3] = {1, 2, 3};
        // The blend starts from a plain fill, so pixels outside the mask have a known value and
        // the last snapshot covers the fill as well.
        EXPECT_TRUE(a.fillPixels(value));
        EXPECT_TRUE(src.copyToMasked(a, XImageMask(maskImage, __XTValue2DI{5, 3})));
        out.push_back(pixelBytes(a));
        return out;
    };
    const auto oneBand = [&] {
        // The extent exceeds the height of every image here, giving one band. The object lives
        // only inside this lambda, so the setting ends before the next one is made.
        image_detail::ScopedBandExtent all(1 << 20);
        return runAll();
    }();
    {
        image_detail::ScopedBandExtent rows(1);
        EXPECT_EQ(runAll(), oneBand);
    }
    {
        image_detail::ScopedBandExtent rows(7);
        EXPECT_EQ(runAll(), oneBand);
    }
    // No extent is set any more, so this compares the default split too.
    EXPECT_EQ(runAll(), oneBand);
}

TEST(ImageBands, AFailedBandFailsTheRun) {
    const std::vector<__XRectI> bands = {{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}};
    // Atomic, so that counting stays correct if bands run on several threads.
    std::atomic<int> ran{0};
    EXPECT_FALSE(image_detail::runBands("test_throw", bands, [&](uint64_t i, const __XRectI&) {
        ++ran;
        // An exception from a band must come out of runBands as a false result and not reach the
        // caller.
        if (i == 1)
            throw std::runtime_error("band broke");
        return true;
    }));
    EXPECT_FALSE(
        image_detail::runBands("test_false", bands, [](uint64_t i, const __XRectI&) { return i != 2; }));
    EXPECT_TRUE(image_detail::runBands("test_ok", bands, [](uint64_t, const __XRectI&) { return true; }));
    // With no bands the run succeeds; the body would return false, so true also shows that it had
    // no say.
    EXPECT_TRUE(image_detail::runBands("test_none", {}, [](uint64_t, const __XRectI&) { return false; }));
}

TEST(ImageOperator, BaseChecksAndRun) {
    struct Recording : XImageOperator {
        Recording() : XImageOperator("imgopt_test", 1, 2) {}
        bool prepared = false, ran = false, result = true;
        bool prepare() override { return prepared = true; }
        // The comma expression first records the call and then returns the result the test has
        // chosen.
        bool _runOperator() override { return ran = true, result; }
    };
    Recording op;
    // The images are still empty, so run must refuse before it gets as far as prepare.
    EXPECT_FALSE(op.run());
    EXPECT_FALSE(op.prepared);
    op.sources()[0] = XImage(__XSizeI{2, 2}, XPixelFormats::Mask8);
    op.destinations()[0] = XImage(__XSizeI{3, 2}, XPixelFormats::Mask8);
    op.destinations()[1] = XImage(__XSizeI{2, 3}, XPixelFormats::Mask8);
    EXPECT_FALSE(op.run()); // destinations differ in size
    op.destinations()[1] = XImage(__XSizeI{3, 2}, XPixelFormats::Mask16);
    // The source is 2 x 2 and the destinations differ in format, yet the run goes ahead: only the
    // destinations have to agree with each other, and only in size.
    EXPECT_TRUE(op.run());
    EXPECT_TRUE(op.ran);
    op.result = false;
    EXPECT_FALSE(op.run());
    __XRectI rects[2];
    // The base class hands the requested output rectangle unchanged to each entry, and
    // destinationRect below turns two equal rectangles back into the same one.
    op.sourceRects({1, 2, 3, 4}, 0, rects, 2);
    EXPECT_EQ(rects[1], (__XRectI{1, 2, 3, 4}));
    __XRectI out;
    op.destinationRect(out, rects, 2);
    EXPECT_EQ(out, (__XRectI{1, 2, 3, 4}));
}

} // namespace
