/*
 * Checks how records are written as chunks and read back: a 16-byte header of tag, version and
 * total length, followed by the body. Small record types supply the bodies; writeChunk() asks them
 * for their size and has them fill a cursor, and readChunk() checks the header before the body is
 * read. A record's bodySize(), writeBody() and readBody() have to agree on one layout. Some types
 * announce a wrong size on purpose, to show which mismatches are refused.
 */
#include "foundation/data/XSerializable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A small record: a u32 count followed by that many u16 values.
class Samples : public IXSerializable {
public:
    std::vector<uint16_t> values;
    uint32_t forcedVersion = 0; // 0: the shared version
    uint64_t extraClaimed = 0;  // announces more body than it writes

    uint32_t tag() const override { return makeChunkTag('s', 'm', 'p', 0); }
    uint32_t version() const override { return forcedVersion ? forcedVersion : IXSerializable::version(); }
    // An empty record is still its four-byte count.
    uint64_t minimumBodySize() const override { return 4; }
    uint64_t bodySize() const override { return 4 + 2 * values.size() + extraClaimed; }
    bool writeBody(XWriteCursor& c) const override {
        // The count goes first because readBody() needs it to know how many values follow.
        if (!c.put(static_cast<uint32_t>(values.size())))
            return false;
        for (uint16_t v : values)
            if (!c.put(v))
                return false;
        return true;
    }
    bool readBody(XReadCursor& c) override {
        uint32_t n = 0;
        if (!c.get(n))
            return false;
        // An object that already holds values must not keep them in front of the ones read.
        values.clear();
        // The count is not trusted for a reservation: a count too high for the body ends at the
        // first get() that finds no bytes. The values read up to then stay in the object, so after
        // a failure its content is partial.
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t v = 0;
            if (!c.get(v))
                return false;
            values.push_back(v);
        }
        return true;
    }
};

// A record made of records: a name and two sample chunks.
class Pair : public IXSerializable {
public:
    std::string name;
    Samples first, second;

    uint32_t tag() const override { return makeChunkTag('p', 'a', 'i', 'r'); }
    // The name's length field and two empty sample chunks: 4 + 2 * (16 + 4) = 44 bytes.
    uint64_t minimumBodySize() const override { return 4 + 2 * (kChunkHeaderSize + 4); }
    // chunkSize() gives no value when the total overflows, so the dereference relies on both
    // members having ordinary sizes.
    uint64_t bodySize() const override { return 4 + name.size() + *chunkSize(first) + *chunkSize(second); }
    bool writeBody(XWriteCursor& c) const override {
        // The chain stops at the first failed write. Its order is the one readBody() expects.
        return c.put(static_cast<uint32_t>(name.size())) && c.write(name.data(), name.size()) &&
               writeChunk(first, c) && writeChunk(second, c);
    }
    bool readBody(XReadCursor& c) override {
        uint32_t n = 0;
        // The length must be checked against the remaining bytes first, because the name is then
        // taken straight from the cursor's data without a get().
        if (!c.get(n) || n > c.remaining)
            return false;
        name.assign(reinterpret_cast<const char*>(c.data), n);
        // Copying the name did not move the cursor; without the skip the first nested chunk would
        // be read from the name's bytes.
        c.skip(n);
        return readChunk(first, c) && readChunk(second, c);
    }
};

// The smallest body size that overflows: UINT64_MAX - 15 plus the 16-byte header wraps to exactly
// 0.
class Huge : public Samples {
public:
    uint64_t bodySize() const override { return UINT64_MAX - 15; }
};

// Announces room for the count alone, so a record with any value writes past its announced size.
class Short : public Samples {
public:
    uint64_t bodySize() const override { return 4; }
};

TEST(Chunks, HeaderLayoutAndRoundTrip) {
    Samples s;
    s.values = {1, 2, 0xBEEF};
    auto chunk = writeChunk(s);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->size(), 16u + 4 + 6);
    // The version is 1 and the length 26 = 16 + 4 + 6, so it includes the header. Both are
    // little-endian.
    const uint8_t expectedHeader[16] = {'s', 'm', 'p', 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(chunk->begin(), chunk->begin() + 16),
              std::vector<uint8_t>(expectedHeader, expectedHeader + 16));
    Samples back;
    auto end = readChunk(back, chunk->data(), chunk->size());
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, chunk->data() + chunk->size());
    EXPECT_EQ(back.values, s.values);
}

