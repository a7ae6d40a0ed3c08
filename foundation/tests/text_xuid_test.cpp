/*
 * Checks the 16-byte identifier in its two forms: XUID, a handle that can be null, and UniqueID,
 * which holds a value from the start. Text is parsed, printed and compared through both, with the
 * stored bytes as the reference. Those bytes differ from the text order in the first three fields,
 * and this decides sorting and what raw input must look like. The remaining tests cover shared
 * bodies, equality by value and random generation.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "foundation/text/XUID.h"

TEST(UniqueIDText, ParseAndPrintTable) {
    struct Case {
        const char* text;
        const char* printed; // null: the text is refused
        // Only the first text field, whose stored bytes run backwards: 0A1B2C3D is kept as 3D 2C
        // 1B 0A.
        uint8_t firstBytes[4];
    };
    // Accepted text is exactly 36 characters in either case and prints in upper case. The refused
    // rows include 35 and 37 characters, and some that keep the length of 36 but break the
    // pattern, such as a hyphen moved to the end or a leading plus sign, which common number
    // parsers would take.
    const Case cases[] = {
        {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000", {0, 0, 0, 0}},
        {"0a1b2c3d-4e5f-6789-abcd-ef0123456789",
         "0A1B2C3D-4E5F-6789-ABCD-EF0123456789",
         {0x3D, 0x2C, 0x1B, 0x0A}},
        {"01000000-0000-0000-0000-000000000000", "01000000-0000-0000-0000-000000000000", {0, 0, 0, 1}},
        {"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", nullptr, {}},
        {"0A1B2C3D-4E5F 6789-ABCD-EF0123456789", nullptr, {}},
        {"0A1B2C3D-4E5F-6789-ABCD-EF012345678", nullptr, {}},
        {"0A1B2C3D-4E5F-6789-ABCD-EF01234567890", nullptr, {}},
        {"0A1B2C3D-4E5F-6789-ABCD-EF012345678G", nullptr, {}},
        {"0A1B2C3D-4E5F-6789-ABCD-EF012345678 ", nullptr, {}},
        {"0A1B2C3D-4E5F-6789ABCD-EF0123456789-", nullptr, {}},
        {"+A1B2C3D-4E5F-6789-ABCD-EF0123456789", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        XUID uid = XUID::initWithString(c.text);
        // A new id for each row, so that a refused text can be seen to leave it null.
        UniqueID id;
        bool parsed = id.setFromString(c.text);
        if (!c.printed) {
            EXPECT_TRUE(uid.isNull()) << c.text;
            EXPECT_FALSE(parsed) << c.text;
            EXPECT_TRUE(id.isNullID()) << "refused text must leave the id as it was: " << c.text;
            continue;
        }
        ASSERT_FALSE(uid.isNull()) << c.text;
        EXPECT_EQ(uid.string().toStdString(), c.printed);
        EXPECT_TRUE(parsed);
        EXPECT_EQ(id.string().toStdString(), c.printed);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(uid.bytes()[i], c.firstBytes[i]) << c.text << " byte " << i;
    }
    EXPECT_TRUE(XUID::initWithString(nullptr).isNull());
    // An explicit length may cut a longer text.
    EXPECT_FALSE(XUID::initWithString("00000000-0000-0000-0000-000000000000xyz", 36).isNull());
}

TEST(UniqueIDText, RefusedTextKeepsPreviousValue) {
    UniqueID id;
    ASSERT_TRUE(id.setFromString("0A1B2C3D-4E5F-6789-ABCD-EF0123456789"));
    // Unlike the table, this starts from an id that already has a value, so a parser that cleared
    // it or wrote it halfway would show.
    EXPECT_FALSE(id.setFromString("{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}"));
    EXPECT_EQ(id.string().toStdString(), "0A1B2C3D-4E5F-6789-ABCD-EF0123456789");
}

TEST(UniqueIDOrder, FollowsStoredBytesNotText) {
    // Texts in text order; the stored order differs because the first three fields are little-endian.
    const char* texts[] = {
        "00000001-0000-0000-0000-000000000000", // stored 01 00 00 00 ...
        "01000000-0000-0000-0000-000000000000", // stored 00 00 00 01 ...
        "00000000-0100-0000-0000-000000000000", // stored 00 00 00 00 00 01 ...
        "00000000-0000-0000-0000-000000000001", // last stored byte 01
        "00000000-0000-0000-0000-000000000000", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
    };
    // The map sorts by the id's operator<, so walking it gives the stored order.
    std::map<UniqueID, int> byKey;
    for (int i = 0; i < 6; ++i) {
        UniqueID id;
        ASSERT_TRUE(id.setFromString(texts[i]));
        byKey[id] = i;
    }
    std::vector<int> order;
    for (auto& [id, i] : byKey)
        order.push_back(i);
    // After all zeros, the keys whose 01 byte sits further back come first: byte 16, then 6, 4 and
    // 1. FF comes last, so bytes compare as unsigned.
    EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1, 0, 5}));

    UniqueID a, b;
    ASSERT_TRUE(a.setFromString("01000000-0000-0000-0000-000000000000"));
    ASSERT_TRUE(b.setFromString("00000001-0000-0000-0000-000000000000"));
    // As text a is the greater, but its first stored byte is 00 and that of b is 01.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_FALSE(a < a);
}

TEST(UniqueIDEquality, NullSharedAndValue) {
    UniqueID n1, n2;
    // Ids without a set value share one body, so the pointers are equal and not just the contents.
    EXPECT_EQ(n1.uid().shared(), n2.uid().shared());
    EXPECT_TRUE(n1 == n2);
    EXPECT_EQ(n1.string().toStdString(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(n1 == n1);

    UniqueID a, b;
    ASSERT_TRUE(a.setFromString("0A1B2C3D-4E5F-6789-ABCD-EF0123456789"));
    ASSERT_TRUE(b.setFromString("0a1b2c3d-4e5f-6789-abcd-ef0123456789"));
    // Parsing twice makes two bodies, so the equality that follows must come from the bytes.
    // Copying an id shares the body.
    EXPECT_NE(a.uid().shared(), b.uid().shared());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == n1);
    UniqueID copy = a;
    EXPECT_EQ(copy.uid().shared(), a.uid().shared());

    // The same id in stored order: 0A1B2C3D, 4E5F and 6789 are byte-reversed, and the last eight
    // bytes stand as in the text.
    uint8_t raw[16] = {0x3D, 0x2C, 0x1B, 0x0A, 0x5F, 0x4E, 0x89, 0x67,
                       0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    EXPECT_TRUE(UniqueID(XUID::initWithBytes(raw)) == a);
    EXPECT_TRUE(XUID::initWithBytes(nullptr).isNull());
    // A handle without a body never makes an id without a value.
    EXPECT_TRUE(UniqueID(XUID()).isNullID());
}

TEST(UniqueIDGenerate, RandomVersionFourValues) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        UniqueID id;
        ASSERT_TRUE(id.generate());
        std::string text = id.string().toStdString();
        // Must hold before the fixed positions below are read.
        ASSERT_EQ(text.size(), 36u);
        // Position 14 opens the third field and carries the version. Position 19 opens the fourth,
        // where the variant bits 10 allow only 8, 9, A or B.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_FALSE(id.isNullID());
        UniqueID reparsed;
        ASSERT_TRUE(reparsed.setFromString(text.c_str()));
        EXPECT_TRUE(reparsed == id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}
