// The vector forms of the retouch steps' per-pixel passes against their plain forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/data/IPDataTable.h"
#include "image/colour/RGBLabConverter.h"
#include "retouch/skin/SkinColorLcd.h"
#include "retouch/skin/SkinColorMask.h"
#include "retouch/skin/SkinColorTables.h"
#include "retouch/steps/RedYellowCorrect.h"
#include "retouch/steps/SkinCompositeSmooth.h"
#include "retouch/steps/SkinCompositeTone.h"
#include "retouch/steps/SkinSmoothingMasks.h"

using retouch_detail::RetouchSimd;

namespace {

// Asks bestRetouchSimd for the highest form and lists each vector form up to it, lowest first. The
// comparisons rely on the enum rising from scalar through sse41 to avx2. The result is empty when
// only the plain form runs here, and most callers then skip their test.
std::vector<RetouchSimd> vectorFormsOfThisProcessor() {
    std::vector<RetouchSimd> forms;
    if (retouch_detail::bestRetouchSimd() >= RetouchSimd::sse41)
        forms.push_back(RetouchSimd::sse41);
    // A second test of its own and not an else branch: a processor with AVX2 also runs the SSE4.1
    // routines, so one such machine checks both forms.
    if (retouch_detail::bestRetouchSimd() >= RetouchSimd::avx2)
        forms.push_back(RetouchSimd::avx2);
    return forms;
}

// A 16-bit sample: mostly anywhere in the range, often at its ends or the middle of a* and b*.
uint16_t simdTestSample(std::mt19937& rng) {
    // 32767 and 32768 stand on either side of the middle of a 16-bit sample, where an offset a* or
    // b* changes sign, and 1 and 65534 are the neighbours of the ends.
    static constexpr uint16_t kEdges[] = {0, 1, 32767, 32768, 65534, 65535};
    // Two of the eight picks, a quarter of the samples, take an edge value. A uniform draw would
    // give any one of them about once in 65536 samples, too seldom for rows of a few dozen pixels.
    const uint32_t pick = rng() % 8;
    if (pick < 2)
        return kEdges[rng() % 6];
    return static_cast<uint16_t>(rng() & 0xffff);
}

// The composite's masks of a row: blend, skin, tone.
struct SimdTestMasks {
    // These are references, not copies: the three vectors must outlive the struct and keep their
    // storage while a routine reads them. The braces at the call sites bind them in the order
    // blend, skin, tone.
    const std::vector<uint16_t>&blend, &skin, &tone;
};

// A smoothing row over the vectors' samples.
retouch_detail::CompositeSmoothRow simdTestSmoothRow(const std::vector<uint16_t>& source, int channels,
                                                     const std::vector<uint16_t> (&bands)[5],
                                                     const std::vector<uint16_t> (&bandMasks)[3],
                                                     const SimdTestMasks& masks, std::vector<float>& colour,
                                                     std::vector<float>& luma) {
    // The row takes plain pointers into the caller's vectors, so none of them may be resized or
    // destroyed before the routine has run. labBands and labTables keep the struct's defaults
    // here; the test of Lab bands sets them on the returned row.
    retouch_detail::CompositeSmoothRow row;
    row.source = source.data();
    row.sourceChannels = channels;
    for (int k = 0; k < 5; ++k)
        row.bands[k] = bands[k].data();
    for (int j = 0; j < 3; ++j)
        row.bandMasks[j] = bandMasks[j].data();
    row.blendMask = masks.blend.data(), row.skinMask = masks.skin.data(), row.toneMask = masks.tone.data();
    row.colour = colour.data(), row.luma = luma.data();
    return row;
}

// A tone row over the vectors' samples.
retouch_detail::CompositeToneRow simdTestToneRow(const std::vector<uint16_t>& source, int sourceChannels,
                                                 std::vector<uint16_t>& destination, int destinationChannels,
                                                 const SimdTestMasks& masks, const std::vector<float>& colour,
                                                 const std::vector<float>& luma) {
    // Colour and luma are inputs here, while simdTestSmoothRow takes the same two arrays as
    // outputs. Giving both rows the same pair of vectors chains the tone to the smoothing. The
    // channel counts are separate because a source of four samples a pixel may be written to a
    // destination of three.
    retouch_detail::CompositeToneRow row;
    row.source = source.data();
    row.sourceChannels = sourceChannels;
    row.destination = destination.data();
    row.destinationChannels = destinationChannels;
    row.colour = colour.data(), row.luma = luma.data();
    row.blendMask = masks.blend.data(), row.skinMask = masks.skin.data(), row.toneMask = masks.tone.data();
    return row;
}

// Pixels (blue, green, red) of a grid over the colour cube, every 1025 levels: its ends and middle.
std::vector<uint16_t> simdTestColourGrid() {
    // Each axis takes 64 levels, 0, 1025, 2050 up to 64575, so the grid has 64 * 64 * 64 = 262144
    // pixels and 786432 samples. The counters are 32 bits wide: a 16-bit one would wrap after
    // 64575 and the loops would never end.
    std::vector<uint16_t> grid;
    for (uint32_t r = 0; r < 65536; r += 1025)
        for (uint32_t g = 0; g < 65536; g += 1025)
            for (uint32_t b = 0; b < 65536; b += 1025)
                for (const uint32_t v : {b, g, r})
                    grid.push_back(static_cast<uint16_t>(v));
    return grid;
}

// The band pass's tables as the smoothing sets them, and the vector forms to check against the plain form
// (none, and a failure, when the data pack lacks the tables).
std::vector<RetouchSimd> bandMaskTestForms(retouch_detail::BandMaskTables& tables) {
    // Fills the tables from the data pack's curves and the shared converter, then returns the
    // forms to test. The tables hold the curve pointers themselves, with no copy of the samples.
    tables.linearToWorking = dataPackCurve16(IPDataSlot::linearToWorking);
    tables.bandLightness = dataPackCurveF(IPDataSlot::bandLightness);
    const RGBLabConverter& converter = RGBLabConverter::shared();
    for (int i = 0; i < 3; ++i) {
        tables.white[i] = converter->white[i];
        // The pass reads its matrix with the indexes the other way round from the converter, so
        // row and column change places in this copy. The Lab conversion test does the same with
        // the opposite matrix.
        for (int j = 0; j < 3; ++j)
            tables.fromXYZ[i][j] = converter->xyzToRgb[j][i];
    }
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that returns one. The null test below therefore decides again, and the failure is
    // already recorded when the caller sees an empty list.
    EXPECT_NE(tables.linearToWorking, nullptr);
    EXPECT_NE(tables.bandLightness, nullptr);
    if (tables.linearToWorking == nullptr || tables.bandLightness == nullptr)
        return {};
    return vectorFormsOfThisProcessor();
}

// Runs the plain routine and each vector routine on equal copies of one random row and demands
// equal bands and masks, sample for sample, over row widths, ranges to turn, choices of bands, and
// with or without masks.
TEST(RetouchSimd, BandMasksMatchThePlainForm) {
    retouch_detail::BandMaskTables tables;
    const std::vector<RetouchSimd> forms = bandMaskTestForms(tables);
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor (or no tables)";
    // A fixed seed and a generator whose sequence the C++ standard lays down: a failing row comes
    // back in the next run. Adding or dropping a draw shifts every later row of the test.
    std::mt19937 rng(26);
    size_t inRamp = 0; // mask values strictly between 0 and 1
    // The widths lie just below, at and just above 4, 8 and 16 pixels, so that rows shorter than a
    // vector, rows of whole vectors and rows with a remainder all occur; 67 gives several vectors
    // and a rest of three.
    for (const int64_t width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 67}) {
        // Neighbouring bands close together, so the masks take values inside their ramps, not only 0 and 1.
        std::vector<uint16_t> bands(static_cast<size_t>(5 * width * 3));
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // For each channel the five bands are a random walk from one sample. A step is
                // -750 to 749, and one in four is multiplied by 20, up to 15000 either way. The
                // clamp keeps the walk inside 16 bits, where the cast alone would wrap.
                uint16_t v = simdTestSample(rng);
                for (int k = 0; k < 5; ++k) {
                    // Bands lie one after another, each with interleaved pixels. In a row of width
                    // 8, band 2, pixel 3, channel 1 is sample (2 * 8 + 3) * 3 + 1 = 58.
                    bands[static_cast<size_t>((k * width + x) * 3 + c)] = v;
                    const int step = static_cast<int>(rng() % 1500) - 750;
                    v = static_cast<uint16_t>(std::clamp(v + (rng() % 4 == 0 ? step * 20 : step), 0, 65535));
                }
            }
        // Nothing turned, the whole row, all but its ends, and a short run inside. In narrow rows
        // the last two become odd on purpose: at width 1 they are {1, -1}, which ends before it
        // begins, and {3, 5}, which lies past the row, and the forms have to agree there too.
        const std::pair<int64_t, int64_t> toWorking[] = {{0, 0}, {0, width}, {1, width - 2}, {3, 5}};
        // All bands with the masks (the mask pass), the whole bands only (bands 3 and 4), and the enlarged
        // bands without masks (the composite's turn of its own rows).
        const std::pair<uint32_t, bool> parts[] = {{0x1f, true}, {0x18, true}, {0x07, false}};
        // Filled by the part 0x1f over the whole row, which comes first in parts. The parts with
        // fewer bands are compared with it afterwards; were 0x1f moved behind them, it would still
        // be empty at their turn and their comparison would be left out without a word.
        std::vector<uint16_t> allTurned; // every band turned over the whole row, masks made
        for (const std::pair<int64_t, int64_t>& working : toWorking)
            for (const std::pair<uint32_t, bool>& part : parts)
                for (const RetouchSimd form : forms) {
                    const int64_t begin = working.first, end = working.second;
                    // The pass turns bands in place, so each routine needs its own copy of the
                    // untouched row. The 7 filling the masks is what must still stand there when
                    // no masks are asked for.
                    std::vector<uint16_t> plainBands = bands, vectorBands = bands;
                    std::vector<uint16_t> plainMasks(static_cast<size_t>(3 * width), 7),
                        vectorMasks(static_cast<size_t>(3 * width), 7);
                    auto rowOf = [&](std::vector<uint16_t>& b, std::vector<uint16_t>& m) {
                        retouch_detail::BandMaskRow row;
                        for (int k = 0; k < 5; ++k)
                            row.bands[k] = b.data() + k * width * 3;
                        // Without masks the three pointers keep the row's defaults, and the check
                        // further down demands that the buffer still holds nothing but 7.
                        if (part.second)
                            for (int j = 0; j < 3; ++j)
                                row.masks[j] = m.data() + j * width;
                        row.width = width;
                        row.toWorkingBegin = begin;
                        row.toWorkingEnd = end;
                        // Bit k stands for band k: 0x18 has bits 3 and 4 and turns the last two
                        // bands, 0x07 the first three. The comparison below reads the bits the
                        // same way.
                        row.toWorkingBands = part.first;
                        return row;
                    };
                    // Two ranges are at work: the call covers all columns, 0 to width, while
                    // toWorkingBegin and toWorkingEnd say which of them are turned. The masks are
                    // compared over the whole row whichever columns were turned.
                    retouch_detail::bandMaskRowScalar(rowOf(plainBands, plainMasks), tables, 0, width);
                    retouch_detail::bandMaskRowRoutine(form)(rowOf(vectorBands, vectorMasks), tables, 0,
                                                             width);
                    const std::string where = "width " + std::to_string(width) + ", form " +
                                              std::to_string(static_cast<int>(form)) + ", working " +
                                              std::to_string(begin) + ".." + std::to_string(end) +
                                              ", bands " + std::to_string(part.first);
                    EXPECT_EQ(vectorBands, plainBands) << where;
                    EXPECT_EQ(vectorMasks, plainMasks) << where;
                    // The plain result is kept as the reference, so the comparison by band checks
                    // the plain form itself; the vector form has just been held equal to it.
                    if (begin == 0 && end == width && part.first == 0x1f)
                        allTurned = plainBands;
                    if (!part.second) {
                        EXPECT_EQ(plainMasks, std::vector<uint16_t>(static_cast<size_t>(3 * width), 7))
                            << where;
                    }
                    // A band left out keeps its Lab samples; a band turned gets what it gets with all turned.
                    if (begin == 0 && end == width && !allTurned.empty())
                        for (int k = 0; k < 5; ++k) {
                            // Band k takes the 3 * width samples from k * width * 3 on. A band
                            // whose bit is set must equal the same slice of allTurned, any other
                            // the same slice of the input, so turning one band may not depend on
                            // which others are turned.
                            const auto first = static_cast<std::ptrdiff_t>(k * width * 3),
                                       count = static_cast<std::ptrdiff_t>(width * 3);
                            const std::vector<uint16_t>& expected =
                                ((part.first >> k) & 1u) != 0 ? allTurned : bands;
                            EXPECT_TRUE(std::equal(plainBands.begin() + first,
                                                   plainBands.begin() + first + count,
                                                   expected.begin() + first))
                                << where << ", band " << k;
                        }
                    // Counts the plain masks' values between the ends of the range, once for each
                    // form tested. It is evidence about the test data, not about a routine.
                    if (part.second)
                        inRamp +=
                            static_cast<size_t>(std::count_if(plainMasks.begin(), plainMasks.end(),
                                                              [](uint16_t v) { return v > 0 && v < 65535; }));
                }
    }
    // Equal masks would show little if every value were 0 or 65535, where rounding inside a ramp
    // cannot differ. This fails when changed test data no longer reach the ramps.
    EXPECT_GT(inRamp, 100u);
}

