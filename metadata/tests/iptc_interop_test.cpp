// IPTC datasets and the small TIFF-block readers against broken input.

#include <gtest/gtest.h>

#include <cstring>

#include "metadata/iptc/IptcRecords.h"
#include "metadata/reading/MetadataReading.h"

using namespace ImageFile;

TEST(IptcRecords, RoundTripAndBrokenBlocks) {
    // Dataset 1:90 holds the escape sequence that announces UTF-8, which the later check relies
    // on. The 40000 bytes exceed 32767, the most a plain two-byte length can state, and so force
    // the extended form.
    std::vector<IptcDataset> sets{{1, 90, "\x1B%G"}, {2, 25, "k\xC3\xA4"}, {2, 120, std::string(40000, 'x')}};
    std::vector<uint8_t> block = BuildIptcBlock(sets);
    auto back = ParseIptcBlock(block.data(), block.size());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].value.size(), 40000u) << "extended length";
    EXPECT_TRUE(IptcIsUtf8(back));
    EXPECT_EQ(IptcText(back[1].value, true), u"k\u00E4");
    EXPECT_EQ(IptcText("\xE4", false), u"\u00E4") << "not UTF-8: Latin-1";
    EXPECT_STREQ(IptcDatasetName(2, 25), "Keywords");
    EXPECT_STREQ(IptcDatasetName(2, 200), "");

    // Each broken form stops the reading at the fault and keeps what came before.
    std::vector<uint8_t> truncated(block.begin(), block.begin() + 12);
    // The first dataset takes 5 header bytes and 3 of value, 8 in all. The cut at 12 leaves 4
    // bytes of the next header, so one dataset remains.
    EXPECT_EQ(ParseIptcBlock(truncated.data(), truncated.size()).size(), 1u);
    // Four length bytes claim 0xFFFFFFFF bytes of value where a single one follows.
    std::vector<uint8_t> hugeExtended{0x1C, 2, 25, 0x80, 4, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    EXPECT_TRUE(ParseIptcBlock(hugeExtended.data(), hugeExtended.size()).empty());
    // Nine length bytes are announced but only two are present.
    std::vector<uint8_t> badLengthBytes{0x1C, 2, 25, 0x80, 9, 1, 2};
    EXPECT_TRUE(ParseIptcBlock(badLengthBytes.data(), badLengthBytes.size()).empty());
    EXPECT_TRUE(ParseIptcBlock(nullptr, 10).empty());
}

namespace {
// Writes the low byte first; the caller must keep `at + 1` inside the buffer.
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
// A little-endian block: IFD0 at 8 with the EXIF pointer, EXIF at 26 with the interop pointer, interop at
// 44 with tag 1 = "R03".
std::vector<uint8_t> interopBlock() {
    // A directory with one entry takes 2 + 12 + 4 = 18 bytes, hence the starts at 8, 26 and 44.
    // The zero fill also serves as the "no next directory" offsets.
    std::vector<uint8_t> b(70, 0);
    b[0] = b[1] = 'I';
    put16(b, 2, 42);
    put32(b, 4, 8);
    put16(b, 8, 1);
    put16(b, 10, 34665);
    put16(b, 12, 4);
    put32(b, 14, 1);
    put32(b, 18, 26);
    put16(b, 26, 1);
    put16(b, 28, 40965);
    put16(b, 30, 4);
    put32(b, 32, 1);
    put32(b, 36, 44);
    put16(b, 44, 1);
    put16(b, 46, 1);
    put16(b, 48, 2);
    put32(b, 50, 4);
    // Three letters and the terminator make 4 bytes, which fit in the entry's value field, so the
    // text stands there directly instead of behind an offset.
    memcpy(&b[54], "R03", 4);
    return b;
}
} // namespace

TEST(MetadataReading, InteropIndexFromACheckedBlock) {
    std::vector<uint8_t> b = interopBlock();
    EXPECT_EQ(ReadInteropIndex(b.data(), b.size()), "R03");
    // The cuts fall before and inside the 8-byte header, inside the first entry (10 to 22), right
    // after the EXIF entry so that its target 44 lies outside, and inside the text at 54 to 58.
    for (size_t cut : {size_t(0), size_t(7), size_t(20), size_t(40), size_t(56)}) {
        std::vector<uint8_t> shorter(b.begin(), b.begin() + cut);
        EXPECT_EQ(ReadInteropIndex(shorter.data(), shorter.size()), "") << cut;
    }
    std::vector<uint8_t> wild = b;
    // Adding a directory's size to this offset would wrap around in 32 bits, so the bounds check
    // must not be fooled by a small sum.
    put32(wild, 36, 0xFFFFFFF0); // interop pointer far outside the block
    EXPECT_EQ(ReadInteropIndex(wild.data(), wild.size()), "");
    // The index decides only when the EXIF value is 0xFFFF (uncalibrated); a plain 1 wins over
    // "R03".
    EXPECT_TRUE(ColorSpaceFromExif(0xFFFF, "R03").isEqual(XColorSpace::builtIn(1)));
    EXPECT_TRUE(ColorSpaceFromExif(2, "").isEqual(XColorSpace::builtIn(1)));
    EXPECT_TRUE(ColorSpaceFromExif(0xFFFF, "R98").isEqual(XColorSpace::builtIn(0)));
    EXPECT_TRUE(ColorSpaceFromExif(1, "R03").isEqual(XColorSpace::builtIn(0)));
    EXPECT_EQ(ReadXmpPacket(b.data(), b.size()), "");
}
