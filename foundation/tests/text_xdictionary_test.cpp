/*
 * Checks a dictionary that reads lines of the form "key"="text"; from bytes or files and looks
 * texts up by key. A line that departs from this form is skipped without an error, so the tests
 * judge loading by size() and by lookups. getString returns the stored text or, for an unknown
 * key, the pointer it was given, which is why several checks compare pointers and not contents.
 */
#include "foundation/text/XDictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/text/XString.h"

namespace {

TEST(Dictionary, LineTable) {
    // A line as UTF-8 bytes with the key and text expected from it. Raw literals keep the
    // backslashes as they would stand in a language file, so decoding them is left to the
    // dictionary.
    struct Case {
        const char* line;
        const char16_t* key; // null: the line is ignored
        const char16_t* text;
    } cases[] = {
        {R"("K"="V";)", u"K", u"V"}, // the shortest entry: 8 bytes
        {R"("IDS_OK"="OK";)", u"IDS_OK", u"OK"},
        {R"("="text";)", nullptr, nullptr},                    // empty key
        {R"("IDS_A"="";)", nullptr, nullptr},                  // empty text
        {R"("IDS_A" = "V";)", nullptr, nullptr},               // spaces around "="
        {R"("IDS_A"="V"; )", nullptr, nullptr},                // space after ";"
        {R"("IDS_A"="V")", nullptr, nullptr},                  // no ";"
        {"\xEF\xBB\xBF\"IDS_A\"=\"V\";", nullptr, nullptr},    // byte-order mark
        {R"(IDS_A="V";)", nullptr, nullptr},                   // no opening quote
        {R"(// "IDS_A"="V";)", nullptr, nullptr},              // comment
        {R"("IDS_Q"="say \"hi\"";)", u"IDS_Q", u"say \"hi\""}, // escaped quotes
        {R"("IDS_F"="%@ of %@";)", u"IDS_F", u"%s of %s"},     // "%@" becomes "%s"
        {R"("IDS_N"="a\n\rb";)", u"IDS_N", u"a\n\rb"},         // backslash sequences decoded
        {R"("IDS_D"="\\n";)", u"IDS_D", u"\\\n"},              // only the second backslash pairs
        {R"("IDS_1"="\";)", u"IDS_1", u"\\"},                  // one character stays as it is
        {R"("IDS_S"="a"="b";)", u"IDS_S", u"a\"=\"b"},         // the first separator splits
        {R"("K"K"="V";)", u"K\"K", u"V"},                      // quotes inside the key
        {"\"IDS_\xC3\xBC\"=\"Gr\xC3\xBC\xC3\x9F"
         "e\";",
         u"IDS_ü", u"Grüße"},
    };
    for (const Case& c : cases) {
        // A new dictionary for each line, because entries add up over several loads and size() has
        // to speak for this line alone.
        localization::dictionary d;
        d.loadBytes(c.line);
        if (!c.key) {
            EXPECT_EQ(d.size(), 0u) << c.line;
            continue;
        }
        ASSERT_EQ(d.size(), 1u) << c.line;
        const char16_t* text = d.getString(c.key);
        // An unknown key comes back as the same pointer, so a different pointer proves that the
        // entry was found before its text is compared.
        ASSERT_NE(text, c.key) << c.line;
        EXPECT_EQ(std::u16string(text), std::u16string(c.text)) << c.line;
    }
}

TEST(Dictionary, LineEndingsAndLastLine) {
    localization::dictionary d;
    // Covers an ending of CR LF, a blank line, a doubled CR before LF and a last line with no
    // ending. None of them may lose an entry or leave a stray CR behind the semicolon, since a
    // line with anything after it is ignored.
    d.loadBytes("\"IDS_A\"=\"one\";\r\n\r\n\"IDS_B\"=\"two\";\r\r\n\"IDS_C\"=\"three\";");
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(std::u16string(d.getString(u"IDS_A")), u"one");
    EXPECT_EQ(std::u16string(d.getString(u"IDS_B")), u"two");
    EXPECT_EQ(std::u16string(d.getString(u"IDS_C")), u"three");
}

TEST(Dictionary, LookupFallbacks) {
    localization::dictionary d;
    d.loadBytes("\"IDS_A\"=\"one\";\n");
    const char16_t* missing = u"IDS_MISSING";
    EXPECT_EQ(d.getString(missing), missing) << "the very pointer passed in";
    // Null and an empty key return null, not the argument, so a caller gets a usable text back
    // only for a key that is not empty.
    EXPECT_EQ(d.getString(nullptr), nullptr);
    EXPECT_EQ(d.getString(u""), nullptr);
    const char16_t* lower = u"ids_a";
    EXPECT_EQ(d.getString(lower), lower) << "keys are case-sensitive";
    // Two lookups must give the same address: the text belongs to the dictionary and is not made
    // anew for each call.
    const char16_t* first = d.getString(u"IDS_A");
    EXPECT_EQ(d.getString(u"IDS_A"), first) << "the stored text itself";
}

TEST(Dictionary, FilesAccumulateAndLaterFilesWin) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lumiderma-dict-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the content is on
    // disk before the dictionary opens the file. Binary mode keeps the line endings exactly as
    // written.
    std::ofstream(folder / "en.lang", std::ios::binary) << "\"IDS_A\"=\"Apple\";\r\n\"IDS_B\"=\"Bean\";\r\n";
    std::ofstream(folder / "de.lang", std::ios::binary) << "\"IDS_A\"=\"Apfel\";";
    std::ofstream(folder / "none.lang", std::ios::binary) << "nothing here\n";

    localization::dictionary d;
    EXPECT_TRUE(d.loadFile(utf8ToUTF16((folder / "en.lang").string()).c_str()));
    EXPECT_TRUE(d.loadFile(utf8ToUTF16((folder / "de.lang").string()).c_str()));
    // The result tells whether the file could be read, not whether it held entries, so a file
    // without a single valid line still succeeds.
    EXPECT_TRUE(d.loadFile(utf8ToUTF16((folder / "none.lang").string()).c_str()));
    EXPECT_FALSE(d.loadFile(utf8ToUTF16((folder / "absent.lang").string()).c_str()));
    EXPECT_FALSE(d.loadFile(nullptr));
    EXPECT_FALSE(d.loadFile(utf8ToUTF16(folder.string()).c_str())) << "a folder is not a language file";
    // Loading merges by key: the German file replaces IDS_A, while IDS_B from the English file
    // remains as a fallback. The size stays 2, and the failed loads in between removed nothing.
    EXPECT_EQ(std::u16string(d.getString(u"IDS_A")), u"Apfel");
    EXPECT_EQ(std::u16string(d.getString(u"IDS_B")), u"Bean");
    EXPECT_EQ(d.size(), 2u);
    std::filesystem::remove_all(folder);
}

} // namespace