// Turns one long row piece by piece with each routine, from a fresh copy each time, and compares
// the finished bands and masks with the plain form's, first without masks and then with them.
TEST(RetouchSimd, BandTurnMatchesThePlainFormOverEverySample) {
    retouch_detail::BandMaskTables tables;
    const std::vector<RetouchSimd> forms = bandMaskTestForms(tables);
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor (or no tables)";
    // Every band takes every L, a and b sample once (odd steps go round all 65536): vectors whose lanes all
    // take the cube of the Lab inverse and vectors with dark (L at most 8) or far from grey lanes among them.
    constexpr int64_t width = 65536 + 5;
    // The row has 65541 columns: 65536 to meet each sample value once a channel and five more, so
    // that the row does not end on a whole vector of four or eight pixels.
    std::vector<uint16_t> bands(static_cast<size_t>(5 * width * 3));
    for (int64_t k = 0; k < 5; ++k)
        for (int64_t x = 0; x < width; ++x) {
            uint16_t* p = bands.data() + (k * width + x) * 3;
            p[0] = static_cast<uint16_t>(x + 977 * k);
            // 40503 is odd, so its multiples pass through all 65536 values before one repeats: x =
            // 1 gives 40503, and x = 2 gives 81006 - 65536 = 15470. The products reach about 2.65
            // billion, beyond a signed 32-bit integer, which is why x and k are 64 bits wide.
            p[1] = static_cast<uint16_t>(x * 40503 + 7919 * k);
            p[2] = static_cast<uint16_t>(x * 9973 + 104729 * k + 12345);
        }
    // The row in calls of their own, each turning its own columns as the composite turns a row's used
    // pixels: ranges that start and end inside vectors, single pixels, and whole vectors.
    std::vector<std::pair<int64_t, int64_t>> calls;
    static constexpr int64_t kLengths[] = {1, 2, 3, 5, 7, 8, 9, 13, 16, 17, 31, 64, 67, 509, 4099};
    for (int64_t x = 0, i = 0; x < width; ++i) {
        // Each call starts where the last one ended: 0..1, 1..3, 3..6, 6..11 and so on. One round
        // of the 15 lengths covers 4851 columns, so the same length starts at many different
        // places in the row, and the minimum cuts the last call at the row's end.
        const int64_t end = std::min(width, x + kLengths[i % std::size(kLengths)]);
        calls.emplace_back(x, end);
        x = end;
    }
    // The row of each routine, turned call by call, and its masks.
    auto turnRow = [&](retouch_detail::BandMaskRowRoutine routine, bool masked, std::vector<uint16_t>& turned,
                       std::vector<uint16_t>& masks) {
        // Every routine begins again from the Lab samples. The calls cover each column exactly
        // once, and that matters: the turn works in place, and a second one would take samples
        // already turned for Lab samples.
        turned = bands;
        masks.assign(static_cast<size_t>(3 * width), 7);
        for (const std::pair<int64_t, int64_t>& call : calls) {
            retouch_detail::BandMaskRow row;
            for (int k = 0; k < 5; ++k)
                row.bands[k] = turned.data() + k * width * 3;
            if (masked)
                for (int j = 0; j < 3; ++j)
                    row.masks[j] = masks.data() + j * width;
            // The width stays that of the whole row while the call names only its own columns. The
            // range to turn is set to the same columns, so each call turns all it visits and
            // nothing beside it.
            row.width = width;
            row.toWorkingBegin = call.first;
            row.toWorkingEnd = call.second;
            routine(row, tables, call.first, call.second);
        }
    };
    for (const bool masked : {false, true}) {
        std::vector<uint16_t> plainBands, plainMasks, vectorBands, vectorMasks;
        turnRow(retouch_detail::bandMaskRowScalar, masked, plainBands, plainMasks);
        // Makes sure the plain form really changed the row. Were nothing turned at all, every
        // comparison below would hold between untouched copies.
        EXPECT_NE(plainBands, bands);
        for (const RetouchSimd form : forms) {
            turnRow(retouch_detail::bandMaskRowRoutine(form), masked, vectorBands, vectorMasks);
            const std::string where =
                "form " + std::to_string(static_cast<int>(form)) + (masked ? ", masks" : ", no masks");
            EXPECT_TRUE(vectorBands == plainBands) << where;
            EXPECT_TRUE(vectorMasks == plainMasks) << where;
        }
    }
}

// Checks the weighted sum of four rows in two parts: short random rows under several weight sets,
// for lengths and limits, then one long grid under a single set, for rounding.
TEST(RetouchSimd, BandEnlargementMatchesThePlainForm) {
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    std::mt19937 rng(2026);
    // The weights of the enlargement's phases (positive, summing to about one), and weights that push the
    // sum past both ends of the range.
    const float weightSets[][4] = {
        {0.0f, 1.0f, 0.0f, 0.0f},     {0.12f, 0.5f, 0.33f, 0.05f}, {0.0277f, 0.4723f, 0.4723f, 0.0277f},
        {0.25f, 0.25f, 0.25f, 0.25f}, {-0.2f, 0.7f, 0.7f, -0.2f},  {1.5f, -0.75f, 0.9f, 0.01f}};
    // The fifth set sums to one and still leaves the range: with 65535 in the two inner rows and 0
    // in the outer ones it gives 1.4 * 65535 = 91749, and the other way round -26214. The forms
    // must agree on the 16-bit sample they make of such sums.
    for (const float* weights : weightSets)
        for (const int64_t n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 1023}) {
            // Four source rows of n samples, one for each weight. They are exactly n long, so
            // there is no spare sample behind them for a routine to read.
            std::vector<uint16_t> rows[4];
            for (std::vector<uint16_t>& r : rows) {
                r.resize(static_cast<size_t>(n));
                for (uint16_t& v : r)
                    v = simdTestSample(rng);
            }
            const uint16_t* const taps[4] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data()};
            // Eight samples more than the row, all 7. Whole vectors are compared, so a store of a
            // full vector that runs past n shows up as a difference behind the row's end.
            std::vector<uint16_t> plain(static_cast<size_t>(n) + 8, 7);
            retouch_detail::zoomRowScalar(taps, weights, plain.data(), n);
            for (const RetouchSimd form : forms) {
                std::vector<uint16_t> vector(static_cast<size_t>(n) + 8, 7);
                retouch_detail::zoomRowRoutine(form)(taps, weights, vector.data(), n);
                EXPECT_EQ(vector, plain) << "n " << n << ", form " << static_cast<int>(form);
            }
        }
    // Every pair of first two taps over a grid with the last two fixed: the rounding at each half.
    const float weights[4] = {0.37f, 0.41f, 0.13f, 0.09f};
    std::vector<uint16_t> a, b, c(4096, 30000), d(4096, 65535);
    // 4096 values of the first row by 256 of the second make 1048576 columns. With the other two
    // rows fixed the sum runs from about 9798 to about 60805, so it never reaches a limit and only
    // the rounding is at work.
    for (uint32_t i = 0; i < 65536; i += 16)
        for (uint32_t j = 0; j < 65536; j += 4096 / 16) {
            a.push_back(static_cast<uint16_t>(i));
            b.push_back(static_cast<uint16_t>(j));
        }
    // The last two rows start with 4096 samples and are brought to the grid's length here; resize
    // keeps the first ones and appends the same value. All four rows must have n samples, since
    // each of them is read for every column.
    c.resize(a.size(), 30000);
    d.resize(a.size(), 65535);
    const uint16_t* const taps[4] = {a.data(), b.data(), c.data(), d.data()};
    const auto n = static_cast<int64_t>(a.size());
    std::vector<uint16_t> plain(a.size());
    retouch_detail::zoomRowScalar(taps, weights, plain.data(), n);
    for (const RetouchSimd form : forms) {
        std::vector<uint16_t> vector(a.size());
        retouch_detail::zoomRowRoutine(form)(taps, weights, vector.data(), n);
        EXPECT_EQ(vector, plain) << "grid, form " << static_cast<int>(form);
    }
}

