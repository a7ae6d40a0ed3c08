#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "image/model/XImage.h"
#include "image/model/XImageDataProvider.h"
#include "image/model/XImageMask.h"
#include "image/model/XImageView.h"
#include "image/tests/image_test_util.h"

using namespace image_test;

namespace {

TEST(ImageModel, StridesForWidths) {
    struct Case {
        int64_t width;
        __XPixelFormat format;
        int64_t stride;
    };
    const Case cases[] = {
        {1, XPixelFormats::RGB8, 32},       {10, XPixelFormats::RGB8, 64}, {11, XPixelFormats::RGB8, 64},
        {12, XPixelFormats::RGB8, 96},      {1, XPixelFormats::Mask8, 32}, {33, XPixelFormats::Mask8, 64},
        {100, XPixelFormats::RGB16, 640},   {8, XPixelFormats::RGBA8, 64}, {1, XPixelFormats::RGBAFloat, 32},
        {3, XPixelFormats::MaskDouble, 64},
    };
    for (const auto& c : cases) {
        XImage top(__XSizeI{c.width, 3}, c.format);
        XImage bottom(__XSizeI{c.width, 3}, c.format, true);
        ASSERT_FALSE(top.isEmpty());
        EXPECT_EQ(top.stride(), c.stride) << c.width << " " << std::hex << c.format;
        EXPECT_EQ(bottom.stride(), -c.stride);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(top.pixels()) % 32, 0u);
        // A 32-byte load at the last pixel of a row stays inside the row.
        EXPECT_GE(c.stride - static_cast<int64_t>((c.width - 1) * top.bytesPerPixel()), 32);
    }
}

TEST(ImageModel, RefusedImagesAreEmpty) {
    uint8_t buffer[64] = {};
    EXPECT_TRUE(XImage(__XSizeI{0, 4}, XPixelFormats::RGB8).isEmpty());
    EXPECT_TRUE(XImage(__XSizeI{4, -1}, XPixelFormats::RGB8).isEmpty());
    EXPECT_TRUE(XImage(__XSizeI{4, 4}, 0x80118).isEmpty());
    EXPECT_TRUE(XImageInfo(__XSizeI{4, 4}, XPixelFormats::RGB8, 12, nullptr).isEmpty());
    EXPECT_TRUE(
        XImageInfo(__XSizeI{4, 4}, XPixelFormats::RGB8, 11, buffer).isEmpty()); // stride shorter than a row
    EXPECT_TRUE(XImageInfo(__XSizeI{4, 4}, XPixelFormats::RGB8, INT64_MIN, buffer).isEmpty());
    EXPECT_FALSE(XImageInfo(__XSizeI{4, 4}, XPixelFormats::RGB8, -12, buffer).isEmpty());
    // An impossible allocation leaves the image empty instead of failing later.
    EXPECT_TRUE(XImage(__XSizeI{int64_t{1} << 40, int64_t{1} << 30}, XPixelFormats::RGBA16).isEmpty());
}

TEST(ImageModel, PixelAddressFollowsRowOrderAndClamps) {
    uint8_t buffer[3 * 8] = {};
    XImageInfo top(__XSizeI{2, 3}, XPixelFormats::Mask8, 8, buffer);
    XImageInfo bottom(__XSizeI{2, 3}, XPixelFormats::Mask8, -8, buffer);
    EXPECT_EQ(top.pixelAddress(1, 0), buffer + 1);
    EXPECT_EQ(top.pixelAddress(1, 2), buffer + 17);
    EXPECT_EQ(bottom.pixelAddress(1, 0), buffer + 17); // row 0 is the last in memory
    EXPECT_EQ(bottom.pixelAddress(0, 2), buffer);
    EXPECT_EQ(top.pixelAddress(-5, 99), buffer + 16);
    EXPECT_EQ(XImageInfo().pixelAddress(0, 0), nullptr);
}

