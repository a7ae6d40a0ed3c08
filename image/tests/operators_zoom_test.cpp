#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/thread/XProcessor.h"
#include "image/model/XImage.h"
#include "image/model/XImageView.h"
#include "image/model/XPixelFormat.h"
#include "image/operators/XImageBands.h"
#include "image/operators/XImageZoom.h"
#include "image/operators/XImageZoomRows.h"
#include "image/tests/blur_test_util.h"

using namespace blur_test;

namespace {

// The box reduction from an offset: every result is the rounded mean of its f samples, a box reaching
// past either end of the row taking the row's end sample there, for offsets before, at and past the
// row's start, odd row lengths and several channels; the result is transposed.
TEST(ImageZoom, BoxReductionRepeatsTheRowEnds) {
    struct Case {
        __XPixelFormat format;
        __XSizeI size;
        int64_t factor, offset, newWidth;
    };
    const Case cases[] = {
        {XPixelFormats::Mask16, {37, 5}, 4, 0, 10},  {XPixelFormats::Mask16, {37, 5}, 4, -9, 13},
        {XPixelFormats::Mask16, {37, 5}, 8, -24, 9}, {XPixelFormats::Mask16, {3, 2}, 16, -40, 4},
        {XPixelFormats::BGR16, {29, 3}, 2, -3, 19},  {XPixelFormats::Mask16, {41, 4}, 2, 7, 20},
    };
    for (const Case& c : cases) {
        XImage image(c.size, c.format);
        fillRandom(image, 11);
        const XImage out = image_detail::zoomOutHori(image, c.newWidth, c.factor, c.offset);
        ASSERT_EQ(out.width(), c.size.height);
        ASSERT_EQ(out.height(), c.newWidth);
        for (int64_t y = 0; y < c.size.height; ++y)
            for (int64_t n = 0; n < c.newWidth; ++n)
                for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                    double sum = 0;
                    for (int64_t i = 0; i < c.factor; ++i) {
                        const int64_t x =
                            std::clamp<int64_t>(c.offset + n * c.factor + i, 0, c.size.width - 1);
                        sum += sample(image, x, y, ch);
                    }
                    const auto want = static_cast<uint32_t>((static_cast<uint32_t>(sum) + c.factor / 2) /
                                                            static_cast<uint32_t>(c.factor));
                    ASSERT_EQ(sample(out, y, n, ch), want)
                        << "offset " << c.offset << " at " << n << "," << y;
                }
    }
}

// The enlargement and the reduction into a given image (here a part of a larger one, as a caller filling
// an image a run of rows at a time gives) write what the allocating forms return, touch nothing around
// it, and refuse an image of another size or format.
TEST(ImageZoom, EnlargementAndReductionIntoAnImageMatchTheAllocatingForms) {
    XImage reduced(__XSizeI{9, 7}, XPixelFormats::Mask16);
    fillRandom(reduced, 4);
    const XImage whole = image_detail::zoomInHori(reduced, 33, 4, -3);
    ASSERT_FALSE(whole.isEmpty());
    XImage into(__XSizeI{7, 33}, XPixelFormats::Mask16);
    ASSERT_TRUE(image_detail::zoomInHoriInto(reduced, into, 4, -3));
    for (int64_t y = 0; y < 33; ++y)
        ASSERT_EQ(std::memcmp(whole.pixelAddress(0, y), into.pixelAddress(0, y), 7 * 2), 0) << y;
    EXPECT_FALSE(image_detail::zoomInHoriInto(reduced, XImage(__XSizeI{8, 33}, XPixelFormats::Mask16), 4, 0));
    EXPECT_FALSE(image_detail::zoomInHoriInto(reduced, XImage(__XSizeI{7, 33}, XPixelFormats::Mask8), 4, 0));

    XImage rows(__XSizeI{37, 6}, XPixelFormats::BGR16);
    fillRandom(rows, 5);
    const XImage made = image_detail::zoomOutHori(rows, 10, 4, -1);
    ASSERT_FALSE(made.isEmpty());
    XImage larger(__XSizeI{8, 14}, XPixelFormats::BGR16);
    fillRandom(larger, 6);
    XImage before(__XSizeI{8, 14}, XPixelFormats::BGR16);
    fillRandom(before, 6);
    ASSERT_TRUE(image_detail::zoomOutHoriInto(rows, XImageView(larger, __XRectI{1, 2, 6, 10}), 4, -1));
    for (int64_t y = 0; y < 14; ++y)
        for (int64_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 7 && y >= 2 && y < 12;
            const XImageInfo& want = inside ? static_cast<const XImageInfo&>(made) : before;
            const int64_t wx = inside ? x - 1 : x, wy = inside ? y - 2 : y;
            ASSERT_EQ(std::memcmp(want.pixelAddress(wx, wy), larger.pixelAddress(x, y), 6), 0)
                << x << "," << y;
        }
    EXPECT_FALSE(image_detail::zoomOutHoriInto(rows, XImage(__XSizeI{7, 10}, XPixelFormats::BGR16), 4, 0));
    EXPECT_FALSE(image_detail::zoomOutHoriInto(rows, XImage(__XSizeI{6, 10}, XPixelFormats::Mask16), 4, 0));
    EXPECT_FALSE(image_detail::zoomOutHoriInto(rows, XImage(__XSizeI{6, 10}, XPixelFormats::BGR16), 3, 0));
}