// Converts every grey, the colour grid and random pixels of four channels to Lab rows with each
// form and compares them with the plain form's, once from the first pixel and once from the sixth.
TEST(RetouchSimd, SmoothingLabConversionMatchesThePlainForm) {
    const RGBLabConverter& converter = RGBLabConverter::shared();
    retouch_detail::LabRowTables tables;
    tables.workingToLinear = dataPackCurve16(IPDataSlot::workingToLinear);
    tables.labF = static_cast<const float*>(converter->table);
    // Stands before the question of which forms exist, so absent tables fail the test on every
    // processor, also on one that would skip the comparisons.
    ASSERT_TRUE(tables.workingToLinear && tables.labF);
    for (int i = 0; i < 3; ++i) {
        // The factor per axis joins the white's reciprocal with the 65535 of the sample range, so
        // a row needs one multiplication here for each component.
        tables.scale[i] = converter->whiteReciprocal[i] * 65535.0f;
        for (int j = 0; j < 3; ++j)
            tables.toXYZ[i][j] = converter->rgbToXyz[j][i];
    }
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    // Every grey, a grid of colours every 1025 levels, and random pixels of four channels.
    std::vector<uint16_t> three;
    // The counter is 32 bits wide so that it can pass 65535 and end the loop. Each value goes in
    // three times, as blue, green and red of one grey pixel.
    for (uint32_t v = 0; v < 65536; ++v)
        three.insert(three.end(), 3, static_cast<uint16_t>(v));
    const std::vector<uint16_t> grid = simdTestColourGrid();
    three.insert(three.end(), grid.begin(), grid.end());
    std::mt19937 rng(2627);
    // 1001 pixels are one more than a whole number of vectors of four or eight, so even a run from
    // the first pixel leaves a single pixel at the end.
    std::vector<uint16_t> four(4 * 1001);
    for (uint16_t& v : four)
        v = simdTestSample(rng);
    const std::pair<const std::vector<uint16_t>*, int> inputs[] = {{&three, 3}, {&four, 4}};
    for (const auto& [pixels, channels] : inputs) {
        // The three-channel input has 65536 + 262144 = 327680 pixels, which vectors of four or
        // eight divide exactly. Only the start at pixel 5 gives it a remainder, 327675 pixels or
        // three beyond whole vectors of eight.
        const auto n = static_cast<int64_t>(pixels->size()) / channels;
        std::vector<uint16_t> plain(static_cast<size_t>(3 * n), 7);
        retouch_detail::labRowScalar(pixels->data(), channels, plain.data(), tables, 0, n);
        for (const RetouchSimd form : forms)
            for (const int64_t from : {int64_t{0}, int64_t{5}}) {
                std::vector<uint16_t> vector(static_cast<size_t>(3 * n), 7);
                // The routine begins at pixel from and the whole rows are compared, so the pixels
                // before it are filled with the plain result. With from 0 nothing is copied.
                std::copy(plain.begin(), plain.begin() + 3 * from, vector.begin());
                retouch_detail::labRowRoutine(form)(pixels->data(), channels, vector.data(), tables, from, n);
                EXPECT_EQ(vector, plain)
                    << "channels " << channels << ", form " << static_cast<int>(form) << ", from " << from;
            }
    }
}

// Runs the smoothing with five settings over random rows of four channels and compares its two
// outputs, the colour and the luma, with the plain form's as bytes, not within a tolerance.
TEST(RetouchSimd, CompositeSmoothingMatchesThePlainForm) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    ASSERT_TRUE(lab.complete());
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    struct Settings {
        // The table's numbers are read in this order, and go to the settings as they stand, with
        // no slider scale applied.
        float amount, fine, medium, coarse, balance, fineX;
    };
    // The prepared controls' scale: every term on, each term off, balance both ways, a negative amount.
    const Settings table[] = {{0.6f, 1.0f, 0.5f, 0.4f, 0.0f, 1.0f},
                              {1.0f, 0.0f, 0.0f, 0.0f, 0.3f, 2.0f},
                              {0.3f, 2.0f, 2.0f, 2.0f, -1.0f, 0.5f},
                              {-0.5f, 0.6f, 0.0f, 1.2f, 1.0f, 1.4f},
                              {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f}};
    std::mt19937 rng(2026);
    size_t moved = 0; // colours the smoothing changed
    for (const Settings& t : table)
        for (const int64_t width : {1, 3, 7, 8, 9, 16, 17, 33}) {
            const size_t n = static_cast<size_t>(width);
            std::vector<uint16_t> source(4 * n), bands[5], bandMasks[3], blend(n), skin(n), tone(n);
            for (uint16_t& v : source)
                v = simdTestSample(rng);
            for (size_t x = 0; x < n; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Bands near the pixel and each other, now and then far off or at the range's ends.
                    const int base = source[4 * x + static_cast<size_t>(c)];
                    for (int k = 0; k < 5; ++k) {
                        bands[k].resize(3 * n);
                        // One sample in five may lie up to 40000 from the pixel, the others up to
                        // 600, so both small and very large differences between a band and its
                        // pixel occur.
                        const int spread = rng() % 5 == 0 ? 40000 : 600;
                        // The remainder is uniform over 2 * spread + 1 values, 0 to 1200 for a
                        // spread of 600, which gives -600 to 600 after the subtraction. It becomes
                        // an int first: an unsigned difference would wrap instead of going below
                        // zero.
                        const int v =
                            base + static_cast<int>(rng() % static_cast<uint32_t>(2 * spread + 1)) - spread;
                        bands[k][3 * x + static_cast<size_t>(c)] =
                            static_cast<uint16_t>(std::clamp(v, 0, 65535));
                    }
                }
            for (auto* mask : {&bandMasks[0], &bandMasks[1], &bandMasks[2], &blend, &skin, &tone}) {
                mask->resize(n);
                // One value in four is set to 0 on top of the zeros simdTestSample gives, so that
                // rows hold many pixels where a mask switches some part of the work off, mixed
                // among pixels where it does not.
                for (uint16_t& v : *mask)
                    v = rng() % 4 == 0 ? 0 : simdTestSample(rng);
            }
            retouch_detail::CompositeSmoothSettings st;
            // Every row of the table has an amount other than 0, so smoothing is on throughout
            // this test; the composite test below covers smoothing switched off.
            st.smooth = t.amount != 0;
            st.amount = t.amount, st.fine = t.fine, st.medium = t.medium, st.coarse = t.coarse;
            st.balance = t.balance, st.fineX = t.fineX;
            st.lab = &lab;
            auto run = [&](retouch_detail::CompositeSmoothRoutine routine, std::vector<float>& colour,
                           std::vector<float>& luma) {
                // Colour and luma start at -1, a value the count below leaves out. A form that
                // writes a pixel the plain one leaves alone, or leaves one the plain one writes,
                // then differs in its bytes.
                colour.assign(3 * n, -1.0f);
                luma.assign(n, -1.0f);
                routine(simdTestSmoothRow(source, 4, bands, bandMasks, {blend, skin, tone}, colour, luma), st,
                        0, width);
            };
            std::vector<float> plainColour, plainLuma;
            run(retouch_detail::compositeSmoothScalar, plainColour, plainLuma);
            // Sample i of the colour belongs to pixel i / 3 and channel i % 3, and the source has
            // four samples a pixel: i = 7 is pixel 2, channel 1, which is source sample 4 * 2 + 1
            // = 9.
            for (size_t i = 0; i < 3 * n; ++i)
                moved +=
                    plainColour[i] >= 0 && plainColour[i] != source[4 * (i / 3) + i % 3] * (1.0f / 65535.0f);
            for (const RetouchSimd form : forms) {
                std::vector<float> colour, luma;
                run(retouch_detail::compositeSmoothRoutine(form), colour, luma);
                // Bit for bit: the same operations in the same order.
                EXPECT_EQ(std::memcmp(colour.data(), plainColour.data(), colour.size() * sizeof(float)), 0)
                    << "width " << width << ", form " << static_cast<int>(form) << ", amount " << t.amount;
                // Comparing bytes is stricter than comparing floats: it tells 0 from -0, which ==
                // calls equal, and it accepts a not-a-number only if its bits are the same.
                EXPECT_EQ(std::memcmp(luma.data(), plainLuma.data(), luma.size() * sizeof(float)), 0)
                    << "width " << width << ", form " << static_cast<int>(form);
            }
        }
    EXPECT_GT(moved, 100u);
}

