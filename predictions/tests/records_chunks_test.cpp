/*
 * Checks the byte layout of the prediction chunks, their round trip and the refusal of damaged
 * input. The helpers build results with recognisable values and read fields back at fixed offsets,
 * so a change in field order or size shows up as a failed offset rather than only as a failed
 * round trip. Offsets count from the start of the outermost chunk, whose header takes 16 bytes:
 * tag at 0, version at 4, total length at 8.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/model/XImage.h"
#include "predictions/PredictChunks.h"

using namespace Sibyls;

namespace {

// Copying avoids unaligned access: fields lie at offsets such as 17 and 25, where an 8-byte value
// may not be read through a cast pointer.
template <typename T> T readAt(const std::vector<uint8_t>& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string tagAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), 4);
}

// The source region and size are set on purpose although there is no mask, so that a test can see
// them dropped.
PredictResult boxResult(int64_t classId, double score, double x) {
    auto body = std::make_shared<__PredictResultObj>();
    body->classId = classId;
    body->score = score;
    body->x = x;
    body->y = 0.25;
    body->width = 0.5;
    body->height = 0.125;
    body->sourceRegion = {1, 2, 3, 4}; // travels only with a mask
    body->sourceSize = {5, 6};
    return PredictResult(std::move(body));
}

// The first and the last sample of the 7 x 5 mask differ from the fill, so a shifted row or a cut
// end would be noticed. `firstSample` also tells several masks apart.
PredictResult maskedResult(int64_t classId, uint16_t firstSample) {
    XImage image = makeFilledImage16({7, 5}, 1000);
    *reinterpret_cast<uint16_t*>(image.pixelAddress(0, 0)) = firstSample;
    *reinterpret_cast<uint16_t*>(image.pixelAddress(6, 4)) = 65535;
    auto body = std::make_shared<__PredictResultObj>();
    body->classId = classId;
    body->score = 0.75;
    body->x = 1;
    body->y = 2;
    body->width = 3;
    body->height = 2;
    body->mask = XImageView(image, __XRectI{0, 0, 7, 5});
    body->sourceRegion = {10, 20, 70, 50};
    body->sourceSize = {640, 480};
    return PredictResult(std::move(body));
}

std::vector<uint8_t> chunkOf(IXSerializable& record) {
    auto bytes = writeChunk(record);
    EXPECT_TRUE(bytes.has_value());
    // A failed write is reported above and yields an empty vector, so callers should check the
    // size before reading at offsets.
    return bytes.value_or(std::vector<uint8_t>());
}

} // namespace

TEST(PredictChunks, EmptyRecordSizes) {
    PredictResult empty;
    PredictResultChunk emptyChunk(empty);
    const auto bytes = chunkOf(emptyChunk);
    // A 16-byte header and the single "not present" byte.
    ASSERT_EQ(bytes.size(), 17u);
    EXPECT_EQ(tagAt(bytes, 0), "SBRT");
    EXPECT_EQ(readAt<uint32_t>(bytes, 4), 1u);
    EXPECT_EQ(readAt<uint64_t>(bytes, 8), 17u);
    EXPECT_EQ(bytes[16], 0);

    PREDICTED_PERSON person;
    // Eight member headers (128), five empty results (5) and three list counts (24).
    EXPECT_EQ(PredictedPersonChunk(person).minimumBodySize(), 157u);
    PREDICTED_PERSONS_DATA data;
    // A person count of 8 bytes plus two empty lists of 16 + 8 each; the outer header brings the
    // whole chunk to 72.
    EXPECT_EQ(PredictedPersonsDataChunk(data).minimumBodySize(), 56u);
    const auto aspd = writePredictionsChunk(data);
    ASSERT_TRUE(aspd.has_value());
    ASSERT_EQ(aspd->size(), 72u);
    EXPECT_EQ(tagAt(*aspd, 0), "ASPD");
    // The first list follows the outer header and the person count, 16 + 8 = 24; the second comes
    // 24 bytes later.
    EXPECT_EQ(tagAt(*aspd, 24), "SBRS");
    EXPECT_EQ(tagAt(*aspd, 48), "SBRS");
}

TEST(PredictChunks, ResultLayoutWithAndWithoutMask) {
    PredictResult plain = boxResult(3, 0.5, 0.125);
    PredictResultChunk plainChunk(plain);
    auto bytes = chunkOf(plainChunk);
    ASSERT_EQ(bytes.size(), 16u + 50u);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(readAt<int64_t>(bytes, 17), 3);
    EXPECT_EQ(readAt<double>(bytes, 25), 0.5);
    EXPECT_EQ(readAt<double>(bytes, 33), 0.125);
    // The height, last of the four box values: 33 + 3 x 8 = 57.
    EXPECT_EQ(readAt<double>(bytes, 57), 0.125);
    EXPECT_EQ(bytes[65], 0);
    PredictResult back;
    PredictResultChunk backChunk(back);
    ASSERT_TRUE(readChunk(backChunk, bytes.data(), bytes.size()).has_value());
    EXPECT_EQ(back->classId, 3);
    // The values set by boxResult were not written, so the new body keeps its defaults.
    EXPECT_EQ(back->sourceRegion, __XRectI{});
    EXPECT_EQ(back->sourceSize, __XSizeI{});

    PredictResult masked = maskedResult(2, 4321);
    PredictResultChunk maskedChunk(masked);
    bytes = chunkOf(maskedChunk);
    EXPECT_EQ(bytes[65], 1);
    // The placement starts right after the mask flag at 65. Its six 8-byte values put the region's
    // height at 66 + 24 = 90, the source size at 98 and 106, and the image block at 66 + 48 = 114.
    EXPECT_EQ(readAt<int64_t>(bytes, 66), 10);
    EXPECT_EQ(readAt<int64_t>(bytes, 90), 50);
    EXPECT_EQ(readAt<int64_t>(bytes, 98), 640);
    EXPECT_EQ(readAt<int64_t>(bytes, 106), 480);
    EXPECT_EQ(tagAt(bytes, 114), "XBMP");
    EXPECT_EQ(bytes.size(), 16u + 98u + masked->mask.serializedSize(32, true));
    // The adapter that read the plain result is used again; reading replaces the body its handle
    // refers to.
    ASSERT_TRUE(readChunk(backChunk, bytes.data(), bytes.size()).has_value());
    ASSERT_EQ(back->mask.size(), (__XSizeI{7, 5}));
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(back->mask.pixelAddress(0, 0)), 4321);
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(back->mask.pixelAddress(6, 4)), 65535);
    EXPECT_EQ(back->sourceRegion, (__XRectI{10, 20, 70, 50}));
}

TEST(PredictChunks, PredictionsRoundTripByteForByte) {
    PREDICTED_PERSONS_DATA data;
    data.persons.resize(2);
    data.persons[0].detection = boxResult(0, 0.9, 0.1);
    data.persons[0].cropRegion = maskedResult(0, 1);
    // The two masks differ in their first sample (2 and 3), so the check on entry 1 below also
    // proves that the list order is kept.
    data.persons[0].pairedFeatures = {maskedResult(2, 2), maskedResult(2, 3)};
    data.persons[0].eyeBagRegions = {maskedResult(4, 4)};
    data.persons[0].singleFeature = maskedResult(3, 5);
    data.persons[0].bodyRegion = maskedResult(0, 6);
    data.persons[1].detection = boxResult(0, 0.8, 0.6);
    data.unassignedOther = {maskedResult(1, 7)};

    const auto bytes = writePredictionsChunk(data);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 16u + PredictedPersonsDataChunk(data).bodySize());
    // The second person: detection and seven empty members, the three lists as "SBRS" with count 0.
    PREDICTED_PERSONS_DATA back;
    // The returned position must be the very end of the buffer, which shows that no byte was left
    // unread.
    EXPECT_EQ(readPredictionsFromBuffer(back, bytes->data(), bytes->size()), bytes->data() + bytes->size());
    ASSERT_EQ(back.persons.size(), 2u);
    EXPECT_EQ(back.persons[0].pairedFeatures.size(), 2u);
    EXPECT_EQ(*reinterpret_cast<uint16_t*>(back.persons[0].pairedFeatures[1]->mask.pixelAddress(0, 0)), 3);
    EXPECT_TRUE(back.persons[0].excludedRegion.isEmpty());
    EXPECT_TRUE(back.persons[1].cropRegion.isEmpty());
    EXPECT_TRUE(back.persons[1].reservedResults.empty());
    EXPECT_TRUE(back.unassignedBody.empty());
    ASSERT_EQ(back.unassignedOther.size(), 1u);
    // Writing the read record again and comparing bytes covers the fields not checked one by one.
    const auto again = writePredictionsChunk(back);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *bytes);
}

TEST(PredictChunks, BrokenHeadersAndCountsAreRefused) {
    PREDICTED_PERSONS_DATA data;
    data.unassignedBody = {boxResult(0, 0.9, 0.1)};
    const std::vector<uint8_t> good = writePredictionsChunk(data).value();
    PREDICTED_PERSONS_DATA back;
    // The untouched chunk must be readable first; otherwise the refusals below would prove nothing
    // about the changed field.
    ASSERT_NE(readPredictionsFromBuffer(back, good.data(), good.size()), nullptr);

    struct Case {
        const char* what;
        // Where the value goes in the chunk and how many of its bytes are copied; a width of 4
        // leaves the neighbouring header field intact.
        size_t offset;
        uint64_t value;
        size_t width;
    };
    // With no persons the first list starts at 24, so its count lies behind its own header at 24 +
    // 16 = 40.
    const Case cases[] = {
        {"version 2", 4, 2, 4},
        {"length 15", 8, 15, 8},
        {"length past the bytes", 8, good.size() + 1, 8},
        {"person count beyond the bytes", 16, 1u << 20, 8},
        {"list count beyond the bytes", 24 + 16, uint64_t(1) << 60, 8},
        {"tag", 0, 0x54525342, 4},
    };
    for (const Case& c : cases) {
        // A new copy for every case, so exactly one field is wrong at a time.
        std::vector<uint8_t> broken = good;
        std::memcpy(broken.data() + c.offset, &c.value, c.width);
        EXPECT_EQ(readPredictionsFromBuffer(back, broken.data(), broken.size()), nullptr) << c.what;
    }
    EXPECT_EQ(readPredictionsFromBuffer(back, nullptr, good.size()), nullptr);
    EXPECT_EQ(readPredictionsFromBuffer(back, good.data(), good.size() - 1), nullptr);
    // One byte less than the 72 of the smallest possible photo chunk.
    EXPECT_EQ(readPredictionsFromBuffer(back, good.data(), 71), nullptr);
}
