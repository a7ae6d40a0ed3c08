/*
 * Checks the packed pixel format word from two sides: which words the validity check accepts, and
 * which words the builder makes from bytes per channel, a channel count and a colour order. The
 * sides meet where each built word of the table is also put through the validity check. Requests
 * the builder cannot serve must throw, with the name of the offending argument as the exception's
 * text.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/model/XPixelFormat.h"

namespace {

// From the low end a word holds a byte of bits per channel, a byte of channel count, then four
// bits of role per channel, first channel lowest. So 0x4210308 is 8 bits, 3 channels, roles 1, 2,
// 4 for red, green, blue, and 0x1240308 stores them as 4, 2, 1.
struct ValidityCase {
    __XPixelFormat word;
    bool valid;
    const char* why;
};

TEST(PixelFormat, ValidityTable) {
    const ValidityCase cases[] = {
        {0x80108, true, "8-bit mask"},
        {0x80110, true, "16-bit mask"},
        {0x80120, true, "float mask"},
        {0x80140, true, "double mask"},
        {0x70108, true, "8-bit grey"},
        {0x4210308, true, "RGB 8"},
        {0x1240308, true, "BGR 8"},
        {0x84210408, true, "RGBA 8"},
        {0x81240408, true, "BGRA 8"},
        {0x4210310, true, "RGB 16"},
        {0x84210420, true, "RGBA float"},
        {0x80208, false, "role 8 alone needs exactly one channel"},
        {0xFFFF0008, true, "count 0 is valid whatever the roles"},
        {0x00000008, true, "count 0, no roles"},
        {0x00000108, true, "one channel, no roles"},
        {0x82480408, false, "alpha, blue, green, alpha: two alphas"},
        {0x90108, false, "role 9 mixes alpha with red"},
        {0x84210308, true, "RGB with alpha beyond the count"},
        {0x80118, false, "3 bytes per channel"},
        {0x80101, false, "low bits set"},
        {0x80100, false, "0 bytes per channel"},
        {0x80500 | 0x08, false, "five channels"},
        {0x110208, false, "two red channels"},
        {0x130208, false, "red and red+green: both class red"},
        {0x4010308, true, "a channel without a role is skipped"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPixelFormatValid(c.word), c.valid) << std::hex << c.word << " " << c.why;
}

TEST(PixelFormat, MakeTable) {
    struct Case {
        uint32_t bpc, channels;
        bool bgr;
        __XPixelFormat word;
    };
    // The bgr flag changes the word only for 1 or 2 byte samples with three or four channels;
    // float requests with it set still give the RGB and RGBA words.
    const Case cases[] = {
        {1, 1, false, 0x80108},   {2, 1, true, 0x80110},     {4, 1, false, 0x80120},
        {1, 3, false, 0x4210308}, {1, 3, true, 0x1240308},   {2, 3, false, 0x4210310},
        {2, 3, true, 0x1240310},  {4, 3, true, 0x4210320},   {1, 4, false, 0x84210408},
        {1, 4, true, 0x81240408}, {2, 4, false, 0x84210410}, {2, 4, true, 0x81240410},
        {4, 4, true, 0x84210420},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makePixelFormat(c.bpc, c.channels, c.bgr), c.word)
            << c.bpc << " " << c.channels << " " << c.bgr;
        EXPECT_TRUE(isPixelFormatValid(c.word));
    }
}

TEST(PixelFormat, MakeRefusesWithNamedArgument) {
    // Returns std::string so that the text is copied out while the exception still exists; a plain
    // pointer from what() would dangle once the handler ends.
    auto message = [](uint32_t bpc, uint32_t channels) -> std::string {
        try {
            makePixelFormat(bpc, channels, false);
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no throw";
    };
    EXPECT_EQ(message(2, 5), "channels");
    EXPECT_EQ(message(3, 5), "bpc"); // depth is checked first
    // Eight bytes per channel is refused here although 0x80140, the double mask, is a valid word.
    EXPECT_EQ(message(8, 1), "bpc");
    EXPECT_EQ(message(1, 2), "channels");
}

} // namespace