// The composite's smoothing reads enlarged bands as Lab rows and turns them as it reads them: every form,
// over any columns, gives what the plain form gives over the same bands turned first by the band pass (in
// the smoothing alone and in one pass with the tone), and leaves the Lab samples as they are.
TEST(RetouchSimd, CompositeSmoothingTurnsLabBandsAsTheBandPass) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    const uint16_t* falloff = dataPackCurve16(IPDataSlot::toneFalloff);
    const uint16_t* raising = dataPackCurve16(IPDataSlot::raising);
    const uint16_t* lowering = dataPackCurve16(IPDataSlot::lowering);
    ASSERT_TRUE(lab.complete() && falloff && raising && lowering);
    retouch_detail::BandMaskTables tables;
    // Not const, because the plain form joins the list. There is no skip in this test: even where
    // no vector form runs, the plain form's own reading of Lab bands is checked.
    std::vector<RetouchSimd> forms = bandMaskTestForms(tables);
    // The helper only records a failure for an absent table and goes on, but the smoothing and the
    // band pass below read both tables, so the test has to stop here.
    ASSERT_TRUE(tables.linearToWorking && tables.bandLightness);
    forms.insert(forms.begin(), RetouchSimd::scalar);
    retouch_detail::CompositeSmoothSettings smoothing;
    smoothing.smooth = true;
    smoothing.amount = 0.8f, smoothing.fine = 0.6f, smoothing.medium = 0.8f, smoothing.coarse = 0.4f;
    smoothing.balance = 0.3f, smoothing.fineX = 1.6f;
    smoothing.lab = &lab;
    // Hue shift and saturation keep the struct's defaults. The tone is here to show that the
    // combined pass hands on the right colours; its own controls have a test of their own.
    retouch_detail::CompositeToneSettings toning;
    toning.tone = true;
    toning.brightness = 10, toning.contrast = 10, toning.shadow = 20, toning.highlight = -10;
    toning.lo16 = 20000, toning.hi16 = 45000;
    toning.falloff = falloff, toning.raising = raising, toning.lowering = lowering;
    std::mt19937 rng(6060);
    size_t moved = 0; // colours the smoothing changed
    for (const int64_t width : {1, 7, 8, 9, 16, 17, 33})
        for (const uint32_t labBands : {0x1fu, 0x07u, 0x18u, 0x0au})
            for (const std::pair<int64_t, int64_t>& columns :
                 {std::pair<int64_t, int64_t>{0, width}, {1, width - 1}, {3, width}, {0, 5}, {2, 3}}) {
                // The ranges are cut to the row and empty ones skipped. At width 1, {0, 5} becomes
                // 0..1 and is used, while {1, 0}, {3, 1} and {2, 1} hold no column.
                const int64_t x0 = columns.first, x1 = std::min(columns.second, width);
                if (x0 >= x1)
                    continue;
                const size_t n = static_cast<size_t>(width);
                std::vector<uint16_t> source(3 * n), labRows[5], turnedRows[5], bandMasks[3], blend(n),
                    skin(n), tone(n);
                for (uint16_t& v : source)
                    v = simdTestSample(rng);
                for (int k = 0; k < 5; ++k) {
                    labRows[k].resize(3 * n);
                    for (uint16_t& v : labRows[k])
                        v = simdTestSample(rng);
                }
                for (auto* mask : {&bandMasks[0], &bandMasks[1], &bandMasks[2], &blend, &skin, &tone}) {
                    mask->resize(n);
                    for (uint16_t& v : *mask)
                        v = rng() % 5 == 0 ? 0 : simdTestSample(rng);
                }
                // The bands named turned first over the whole row by the band pass, the rest as they are.
                for (int k = 0; k < 5; ++k)
                    turnedRows[k] = labRows[k];
                // This pass names no masks, so it only turns bands. It makes the reference input:
                // the same rows with the bands of labBands already turned, which the smoothing
                // then reads as ordinary bands.
                retouch_detail::BandMaskRow pass;
                for (int k = 0; k < 5; ++k)
                    pass.bands[k] = turnedRows[k].data();
                pass.width = width;
                pass.toWorkingBegin = 0, pass.toWorkingEnd = width;
                pass.toWorkingBands = labBands;
                retouch_detail::bandMaskRowScalar(pass, tables, 0, width);
                const SimdTestMasks masks{blend, skin, tone};
                // The smoothing's colour and luma and the destination of one pass, over the bands given.
                struct Out {
                    std::vector<float> colour, luma;
                    std::vector<uint16_t> destination;
                };
                // Runs the smoothing alone and then smoothing and tone together over the same
                // bands, and returns the outputs of both. A turn of 0 says that no band is in Lab,
                // as in the reference run.
                auto run = [&](RetouchSimd form, const std::vector<uint16_t>(&bands)[5], uint32_t turn) {
                    Out out{std::vector<float>(3 * n, -1.0f), std::vector<float>(n, -1.0f),
                            std::vector<uint16_t>(3 * n, 7)};
                    retouch_detail::CompositeSmoothRow row =
                        simdTestSmoothRow(source, 3, bands, bandMasks, masks, out.colour, out.luma);
                    // The same bits as in the band pass: with 0x0a bands 1 and 3 are turned while
                    // they are read, and the others are taken as they are.
                    row.labBands = turn;
                    row.labTables = &tables;
                    retouch_detail::compositeSmoothRoutine(form)(row, smoothing, x0, x1);
                    // The combined run gets buffers of its own, and the row is pointed at them
                    // before the second run. The results of the smoothing alone in out would
                    // otherwise be written over before they are compared.
                    std::vector<float> colour(3 * n, -1.0f), luma(n, -1.0f);
                    row.colour = colour.data(), row.luma = luma.data();
                    const retouch_detail::CompositeToneRow line =
                        simdTestToneRow(source, 3, out.destination, 3, masks, colour, luma);
                    // compositeRowRoutine gives a null pointer for the plain form. Its smoothing
                    // and tone routines then run one after the other over the same colour and
                    // luma, which is what one pass has to reproduce.
                    if (const auto onePass = retouch_detail::compositeRowRoutine(form, toning)) {
                        onePass(row, smoothing, line, toning, x0, x1);
                    } else {
                        retouch_detail::compositeSmoothRoutine(form)(row, smoothing, x0, x1);
                        retouch_detail::compositeToneRoutine(form, toning)(line, toning, x0, x1);
                    }
                    return out;
                };
                // The reference for every form, the plain one included: plain smoothing over bands
                // the band pass turned beforehand.
                const Out plain = run(RetouchSimd::scalar, turnedRows, 0);
                for (size_t i = 0; i < 3 * n; ++i)
                    moved += plain.colour[i] >= 0 && plain.colour[i] != source[i] * (1.0f / 65535.0f);
                // Copies taken before the first run that reads Lab bands. The rows go to each form
                // in turn, so a form that turned them in place would also spoil the input of the
                // next one.
                const std::vector<uint16_t> labBefore[5] = {labRows[0], labRows[1], labRows[2], labRows[3],
                                                            labRows[4]};
                for (const RetouchSimd form : forms) {
                    const Out turned = run(form, labRows, labBands);
                    const std::string where = "width " + std::to_string(width) + ", bands " +
                                              std::to_string(labBands) + ", columns " + std::to_string(x0) +
                                              ".." + std::to_string(x1) + ", form " +
                                              std::to_string(static_cast<int>(form));
                    EXPECT_EQ(std::memcmp(turned.colour.data(), plain.colour.data(), 3 * n * sizeof(float)),
                              0)
                        << where;
                    EXPECT_EQ(std::memcmp(turned.luma.data(), plain.luma.data(), n * sizeof(float)), 0)
                        << where;
                    EXPECT_EQ(turned.destination, plain.destination) << where;
                    for (int k = 0; k < 5; ++k)
                        EXPECT_EQ(labRows[k], labBefore[k]) << where << ", band " << k;
                }
            }
    EXPECT_GT(moved, 500u);
}

// The smoothing's vector form takes a source sample as the table index of the sample over 65535: every
// 16-bit sample gets itself back.
TEST(RetouchSimd, SamplesAreTheirOwnTableIndexes) {
    int64_t differ = 0;
    for (int32_t s = 0; s < 65536; ++s) {
        // volatile makes the compiler store the share as a float and read it back. Without it the
        // two multiplications could be joined or carried out at a higher precision, and the loop
        // would no longer test the rounding of a stored share.
        volatile float share = static_cast<float>(s) * (1.0f / 65535.0f);
        differ += skincolor::tableIndex(share * 65535.0f, 65535.0f) != s;
    }
    EXPECT_EQ(differ, 0);
}

