// One failure rule for band work: a band that fails fails the operator that ran it, for every
// operator, whether its bands run on the caller's thread (small images) or on the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "image/model/XImageMask.h"
#include "image/operators/XGaussianBlur.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageMaskUtils.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "image/operators/XImageProcess.h"
#include "image/operators/XLocalHistogram.h"
#include "image/process/ImageProcess.h"

namespace {

// Fills the rows with a byte pattern that wraps at 256 and depends only on position and start
// value, so repeated runs of an operation see the same pixels.
XImage filled(int64_t w, int64_t h, __XPixelFormat format, uint8_t value) {
    XImage image(__XSizeI{w, h}, format);
    for (int64_t y = 0; y < h; ++y)
        for (uint64_t i = 0; i < static_cast<uint64_t>(w) * image.bytesPerPixel(); ++i)
            image.pixelAddress(0, y)[i] = static_cast<uint8_t>(value + i + y);
    return image;
}

// One operator under test: run builds its images for the given size and answers whether the
// operator succeeded.
struct Operation {
    const char* name;
    std::function<bool(int64_t size)> run;
};

// A zero entry marks a failed part of the batch. An empty list counts as failure too; otherwise a
// driver that returned no results would pass as a success.
bool succeeded(const XBatchResults& results) {
    return !results.empty() && std::find(results.begin(), results.end(), 0) == results.end();
}

// The list is built once, but each entry creates its images inside the call. A run that failed
// therefore leaves nothing behind for the next one, and the same entry can run at both sizes.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"fill",
         [](int64_t n) {
             const XImage image = filled(n, n, XPixelFormats::BGR16, 1);
             const uint16_t value[3] = {1, 2, 3};
             return image.fillPixels(value);
         }},
        {"copy",
         [](int64_t n) {
             return filled(n, n, XPixelFormats::BGR8, 3).copyTo(XImage({n, n}, XPixelFormats::BGR8));
         }},
        {"flip",
         [](int64_t n) {
             return filled(n, n, XPixelFormats::BGR8, 3).flip(true, XImage({n, n}, XPixelFormats::BGR8));
         }},
        {"rotate",
         [](int64_t n) {
             // A quarter turn swaps the sides, so the target for n x n/2 has to be n/2 x n.
             return filled(n, n / 2, XPixelFormats::BGRA8, 5)
                 .fixedRotate(XIO_FIXEDROTATE_CW90, XImage({n / 2, n}, XPixelFormats::BGRA8));
         }},
        {"masked copy",
         [](int64_t n) {
             const XImageMask mask(filled(n, n, XPixelFormats::Mask16, 9), __XTValue2DI{0, 0});
             return filled(n, n, XPixelFormats::BGR16, 7)
                 .copyToMasked(XImage({n, n}, XPixelFormats::BGR16), mask);
         }},
        {"scale",
         [](int64_t n) {
             return filled(n, n, XPixelFormats::BGR8, 2)
                 .scaleTo(XImage({n / 2, n / 3}, XPixelFormats::BGR8), XIO_SCALING_LANCZOS_AREA);
         }},
        {"convert",
         [](int64_t n) {
             return convertImage(filled(n, n, XPixelFormats::BGR8, 4), XColorSpace::builtIn(0),
                                 XImage({n, n}, XPixelFormats::BGR16), XColorSpace::workingSpace());
         }},
        {"blur",
         [](int64_t n) {
             XImageInfo out;
             const XImage source = filled(n, n, XPixelFormats::BGR16, 8);
             return fastGaussianBlurImage(source, source.rect(), out, 6.0);
         }},
        {"local histogram",
         [](int64_t n) {
             const XImage source = filled(n, n, XPixelFormats::Grey16, 6);
             return localHistogram(source, XImage({n, n}, XPixelFormats::Grey16), {0, 0}, LHM_PERCENTILE_5,
                                   0.1, 4, nullptr);
         }},
        {"combine masks",
         [](int64_t n) {
             // The second mask is shifted by a quarter of the size, so the two overlap only in
             // part. The operator returns a mask, and an empty one is its sign of failure.
             const XImageMask a(filled(n, n, XPixelFormats::Mask16, 1), __XTValue2DI{0, 0});
             const XImageMask b(filled(n, n, XPixelFormats::Mask16, 2), __XTValue2DI{n / 4, n / 4});
             return !combineMasks({a, b}, XImageMaskCombineAdd).isEmpty();
         }},
        {"process image",
         [](int64_t n) {
             // The callback does nothing and cannot fail by itself, so a zero result has to come
             // from the band run around it.
             const XImage image = filled(n, n, XPixelFormats::BGR16, 1);
             return _processImage(nullptr, image, image.rect(), XImageMask(), true,
                                  [](uint64_t, const __XRectI&) {}) != 0;
         }},
        {"tile driver",
         [](int64_t n) {
             // The tile function answers true for each tile, which leaves a failure of the bands
             // as the way to a zero in the results.
             XImage image = filled(n, n, XPixelFormats::BGR16, 1);
             return succeeded(ImageProcess::ProcessImage<uint16_t>(
                 [](int32_t, IntRect&, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*, void*,
                    const CSelectedRegion*, int32_t, int32_t, const XProgressFunction*) { return true; },
                 true, static_cast<int32_t>(n), static_cast<int32_t>(n), 3,
                 static_cast<int32_t>(image.stride()), image.pixels(), nullptr, nullptr, 0, 0, nullptr));
         }},
    };
    return list;
}

} // namespace

