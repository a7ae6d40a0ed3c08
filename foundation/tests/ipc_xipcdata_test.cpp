#include "foundation/ipc/XIPCData.h"
#include "foundation/ipc/XIPCReadGuard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

XString testName(const char* what) {
    return XString::fromUTF8("ipctest_" + std::to_string(::getpid()) + "_" + what);
}

bool exists(const XString& name) {
    struct stat st;
    return ::stat(("/dev/shm" + XIPCData::systemNameFor(name)).c_str(), &st) == 0;
}

TEST(IPCData, CreateThenOpenSharesThePayload) {
    const XString name = testName("roundtrip");
    XIPCData block = XIPCData::create(name, 100, false);
    ASSERT_FALSE(block.isNull());
    EXPECT_TRUE(block.isCreated());
    EXPECT_EQ(block.payloadSize(), 100u);
    EXPECT_EQ(block.mappedSize(), 100u + XIPCData::headerSize);
    std::memcpy(block.payload(), "hello", 5);

    XIPCData reader = XIPCData::open(name, true);
    ASSERT_FALSE(reader.isNull());
    EXPECT_FALSE(reader.isCreated());
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_EQ(reader.payloadSize(), 100u);
    EXPECT_EQ(reader.mappedSize(), 100u + XIPCData::headerSize);
    EXPECT_EQ(std::memcmp(reader.payload(), "hello", 5), 0);
    EXPECT_TRUE(reader.name() == name);
}

// A block large enough to have its pages touched on several threads when made (an odd size, so the
// last part is short) starts as zeros with its size word in place, and another view sees what is written.
TEST(IPCData, ALargeBlockStartsZeroedAndSharesWhatIsWritten) {
    const XString name = testName("large");
    const size_t size = (size_t{40} << 20) + 12345;
    XIPCData block = XIPCData::create(name, size, false);
    ASSERT_FALSE(block.isNull());
    EXPECT_EQ(block.payloadSize(), size);
    auto* bytes = static_cast<uint8_t*>(block.payload());
    size_t nonZero = 0;
    for (size_t i = 0; i < size; i += 997)
        nonZero += bytes[i] != 0;
    EXPECT_EQ(nonZero + bytes[size - 1], 0u);
    for (size_t i = 0; i < size; i += 4093)
        bytes[i] = static_cast<uint8_t>(i / 4093 % 251 + 1);
    bytes[size - 1] = 7;
    const XIPCData other = XIPCData::open(name, true);
    ASSERT_FALSE(other.isNull());
    EXPECT_EQ(other.payloadSize(), size);
    EXPECT_EQ(std::memcmp(other.payload(), block.payload(), size), 0);
}