// Feeds one long array to the AVX2 exponential and compares every result with std::exp, bit by
// bit. Only the AVX2 form has this routine, so an SSE4.1 processor skips the test.
TEST(RetouchSimd, ExpLanesMatchTheLibrary) {
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (std::find(forms.begin(), forms.end(), RetouchSimd::avx2) == forms.end())
        GTEST_SKIP() << "no AVX2 form on this processor";
    // Floats spread over the whole range the lanes compute themselves (|x| < 88, by their bit patterns),
    // every one near the ends of the table's steps and the result's range, and values left to the library
    // (from 88 on, infinities, not-a-number), each in every lane.
    std::vector<float> in;
    // 0x42b00000 is the bit pattern of 88. Patterns of positive floats rise with their values, so
    // equal steps through the bits visit every exponent from the tiniest numbers up, about 141000
    // values, each with both signs.
    for (uint32_t bits = 0; bits < 0x42b00000u; bits += 7919)
        for (const uint32_t sign : {0u, 0x80000000u})
            in.push_back(std::bit_cast<float>(bits | sign));
    // A step of 1/64 is exact in binary, so x meets each multiple and ends on 88 itself without
    // drift. nextafter toward x - 1, x and x + 1 gives the float just below, the point and the
    // float just above.
    for (float x = -88.0f; x <= 88.0f; x += 1.0f / 64)
        for (const float step : {-1.0f, 0.0f, 1.0f})
            in.push_back(std::nextafter(x, x + step));
    // Each value goes in eight times, in groups of eight, one place further on in each group and
    // with ordinary values from 0 to 3.5 around it. A lane left to the library must not disturb
    // its neighbours' results.
    for (const float x : {0.0f, -0.0f, 1e-45f, -1e-45f, 87.99999f, -87.99999f, 88.0f, -88.0f, 88.7f, 89.0f,
                          -103.0f, -104.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        for (int lane = 0; lane < 8; ++lane) {
            // the value in one lane among ordinary ones
            for (int j = 0; j < 8; ++j)
                in.push_back(j == lane ? x : 0.5f * static_cast<float>(j));
        }
    std::vector<float> out(in.size());
    retouch_detail::expRowAvx2(in.data(), out.data(), static_cast<int64_t>(in.size()));
    size_t differ = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const float expected = std::exp(in[i]);
        // Two not-a-numbers count as equal whatever their bits. The counter goes up last, after
        // both tests have found a real difference, so it counts only those, and no more than the
        // first five are written out.
        if (std::bit_cast<uint32_t>(expected) != std::bit_cast<uint32_t>(out[i]) &&
            !(std::isnan(expected) && std::isnan(out[i])) && ++differ <= 5)
            ADD_FAILURE() << "exp " << in[i] << ": " << out[i] << ", the library " << expected;
    }
    EXPECT_EQ(differ, 0u) << "of " << in.size();
}

// A colour share (0 .. 1) near a sample, now and then outside the range or exactly at its ends.
float simdTestShare(std::mt19937& rng, uint16_t near) {
    // One share in ten is exactly 0 or 1, and one in ten lies from -0.1 to just under 1.1. The
    // rest are within 1000 levels of the given sample, which may also fall slightly outside 0 to 1
    // near the ends.
    const uint32_t pick = rng() % 10;
    if (pick == 0)
        return rng() % 2 ? 0.0f : 1.0f;
    if (pick == 1)
        return static_cast<float>(static_cast<int>(rng() % 2400) - 200) * (1.0f / 2000.0f);
    return static_cast<float>(near + static_cast<int>(rng() % 2001) - 1000) * (1.0f / 65535.0f);
}

// Three checks: random rows under nine sets of controls, with and without the prepared tables; the
// choice of the plain form for controls out of range; and one long row that visits each entry of
// the tables.
TEST(RetouchSimd, CompositeToneMatchesThePlainForm) {
    const uint16_t* falloff = dataPackCurve16(IPDataSlot::toneFalloff);
    const uint16_t* raising = dataPackCurve16(IPDataSlot::raising);
    const uint16_t* lowering = dataPackCurve16(IPDataSlot::lowering);
    ASSERT_TRUE(falloff && raising && lowering);
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    struct Controls {
        int64_t brightness, contrast, shadow, highlight, hueShift, saturation;
        int32_t lo16, hi16;
    };
    // Each control both ways and at the ends of its range, alone and together; no tone at all.
    const Controls table[] = {{0, 0, 0, 0, 0, 0, 20000, 45000},
                              {10, 10, 20, -10, 14, -10, 20000, 45000},
                              {-25, -60, -30, 45, -874, 30, 9000, 52000},
                              {100, 100, 100, 100, 5461, 100, -30000, 90000},
                              {-100, -100, -100, -100, -5461, -100, 0, 65535},
                              {0, 0, 0, 0, 300, 0, 20000, 45000},
                              {0, 0, 0, 0, 0, 55, 20000, 45000},
                              {0, -35, 0, 0, 0, 0, 20000, 45000},
                              {40, 0, 60, 0, 0, 0, 30000, 30000}};
    std::mt19937 rng(261);
    size_t toned = 0; // samples the tone changed
    for (const Controls& t : table)
        // source and destination samples a pixel
        for (const std::pair<int, int>& channels : {std::pair{3, 3}, std::pair{4, 3}, std::pair{4, 4}})
            for (const int64_t width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
                const int sc = channels.first, dc = channels.second;
                const size_t n = static_cast<size_t>(width), ns = static_cast<size_t>(sc);
                std::vector<uint16_t> source(ns * n), blend(n), skin(n), tone(n);
                std::vector<float> colour(3 * n), luma(n);
                for (size_t x = 0; x < n; ++x) {
                    for (size_t c = 0; c < ns; ++c)
                        source[ns * x + c] = simdTestSample(rng);
                    for (int c = 0; c < 3; ++c)
                        colour[3 * x + static_cast<size_t>(c)] =
                            simdTestShare(rng, source[ns * x + static_cast<size_t>(c)]);
                    if (rng() % 6 == 0) // grey: no hue
                        colour[3 * x + 1] = colour[3 * x + 2] = colour[3 * x];
                    // The luma runs from -0.2 to just under 1.2, so values below black and above
                    // white reach the tone as well and the forms have to limit them alike.
                    luma[x] = static_cast<float>(static_cast<int>(rng() % 14000) - 2000) * (1.0f / 10000.0f);
                }
                for (auto* mask : {&blend, &skin, &tone}) {
                    mask->resize(n);
                    for (uint16_t& v : *mask)
                        v = rng() % 4 == 0 ? 0 : simdTestSample(rng);
                }
                // a whole vector's pixels (either form's) used without tone: the tone is blended away
                for (size_t x = 8; x < std::min<size_t>(n, 16); ++x) {
                    // With a tone mask of 0 and the other two at least 1, pixels 8 to 15 still
                    // count as used but take no tone. Rows of up to eight pixels have none of
                    // these.
                    tone[x] = 0;
                    blend[x] = skin[x] = static_cast<uint16_t>(1 + rng() % 65535);
                }
                retouch_detail::CompositeToneSettings st;
                st.tone = t.brightness != 0 || t.contrast != 0 || t.shadow != 0 || t.highlight != 0 ||
                          t.hueShift != 0 || t.saturation != 0;
                st.brightness = t.brightness, st.contrast = t.contrast, st.shadow = t.shadow;
                st.highlight = t.highlight, st.hueShift = t.hueShift, st.saturation = t.saturation;
                st.lo16 = t.lo16, st.hi16 = t.hi16;
                st.falloff = falloff, st.raising = raising, st.lowering = lowering;
                // The lambda refers to st and does not copy it, so the changes made to st between
                // the calls below decide what each run does.
                auto run = [&](retouch_detail::CompositeToneRoutine routine) {
                    std::vector<uint16_t> out(static_cast<size_t>(dc) * n, 7);
                    routine(simdTestToneRow(source, sc, out, dc, {blend, skin, tone}, colour, luma), st, 0,
                            width);
                    return out;
                };
                const std::vector<uint16_t> plain = run(retouch_detail::compositeToneScalar);
                // The plain form once more with the tone off gives the blend alone. Comparing
                // against it counts only samples the tone itself changed, not those the colour and
                // the blend moved.
                st.tone = false;
                const std::vector<uint16_t> untoned = run(retouch_detail::compositeToneScalar);
                st.tone = t.brightness != 0 || t.contrast != 0 || t.shadow != 0 || t.highlight != 0 ||
                          t.hueShift != 0 || t.saturation != 0;
                for (size_t i = 0; i < plain.size(); ++i)
                    toned += plain[i] != untoned[i];
                // The vector forms work the steps out pixel by pixel, or read them from the tables.
                const retouch_detail::ToneTables tables(st);
                for (const RetouchSimd form : forms)
                    for (const bool withTables : {false, true}) {
                        if (withTables)
                            tables.setIn(st);
                        EXPECT_EQ(run(retouch_detail::compositeToneRoutine(form, st)), plain)
                            << "width " << width << ", channels " << sc << " to " << dc << ", form "
                            << static_cast<int>(form) << ", brightness " << t.brightness << ", contrast "
                            << t.contrast << (withTables ? ", tables" : "");
                        // Takes the tables out again. Without this the next form's first run, the
                        // one meant to work pixel by pixel, would find the last form's tables
                        // still set.
                        st.brightened = st.shadowWeight = st.highlightWeight = nullptr;
                    }
            }
    EXPECT_GT(toned, 1000u);
    // Controls beyond the prepared range would overflow the vector forms' lanes: the plain form serves.
    retouch_detail::CompositeToneSettings wide;
    wide.brightness = 150;
    EXPECT_EQ(retouch_detail::compositeToneRoutine(RetouchSimd::avx2, wide),
              retouch_detail::compositeToneScalar);

    // The tables over every entry: a row whose pixels take every 16-bit base luma and every sample value
    // gives with the tables what the plain form gives pixel by pixel.
    constexpr size_t n = 65536;
    // All three masks are full in every pixel, so the whole effect of the tone reaches the
    // destination and no table entry is hidden by a mask of 0.
    std::vector<uint16_t> source(3 * n), blend(n, 65535), skin(n, 65535), tone(n, 65535);
    std::vector<float> colour(3 * n), luma(n);
    // The factors 1, 3, 5 and 40503 are odd, so each walk meets all 65536 values once: channel 1
    // starts at 7919, then 7922, then 7925. The luma uses a different factor, so its entries meet
    // the channels' values in changing combinations.
    for (size_t x = 0; x < n; ++x) {
        // each channel a different walk over every value
        for (size_t c = 0; c < 3; ++c)
            colour[3 * x + c] = static_cast<float>((x * (2 * c + 1) + 7919 * c) % n) * (1.0f / 65535.0f);
        luma[x] = static_cast<float>((x * 40503) % n) * (1.0f / 65535.0f);
        source[3 * x] = source[3 * x + 1] = source[3 * x + 2] = static_cast<uint16_t>(x);
    }
    // brightness, shadow, highlight: each way, with the luma bounds inside and at the ends of the range
    const std::array<int64_t, 5> tabled[] = {{10, 20, -10, 20000, 45000},
                                             {-35, -40, 60, 9000, 52000},
                                             {100, 100, 100, 0, 65535},
                                             {-100, -100, -100, 30000, 30000}};
    for (const std::array<int64_t, 5>& t : tabled) {
        retouch_detail::CompositeToneSettings st;
        st.tone = true;
        st.brightness = t[0], st.shadow = t[1], st.highlight = t[2];
        st.lo16 = static_cast<int32_t>(t[3]), st.hi16 = static_cast<int32_t>(t[4]);
        st.falloff = falloff, st.raising = raising, st.lowering = lowering;
        auto run = [&](retouch_detail::CompositeToneRoutine routine) {
            std::vector<uint16_t> out(3 * n, 7);
            routine(simdTestToneRow(source, 3, out, 3, {blend, skin, tone}, colour, luma), st, 0,
                    static_cast<int64_t>(n));
            return out;
        };
        const std::vector<uint16_t> plain = run(retouch_detail::compositeToneScalar);
        const retouch_detail::ToneTables tables(st);
        // The settings get the tables only after the plain run, whose result was worked out
        // without them; from here on the vector forms read them.
        tables.setIn(st);
        for (const RetouchSimd form : forms)
            EXPECT_TRUE(run(retouch_detail::compositeToneRoutine(form, st)) == plain)
                << "form " << static_cast<int>(form) << ", brightness " << t[0] << ", shadow " << t[1];
    }
}

// Compares the one-pass routine of each vector form with the plain smoothing followed by the plain
// tone, over patterns of used and unused pixels and with either step switched off.
TEST(RetouchSimd, CompositeInOnePassMatchesTheTwoPasses) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    const uint16_t* falloff = dataPackCurve16(IPDataSlot::toneFalloff);
    const uint16_t* raising = dataPackCurve16(IPDataSlot::raising);
    const uint16_t* lowering = dataPackCurve16(IPDataSlot::lowering);
    ASSERT_TRUE(lab.complete() && falloff && raising && lowering);
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    // How the row's pixels are used: every one, none, runs that start and end at a vector's edges or
    // inside one, scattered pixels; the skin mask 0 in some used pixels (the tone alone goes on there).
    enum class Use { all, none, runs, scattered, toneOnly };
    struct Case {
        Use use;
        bool smooth, tone;
    };
    const Case table[] = {{Use::all, true, true},     {Use::none, true, true},
                          {Use::runs, true, true},    {Use::scattered, true, true},
                          {Use::runs, false, true},   {Use::scattered, true, false},
                          {Use::toneOnly, true, true}};
    std::mt19937 rng(5502);
    size_t moved = 0; // destination samples that are not the source's
    for (const Case& t : table)
        for (const std::pair<int, int>& channels : {std::pair{3, 3}, std::pair{4, 3}, std::pair{4, 4}})
            for (const int64_t width : {1, 7, 8, 9, 16, 17, 24, 33}) {
                const int sc = channels.first, dc = channels.second;
                const size_t n = static_cast<size_t>(width), ns = static_cast<size_t>(sc);
                std::vector<uint16_t> source(ns * n), bands[5], bandMasks[3], blend(n), skin(n), tone(n);
                for (uint16_t& v : source)
                    v = simdTestSample(rng);
                for (int k = 0; k < 5; ++k) {
                    bands[k].resize(3 * n);
                    for (size_t x = 0; x < n; ++x)
                        for (size_t c = 0; c < 3; ++c) {
                            // Bands lie within 600 levels of the source, so the smoothing has
                            // small differences to work on; the clamp holds the sum inside 16 bits
                            // near the ends.
                            const int v = source[ns * x + c] + static_cast<int>(rng() % 1201) - 600;
                            bands[k][3 * x + c] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
                        }
                }
                // Every mask value is at least 1 here, unlike in the other tests. Which pixels go
                // unused is then settled by the loop below alone, and each pattern comes out as
                // its name says.
                for (auto* mask : {&bandMasks[0], &bandMasks[1], &bandMasks[2], &blend, &skin, &tone}) {
                    mask->resize(n);
                    for (uint16_t& v : *mask)
                        v = static_cast<uint16_t>(1 + rng() % 65535);
                }
                for (size_t x = 0; x < n; ++x) {
                    // The runs use columns 3 to 12 of every 16. For vectors of eight that is a run
                    // up to the end of one vector and on into the next; for vectors of four it
                    // leaves two full vectors, 4 to 7 and 8 to 11, with a single pixel on each
                    // side.
                    const bool used = t.use == Use::all || t.use == Use::toneOnly ||
                                      (t.use == Use::runs && (x % 16 >= 8 ? x % 16 < 13 : x % 16 >= 3)) ||
                                      (t.use == Use::scattered && rng() % 3 == 0);
                    // A pixel goes unused in one of two ways, picked at random: a blend of 0, or
                    // skin and tone both 0. The one-pass form has to recognise both.
                    if (!used && rng() % 2)
                        blend[x] = 0;
                    else if (!used)
                        skin[x] = tone[x] = 0;
                    // Every third pixel loses its skin mask but keeps blend and tone. Such pixels
                    // lie among smoothed ones in the same vector, so a form cannot settle the
                    // question for the vector as a whole.
                    if (t.use == Use::toneOnly && x % 3 == 0)
                        skin[x] = 0;
                }
                retouch_detail::CompositeSmoothSettings smoothing;
                smoothing.smooth = t.smooth;
                smoothing.amount = t.smooth ? 0.8f : 0.0f;
                smoothing.fine = 0.4f, smoothing.medium = 0.8f, smoothing.coarse = 0.4f,
                smoothing.balance = 0.3f;
                smoothing.fineX = 1.6f;
                smoothing.lab = &lab;
                retouch_detail::CompositeToneSettings toning;
                toning.tone = t.tone;
                // With the tone off the controls stay at the struct's defaults, while the curves
                // and the luma bounds are set in either case.
                if (t.tone)
                    toning.brightness = 10, toning.contrast = 10, toning.shadow = 20, toning.highlight = -10,
                    toning.hueShift = 14, toning.saturation = -10;
                toning.lo16 = 20000, toning.hi16 = 45000;
                toning.falloff = falloff, toning.raising = raising, toning.lowering = lowering;
                // The destination after the smoothing's and the tone's routines of a form, or in one pass.
                auto run = [&](RetouchSimd form, bool onePass) {
                    std::vector<uint16_t> out(static_cast<size_t>(dc) * n, 7);
                    std::vector<float> colour(3 * n, -1.0f), luma(n, -1.0f);
                    const SimdTestMasks masks{blend, skin, tone};
                    const retouch_detail::CompositeSmoothRow row =
                        simdTestSmoothRow(source, sc, bands, bandMasks, masks, colour, luma);
                    const retouch_detail::CompositeToneRow line =
                        simdTestToneRow(source, sc, out, dc, masks, colour, luma);
                    // The routine is called without a null check. That holds because forms has
                    // only vector forms and every control in this test is inside the range they
                    // take.
                    if (onePass) {
                        retouch_detail::compositeRowRoutine(form, toning)(row, smoothing, line, toning, 0,
                                                                          width);
                    } else {
                        retouch_detail::compositeSmoothRoutine(form)(row, smoothing, 0, width);
                        retouch_detail::compositeToneRoutine(form, toning)(line, toning, 0, width);
                    }
                    return out;
                };
                // The reference is the two plain routines in turn, so a difference may come from
                // the joining of the steps or from the vector arithmetic of either one.
                const std::vector<uint16_t> plain = run(RetouchSimd::scalar, false);
                for (size_t x = 0; x < n; ++x)
                    for (size_t c = 0; c < 3; ++c)
                        moved += plain[static_cast<size_t>(dc) * x + c] != source[ns * x + c];
                for (const RetouchSimd form : forms)
                    EXPECT_EQ(run(form, true), plain)
                        << "use " << static_cast<int>(t.use) << ", width " << width << ", channels " << sc
                        << " to " << dc << ", form " << static_cast<int>(form);
            }
    EXPECT_GT(moved, 1000u);
    // The plain form and vector tone settings beyond their lanes have no one-pass form.
    retouch_detail::CompositeToneSettings wide;
    EXPECT_EQ(retouch_detail::compositeRowRoutine(RetouchSimd::scalar, wide), nullptr);
    // The line above showed that the plain form has no one-pass routine even with default
    // settings. Here the form is a vector one and the brightness alone, beyond the 100 of the
    // prepared range, takes the routine away.
    wide.brightness = 150;
    EXPECT_EQ(retouch_detail::compositeRowRoutine(RetouchSimd::avx2, wide), nullptr);
}

