/*
 * Checks a UTF-16 string handle whose copies share one body. The first group converts text between
 * encodings and compares the returned pointers, which shows that a conversion is made once and
 * then kept with the body. The next group wraps buffers that the caller supplies and counts
 * release callbacks to pin down how long they are held. The last group appends, cuts and replaces,
 * and tells the null result of a refused call from an empty string.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/XString.h"

namespace {

TEST(XStringBasics, Utf8RoundTripAndFormat) {
    // The literal is split because a hex escape takes as many hex digits as follow: without the
    // break, the "e" would join \x9F.
    XString s = XString::fromUTF8("Gr\xC3\xBC\xC3\x9F"
                                  "e \xF0\x9F\x98\x80");
    // Length counts UTF-16 units: five letters, one blank and a surrogate pair for the emoji make
    // 8.
    EXPECT_EQ(s.length(), 8u);
    EXPECT_STREQ(s.utf8(), "Gr\xC3\xBC\xC3\x9F"
                           "e \xF0\x9F\x98\x80");
    XString f = XString::format(u"Dump file: \"%s\" %d", u"/tmp/a b", 7);
    EXPECT_EQ(f.view(), u"Dump file: \"/tmp/a b\" 7");
    EXPECT_TRUE(XString::null().isNull());
    EXPECT_FALSE(XString().isNull());
}

TEST(XStringBasics, EncodedTextIsCachedPerBody) {
    XString empty;
    const void* first = empty.toEncodedString(XStringEncoding::utf8);
    EXPECT_STREQ(static_cast<const char*>(first), "");
    EXPECT_STREQ(static_cast<const char*>(empty.toEncodedString(XStringEncoding::utf8)), "");

    // One letter, a valid surrogate pair (U+1F600) and a high surrogate without its partner. In
    // UTF-8 the lone one becomes EF BF BD, the replacement character U+FFFD.
    XString s(u"a\xD83D\xDE00\xD800");
    const void* p1 = s.toEncodedString(XStringEncoding::utf8);
    EXPECT_EQ(p1, s.toEncodedString(XStringEncoding::utf8));
    EXPECT_STREQ(static_cast<const char*>(p1), "a\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_STREQ(static_cast<const char*>(s.toEncodedString(XStringEncoding::oemCodePage)),
                 "a\xF0\x9F\x98\x80\xEF\xBF\xBD");
    // UTF-32: the lone surrogate becomes 0, followed by the terminating zero unit.
    const auto* u32 = static_cast<const char32_t*>(s.toEncodedString(XStringEncoding::utf32));
    EXPECT_EQ(u32[0], U'a');
    EXPECT_EQ(u32[1], char32_t(0x1F600));
    EXPECT_EQ(u32[2], 0u);
    EXPECT_EQ(u32[3], 0u);

    // A null string gives the empty text, never null.
    EXPECT_STREQ(XString::null().utf8(), "");
}

TEST(XStringBasics, ConcurrentFirstConversionsAgree) {
    XString s = XString::fromUTF8("\xC3\xA4"
                                  "bc");
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<const void*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = s.toEncodedString(XStringEncoding::utf8); });
    for (auto& t : threads)
        t.join();
    // Threads that race on the first conversion must still all get the one cached pointer.
    for (const void* p : seen)
        EXPECT_EQ(p, seen[0]);
}

TEST(XStringNoCopy, WrapsUnitsAndRunsReleaseOnce) {
    int released = 0;
    const char16_t units[] = {u'a', u'b', u'c', u'd'}; // not terminated after "abc"
    {
        XString s = XString::stringWithCharactersNoCopy(units, 3, true, [&] { ++released; });
        EXPECT_EQ(s.characters(), units);
        EXPECT_EQ(s.body()->externalTerminated, false);
        // The unit after the wrapped three is 'd', not zero, so terminated text can't be the
        // caller's buffer and has to be a separate copy.
        const auto* t = static_cast<const char16_t*>(s.toEncodedString(XStringEncoding::utf16));
        EXPECT_NE(t, units);
        EXPECT_EQ(std::u16string(t), u"abc");
        // The copy shares the body, so two handles end with this block but the callback runs once.
        XString copy = s;
        EXPECT_EQ(copy.body(), s.body());
    }
    EXPECT_EQ(released, 1);

    const char16_t terminated[] = u"xyz";
    // Here the unit after the third is the literal's own zero, so the wrapped pointer itself comes
    // back. A null callback is accepted.
    XString t = XString::stringWithCharactersNoCopy(terminated, 3, true, nullptr);
    EXPECT_EQ(t.toEncodedString(XStringEncoding::utf16), terminated);

    // Nothing to wrap: the callback is dropped without running.
    {
        XString e = XString::stringWithCharactersNoCopy(units, 0, false, [&] { ++released; });
    }
    {
        XString e = XString::stringWithWStringNoCopy(std::make_shared<std::u16string>(), [&] { ++released; });
    }
    EXPECT_EQ(released, 1);

    auto shared = std::make_shared<std::u16string>(u"shared");
    // A weak pointer doesn't keep the text alive. With the only strong reference moved into the
    // string, its expiry shows when the string lets go.
    std::weak_ptr<std::u16string> watch = shared;
    {
        XString w = XString::stringWithWStringNoCopy(std::move(shared), [&] { ++released; });
        EXPECT_EQ(w.view(), u"shared");
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(released, 2);
}

TEST(XStringBuild, AppendAndSubstring) {
    XString a(u"abc"), empty;
    // Appending to or from an empty string hands back the other operand's body instead of building
    // a new one.
    EXPECT_EQ(empty.stringByAppendingString(a).body(), a.body());
    EXPECT_EQ(a.stringByAppendingString(empty).body(), a.body());
    EXPECT_EQ(a.stringByAppendingString(XString(u"de")).view(), u"abcde");

    struct Case {
        XRange range;
        bool valid;
    };
    // Against length 3, {2, 2} ends at 4 and {3, 1} starts at the end. In the last case 1 +
    // UINT64_MAX wraps to 0, so a bounds check that simply adds the two would accept it. An empty
    // range gives null, not an empty string.
    const Case cases[] = {{{0, 3}, true},  {{1, 2}, true},  {{0, 0}, false},         {{-1, 2}, false},
                          {{2, 2}, false}, {{3, 1}, false}, {{1, UINT64_MAX}, false}};
    for (const auto& c : cases) {
        XString sub = a.substringWithRange(c.range);
        EXPECT_EQ(!sub.isNull(), c.valid) << c.range.location << "+" << c.range.length;
    }
    EXPECT_TRUE(a.substringToIndex(0).isNull());
    EXPECT_TRUE(a.substringToIndex(4).isNull());
    EXPECT_EQ(a.substringToIndex(2).view(), u"ab");

    // A substring shares the units and keeps them alive.
    XString sub;
    {
        XString owner(u"hello world");
        sub = owner.substringWithRange({6, 5});
        // Unit 6 is the 'w', so the substring points into the owner's buffer.
        EXPECT_EQ(sub.characters(), owner.characters() + 6);
    }
    EXPECT_EQ(sub.view(), u"world");
    EXPECT_STREQ(sub.utf8(), "world");
}

TEST(XStringBuild, Replace) {
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string target;
        std::u16string replacement;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {"blank removed", u"a b c", u" ", u"", u"abc"},
        {"longer replacement", u"lrplugin/x.lrplugin", u"lrplugin", u"lrdevplugin",
         u"lrdevplugin/x.lrdevplugin"},
        {"no match", u"abc", u"x", u"y", u"abc"},
        {"whole text", u"aaa", u"aaa", u"b", u"b"},
        {"match at both ends", u"/a/", u"/", u"\\", u"\\a\\"},
        // Canonically equivalent text matches: the decomposed a-umlaut (two units) is replaced.
        {"equivalent match", u"xa\u0308y", u"\u00E4", u"ae", u"xaey"},
    };
    for (const auto& c : cases) {
        // The target goes in as pointer and count. In the equivalent match a one-unit target
        // replaces two units of text, so the length to cut comes from the match and not from the
        // target.
        XString r = XString(c.text).replace(c.target.data(), c.target.size(), XString(c.replacement));
        ASSERT_FALSE(r.isNull()) << c.name;
        EXPECT_EQ(r.view(), c.expected) << c.name;
    }
    XString text(u"abc");
    // A target of length 0 yields an empty string rather than the unchanged text, while a null
    // target, replacement or source yields null.
    XString zero = text.replace(u"b", 0, XString(u"x"));
    EXPECT_FALSE(zero.isNull());
    EXPECT_EQ(zero.length(), 0u);
    EXPECT_TRUE(text.replace(nullptr, 1, XString(u"x")).isNull());
    EXPECT_TRUE(text.replace(u"b", 1, XString::null()).isNull());
    EXPECT_TRUE(XString::null().replace(u"b", 1, XString(u"x")).isNull());
}

} // namespace
