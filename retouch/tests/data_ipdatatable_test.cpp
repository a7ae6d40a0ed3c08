#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "foundation/data/DataPackFile.h"
#include "image/colour/RGBLabConverter.h"
#include "retouch/data/IPDataTable.h"

namespace {

std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

const uint16_t* curve16(uint32_t id) {
    return static_cast<const uint16_t*>(ipDataTable()[slotOfDataPackId(id)]);
}
const float* curveF(uint32_t id) {
    return static_cast<const float*>(ipDataTable()[slotOfDataPackId(id)]);
}

double srgbEncode(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}
double srgbDecode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A pack of the given entries, written by the test itself.
std::vector<uint8_t> makePack(const std::map<uint32_t, std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> out = {'k', 'p', 't', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::pair<uint32_t, uint64_t>> offsets;
    for (const auto& [id, bytes] : entries) {
        offsets.emplace_back(id, out.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    const uint64_t index = out.size();
    std::memcpy(out.data() + 4, &index, 8);
    for (const auto& [id, offset] : offsets) {
        const uint32_t size = static_cast<uint32_t>(entries.at(id).size());
        const uint8_t* p;
        p = reinterpret_cast<const uint8_t*>(&id);
        out.insert(out.end(), p, p + 4);
        p = reinterpret_cast<const uint8_t*>(&offset);
        out.insert(out.end(), p, p + 8);
        p = reinterpret_cast<const uint8_t*>(&size);
        out.insert(out.end(), p, p + 4);
    }
    return out;
}

std::map<uint32_t, std::vector<uint8_t>> shippedEntries() {
    DataPackReader reader;
    EXPECT_TRUE(reader.open(XString::fromUTF8((programFolder() / "ip.dat").string())));
    EXPECT_TRUE(reader.loadAll());
    return reader.cache();
}

std::string writeTemp(const std::vector<uint8_t>& bytes, const char* name) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              (std::string("lumiderma_") + std::to_string(getpid()) + "_" + name))
                                 .string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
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
    const std::vector<Expect> expected = {{100, 0, 4},  {201, 38, 2}, {203, 39, 2}, {207, 41, 2},
                                          {209, 42, 2}, {213, 44, 2}, {219, 47, 2}, {233, 54, 2},
                                          {300, 65, 4}, {301, 66, 4}, {302, 67, 4}, {303, 68, 4}};
    EXPECT_EQ(entries.size(), expected.size());
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        ASSERT_EQ(entries.count(e.id), 1u);
        EXPECT_EQ(entries.at(e.id).size() / e.elementBytes, 65536u);
        EXPECT_EQ(entries.at(e.id).size() % e.elementBytes, 0u);
        EXPECT_EQ(slotOfDataPackId(e.id), e.slot);
        ASSERT_NE(ipDataTable()[e.slot], nullptr);
        EXPECT_EQ(std::memcmp(ipDataTable()[e.slot], entries.at(e.id).data(), entries.at(e.id).size()), 0);
    }
}

TEST(IPDataTable, SlotsAndIds) {
    const std::vector<std::pair<size_t, uint32_t>> cases = {
        {0, 100},  {10, 110}, {11, 200}, {12, 202}, {37, 252}, {38, 201}, {39, 203}, {64, 253},
        {65, 300}, {68, 303}, {69, 400}, {71, 404}, {72, 401}, {74, 405}, {75, 0},
    };
    for (auto [slot, id] : cases) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(dataPackIdOfSlot(slot), id);
        if (id) {
            EXPECT_EQ(slotOfDataPackId(id), slot);
        }
    }
    // Entries the pack does not hold leave only their own slot null.
    EXPECT_EQ(ipDataTable()[1], nullptr);
    EXPECT_EQ(ipDataTable()[11], nullptr);
    EXPECT_EQ(ipDataTable()[69], nullptr);
    EXPECT_EQ(getDataPackEntry(201), ipDataTable()[38]);
}

TEST(IPDataTable, ConcurrentFirstCallersShareOneTable) {
    const IPDataTable* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ipDataTable(); });
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(seen[i], seen[0]);
}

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
        const int step = j < 65535 ? enc[j + 1] - enc[j] : 1;
        ASSERT_LE(std::abs(enc[j] - k), std::max(1, step)) << k;
    }
}

TEST(IPDataTableContents, CurvesAreMonotoneWithFixedEnds) {
    struct Curve {
        uint32_t id;
        int direction; // +1 rising, -1 falling
    };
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
    EXPECT_NEAR(curveF(300)[32768], srgbDecode(32768 / 65535.0), 1e-6);
}

// What the start-up check says about damaged packs.
TEST(IPDataTable, DamagedPacksAreRefusedWithAMessage) {
    const auto good = shippedEntries();
    auto noMembership = good;
    noMembership.erase(207);
    auto shortTable = good;
    shortTable[303].resize(1000);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fragment;
    };
    const std::vector<Case> cases = {
        {"complete", makePack(good), nullptr},
        {"no 207", makePack(noMembership), "incomplete: entry 207 is missing"},
        {"short 303", makePack(shortTable), "damaged: entry 303 holds 1000 bytes instead of 262144"},
        {"empty pack", makePack({}), "incomplete: entry 100 is missing"},
        {"not a pack", {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0}, "missing or cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp(c.bytes, "pack.dat");
        const std::string message = checkDataPackFile(XString::fromUTF8(path));
        if (c.fragment) {
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
        }
        std::remove(path.c_str());
    }
    EXPECT_NE(checkDataPackFile(XString::fromUTF8("/nonexistent/ip.dat")).find("missing"), std::string::npos);
}

// The image model's RGB/Lab converter takes its Lab table from this pack.
TEST(IPDataTable, ConverterReadsTheLabTableOfThePack) {
    EXPECT_EQ(checkDataPack(), "");
    EXPECT_EQ(RGBLabConverter::shared()->table, ipDataTable()[0]);
    EXPECT_NE(ipDataTable()[0], nullptr);
}
