/*
 * Checks character sets, searching for a member of a set, splitting at a separator and comparing
 * texts in several modes. Positions and lengths are in UTF-16 units throughout, and a surrogate
 * pair is treated as one member of a set. Searches and splits return ranges into the given text,
 * with length 0 standing for no match. Comparisons return exactly -1, 0 or 1, which lets one table
 * check both orders of a pair of texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text/XString.h"
#include "foundation/text/XStringSearch.h"

namespace {

using Opts = XBitMask<XStringSearchOption>;

TEST(TextCharSet, KeepsEachMemberOnceInOrder) {
    struct Case {
        const char* name;
        std::u16string text;
        int64_t count;
        std::u16string members;
    };
    // The count is in characters, while members is a string of units: one pair and "a" count as 2
    // but fill 3 units. Later repeats are dropped, so the order is that of first appearance. Zero
    // and an unpaired surrogate cannot be members.
    const std::vector<Case> cases = {
        {"repeats", u"aab", 2, u"ab"},
        {"pair kept whole",
         u"\xD83D\xDE00"
         u"a\xD83D\xDE00",
         2,
         u"\xD83D\xDE00"
         u"a"},
        {"zero and lone surrogate dropped",
         std::u16string(u"a\0\xD800"
                        u"a",
                        4),
         1, u"a"},
    };
    for (const auto& c : cases) {
        XCharSet set(c.text.data(), c.text.size());
        ASSERT_FALSE(set.isNull()) << c.name;
        EXPECT_EQ(set.count(), c.count) << c.name;
        EXPECT_EQ(set.members(), c.members) << c.name;
    }
    EXPECT_TRUE(XCharSet(u"", 0).isNull());
    EXPECT_TRUE(XCharSet(nullptr, 3).isNull());
    // A set whose only candidate was dropped is null, the same as one made from no text at all.
    EXPECT_TRUE(XCharSet(u"\xDC00", 1).isNull());
}

TEST(TextCharSet, RangeOfCharacterFromSet) {
    XCharSet separators(u"/\\");
    struct Case {
        const char* name;
        std::u16string text;
        XCharSet set;
        Opts options;
        XRange expected;
    };
    // A result is {location, length}, and a miss is {0, 0}. Only the length tells it from a hit at
    // the start, which is {0, 1}. Backward search still gives the lower index of the match, so the
    // last slash of "/home/me/photo.jpg" is {8, 1} and a trailing pair is {3, 2}. Anchored looks
    // at one end only, the start or, with backwards, the end, and does not search on: "a/b" misses
    // although it holds a slash.
    const std::vector<Case> cases = {
        {"last separator, slash", u"/home/me/photo.jpg", separators, XStringSearchOption::backwards, {8, 1}},
        {"last separator, backslash", u"a/b\\c", separators, XStringSearchOption::backwards, {3, 1}},
        {"first separator", u"a/b\\c", separators, {}, {1, 1}},
        {"no separator", u"photo.jpg", separators, XStringSearchOption::backwards, {0, 0}},
        {"pair member",
         u"ab\xD83D\xDE00"
         u"c",
         XCharSet(u"\xD83D\xDE00"),
         {},
         {2, 2}},
        {"pair member backwards",
         u"\xD83D\xDE00"
         u"a\xD83D\xDE00",
         XCharSet(u"\xD83D\xDE00"),
         XStringSearchOption::backwards,
         {3, 2}},
        {"case sensitive", u"xAy", XCharSet(u"a"), {}, {0, 0}},
        {"case insensitive", u"xAy", XCharSet(u"a"), XStringSearchOption::caseInsensitive, {1, 1}},
        {"literal case insensitive",
         u"xAy",
         XCharSet(u"a"),
         XStringSearchOption::literal | XStringSearchOption::caseInsensitive,
         {1, 1}},
        {"literal", u"x\u00C4a", XCharSet(u"a\u00E4"), XStringSearchOption::literal, {2, 1}},
        // A lone high surrogate is never taken for half of a member pair.
        {"lone surrogate no match",
         u"\xD83D"
         u"b",
         XCharSet(u"\xD83D\xDE00"),
         XStringSearchOption::literal,
         {0, 0}},
        {"anchored start matches", u"/a/b", separators, XStringSearchOption::anchored, {0, 1}},
        {"anchored start misses", u"a/b", separators, XStringSearchOption::anchored, {0, 0}},
        {"anchored end",
         u"a/b/",
         separators,
         XStringSearchOption::anchored | XStringSearchOption::backwards,
         {3, 1}},
        {"null set", u"abc", XCharSet(), {}, {0, 0}},
        {"empty text", u"", separators, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XString(c.text).rangeOfCharacterFromSet(c.set, c.options), c.expected) << c.name;
    }
    // Flags and sets combine in either order.
    static_assert((XStringSearchOption::anchored | Opts(XStringSearchOption::backwards)).bits() == 12);
    // The backwards bit, 4, is in both sums: 8 + 4 = 12 with anchored and 2 + 4 = 6 with literal.
    // The values are checked at compile time, so changing a flag's bit breaks the build here.
    static_assert((Opts(XStringSearchOption::literal) | XStringSearchOption::backwards).bits() == 6);
}

TEST(TextSplit, NonEmptyPiecesBetweenSeparators) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string separator;
        std::vector<std::u16string> pieces;
    };
    // Separators at the edges or next to each other leave no empty pieces, so a text of nothing
    // but separators gives an empty list. A separator is matched as a whole: ", " does not split
    // at a comma alone. The newline row guards against matching by collation, where an ignorable
    // character would not be found.
    const std::vector<Case> cases = {
        {"edges and doubles", u"\\a\\\\b\\", u"\\", {u"a", u"b"}},
        {"no separator", u"abc", u",", {u"abc"}},
        {"only separators", u",,,", u",", {}},
        {"long separator", u"a, b, c", u", ", {u"a", u"b", u"c"}},
        {"newline (ignorable in collation)", u"line 1\nline 2\n", u"\n", {u"line 1", u"line 2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> got;
        // The ranges point into the text passed in and hold no copy, so that text must outlive
        // them; substr makes the owned pieces for the comparison.
        for (XRange r : splitString(c.text.data(), c.text.size(), c.separator.data(), c.separator.size()))
            got.push_back(c.text.substr(static_cast<size_t>(r.location), r.length));
        EXPECT_EQ(got, c.pieces) << c.name;
    }
    std::u16string t = u"a,b";
    // Each missing part by itself, be it text, separator or one of their lengths, gives no pieces
    // at all, not the whole text as a single piece.
    EXPECT_TRUE(splitString(nullptr, 3, u",", 1).empty());
    EXPECT_TRUE(splitString(t.data(), t.size(), nullptr, 1).empty());
    EXPECT_TRUE(splitString(t.data(), t.size(), u",", 0).empty());
    EXPECT_TRUE(splitString(t.data(), 0, u",", 1).empty());
}

// Passes views on as pointer and length with the current locale, so the tables can name just two
// texts and a mode.
int cmp(std::u16string_view a, std::u16string_view b, XStringCompareMode mode) {
    return compareStrings(a.data(), a.size(), b.data(), b.size(), mode, XLocale::currentLocale());
}

TEST(TextCompare, Modes) {
    using M = XStringCompareMode;
    struct Case {
        std::u16string a;
        std::u16string b;
        M mode;
        int expected;
    };
    // Digit runs decide by value in natural mode, so 9 comes before 10, while the plain locale
    // mode sees "1" before "9" and reverses the result. Code unit order differs from code point
    // order: D83D is below FFFF, so the pair for U+1F600 sorts before U+FFFF. Ordinal comparison
    // folds one character to one character: U+1E9E equals U+00DF, but U+0130 has no such folding
    // to "i" and compares greater as a unit.
    const std::vector<Case> cases = {
        // Natural order: digit runs as numbers, case ignored.
        {u"Preset 9", u"preset 10", M::naturalIgnoreCase, -1},
        {u"file2", u"file10", M::naturalIgnoreCase, -1},
        {u"FILE10", u"file10", M::naturalIgnoreCase, 0},
        {u"img010", u"img9", M::naturalIgnoreCase, 1},
        // Without numbers, "1" sorts before "9".
        {u"Preset 9", u"preset 10", M::localeIgnoreCase, 1},
        {u"ABC", u"abc", M::localeIgnoreCase, 0},
        // Case ignored, accents are not.
        {u"\u00E9", u"E", M::localeIgnoreCase, 1},
        // Linguistic: letters alphabetically, case only as a tie-break.
        {u"B", u"a", M::locale, 1},
        {u"a", u"A", M::locale, -1},
        {u"abc", u"abc", M::locale, 0},
        {u"\u00E4", u"a\u0308", M::locale, 0},
        // Code units: 'B' (0x42) before 'a' (0x61), shorter first on a tie.
        {u"B", u"a", M::codeUnits, -1},
        {u"ab", u"abc", M::codeUnits, -1},
        {u"\xD83D\xDE00", u"\uFFFF", M::codeUnits, -1},
        {u"", u"", M::codeUnits, 0},
        // Ordinal without case: simple folding, then units.
        {u"B", u"a", M::ordinalIgnoreCase, 1},
        {u"HELLO", u"hello", M::ordinalIgnoreCase, 0},
        {u"\u0130", u"i", M::ordinalIgnoreCase, 1},
        {u"\u03A3", u"\u03C3", M::ordinalIgnoreCase, 0},
        {u"\u1E9E", u"\u00DF", M::ordinalIgnoreCase, 0},
        // Empty texts come first in every mode.
        {u"", u"a", M::locale, -1},
        {u"a", u"", M::naturalIgnoreCase, 1},
        {u"", u"", M::ordinalIgnoreCase, 0},
        // Unknown modes compare like the locale mode.
        {u"B", u"a", static_cast<M>(99), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cmp(c.a, c.b, c.mode), c.expected)
            << utf16ToUTF8(c.a) << " vs " << utf16ToUTF8(c.b) << " mode " << static_cast<int>(c.mode);
        // Swapping the texts must flip the sign. This catches a mode that treats its two sides
        // differently, which would give a sort an inconsistent order.
        EXPECT_EQ(cmp(c.b, c.a, c.mode), -c.expected) << "reversed " << utf16ToUTF8(c.a);
    }
    XLocale l = XLocale::currentLocale();
    // A null pointer is accepted with length 0 and acts as an empty text: before any other text,
    // equal to another empty one.
    EXPECT_EQ(compareStrings(nullptr, 0, u"a", 1, M::codeUnits, l), -1);
    EXPECT_EQ(compareStrings(u"a", 1, nullptr, 0, M::locale, l), 1);
    EXPECT_EQ(compareStrings(nullptr, 0, nullptr, 0, M::locale, l), 0);
}

TEST(TextCompare, NaturalOrderSortsAFolderList) {
    std::vector<std::u16string> names = {u"preset 10", u"Preset 9", u"preset 1", u"Preset 100", u"a"};
    // The sort needs a strict ordering, so only a negative result counts as less; using <= 0 would
    // call equal names less than each other and break the rules of std::sort.
    std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return cmp(a, b, XStringCompareMode::naturalIgnoreCase) < 0;
    });
    // Case does not group the names: "Preset 9" stands between "preset 1" and "preset 10", and 100
    // follows 10 by value.
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"a", u"preset 1", u"Preset 9", u"preset 10", u"Preset 100"}));
}

} // namespace
