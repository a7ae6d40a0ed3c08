// The session's blocks: size words, access, the image and mask headers a reader accepts, the channel
// swap and the small records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange_test_util.h"
#include "psexchange/PSExchange.h"

using namespace NS_PSFILTER;
using exchangetest::freshName;

namespace {

/// Writes a raw image or mask header (five 32-bit fields from offset 4) into a plain block.
void writeHeader(ExchangeObject& block, const int32_t (&fields)[5]) {
    // The array is taken by reference, so sizeof gives its full 20 bytes and not a pointer's size.
    // Offset 4 skips the size word, which puts the first field at payload offset 0; the block
    // therefore needs at least 20 payload bytes and write access.
    std::memcpy(block.view() + 4, fields, sizeof fields);
}

} // namespace

// One block is followed through its life: refused creations, the size word, bounds and access
// checks from both sides, then removal. The steps share one name, so their order matters: the
// second creation has to come before the creator closes, and the last reopening after it.
TEST(ExchangeObject, CreateOpenAndClose) {
    const XString name = freshName("plain");
    ExchangeObject creator;
    EXPECT_FALSE(creator.create(name, 8, false, false)); // neither access
    EXPECT_FALSE(creator.create(name, 0, true, true));
    ASSERT_TRUE(creator.create(name, 8, false, true));
    EXPECT_EQ(creator.payloadSize(), 8u);
    // The payload size 8 as a 32-bit word is 08 00 00 00 in memory. The word counts the payload
    // alone, not its own four bytes.
    const uint8_t word[4] = {8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(creator.view(), word, 4), 0); // the size word, little-endian
    ASSERT_TRUE(creator.writePayload(0, "abcdefgh", 8));
    // Offset 4 plus 8 bytes would end at 12, past the 8-byte payload.
    EXPECT_FALSE(creator.writePayload(4, "abcdefgh", 8)); // beyond the payload

    ExchangeObject reader;
    ASSERT_TRUE(reader.open(name, true, false));
    EXPECT_EQ(reader.payloadSize(), 8u);
    EXPECT_FALSE(reader.isWritable());
    // One byte at offset 0 fits, so the refusal can come from the missing write access alone.
    EXPECT_FALSE(reader.writePayload(0, "x", 1));
    // The ninth byte stays zero and ends the eight bytes read, which the string comparison below
    // needs.
    char text[9] = {};
    ASSERT_TRUE(reader.readPayload(0, text, 8));
    EXPECT_STREQ(text, "abcdefgh");
    // Reading 8 bytes from offset 1 would end at 9, one past the payload.
    EXPECT_FALSE(reader.readPayload(1, text, 8));
    reader.close();
    EXPECT_FALSE(reader.isOpen());

    // The same name cannot be made twice while the first lives; the creator's close removes it.
    ExchangeObject twin;
    // The reader has closed by now, so this also shows that a reader's close leaves the name in
    // place.
    EXPECT_FALSE(twin.create(name, 8, true, true));
    creator.close();
    EXPECT_FALSE(reader.open(name, true, false));
    EXPECT_FALSE(reader.open(freshName("never-made"), true, false));
}

// A block whose size word is 0, or larger than the block, is treated as absent.
TEST(ExchangeObject, SizeWordsThatDescribeNoPayloadAreAbsent) {
    // With an 8-byte payload, 9 is the smallest word that is too large. 0xFFFFFFFF guards the
    // bounds sum: adding the word's own 4 bytes in 32 bits would wrap to 3 and look small enough.
    for (uint32_t word : {0u, 9u, 0xFFFFFFFFu}) {
        const XString name = freshName("word");
        ExchangeObject creator;
        ASSERT_TRUE(creator.create(name, 8, true, true));
        // Creation writes a valid word, so the bad one is put over it through the mapped bytes.
        std::memcpy(creator.view(), &word, 4);
        ExchangeObject reader;
        EXPECT_FALSE(reader.open(name, true, false)) << word;
    }
}

// Session names carry the session id; the system's name of a block carries the user.
TEST(ExchangeObject, NamesAreSessionAndUserBound) {
    // The id is written as eight lowercase hexadecimal digits with leading zeros, so 0x1a2b
    // becomes 00001a2b.
    EXPECT_EQ(sessionName(0x1a2b, purpose::imgIn).toStdString(), "Lumiderma_00001a2b_img_in");
    EXPECT_NE(sessionName(1, purpose::imgIn).toStdString(), sessionName(2, purpose::imgIn).toStdString());
    EXPECT_EQ(helperMutexName(4242).toStdString(), "Lumiderma_helper_5.8_4242");
    const std::string system = XIPCData::systemNameFor(sessionName(7, purpose::imgOut));
    EXPECT_NE(system.find("." + std::to_string(::geteuid()) + ".Lumiderma_00000007_img_out"),
              std::string::npos)
        << system;
}

