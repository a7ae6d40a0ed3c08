/*
 * Checks the band drivers, the 15-to-16-bit converter, the XML settings and the disc kernels
 * against fixed numbers. The driver tests pass in a callback that notes the rectangle or sample
 * layout it is given, then compare those notes with the result vector, which holds one entry per
 * band: 1 for success, 0 for failure. Callbacks may run on several threads, so what they record
 * goes behind a mutex or into atomics and is read only after the driver returns. The CPU topology
 * override and the registered settings pointer outlive a single call, so the tests that set them
 * also put them back.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "foundation/thread/XProcessor.h"
#include "image/model/CImageDataInfo.h"
#include "image/model/CSelectedRegion.h"
#include "image/process/DiscKernel.h"
#include "image/process/IPConfigs.h"
#include "image/process/ImageProcess.h"

using namespace ImageProcess;

namespace {

/// Records every band a driver hands out.
struct Seen {
    std::mutex lock;
    std::vector<IntRect> bands;
    std::vector<int32_t> bytesPerPixel;
};

// The returned callback holds a reference to seen, so the Seen object must outlive the driver
// call. It returns true for every band, which is what makes the result entries 1.
TileProc recorder(Seen& seen) {
    return [&seen](int32_t, IntRect& band, int32_t, int32_t, int32_t, int32_t bpp, int32_t, uint8_t*, void*,
                   const CSelectedRegion*, int32_t, int32_t, const XProgressFunction* progress) {
        // The tests pass a null progress function to the driver and expect it to reach the
        // callback still null.
        EXPECT_EQ(progress, nullptr);
        std::lock_guard<std::mutex> hold(seen.lock);
        seen.bands.push_back(band);
        seen.bytesPerPixel.push_back(bpp);
        return true;
    };
}

// Gives the smallest rectangle that holds all the bands; a gap or overlap between bands does not
// show in it. With no bands the inverted start values come back, so a caller that expects none has
// to test for emptiness instead.
IntRect boundsOf(const std::vector<IntRect>& bands) {
    IntRect all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const IntRect& b : bands) {
        all.left = std::min(all.left, b.left);
        all.top = std::min(all.top, b.top);
        all.right = std::max(all.right, b.right);
        all.bottom = std::max(all.bottom, b.bottom);
    }
    return all;
}

TEST(ProcessImage, BandGeometry) {
    // Band counts depend on the number of cores, so the topology is pinned to make the expected
    // figures the same on every machine.
    overrideCPUTopology(XCPUTopology{4, 8, 4, 0});
    struct Case {
        // Width and height are in pixels; thickness and last are the extents of the first and last
        // band along the direction of the cut: rows if rows is true, columns otherwise. For 100 x
        // 1000, 31 bands of 32 rows cover 992 rows, which leaves 8 for the last.
        int32_t width, height;
        bool rows;
        size_t bands;
        int32_t thickness, last;
    };
    // 1 x 100: bands of at least 1024 rows, so one; 4000 x 3000 on 4 cores: ceil(3000 / 32) = 94 -> 96
    // rows, 32 bands, the last 24 rows; column bands swap width and height.
    const Case cases[] = {{1, 100, true, 1, 100, 100},
                          {4000, 3000, true, 32, 96, 24},
                          {3000, 4000, false, 32, 96, 24},
                          {64, 64, true, 4, 16, 16},
                          {100, 1000, true, 32, 32, 8}};
    // One byte per pixel at the largest area; 4000 x 3000 and 3000 x 4000 need the same number of
    // bytes, so all cases share the buffer.
    std::vector<uint8_t> pixels(static_cast<size_t>(4000) * 3000);
    for (const Case& c : cases) {
        Seen seen;
        const XBatchResults results =
            ProcessImage<uint8_t>(recorder(seen), c.rows, c.width, c.height, 1, c.width, pixels.data(),
                                  nullptr, nullptr, 0, 0, nullptr);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        ASSERT_EQ(results.size(), c.bands);
        EXPECT_EQ(results, XBatchResults(c.bands, 1));
        // Bands are recorded in the order they happen to run. Sorting by top, then left, puts row
        // bands and column bands alike in picture order, so that front and back are the first and
        // the short last band.
        std::sort(seen.bands.begin(), seen.bands.end(), [](const IntRect& a, const IntRect& b) {
            return a.top != b.top ? a.top < b.top : a.left < b.left;
        });
        const IntRect& first = seen.bands.front();
        const IntRect& last = seen.bands.back();
        EXPECT_EQ(c.rows ? first.bottom - first.top : first.right - first.left, c.thickness);
        EXPECT_EQ(c.rows ? last.bottom - last.top : last.right - last.left, c.last);
        EXPECT_EQ(boundsOf(seen.bands), (IntRect{0, 0, c.width, c.height}));
    }
    overrideCPUTopology(std::nullopt);
}

TEST(ProcessImage, RegionPlacementAndRejections) {
    std::vector<uint8_t> pixels(100 * 100 * 2);
    CSelectedRegion region;
    ASSERT_TRUE(region.Create(0, 0, 20, 20, 1));
    struct Case {
        // work is the destination rectangle the bands should cover: the 20 x 20 region moved to
        // its offset, less the source origin, clipped to 100 x 100. With region x 10 and source x
        // 3 it spans 7 to 27; at -15, 90 only 0 to 5 by 90 to 100 remains.
        int32_t regionX, regionY, sourceX, sourceY;
        XBatchResults results;
        IntRect work;
    };
    const Case cases[] = {
        {10, 5, 0, 0, {1}, {10, 5, 30, 25}},   {10, 5, 3, 0, {1}, {7, 5, 27, 25}},
        {-15, 90, 0, 0, {1}, {0, 90, 5, 100}}, {200, 0, 0, 0, {1}, {}}, // wholly outside: [1], no band
        {INT32_MAX, 0, -10, 0, {1}, {}}, // would wrap into the buffer in 32 bits
    };
    for (const Case& c : cases) {
        Seen seen;
        XBatchResults results;
        // Only the two-image driver takes a source origin, so the cases with a nonzero one go
        // through it.
        if (c.sourceX == 0 && c.sourceY == 0) {
            results = ProcessImage<uint16_t>(recorder(seen), true, 100, 100, 1, 200, pixels.data(), nullptr,
                                             &region, c.regionX, c.regionY, nullptr);
        } else {
            TileProc2 f = [&seen](int32_t, IntRect& band, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, const uint8_t*,
                                  int32_t, int32_t, void*, const CSelectedRegion*, int32_t, int32_t,
                                  const XProgressFunction*) {
                std::lock_guard<std::mutex> hold(seen.lock);
                seen.bands.push_back(band);
                return true;
            };
            // Source and destination can be the same buffer here because the callback never
            // touches a pixel.
            results = ProcessImage2<uint16_t, uint16_t>(f, true, 100, 100, 1, 200, pixels.data(), 100, 100, 1,
                                                        200, pixels.data(), c.sourceX, c.sourceY, nullptr,
                                                        &region, c.regionX, c.regionY, nullptr);
        }
        SCOPED_TRACE(testing::Message() << c.regionX << "," << c.regionY << " source " << c.sourceX);
        EXPECT_EQ(results, c.results);
        // An all-zero rectangle in the table stands for no band at all.
        if (c.work == IntRect{})
            EXPECT_TRUE(seen.bands.empty());
        else
            EXPECT_EQ(boundsOf(seen.bands), c.work);
    }
    // The region offset is not used without a region.
    Seen seen;
    // An offset of 500 lies outside the 100 x 100 image, so applying it would leave no band and
    // the bounds would come back inverted.
    ProcessImage<uint16_t>(recorder(seen), true, 100, 100, 1, 200, pixels.data(), nullptr, nullptr, 500, 500,
                           nullptr);
    EXPECT_EQ(boundsOf(seen.bands), (IntRect{0, 0, 100, 100}));

    // Rejections give [0] and run nothing.
    Seen none;
    const TileProc f = recorder(none);
    // Each of these calls spoils one argument: an empty callback, zero width, zero channels, a
    // negative stride, null pixels, then a region on which Create was never called.
    EXPECT_EQ(ProcessImage<uint8_t>(TileProc(), true, 10, 10, 1, 10, pixels.data(), nullptr, nullptr, 0, 0,
                                    nullptr),
              XBatchResults{0});
    EXPECT_EQ(ProcessImage<uint8_t>(f, true, 0, 10, 1, 10, pixels.data(), nullptr, nullptr, 0, 0, nullptr),
              XBatchResults{0});
    EXPECT_EQ(ProcessImage<uint8_t>(f, true, 10, 10, 0, 10, pixels.data(), nullptr, nullptr, 0, 0, nullptr),
              XBatchResults{0});
    // The one-image driver refuses a negative stride, whereas the two-image driver accepts one for
    // its source, as the bottom-up conversion below relies on.
    EXPECT_EQ(ProcessImage<uint8_t>(f, true, 10, 10, 1, -10, pixels.data(), nullptr, nullptr, 0, 0, nullptr),
              XBatchResults{0});
    EXPECT_EQ(ProcessImage<uint8_t>(f, true, 10, 10, 1, 10, nullptr, nullptr, nullptr, 0, 0, nullptr),
              XBatchResults{0});
    CSelectedRegion emptyRegion;
    EXPECT_EQ(
        ProcessImage<uint8_t>(f, true, 10, 10, 1, 10, pixels.data(), nullptr, &emptyRegion, 0, 0, nullptr),
        XBatchResults{0});
    EXPECT_TRUE(none.bands.empty());

    // A failing band only sets its own entry.
    overrideCPUTopology(XCPUTopology{4, 8, 4, 0});
    // The temporary pixel vector lives until the end of this full expression, so it covers the
    // whole driver call.
    const XBatchResults mixed = ProcessImage<uint8_t>(
        [](int32_t index, IntRect&, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, void*,
           const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*) { return index != 1; },
        true, 64, 100 * 64, 1, 64, std::vector<uint8_t>(64 * 6400).data(), nullptr, nullptr, 0, 0, nullptr);
    overrideCPUTopology(std::nullopt);
    // Entries 0 to 2 are read next, so fewer than three bands must end the test here.
    ASSERT_GT(mixed.size(), 2u);
    EXPECT_EQ(mixed[0], 1);
    EXPECT_EQ(mixed[1], 0);
    EXPECT_EQ(mixed[2], 1);
}

TEST(ProcessImage, DispatchersPassTheSampleLayout) {
    struct Case {
        __XPixelFormat format;
        // Bytes per pixel count all channels together: RGB16 has 3 x 2 = 6, RGBFloat 3 x 4 = 12.
        int32_t channels, bytesPerPixel;
    };
    for (const Case& c : {Case{XPixelFormats::RGBA8, 4, 4}, Case{XPixelFormats::RGB16, 3, 6},
                          Case{XPixelFormats::RGBFloat, 3, 12}}) {
        CImageDataInfo image;
        ASSERT_TRUE(image.allocate(__XSizeI{8, 8}, c.format, false));
        std::atomic<int32_t> channels{0}, bpp{0};
        const XBatchResults r = ProcessImageData(
            [&](int32_t, IntRect&, int32_t, int32_t, int32_t ch, int32_t b, int32_t, uint8_t*, void*,
                const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*) {
                channels = ch;
                bpp = b;
                return true;
            },
            true, image, nullptr, nullptr, 0, 0, nullptr);
        EXPECT_EQ(r, XBatchResults{1});
        EXPECT_EQ(channels, c.channels);
        EXPECT_EQ(bpp, c.bytesPerPixel);
    }
    // Type codes 1 and 3 run the 8-bit / 8-bit instance; 2 and 4 the 16-bit / float one.
    std::vector<uint8_t> a(64 * 4), b(64 * 4);
    std::atomic<int32_t> dbpp{0}, sbpp{0};
    const TileProc2 f = [&](int32_t, IntRect&, int32_t, int32_t, int32_t, int32_t db, int32_t, uint8_t*,
                            int32_t, int32_t, int32_t, int32_t sb, int32_t, const uint8_t*, int32_t, int32_t,
                            void*, const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*) {
        dbpp = db;
        sbpp = sb;
        return true;
    };
    ProcessImageBuffers2(f, true, 8, 8, 1, 1, 8, a.data(), 8, 8, 1, 3, 8, b.data(), 0, 0, nullptr, nullptr, 0,
                         0, nullptr);
    EXPECT_EQ(dbpp, 1);
    EXPECT_EQ(sbpp, 1);
    // The strides follow the sample types: 8 x 2 = 16 bytes for the destination and 8 x 4 = 32 for
    // the source, negative here for a bottom-up image.
    ProcessImageBuffers2(f, true, 8, 8, 1, 2, 16, a.data(), 8, 8, 1, 4, -32, b.data(), 0, 0, nullptr, nullptr,
                         0, 0, nullptr);
    EXPECT_EQ(dbpp, 2);
    EXPECT_EQ(sbpp, 4);
}

TEST(ProcessImage, Convert15To16BitTile) {
    // 0 -> 0, 1 -> 2, 16384 -> 32768, 32767 -> 65534, 32768 -> 65535; above the 15-bit range it saturates.
    const uint16_t in[] = {0, 1, 16384, 32767, 32768, 40000, 65535};
    const uint16_t out[] = {0, 2, 32768, 65534, 65535, 65535, 65535};
    // The fill value 0xEEEE is not among the expected results, so a sample the tile skips shows up
    // as a mismatch.
    std::vector<uint16_t> src(std::begin(in), std::end(in)), dst(7, 0xEEEE);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((ProcessImage2<uint16_t, uint16_t>(
                  convert15To16BitTile, true, 7, 1, 1, 14, reinterpret_cast<uint8_t*>(dst.data()), 7, 1, 1,
                  14, reinterpret_cast<const uint8_t*>(src.data()), 0, 0, nullptr, nullptr, 0, 0, nullptr)),
              XBatchResults{1});
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(dst[i], out[i]) << in[i];

    // Four channels: the fourth sample of every destination pixel is left; a bottom-up source
    // (negative stride, pointer at the bottom row) is read by the stride rule.
    std::vector<uint16_t> src4 = {1, 2,  3,  4,  5,  6,  7,  8,   // stored first: picture row 1
                                  9, 10, 11, 12, 13, 14, 15, 16}; // picture row 0
    std::vector<uint16_t> dst4(16, 0x7777);
    // The pointer is the start of the buffer, which holds the last picture row. With stride -16
    // picture row 0 lies 16 bytes further on, at sample 9, so the first destination sample is 2 x
    // 9 = 18.
    ProcessImage2<uint16_t, uint16_t>(
        convert15To16BitTile, true, 2, 2, 4, 16, reinterpret_cast<uint8_t*>(dst4.data()), 2, 2, 4, -16,
        reinterpret_cast<const uint8_t*>(src4.data()), 0, 0, nullptr, nullptr, 0, 0, nullptr);
    const std::vector<uint16_t> expected = {18, 20, 22, 0x7777, 26, 28, 30, 0x7777,
                                            2,  4,  6,  0x7777, 10, 12, 14, 0x7777};
    EXPECT_EQ(dst4, expected);
}

TEST(ProcessSettings, IPConfigsFromXml) {
    IPConfigs configs;
    EXPECT_EQ(configs.hwAccl, 1);
    EXPECT_EQ(configs.vramUsage, IPVramMedium);
    EXPECT_STREQ(configs.sectionName(), "IPConfigs");
    TiXmlDocument doc;
    doc.Parse(
        "<configs><Other/><IPConfigs><hwAccl>0</hwAccl><vramUsage>High</vramUsage></IPConfigs></configs>");
    // The section is found as a child of the root, even behind a sibling element.
    configs.load(doc.RootElement());
    EXPECT_EQ(configs.hwAccl, 0);
    EXPECT_EQ(configs.vramUsage, IPVramMedium); // "High" is not a value
    TiXmlDocument direct;
    direct.Parse("<IPConfigs><vramUsage>high</vramUsage></IPConfigs>");
    // Here the root is itself the section. Elements it lacks keep their earlier values, so hwAccl
    // stays 0 from the first load.
    configs.load(direct.RootElement());
    EXPECT_EQ(configs.vramUsage, IPVramHigh);
    EXPECT_EQ(configs.hwAccl, 0);
    TiXmlDocument other;
    other.Parse("<settings><vramUsage>low</vramUsage></settings>");
    // A root without the section and a null root both leave the settings as they were.
    configs.load(other.RootElement());
    configs.load(nullptr);
    EXPECT_EQ(configs.vramUsage, IPVramHigh);
    configs.reset();
    EXPECT_EQ(configs.hwAccl, 1);
    EXPECT_EQ(getConfigs(), nullptr);
    // The pointer itself is registered, not a copy. configs is local to this test, so it must be
    // unregistered before the test ends or getConfigs would return a dangling pointer.
    setConfigs(&configs);
    EXPECT_EQ(getConfigs(), &configs);
    setConfigs(nullptr);
}

TEST(ProcessSettings, DiscKernels) {
    struct Case {
        double radius;
        std::vector<int32_t> weights;
    };
    // Weights are 100 up to distance r and then fall by about 100 per pixel: for r = 1 the
    // diagonal at 1.414 gets 59. At exactly r + 1 the table keeps 1, as the r = 0 row shows.
    const Case cases[] = {
        {0, {0, 1, 0, 1, 100, 1, 0, 1, 0}},
        {0.5, {9, 50, 9, 50, 100, 50, 9, 50, 9}},
        {1, {59, 100, 59, 100, 100, 100, 59, 100, 59}},
        {1.5, {0,   26, 50, 26,  0,   26,  100, 100, 100, 26, 50, 100, 100,
               100, 50, 26, 100, 100, 100, 26,  0,   26,  50, 26, 0}},
    };
    DiscKernel kernel;
    for (const Case& c : cases) {
        // The same kernel object is rebuilt each time; comparing whole vectors also shows that no
        // entries remain from the previous radius.
        BuildDiscKernel(kernel, c.radius);
        EXPECT_EQ(kernel.weights, c.weights) << c.radius;
    }
    BuildDiscKernel(kernel, 1.01);
    // The half-width is the radius rounded up, so 1.01 gives 2 and a width of 5; radius 0 above
    // still gives 3 x 3. Offsets are row x 5 + column from the centre, running from -12 through 0
    // at index 12 to 12.
    EXPECT_EQ(kernel.width, 5);
    EXPECT_EQ(kernel.radiusX, 2);
    EXPECT_EQ(kernel.offsets.front(), -2 * 5 - 2);
    EXPECT_EQ(kernel.offsets[12], 0);
    EXPECT_EQ(kernel.offsets.back(), 2 * 5 + 2);
    BuildDiscKernel(kernel, 3);
    // Row 3 is the centre row of the 7 x 7 kernel and column 6 its right edge, 3 pixels from the
    // centre.
    EXPECT_EQ(kernel.weights[static_cast<size_t>(3 * 7 + 6)], 100); // distance exactly r
    BuildDiscKernel(kernel, 2.5);
    EXPECT_EQ(kernel.weights[static_cast<size_t>(3 * 7 + 6)], 50); // distance exactly r + 0.5
}

} // namespace
