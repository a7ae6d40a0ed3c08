// The session's command line both ways, the result codes across an exit status, and the editor's
// reading of the mask blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange_test_util.h"
#include "psexchange/PSSessionMasks.h"

using namespace NS_PSFILTER;
using exchangetest::freshName;

// The session word is mode, version, id and window, joined by bars. The id has eight hexadecimal
// digits with leading zeros, the window is hexadecimal without padding. The single-line form
// quotes the program path; the argument form leaves it bare, as no shell has to split it.
TEST(SessionCommandLine, FormatAndArguments) {
    EXPECT_EQ(formatSessionCommandLine("/opt/lm/Lumiderma", "pn", 0x1f, 0xa0000c),
              "\"/opt/lm/Lumiderma\" pn|5.8|0000001f|a0000c");
    const std::vector<std::string> args = makeSessionArguments("/opt/lm/Lumiderma", "ps", 0xdeadbeef, 1);
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "/opt/lm/Lumiderma");
    EXPECT_EQ(args[1], "ps|5.8|deadbeef|1");
    // The path alone already uses up the whole limit, so no arguments come back rather than a cut
    // line.
    EXPECT_TRUE(makeSessionArguments(std::string(kMaxCommandLine, 'p'), "pn", 1, 1).empty());
}

TEST(SessionCommandLine, OnlyThePluginsExactWordIsASession) {
    // This check looks at the shape of the word, not its meaning: two lowercase letters, a version
    // that is not empty, an eight-digit hexadecimal id and a window, with nothing but blanks
    // around them. An ordinary file name with a bar in it must fall through to normal opening.
    const struct {
        const char* line;
        bool session;
    } cases[] = {
        {"pn|5.8|0000001f|a0000c", true},
        {"  ps|5.8|deadbeef|1 ", true},
        {"px|5.9|00000001|1", true}, // the plug-in's form: the parse refuses its mode and version
        {"photo.jpg", false},
        {"my|photo.jpg", false},
        {"pn|5.8|00000001", false},   // no window
        {"pn|5.8|0000001g|1", false}, // id not hexadecimal
        {"pn|5.8|001|1", false},      // id not 8 digits
        {"pn|5.8|00000001|1f extra", false},
        {"a.jpg pn|5.8|00000001|1", false},
        {"Pn|5.8|00000001|1", false},
        {"pn||00000001|1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSessionCommandLine(c.line), c.session) << c.line;
    // A word built by makeSessionArguments has to pass, or a session started by the plug-in would
    // be taken for a file name.
    EXPECT_TRUE(isSessionCommandLine(makeSessionArguments("/opt/lm/Lumiderma", "pn", 0xabcdef, 0x400123)[1]));
}

// The parse runs from left to right through mode, version, id and window, and stops at the first
// part that fails. It is looser than isSessionCommandLine: it skips a quoted program path, and
// accepts "1f extra" as window 0x1f, which the other check refuses.
TEST(SessionCommandLine, ParseTable) {
    struct Case {
        const char* line;
        bool silentSupported;
        uint16_t code;
        SessionMode mode;
        uint32_t id, window;
    } cases[] = {
        {"\"/x/Lumiderma\" photo.jpg", true, 0, kModeNone, 0, 0},
        {"\"/x/Lumiderma\" pn|5.8|0000001f|a0000c", true, 0, kModeInteractive, 0x1f, 0xa0000c},
        {"ps|5.8|0000001f|1", true, 0, kModeSilent, 0x1f, 1},
        {"ps|5.8|0000001f|1", false, 0, kModeInteractive, 0x1f, 1}, // silent switched off
        {"pa|5.8|00000001|ABC", true, 0, kModeAbout, 1, 0xabc},
        {"px|5.8|00000001|1", true, 104, kModeNone, 0, 0},         // unknown mode
        {"p|5.8|00000001|1", true, 104, kModeNone, 0, 0},          // no two letters before "|"
        {"pn|5.9|00000001|1", true, 109, kModeInteractive, 0, 0},  // another version
        {"pn|5.80|00000001|1", true, 109, kModeInteractive, 0, 0}, // longer token
        {"pn|5.8", true, 104, kModeInteractive, 0, 0},             // no id
        {"pn|5.8|0000001g|1", true, 104, kModeInteractive, 0, 0},  // id not ending at "|"
        {"pn|5.8||1", true, 104, kModeInteractive, 0, 0},          // empty id
        {"pn|5.8|100000000|1", true, 104, kModeInteractive, 0, 0}, // id beyond 32 bits
        {"pn|5.8|00000001", true, 104, kModeInteractive, 1, 0},    // no window
        {"pn|5.8|00000001|0", true, 104, kModeInteractive, 1, 0},  // window 0
        {"pn|5.8|00000001|zz", true, 104, kModeInteractive, 1, 0}, // window not a number
        {"pn|5.8|00000001|1f extra", true, 0, kModeInteractive, 1, 0x1f},
    };
    for (const Case& c : cases) {
        // A new result for each line keeps values of an earlier case from satisfying this one.
        SessionCommandLine out;
        EXPECT_EQ(parseSessionCommandLine(c.line, kVersionToken, c.silentSupported, out), c.code) << c.line;
        // The mode is compared after failures as well: once the letters are known it stays set, so
        // a line with version 5.9 yields code 109 together with the interactive mode.
        EXPECT_EQ(out.mode, c.mode) << c.line;
        // The id and window of a failing row are not compared; the values in the table for those
        // rows have no effect.
        if (c.code == 0) {
            EXPECT_EQ(out.sessionId, c.id) << c.line;
            EXPECT_EQ(out.hostWindow, c.window) << c.line;
        }
    }
    // What the plug-in writes, the editor reads.
    SessionCommandLine back;
    const std::vector<std::string> args = makeSessionArguments("/p/Lumiderma", "pn", 0x00abcdef, 0x400123);
    ASSERT_EQ(parseSessionCommandLine(args[1], kVersionToken, true, back), 0);
    EXPECT_EQ(back.sessionId, 0x00abcdefu);
    EXPECT_EQ(back.hostWindow, 0x400123u);
}

TEST(SessionResults, ExitStatusRoundTripAndTexts) {
    // A process's exit status keeps eight bits, so the two functions must be inverses within that
    // range for the codes a session can end with.
    for (uint16_t code :
         {uint16_t(0), uint16_t(kResultCancelled), uint16_t(100), uint16_t(104), uint16_t(109)})
        EXPECT_EQ(resultFromExit(true, sessionExitStatus(code)), code) << code;
    // With false as the first argument the number is not an exit status, so it must not be read as
    // a result code.
    EXPECT_EQ(resultFromExit(false, 11), kResultUnknown); // ended by a signal
    EXPECT_EQ(std::u16string(resultDictionaryKey(103)), u"IDS_PLUGIN_ERROR_NOT_SUPPORT_COLOR_MODE");
    // Codes without a text of their own give a null key, so callers have to test for it before
    // making a string.
    EXPECT_EQ(resultDictionaryKey(102), nullptr);
    EXPECT_EQ(resultDictionaryKey(110), nullptr);
    EXPECT_STREQ(modeLetters(kModeSilent), "ps");
    EXPECT_EQ(modeLetters(kModeNone), nullptr);
}

TEST(SessionMasks, Transparency) {
    // 8-bit rows (stride below two bytes per pixel) are copied; 16-bit host samples are scaled.
    const uint8_t rows8[2 * 3] = {0, 128, 255, 1, 2, 3};
    ExchangeMask eight;
    // Three pixels per row with a stride of 3 is below 2 * 3 = 6, which marks the samples as
    // 8-bit.
    ASSERT_TRUE(eight.create(freshName("t8"), true, true, 0, 0, 3, 2, 3, rows8));
    CImageDataInfo mask;
    ASSERT_TRUE(takeTransparencyMask(eight, 3, 2, mask));
    EXPECT_EQ(mask.channelCount(), 1u);
    // The arguments are x, then y: (1, 0) is the second byte of the block, and (2, 1) is index 1 *
    // 3 + 2 = 5.
    EXPECT_EQ(mask.image().pixelAddress(1, 0)[0], 128);
    EXPECT_EQ(mask.image().pixelAddress(2, 1)[0], 3);

    // The host's 16-bit range ends at 32768, not 65535. Scaling by 255 / 32768 gives 255, about
    // 253.996 and about 1.992; the results 254 and 2 show rounding to the nearest value, where
    // truncation would give 253 and 1.
    const uint16_t rows16[3] = {32768, 32639, 256};
    ExchangeMask sixteen;
    ASSERT_TRUE(sixteen.create(freshName("t16"), true, true, 0, 0, 3, 1, 6,
                               reinterpret_cast<const uint8_t*>(rows16)));
    // The target still holds the 3 x 2 mask from above and is replaced by the 3 x 1 one.
    ASSERT_TRUE(takeTransparencyMask(sixteen, 3, 1, mask));
    EXPECT_EQ(mask.image().pixelAddress(0, 0)[0], 255);
    EXPECT_EQ(mask.image().pixelAddress(1, 0)[0], 254);
    EXPECT_EQ(mask.image().pixelAddress(2, 0)[0], 2);

    // Not at the origin, or not of the input's size: ignored.
    ExchangeMask moved;
    ASSERT_TRUE(moved.create(freshName("tm"), true, true, 1, 0, 3, 2, 3, rows8));
    CImageDataInfo untouched;
    EXPECT_FALSE(takeTransparencyMask(moved, 3, 2, untouched));
    // The block is 3 x 2 and sits at the origin, so the width of 4 asked for is what refuses it.
    EXPECT_FALSE(takeTransparencyMask(eight, 4, 2, untouched));
    EXPECT_FALSE(untouched.hasImage());
}

TEST(SessionMasks, SelectionClippedToTheImage) {
    // A 4 x 2 mask at (-1, 1) over a 3 x 2 image: its part from x 0 to 3 (block columns 1..3) of row 0.
    const uint8_t rows[2 * 4] = {10, 255, 0, 51, 20, 30, 40, 50};
    ExchangeMask block;
    ASSERT_TRUE(block.create(freshName("sel"), true, true, -1, 1, 4, 2, 4, rows));
    CSelectedRegion region;
    ASSERT_TRUE(takeSelectionMask(block, 3, 2, region));
    EXPECT_EQ(region.left(), 0);
    EXPECT_EQ(region.top(), 1);
    EXPECT_EQ(region.mask().width(), 3);
    EXPECT_EQ(region.mask().height(), 1);
    // Selection samples are widened from 8 to 16 bits, so the stored pixels are read as uint16_t.
    const auto* m = reinterpret_cast<const uint16_t*>(region.mask().image().pixelAddress(0, 0));
    EXPECT_EQ(m[0], 65535);
    EXPECT_EQ(m[1], 0);
    // 51 * 65535 / 255 is exactly 13107; the added 127 is the rounding term and changes nothing
    // here.
    EXPECT_EQ(m[2], (51u * 65535 + 127) / 255);

    ExchangeMask rectangle;
    // A 5 x 5 rectangle at (1, 0) over a 3 x 2 image keeps columns 1 and 2 and both rows. The
    // expected rectangle is x, y, width, height. Without rows, the selected pixels get the full
    // value 65535.
    ASSERT_TRUE(rectangle.create(freshName("selr"), true, true, 1, 0, 5, 5, 0, nullptr));
    ASSERT_TRUE(takeSelectionMask(rectangle, 3, 2, region));
    EXPECT_EQ(region.rect(), (__XRectI{1, 0, 2, 2}));
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(region.mask().image().pixelAddress(1, 1))[0], 65535);

    ExchangeMask outside;
    // The image's columns are 0 to 2, so a mask starting at x = 3 touches its edge without
    // overlapping.
    ASSERT_TRUE(outside.create(freshName("selo"), true, true, 3, 0, 2, 2, 0, nullptr));
    CSelectedRegion untouched;
    EXPECT_FALSE(takeSelectionMask(outside, 3, 2, untouched));
    EXPECT_FALSE(takeSelectionMask(block, 0, 0, untouched));
    EXPECT_FALSE(untouched.mask().hasImage());
}
