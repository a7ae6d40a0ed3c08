// UI texts: the language files and their fallbacks, menu item texts, file-format patterns, image
// error texts, the taskbar progress record and the knee mapping; and the shipped "dict" folder
// holds an English text for every key the library asks for, each key written once per file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "foundation/text/XDictionary.h"
#include "foundation/text/XString.h"

using namespace PECTRL;

using ctrltest::u16;

namespace {

// Builds one line of a language file: entry("K", "own") gives "K"="own"; and a line end. Nothing
// is escaped, so neither part should hold a quote.
std::string entry(const std::string& key, const std::string& text) {
    return "\"" + key + "\"=\"" + text + "\";\n";
}

} // namespace

TEST(LoadLanguageFiles, EachFileOrItsEnglishFallbackInOrder) {
    // Each case writes some of the six files with keys of its own (the dictionary is process-wide).
    struct Case {
        const char* name;
        // The flags stand in the order of the put calls below: for each kind of text its own file,
        // then the English fallback.
        bool shared, sharedEn, wm, wmEn, app, appEn;
        bool throws;
        const char* expectShared; // text of <name>_S, or null when it must be missing
        const char* expectWm;
        const char* expectApp;
    };
    // ALL shows that the language's own file wins over a fallback that is also there. NOSHARED
    // expects none of its texts although wm and app files exist, so a missing required file must
    // end the load before the later ones; NOAPP fails at the last pair and keeps what was loaded
    // earlier.
    const Case cases[] = {
        {"ALL", true, true, true, true, true, true, false, "own", "own", "own"},
        {"FALLBACKS", false, true, false, true, false, true, false, "en", "en", "en"},
        // Only the two required fallbacks: both load, no window-manager texts.
        {"NOWM", false, true, false, false, false, true, false, "en", nullptr, "en"},
        {"NOSHARED", false, false, true, true, true, true, true, nullptr, nullptr, nullptr},
        {"NOAPP", true, false, true, false, false, false, true, "own", "own", nullptr},
    };
    for (const Case& k : cases) {
        ctrltest::ScratchFolder folder;
        const std::string n = k.name;
        auto put = [&](bool present, const std::string& file, const std::string& key,
                       const std::string& text) {
            if (present)
                ctrltest::writeFile(folder / file, entry(key, text));
        };
        // Own file and fallback hold the same key with different texts, so the text found tells
        // which one was read. The case name in the key keeps texts of earlier cases from matching.
        put(k.shared, "shared.txt", "IDS_T_" + n + "_S", "own");
        put(k.sharedEn, "shared/en.txt", "IDS_T_" + n + "_S", "en");
        put(k.wm, "wm.txt", "IDS_T_" + n + "_W", "own");
        put(k.wmEn, "wm/en.txt", "IDS_T_" + n + "_W", "en");
        put(k.app, "app.txt", "IDS_T_" + n + "_A", "own");
        put(k.appEn, "en.txt", "IDS_T_" + n + "_A", "en");
        const std::u16string path = u16(folder.path().string());
        bool threw = false;
        try {
            LoadLanguageFiles(path.c_str());
        } catch (const char* text) {
            threw = true;
            EXPECT_STREQ(text, "") << n;
        }
        EXPECT_EQ(threw, k.throws) << n;
        auto check = [&](const char* suffix, const char* expected) {
            const std::u16string key = u16("IDS_T_" + n + suffix);
            const std::u16string got = GetLangString(key.c_str());
            // GetLangString answers an unknown key with the key itself, so a null expectation is
            // compared with the key.
            EXPECT_EQ(got, expected ? u16(expected) : key) << n << suffix;
        };
        check("_S", k.expectShared);
        check("_W", k.expectWm);
        check("_A", k.expectApp);
    }
    EXPECT_EQ(GetLangString(nullptr), nullptr);
    EXPECT_EQ(GetLangString(u""), nullptr);
}

TEST(LanguageFiles, TheShippedFolderHasAnEnglishTextForEveryKeyTheLibraryUses) {
    LoadLanguageFiles(u16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
    std::set<std::string> keys;
    // Finds literals such as u"IDS_KEYNAME_TAB" in the source text. A key put together at run time
    // is not seen by this search.
    const std::regex key("u\"(IDS_[A-Z0-9_]+)\"");
    for (const auto& file : std::filesystem::recursive_directory_iterator(LUMIDERMA_CONTROLS_SOURCE)) {
        const std::string p = file.path().string();
        if (file.path().extension() != ".cpp" || p.find("/tests/") != std::string::npos)
            continue;
        std::ifstream in(p);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), key), end; it != end; ++it)
            keys.insert((*it)[1]);
    }
    // Guards against a search that finds nothing: with a wrong folder or pattern the loop below
    // would check no key and still pass.
    EXPECT_GE(keys.size(), 15u);
    for (const std::string& k : keys) {
        const std::u16string wide = u16(k);
        EXPECT_NE(std::u16string(GetLangString(wide.c_str())), wide) << k << " has no English text";
    }
}

