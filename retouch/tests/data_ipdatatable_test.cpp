// The engine's tables in the generated data pack: every entry it reads is there, with the contents
// its formulas give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include "foundation/data/DataPackFile.h"
#include "foundation/data/IPDataTable.h"

namespace {

// Finds the folder of the running test through Linux's /proc/self/exe link, so the pack is looked
// for beside the binary whatever the working directory is. read_symlink throws if the link cannot
// be read.
std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The table hands out untyped pointers, so the caller must know the element type: this cast suits
// the ids with 2-byte entries, curveF the ones with 4-byte entries. An empty slot comes back as
// null, which the tests assert against before they index.
const uint16_t* curve16(uint32_t id) {
    return static_cast<const uint16_t*>(ipDataTable()[slotOfDataPackId(id)]);
}
const float* curveF(uint32_t id) {
    return static_cast<const float*>(ipDataTable()[slotOfDataPackId(id)]);
}

// Takes and returns values in 0..1. The straight part ends at 0.0031308 x 12.92 = about 0.04045,
// which is where srgbDecode switches, so the two formulas undo each other on both sides of the
// joint.
double srgbEncode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
double srgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Reads ip.dat with a reader of its own, giving the tests the raw bytes to hold against what
// ipDataTable() serves. The map is returned by value because the reader ends with this function.
std::map<uint32_t, std::vector<uint8_t>> shippedEntries() {
    DataPackReader reader;
    EXPECT_TRUE(reader.open(XString::fromUTF8((programFolder() / "ip.dat").string())));
    EXPECT_TRUE(reader.loadAll());
    return reader.cache();
}

} // namespace

TEST(IPDataTable, GeneratedPackIsComplete) {
    EXPECT_EQ(checkDataPack(), "");
    const auto entries = shippedEntries();
    struct Expect {
        uint32_t id;
        size_t slot;
        size_t elementBytes;
    };
    // Id, slot and bytes per element. Over the ids 201 to 233 the slot rises by one for every two
    // ids (209 is 38 + 8 / 2 = 42), from 300 on by one for each id (302 is 65 + 2 = 67).
    const std::vector<Expect> expected = {{100, 0, 4},  {201, 38, 2}, {203, 39, 2}, {207, 41, 2},
                                          {209, 42, 2}, {213, 44, 2}, {219, 47, 2}, {233, 54, 2},
                                          {300, 65, 4}, {301, 66, 4}, {302, 67, 4}, {303, 68, 4}};
    // The tables and the digest of them all.
    EXPECT_EQ(entries.size(), expected.size() + 1);
    // Must stop the test on failure, since at() below throws for a key that is absent.
    ASSERT_EQ(entries.count(kPackDigestEntry), 1u);
    EXPECT_EQ(entries.at(kPackDigestEntry), dataPackDigest(entries));
    EXPECT_EQ(entries.at(kPackDigestEntry).size(), 32u);
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_EQ(entries.count(e.id), 1u);
        // The division drops a remainder, so a table with a few stray bytes at its end would still
        // count 65536 elements; the next check catches that.
        EXPECT_EQ(entries.at(e.id).size() / e.elementBytes, 65536u);
        EXPECT_EQ(entries.at(e.id).size() % e.elementBytes, 0u);
        EXPECT_EQ(slotOfDataPackId(e.id), e.slot);
        ASSERT_NE(ipDataTable()[e.slot], nullptr);
        EXPECT_EQ(std::memcmp(ipDataTable()[e.slot], entries.at(e.id).data(), entries.at(e.id).size()), 0);
    }
}

// The cube root takes over above t = (6/29)^3, about 0.008856, so k = 580 is still on the straight
// part and k = 581 is not. The formula gives at most 1 here, which makes the tolerance a plain
// 1e-6.
TEST(IPDataTableContents, LabFunctionMatchesItsFormula) {
    const float* f = curveF(100);
    ASSERT_NE(f, nullptr);
    const double d = 6.0 / 29.0;
    for (int k = 0; k < 65536; ++k) {
        const double t = k / 65535.0;
        const double want = t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
        ASSERT_NEAR(f[k], want, 1e-6 * std::max(1.0, want)) << k;
    }
    EXPECT_FLOAT_EQ(f[65535], 1.0f);
    EXPECT_NEAR(f[0], 4.0 / 29.0, 1e-7);
}