// First ties the plain routine to lcdOfPixel, pixel by pixel, then each vector form to the plain
// routine, for every width from 1 to 33, four pixel layouts and two starting columns.
TEST(RetouchSimd, SkinMaskAxesMatchThePlainForm) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    ASSERT_TRUE(lab.complete());
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    struct Layout {
        int channels, red, green, blue;
    };
    // One channel read as all three colours, red last, red first, and four channels with red
    // third. The fields give the number of samples a pixel and the place of each colour in it.
    const Layout layouts[] = {{1, 0, 0, 0}, {3, 2, 1, 0}, {3, 0, 1, 2}, {4, 2, 1, 0}};
    std::mt19937 rng(2604);
    for (const Layout& layout : layouts)
        for (int64_t width = 1; width <= 33; ++width) {
            const size_t n = static_cast<size_t>(width);
            std::vector<uint16_t> pixels(n * static_cast<size_t>(layout.channels));
            for (size_t x = 0; x < n; ++x) {
                uint16_t* p = &pixels[x * static_cast<size_t>(layout.channels)];
                for (int k = 0; k < layout.channels; ++k)
                    p[k] = simdTestSample(rng);
                if (rng() % 4 == 0) // grey, often white or black: the Lab table's ends
                    p[layout.red] = p[layout.green] = p[layout.blue];
            }
            auto run = [&](retouch_detail::LcdRowRoutine routine, int64_t x0) {
                // The three axes share one buffer as planes of width values each, filled with a
                // number that marks places not written. For a width of 5 they begin at 0, 5 and
                // 10.
                std::vector<int32_t> axes(3 * n, -99999);
                retouch_detail::LcdRow row;
                row.pixels = pixels.data();
                row.channels = layout.channels;
                row.red = layout.red;
                row.green = layout.green;
                row.blue = layout.blue;
                row.L = axes.data();
                row.C = row.L + width;
                row.D = row.C + width;
                routine(row, lab, x0, width);
                return axes;
            };
            // The plain form is lcdOfPixel, pixel by pixel; pixels before x0 stay untouched.
            const std::vector<int32_t> plain = run(retouch_detail::lcdRowScalar, 0);
            for (size_t x = 0; x < n; ++x) {
                const uint16_t* p = &pixels[x * static_cast<size_t>(layout.channels)];
                int64_t L, C, D;
                // The scalar function is called with the colours picked by the layout, so a plain
                // routine that mixed up two channels would fail here and not pass a wrong
                // reference on to the vector forms.
                lcdOfPixel(p[layout.red], p[layout.green], p[layout.blue], lab, L, C, D);
                ASSERT_EQ(plain[x], L);
                ASSERT_EQ(plain[n + x], C);
                ASSERT_EQ(plain[2 * n + x], D);
            }
            for (const RetouchSimd form : forms)
                for (const int64_t x0 : {int64_t{0}, std::min<int64_t>(width, 3)}) {
                    std::vector<int32_t> expected = plain;
                    // Places before x0 must keep the mark in all three planes, so it is written
                    // into a copy of the plain result. For widths up to 3 the second start equals
                    // the width: no column is worked and the whole buffer has to stay marked.
                    for (size_t k = 0; k < 3; ++k)
                        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(k * n), x0, -99999);
                    EXPECT_EQ(run(retouch_detail::lcdRowRoutine(form), x0), expected)
                        << "width " << width << ", channels " << layout.channels << ", from " << x0
                        << ", form " << static_cast<int>(form);
                }
        }
}

