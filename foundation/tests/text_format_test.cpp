/*
 * Checks printf-like formatting into narrow and wide strings, with arguments that carry their own
 * type, so a wrong or missing argument leaves the conversion in the output as text. The number
 * tests depend on a comma locale whose search path has to be set before the locale is made.
 * XString::format and formatUTF8 use the current locale, which is shared by the whole process, so
 * its dependence on the environment is tested in a separate process and its sharing with several
 * threads.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/XString.h"

// With LOCPATH set, glibc's newlocale leaks its copy of the search path; that
// is the C library's, not ours, and only the sanitizer build sees it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:__argz_add_sep\n";
}

namespace {

// A German locale compiled by the build into a private folder (LOCPATH), so
// that a comma decimal separator is at hand without touching the system.
struct CommaLocale {
    // Serves both as the locale name given to the library and as the folder name below the private
    // search path, so the two must stay the same.
    static constexpr const char* name = "de_DE.UTF-8";
    static bool available() {
        // The static initializer runs once per process and later calls reuse its answer. Setting
        // the environment is a side effect that callers need, so each test that uses the locale
        // calls available() first, before it makes a locale.
        static const bool ok = [] {
            // Looks for the compiled numeric category, so that a build without the locale ends in
            // a clear assertion message and LOCPATH stays untouched.
            if (!std::filesystem::exists(std::filesystem::path(LUMIDERMA_TEST_LOCPATH) / name / "LC_NUMERIC"))
                return false;
            setenv("LOCPATH", LUMIDERMA_TEST_LOCPATH, 1);
            return true;
        }();
        return ok;
    }
};

TEST(TextFormat, NumbersFollowTheRuntimeLocale) {
    ASSERT_TRUE(CommaLocale::available()) << "the build did not compile de_DE.UTF-8 (package locales)";
    XLocale german = XLocale::_makeLocale(u"", CommaLocale::name);
    ASSERT_FALSE(german.isNull());
    EXPECT_EQ(formatString(german, "%.2f", 1.5), "1,50");
    EXPECT_EQ(formatWString(german, u"%.2f", 1.5), u"1,50");
    // The apostrophe flag asks for the locale's digit grouping; without it, as in the next line,
    // no dots are inserted even in the German locale.
    EXPECT_EQ(formatString(german, "%'d", 1234567), "1.234.567");
    EXPECT_EQ(formatString(german, "%d", 1234567), "1234567");

    // The C locale is made while LOCPATH still points to the private folder, which shows that the
    // decimal sign comes from the locale object passed in and not from the process.
    XLocale c = XLocale::_makeLocale(u"", "C");
    EXPECT_EQ(formatString(c, "%.2f", 1.5), "1.50");
}

// The current locale is made once from the user's environment, so the check runs in a
// fresh process whose environment names the comma locale.
TEST(TextFormatDeathTest, CurrentLocaleTakesTheUsersDecimalSeparator) {
    ASSERT_TRUE(CommaLocale::available());
    // In this style the child runs the test program anew instead of continuing from a fork. A
    // current locale that an earlier test made in the parent is thus not inherited, and LC_ALL is
    // set before the first use in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 only if both texts match. 99.25 is exact in
    // binary and lies halfway between 99.2 and 99.3, so rounding to even gives "99,2"; "%%" adds
    // the percent sign.
    EXPECT_EXIT(
        {
            setenv("LC_ALL", CommaLocale::name, 1);
            XString s = XString::format(u"%.2f", 1.5);
            XString t = XString::formatUTF8("%.1f%%", 99.25);
            std::exit(s.view() == u"1,50" && t.view() == u"99,2%" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TextFormat, Conversions) {
    XLocale c = XLocale::_makeLocale(u"", "C");
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    // Wide text that goes into a narrow format is converted to UTF-8, so the single unit U+00E4
    // arrives as the two bytes C3 A4.
    const char16_t wide[] = u"w\u00E4";
    std::u16string wideString = u"std";
    // What cannot be formatted is copied as written: "%y %d" with 2 gives "%y 2", so the unknown
    // conversion uses up no argument. Length modifiers narrow the value, and 257 under "%hhu"
    // becomes 257 - 256 = 1. Precision counts bytes but never splits a character, so "%.1s" of the
    // two-byte U+00E4 prints nothing. Numbers convert between kinds (2.9 under "%d" gives 2),
    // whereas text under "%d" does not.
    const std::vector<Case> cases = {
        {"ties to even", formatString(c, "%.0f %.0f %.0f", 0.5, 1.5, 2.5), "0 2 2"},
        {"integers", formatString(c, "%d %i %u %x %X %o", -5, 7, 42u, 255, 255, 8), "-5 7 42 ff FF 10"},
        {"64-bit", formatString(c, "%lld %llu %I64d", INT64_MIN, UINT64_MAX, int64_t(-1)),
         "-9223372036854775808 18446744073709551615 -1"},
        {"int without length reads 32 bits", formatString(c, "%u %hhu", -1, 257), "4294967295 1"},
        {"size_t", formatString(c, "%zu", size_t(12)), "12"},
        {"width, precision and flags", formatString(c, "[%5d|%-5d|%05.1f|%+d]", 42, 42, 3.14159, 3),
         "[   42|42   |003.1|+3]"},
        {"star width", formatString(c, "[%*d|%-*s]", 4, 7, 3, "ab"), "[   7|ab ]"},
        {"narrow text", formatString(c, "%s=%s", "key", std::string("value")), "key=value"},
        {"wide text in narrow format", formatString(c, "%s %ls", wide, wideString), "w\xC3\xA4 std"},
        {"XString argument", formatString(c, "<%s>", XString(u"x")), "<x>"},
        {"precision", formatString(c, "%.2s|%.1s", "abc", "\xC3\xA4"), "ab|"},
        {"null text", formatString(c, "%s %s", static_cast<const char*>(nullptr), nullptr), "(null) (null)"},
        {"char", formatString(c, "%c%c", 'o', 'k'), "ok"},
        {"wide char in narrow format", formatString(c, "%lc", u'\u00E4'), "\xC3\xA4"},
        {"percent", formatString(c, "100%%"), "100%"},
        {"missing argument copied", formatString(c, "%d and %s", 1), "1 and %s"},
        {"unknown conversion copied", formatString(c, "%y %d", 2), "%y 2"},
        {"trailing percent copied", formatString(c, "50%"), "50%"},
        {"no write through %n", formatString(c, "ab%nc", static_cast<int*>(nullptr)), "abc"},
        {"mismatched argument copied", formatString(c, "%d", "text"), "%d"},
        {"float as integer", formatString(c, "%d %.1f", 2.9, 3), "2 3.0"},
        {"pointer", formatString(c, "%p", nullptr), "(nil)"},
        {"absurd width copied", formatString(c, "%*d|%99999999d", 2000000000, 1, 2), "%*d|%99999999d"},
        {"empty", formatString(c, ""), ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.got, k.expected) << k.name;
}

TEST(TextFormat, WideFormats) {
    XLocale c = XLocale::_makeLocale(u"", "C");
    struct Case {
        const char* name;
        std::u16string got;
        std::u16string expected;
    };
    // Width and precision count UTF-16 units here, not characters: a pair fills 2 of the 3 columns
    // in "%-3s", leaving one space. Precision 1 would cut the pair and therefore prints nothing,
    // while precision 2 prints it whole. Literal text is not converted on the way, so even an
    // unpaired D800 in the format comes out unchanged.
    const std::vector<Case> cases = {
        {"%s takes wide", formatWString(c, u"Dump file: \"%s\"", u"/tmp/\u00E4.dmp"),
         u"Dump file: \"/tmp/\u00E4.dmp\""},
        {"%s with a narrow argument", formatWString(c, u"%s", "utf-8 \xC3\xA4"), u"utf-8 \u00E4"},
        {"%hs narrow", formatWString(c, u"%hs", "n"), u"n"},
        {"%c takes a unit", formatWString(c, u"%c|%c", u'\u00E4', U'\U0001F600'), u"\u00E4|\xD83D\xDE00"},
        {"width counts units", formatWString(c, u"[%4s|%-3s]", u"\u00E4", u"\xD83D\xDE00"),
         u"[   \u00E4|\xD83D\xDE00 ]"},
        {"precision keeps pairs whole",
         formatWString(c, u"%.1s|%.2s", u"\xD83D\xDE00",
                       u"\xD83D\xDE00"
                       u"a"),
         u"|\xD83D\xDE00"},
        {"literal text kept as units", formatWString(c, u"\u00E4\xD800%d", 1),
         u"\u00E4\xD800"
         u"1"},
        {"numbers", formatWString(c, u"%i %u %lld %llu %f", -1, 2u, -3LL, 4ULL, 0.5), u"-1 2 -3 4 0.500000"},
        {"XString argument", formatWString(c, u"%s!", XString(u"x")), u"x!"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(k.got, k.expected) << k.name;
}

TEST(TextFormat, FormattedStrings) {
    // An empty result must still be a real string of length 0, as callers can tell null and empty
    // apart.
    XString empty = XString::format(u"");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);
    XString emptyU8 = XString::formatUTF8("%s", "");
    EXPECT_FALSE(emptyU8.isNull());
    EXPECT_EQ(emptyU8.length(), 0u);

    XString s = XString::formatUTF8("%s-%d", "\xC3\xA4", 5);
    EXPECT_EQ(s.view(), u"\u00E4-5");
    // The formatted text is wrapped, not copied: the body points at a terminated buffer.
    EXPECT_TRUE(s.body()->externalTerminated);
    // Because the buffer is already terminated UTF-16, asking for that encoding hands out the
    // string's own characters, not a converted copy.
    EXPECT_EQ(s.toEncodedString(XStringEncoding::utf16), s.characters());

    XString w = XString::format(u"\"%s\"", u"/home/me/a b.jpg");
    EXPECT_EQ(w.view(), u"\"/home/me/a b.jpg\"");
}

TEST(TextFormat, CurrentLocaleIsOneInvariantBody) {
    // Sized in advance so that each thread writes its own element and the vector never moves; no
    // lock is needed. The elements are read only after all threads have been joined.
    std::vector<__XLocaleObj*> bodies(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while the threads start; a
    // reference could make two threads write to the same slot.
    for (size_t i = 0; i < bodies.size(); ++i)
        threads.emplace_back([&, i] { bodies[i] = XLocale::currentLocale().body(); });
    for (auto& t : threads)
        t.join();
    // Equal body pointers show that threads racing for the first use all received one object.
    // Equal names alone would not prove that.
    for (auto* b : bodies)
        EXPECT_EQ(b, bodies[0]);
    EXPECT_TRUE(XLocale::currentLocale().name().empty());
    // The shared locale has no name but still carries a runtime locale, which number formatting
    // needs.
    EXPECT_NE(XLocale::currentLocale().runtimeLocale(), nullptr);
}

} // namespace