TEST(ImageModel, HandlesShareBodies) {
    XImage image(__XSizeI{4, 4}, XPixelFormats::Mask8);
    XImageInfo copy = image;
    EXPECT_TRUE(copy.sameBody(image));
    EXPECT_EQ(copy.pixels(), image.pixels());
    XImageView view(image, __XRectI{1, 1, 2, 2});
    image = XImage();
    copy = XImageInfo();
    // The view keeps the pixels alive.
    ASSERT_FALSE(view.isEmpty());
    *view.pixelAddress(1, 1) = 7;
    EXPECT_EQ(*view.parent().pixelAddress(2, 2), 7);
}

TEST(ImageModel, ViewEdges) {
    XImage parent(__XSizeI{5, 4}, XPixelFormats::Mask8);
    EXPECT_FALSE(XImageView(parent, __XRectI{2, 1, 3, 3}).isEmpty());
    EXPECT_TRUE(XImageView(parent, __XRectI{2, 1, 4, 3}).isEmpty());
    EXPECT_TRUE(XImageView(parent, __XRectI{2, 1, 3, 4}).isEmpty());
    EXPECT_TRUE(XImageView(parent, __XRectI{-1, 0, 2, 2}).isEmpty());
    EXPECT_TRUE(XImageView(parent, __XRectI{0, 0, 0, 2}).isEmpty());
    EXPECT_TRUE(XImageView(XImageInfo(), __XRectI{0, 0, 1, 1}).isEmpty());
    XImageView corner(parent, __XTValue2DI{4, 3});
    EXPECT_EQ(corner.size(), (__XSizeI{1, 1}));
    EXPECT_EQ(corner.origin(), (__XTValue2DI{4, 3}));
    EXPECT_TRUE(XImageView(parent, __XTValue2DI{5, 0}).isEmpty());
    EXPECT_TRUE(XImageView(parent, __XTValue2DI{0, -1}).isEmpty());
}

TEST(ImageModel, ViewOfBottomUpImageMatchesTopDown) {
    const Grid grid = counting(6, 5);
    XImage top = makeImage(grid, XPixelFormats::RGB8, false);
    XImage bottom = makeImage(grid, XPixelFormats::RGB8, true);
    const __XRectI r{1, 2, 4, 3};
    XImageView a(top, r), b(bottom, r);
    ASSERT_FALSE(b.isEmpty());
    EXPECT_LT(b.stride(), 0);
    EXPECT_EQ(readGrid(a), readGrid(b));
    EXPECT_EQ(pixelBytes(a), pixelBytes(b));
    // The flip flag reverses the rows whatever the parent's order.
    XImageView fa(top, r, true), fb(bottom, r, true);
    Grid expected = readGrid(a);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(readGrid(fa), expected);
    EXPECT_EQ(readGrid(fb), expected);
    // A view of a view holds the view.
    XImageView inner(a, __XRectI{1, 1, 2, 2});
    EXPECT_EQ(readGrid(inner)[0][0], grid[3][2]);
}

TEST(ImageModel, MaskNeedsOneChannelOfRoleEight) {
    for (__XPixelFormat f :
         {XPixelFormats::Mask8, XPixelFormats::Mask16, XPixelFormats::MaskFloat, XPixelFormats::MaskDouble}) {
        XImage image(__XSizeI{3, 2}, f);
        XImageMask mask(image, __XTValue2DI{5, -2});
        ASSERT_FALSE(mask.isEmpty()) << std::hex << f;
        EXPECT_EQ(mask.rect(), (__XRectI{5, -2, 3, 2}));
    }
    EXPECT_TRUE(XImageMask(XImage(__XSizeI{3, 2}, XPixelFormats::Grey8), __XTValue2DI{}).isEmpty());
    EXPECT_TRUE(XImageMask(XImage(__XSizeI{3, 2}, XPixelFormats::RGB8), __XTValue2DI{}).isEmpty());
    EXPECT_TRUE(XImageMask(XImageInfo(), __XTValue2DI{}).isEmpty());
    XImage image(__XSizeI{8, 8}, XPixelFormats::Mask16);
    XImageMask part(image, __XRectI{2, 3, 4, 2}, __XTValue2DI{10, 20});
    ASSERT_FALSE(part.isEmpty());
    EXPECT_EQ(part.rect(), (__XRectI{10, 20, 4, 2}));
    EXPECT_EQ(part.image().pixels(), image.pixelAddress(2, 3));
    EXPECT_TRUE(XImageMask(image, __XRectI{6, 0, 4, 2}, __XTValue2DI{}).isEmpty());
}