// Each row builds a block by hand and opens it as an image, then gives the same numbers to
// createImage. A three-pixel RGB row of 8-bit samples needs 3 * 3 * 1 = 9 bytes; the padded grey
// row needs 3 * 1 * 2 = 6 and has 8. The rows for 4 channels and 4 bytes carry matching row sizes
// (12 and 36), so the refusal rests on the channel or sample size itself.
TEST(ExchangeImage, ReaderAcceptsOnlyConsistentHeaders) {
    struct Case {
        const char* what;
        int32_t width, height, channels, bytes, rowBytes;
        int payloadDelta;
        bool accepted;
    } cases[] = {
        {"rgb 8", 3, 2, 3, 1, 9, 0, true},
        {"grey 16 padded", 3, 2, 1, 2, 8, 0, true},
        {"two channels", 3, 2, 2, 1, 6, 0, true},
        {"payload one longer", 3, 2, 3, 1, 9, 1, false},
        {"payload one shorter", 3, 2, 3, 1, 9, -1, false},
        {"channels 0", 3, 2, 0, 1, 9, 0, false},
        {"channels 4", 3, 2, 4, 1, 12, 0, false},
        {"bytes 4", 3, 2, 3, 4, 36, 0, false},
        {"row bytes too small", 3, 2, 3, 1, 8, 0, false},
        {"width 0", 0, 2, 3, 1, 9, 0, false},
        {"negative height", 3, -2, 3, 1, 9, 0, false},
        {"negative row bytes", 3, 2, 3, 1, -9, 0, false},
    };
    for (const Case& c : cases) {
        const XString name = freshName("image");
        // Signed 64-bit arithmetic keeps negative heights and strides negative, so that the lower
        // limit on the next line can catch them.
        const int64_t rows = int64_t(c.height) * c.rowBytes;
        // The payload is the 20-byte header plus the rows: 20 + 2 * 9 = 38 for the first case. A
        // height of -2 gives 20 - 18 = 2, which is raised to 21 so that a block with room for the
        // header still exists and the reader gets to judge the fields.
        const uint64_t payload = uint64_t(std::max<int64_t>(20 + rows + c.payloadDelta, 21));
        ExchangeImage creator;
        // This create takes a bare payload size and knows nothing of image fields, which lets the
        // test store headers that createImage would refuse.
        ASSERT_TRUE(creator.create(name, payload, true, true)) << c.what;
        writeHeader(creator, {c.width, c.height, c.channels, c.bytes, c.rowBytes});
        ExchangeImage reader;
        EXPECT_EQ(reader.open(name, true, false), c.accepted) << c.what;
        EXPECT_EQ(reader.isOpen(), c.accepted) << c.what; // a refused block is closed
        ExchangeImage viaCreate;
        EXPECT_EQ(viaCreate.createImage(freshName("image"), c.width, c.height, c.channels, c.bytes,
                                        c.rowBytes, nullptr),
                  c.accepted || c.payloadDelta != 0) // a creator always writes the matching payload
            << c.what;
    }
}

TEST(ExchangeImage, CreatedImageAndChannelSwap) {
    // Two rows of two RGB pixels: six sample bytes and two padding bytes make the stride of 8.
    const std::vector<uint8_t> rgb8 = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    ExchangeImage block;
    ASSERT_TRUE(block.createImage(freshName("swap8"), 2, 2, 3, 1, 8, rgb8.data()));
    ExchangeImage reader;
    ASSERT_TRUE(reader.open(block.name(), true, false));
    EXPECT_EQ(reader.width(), 2);
    EXPECT_EQ(reader.rowBytes(), 8);
    // The swap works in place, so a block opened without write access has to be refused.
    EXPECT_FALSE(swapRedBlue(reader)); // read-only
    ASSERT_TRUE(swapRedBlue(block));
    // Bytes 0 and 2 of each pixel change places, while the padding at the row ends stays where it
    // was.
    const std::vector<uint8_t> bgr8 = {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(block.rows(), block.rows() + 16), bgr8);

    // The two bytes of each sample differ, so a swap that moved single bytes instead of whole
    // 16-bit samples would show.
    const uint16_t rgb16[3] = {0x0102, 0x0304, 0x0506};
    ExchangeImage wide;
    ASSERT_TRUE(
        wide.createImage(freshName("swap16"), 1, 1, 3, 2, 6, reinterpret_cast<const uint8_t*>(rgb16)));
    ASSERT_TRUE(swapRedBlue(wide));
    uint16_t out[3];
    // The rows are raw bytes; copying them out avoids reading them through a pointer of another
    // type.
    std::memcpy(out, wide.rows(), 6);
    EXPECT_EQ(out[0], 0x0506);
    EXPECT_EQ(out[1], 0x0304);
    EXPECT_EQ(out[2], 0x0102);

    // A single channel has no red and blue to exchange, and the swap reports that as false.
    // Callers that also handle grey images must not take this for a failed run.
    ExchangeImage grey;
    ASSERT_TRUE(grey.createImage(freshName("grey"), 1, 1, 1, 1, 1, nullptr));
    EXPECT_FALSE(swapRedBlue(grey));
}

