/*
 * Exercises the walk over UTF-16 code points and the conversions between UTF-8, UTF-16 and UTF-32,
 * largely through tables of cases that one loop runs. The walk reports an index and a length per
 * step, and length 0 marks a surrogate without a partner. Converters return the size of their
 * output in bytes, not in units, and write either into a string or into a buffer that a callback
 * supplies for the measured size. Damaged input counts as data: bytes that are not UTF-8 survive
 * the way to UTF-16 and back, while an unpaired surrogate becomes zero in UTF-32.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/XString.h"

namespace {

// One text with the two walk flags and the steps expected for them, in the order the callback must
// see them.
struct WalkCase {
    const char* name;
    std::u16string text;
    bool reverse;
    bool skipInvalid;
    // Each step is {index of the first unit, number of units}: 1 for a plain unit, 2 for a pair, 0
    // for an unpaired surrogate. The index is the lower one even when walking backward, so the
    // pair in "a" + D83D DE00 is {1, 2} in both directions.
    std::vector<UTF16CodePoint> steps;
};

TEST(TextCodePointWalk, StepsForwardAndBackward) {
    // An unpaired surrogate still moves the walk by one unit although its length is 0: DE00
    // followed by "a" gives {0, 0} and then {1, 1}. Code that advances by the reported length
    // alone would stand still there. skipInvalid drops such steps only when reverse is set; the
    // forward case with the flag still reports {1, 0}.
    const std::vector<WalkCase> cases = {
        {"plain", u"ab", false, false, {{0, 1}, {1, 1}}},
        {"pair",
         u"a\xD83D\xDE00"
         u"b",
         false,
         false,
         {{0, 1}, {1, 2}, {3, 1}}},
        {"lone high at end", u"a\xD83D", false, false, {{0, 1}, {1, 0}}},
        {"lone high at end, skip flag ignored forward", u"a\xD83D", false, true, {{0, 1}, {1, 0}}},
        {"lone low first",
         u"\xDE00"
         u"a",
         false,
         false,
         {{0, 0}, {1, 1}}},
        {"reversed pair", u"\xDE00\xD83D", false, false, {{0, 0}, {1, 0}}},
        {"backward pair", u"a\xD83D\xDE00", true, false, {{1, 2}, {0, 1}}},
        {"backward lone low",
         u"a\xDE00"
         u"b",
         true,
         false,
         {{2, 1}, {1, 0}, {0, 1}}},
        {"backward lone low skipped",
         u"a\xDE00"
         u"b",
         true,
         true,
         {{2, 1}, {0, 1}}},
        {"backward lone high at end skipped", u"\xD83D\xDE00\xD83D", true, true, {{0, 2}}},
    };
    for (const auto& c : cases) {
        std::vector<UTF16CodePoint> seen;
        std::vector<size_t> ordinals;
        size_t n = enumerateCodePoints(c.text.data(), c.text.size(), c.reverse, c.skipInvalid,
                                       [&](size_t ordinal, UTF16CodePoint s) {
                                           ordinals.push_back(ordinal);
                                           seen.push_back(s);
                                           return true;
                                       });
        // Skipped surrogates count neither in the result nor in the ordinals. The skipped "a" DE00
        // "b" case returns 2 with ordinals 0 and 1, so an ordinal is the number of earlier calls,
        // not a position in the text.
        EXPECT_EQ(seen, c.steps) << c.name;
        EXPECT_EQ(n, c.steps.size()) << c.name;
        for (size_t i = 0; i < ordinals.size(); ++i)
            EXPECT_EQ(ordinals[i], i) << c.name;
    }
}

TEST(TextCodePointWalk, StopsAndRefusesBadArguments) {
    std::u16string text = u"abc";
    size_t calls = 0;
    // The call that returns false is counted as well: the second call yields 2 < 2, which ends the
    // walk, and the result is 2 although the text has three code points.
    EXPECT_EQ(enumerateCodePoints(text.data(), text.size(), false, false,
                                  [&](size_t, UTF16CodePoint) { return ++calls < 2; }),
              2u);
    // A null text with a nonzero length, an empty length and a null callback are all answered with
    // 0 instead of being dereferenced or called.
    EXPECT_EQ(enumerateCodePoints(nullptr, 3, false, false, [](size_t, UTF16CodePoint) { return true; }), 0u);
    EXPECT_EQ(enumerateCodePoints(text.data(), 0, false, false, [](size_t, UTF16CodePoint) { return true; }),
              0u);
    EXPECT_EQ(enumerateCodePoints(text.data(), text.size(), false, false, nullptr), 0u);

    // Units by index: "a" at 0, a pair at 1 and 2, a low surrogate without a partner at 3, "b" at
    // 4. The last argument decides whether {3, 0} is listed; without it the indices jump from 1 to
    // 4. The third argument limits the number of entries, and 0 there means no limit.
    std::u16string mixed = u"a\xD83D\xDE00\xDC00"
                           u"b";
    EXPECT_EQ(codePointsOfString(mixed.data(), mixed.size(), 0, false, true),
              (std::vector<UTF16CodePoint>{{0, 1}, {1, 2}, {3, 0}, {4, 1}}));
    EXPECT_EQ(codePointsOfString(mixed.data(), mixed.size(), 0, false, false),
              (std::vector<UTF16CodePoint>{{0, 1}, {1, 2}, {4, 1}}));
    EXPECT_EQ(codePointsOfString(mixed.data(), mixed.size(), 2, false, true),
              (std::vector<UTF16CodePoint>{{0, 1}, {1, 2}}));
    EXPECT_TRUE(codePointsOfString(nullptr, 4, 0, false, true).empty());
}

// Input bytes and the UTF-16 units they must become. The way back from these units has to
// reproduce the bytes exactly, so one row checks both directions.
struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string units;
};

// Bytes that are no UTF-8 (a file name may hold any) are kept, one unpaired surrogate U+DC00 + byte
// each, and come back as the same bytes.
TEST(TextConversion, Utf8ToUtf16KeepsMalformedBytes) {
    // A malformed sequence is kept byte by byte, not as one replacement: the overlong C0 AF
    // becomes DCC0 DCAF, and the cut-off E2 82 becomes DCE2 DC82. The lengths are given explicitly
    // for the embedded zero, since a plain literal would end at it.
    const std::vector<Utf8Case> cases = {
        {"ascii", "abc", u"abc"},
        {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E4\u20AC\xD83D\xDE00"},
        {"embedded zero", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"stray continuation byte", "a\x80z", u"a\xDC80z"},
        {"truncated sequence at end", "a\xE2\x82", u"a\xDCE2\xDC82"},
        {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
        {"Latin-1 name", "caf\xE9.jpg", u"caf\xDCE9.jpg"},
        {"invalid lead byte",
         "\xFF"
         "a",
         u"\xDCFF"
         "a"},
    };
    for (const auto& c : cases) {
        // Starts with old content to show that the conversion replaces the string and does not
        // append to it.
        std::u16string out = u"old";
        size_t bytes = cstring_to_utf16(XStringEncoding::utf8, c.bytes.data(), c.bytes.size(), out);
        EXPECT_EQ(out, c.units) << c.name;
        EXPECT_EQ(bytes, c.units.size() * 2) << c.name;
        // The OEM code page is UTF-8 on this platform.
        std::u16string oem;
        cstring_to_utf16(XStringEncoding::oemCodePage, c.bytes.data(), c.bytes.size(), oem);
        EXPECT_EQ(oem, c.units) << c.name;
        EXPECT_EQ(utf16ToUTF8(out), c.bytes) << c.name;
        EXPECT_EQ(XString::fromUTF8(c.bytes).view(), c.units) << c.name;
    }
}

// One UTF-16 text and its forms in UTF-8 and UTF-32, plus what UTF-32 gives when converted back.
// The last may differ from the start, because a lost surrogate has already become a zero unit by
// then.
struct RoundTripCase {
    const char* name;
    std::u16string units;
    std::string utf8;         // unpaired surrogates become U+FFFD, but U+DC80..U+DCFF their byte
    std::u32string utf32;     // unpaired surrogates become 0
    std::u16string fromUtf32; // surrogate code points are dropped on the way back
};

TEST(TextConversion, Utf8AndUtf32RoundTrips) {
    const std::vector<RoundTripCase> cases = {
        {"plain", u"Gr\u00FC\u00DFe",
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         U"Gr\u00FC\u00DFe", u"Gr\u00FC\u00DFe"},
        {"pair", u"x\xD83D\xDE00", "x\xF0\x9F\x98\x80", U"x\U0001F600", u"x\xD83D\xDE00"},
        {"last plane", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", U"\U0010FFFF", u"\xDBFF\xDFFF"},
        {"lone high",
         u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b",
         std::u32string(U"a\0b", 3), std::u16string(u"a\0b", 3)},
        {"lone low", u"\xDC00", "\xEF\xBF\xBD", std::u32string(1, U'\0'), std::u16string(1, u'\0')},
        {"kept byte", u"a\xDCE9", "a\xE9", std::u32string(U"a\0", 2), std::u16string(u"a\0", 2)},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD", std::u32string(2, U'\0'),
         std::u16string(2, u'\0')},
    };
    for (const auto& c : cases) {
        std::string utf8;
        EXPECT_EQ(utf16_to_cstring(c.units.data(), c.units.size(), XStringEncoding::utf8, utf8),
                  c.utf8.size())
            << c.name;
        EXPECT_EQ(utf8, c.utf8) << c.name;
        std::u16string back;
        cstring_to_utf16(XStringEncoding::utf8, utf8.data(), utf8.size(), back);
        // U+FFFD in the expected UTF-8 means that a surrogate was replaced, and its value cannot
        // be recovered, so the way back is compared only without it. The kept byte E9 holds no
        // U+FFFD and must therefore return as DCE9.
        bool valid = c.utf8.find("\xEF\xBF\xBD") == std::string::npos;
        if (valid) {
            EXPECT_EQ(back, c.units) << c.name;
        }

        std::u32string utf32;
        // Four bytes per code point: "x" with one pair gives two code points, hence 8.
        EXPECT_EQ(utf16_to_utf32(c.units.data(), c.units.size(), utf32), c.utf32.size() * 4) << c.name;
        EXPECT_EQ(utf32, c.utf32) << c.name;
        std::u16string again;
        utf32_to_utf16(utf32.data(), utf32.size(), again);
        EXPECT_EQ(again, c.fromUtf32) << c.name;
    }
}

TEST(TextConversion, Utf32ToUtf16DropsWhatIsNoCodePoint) {
    // Surrogate values and values above 0x10FFFF vanish without a placeholder. Left are "a" (1
    // unit), 0x1F600 (2 units) and "b" (1 unit), so 4 units or 8 bytes.
    const char32_t points[] = {U'a', 0xD800, 0xDFFF, 0x110000, 0xFFFFFFFF, 0x1F600, U'b'};
    std::u16string out;
    EXPECT_EQ(utf32_to_utf16(points, std::size(points), out), 8u);
    EXPECT_EQ(out, u"a\xD83D\xDE00"
                   u"b");
}

TEST(TextConversion, OutputCallbackAndEmptyInput) {
    // cstring_to_utf16 empties the string when there is nothing; convertStringToUTF16 leaves it.
    std::u16string s = u"keep";
    EXPECT_EQ(convertStringToUTF16(XStringEncoding::utf8, "abc", 0, s), 0u);
    EXPECT_EQ(s, u"keep");
    // UTF-16 is refused as a source encoding here, and the refusal also leaves the earlier content
    // of the string alone.
    EXPECT_EQ(convertStringToUTF16(XStringEncoding::utf16, "abc", 3, s), 0u);
    EXPECT_EQ(s, u"keep");
    EXPECT_EQ(convertStringToUTF16(XStringEncoding::utf8, "abc", 3, s), 6u);
    EXPECT_EQ(s, u"abc");
    EXPECT_EQ(cstring_to_utf16(XStringEncoding::utf8, "abc", 0, s), 0u);
    EXPECT_EQ(s, u"");

    // A refused buffer writes nothing.
    EXPECT_EQ(cstring_to_utf16(XStringEncoding::utf8, "abc", 3, [](size_t) -> void* { return nullptr; }), 0u);
    // A default-made output buffer has no target, so the conversion reports 0 just as for a
    // callback that returns null.
    EXPECT_EQ(utf16_to_utf32(u"abc", 3, XOutputBuffer()), 0u);

    // The callback is asked once, for the measured size.
    std::vector<size_t> asked;
    // Zeroed and larger than needed, because the converter reports 3 bytes for the text and the
    // later string comparison relies on a terminator behind them.
    char buffer[16] = {};
    // U+00E4 takes two bytes in UTF-8 and "b" takes one, so the callback must be asked for 3.
    // Asking once matters to callers whose callback allocates on every call.
    EXPECT_EQ(utf16_to_cstring(u"\u00E4b", 2, XStringEncoding::utf8,
                               [&](size_t n) -> void* {
                                   asked.push_back(n);
                                   return buffer;
                               }),
              3u);
    EXPECT_EQ(asked, std::vector<size_t>{3});
    EXPECT_STREQ(buffer, "\xC3\xA4"
                         "b");

    // The same call also accepts std::u8string as its target, and the two OEM helpers take no
    // encoding argument but must agree with UTF-8.
    std::u8string u8;
    utf16_to_cstring(u"\u20AC", 1, XStringEncoding::utf8, u8);
    EXPECT_TRUE(u8 == u8"\u20AC");
    std::string oem;
    utf16_to_oem_cstring(u"\u00E4", oem);
    EXPECT_EQ(oem, "\xC3\xA4");
    std::u16string wide;
    oem_cstring_to_utf16("\xC3\xA4", wide);
    EXPECT_EQ(wide, u"\u00E4");
}

} // namespace
