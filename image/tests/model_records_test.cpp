/*
 * Checks the image record and the selected region, which is a record of mask samples placed at an
 * origin. The first group covers which images a record accepts, how it copies, blurs and rotates
 * them, and how it is written to a chunk and read back. The second group covers creating,
 * trimming, cropping, feathering and exchanging masks, and the region's chunk, which nests the
 * image's chunk inside its own. Throughout, sameBody tells shared pixels from copied ones, and
 * refused calls are followed by checks of what the target still holds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/model/XImage.h"
#include "image/operators/XGaussianBlur.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;

namespace {

// The allocation is checked with EXPECT because gtest's ASSERT macros return without a value and
// so cannot be used in a function that returns one.
CImageDataInfo recordOf(__XPixelFormat format, int64_t w, int64_t h, bool bottomUp, uint32_t seed) {
    CImageDataInfo record;
    EXPECT_TRUE(record.allocate(__XSizeI{w, h}, format, bottomUp));
    fillRandom(record.image(), seed);
    return record;
}

// Collects the pixel bytes in memory order and leaves out the padding at row ends. It walks up
// from pixels() by the absolute stride, so bottom-up images are read from their lowest address
// too, and records with different strides can be compared.
std::vector<uint8_t> memoryRows(const CImageDataInfo& r) {
    std::vector<uint8_t> out;
    const int64_t step = r.stride() < 0 ? -r.stride() : r.stride();
    const uint64_t row = static_cast<uint64_t>(r.width()) * pixelFormatBytesPerPixel(r.pixelFormat());
    for (int64_t i = 0; i < r.height(); ++i)
        out.insert(out.end(), r.image().pixels() + step * i, r.image().pixels() + step * i + row);
    return out;
}

TEST(ImageDataInfo, EmptyUsableAndSetImage) {
    CImageDataInfo empty;
    EXPECT_EQ(empty.pixelFormat(), 0x84210408u);
    EXPECT_EQ(empty.width(), 0);
    EXPECT_FALSE(empty.isUsable());
    CImageDataInfo made(4, 3, 3, 2);
    EXPECT_EQ(made.pixelFormat(), XPixelFormats::BGR16);
    EXPECT_TRUE(made.isUsable());
    // Two channels have no format here, so the constructor throws instead of leaving an empty
    // record.
    EXPECT_THROW(CImageDataInfo(4, 3, 2, 1), std::invalid_argument);
    EXPECT_FALSE(recordOf(XPixelFormats::RGB8, 4, 3, true, 1).isUsable()); // bottom-up rows are never usable

    uint8_t foreign[64] = {};
    CImageDataInfo r = made;
    // The record starts with the 4 x 3 image of made, so the checks below show that refusing
    // memory it does not own also drops the image it had.
    EXPECT_FALSE(r.setImage(XImageInfo(__XSizeI{4, 4}, XPixelFormats::Mask8, 16, foreign)));
    EXPECT_FALSE(r.hasImage());
    EXPECT_EQ(r.width(), 0);
    XImage owned(__XSizeI{5, 2}, XPixelFormats::Mask16);
    EXPECT_TRUE(r.setImage(owned));
    EXPECT_TRUE(r.image().sameBody(owned));
    EXPECT_EQ(r.width(), 5);
    EXPECT_EQ(r.stride(), owned.stride());
}

TEST(ImageDataInfo, CopyFromKeepsChannelOrder) {
    for (__XPixelFormat format :
         {XPixelFormats::RGBA8, XPixelFormats::RGB16, XPixelFormats::BGR8, XPixelFormats::Mask16}) {
        const CImageDataInfo source = recordOf(format, 7, 5, false, 3);
        CImageDataInfo copy;
        copy.copyFrom(source);
        ASSERT_TRUE(copy.hasImage());
        EXPECT_EQ(copy.pixelFormat(), format); // an RGBA record stays RGBA, red still red
        EXPECT_FALSE(copy.image().sameBody(source.image()));
        EXPECT_EQ(memoryRows(copy), memoryRows(source));
    }
    // The record holds a mask beforehand, to show that a source that cannot be copied clears the
    // old image and does not leave it in place.
    CImageDataInfo copy = recordOf(XPixelFormats::Mask8, 3, 3, false, 1);
    copy.copyFrom(recordOf(XPixelFormats::RGB8, 4, 3, true, 2)); // bottom-up source: empty result
    EXPECT_FALSE(copy.hasImage());
}

TEST(ImageDataInfo, RectCopyBlurAndRotate) {
    const CImageDataInfo source = recordOf(XPixelFormats::RGB16, 12, 8, false, 5);
    CImageDataInfo dst(6, 4, 3, 2);
    CImageDataInfo src16;
    ASSERT_TRUE(src16.allocate(__XSizeI{12, 8}, XPixelFormats::BGR16, false));
    // The constructor made dst BGR16 and source is RGB16: equal depth and channel count are not
    // enough, the channel order must match as well.
    EXPECT_FALSE(source.copyRect(dst, 0, 0, 2, 2, 6, 4)); // formats differ
    ASSERT_TRUE(dst.allocate(__XSizeI{6, 4}, XPixelFormats::RGB16, false));
    // The arguments are the target corner (1, 1), the source corner (2, 3) and the size 3 x 2, so
    // the last pixel copied goes from (4, 4) to (3, 2).
    ASSERT_TRUE(source.copyRect(dst, 1, 1, 2, 3, 3, 2));
    EXPECT_EQ(sample(dst.image(), 1, 1, 2), sample(source.image(), 2, 3, 2));
    EXPECT_EQ(sample(dst.image(), 3, 2, 0), sample(source.image(), 4, 4, 0));

    // The blurred area starts at (3, 2) and takes its size, 6 x 4, from the destination. That is
    // why the empty record further down is refused.
    ASSERT_TRUE(source.gaussianBlur(dst, 3, 2, 4));
    XImageInfo expected;
    ASSERT_TRUE(fastGaussianBlurImage(source.image(), __XRectI{3, 2, 6, 4}, expected, 4));
    EXPECT_EQ(sample(dst.image(), 5, 3, 1), sample(expected, 5, 3, 1));
    CImageDataInfo none;
    EXPECT_FALSE(source.gaussianBlur(none, 0, 0, 4));

    CImageDataInfo rotated;
    ASSERT_TRUE(source.fixedRotate(rotated, XIO_FIXEDROTATE_CW90));
    EXPECT_EQ(rotated.width(), 8);
    EXPECT_EQ(rotated.height(), 12);
    EXPECT_EQ(rotated.pixelFormat(), XPixelFormats::RGB16);
}

TEST(ImageDataInfo, ChunkRoundTrips) {
    // 3 x 2 BGR 8-bit: rows of 9 bytes although the image's stride is larger.
    const CImageDataInfo small = recordOf(XPixelFormats::BGR8, 3, 2, false, 7);
    // 28 bytes come before the pixels, then two rows of 3 * 3 = 9 bytes: 28 + 18 = 46.
    EXPECT_EQ(small.bodySize(), 46u);
    auto chunk = writeChunk(small);
    ASSERT_TRUE(chunk);
    int64_t rowSize;
    // The chunk header takes 16 bytes and the row size sits 20 bytes into the body. Offset 36 is
    // not a multiple of 8, so the value is copied out and not read through a pointer.
    std::memcpy(&rowSize, chunk->data() + 16 + 20, 8);
    EXPECT_EQ(rowSize, 9);
    CImageDataInfo back;
    ASSERT_TRUE(readChunk(back, chunk->data(), chunk->size()));
    EXPECT_EQ(back.pixelFormat(), XPixelFormats::BGR8);
    EXPECT_EQ(memoryRows(back), memoryRows(small));

    // Bottom-up: a negative row size, read back bottom-up with the same bytes in memory order.
    const CImageDataInfo up = recordOf(XPixelFormats::RGBA16, 5, 4, true, 8);
    chunk = writeChunk(up);
    ASSERT_TRUE(chunk);
    std::memcpy(&rowSize, chunk->data() + 16 + 20, 8);
    // Five pixels of 4 channels at 2 bytes are 40 bytes; the sign carries the row direction.
    EXPECT_EQ(rowSize, -40);
    ASSERT_TRUE(readChunk(back, chunk->data(), chunk->size()));
    EXPECT_LT(back.stride(), 0);
    EXPECT_EQ(memoryRows(back), memoryRows(up));
    EXPECT_EQ(sample(back.image(), 4, 0, 3), sample(up.image(), 4, 0, 3));

    // A pixel part one byte short or long, or a row size that is not a whole row, is refused and
    // leaves the record as it was.
    std::vector<uint8_t> body(chunk->begin() + 16, chunk->end());
    // This handle shares the pixels of back, so a refused read that had replaced them would fail
    // the sameBody checks.
    const XImageInfo before = back.image();
    for (int delta : {-1, 1}) {
        std::vector<uint8_t> bad = body;
        if (delta < 0)
            bad.pop_back();
        else
            bad.push_back(0);
        XReadCursor cursor{bad.data(), bad.size()};
        EXPECT_FALSE(back.readBody(cursor));
        // A refused read consumes nothing: the cursor still stands at the start of the body.
        EXPECT_EQ(cursor.remaining, bad.size());
        EXPECT_TRUE(back.image().sameBody(before));
    }
    std::vector<uint8_t> shortRows = body;
    const int64_t wrongRow = -39;
    std::memcpy(shortRows.data() + 20, &wrongRow, 8);
    XReadCursor cursor{shortRows.data(), shortRows.size()};
    EXPECT_FALSE(back.readBody(cursor));
    EXPECT_TRUE(back.image().sameBody(before));

    // A buffer too short for the rows is refused, not overrun.
    std::vector<uint8_t> room(up.bodySize() - 1, 0xAB);
    XWriteCursor writer{room.data(), room.size()};
    EXPECT_FALSE(up.writeBody(writer));
    CImageDataInfo empty;
    std::vector<uint8_t> emptyRoom(64);
    XWriteCursor emptyWriter{emptyRoom.data(), emptyRoom.size()};
    EXPECT_FALSE(empty.writeBody(emptyWriter));
}

TEST(SelectedRegion, CreateTrimCropCopy) {
    CSelectedRegion region;
    ASSERT_TRUE(region.Create(10, 20, 5, 4, 65535));
    EXPECT_EQ(region.rect(), (__XRectI{10, 20, 5, 4}));
    EXPECT_EQ(region.mask().pixelFormat(), XPixelFormats::Mask16);
    // 16 bytes, an inner chunk header of 16, the 28 bytes before the image's pixels, and 5 * 4
    // samples of 2 bytes: 60 + 40 = 100.
    EXPECT_EQ(region.bodySize(), 100u);
    // An IntRect holds edges, not a size: from -3 to 7 and from -4 to 6 is 10 x 10.
    ASSERT_TRUE(region.Create(IntRect{-3, -4, 7, 6}, 9));
    EXPECT_EQ(region.rect(), (__XRectI{-3, -4, 10, 10}));
    EXPECT_EQ(sample(region.mask().image(), 9, 9, 0), 9);

    // Trim: all zero gives 1 x 1 at the old origin; touching all borders changes nothing.
    ASSERT_TRUE(region.Create(5, 6, 8, 8, 0));
    ASSERT_TRUE(region.TrimToBounds());
    EXPECT_EQ(region.rect(), (__XRectI{5, 6, 1, 1}));
    ASSERT_TRUE(region.Create(5, 6, 8, 8, 100));
    const XImageInfo full = region.mask().image();
    ASSERT_TRUE(region.TrimToBounds());
    EXPECT_TRUE(region.mask().image().sameBody(full));
    // Trim to the selected part.
    ASSERT_TRUE(region.Create(5, 6, 8, 8, 0));
    setSample(region.mask().image(), 2, 3, 0, 500);
    setSample(region.mask().image(), 4, 5, 0, 600);
    ASSERT_TRUE(region.TrimToBounds());
    // The two set samples span columns 2 to 4 and rows 3 to 5, so the origin moves to 5 + 2 and 6
    // + 3 and the size becomes 3 x 3.
    EXPECT_EQ(region.rect(), (__XRectI{7, 9, 3, 3}));
    EXPECT_EQ(sample(region.mask().image(), 0, 0, 0), 500);
    EXPECT_EQ(sample(region.mask().image(), 2, 2, 0), 600);

    // Crop: whole region keeps the image; outside fails; inside cuts.
    ASSERT_TRUE(region.Create(10, 10, 6, 6, 7));
    const XImageInfo before = region.mask().image();
    EXPECT_TRUE(region.Crop(__XRectI{0, 0, 100, 100}));
    EXPECT_TRUE(region.mask().image().sameBody(before));
    EXPECT_FALSE(region.Crop(__XRectI{50, 50, 4, 4}));
    EXPECT_FALSE(region.Crop(__XRectI{10, 10, 0, 4}));
    EXPECT_TRUE(region.Crop(__XRectI{12, 8, 10, 3}));
    // Columns 10 to 16 meet 12 to 22 in 12 to 16, and rows 10 to 16 meet 8 to 11 in 10 to 11. The
    // two refused crops above must have left the region whole for this to hold.
    EXPECT_EQ(region.rect(), (__XRectI{12, 10, 4, 1}));

    // Placement far from the origin does not wrap in 32 bits.
    CSelectedRegion far;
    ASSERT_TRUE(far.Create(INT32_MAX - 2, 0, 2, 2, 1));
    EXPECT_FALSE(far.Crop(__XRectI{INT32_MIN, 0, 10, 10}));
    EXPECT_EQ(far.rect(), (__XRectI{INT32_MAX - 2, 0, 2, 2}));

    // CopyRect in image coordinates.
    CSelectedRegion a, b;
    ASSERT_TRUE(a.Create(100, 100, 4, 4, 1000));
    ASSERT_TRUE(b.Create(50, 50, 10, 10, 0));
    // Target (52, 53) is sample (2, 3) of b, whose origin is (50, 50). The 2 x 2 block ends at
    // sample (3, 4), so (4, 3) is the first column past it.
    ASSERT_TRUE(a.CopyRect(b, 52, 53, 101, 101, 2, 2));
    EXPECT_EQ(sample(b.mask().image(), 2, 3, 0), 1000);
    EXPECT_EQ(sample(b.mask().image(), 3, 4, 0), 1000);
    EXPECT_EQ(sample(b.mask().image(), 4, 3, 0), 0);
}

TEST(SelectedRegion, FeatherAndMaskHelpers) {
    CSelectedRegion region;
    ASSERT_TRUE(region.Create(0, 0, 10, 10, 65535));
    ASSERT_TRUE(region.Feather(2.5, true));
    // Radius 2.5 rounds up to a margin of 3 on each side: 10 + 2 * 3 = 16.
    EXPECT_EQ(region.rect(), (__XRectI{-3, -3, 16, 16}));
    CSelectedRegion source, target;
    ASSERT_TRUE(source.Create(4, 4, 6, 6, 30000));
    ASSERT_TRUE(CSelectedRegion::FeatherFrom(source, target, 3, false));
    EXPECT_EQ(source.rect(), (__XRectI{4, 4, 6, 6}));
    EXPECT_EQ(target.rect(), (__XRectI{4, 4, 6, 6}));
    CSelectedRegion empty;
    EXPECT_FALSE(empty.Feather(3, true));

    XImage maskImage = makeFilledImage16(__XSizeI{3, 2}, 42);
    const XImageMask mask(maskImage, __XTValue2DI{-5, 9});
    // The flag chooses between sharing the mask's pixels (false) and copying them (true).
    const CSelectedRegion shared = CSelectedRegion::FromMask(mask, false);
    EXPECT_EQ(shared.rect(), (__XRectI{-5, 9, 3, 2}));
    EXPECT_TRUE(shared.mask().image().sameBody(maskImage));
    const CSelectedRegion copied = CSelectedRegion::FromMask(mask, true);
    EXPECT_FALSE(copied.mask().image().sameBody(maskImage));
    EXPECT_EQ(sample(copied.mask().image(), 2, 1, 0), 42);

    CSelectedRegion r;
    ASSERT_TRUE(r.Create(1, 1, 2, 2, 5));
    // Keeps a handle on the old mask, to prove below that the last argument, true, exchanges the
    // images and does not just drop the region's.
    const XImageInfo previous = r.mask().image();
    CImageDataInfo record;
    ASSERT_TRUE(record.setImage(maskImage));
    ASSERT_TRUE(CSelectedRegion::SetMaskImage(r, __XTValue2DI{7, 8}, record, true));
    EXPECT_EQ(r.rect(), (__XRectI{7, 8, 3, 2}));
    EXPECT_TRUE(record.image().sameBody(previous)); // the record now holds the region's old mask
    // A bottom-up record is refused here, while FromMask accepts such a mask, as the chunk test
    // below relies on.
    CImageDataInfo unusable = recordOf(XPixelFormats::Mask16, 2, 2, true, 1);
    EXPECT_FALSE(CSelectedRegion::SetMaskImage(r, __XTValue2DI{0, 0}, unusable, false));
    EXPECT_EQ(r.rect(), (__XRectI{7, 8, 3, 2}));
}

TEST(SelectedRegion, ChunkRoundTrips) {
    for (bool bottomUp : {false, true}) {
        const CImageDataInfo maskRecord = recordOf(XPixelFormats::Mask16, 5, 3, bottomUp, 6);
        const CSelectedRegion region =
            CSelectedRegion::FromMask(XImageMask(maskRecord.image(), __XTValue2DI{-12, 34}), false);
        ASSERT_EQ(region.mask().stride() < 0, bottomUp);
        const auto chunk = writeChunk(region);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->size(), 16 + region.bodySize());
        CSelectedRegion back;
        ASSERT_TRUE(readChunk(back, chunk->data(), chunk->size()));
        EXPECT_EQ(back.rect(), region.rect());
        EXPECT_EQ(back.mask().stride() < 0, bottomUp);
        EXPECT_EQ(memoryRows(back.mask()), memoryRows(region.mask()));

        // Inner tag "rgn" instead of "img", and bodies one byte off, leave the origin unchanged.
        std::vector<uint8_t> body(chunk->begin() + 16, chunk->end());
        CSelectedRegion untouched;
        ASSERT_TRUE(untouched.Create(1, 2, 1, 1, 0));
        std::vector<uint8_t> wrongTag = body;
        // The inner chunk's header starts 16 bytes into the body, with its tag first and its
        // length 8 bytes later, at 24.
        std::memcpy(wrongTag.data() + 16, &CSelectedRegion::kChunkTag, 4);
        XReadCursor c1{wrongTag.data(), wrongTag.size()};
        EXPECT_FALSE(untouched.readBody(c1));
        std::vector<uint8_t> shorter(body.begin(), body.end() - 1);
        XReadCursor c2{shorter.data(), shorter.size()};
        EXPECT_FALSE(untouched.readBody(c2));
        // The inner length is raised together with the added byte, so the two still agree and the
        // surplus can only be noticed against the image's own row size and height.
        std::vector<uint8_t> longerInner = body;
        uint64_t length;
        std::memcpy(&length, longerInner.data() + 24, 8);
        length += 1;
        std::memcpy(longerInner.data() + 24, &length, 8);
        longerInner.push_back(0);
        XReadCursor c3{longerInner.data(), longerInner.size()};
        EXPECT_FALSE(untouched.readBody(c3));
        EXPECT_EQ(untouched.rect(), (__XRectI{1, 2, 1, 1}));
    }
}

} // namespace
