// The data-pack table: slot and id arithmetic, the one-time fill, and the start-up check of packs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>
#include <vector>

#include "foundation/data/DataPackFile.h"
#include "foundation/data/IPDataTable.h"

namespace {

// The running program is found through Linux's /proc link, so the pack beside it is found whatever
// the working directory is.
std::filesystem::path programFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// A pack of the given entries, written by the test itself.
std::vector<uint8_t> makePack(const std::map<uint32_t, std::vector<uint8_t>>& entries) {
    // The header takes 12 bytes: a four-byte tag and eight bytes kept free for the index position,
    // which is known only once the entries are laid down. A single 3-byte entry starts at 12, puts
    // the index at 15 and makes a pack of 31 bytes.
    std::vector<uint8_t> out = {'k', 'p', 't', 'd', 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::pair<uint32_t, uint64_t>> offsets;
    for (const auto& [id, bytes] : entries) {
        // The offset has to be taken before the insert, while the size of the output is still
        // where this entry begins.
        offsets.emplace_back(id, out.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    const uint64_t index = out.size();
    // The index position must be taken before the first index record is appended. It is copied in
    // the machine's own byte order.
    std::memcpy(out.data() + 4, &index, 8);
    for (const auto& [id, offset] : offsets) {
        const uint32_t size = static_cast<uint32_t>(entries.at(id).size());
        // Each index record is 16 bytes: id (4), offset (8), size (4). The fields are appended one
        // by one because a struct of them could bring padding into the pack.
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

// EXPECT is used because gtest's ASSERT macros need a function returning void. After a failed open
// or load the caller therefore still gets whatever the cache holds.
std::map<uint32_t, std::vector<uint8_t>> shippedEntries() {
    DataPackReader reader;
    EXPECT_TRUE(reader.open(XString::fromUTF8((programFolder() / "ip.dat").string())));
    EXPECT_TRUE(reader.loadAll());
    return reader.cache();
}

// The process id in the name keeps test programs running side by side apart. Calls with the same
// name in one process overwrite the file, and the caller removes it.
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

TEST(IPDataTable, SlotsAndIds) {
    // The pairs mark the ends of each run. In the 200s and 400s the even ids come first and the
    // odd ones after them: slot 12 is 200 + 2 * (12 - 11) = 202, and slot 64 is 201 + 2 * (64 -
    // 38) = 253. Slot 75 is past the end and gives id 0.
    const std::vector<std::pair<size_t, uint32_t>> cases = {
        {0, 100},  {10, 110}, {11, 200}, {12, 202}, {37, 252}, {38, 201}, {39, 203}, {64, 253},
        {65, 300}, {68, 303}, {69, 400}, {71, 404}, {72, 401}, {74, 405}, {75, 0},
    };
    for (auto [slot, id] : cases) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(dataPackIdOfSlot(slot), id);
        // Id 0 stands for no entry, so it has no slot to be turned back into.
        if (id) {
            EXPECT_EQ(slotOfDataPackId(id), slot);
        }
    }
    // Entries the pack does not hold leave only their own slot null.
    EXPECT_EQ(ipDataTable()[1], nullptr);
    EXPECT_EQ(ipDataTable()[11], nullptr);
    EXPECT_EQ(ipDataTable()[69], nullptr);
    // One lookup goes by id and the other by slot; both must give the same pointer.
    EXPECT_EQ(getDataPackEntry(201), ipDataTable()[38]);
}

// The digest is SHA-256 over each entry but entry 1, in id order, as its id and byte count (32-bit
// little-endian) followed by its bytes; an empty entry adds its head only. Digests made independently.
TEST(IPDataTable, PackDigestCoversEveryEntryButItself) {
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    struct Case {
        std::map<uint32_t, std::vector<uint8_t>> entries;
        const char* sha256;
    };
    // The first case hashes 11 bytes: 05 00 00 00, 03 00 00 00 and "abc". In the second, the
    // 70000-byte entry has a size that does not fit in 16 bits.
    const Case cases[] = {
        {{{5, abc}}, "293ec0a9c42c3bba608926ef60fd8b006689d4a044b60f90c67c8b6b59358f22"},
        {{{kPackDigestEntry, std::vector<uint8_t>(32, 'x')},
          {5, abc},
          {7, {}},
          {9, std::vector<uint8_t>(70000, 0xff)}},
         "83b0a3c593e43a373fdcfedf49472ac588efd78ee59f7d2cbf6a8c5048e376d6"},
        {{{7, {}}}, "aae89fc0f03e2959ae4d701a80cc3915918c950b159f6abb6c92c1433b1a8534"},
        {{{kPackDigestEntry, std::vector<uint8_t>(32, 'x')}}, ""}, // nothing to hash: no digest
    };
    for (const Case& c : cases) {
        std::string hex;
        for (uint8_t byte : dataPackDigest(c.entries)) {
            // Two hex digits and the terminating zero.
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", byte);
            hex += pair;
        }
        EXPECT_EQ(hex, c.sha256) << c.entries.size() << " entries";
    }
}

// The threads race for the first fill only if no earlier test in the same process has used the
// table.
TEST(IPDataTable, ConcurrentFirstCallersShareOneTable) {
    // Each thread writes its own element, and the elements are read only after the joins, so no
    // lock is needed.
    const IPDataTable* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&seen, i] { seen[i] = &ipDataTable(); });
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(seen[i], seen[0]);
}

// What the start-up check says about damaged packs.
TEST(IPDataTable, DamagedPacksAreRefusedWithAMessage) {
    const auto good = shippedEntries();
    auto noMembership = good;
    noMembership.erase(207);
    auto shortTable = good;
    shortTable[303].resize(1000);
    // One bit of one table changed, each size as it should be: only the digest tells.
    auto flipped = good;
    // The exclusive-or changes a single bit and leaves the entry's size alone, so the size check
    // cannot notice it.
    flipped[213][70001] ^= 0x04;
    auto noDigest = good;
    noDigest.erase(kPackDigestEntry);
    // A copy that stopped halfway (a full disk, an interrupted download).
    std::vector<uint8_t> cutShort = makePack(good);
    // The index stands at the end of a pack, so the half that remains has lost it while the header
    // still points there.
    cutShort.resize(cutShort.size() / 2);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* fragment;
    };
    // Some packs have two defects, which fixes the order of the checks: the short 303 no longer
    // fits its digest either, yet its size is reported, and the empty pack lacks a digest too, yet
    // entry 100 is named.
    const std::vector<Case> cases = {
        {"complete", makePack(good), nullptr},
        {"no 207", makePack(noMembership), "incomplete: entry 207 is missing"},
        {"short 303", makePack(shortTable), "damaged: entry 303 holds 1000 bytes instead of 262144"},
        {"one bit flipped", makePack(flipped),
         "damaged: its tables are not the bytes its digest was made of"},
        {"no digest", makePack(noDigest), "damaged: its tables are not the bytes its digest was made of"},
        {"empty pack", makePack({}), "incomplete: entry 100 is missing"},
        {"not a pack", {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0}, "is damaged or cut short"},
        {"cut short", cutShort, "is damaged or cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeTemp(c.bytes, "pack.dat");
        const std::string message = checkDataPackFile(XString::fromUTF8(path));
        // A null fragment marks the intact pack, for which the message must be empty.
        if (c.fragment) {
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        } else {
            EXPECT_EQ(message, "");
        }
        std::remove(path.c_str());
    }
    EXPECT_NE(checkDataPackFile(XString::fromUTF8("/nonexistent/ip.dat")).find("is missing (No such file"),
              std::string::npos);
}