// Compares the Lab samples and the unrounded a* and b* of each form with the plain form's, and a
// sample of the plain pixels with skincolor::labOfPixel.
TEST(RetouchSimd, RedYellowLabSamplesMatchThePlainForm) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    ASSERT_TRUE(lab.complete());
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    // A grid of colours every 1025 levels (ends and middle included), each in three, and random pixels
    // of three and four channels with the mask often 0.
    const std::vector<uint16_t> grid = simdTestColourGrid();
    std::mt19937 rng(2626);
    struct Input {
        std::vector<uint16_t> source, mask;
        int channels;
    };
    std::vector<Input> inputs;
    // The grid comes with a full mask, so every one of its colours is converted. Zeros in the mask
    // are left to the random rows.
    inputs.push_back({grid, std::vector<uint16_t>(grid.size() / 3, 65535), 3});
    for (const int channels : {3, 4})
        for (const size_t width : {1, 7, 8, 9, 17, 1000}) {
            Input in{std::vector<uint16_t>(width * static_cast<size_t>(channels)),
                     std::vector<uint16_t>(width), channels};
            for (uint16_t& v : in.source)
                v = simdTestSample(rng);
            for (uint16_t& v : in.mask)
                v = rng() % 3 == 0 ? 0 : simdTestSample(rng);
            inputs.push_back(std::move(in));
        }
    for (const Input& in : inputs) {
        const size_t n = in.mask.size();
        auto run = [&](retouch_detail::RedYellowLabRoutine routine, std::vector<int16_t>& labs,
                       std::vector<float>& as, std::vector<float>& bs) {
            labs.assign(3 * n, 7);
            as.assign(n, 7.0f);
            bs.assign(n, 7.0f);
            retouch_detail::RedYellowLabRow row;
            row.source = in.source.data();
            row.sourceChannels = in.channels;
            row.skinMask = in.mask.data();
            row.lab = labs.data();
            row.a = as.data();
            row.b = bs.data();
            routine(row, lab, 0, static_cast<int64_t>(n));
        };
        std::vector<int16_t> plainLab, vectorLab;
        std::vector<float> plainA, plainB, vectorA, vectorB;
        run(retouch_detail::redYellowLabScalar, plainLab, plainA, plainB);
        // The plain form is the skin mask's Lab of each pixel, rounded onto the samples' scales.
        for (size_t x = 0; x < n; x += 97) {
            const uint16_t* p = in.source.data() + x * static_cast<size_t>(in.channels);
            float L = 0, a = 0, b = 0;
            // A pixel whose mask is 0 is expected to give zeros, not to keep the 7 it started
            // with: the three values stay at 0 unless the mask lets the conversion run.
            if (in.mask[x] != 0)
                skincolor::labOfPixel(lab, p[2], p[1], p[0], L, a, b);
            EXPECT_EQ(plainA[x], a);
            EXPECT_EQ(plainB[x], b);
            // L* of 0 to 100 is stretched over 0 to 65535 but stored in a signed sample. An L* of
            // 80 becomes 52428 and is held as -13108, so both sides are read as unsigned before
            // they are compared.
            EXPECT_EQ(static_cast<uint16_t>(plainLab[3 * x]),
                      static_cast<uint16_t>(std::lround(L * 655.35f)));
        }
        for (const RetouchSimd form : forms) {
            run(retouch_detail::redYellowLabRoutine(form), vectorLab, vectorA, vectorB);
            const std::string where =
                "pixels " + std::to_string(n) + ", form " + std::to_string(static_cast<int>(form));
            EXPECT_EQ(vectorLab, plainLab) << where;
            EXPECT_EQ(vectorA, plainA) << where;
            EXPECT_EQ(vectorB, plainB) << where;
        }
    }
}

// Gives each form the same random planes and settings and compares the pixels written, once with a
// Lab row supplied and once with none, when the routine has to make the samples from the source.
TEST(RetouchSimd, RedYellowCorrectionMatchesThePlainForm) {
    const skincolor::LabTables& lab = skincolor::processLabTables();
    const uint16_t* brightening = dataPackCurve16(IPDataSlot::brightening);
    ASSERT_TRUE(lab.complete() && brightening);
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    struct Case {
        int64_t amount, redness, redBright, yellow, yellowBright; // the sliders, 0 .. 100
        double L, a, b;                                           // the reference colour
        bool masks;                                               // brightening masks present
    };
    const Case table[] = {{80, 100, 60, 100, 20, 55.0, -17.7, 17.7, true},
                          {100, 100, 100, 100, 100, 72.0, 12.0, 20.0, true},
                          {35, 0, 40, 0, 0, 30.0, 18.0, 9.0, true},
                          {100, 60, 0, 0, 0, 55.0, 0.0, 0.0, false},
                          {1, 0, 0, 100, 100, 90.0, 5.0, 30.0, true}};
    std::mt19937 rng(2605);
    size_t changed = 0; // samples the correction moved
    for (const Case& c : table)
        // source and destination samples a pixel
        for (const std::pair<int, int>& channels : {std::pair{3, 3}, std::pair{4, 3}, std::pair{4, 4}})
            for (const int64_t width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33}) {
                const int sc = channels.first, dc = channels.second;
                const size_t n = static_cast<size_t>(width), ns = static_cast<size_t>(sc);
                // The neighbourhood is four planes in one vector, three of colour and then the
                // weight, and the two excesses are two planes in another. The pointers into them
                // are set in run below.
                std::vector<uint16_t> source(ns * n), mask(n), around(4 * n), excess(2 * n), red(n),
                    yellow(n);
                std::vector<int16_t> labRow(3 * n);
                for (size_t x = 0; x < n; ++x) {
                    for (size_t k = 0; k < ns; ++k)
                        source[ns * x + k] = simdTestSample(rng);
                    mask[x] = rng() % 4 == 0 ? 0 : simdTestSample(rng);
                    labRow[3 * x] = static_cast<int16_t>(simdTestSample(rng));
                    labRow[3 * x + 1] = static_cast<int16_t>(static_cast<int>(rng() % 20001) - 10000);
                    labRow[3 * x + 2] = static_cast<int16_t>(simdTestSample(rng) - 32768);
                    // the neighbourhood's weight below, at and above where it counts, its colour within it
                    const uint32_t pick = rng() % 4;
                    // A quarter of the weights are 0, a quarter 1023 or 1024, and the rest are
                    // arbitrary, so the change from a neighbourhood that counts to one that does
                    // not is met from both sides.
                    const uint16_t weight = pick == 0   ? 0
                                            : pick == 1 ? static_cast<uint16_t>(1023 + rng() % 2)
                                                        : simdTestSample(rng);
                    around[3 * n + x] = weight;
                    // A colour value never exceeds its weight, and is 0 where the weight is 0.
                    // Random colours without this bond would give quotients above one, which
                    // planes carrying their own weight do not hold.
                    for (size_t k = 0; k < 3; ++k)
                        around[k * n + x] =
                            static_cast<uint16_t>(weight == 0 ? 0 : rng() % (uint32_t{weight} + 1));
                    excess[x] = simdTestSample(rng), excess[n + x] = simdTestSample(rng);
                    red[x] = simdTestSample(rng), yellow[x] = simdTestSample(rng);
                }
                retouch_detail::RedYellowCorrectSettings st;
                st.lab = &lab;
                st.brightening = brightening;
                // The reference's a* and b* become a direction of length one and a separate
                // length. For -17.7 and 17.7 the length is about 25.03 and the direction about
                // -0.707, 0.707. The fourth case has both at 0, and the test on chroma spares it a
                // division by zero.
                const double chroma = std::sqrt(c.a * c.a + c.b * c.b);
                st.dA = chroma > 0 ? static_cast<float>(c.a / chroma) : 0.0f;
                st.dB = chroma > 0 ? static_cast<float>(c.b / chroma) : 0.0f;
                st.refL = static_cast<float>(c.L), st.refChroma = static_cast<float>(chroma);
                st.hueStep = c.redness != 0 || c.yellow != 0;
                // The sliders go from 0..100 onto 0..65535, with half the divisor added to round:
                // 80 gives (80 * 65535 + 50) / 100 = 52428.
                st.amount = static_cast<uint64_t>(c.amount * 65535 + 50) / 100;
                st.red = static_cast<uint64_t>(c.redness * 65535 + 50) / 100;
                st.yellow = static_cast<uint64_t>(c.yellow * 65535 + 50) / 100;
                // The brightening strengths stop well below full scale: a slider at 100 gives
                // 39479 for red and 32768 for yellow.
                st.redBright = static_cast<uint64_t>(c.redBright * 65535 + 84) / 166;
                st.yellowBright = static_cast<uint64_t>(c.yellowBright * 65535 + 100) / 200;
                auto run = [&](retouch_detail::RedYellowCorrectRoutine routine, const int16_t* labSamples) {
                    std::vector<uint16_t> out(static_cast<size_t>(dc) * n, 7);
                    retouch_detail::RedYellowCorrectRow row;
                    row.source = source.data();
                    row.sourceChannels = sc;
                    row.destination = out.data();
                    row.destinationChannels = dc;
                    row.skinMask = mask.data();
                    row.lab = labSamples;
                    for (size_t k = 0; k < 4; ++k)
                        row.neighbourhood[k] = around.data() + k * n;
                    row.redExcess = excess.data(), row.yellowExcess = excess.data() + n;
                    // Without brightening masks the pointers are null, though the random planes
                    // exist; the case with masks off shows that the forms then go without them
                    // alike.
                    row.redMask = c.masks ? red.data() : nullptr;
                    row.yellowMask = c.masks ? yellow.data() : nullptr;
                    routine(row, st, 0, width);
                    return out;
                };
                const std::vector<uint16_t> plain =
                    run(retouch_detail::redYellowCorrectScalar, labRow.data());
                for (size_t x = 0; x < n; ++x)
                    for (int k = 0; k < 3; ++k)
                        changed += plain[x * static_cast<size_t>(dc) + static_cast<size_t>(k)] !=
                                   source[ns * x + static_cast<size_t>(k)];
                // Without a Lab row every form takes the samples of the source pixels: the pixels of
                // the row the reduction's Lab routine makes of them.
                std::vector<int16_t> ownLab(3 * n, 7);
                // The row names no place for the unrounded a* and b*, since the correction takes
                // only the Lab samples. The planes test below needs all three outputs and sets
                // them.
                retouch_detail::RedYellowLabRow samples;
                samples.source = source.data();
                samples.sourceChannels = sc;
                samples.skinMask = mask.data();
                samples.lab = ownLab.data();
                retouch_detail::redYellowLabScalar(samples, lab, 0, width);
                const std::vector<uint16_t> own = run(retouch_detail::redYellowCorrectScalar, ownLab.data());
                // The plain form is checked against itself first: converting on the way must equal
                // converting beforehand. Its own result then serves as the reference for the
                // vector forms without a Lab row.
                EXPECT_EQ(run(retouch_detail::redYellowCorrectScalar, nullptr), own) << "width " << width;
                for (const RetouchSimd form : forms) {
                    const std::string where =
                        "width " + std::to_string(width) + ", channels " + std::to_string(sc) + " to " +
                        std::to_string(dc) + ", form " + std::to_string(static_cast<int>(form)) +
                        ", amount " + std::to_string(c.amount) + ", reference L " + std::to_string(c.L);
                    // The routine is chosen from the settings as well as the form. All cases stay
                    // within the sliders' range, so here the choice is not forced back to the
                    // plain form by a value that is too large.
                    EXPECT_EQ(run(retouch_detail::redYellowCorrectRoutine(form, st), labRow.data()), plain)
                        << where;
                    EXPECT_EQ(run(retouch_detail::redYellowCorrectRoutine(form, st), nullptr), own) << where;
                }
            }
    EXPECT_GT(changed, 1000u);
    // Amounts beyond the sliders' range would overflow the vector forms' lanes: the plain form serves.
    retouch_detail::RedYellowCorrectSettings wide;
    // A strength above 65535, which no slider position gives.
    wide.redBright = 70000;
    EXPECT_EQ(retouch_detail::redYellowCorrectRoutine(RetouchSimd::avx2, wide),
              retouch_detail::redYellowCorrectScalar);
}