// A block filled by the writer holds its pieces one after the other: short pieces copied at once
// (their memory reused at once here), long ones read at the end, more pieces than one system call
// takes, and pieces that go on in memory; the opener and read() see the same bytes, and the rest of the
// payload stays zero. Pieces past the payload stop the writer.
TEST(IPCData, WriterFillsThePayloadInPiecesAndReadReadsItBack) {
    const XString name = testName("writer");
    const size_t size = 3000 * 40 + 5000;
    XIPCData block = XIPCData::create(name, size, false, XIPCDataFill::writer);
    ASSERT_FALSE(block.isNull());
    std::vector<uint8_t> expected(size, 0);
    std::vector<uint8_t> longPiece(2000);
    for (size_t i = 0; i < longPiece.size(); ++i)
        longPiece[i] = static_cast<uint8_t>(i * 7 + 3);
    XIPCDataWriter writer(block);
    size_t at = 0;
    for (int i = 0; i < 3000; ++i) {
        uint8_t shortPiece[40];
        for (size_t k = 0; k < sizeof shortPiece; ++k)
            shortPiece[k] = static_cast<uint8_t>(i + k);
        ASSERT_TRUE(writer.append(shortPiece, sizeof shortPiece));
        std::memcpy(expected.data() + at, shortPiece, sizeof shortPiece);
        at += sizeof shortPiece;
        std::memset(shortPiece, 0xEE, sizeof shortPiece); // copied: changing it now changes nothing
    }
    // Two long pieces that continue each other in memory.
    ASSERT_TRUE(writer.append(longPiece.data(), 1000));
    ASSERT_TRUE(writer.append(longPiece.data() + 1000, 1000));
    std::memcpy(expected.data() + at, longPiece.data(), 2000);
    at += 2000;
    EXPECT_EQ(writer.written(), at);
    ASSERT_TRUE(writer.finish());

    const XIPCData reader = XIPCData::open(name, true);
    ASSERT_FALSE(reader.isNull());
    ASSERT_EQ(reader.payloadSize(), size);
    EXPECT_EQ(std::memcmp(reader.payload(), expected.data(), size), 0);
    std::vector<uint8_t> back(size, 0x55);
    ASSERT_TRUE(reader.read(0, back.data(), size));
    EXPECT_EQ(back, expected);
    ASSERT_TRUE(reader.read(size - 10, back.data(), 10));
    EXPECT_FALSE(reader.read(size - 10, back.data(), 11));
    EXPECT_FALSE(reader.read(size + 1, back.data(), 0));
    EXPECT_FALSE(XIPCData().read(0, back.data(), 1));

    XIPCDataWriter full(block);
    EXPECT_FALSE(full.append(expected.data(), size + 1));
    EXPECT_FALSE(full.append(expected.data(), 1)); // stopped for good
    EXPECT_FALSE(full.finish());
    // A block opened by another process is not this one's to write.
    XIPCDataWriter opened(reader);
    EXPECT_FALSE(opened.append(expected.data(), 1));
}