TEST(Chunks, NestedRecordsRoundTrip) {
    Pair p;
    p.name = "left-right";
    p.first.values = {10, 20};
    p.second.values = {};
    auto chunk = writeChunk(p);
    ASSERT_TRUE(chunk);
    // Each nested record carries a header of its own, which makes 74 bytes in all.
    EXPECT_EQ(chunk->size(), 16u + 4 + 10 + (16 + 8) + (16 + 4));
    Pair back;
    ASSERT_TRUE(readChunk(back, chunk->data(), chunk->size()));
    EXPECT_EQ(back.name, "left-right");
    EXPECT_EQ(back.first.values, p.first.values);
    EXPECT_TRUE(back.second.values.empty());
}

TEST(Chunks, ReadChecksTable) {
    Samples s;
    s.values = {5, 6};
    const std::vector<uint8_t> good = *writeChunk(s); // 24 bytes
    // Overwrites the low bytes of v at a position in a copy of the good chunk: 0 is the tag, 4 the
    // version, 8 the total length and 16 the count of values.
    auto patched = [&](size_t at, uint64_t v, size_t width) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, width);
        return b;
    };
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {0xEE, 0xEE, 0xEE});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t end; // bytes consumed when ok
    } cases[] = {
        {"as written", good, true, good.size()},
        {"bytes behind the chunk are left", longer, true, good.size()},
        {"total length one past the buffer", patched(8, good.size() + 1, 8), false, 0},
        {"total length below the header", patched(8, 15, 8), false, 0},
        {"total length huge", patched(8, UINT64_MAX, 8), false, 0},
        {"version 2", patched(4, 2, 4), false, 0},
        {"other tag", patched(0, makeChunkTag('r', 'g', 'n', 0), 4), false, 0},
        {"body shorter than its count says", patched(16, 3, 4), false, 0},
        {"shorter than header + minimum body", std::vector<uint8_t>(good.begin(), good.begin() + 19), false,
         0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        Samples back;
        auto end = readChunk(back, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(end.has_value(), c.ok) << c.what;
        // When a chunk is accepted against expectation, the check above has already reported it,
        // and there is no end to compare.
        if (end && c.ok) {
            EXPECT_EQ(static_cast<size_t>(*end - c.bytes.data()), c.end) << c.what;
        }
    }
}

TEST(Chunks, WriteChecks) {
    Samples lying;
    lying.values = {1};
    // The body writes 4 + 2 = 6 bytes but announces 8, so the last two stay zero.
    lying.extraClaimed = 2; // the body is zero-filled to its announced size
    auto chunk = writeChunk(lying);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 16u + 6 + 2);
    EXPECT_EQ((*chunk)[chunk->size() - 1], 0);

    Samples other;
    other.values = {1, 2, 3};
    other.forcedVersion = 2;
    ASSERT_TRUE(writeChunk(other));
    Samples reader; // version 1
    // The data and the size come from two separate writes of the same record. Both temporaries
    // live until the whole expression ends, so the pointer stays valid during the read.
    EXPECT_FALSE(readChunk(reader, writeChunk(other)->data(), writeChunk(other)->size()));

    Short shortBody;
    shortBody.values = {1, 2};
    EXPECT_FALSE(writeChunk(shortBody)) << "a body writing more than announced fails";

    Huge huge;
    EXPECT_FALSE(chunkSize(huge));
    EXPECT_FALSE(writeChunk(huge));

    // The chunk needs 16 + 4 + 6 = 26 bytes and finds 20. The cursor must stay where it was, so a
    // refused chunk uses up none of the buffer.
    std::vector<uint8_t> small(20);
    XWriteCursor cursor{small.data(), small.size()};
    EXPECT_FALSE(writeChunk(other, cursor)) << "a chunk never runs past its buffer";
    EXPECT_EQ(cursor.remaining, 20u);
}

} // namespace