// Compares the eight planes each form makes from a row, for references with and without chroma,
// again once from given Lab samples and once from the source pixels alone.
TEST(RetouchSimd, RedYellowPlanesMatchThePlainForm) {
    const skincolor::LabTables& labTables = skincolor::processLabTables();
    ASSERT_TRUE(labTables.complete());
    const std::vector<RetouchSimd> forms = vectorFormsOfThisProcessor();
    if (forms.empty())
        GTEST_SKIP() << "no vector form on this processor";
    struct Case {
        float aRef, bRef, refChroma;
        uint32_t refLuma;
        bool masks; // brightening masks made
    };
    // A reference with and without chroma, its luma from 0 (no range) to where twice it passes 65535.
    const Case table[] = {{17.7f, 17.7f, 25.03f, 30000, true},
                          {-3.0f, 12.0f, 12.37f, 1, true},
                          {0.0f, 0.0f, 0.0f, 0, true},
                          {9.0f, -4.0f, 9.85f, 52000, false},
                          {25.0f, 30.0f, 39.05f, 2, true}};
    std::mt19937 rng(2654);
    size_t inRange = 0; // brightness weights strictly between 0 and 65535, as far as the masks show them
    for (const Case& c : table)
        for (const int sc : {3, 4})
            for (const int64_t width : {1, 3, 4, 7, 8, 9, 15, 16, 17, 33, 100}) {
                const size_t n = static_cast<size_t>(width), ns = static_cast<size_t>(sc);
                std::vector<uint16_t> source(ns * n), mask(n);
                std::vector<int16_t> lab(3 * n);
                std::vector<float> a(n), b(n);
                for (size_t x = 0; x < n; ++x) {
                    // now and then a grey of luma 0 to 3, at the ends of the lowest references' ranges
                    const bool dark = rng() % 6 == 0;
                    const auto grey = static_cast<uint16_t>(rng() % 4);
                    // All samples of a dark pixel share one value from 0 to 3. The references with
                    // a luma of 0, 1 or 2 have their limits down there, where random samples would
                    // almost never fall.
                    for (size_t k = 0; k < ns; ++k)
                        source[ns * x + k] = dark ? grey : simdTestSample(rng);
                    mask[x] = rng() % 4 == 0 ? 0 : simdTestSample(rng);
                    for (int k = 0; k < 3; ++k)
                        lab[3 * x + static_cast<size_t>(k)] = static_cast<int16_t>(simdTestSample(rng));
                    // a* and b* near the reference and far off, now and then on it
                    const uint32_t pick = rng() % 5;
                    // One pixel in five has exactly the reference's a* and b*, so its distance
                    // from the reference is zero; the others lie anywhere from -80 to 80 in steps
                    // of a hundredth.
                    a[x] = pick == 0 ? c.aRef
                                     : static_cast<float>(static_cast<int>(rng() % 16001) - 8000) / 100.0f;
                    b[x] = pick == 0 ? c.bRef
                                     : static_cast<float>(static_cast<int>(rng() % 16001) - 8000) / 100.0f;
                }
                retouch_detail::RedYellowPlanesSettings st;
                st.aRef = c.aRef, st.bRef = c.bRef, st.refChroma = c.refChroma, st.refLuma = c.refLuma;
                auto run = [&](retouch_detail::RedYellowPlanesRoutine routine, const int16_t* labSamples,
                               const float* as, const float* bs) {
                    // One buffer holds all eight planes, n samples each and filled with 7, so a
                    // single comparison covers them all and also shows a plane that was written
                    // although it was not asked for.
                    std::vector<uint16_t> out(8 * n, 7);
                    uint16_t* plane[8];
                    for (size_t k = 0; k < 8; ++k)
                        plane[k] = out.data() + k * n;
                    // The braces fill the struct by position, so the order of its fields is part
                    // of this test. Two single planes come first, then a group of four, then the
                    // two brightening masks, which are null when the case goes without them.
                    const retouch_detail::RedYellowPlanesRow row{source.data(),
                                                                 sc,
                                                                 mask.data(),
                                                                 labSamples,
                                                                 as,
                                                                 bs,
                                                                 plane[0],
                                                                 plane[1],
                                                                 {plane[2], plane[3], plane[4], plane[5]},
                                                                 c.masks ? plane[6] : nullptr,
                                                                 c.masks ? plane[7] : nullptr};
                    routine(row, st, 0, width);
                    return out;
                };
                const std::vector<uint16_t> plain =
                    run(retouch_detail::redYellowPlanesScalar, lab.data(), a.data(), b.data());
                for (size_t x = 0; x < n; ++x)
                    inRange += plain[6 * n + x] != 0 && plain[6 * n + x] < plain[x];
                // Without a Lab row every form takes the samples of the source pixels: the planes of the
                // row the reduction's Lab routine makes of them.
                st.lab = &labTables;
                std::vector<int16_t> ownLab(3 * n, 7);
                std::vector<float> ownA(n, 7.0f), ownB(n, 7.0f);
                // The Lab row and the a* and b* come from the same plain conversion the correction
                // test uses. Its output for masked-out pixels is 0 in all of them, and the planes
                // made straight from the source must match that too.
                retouch_detail::RedYellowLabRow samples;
                samples.source = source.data();
                samples.sourceChannels = sc;
                samples.skinMask = mask.data();
                samples.lab = ownLab.data();
                samples.a = ownA.data();
                samples.b = ownB.data();
                retouch_detail::redYellowLabScalar(samples, labTables, 0, width);
                const std::vector<uint16_t> own =
                    run(retouch_detail::redYellowPlanesScalar, ownLab.data(), ownA.data(), ownB.data());
                // The three pointers are null together: the routine gets either all of the
                // converted values or none of them.
                EXPECT_EQ(run(retouch_detail::redYellowPlanesScalar, nullptr, nullptr, nullptr), own)
                    << "width " << width;
                for (const RetouchSimd form : forms) {
                    const std::string where = "width " + std::to_string(width) + ", channels " +
                                              std::to_string(sc) + ", form " +
                                              std::to_string(static_cast<int>(form)) + ", reference luma " +
                                              std::to_string(c.refLuma);
                    const retouch_detail::RedYellowPlanesRoutine routine =
                        retouch_detail::redYellowPlanesRoutine(form);
                    EXPECT_EQ(run(routine, lab.data(), a.data(), b.data()), plain) << where;
                    EXPECT_EQ(run(routine, nullptr, nullptr, nullptr), own) << where;
                }
            }
    EXPECT_GT(inRange, 20u);
}

} // namespace
