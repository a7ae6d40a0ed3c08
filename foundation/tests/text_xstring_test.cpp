#include <gtest/gtest.h>

#include "foundation/text/XString.h"

TEST(XStringBasics, Utf8RoundTripAndFormat) {
    XString s = XString::fromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    EXPECT_EQ(s.length(), 8u);
    EXPECT_STREQ(s.utf8(), "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    XString f = XString::format(u"Dump file: \"%s\" %d", u"/tmp/a b", 7);
    EXPECT_EQ(f.view(), u"Dump file: \"/tmp/a b\" 7");
    EXPECT_TRUE(XString::null().isNull());
    EXPECT_FALSE(XString().isNull());
}