// A key written twice in one language file loses its first text without a word (the later line wins), so
// every shipped file names each key once. The dictionary's own reading counts the entries, so a line
// form the key pattern here missed shows up as a difference in number.
TEST(LanguageFiles, NoShippedFileNamesAKeyTwice) {
    // The pattern itself contains a closing parenthesis followed by a quote, which would end a
    // plain raw string, hence the re delimiter. A key counts only at the start of its line, after
    // optional blanks.
    const std::regex key(R"re(^\s*"(IDS_[A-Za-z0-9_]+)"\s*=)re");
    int files = 0;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(std::string(LUMIDERMA_CONTROLS_SOURCE) + "/dict")) {
        if (file.path().extension() != ".txt")
            continue;
        ++files;
        std::ifstream in(file.path());
        std::stringstream bytes;
        bytes << in.rdbuf();
        localization::dictionary parsed;
        parsed.loadBytes(bytes.str());
        std::set<std::string> seen;
        std::istringstream lines(bytes.str());
        std::smatch m;
        for (std::string line; std::getline(lines, line);) {
            if (std::regex_search(line, m, key)) {
                // The insertion reports false for a key already in the set. Two lines with one key
                // leave a single entry in both counts, so the size comparison after the loop
                // cannot catch them; this check does.
                EXPECT_TRUE(seen.insert(m[1]).second) << m[1] << " twice in " << file.path();
            }
        }
        EXPECT_EQ(seen.size(), parsed.size()) << file.path();
    }
    EXPECT_GE(files, 3) << "en.txt, shared/en.txt and wm/en.txt";
}