TEST(ImageModel, FreedLargeBuffersServeLaterImages) {
    image_buffer_pool::release();
    const __XSizeI size{1024, 1024}; // 6 MB of RGB16, above the keeping threshold
    const void* first = nullptr;
    {
        const XImage a(size, XPixelFormats::RGB16);
        ASSERT_FALSE(a.isEmpty());
        first = a.pixels();
        std::memset(a.pixels(), 0x5a, static_cast<size_t>(a.stride()) * 1024);
    }
    const uint64_t kept = image_buffer_pool::keptBytes();
    if (kept == 0)
        GTEST_SKIP() << "buffers are not kept in this build (sanitizers)";
    EXPECT_GE(kept, uint64_t{6} << 20);
    {
        // The same byte count takes the kept buffer.
        const XImage b(size, XPixelFormats::RGB16);
        EXPECT_EQ(b.pixels(), first);
        EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
    }
    {
        // A smaller one takes the front of the kept run; the rest stays kept.
        const XImage c(__XSizeI{768, 1024}, XPixelFormats::RGB16);
        EXPECT_EQ(c.pixels(), first);
        EXPECT_GT(image_buffer_pool::keptBytes(), 0u);
        EXPECT_LT(image_buffer_pool::keptBytes(), kept);
    }
    EXPECT_EQ(image_buffer_pool::keptBytes(), kept);
    {
        // A larger one is put together from the kept pages (their contents came along) and fresh ones.
        const XImage d(__XSizeI{2048, 1024}, XPixelFormats::RGB16);
        ASSERT_FALSE(d.isEmpty());
        EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
        const auto* bytes = static_cast<const unsigned char*>(d.pixels());
        EXPECT_TRUE(std::all_of(bytes, bytes + 4096, [](unsigned char v) { return v == 0x5a; }));
        std::memset(d.pixels(), 0, static_cast<size_t>(d.stride()) * 1024); // every page is writable
    }
    const uint64_t keptNow = image_buffer_pool::keptBytes();
    EXPECT_GE(keptNow, uint64_t{12} << 20);
    {
        // An image asked for fresh pages leaves the kept ones alone; freed, its pages are kept too.
        const XImage e(size, XPixelFormats::RGB16, false, XImageFreshPages{});
        ASSERT_FALSE(e.isEmpty());
        EXPECT_EQ(image_buffer_pool::keptBytes(), keptNow);
        std::memset(e.pixels(), 0, static_cast<size_t>(e.stride()) * 1024);
    }
    EXPECT_GE(image_buffer_pool::keptBytes(), keptNow + (uint64_t{6} << 20));
    // Small images are never kept.
    { const XImage small(__XSizeI{16, 16}, XPixelFormats::RGB16); }
    EXPECT_GE(image_buffer_pool::keptBytes(), uint64_t{12} << 20);
    EXPECT_GE(image_buffer_pool::release(), uint64_t{12} << 20);
    EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
}