// The reduction along the rows runs in pieces of source rows and output rows, the reduction both ways in
// bands of result rows: one band, bands of one and of a few rows, over outputs wider than one piece (the
// last one ragged), give the same samples.
TEST(ImageZoom, BoxReductionPiecesGiveTheSameSamples) {
    struct Case {
        __XPixelFormat format;
        __XSizeI size;
        int64_t factor, offset;
    };
    const Case cases[] = {{XPixelFormats::BGR16, {1221, 70}, 4, -3},
                          {XPixelFormats::Mask16, {4100, 37}, 8, 0},
                          {XPixelFormats::BGR16, {300, 9}, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height << " by " << c.factor);
        XImage rows(c.size, c.format);
        fillRandom(rows, 11);
        const int64_t newWidth = (c.size.width - c.offset) / c.factor;
        XImage one, oneBoth;
        {
            image_detail::ScopedBandExtent whole(1 << 20);
            one = image_detail::zoomOutHori(rows, newWidth, c.factor, c.offset);
            oneBoth = image_detail::zoomOut(rows, c.factor, {c.offset, 1},
                                            {newWidth, c.size.height / c.factor + 1});
        }
        ASSERT_FALSE(one.isEmpty());
        for (const uint64_t extent : {1u, 3u, 16u}) {
            image_detail::ScopedBandExtent few(extent);
            const XImage split = image_detail::zoomOutHori(rows, newWidth, c.factor, c.offset);
            // The reduction both ways, by rows of the result.
            const __XSizeI boxes{newWidth, c.size.height / c.factor + 1};
            const XImage both = image_detail::zoomOut(rows, c.factor, {c.offset, 1}, boxes);
            ASSERT_FALSE(both.isEmpty());
            for (int64_t y = 0; y < boxes.height; ++y)
                ASSERT_EQ(std::memcmp(oneBoth.pixelAddress(0, y), both.pixelAddress(0, y),
                                      both.width() * both.bytesPerPixel()),
                          0)
                    << extent << " rows a band, reduced row " << y;
            ASSERT_FALSE(split.isEmpty());
            for (int64_t y = 0; y < one.height(); ++y)
                ASSERT_EQ(std::memcmp(one.pixelAddress(0, y), split.pixelAddress(0, y),
                                      one.width() * one.bytesPerPixel()),
                          0)
                    << extent << " rows a band, row " << y;
        }
    }
}