// Compares exactly with the rounded formula, then sends each code through both tables in both
// orders. The two orders need different tolerances because the encoding is steep in the darks.
TEST(IPDataTableContents, TransferCurvesMatchTheSrgbCurveAndInvertEachOther) {
    const uint16_t* enc = curve16(201);
    const uint16_t* dec = curve16(203);
    ASSERT_TRUE(enc && dec);
    for (int k = 0; k < 65536; ++k) {
        const double x = k / 65535.0;
        ASSERT_EQ(enc[k], std::lround(srgbEncode(x) * 65535)) << k;
        ASSERT_EQ(dec[k], std::lround(srgbDecode(x) * 65535)) << k;
    }
    for (int k = 0; k < 65536; ++k) {
        // Linear -> encoded -> linear: within one step.
        ASSERT_LE(std::abs(dec[enc[k]] - k), 1) << k;
        // Encoded -> linear -> encoded: within one step of the encoding table where it lands.
        const int j = dec[k];
        // In the darks about 13 codes share one linear value: k = 6 decodes to 0 and encodes back
        // to 0, an error of 6 within the step enc[1] - enc[0] = 13. The last entry has no
        // successor, so its step is set to 1. Near white neighbouring entries can be equal, hence
        // the lower limit of 1 below.
        const int step = j < 65535 ? enc[j + 1] - enc[j] : 1;
        ASSERT_LE(std::abs(enc[j] - k), std::max(1, step)) << k;
    }
}

TEST(IPDataTableContents, CurvesAreMonotoneWithFixedEnds) {
    struct Curve {
        uint32_t id;
        int direction; // +1 rising, -1 falling
    };
    // Multiplying each difference by the direction lets one assertion serve rising and falling
    // curves; equal neighbours pass. Table 209 falls, so its ends are checked separately below.
    for (Curve c : {Curve{201, 1}, {203, 1}, {207, 1}, {213, 1}, {219, 1}, {233, 1}, {209, -1}}) {
        SCOPED_TRACE(c.id);
        const uint16_t* t = curve16(c.id);
        ASSERT_NE(t, nullptr);
        for (int k = 1; k < 65536; ++k)
            ASSERT_GE((t[k] - t[k - 1]) * c.direction, 0) << k;
        if (c.direction > 0) {
            EXPECT_EQ(t[0], 0);
            EXPECT_EQ(t[65535], 65535);
        }
    }
    // Falloff: full weight up to the skin bound (16384), none half the range inside it.
    const uint16_t* fall = curve16(209);
    EXPECT_EQ(fall[0], 65535);
    EXPECT_EQ(fall[16384], 65535);
    EXPECT_EQ(fall[49152], 0);
    EXPECT_EQ(fall[65535], 0);
    // Raising curves lie above the identity, the lowering one below.
    for (int k = 0; k < 65536; k += 97) {
        // These pointers need no null check: the first loop has asserted all three ids.
        EXPECT_GE(curve16(213)[k], k);
        EXPECT_GE(curve16(233)[k], k);
        EXPECT_LE(curve16(219)[k], k);
    }
    for (uint32_t id : {300u, 301u, 302u, 303u}) {
        SCOPED_TRACE(id);
        const float* t = curveF(id);
        ASSERT_NE(t, nullptr);
        for (int k = 1; k < 65536; ++k)
            ASSERT_GE(t[k], t[k - 1]) << k;
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_NEAR(t[65535], 1.0f, 1e-6);
    }
    // Pins the shape near the middle, about 0.214 for an input near 0.5, which the order and end
    // checks alone would leave open.
    EXPECT_NEAR(curveF(300)[32768], srgbDecode(32768 / 65535.0), 1e-6);
}
