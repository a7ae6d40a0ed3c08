// Presets and arguments that LumidermaCL does not read as they are written: a preset of a kind it does
// not read is refused with what it is (a document type or entities, UTF-16 text); an element given twice
// and an argument no option takes are read or ignored as before, each named in a warning, and the run
// ends as it would without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "cli_test_support.h"

namespace {

namespace fs = std::filesystem;
using cltest::contentsOf;
using cltest::RunResult;

/// The text with `what` put in place of the first `where`.
std::string replaced(std::string text, const std::string& where, const std::string& what) {
    const size_t at = text.find(where);
    EXPECT_NE(at, std::string::npos) << where;
    return at == std::string::npos ? text : text.replace(at, where.size(), what);
}

/// The (ASCII) text as UTF-16, big- or little-endian, with or without its byte-order mark.
std::string utf16(const std::string& text, bool bigEndian, bool mark) {
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : text)
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct PresetsAndArguments : cltest::RunFolderTest {};

// Each preset and command line gives its exit code and says each thing it did not read as written. The
// warned runs write what the plain preset and command line write: the first copy of each element and
// none of the ignored arguments counted (the copies and "/jg 0.5" would each change the output).
TEST_F(PresetsAndArguments, EachSaysWhatItIs) {
    const std::string plain = contentsOf(cltest::kAllOn);
    const std::string body = plain.substr(plain.find("<lumiderma_preset>"));
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
    // Every element the issue of a hand-edited preset repeats, each copy with another value; the second
    // "filter_param" holds copies of its own, which nobody reads and nothing names.
    std::string twice =
        replaced(body, "<opacity>100</opacity>", "<opacity>100</opacity><opacity>5</opacity>");
    twice = replaced(twice, "<version>3</version>", "<version>3</version><version>2</version>");
    const std::string values = twice.substr(twice.find("<filter_param>"), twice.find("</filter_param>") + 15 -
                                                                              twice.find("<filter_param>"));
    twice = replaced(twice, "</filter_param>",
                     "</filter_param>" + replaced(values, "<hue>5</hue>", "<hue>-40</hue>"));
    twice = replaced(twice, "<skin_mask>1</skin_mask>",
                     "<id>0E6A3F1C-5B7D-4C21-8F3E-2A9D6B4C1E71</id><skin_mask>1</skin_mask>");
    const std::string dtd = "> declaration; XML with a document type (DTD) or entities is not accepted";
    const std::string utf8Only = " text; only UTF-8 XML is read: save it as UTF-8";
    const std::string ignored =
        "\" is no option, nor the value of one; ignored (LumidermaCL /? lists the options)";
    struct Case {
        const char* name;
        std::string preset; ///< empty: the plain one
        std::vector<std::string> more;
        int code;
        std::vector<std::string> messages;
        size_t warnings; ///< how many of them are warnings
    };
    const Case cases[] = {
        {"internal entity",
         declaration + "<!DOCTYPE lumiderma_preset [<!ENTITY on \"1\">]>\n" +
             replaced(body, "<skin_tone>1</skin_tone>", "<skin_tone>&on;</skin_tone>"),
         {},
         3,
         {"preset.lmpreset: holds a <!DOCTYPE" + dtd},
         0},
        {"entity expansion",
         declaration +
             "<!DOCTYPE lumiderma_preset [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
             "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n" +
             replaced(body, "<id>", "<id>&c;"),
         {},
         3,
         {"preset.lmpreset: holds a <!DOCTYPE" + dtd},
         0},
        {"external entity",
         declaration + "<!DOCTYPE lumiderma_preset [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n" +
             replaced(body, "<id>", "<id>&x;"),
         {},
         3,
         {"preset.lmpreset: holds a <!DOCTYPE" + dtd},
         0},
        {"UTF-16 with its mark",
         utf16(replaced(declaration, "UTF-8", "UTF-16") + body, false, true),
         {},
         3,
         {"preset.lmpreset: is UTF-16 (little-endian)" + utf8Only},
         0},
        {"UTF-16 big-endian without a mark",
         utf16(body, true, false),
         {},
         3,
         {"preset.lmpreset: is UTF-16 (big-endian)" + utf8Only},
         0},
        {"plain", "", {}, 0, {"Saved "}, 0},
        {"elements twice",
         declaration + twice,
         {},
         0,
         {"preset.lmpreset holds <id> twice (in lumiderma_preset); the first is read, the other is ignored",
          "preset.lmpreset holds <filter_param> twice (in lumiderma_preset); the first is read, the other is "
          "ignored",
          "preset.lmpreset holds <version> twice (in lumiderma_preset/filter_param); the first is read, the "
          "other is ignored",
          "preset.lmpreset holds <opacity> twice (in lumiderma_preset/filter_param/skin_mask); the first is "
          "read, the other is ignored",
          "Saved "},
         4},
        {"arguments no option takes",
         "",
         {"/jg", "0.5", "/zz", "-f", "stray"},
         0,
         {"warning: the argument \"/jg" + ignored, "warning: the argument \"0.5" + ignored,
          "warning: the argument \"/zz" + ignored, "warning: the argument \"-f" + ignored,
          "warning: the argument \"stray" + ignored, "Saved "},
         5},
        {"arguments no option takes, and a refusal",
         "<lumiderma_preset><skin_tone>1</skin_tone></lumiderma_preset>",
         {"/zz"},
         3,
         {"warning: the argument \"/zz" + ignored, "it has no <filter_param> element"},
         1},
    };
    std::string plainOutput;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(cwd + "/preset.lmpreset", std::ios::binary) << (c.preset.empty() ? plain : c.preset);
        std::vector<std::string> args = {"/f", "in/astronaut.png", "/p", "preset.lmpreset",
                                         "/o", "out/r.jpg"};
        // Unknown arguments between the options, where a typo stands.
        args.insert(args.begin() + 2, c.more.begin(), c.more.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.log;
        for (const std::string& message : c.messages)
            EXPECT_NE(r.log.find(message), std::string::npos) << message << "\n" << r.log;
        // Each warning once, and no other.
        EXPECT_EQ(countOf(r.log, "warning:"), c.warnings) << r.log;
        EXPECT_EQ(r.log.find("has no root element"), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("document empty"), std::string::npos) << r.log;
        if (c.code == 0) {
            const std::string output = contentsOf(cwd + "/out/r.jpg");
            if (plainOutput.empty())
                plainOutput = output;
            EXPECT_TRUE(output == plainOutput) << "the output differs from the plain run's";
        } else {
            EXPECT_FALSE(fs::exists(cwd + "/out/r.jpg"));
        }
        std::printf("%-44s exit %d  %6.2f s  %6.2f s CPU  %6ld MB peak\n", c.name, r.code, r.seconds,
                    r.cpuSeconds, r.peakKb / 1024);
        fs::remove(cwd + "/out/r.jpg");
    }
    EXPECT_FALSE(plainOutput.empty());
}

} // namespace