// A mask block holds x, y, width, height and stride, then the rows if there are any. The test
// checks both forms, with rows and as a bare rectangle, and then headers a reader must refuse.
TEST(ExchangeMask, CreateAndReaderRules) {
    const uint8_t rows[2 * 4] = {1, 2, 3, 0, 4, 5, 6, 0};
    ExchangeMask withRows;
    EXPECT_FALSE(withRows.create(freshName("mask"), false, true, 0, 0, 3, 2, 2, rows)); // stride < width
    EXPECT_FALSE(withRows.create(freshName("mask"), false, true, 0, 0, 0, 2, 4, rows));
    // The same object succeeds after two refusals, so a failed create leaves it usable.
    ASSERT_TRUE(withRows.create(freshName("mask"), false, true, 5, 6, 3, 2, 4, rows));
    ExchangeMask reader;
    ASSERT_TRUE(reader.open(withRows.name(), true, false));
    // 20 header bytes plus 2 rows of stride 4 make 28.
    EXPECT_EQ(reader.payloadSize(), 28u);
    EXPECT_EQ(reader.x(), 5);
    EXPECT_EQ(reader.y(), 6);
    EXPECT_EQ(reader.stride(), 4);
    // Index 4 is the first sample of the second row, because the rows keep their padding byte.
    EXPECT_EQ(reader.rows()[4], 4);

    ExchangeMask rectangle;
    // Stride 0 without rows stands for a plain rectangle: the payload is the header's 20 bytes and
    // rows() is null. A negative position is allowed, since clipping is left to whoever uses the
    // mask.
    ASSERT_TRUE(rectangle.create(freshName("rect"), false, true, -2, 1, 10, 20, 0, nullptr));
    // The reader is still open on the first mask; opening it again replaces that block.
    ASSERT_TRUE(reader.open(rectangle.name(), true, false));
    EXPECT_EQ(reader.payloadSize(), 20u);
    EXPECT_EQ(reader.rows(), nullptr);
    EXPECT_EQ(reader.x(), -2);

    // The fields are x, y, width, height and stride. In the first row the payload fits its stride
    // (20 + 2 * 3 = 26), so the stride below the width is the one error; in the second the payload
    // should be 28.
    struct Case {
        const char* what;
        int32_t fields[5];
        uint32_t payload;
    } refused[] = {
        {"stride below width", {0, 0, 4, 2, 3}, 26},
        {"payload mismatch", {0, 0, 3, 2, 4}, 27},
        {"height 0", {0, 0, 3, 0, 4}, 20},
        {"negative stride", {0, 0, 3, 2, -4}, 20},
    };
    for (const Case& c : refused) {
        ExchangeMask raw;
        // The qualified call reaches the base class's create, which takes a payload size, instead
        // of the mask's own create, which checks the fields.
        ASSERT_TRUE(raw.ExchangeObject::create(freshName("raw"), c.payload, true, true)) << c.what;
        writeHeader(raw, c.fields);
        EXPECT_FALSE(reader.open(raw.name(), true, false)) << c.what;
    }
}

TEST(ExchangeRecords, OptionsAndResult) {
    const uint32_t id = exchangetest::freshSessionId();
    ExchangeObject options;
    ASSERT_TRUE(options.create(freshName("opt"), 3, true, true));
    // Starting from ones proves that the read overwrites all three options with the defaults of an
    // untouched block.
    FilterOptions read{1, 1, 1};
    ASSERT_TRUE(readOptions(options, read));
    EXPECT_EQ(read, FilterOptions{});
    ASSERT_TRUE(writeOptions(options, {1, 0, 1}));
    ASSERT_TRUE(readOptions(options, read));
    EXPECT_EQ(read, (FilterOptions{1, 0, 1}));
    ExchangeObject tooSmall;
    // The options take one byte each, so two bytes cannot hold the three of them.
    ASSERT_TRUE(tooSmall.create(freshName("opt2"), 2, true, true));
    EXPECT_FALSE(readOptions(tooSmall, read));

    // The writer finds the block by session id alone, so without the block there is nowhere to put
    // the code.
    EXPECT_FALSE(writeSessionResult(id, 0)); // no block yet
    ExchangeObject result;
    ASSERT_TRUE(createResultBlock(result, id));
    uint16_t code = 1;
    // A block that exists but was not written to must not pass for a result.
    EXPECT_FALSE(readResult(result, code)); // nothing written
    ASSERT_TRUE(writeSessionResult(id, kResultCancelled));
    ASSERT_TRUE(readResult(result, code));
    EXPECT_EQ(code, kResultCancelled);
}
