/*
 * Checks the serialized form of an image: a 32-byte header followed by its rows. The expected
 * sizes come first, then writing in one go or piece by piece, then reading back through the XImage
 * constructor or in place with wrapImageBlob. Pictures made by the shared grid helpers go through
 * the full round trip, while hand-built blobs let the header disagree with the bytes behind it. A
 * refusal shows as size 0, false or an empty image, so the tests look for those values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/model/XImage.h"
#include "image/tests/image_test_util.h"

using namespace image_test;

namespace {

// Copies with memcpy because the 8-byte fields at offsets 4 and 12 are not aligned for int64_t.
// Callers name T explicitly, since sizeof(T) decides how many header bytes are written. The offset
// is not checked against the blob's size.
template <typename T> void put(std::vector<uint8_t>& blob, size_t offset, T value) {
    std::memcpy(blob.data() + offset, &value, sizeof(T));
}

/// A well-formed blob header for the geometry, followed by zeroed rows.
std::vector<uint8_t> blobFor(int64_t w, int64_t h, __XPixelFormat f, int64_t stride, size_t rowsBytes) {
    // rowsBytes is independent of h and stride, so a caller can claim more rows than the buffer
    // holds.
    std::vector<uint8_t> blob(32 + rowsBytes, 0);
    // The fields are packed without gaps: 4 bytes of magic, 8 of width, 8 of height, 4 of format
    // and 8 of stride make 32.
    put<uint32_t>(blob, 0, 0x504D4258);
    put<int64_t>(blob, 4, w);
    put<int64_t>(blob, 12, h);
    put<uint32_t>(blob, 20, f);
    put<int64_t>(blob, 24, stride);
    return blob;
}

TEST(ImageBlob, SizeTable) {
    struct Case {
        int64_t w, h;
        __XPixelFormat f;
        int64_t alignment;
        bool padLast;
        uint64_t size;
    };
    // With b bytes per pixel and alignment a, a padded row takes (w - 1) * b + a bytes rounded up
    // to a multiple of a, provided a is at least b. For 100 RGB16 pixels and a = 32 that is 594 +
    // 32 = 626, so 640. Unpadded, 600 rounds up to 608. Size 0 stands for a refused alignment.
    const Case cases[] = {
        {100, 1, XPixelFormats::RGB16, 32, true, 640 + 32},
        {100, 1, XPixelFormats::RGB16, 32, false, 608 + 32},
        {100, 1, XPixelFormats::RGB16, 6, true, 0}, // not a multiple of 4
        {100, 1, XPixelFormats::RGB16, 0, true, 0},
        {100, 1, XPixelFormats::RGB16, -32, true, 0},
        {100, 1, XPixelFormats::RGB16, 4, true, 600 + 32}, // a < b: the last pixel is not padded
        {100, 1, XPixelFormats::RGB16, 8, true, 608 + 32}, // 594 + 8 = 602, rounded up to 608
        {1, 1, XPixelFormats::RGB8, 32, true, 32 + 32},
        {10, 3, XPixelFormats::RGB8, 32, true, 64 * 3 + 32},
        {10, 3, XPixelFormats::RGB8, 4, false, 32 * 3 + 32},
        {7, 2, XPixelFormats::RGBAFloat, 32, true, (96 + 32) * 2 + 32},
    };
    for (const auto& c : cases) {
        XImage image(__XSizeI{c.w, c.h}, c.f);
        EXPECT_EQ(image.serializedSize(c.alignment, c.padLast), c.size)
            << c.w << " a=" << c.alignment << " " << c.padLast;
    }
    EXPECT_EQ(XImageInfo().serializedSize(32, true), 0u);
}

TEST(ImageBlob, WithAlignment32PaddedRowsEqualImageStride) {
    // Width 33 lands exactly on a multiple, 192 + 32 = 224, so nothing is added by rounding; width
    // 5 gives 24 + 32 = 56 and rounds up to 64.
    for (int64_t w : {1, 2, 5, 10, 11, 33, 100}) {
        XImage image(__XSizeI{w, 2}, XPixelFormats::RGB16);
        EXPECT_EQ(image.serializedSize(32, true), static_cast<uint64_t>(image.stride() * 2 + 32)) << w;
    }
}

TEST(ImageBlob, RoundTripKeepsPictureAndRowOrder) {
    struct Case {
        __XPixelFormat f;
        bool bottomUp;
    };
    for (const Case c : {Case{XPixelFormats::RGB8, false}, Case{XPixelFormats::RGB8, true},
                         Case{XPixelFormats::BGRA16, true}, Case{XPixelFormats::Mask16, false}}) {
        // The largest sample is 47, plus at most 3 for the channel index, so nothing is cut off in
        // the 8-bit formats.
        const Grid grid = counting(7, 5);
        XImage source = makeImage(grid, c.f, c.bottomUp);
        const uint64_t size = source.serializedSize(32, true);
        // Ten spare bytes make the buffer longer than the blob, so the sizes returned by writing
        // and reading must come from the geometry, not from the buffer length.
        std::vector<uint8_t> blob(size + 10, 0xEE);
        ASSERT_EQ(source.serialize(blob.data(), blob.size(), 32, true), size);
        int64_t stride;
        std::memcpy(&stride, blob.data() + 24, 8);
        // The sign of the stored stride is what carries the row order through the blob.
        EXPECT_EQ(stride < 0, c.bottomUp);
        uint64_t used = 0;
        XImage back(blob.data(), blob.size(), &used);
        ASSERT_FALSE(back.isEmpty());
        EXPECT_EQ(used, size);
        EXPECT_EQ(back.pixelFormat(), c.f);
        EXPECT_EQ(back.stride() < 0, c.bottomUp);
        // readGrid sees channel 0 only; comparing the pixel bytes covers the other channels too.
        EXPECT_EQ(pixelBytes(back), pixelBytes(source));
        EXPECT_EQ(readGrid(back), grid);
        // In place: the same picture over the blob's own rows.
        XImageInfo wrapped = wrapImageBlob(blob.data(), blob.size());
        ASSERT_FALSE(wrapped.isEmpty());
        // This holds for bottom-up images as well: pixels() is the lowest address of the rows, not
        // the address of picture row 0.
        EXPECT_EQ(wrapped.pixels(), blob.data() + 32);
        EXPECT_EQ(readGrid(wrapped), grid);
    }
}

// The pieces follow each other into the blob serialize writes, the bytes between rows zero whatever the
// image or the buffer held there; a refused piece ends the pieces.
TEST(ImageBlob, PiecesMakeTheBlobWithZerosBetweenRows) {
    for (const bool bottomUp : {false, true}) {
        XImage image = makeImage(counting(7, 5), XPixelFormats::RGB8, bottomUp);
        // Seven RGB8 pixels take 21 bytes, and the stride is 18 + 32 = 50 rounded up to 64. The 43
        // bytes left in each row are filled with 0xCD below, to show up if they leak into the
        // blob.
        const uint64_t step = static_cast<uint64_t>(std::abs(image.stride()));
        for (int64_t y = 0; y < image.height(); ++y)
            std::memset(image.pixelAddress(6, y) + 3, 0xCD, step - 7 * 3);
        // A different filler from the image's padding, so stale buffer bytes would also be
        // noticed.
        std::vector<uint8_t> blob(image.serializedSize(32, true), 0xEE);
        ASSERT_EQ(image.serialize(blob.data(), blob.size(), 32, true), blob.size());
        std::vector<uint8_t> joined;
        size_t pieces = 0;
        ASSERT_TRUE(image.serializePieces(32, true, [&](const void* bytes, uint64_t length) {
            joined.insert(joined.end(), static_cast<const uint8_t*>(bytes),
                          static_cast<const uint8_t*>(bytes) + length);
            ++pieces;
            return true;
        }));
        EXPECT_EQ(joined, blob);
        EXPECT_EQ(pieces, 1u + 2u * 5u); // the header, then each row's pixels and its zeros
        // The image's row step can index the blob because alignment 32 with padding gives both the
        // same row length. Padding follows the pixels in memory in either row order.
        for (int64_t k = 0; k < 5; ++k)
            for (uint64_t i = 7 * 3; i < step; ++i)
                ASSERT_EQ(blob[32 + k * step + i], 0) << k << " " << i;

        size_t handed = 0;
        // The callback accepts the header and the first row's pixels, then refuses that row's
        // zeros; no fourth call may follow.
        EXPECT_FALSE(image.serializePieces(32, true, [&](const void*, uint64_t) { return ++handed < 3; }));
        EXPECT_EQ(handed, 3u);
    }
    EXPECT_FALSE(XImageInfo().serializePieces(32, true, [](const void*, uint64_t) { return true; }));
    // The callback is left empty, so the alignment must be refused before a piece is handed out.
    EXPECT_FALSE(XImage(__XSizeI{4, 2}, XPixelFormats::RGB8).serializePieces(6, true, {}));
}

TEST(ImageBlob, SerializeRefusals) {
    XImage image(__XSizeI{4, 2}, XPixelFormats::RGB8);
    // The filler lets the loop at the end detect a write made before a refusal.
    std::vector<uint8_t> blob(image.serializedSize(32, true), 0x5A);
    EXPECT_EQ(image.serialize(nullptr, blob.size(), 32, true), 0u);
    EXPECT_EQ(image.serialize(blob.data(), blob.size() - 1, 32, true), 0u);
    EXPECT_EQ(image.serialize(blob.data(), blob.size(), 6, true), 0u);
    EXPECT_EQ(XImageInfo().serialize(blob.data(), blob.size(), 32, true), 0u);
    for (uint8_t b : blob)
        ASSERT_EQ(b, 0x5A); // nothing written
}

TEST(ImageBlob, ExactSizeIsReadAndOneByteLessIsRefused) {
    XImage image = makeImage(counting(3, 4), XPixelFormats::Mask8);
    // Three Mask8 pixels need 2 + 32 = 34 bytes, rounded up to 64, so the blob has 4 * 64 + 32 =
    // 288 bytes. The byte dropped below is only padding of the last row, yet the blob is refused:
    // whole strides must be present.
    std::vector<uint8_t> blob(image.serializedSize(32, true));
    ASSERT_EQ(image.serialize(blob.data(), blob.size(), 32, true), blob.size());
    EXPECT_FALSE(XImage(blob.data(), blob.size()).isEmpty());
    EXPECT_TRUE(XImage(blob.data(), blob.size() - 1).isEmpty());
}

TEST(ImageBlob, HostileBlobsAreRefused) {
    const __XPixelFormat f = XPixelFormats::RGB8;
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    cases.push_back({"header only", std::vector<uint8_t>(31, 0)});
    {
        auto b = blobFor(4, 2, f, 32, 64);
        put<uint32_t>(b, 0, 0x504D4259);
        cases.push_back({"bad magic", b});
    }
    cases.push_back({"zero width", blobFor(0, 2, f, 32, 64)});
    cases.push_back({"negative height", blobFor(4, -2, f, 32, 64)});
    cases.push_back({"invalid format", blobFor(4, 2, 0x80118, 32, 64)});
    cases.push_back({"zero stride", blobFor(4, 2, f, 0, 64)});
    // Four RGB8 pixels need 12 bytes, one more than this stride.
    cases.push_back({"stride shorter than a row", blobFor(4, 2, f, 11, 64)});
    // Three rows of 32 bytes need 96, but only 64 follow the header.
    cases.push_back({"rows larger than the buffer", blobFor(4, 3, f, 32, 64)});
    cases.push_back({"height far beyond the buffer", blobFor(4, int64_t{1} << 40, f, 32, 64)});
    // |stride| x height wraps around 2^64 to a small number.
    cases.push_back({"stride x height overflows", blobFor(1, int64_t{1} << 60, f, 32, 64)});
    // The magnitude 32 times 2^60 is 2^65, which is 0 modulo 2^64; a wrapped product would seem to
    // fit in 64 bytes.
    cases.push_back({"negative stride x height overflows", blobFor(1, int64_t{1} << 60, f, -32, 64)});
    // INT64_MIN has no positive counterpart in int64_t, so the magnitude cannot be had by negating
    // it.
    cases.push_back({"stride without magnitude", blobFor(1, 1, f, INT64_MIN, 64)});
    // bytes per pixel x width overflows: the row check must not wrap.
    cases.push_back(
        {"width x bytes per pixel overflows", blobFor(int64_t{0x5555555555555556}, 1, f, 16, 64)});
    // At 16 bytes per pixel the row size wraps to -16 when taken as signed, which would pass as
    // shorter than the stride of 64.
    cases.push_back({"huge width, honest stride", blobFor(INT64_MAX, 1, XPixelFormats::RGBAFloat, 64, 64)});
    // Both ways of reading must refuse the same blobs.
    for (auto& c : cases) {
        uint64_t used = 12345;
        XImage image(c.blob.data(), c.blob.size(), &used);
        EXPECT_TRUE(image.isEmpty()) << c.what;
        EXPECT_TRUE(wrapImageBlob(c.blob.data(), c.blob.size()).isEmpty()) << c.what;
    }
    EXPECT_TRUE(XImage(nullptr, 1000).isEmpty());
}

TEST(ImageBlob, BytesUsedReportsTheRowsOnly) {
    // A stride of 16 is accepted although it is no multiple of 32; it only has to hold the 12
    // bytes of a row. Of the 100 bytes after the header, the two rows use 32 and the other 68 are
    // not counted.
    auto blob = blobFor(4, 2, XPixelFormats::RGB8, -16, 100);
    uint64_t used = 0;
    XImage image(blob.data(), blob.size(), &used);
    ASSERT_FALSE(image.isEmpty());
    EXPECT_EQ(used, 32u + 16 * 2);
    EXPECT_LT(image.stride(), 0);
}

} // namespace
