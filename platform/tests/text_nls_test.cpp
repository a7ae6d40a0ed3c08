/*
 * Checks linguistic and ordinal searching, comparison and case folding on short UTF-16 texts. The
 * two find tests run tables of cases through nlsFind and ordinalFind with the same row type, so a
 * behaviour can be compared between them. The other tests walk a forward search from match to
 * match and compare texts under the root and the Swedish locale.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/NlsText.h"

namespace {

using namespace nlstext;

// One search and its expected answer. Positions and lengths count UTF-16 units, and a miss is
// expected as position -1 with length 0.
struct FindCase {
    const char* name;
    std::u16string text;
    std::u16string pattern;
    unsigned flags;
    int64_t position;
    size_t length;
};

TEST(TextNls, LinguisticFind) {
    const std::vector<FindCase> cases = {
        {"first", u"a/b/c", u"/", nlsFromStart, 1, 1},
        {"last", u"a/b/c", u"/", nlsFromEnd, 3, 1},
        {"case matters", u"xAx", u"a", nlsFromStart, -1, 0},
        {"case ignored", u"xAx", u"a", nlsIgnoreCase, 1, 1},
        {"accent still matters", u"x\u00E1x", u"a", nlsIgnoreCase, -1, 0},
        {"decomposed match is longer", u"xa\u0308", u"\u00E4", nlsFromStart, 1, 2},
        {"starts with", u"ab", u"a", nlsStartsWith, 0, 1},
        {"does not start with", u"ba", u"a", nlsStartsWith, -1, 0},
        {"ends with", u"ba", u"a", nlsStartsWith | nlsFromEnd, 1, 1},
        {"does not end with", u"ab", u"a", nlsStartsWith | nlsFromEnd, -1, 0},
        // Collation ignores control characters; they are searched unit by unit.
        {"ignorable pattern", u"a\tb", u"\t", nlsFromStart, 1, 1},
        {"ignorable pattern missing", u"ab", u"\t", nlsFromStart, -1, 0},
        {"empty text", u"", u"a", nlsFromStart, -1, 0},
    };
    for (const auto& c : cases) {
        NlsMatch m = nlsFind(u"", c.text.data(), c.text.size(), c.pattern.data(), c.pattern.size(), c.flags);
        EXPECT_EQ(m.position, c.position) << c.name;
        EXPECT_EQ(m.length, c.length) << c.name;
    }
}

TEST(TextNls, OrdinalFind) {
    // With case folded, all three letters of "aAa" equal the pattern, so the last match is at 2.
    // Half of a surrogate pair must not match, though its unit is there.
    const std::vector<FindCase> cases = {
        {"exact", u"aAa", u"A", nlsFromStart, 1, 1},
        {"folded", u"xSTRASSE", u"strasse", nlsIgnoreCase, 1, 7},
        {"last folded", u"aAa", u"A", nlsIgnoreCase | nlsFromEnd, 2, 1},
        {"no half pair", u"\xD83D\xDE00", u"\xD83D", nlsFromStart, -1, 0},
        {"pair", u"a\xD83D\xDE00", u"\xD83D\xDE00", nlsFromStart, 1, 2},
        {"starts with", u"ab", u"b", nlsStartsWith, -1, 0},
    };
    for (const auto& c : cases) {
        NlsMatch m = ordinalFind(c.text.data(), c.text.size(), c.pattern.data(), c.pattern.size(), c.flags);
        EXPECT_EQ(m.position, c.position) << c.name;
        EXPECT_EQ(m.length, c.length) << c.name;
    }
}

TEST(TextNls, ForwardSearchWalksAllMatches) {
    std::u16string text = u"a, b, c";
    NlsForwardSearch search(u"", text.data(), text.size(), u", ", 2, nlsFromStart);
    std::vector<int64_t> positions;
    size_t from = 0;
    // The first match is at 1 with length 2, so the search goes on from 3 and finds 4; from 6
    // there is nothing left.
    for (NlsMatch m = search.next(from); m.found(); m = search.next(from)) {
        positions.push_back(m.position);
        from = static_cast<size_t>(m.position) + m.length;
    }
    EXPECT_EQ(positions, (std::vector<int64_t>{1, 4}));
}

TEST(TextNls, CompareAndLocales) {
    EXPECT_EQ(nlsCompare(u"", u"a", 1, u"B", 1, 0), -1);
    // Digits count as numbers here, so 9 sorts before 10; compared digit by digit, "x9" would come
    // after "X10".
    EXPECT_EQ(nlsCompare(u"", u"x9", 2, u"X10", 3, nlsCompareIgnoreCase | nlsCompareDigitsAsNumbers), -1);
    // Swedish sorts a-ring after z; the root locale does not.
    EXPECT_EQ(nlsCompare(u"", u"\u00E5", 1, u"z", 1, 0), -1);
    EXPECT_EQ(nlsCompare(u"sv-SE", u"\u00E5", 1, u"z", 1, 0), 1);
    bool ok = false;
    nlsCompare(u"", u"a", 1, u"b", 1, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ordinalCompareIgnoreCase(u"ABC", 3, u"abd", 3), -1);
    EXPECT_EQ(simpleFold(U'\u03A3'), U'\u03C3');
}

} // namespace
