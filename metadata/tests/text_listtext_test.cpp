// List text and keyword normalisation.

#include <gtest/gtest.h>

#include "metadata/text/ListText.h"

using namespace ImageFile;

// Two rows mark the limits of the folding: an empty entry between two commas stays, so "a,,b"
// gives "a, , b", and a carriage return without a line feed is not a separator.
TEST(ListText, NormalisationTable) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"Ann;Bob;Cy", u"Ann, Bob, Cy"},
        {u"  , a ,b,  ", u"a , b"},
        {u"a,,b", u"a, , b"},
        {u"x\uFF0Cy\uFF1Bz\u3002w\u3001v", u"x, y, z, w, v"},
        {u"a\r\nb\nc", u"a, b, c"},
        {u"a\tb    c", u"a b c"},
        {u" ,\t, ", u""},
        {u"a\rb", u"a\rb"},
    };
    for (const Case& c : cases) {
        std::u16string t = c.in;
        NormalizeListText(t);
        EXPECT_EQ(t, c.out);
    }
}

TEST(ListText, KeywordsAndStringLists) {
    // Sea and SEA share the key sea; the later spelling is kept and the result is ordered by key:
    // beach, sea, sky.
    EXPECT_EQ(NormalizeKeywordText(u"Sea, sky, SEA, beach"), u"beach, SEA, sky");
    EXPECT_EQ(NormalizeKeywordText(u"b\uFF0Ca\u3002c\u3001A"), u"A, b, c");
    EXPECT_EQ(NormalizeKeywordText(u" , \t"), u"");
    // Typed on separate lines the names stay one entry: line breaks become spaces first.
    EXPECT_EQ(NormalizeStringListText(u"Ann Lee;Bob;Cy"), u"Ann Lee, Bob, Cy");
    EXPECT_EQ(NormalizeStringListText(u"Ann\r\nBob\nCy"), u"Ann Bob Cy");
    std::u16string out;
    // The empty string is not counted, so three strings give 2.
    EXPECT_EQ(ListTextFromStrings(out, {u"", u"a", u"b"}), 2u);
    EXPECT_EQ(out, u"a, b");
    EXPECT_EQ(ListTextFromStrings(out, {}), 0u);
    EXPECT_EQ(out, u"");
    std::u16string t = u"--x--";
    trimWString(t, u"-");
    EXPECT_EQ(t, u"x");
}