// Threads taking and giving buffers of several sizes at once: no two buffers handed out at the same
// time overlap, and a buffer keeps what its thread wrote until it is given back.
TEST(ImageModel, BufferPoolNeverHandsOutOneBufferTwice) {
    image_buffer_pool::release();
    std::mutex mutex;
    std::vector<std::pair<const char*, const char*>> live;
    std::atomic<int> overlaps{0}, overwritten{0}, failed{0};
    constexpr uint64_t kSizes[] = {uint64_t{4} << 20, uint64_t{6} << 20, (uint64_t{9} << 20) + 96, 4096};
    auto worker = [&](int id) {
        for (int i = 0; i < 40; ++i) {
            const uint64_t bytes = kSizes[(id + i) % 4];
            auto* buffer = static_cast<char*>(image_buffer_pool::take(bytes));
            if (!buffer) {
                ++failed;
                continue;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& [begin, end] : live)
                    if (buffer < end && begin < buffer + bytes)
                        ++overlaps;
                live.emplace_back(buffer, buffer + bytes);
            }
            // A stamp on every 64 KiB and on the last byte: another user of the buffer would overwrite one.
            const char stamp = static_cast<char>(id * 41 + i);
            for (uint64_t at = 0; at < bytes; at += 65536)
                buffer[at] = stamp;
            buffer[bytes - 1] = stamp;
            std::this_thread::yield();
            for (uint64_t at = 0; at < bytes; at += 65536)
                if (buffer[at] != stamp)
                    ++overwritten;
            if (buffer[bytes - 1] != stamp)
                ++overwritten;
            {
                std::lock_guard<std::mutex> lock(mutex);
                std::erase(live, std::pair<const char*, const char*>(buffer, buffer + bytes));
            }
            image_buffer_pool::give(buffer, bytes);
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < 8; ++id)
        threads.emplace_back(worker, id);
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(overwritten.load(), 0);
    EXPECT_LE(image_buffer_pool::keptBytes(), image_buffer_pool::kMaximumKeptBytes);
    image_buffer_pool::release();
    EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
}

// Buffers given back beyond the bound are returned to the system, not kept; a later request of the same
// size is served from the kept ones. (The buffers are fresh address space never touched: no memory is used.)
TEST(ImageModel, BufferPoolKeepsAtMostItsBound) {
    image_buffer_pool::release();
    image_buffer_pool::give(image_buffer_pool::take(image_buffer_pool::kMinimumBytes),
                            image_buffer_pool::kMinimumBytes);
    if (image_buffer_pool::release() == 0)
        GTEST_SKIP() << "buffers are not kept in this build (sanitizers)";
    const uint64_t bytes = image_buffer_pool::kMaximumKeptBytes / 2;
    std::vector<void*> buffers;
    for (int i = 0; i < 3; ++i)
        if (void* b = image_buffer_pool::takeFresh(bytes))
            buffers.push_back(b);
    if (buffers.size() < 3) {
        for (void* b : buffers)
            image_buffer_pool::give(b, bytes);
        image_buffer_pool::release();
        GTEST_SKIP() << "the system refused the address space";
    }
    for (void* b : buffers)
        image_buffer_pool::give(b, bytes);
    EXPECT_EQ(image_buffer_pool::keptBytes(), image_buffer_pool::kMaximumKeptBytes);
    void* again = image_buffer_pool::take(bytes);
    EXPECT_TRUE(again == buffers[0] || again == buffers[1]);
    EXPECT_EQ(image_buffer_pool::keptBytes(), image_buffer_pool::kMaximumKeptBytes - bytes);
    image_buffer_pool::give(again, bytes);
    EXPECT_EQ(image_buffer_pool::release(), image_buffer_pool::kMaximumKeptBytes);
    EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
}