// Every operator, on an image small enough for the caller's thread and on one that goes to the
// queue: it succeeds as it is, and fails when one of its bands fails.
TEST(BandFailure, ABandThatFailsFailsTheOperator) {
    for (const int64_t size : {int64_t{48}, int64_t{400}}) {
        for (const Operation& op : operations()) {
            SCOPED_TRACE(std::string(op.name) + " at " + std::to_string(size));
            // The plain run comes first: it shows that the operation works at this size, so the
            // failure that follows comes from the forced one and not from bad arguments.
            EXPECT_TRUE(op.run(size));
            // Declared inside the loop body, so it ends with this iteration; the next operation's
            // first run needs bands that work again.
            image_detail::ScopedBandFailure failing;
            EXPECT_FALSE(op.run(size));
        }
    }
}

// Row bands cut into column blocks: the blocks cover the area once, each inside one row band and
// starting a whole number of blocks from the area's left edge; blocks as wide as the area leave the row
// bands as they are.
TEST(BandSplit, RowBandsInBlocksCoverTheAreaOnce) {
    struct Case {
        __XRectI area;
        int64_t columns;
    };
    // Width 1341 in blocks of 512 leaves 317 columns past 1024, 1024 divides evenly from an area
    // that does not start at 0, 97 by 16 leaves one column, and 300 by 512 and a block width of 0
    // must give the plain row bands.
    const Case cases[] = {{{0, 0, 1341, 256}, 512},
                          {{7, 3, 1024, 19}, 512},
                          {{5, 9, 300, 40}, 512},
                          {{0, 0, 97, 1}, 16},
                          {{2, 2, 64, 64}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area.width << " x " << c.area.height << " by " << c.columns);
        const std::vector<__XRectI> rows = image_detail::splitBands(c.area, true, 16);
        const std::vector<__XRectI> blocks = image_detail::splitRowBandsInBlocks(c.area, 16, c.columns);
        if (c.columns <= 0 || c.columns >= c.area.width) {
            EXPECT_EQ(blocks, rows);
        }
        std::vector<int> covered(static_cast<size_t>(c.area.width * c.area.height), 0);
        for (const __XRectI& b : blocks) {
            ASSERT_FALSE(b.isEmpty());
            // A block lies inside a row band when their intersection is the block itself. Exactly
            // one match means that no block crosses from one band into the next.
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                    [&](const __XRectI& r) { return r.intersection(b) == b; }),
                      1);
            if (c.columns > 0) {
                // Measured from the area's edge and not from column 0: in the area starting at 7,
                // a block may start at 519, since 519 - 7 = 512.
                EXPECT_EQ((b.x - c.area.x) % c.columns, 0);
            }
            for (int64_t y = b.y; y < b.bottom(); ++y)
                for (int64_t x = b.x; x < b.right(); ++x)
                    ++covered[static_cast<size_t>((y - c.area.y) * c.area.width + (x - c.area.x))];
        }
        // A gap would leave a count of 0 and an overlap a count of 2 or more, so requiring 1 for
        // each pixel catches both.
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<long>(covered.size()));
    }
}

// The runner's own rule: bands that answer false or throw fail the run, all bands still run, and
// work too small for the queue runs on the calling thread.
TEST(BandFailure, RunnerRule) {
    using image_detail::runBands;
    const std::vector<__XRectI> small = image_detail::splitBands({0, 0, 64, 64}, true, 1);
    const std::vector<__XRectI> large = image_detail::splitBands({0, 0, 1000, 1000}, true, 1);
    // The failing band below has index 1, so there must be at least two bands or nothing would
    // fail.
    ASSERT_GT(small.size(), 1u);
    ASSERT_GT(large.size(), 1u);
    for (const auto* bands : {&small, &large}) {
        // One int per band, as bands may run on several threads at once. Separate ints can be
        // written without a lock, while the packed bits of a vector<bool> could not.
        std::vector<int> seen(bands->size(), 0);
        EXPECT_FALSE(runBands("test", *bands, [&](uint64_t i, const __XRectI&) {
            seen[i] = 1;
            return i != 1;
        }));
        // Bands after the failed one must have run as well: a failure changes the answer but does
        // not cut the work short.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(bands->size()));
        // The exception must not reach the caller or end a worker thread; the runner turns it into
        // the same false answer.
        EXPECT_FALSE(runBands("test", *bands, [](uint64_t i, const __XRectI&) -> bool {
            if (i == 0)
                throw std::runtime_error("band fault");
            return true;
        }));
        // The same bands succeed afterwards, so a failure is not carried over into the next run.
        EXPECT_TRUE(runBands("test", *bands, [](uint64_t, const __XRectI&) { return true; }));
    }
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    EXPECT_TRUE(runBands("test", small, [&](uint64_t, const __XRectI&) {
        // Once a band has run elsewhere the flag stays false, whatever thread the later bands use.
        onCaller = onCaller && std::this_thread::get_id() == caller;
        return true;
    }));
    EXPECT_TRUE(onCaller);
    // With no bands there is nothing to call, so a null function still succeeds; with bands to
    // run, it is a failure.
    EXPECT_TRUE(runBands("test", {}, nullptr));
    EXPECT_FALSE(runBands("test", small, nullptr));
}