TEST(IPCData, CreateRefusesBadArguments) {
    struct Case {
        XString name;
        size_t size;
        bool readOnly;
        const char* why;
    } cases[] = {
        {XString::fromUTF8(std::string(260, 'n')), 16, false, "260 characters"},
        {XString(u""), 16, false, "empty name"},
        {XString::null(), 16, false, "null name"},
        {testName("zero"), 0, false, "size 0"},
        {XString::fromUTF8("a/b"), 16, false, "slash in the name"},
        {testName("ro"), 16, true, "read-only creation"},
        {testName("huge"), SIZE_MAX - 2, false, "size beyond any mapping"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(XIPCData::create(c.name, c.size, c.readOnly).isNull()) << c.why;
    }
    EXPECT_FALSE(exists(testName("ro")));
    EXPECT_FALSE(exists(testName("huge")));
    // The longest name is accepted when the system can hold it.
    EXPECT_FALSE(XIPCData::create(XString::fromUTF8(std::string(200, 'n')), 16, false).isNull());
}

TEST(IPCData, BlockIsOwnerOnlyAndExclusive) {
    const XString name = testName("excl");
    XIPCData block = XIPCData::create(name, 16, false);
    ASSERT_FALSE(block.isNull());
    struct stat st;
    ASSERT_EQ(::stat(("/dev/shm" + XIPCData::systemNameFor(name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(XIPCData::create(name, 16, false).isNull()) << "a name in use is never taken over";
    EXPECT_EQ(block.payloadSize(), 16u);
}

TEST(IPCData, MissingNameGivesAnEmptyHandle) {
    EXPECT_TRUE(XIPCData::open(testName("nobody"), false).isNull());
    EXPECT_TRUE(XIPCData::open(XString(u""), false).isNull());
    EXPECT_TRUE(XIPCData().isNull());
    EXPECT_EQ(XIPCData().payload(), nullptr);
    EXPECT_EQ(XIPCData().payloadSize(), 0u);
}

TEST(IPCData, CreatorReleaseRemovesTheNameButNotAnOpenersView) {
    const XString name = testName("release");
    XIPCData block = XIPCData::create(name, 32, false);
    ASSERT_FALSE(block.isNull());
    std::memcpy(block.payload(), "kept", 4);
    XIPCData reader = XIPCData::open(name, true);
    ASSERT_FALSE(reader.isNull());
    XIPCData copy = block;
    block = XIPCData();
    EXPECT_TRUE(exists(name)) << "a copy of the handle still holds the block";
    copy = XIPCData();
    EXPECT_FALSE(exists(name));
    EXPECT_TRUE(XIPCData::open(name, true).isNull());
    EXPECT_EQ(std::memcmp(reader.payload(), "kept", 4), 0);
}

TEST(IPCData, SizeWordMustFitTheMapping) {
    const XString name = testName("forged");
    XIPCData block = XIPCData::create(name, 64, false);
    ASSERT_FALSE(block.isNull());
    auto* word = reinterpret_cast<uint64_t*>(static_cast<uint8_t*>(block.payload()) - XIPCData::headerSize);
    struct Case {
        uint64_t word;
        bool opens;
    } cases[] = {{64, true}, {1, true},           {65, false},
                 {0, false}, {UINT64_MAX, false}, {UINT64_MAX - 7, false}};
    for (const Case& c : cases) {
        *word = c.word;
        XIPCData reader = XIPCData::open(name, true);
        EXPECT_EQ(!reader.isNull(), c.opens) << c.word;
        if (!reader.isNull()) {
            EXPECT_EQ(reader.payloadSize(), c.word);
        }
    }
    *word = 64;
}

TEST(IPCData, ForkedChildReadsTheBlock) {
    const XString name = makeUniqueIPCName("PredImg");
    XIPCData block = XIPCData::create(name, 4096, false);
    ASSERT_FALSE(block.isNull());
    auto* bytes = static_cast<uint8_t*>(block.payload());
    for (int i = 0; i < 4096; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 read correctly and answered, 1-3 the step that failed.
        XIPCData seen = XIPCData::open(name, false);
        if (seen.isNull())
            ::_exit(1);
        if (seen.payloadSize() != 4096)
            ::_exit(2);
        auto* in = static_cast<uint8_t*>(seen.payload());
        for (int i = 0; i < 4096; ++i)
            if (in[i] != static_cast<uint8_t>(i * 7))
                ::_exit(3);
        in[0] = 0xAB;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(bytes[0], 0xAB) << "the child's write is seen by the creator";
}

TEST(IPCData, BlocksOfDeadCreatorsAreRemoved) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves its block behind, as a crashed process would: it never
        // releases the handle. It waits for the parent to look before it ends.
        ::close(toParent[0]);
        ::close(toChild[1]);
        XIPCData* leaked = new XIPCData(XIPCData::create(makeUniqueIPCName("reply"), 16, false));
        std::string name = leaked->isNull() ? std::string() : leaked->name().utf8();
        ssize_t w = ::write(toParent[1], name.data(), name.size());
        char c;
        ssize_t r = ::read(toChild[0], &c, 1);
        (void)w;
        (void)r;
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char buffer[300] = {};
    ssize_t n = ::read(toParent[0], buffer, sizeof buffer - 1);
    ::close(toParent[0]);
    const XString name = XString::fromUTF8(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    const bool existedWhileAlive = n > 0 && exists(name);
    XIPCData::removeStaleBlocks();
    const bool keptWhileAlive = n > 0 && exists(name);
    ::close(toChild[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_GT(n, 0);
    const std::string childPrefix = std::to_string(child) + "_";
    EXPECT_EQ(std::string(name.utf8()).compare(0, childPrefix.size(), childPrefix), 0) << name.utf8();
    EXPECT_TRUE(existedWhileAlive);
    EXPECT_TRUE(keptWhileAlive) << "blocks of a running process stay";

    const XString mine = testName("alive");
    XIPCData alive = XIPCData::create(mine, 16, false);
    XIPCData ownUnique = XIPCData::create(makeUniqueIPCName("PredIcc"), 16, false);
    XIPCData::removeStaleBlocks();
    EXPECT_FALSE(exists(name)) << "the dead creator's block is gone";
    EXPECT_TRUE(exists(mine));
    EXPECT_TRUE(exists(ownUnique.name()));
}

TEST(IPCData, UniqueNamesCarryPidCounterAndPurpose) {
    const std::string a = makeUniqueIPCName("PredFeats").utf8();
    const std::string b = makeUniqueIPCName("PredFeats").utf8();
    EXPECT_NE(a, b);
    const std::string pid = std::to_string(::getpid()) + "_";
    ASSERT_EQ(a.compare(0, pid.size(), pid), 0) << a;
    ASSERT_EQ(b.compare(0, pid.size(), pid), 0) << b;
    const unsigned long first = std::stoul(a.substr(pid.size()), nullptr, 16);
    const unsigned long second = std::stoul(b.substr(pid.size()), nullptr, 16);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(a.substr(a.size() - 10), "_PredFeats");
    // Names are carried between processes unchanged: the counter is lower-case hex.
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d_%lx_PredFeats", ::getpid(), second);
    EXPECT_EQ(b, expected);
}

} // namespace

// A reader works on a block through its mapping while the block's maker shrinks it: under a guard the
// pages that are gone read as zeros, the guard tells, and the reader lives. The guard's slot and the
// zero pages go with it: a later guard on a fresh block starts unfaulted and reads the block's bytes.
TEST(IPCReadGuard, ABlockShrunkUnderTheReaderReadsAsZerosAndIsReported) {
    const size_t size = size_t{1} << 20;
    for (int round = 0; round < 2; ++round) {
        const XString name = testName(("shrunk" + std::to_string(round)).c_str());
        XIPCData maker = XIPCData::create(name, size, false);
        ASSERT_FALSE(maker.isNull());
        std::memset(maker.payload(), 0x5a, size);
        XIPCData reader = XIPCData::open(name, true);
        ASSERT_FALSE(reader.isNull());
        XIPCReadGuard guard(reader);
        ASSERT_TRUE(guard.isGuarded());
        const auto* bytes = static_cast<const volatile uint8_t*>(reader.payload());
        EXPECT_EQ(bytes[size - 1], 0x5a);
        EXPECT_FALSE(guard.faulted());

        ASSERT_EQ(::ftruncate(maker.body()->fd, 4096), 0);
        EXPECT_EQ(bytes[size - 1], 0); // past the new end: a fault, answered with zeros
        EXPECT_EQ(bytes[size / 2], 0);
        EXPECT_TRUE(guard.faulted());
    }
}

TEST(IPCReadGuard, EmptyBlocksAreNotGuardedAndSlotsRunOutCleanly) {
    XIPCReadGuard none{XIPCData()};
    EXPECT_FALSE(none.isGuarded());
    EXPECT_FALSE(none.faulted());

    const XString name = testName("slots");
    XIPCData block = XIPCData::create(name, 4096, false);
    ASSERT_FALSE(block.isNull());
    std::vector<std::unique_ptr<XIPCReadGuard>> guards;
    for (int i = 0; i < XIPCReadGuard::kSlots; ++i) {
        guards.push_back(std::make_unique<XIPCReadGuard>(block));
        EXPECT_TRUE(guards.back()->isGuarded());
    }
    XIPCReadGuard extra(block);
    EXPECT_FALSE(extra.isGuarded()); // the caller then copies the block through its descriptor
    guards.pop_back();
    XIPCReadGuard again(block);
    EXPECT_TRUE(again.isGuarded());
}

// Outside every guarded block a bus error still ends the process as before (by the signal, or through
// the handler that was there before the guard's, as a sanitizer's).
TEST(IPCReadGuardDeathTest, AFaultOutsideTheGuardsStillEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            XIPCData guarded = XIPCData::create(testName("guarded"), 4096, false);
            XIPCReadGuard guard(guarded);
            XIPCData maker = XIPCData::create(testName("unguarded"), size_t{1} << 20, false);
            XIPCData reader = XIPCData::open(maker.name(), true);
            if (!guard.isGuarded() || reader.isNull() || ::ftruncate(maker.body()->fd, 4096) != 0)
                std::_Exit(3);
            const auto* bytes = static_cast<const volatile uint8_t*>(reader.payload());
            std::_Exit(bytes[(size_t{1} << 20) - 1]); // 0 if the fault were taken for a guarded one
        },
        "");
}