// Both directions at once: the reduction gives every box's rounded mean, boxes past the edges taking the
// edge pixels, and the enlargement straight into an image gives exactly the samples of the two
// transposing calls (its rows run the row routine of this processor), for odd sizes, offsets before and
// inside the image and several channels.
TEST(ImageZoom, BothDirectionsMatchTheirReferences) {
    struct Case {
        __XPixelFormat format;
        __XSizeI size;
        int64_t factor;
        __XTValue2DI offset;
        __XSizeI reduced;
    };
    const Case cases[] = {
        {XPixelFormats::Mask16, {53, 37}, 8, {-24, -16}, {11, 9}},
        {XPixelFormats::Mask16, {3, 2}, 16, {-40, -40}, {5, 5}},
        {XPixelFormats::BGR16, {29, 31}, 2, {4, -3}, {15, 19}},
        {XPixelFormats::BGRA16, {40, 17}, 4, {0, 0}, {10, 5}},
    };
    for (const Case& c : cases) {
        XImage image(c.size, c.format);
        fillRandom(image, 7);
        const XImage out = image_detail::zoomOut(image, c.factor, c.offset, c.reduced);
        ASSERT_EQ(out.size(), c.reduced);
        const int64_t f = c.factor;
        for (int64_t m = 0; m < c.reduced.height; ++m)
            for (int64_t n = 0; n < c.reduced.width; ++n)
                for (uint64_t ch = 0; ch < image.channelCount(); ++ch) {
                    uint32_t sum = 0;
                    for (int64_t j = 0; j < f; ++j)
                        for (int64_t i = 0; i < f; ++i)
                            sum += static_cast<uint32_t>(sample(
                                image, std::clamp<int64_t>(c.offset.x + n * f + i, 0, c.size.width - 1),
                                std::clamp<int64_t>(c.offset.y + m * f + j, 0, c.size.height - 1), ch));
                    const auto want = (sum + static_cast<uint32_t>(f * f / 2)) / static_cast<uint32_t>(f * f);
                    ASSERT_EQ(sample(out, n, m, ch), want) << n << "," << m;
                }
        // Enlarged back over an odd rectangle from an offset inside the reduced image.
        const __XTValue2DI at{f + 3, f / 2};
        const __XSizeI size{c.reduced.width * f - at.x - 1, c.reduced.height * f - at.y};
        const XImage across = image_detail::zoomInHori(out, size.width, f, at.x);
        const XImage both = image_detail::zoomInHori(across, size.height, f, at.y);
        XImage into(size, c.format);
        ASSERT_TRUE(image_detail::zoomInto(out, f, at, into));
        for (int64_t y = 0; y < size.height; ++y)
            for (int64_t x = 0; x < size.width; ++x)
                for (uint64_t ch = 0; ch < image.channelCount(); ++ch)
                    ASSERT_EQ(sample(into, x, y, ch), sample(both, x, y, ch)) << x << "," << y;
    }
}

} // namespace

// The enlargement along a row through the sample tables gives each result sample what zoomSample gives
// with its pixel's taps, with this processor's row routine and the plain one: any range of result
// samples (vector lengths and ragged ends, ranges ending on the taps of the row's last sample), one,
// three and four channels, factors 2 to 16, offsets before and inside the row, rows too short for a
// vector.
TEST(ImageZoom, RowEnlargementByTablesMatchesTheTaps) {
    const int64_t channelCounts[] = {1, 3, 4};
    struct Case {
        int64_t sourceWidth, newWidth, factor, offset;
    };
    const Case cases[] = {{9, 33, 4, -3}, {2, 7, 2, 0}, {13, 200, 16, 5}, {31, 245, 8, -9}, {1, 3, 4, 2}};
    for (const int64_t ch : channelCounts)
        for (const Case& c : cases) {
            const __XPixelFormat format = ch == 1   ? XPixelFormats::Mask16
                                          : ch == 3 ? XPixelFormats::BGR16
                                                    : XPixelFormats::BGRA16;
            // three source rows: the first enlarged alone, all three at once
            constexpr int64_t kRows = 3;
            XImage source(__XSizeI{c.sourceWidth, kRows}, format);
            fillRandom(source, static_cast<uint32_t>(ch * 31 + c.factor));
            const auto* in = reinterpret_cast<const uint16_t*>(source.pixelAddress(0, 0));
            const int64_t inStride = reinterpret_cast<const uint16_t*>(source.pixelAddress(0, 1)) - in;
            const image_detail::ZoomTaps taps =
                image_detail::ZoomTaps::make(c.sourceWidth, c.newWidth, c.factor, c.offset);
            const image_detail::ZoomAcross across = image_detail::ZoomAcross::make(taps, ch, c.sourceWidth);
            const int64_t samples = c.newWidth * ch;
            std::vector<uint16_t> expected(static_cast<size_t>(kRows * samples));
            for (int64_t y = 0; y < kRows; ++y)
                for (int64_t x = 0; x < c.newWidth; ++x)
                    for (int64_t k = 0; k < ch; ++k) {
                        const std::array<int64_t, 4>& t = taps.indices[static_cast<size_t>(x)];
                        const uint16_t* row = in + y * inStride;
                        expected[static_cast<size_t>(y * samples + x * ch + k)] = image_detail::zoomSample(
                            taps.weights[taps.phase[static_cast<size_t>(x)]].data(), row[t[0] * ch + k],
                            row[t[1] * ch + k], row[t[2] * ch + k], row[t[3] * ch + k]);
                    }
            const std::pair<int64_t, int64_t> ranges[] = {
                {0, samples}, {1, samples - 1}, {3, std::min<int64_t>(samples, 20)}, {samples - 9, samples}};
            for (std::pair<int64_t, int64_t> r : ranges) {
                r.first = std::clamp<int64_t>(r.first, 0, samples);
                r.second = std::clamp<int64_t>(r.second, r.first, samples);
                std::vector<uint16_t> got(static_cast<size_t>(samples), 7), plain(got),
                    all(static_cast<size_t>(kRows * samples), 7);
                across.row(in, r.first, r.second, got.data() + r.first);
                across.rows(in, inStride, kRows, r.first, r.second, all.data() + r.first, samples);
                const int32_t* index[4];
                const float* weight[4];
                for (size_t t = 0; t < 4; ++t) {
                    index[t] = across.index[t].data() + r.first;
                    weight[t] = across.weight[t].data() + r.first;
                }
                image_detail::zoomGatherRowScalar(in, c.sourceWidth * ch, index, weight,
                                                  plain.data() + r.first, r.second - r.first);
                for (int64_t j = 0; j < samples; ++j) {
                    const bool inside = j >= r.first && j < r.second;
                    const uint16_t want = inside ? expected[static_cast<size_t>(j)] : 7;
                    ASSERT_EQ(got[static_cast<size_t>(j)], want)
                        << ch << " channels, factor " << c.factor << ", sample " << j << " of " << r.first
                        << ".." << r.second;
                    ASSERT_EQ(plain[static_cast<size_t>(j)], want) << j;
                    for (int64_t y = 0; y < kRows; ++y)
                        ASSERT_EQ(all[static_cast<size_t>(y * samples + j)],
                                  inside ? expected[static_cast<size_t>(y * samples + j)] : 7)
                            << ch << " channels, factor " << c.factor << ", row " << y << ", sample " << j;
                }
            }
        }
}