// A batch's scope: the kept bytes stay within its limit (those beyond it go back at once), and the end of
// the last scope gives everything back and restores the limit; a scope inside another keeps the outer
// one's buffers when it ends.
TEST(ImageModel, BufferPoolBatchScope) {
    image_buffer_pool::release();
    image_buffer_pool::give(image_buffer_pool::take(image_buffer_pool::kMinimumBytes),
                            image_buffer_pool::kMinimumBytes);
    if (image_buffer_pool::release() == 0)
        GTEST_SKIP() << "buffers are not kept in this build (sanitizers)";
    constexpr uint64_t kBytes = uint64_t{6} << 20; // three huge pages: kept as they are
    std::vector<void*> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.push_back(image_buffer_pool::takeFresh(kBytes));
        ASSERT_NE(buffers.back(), nullptr);
    }
    image_buffer_pool::give(buffers[0], kBytes);
    image_buffer_pool::give(buffers[1], kBytes);
    ASSERT_EQ(image_buffer_pool::keptBytes(), 2 * kBytes);
    {
        const image_buffer_pool::ScopedBatchKeeping batch(kBytes + (uint64_t{4} << 20));
        EXPECT_EQ(image_buffer_pool::keptLimit(), kBytes + (uint64_t{4} << 20));
        EXPECT_EQ(image_buffer_pool::keptBytes(), kBytes); // one did not fit
        void* again = image_buffer_pool::take(kBytes);
        EXPECT_TRUE(again == buffers[0] || again == buffers[1]);
        EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
        image_buffer_pool::give(buffers[2], kBytes);
        image_buffer_pool::give(again, kBytes); // the limit is reached: not kept
        EXPECT_EQ(image_buffer_pool::keptBytes(), kBytes);
        {
            const image_buffer_pool::ScopedBatchKeeping inner(0);
            EXPECT_EQ(image_buffer_pool::keptLimit(), 0u);
            EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
            image_buffer_pool::give(image_buffer_pool::take(kBytes), kBytes);
            EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
        }
        EXPECT_EQ(image_buffer_pool::keptLimit(), kBytes + (uint64_t{4} << 20));
        image_buffer_pool::give(image_buffer_pool::take(kBytes), kBytes);
        EXPECT_EQ(image_buffer_pool::keptBytes(), kBytes); // the inner scope's end released nothing
    }
    EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
    EXPECT_EQ(image_buffer_pool::keptLimit(), image_buffer_pool::kMaximumKeptBytes);
    // Scopes of two threads that end out of order: the last end still restores the limit and releases.
    std::optional<image_buffer_pool::ScopedBatchKeeping> first(std::in_place, kBytes);
    std::optional<image_buffer_pool::ScopedBatchKeeping> second(std::in_place, 2 * kBytes);
    first.reset();
    image_buffer_pool::give(image_buffer_pool::take(kBytes), kBytes);
    EXPECT_EQ(image_buffer_pool::keptBytes(), kBytes);
    second.reset();
    EXPECT_EQ(image_buffer_pool::keptBytes(), 0u);
    EXPECT_EQ(image_buffer_pool::keptLimit(), image_buffer_pool::kMaximumKeptBytes);
}

// Asked to, the pool fills every buffer it hands out, kept or fresh, large or small; then it stops.
TEST(ImageModel, BufferPoolFillsTakenBuffersWhenAsked) {
    image_buffer_pool::release();
    for (const uint64_t bytes : {uint64_t{64}, uint64_t{6} << 20}) {
        void* dirty = image_buffer_pool::take(bytes);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0x11, bytes);
        image_buffer_pool::give(dirty, bytes);
        for (const bool fresh : {false, true}) {
            image_buffer_pool::fillTakenBuffers(0xC3);
            auto* b = static_cast<unsigned char*>(fresh ? image_buffer_pool::takeFresh(bytes)
                                                        : image_buffer_pool::take(bytes));
            image_buffer_pool::fillTakenBuffers(-1);
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(std::all_of(b, b + bytes, [](unsigned char v) { return v == 0xC3; })) << bytes;
            image_buffer_pool::give(b, bytes);
        }
    }
    // Stopped, the pool hands a kept buffer out as it was given back.
    const bool keeps = image_buffer_pool::keptBytes() > 0;
    auto* kept = static_cast<unsigned char*>(image_buffer_pool::take(uint64_t{6} << 20));
    ASSERT_NE(kept, nullptr);
    if (keeps) {
        EXPECT_EQ(kept[0], 0xC3);
    }
    image_buffer_pool::give(kept, uint64_t{6} << 20);
    image_buffer_pool::release();
}

} // namespace
