/*
 * Checks the on-disk cache that stores a photo's add and erase masks as one .frd file in a pool
 * folder, named after a key of image size and document name. Each fixture test gets a fresh
 * temporary folder, saves through the real functions, then inspects or alters the files directly
 * before loading again. Covered are key and file naming, folder permissions, the byte layout,
 * refusal of inconsistent files, trimming to five entries, and keys that contain path separators.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "retouch/cache/RefineMaskCache.h"
#include "retouch_test_util.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own root folder with a pool below it, so that files left by one test cannot
// change the trimming counts of another.
class RefineMaskCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/lumiderma-frd-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        pool = refineMaskPoolFolder(root + "/data");
        ASSERT_FALSE(pool.empty());
    }
    void TearDown() override { fs::remove_all(root); }

    // The two masks differ in place, size and value, so a load that swapped add and erase would
    // fail the round-trip checks.
    static RefineMasks sample() {
        RefineMasks m;
        m.add.Create(10, 20, 30, 40, 1000);
        m.erase.Create(5, 6, 7, 8, 65535);
        return m;
    }
    /// A file in the pool with a last-write time `age` seconds in the past.
    void touch(const std::string& name, int age) {
        // The temporary stream is closed at the end of this statement, so the write is finished
        // before the time is set back; a later write would make the file new again.
        std::ofstream(pool + "/" + name) << "x";
        fs::last_write_time(pool + "/" + name, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    }
    std::set<std::string> poolFiles() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(pool))
            names.insert(e.path().filename().string());
        return names;
    }

    std::string root, pool;
};

} // namespace

TEST(RefineMaskKey, ZeroFilledSizesAndDocumentName) {
    EXPECT_EQ(makeRefineMaskKey(u"portrait.jpg", 4000, 3000), u"04000x03000_portrait.jpg");
    EXPECT_EQ(makeRefineMaskKey(u"a.psd - Layer 1", 800, 600), u"00800x00600_a.psd - Layer 1");
    // Five digits are a minimum width: 123456 keeps all six, while 7 is filled to 00007.
    EXPECT_EQ(makeRefineMaskKey(u"x", 123456, 7), u"123456x00007_x");
    EXPECT_EQ(refineMaskFileName(u"00800x00600_a.psd - Layer 1"), "00800x00600_a.psd - Layer 1.frd");
}

TEST_F(RefineMaskCacheTest, PoolIsPrivateAndMissingEntriesAreRefused) {
    struct stat st {};
    ASSERT_EQ(stat(pool.c_str(), &st), 0);
    // The mask 0777 drops the file-type bits and leaves the permissions; 0700 gives access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((root + "/data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    RefineMasks m;
    EXPECT_FALSE(loadRefineMasks(pool, u"00010x00010_new.jpg", m));
    EXPECT_FALSE(loadRefineMasks(root + "/nowhere", u"k", m));
}

TEST_F(RefineMaskCacheTest, RoundTripAndHeader) {
    const std::u16string key = makeRefineMaskKey(u"portrait.jpg", 4000, 3000);
    saveRefineMasks(pool, key, sample());
    const std::string path = pool + "/04000x03000_portrait.jpg.frd";
    ASSERT_TRUE(fs::exists(path));
    std::vector<uint8_t> bytes(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "HDRFKRTZ");
    // The header is 24 bytes: 8 of magic, then four 32-bit fields at offsets 8, 12, 16 and 20 for
    // version, total file size and the sizes of the two blocks, which follow directly.
    uint32_t fields[4];
    std::memcpy(fields, bytes.data() + 8, 16);
    EXPECT_EQ(fields[0], 1u);
    EXPECT_EQ(fields[1], bytes.size());
    EXPECT_EQ(24 + fields[2] + fields[3], bytes.size());
    // The explicit length 4 keeps the tag's closing zero byte; without it the string would end
    // after three characters.
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 28), std::string("rgn\0", 4));

    RefineMasks loaded;
    ASSERT_TRUE(loadRefineMasks(pool, key, loaded));
    EXPECT_EQ(loaded.add.rect(), (__XRectI{10, 20, 30, 40}));
    EXPECT_EQ(loaded.erase.rect(), (__XRectI{5, 6, 7, 8}));
    EXPECT_EQ(retouch_test::maskAt(loaded.add.placedMask(), 15, 25), 1000);
    EXPECT_EQ(retouch_test::maskAt(loaded.erase.placedMask(), 6, 7), 65535);
    // Another size of the same photo is another key.
    EXPECT_FALSE(loadRefineMasks(pool, makeRefineMaskKey(u"portrait.jpg", 2000, 1500), loaded));
}

TEST_F(RefineMaskCacheTest, InconsistentFilesAreRefused) {
    const std::u16string key = u"00010x00010_k";
    saveRefineMasks(pool, key, sample());
    const std::string path = pool + "/" + refineMaskFileName(key);
    std::vector<char> good(fs::file_size(path));
    std::ifstream(path, std::ios::binary).read(good.data(), good.size());
    // Writes a changed copy of the good file under the same key and tells whether it still loads.
    // Each variant starts from the untouched bytes, so changes don't add up.
    auto writeVariant = [&](const std::function<void(std::vector<char>&)>& change) {
        std::vector<char> b = good;
        change(b);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), b.size());
        RefineMasks m;
        return loadRefineMasks(pool, key, m);
    };
    // The unchanged bytes must load, otherwise the refusals below would prove nothing about the
    // changes.
    EXPECT_TRUE(writeVariant([](std::vector<char>&) {}));
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b.push_back(0); })); // size one byte off
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b[12] += 1; }));     // total field one off
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { std::memset(&b[20], 0, 4); })); // block 2 size 0
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b[8] = 2; }));                  // version
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b[0] = 'X'; }));                // magic
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b[24] = 'X'; }));               // region chunk tag
    // The total field still holds the full length, while just the 24 header bytes are left.
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { b.resize(24); }));              // header only
    EXPECT_FALSE(writeVariant([](std::vector<char>& b) { // blocks larger than the file
        // The largest signed 32-bit value: adding the header size to it in that type would
        // overflow, so the size check has to withstand such sums.
        uint32_t big = 0x7FFFFFFF;
        std::memcpy(&b[16], &big, 4);
    }));
}

TEST_F(RefineMaskCacheTest, TrimmingKeepsTheNewestFiveCacheFilesOnly) {
    for (int i = 0; i < 7; ++i)
        touch("old" + std::to_string(i) + ".frd", 100 - i); // old0 is the oldest
    // These three are not cache files: a hidden name, another extension and a folder. The two
    // files are older than every entry, so a trim that counted them would delete them first.
    touch(".hidden.frd", 1000);
    touch("notes.txt", 1000);
    fs::create_directory(pool + "/sub.frd");
    // Eight cache files now exist, and the oldest three, old0 to old2, must go to leave five.
    saveRefineMasks(pool, u"00010x00010_new", sample());
    const std::set<std::string> expected{
        "old3.frd",    "old4.frd",  "old5.frd", "old6.frd", "00010x00010_new.frd",
        ".hidden.frd", "notes.txt", "sub.frd"};
    EXPECT_EQ(poolFiles(), expected);

    // The key's own old file goes first, then the oldest others.
    saveRefineMasks(pool, u"00010x00010_old5", sample());
    touch("00010x00010_old5.frd", 5000); // make it the oldest
    // Saving over the key's own file adds no entry, so five remain, and the key must survive
    // although its file was the oldest just before.
    saveRefineMasks(pool, u"00010x00010_old5", sample());
    std::set<std::string> frd;
    for (const std::string& n : poolFiles())
        if (n.size() > 4 && n.ends_with(".frd") && n[0] != '.' && n != "sub.frd")
            frd.insert(n);
    EXPECT_EQ(frd.size(), 5u);
    EXPECT_TRUE(frd.count("00010x00010_old5.frd"));
}

TEST_F(RefineMaskCacheTest, HostileKeysStayInsideThePool) {
    // A file beside the pool that a traversing key would overwrite or delete.
    const std::string outside = root + "/data/victim.frd";
    std::ofstream(outside) << "keep";
    // Parent paths, an absolute path, bare dots, an empty key, non-ASCII letters, and a key of 600
    // characters, too long for a file name even at one byte each.
    const std::vector<std::u16string> keys{
        u"../victim",          u"../../data/victim",     u"/tmp/x", u"a/b", u"..", u".", u"",
        u"\u00e9t\u00e9/../x", std::u16string(600, u'/')};
    for (const std::u16string& key : keys) {
        const std::string name = refineMaskFileName(key);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // A leading dot would also hide the file from trimming, which passes over such names.
        EXPECT_NE(name[0], '.');
        EXPECT_LE(name.size(), 255u);
        saveRefineMasks(pool, key, sample());
        EXPECT_TRUE(fs::exists(pool + "/" + name));
        RefineMasks m;
        // Loaded straight after its own save, since the nine keys exceed the five files kept and
        // the earlier ones are trimmed along the way.
        EXPECT_TRUE(loadRefineMasks(pool, key, m));
    }
    EXPECT_TRUE(fs::exists(outside));
    // Distinct keys stay distinct files.
    EXPECT_NE(refineMaskFileName(u"a/b"), refineMaskFileName(u"a%2Fb"));
}
