// Exchange image blocks of the Photoshop link: scales, header checks, and writing back only what
// the retouch changed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "image/model/XPixelFormat.h"
#include "imagefile/ExchangeImage.h"

namespace {

/// A real exchange block with the header the plug-in writes; the checks under test are the reader's
/// own, so the header is written by hand and may be one a creator would refuse.
struct Block {
    NS_PSFILTER::ExchangeImage image;
    // extraStride pads each row past its pixels, and payloadDelta makes the stated payload
    // disagree with the rows, so a test can build a block whose header contradicts its size.
    Block(int w, int h, int channels, int bps, int extraStride = 0, int payloadDelta = 0) {
        static std::atomic<int> counter{0};
        const int stride = w * channels * bps + extraStride;
        // The payload counts the five header fields (20 bytes) and the rows, but not the 4 bytes
        // ahead of the fields: 3 x 2 with 3 one-byte channels gives 20 + 2 * 9 = 38.
        const uint32_t payload = uint32_t(20 + h * stride + payloadDelta);
        // The process id and the counter keep names apart between test processes running at once
        // and between blocks alive in one test.
        const XString name = XString::formatUTF8("exchange_image_test_%d_%d", int(::getpid()), counter++);
        EXPECT_TRUE(image.create(name, payload, true, true));
        const int32_t fields[5] = {w, h, channels, bps, stride};
        std::memcpy(image.view() + 4, fields, sizeof fields);
    }
    uint8_t* row(int y) {
        int32_t stride;
        // The stride is the fifth field, at 4 + 4 * 4 = 20, and pixels start at 24; reading it
        // back from the header makes padded rows resolve correctly.
        std::memcpy(&stride, image.view() + 20, 4);
        return image.view() + 24 + y * stride;
    }
};

const XColorSpace& srgb() {
    return XColorSpace::builtIn(0);
}

} // namespace

TEST(ExchangeImageTest, SixteenBitScalesBothWays) {
    Block in(5, 1, 1, 2);
    const uint16_t host[5] = {0, 1, 16384, 32767, 32768};
    std::memcpy(in.row(0), host, sizeof host);
    XImage working;
    // Both colour spaces are the same, so the expected values show the scaling alone.
    ASSERT_TRUE(readExchangeImage(working, true, srgb(), in.image, srgb()));
    ASSERT_EQ(working.pixelFormat(), XPixelFormats::BGR16);
    // Full scale in the block is 32768, not 65535. Samples double and the top is capped: 32767
    // gives 65534, while 32768 would give 65536 and becomes 65535.
    const uint16_t expected[5] = {0, 2, 32768, 65534, 65535};
    for (int x = 0; x < 5; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(reinterpret_cast<uint16_t*>(working.pixelAddress(x, 0))[c], expected[x]);

    Block out(4, 1, 1, 2);
    XImage result({4, 1}, XPixelFormats::Grey16);
    const uint16_t values[4] = {65535, 65534, 32768, 1};
    std::memcpy(result.pixelAddress(0, 0), values, sizeof values);
    ASSERT_TRUE(writeExchangeImage(out.image, result, result, result));
    // The way back halves and drops the remainder (1 gives 0, 65534 gives 32767), except that
    // 65535 must reach the full 32768.
    const uint16_t back[4] = {32768, 32767, 16384, 0};
    EXPECT_EQ(std::memcmp(out.row(0), back, sizeof back), 0);
}

TEST(ExchangeImageTest, HeaderChecks) {
    XImage img;
    Block good(3, 2, 3, 1);
    EXPECT_TRUE(readExchangeImage(img, false, srgb(), good.image, srgb()));
    // One payload byte more than header and rows need is enough for refusal.
    Block longer(3, 2, 3, 1, 0, 1);
    EXPECT_FALSE(readExchangeImage(img, false, srgb(), longer.image, srgb()));
    Block twoChannels(3, 2, 2, 1);
    EXPECT_FALSE(readExchangeImage(img, false, srgb(), twoChannels.image, srgb()));
    XImage c({3, 2}, XPixelFormats::BGR8);
    EXPECT_FALSE(writeExchangeImage(twoChannels.image, c, c, c));
    EXPECT_FALSE(readExchangeImage(img, false, XColorSpace(), good.image, srgb()));
    NS_PSFILTER::ExchangeImage closed;
    EXPECT_FALSE(readExchangeImage(img, false, srgb(), closed, srgb()));
    // The last image supplies the samples, so its depth must match the block's one byte per
    // channel.
    XImage wrongDepth({3, 2}, XPixelFormats::BGR16);
    EXPECT_FALSE(writeExchangeImage(good.image, c, c, wrongDepth));
    XImage wrongSize({2, 2}, XPixelFormats::BGR8);
    EXPECT_FALSE(writeExchangeImage(good.image, c, c, wrongSize));
}

TEST(ExchangeImageTest, OnlyChangedPixelsReturnReversed) {
    // Two padding bytes make the stride 11, so row 1 starts at byte 35.
    Block out(3, 2, 3, 1, 2); // padded rows
    for (int y = 0; y < 2; ++y)
        std::memset(out.row(y), 77, 3 * 3);
    // The compared pair is 16-bit while the block and the image written to it are 8-bit.
    XImage a({3, 2}, XPixelFormats::BGR16), b({3, 2}, XPixelFormats::BGR16), c({3, 2}, XPixelFormats::BGR8);
    std::memset(a.pixels(), 0, size_t(a.stride()) * 2);
    std::memset(b.pixels(), 0, size_t(b.stride()) * 2);
    // A difference in a single channel must send back all three channels of that pixel.
    reinterpret_cast<uint16_t*>(b.pixelAddress(1, 1))[2] = 500; // one pixel changed
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = c.pixelAddress(x, y);
            p[0] = 10;
            p[1] = 20;
            p[2] = 30;
        }
    ASSERT_TRUE(writeExchangeImage(out.image, a, b, c));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* p = out.row(y) + x * 3;
            if (x == 1 && y == 1) {
                EXPECT_EQ(p[0], 30);
                EXPECT_EQ(p[1], 20);
                EXPECT_EQ(p[2], 10);
            } else {
                EXPECT_EQ(p[0], 77);
                EXPECT_EQ(p[2], 77);
            }
        }
    // A mask written with A and B the same image: every pixel.
    Block mask(3, 2, 1, 1);
    XImage m({3, 2}, XPixelFormats::Grey8);
    std::memset(m.pixels(), 9, size_t(m.stride()) * 2);
    ASSERT_TRUE(writeExchangeImage(mask.image, m, m, m));
    EXPECT_EQ(mask.row(1)[2], 9);
}

TEST(ExchangeImageTest, EightBitBlockReadsAsBgr) {
    Block in(2, 1, 3, 1);
    const uint8_t px[6] = {10, 20, 30, 200, 100, 0};
    std::memcpy(in.row(0), px, 6);
    XImage out;
    ASSERT_TRUE(readExchangeImage(out, false, srgb(), in.image, srgb()));
    // Reading keeps the byte order, unlike writing, which reverses it.
    EXPECT_EQ(std::memcmp(out.pixelAddress(0, 0), px, 6), 0);
    Block grey(2, 1, 1, 1);
    grey.row(0)[0] = 128;
    ASSERT_TRUE(readExchangeImage(out, true, srgb(), grey.image, srgb()));
    EXPECT_EQ(out.pixelFormat(), XPixelFormats::BGR16);
    // Eight-bit samples widen by 257, so 255 would land exactly on 65535; the 32768 scale applies
    // only to two-byte blocks.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(out.pixelAddress(0, 0))[1], 128 * 257);
}