TEST(FormatMenuItemText, AccessKeyEllipsisAndShortcut) {
    struct Case {
        const char16_t* text;
        char key;
        int ellipsis;
        const char16_t* shortcut;
        const char16_t* expected;
    };
    // The access key follows the text in upper case, then come the ellipsis and, behind a tab, the
    // shortcut. Key 0 adds no parentheses, an empty shortcut adds no tab, and a null text counts
    // as empty.
    const Case cases[] = {
        {u"Open", 'o', 1, nullptr, u"Open(&O)\u2026"},     {u"Open", 0, 0, nullptr, u"Open"},
        {u"Save", 's', 0, u"Ctrl+S", u"Save(&S)\tCtrl+S"}, {u"Save", 0, 1, u"", u"Save\u2026"},
        {u"Batch", '7', 0, nullptr, u"Batch(&7)"},         {nullptr, 'x', 0, nullptr, u"(&X)"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FormatMenuItemWithShortcut(k.text, k.shortcut, k.key, k.ellipsis), k.expected);
}

TEST(FileFormatPatterns, PatternsAndExtensionListsOfAMask) {
    struct Case {
        uint8_t mask;
        const char16_t* patterns;
        std::vector<std::u16string> list;
    };
    // The groups of the set bits are joined: 2 | 32 gives the two tif patterns and then bmp. In
    // the joined text the last pattern ends with a semicolon too; the list holds the extensions
    // without the star.
    const Case cases[] = {
        {0, u"", {}},
        {9, u"*.jpg;*.jpeg;*.png;", {u".jpg", u".jpeg", u".png"}},
        {2 | 32, u"*.tif;*.tiff;*.bmp;", {u".tif", u".tiff", u".bmp"}},
        {16 | 0x80, u"*.webp;", {u".webp"}}, // bits 7 and up are ignored
        {4, u"*.heic;*.heics;*.heif;*.heifs;*.hif;", {u".heic", u".heics", u".heif", u".heifs", u".hif"}},
    };
    for (const Case& k : cases) {
        std::u16string patterns;
        GetFileFormatPatterns(patterns, k.mask);
        EXPECT_EQ(patterns, k.patterns) << int(k.mask);
        // The old entry must be gone afterwards, even for mask 0: the function replaces the list
        // and does not append to it.
        std::vector<std::u16string> list = {u"stale"};
        GetFileFormatPatternList(list, k.mask);
        EXPECT_EQ(list, k.list) << int(k.mask);
    }
    std::vector<std::u16string> raw;
    GetFileFormatPatternList(raw, 64);
    EXPECT_EQ(raw.size(), 21u);
    EXPECT_EQ(raw.front(), u".3fr");
    EXPECT_EQ(raw.back(), u".srw");
}

TEST(ImageErrorToMessage, CodesNameTheirTexts) {
    LoadLanguageFiles(u16(std::string(LUMIDERMA_PROGRAM_FOLDER) + "/dict").c_str());
    struct Case {
        int code;
        int reading;
        const char16_t* key;
    };
    // Code 2 is listed twice because its text depends on the reading flag. Codes 1, 12 and -3
    // check that a number without a text of its own ends at the unknown error.
    const Case cases[] = {
        {2, 1, u"IDS_MSG_FILE_NOT_EXIST_OR_NOT_READABLE"},
        {2, 0, u"IDS_MSG_FILE_NOT_WRITABLE"},
        {3, 1, u"IDS_MSG_FILE_FORMAT_NOT_IDENTIFIED"},
        {4, 0, u"IDS_MSG_FILE_FORMAT_NOT_SUPPORT"},
        {5, 1, u"IDS_MSG_READ_IMAGE_DATA_ERROR"},
        {6, 0, u"IDS_MSG_WRITE_IMAGE_DATA_ERROR"},
        {7, 1, u"IDS_MSG_READ_IMAGE_METADATA_ERROR"},
        {8, 0, u"IDS_MSG_WRITE_IMAGE_METADATA_ERROR"},
        {9, 1, u"IDS_MSG_NOT_ENOUGH_MEMORY"},
        {1, 1, u"IDS_MSG_UNKNOWN_ERROR"},
        {12, 0, u"IDS_MSG_UNKNOWN_ERROR"},
        {-3, 0, u"IDS_MSG_UNKNOWN_ERROR"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ImageErrorToMessage(k.code, k.reading), GetLangString(k.key)) << k.code;
    EXPECT_EQ(ImageErrorToMessage(0, 1), u"");
    // The loop above compares two lookups, which would agree even if both gave back the bare key;
    // this literal shows that a real text was loaded.
    EXPECT_EQ(ImageErrorToMessage(2, 0), u"The file cannot be written.");
}

TEST(TaskbarProgress, ValueIsLimitedToTheTotalAndClearedAfterwards) {
    struct Case {
        UINT done, total;
        int error;
        TASKBAR_PROGRESS expected;
    };
    // A count above the total is cut down, so 12 of 10 is recorded as 10 of 10. The error flag
    // changes the state and leaves the numbers alone.
    const Case cases[] = {
        {5, 0, 0, {TBPF_NORMAL, 1, 1}}, // no total: a full bar
        {3, 10, 0, {TBPF_NORMAL, 3, 10}},
        {12, 10, 1, {TBPF_ERROR, 10, 10}},
    };
    for (const Case& k : cases) {
        SetTaskbarProgress(k.done, k.total, k.error);
        const TASKBAR_PROGRESS p = GetTaskbarProgress();
        EXPECT_EQ(p.state, k.expected.state);
        EXPECT_EQ(p.value, k.expected.value);
        EXPECT_EQ(p.total, k.expected.total);
    }
    ClearTaskbarProgress();
    EXPECT_EQ(GetTaskbarProgress().state, TBPF_NOPROGRESS);
}

TEST(PiecewiseLinearMap, TwoLinesThroughTheKnee) {
    struct Case {
        double t, k, v, expected;
    };
    // With the knee at (0.5, 0.8), 0.25 lies on the first line: 0.25 * 0.8 / 0.5 = 0.4. 0.75 lies
    // on the second, which climbs from 0.8 to 1: 0.8 + 0.25 * 0.2 / 0.5 = 0.9. A knee at (0.2,
    // 0.2) is on the diagonal and changes nothing.
    const Case cases[] = {
        {0, 0.5, 0.8, 0},      {0.25, 0.5, 0.8, 0.4}, {0.5, 0.5, 0.8, 0.8},
        {0.75, 0.5, 0.8, 0.9}, {1, 0.5, 0.8, 1},      {0.1, 0.2, 0.2, 0.1},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(PiecewiseLinearMap(k.t, k.k, k.v), k.expected, 1e-12) << k.t;
}