namespace {

// The convolution of rows by a kernel gives, in both forms, what summing its taps one after another in
// single precision from 0 gives: kernels with negative taps and sums past the top (clamped), runs shorter
// than, equal to and past the vector widths.
TEST(ImageZoom, RowConvolutionMatchesTheTapByTapSums) {
    const int64_t tapCounts[] = {1, 3, 17, 65, 129};
    const int64_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 95, 300};
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const int64_t taps : tapCounts)
        for (const int64_t n : lengths)
            for (const double gain : {1.0, 1.3}) {
                std::vector<std::vector<uint16_t>> rows(static_cast<size_t>(taps));
                std::vector<const uint16_t*> from;
                for (std::vector<uint16_t>& r : rows) {
                    r.resize(static_cast<size_t>(n));
                    for (uint16_t& v : r)
                        v = next() % 5 == 0 ? 65535 : static_cast<uint16_t>(next());
                    from.push_back(r.data());
                }
                std::vector<float> weights(static_cast<size_t>(taps));
                double sum = 0;
                for (float& k : weights) {
                    k = static_cast<float>(next() % 1000) / 1000.0f - (next() % 4 == 0 ? 0.6f : 0.0f);
                    sum += k;
                }
                for (float& k : weights)
                    k = static_cast<float>(k * gain / sum);
                std::vector<float> acc(static_cast<size_t>(n), 0.0f);
                for (int64_t t = 0; t < taps; ++t)
                    for (int64_t i = 0; i < n; ++i)
                        acc[static_cast<size_t>(i)] += weights[static_cast<size_t>(t)] *
                                                       static_cast<float>(rows[static_cast<size_t>(t)][i]);
                std::vector<uint16_t> expected(static_cast<size_t>(n)), plain(expected.size(), 7),
                    vector(expected.size(), 7);
                for (size_t i = 0; i < acc.size(); ++i)
                    expected[i] = static_cast<uint16_t>(
                        static_cast<int32_t>(std::clamp(acc[i], 0.0f, 65535.0f) + 0.5f));
                image_detail::zoomConvolveRowScalar(from.data(), weights.data(), taps, plain.data(), n);
                EXPECT_EQ(plain, expected) << taps << " taps, " << n << " samples, gain " << gain;
                if ((detectCPUFeatures() & XCPU_AVX2) == 0)
                    continue;
                image_detail::zoomConvolveRowAvx2(from.data(), weights.data(), taps, vector.data(), n);
                EXPECT_EQ(vector, expected) << taps << " taps, " << n << " samples, gain " << gain;
            }
}

} // namespace
