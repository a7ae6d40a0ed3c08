/*
 * Writes small pack files to a temporary folder and checks what DataPackReader accepts, refuses,
 * caches and forgets. A pack is a 12-byte header (4-byte magic, 8-byte index offset), then the
 * data, then an index of 16-byte entries that runs to the end of the file. Offsets count from the
 * start of the file, so data begin at 12. Tests assemble the bytes with PackBuilder, the fixture
 * saves them under a name, and the reader opens that path.
 */
#include "foundation/data/DataPackFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Builds pack bytes field by field, so that each damaged pack says what is wrong with it.
struct PackBuilder {
    std::vector<uint8_t> bytes;

    // Appends the value's bytes in the machine's own order, without padding. The argument's type
    // sets the width of the field, so the typed parameters of header and entry decide the layout.
    template <typename T> PackBuilder& put(T v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        return *this;
    }
    // The offset is written as given and not worked out from the data, so callers must count it
    // themselves. This is what lets a test state a wrong one.
    PackBuilder& header(uint64_t indexOffset, uint32_t magic = kDataPackMagic) {
        return put(magic).put(indexOffset);
    }
    PackBuilder& data(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    // 4 + 8 + 4 = 16 bytes. Nothing is checked against the data.
    PackBuilder& entry(uint32_t id, uint64_t offset, uint32_t size) { return put(id).put(offset).put(size); }
    // n must not exceed the bytes present, since the subtraction is unsigned.
    PackBuilder& cut(size_t n) {
        bytes.resize(bytes.size() - n);
        return *this;
    }
};

class DataPack : public ::testing::Test {
protected:
    // Process id and test name give each running test its own folder. The "sub" folder is there
    // for a path that goes through "..".
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("lumiderma-pack-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder / "sub");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // An existing file of that name is replaced. The unnamed stream closes at the end of the
    // statement, so the bytes are written before the path is returned.
    XString write(const char* file, const std::vector<uint8_t>& bytes) const {
        std::ofstream(folder / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return XString::fromUTF8((folder / file).string());
    }

    // A valid pack: "hello" (id 7) and "world!" (id 3), index in reverse id order.
    static PackBuilder goodPack() {
        PackBuilder b;
        // The 11 bytes of data put the index at 23: "hello" takes 12 to 16 and "world!" 17 to 22.
        b.header(12 + 11).data("hello").data("world!");
        b.entry(7, 12, 5).entry(3, 17, 6);
        return b;
    }

    std::filesystem::path folder;
};

TEST_F(DataPack, DamagedPacksTable) {
    // Offset 11 comes with a 13-byte file, so only the lower limit of 12 is broken, while 13 lies
    // past a 12-byte file. Cutting 8 bytes leaves half an entry in the index. With the index at
    // 16, an entry at 12 of size 5 ends at 17, and one at 17 is refused even with size 0. The
    // wrapping row starts at 2^64 - 4, so adding 8 gives 4, which would look like a small, valid
    // end.
    struct Case {
        const char* what;
        PackBuilder pack;
        const char* message;
    } cases[] = {
        {"11 bytes", PackBuilder().header(12).cut(1), "no header"},
        {"empty file", PackBuilder(), "no header"},
        {"wrong magic", PackBuilder().header(12, 0x6474706C), "invalid header"},
        {"index offset 11", PackBuilder().header(11).data("x"), "invalid header"},
        {"index offset past the end", PackBuilder().header(13), "invalid header"},
        {"index offset 2^64-1", PackBuilder().header(UINT64_MAX), "invalid header"},
        {"last entry cut by 8", PackBuilder().header(12 + 4).data("abcd").entry(1, 12, 4).cut(8),
         "invalid index table length"},
        {"same id twice", PackBuilder().header(12 + 4).data("abcd").entry(1, 12, 2).entry(1, 14, 2),
         "duplicated index ID is not allowed"},
        {"entry ends one byte past the data", PackBuilder().header(12 + 4).data("abcd").entry(1, 12, 5),
         "data out of range"},
        {"entry starts inside the header", PackBuilder().header(12 + 4).data("abcd").entry(1, 11, 1),
         "data out of range"},
        {"entry starts in the index", PackBuilder().header(12 + 4).data("abcd").entry(1, 17, 0),
         "data out of range"},
        {"offset + size wraps around 2^64",
         PackBuilder().header(12 + 4).data("abcd").entry(1, UINT64_MAX - 3, 8), "data out of range"},
    };
    for (const Case& c : cases) {
        XString path = write("bad.dat", c.pack.bytes);
        DataPackReader reader;
        ::testing::internal::CaptureStdout();
        const bool opened = reader.open(path);
        // The message is compared as a whole, so a refused pack must print exactly one line.
        // Capturing has to end before the checks, or their own output would be swallowed.
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(opened) << c.what;
        EXPECT_EQ(printed, std::string("open: ") + c.message + "\n") << c.what;
        EXPECT_FALSE(reader.isOpen()) << c.what;
        EXPECT_TRUE(reader.index().empty()) << c.what;
        EXPECT_TRUE(reader.path().isNull()) << c.what;
    }
}

TEST_F(DataPack, ReadsEntriesThroughTheCache) {
    DataPackReader reader;
    ASSERT_TRUE(reader.open(write("ip.dat", goodPack().bytes)));
    EXPECT_EQ(reader.index().size(), 2u);

    uint32_t size = 99;
    const uint8_t* world = reader.getData(3, size);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(world, "world!", 6), 0);
    // The same address, not just equal bytes, shows that no second copy was made.
    EXPECT_EQ(reader.getData(3, size), world) << "the second read comes from the cache";

    size = 1234;
    EXPECT_EQ(reader.getData(42, size), nullptr);
    EXPECT_EQ(size, 1234u) << "an unknown id leaves the size as passed";

    reader.close();
    EXPECT_EQ(reader.getData(3, size), world) << "cached data outlive closing";
    std::vector<uint8_t> out{1};
    // readEntry does not fall back on the cache: entry 3 is still cached, yet the call fails once
    // the pack is closed, and it clears the vector.
    EXPECT_FALSE(reader.readEntry(3, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(DataPack, LoadAllReadsEverythingOrNothing) {
    DataPackReader reader;
    EXPECT_FALSE(reader.loadAll()) << "nothing open";
    ASSERT_TRUE(reader.open(write("ip.dat", goodPack().bytes)));
    ASSERT_TRUE(reader.loadAll());
    ASSERT_EQ(reader.cache().size(), 2u);
    EXPECT_EQ(std::string(reader.cache().at(7).begin(), reader.cache().at(7).end()), "hello");

    // A 28-byte pack whose only entry is empty opens but cannot be loaded.
    PackBuilder empty;
    // The entry starts at 12, which is also the index offset, and has size 0, so it passes the
    // range check when opened. Only loading refuses it.
    empty.header(12).entry(5, 12, 0);
    ASSERT_EQ(empty.bytes.size(), 28u);
    ASSERT_TRUE(reader.open(write("empty-entry.dat", empty.bytes)));
    EXPECT_FALSE(reader.loadAll());
    // The two entries cached from the first pack must be gone too.
    EXPECT_TRUE(reader.cache().empty());
}

TEST_F(DataPack, EdgesOfAValidPack) {
    DataPackReader reader;
    // The index offset equals the file size, so the index has no entries, and loading nothing
    // counts as success.
    ASSERT_TRUE(reader.open(write("header-only.dat", PackBuilder().header(12).bytes)));
    EXPECT_TRUE(reader.index().empty());
    EXPECT_TRUE(reader.loadAll());

    // An entry ending exactly at the index offset is inside the data area.
    ASSERT_TRUE(reader.open(write("exact.dat", PackBuilder().header(16).data("abcd").entry(9, 12, 4).bytes)));
    uint32_t size = 0;
    const uint8_t* p = reader.getData(9, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "abcd");

    // A path that cannot be opened also closes the pack that was open before.
    EXPECT_FALSE(reader.open(XString::fromUTF8((folder / "absent.dat").string())));
    EXPECT_FALSE(reader.isOpen());
}

TEST_F(DataPack, SameFileUnderAnotherSpellingStaysOpen) {
    DataPackReader reader;
    XString path = write("ip.dat", goodPack().bytes);
    ASSERT_TRUE(reader.open(path));
    uint32_t size = 0;
    const uint8_t* hello = reader.getData(7, size);
    ASSERT_NE(hello, nullptr);
    // The path opened next differs by a link and a ".." step but leads to the same file. The
    // reader keeps its first path and its cache, so the address of "hello" stays the same.
    std::filesystem::create_symlink(folder / "ip.dat", folder / "link.dat");
    EXPECT_TRUE(reader.open(XString::fromUTF8((folder / "sub" / ".." / "link.dat").string())));
    EXPECT_TRUE(reader.path() == path);
    EXPECT_EQ(reader.getData(7, size), hello);

    // A damaged pack closes the one that was open.
    ::testing::internal::CaptureStdout();
    // A magic of 0 is refused. Output is captured here only to keep the message out of the test
    // log.
    EXPECT_FALSE(reader.open(write("bad.dat", PackBuilder().header(12, 0).bytes)));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(reader.isOpen());
}

} // namespace
