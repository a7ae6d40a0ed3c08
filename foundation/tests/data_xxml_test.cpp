#include "foundation/data/XXml.h"
#include "foundation/tests/hostile_xml_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>

namespace {

class XmlFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("lumiderma-xml-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    XString path(const char* file) const { return XString::fromUTF8((folder / file).string()); }
    void write(const char* file, const std::string& text) const {
        std::ofstream(folder / file, std::ios::binary) << text;
    }
    std::string read(const char* file) const {
        std::ifstream f(folder / file, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::filesystem::path folder;
};

std::unique_ptr<TiXmlElement> element(const char* text) {
    auto e = std::make_unique<TiXmlElement>("value");
    if (text)
        e->LinkEndChild(new TiXmlText(text));
    return e;
}

TEST(XmlRead, IntegerTable) {
    struct Case {
        const char* text; // null: no element; "<none>": element without text
        int64_t def, min, max, expected;
    } cases[] = {
        {"250", 0, 0, 100, 100},
        {" -7 ", 0, -10, 10, -7},
        {nullptr, 5, 10, 20, 10},  // the default is limited too
        {"<none>", 50, 0, 10, 10}, // an element without text is missing
        {"+42", 0, 0, 100, 42},
        {"5", 0, 10, 0, 10}, // minimum above maximum: the minimum wins
        {"-9223372036854775808", 0, INT64_MIN, INT64_MAX, INT64_MIN},
        {"9223372036854775807", 0, INT64_MIN, INT64_MAX, INT64_MAX},
        // Bad text is treated as absent: the default, limited.
        {"true", 7, 0, 100, 7},
        {"x12", 7, 0, 5, 5},
        {"", 7, 0, 100, 7},
        {"   ", 7, 0, 100, 7},
        {"9223372036854775808", 3, 0, 100, 3},
        {"-99999999999999999999", 3, -10, 100, 3},
        // Only a whole decimal integer is a number: no leading part of a longer text.
        {"0x1F", 3, 0, 100, 3},
        {"0x7fffffff", 3, 0, 100, 3},
        {"12abc", 3, 0, 100, 3},
        {"1e308", 3, 0, 100, 3},
        {"1.5", 3, 0, 100, 3},
        {"+-4", 3, -10, 100, 3},
        {" 12\n", 3, 0, 100, 12},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TiXmlElement> e;
        if (c.text)
            e = element(std::string(c.text) == "<none>" ? nullptr : c.text);
        EXPECT_EQ(getXmlElementInteger(e.get(), c.def, c.min, c.max), c.expected)
            << (c.text ? c.text : "(null)");
    }
}

TEST(XmlRead, BoolTable) {
    struct Case {
        const char* text;
        bool def, expected;
    } cases[] = {
        {"2", false, true},     {"0", true, false},
        {" 1", false, true},    {"-1", false, true},
        {nullptr, true, true},  {nullptr, false, false},
        {"true", false, false}, {"true", true, true}, // not a number: the default
        {"yes", true, true},    {"99999999999999999999", false, false},
        {"1abc", false, false}, {"0x1", false, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TiXmlElement> e;
        if (c.text)
            e = element(c.text);
        EXPECT_EQ(getXmlElementBool(e.get(), c.def), c.expected)
            << (c.text ? c.text : "(null)") << " " << c.def;
    }
}

TEST_F(XmlFiles, NameValueDocumentKeepsOnlyUsablePairs) {
    ASSERT_TRUE(saveXmlElementToFile(path("pairs.xml"), "settings",
                                     {{"version", "5.8"}, {"", "lost"}, {"path", nullptr}, {"empty", ""}}));
    const std::string text = read("pairs.xml");
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u) << text;
    EXPECT_EQ(text.find("standalone"), std::string::npos);
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(path("pairs.xml")));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->ValueStr(), "settings");
    const TiXmlElement* version = root->FirstChildElement("version");
    ASSERT_TRUE(version);
    EXPECT_STREQ(version->GetText(), "5.8");
    EXPECT_EQ(root->FirstChildElement("path"), nullptr);
    EXPECT_NE(root->FirstChildElement("empty"), nullptr);
    int children = 0;
    for (const TiXmlElement* c = root->FirstChildElement(); c; c = c->NextSiblingElement())
        ++children;
    EXPECT_EQ(children, 2);

    EXPECT_FALSE(saveXmlElementToFile(path("none.xml"), "", {{"a", "b"}}));
    EXPECT_FALSE(saveXmlElementToFile(path("none.xml"), nullptr, {{"a", "b"}}));
}

TEST_F(XmlFiles, RoundTripKeepsUtf8Text) {
    std::unique_ptr<TiXmlElement> root(newXmlTextElementFromStdString("Grüße & <ok> 日本", "caption"));
    ASSERT_TRUE(root);
    ASSERT_TRUE(saveXmlDocument(root.get(), path("utf8.xml")));
    EXPECT_NE(read("utf8.xml").find("Grüße &amp; &lt;ok&gt; 日本"), std::string::npos);
    std::unique_ptr<TiXmlElement> back(loadXmlDocument(path("utf8.xml")));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetText(), "Grüße & <ok> 日本");
}

TEST_F(XmlFiles, LoadRefusesWhatIsNotADocument) {
    write("decl.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n");
    write("broken.xml", "<a><b></a>");
    write("empty.xml", "");
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<e>";
    write("deep.xml", deep);
    std::string fine;
    for (int i = 0; i < 100; ++i)
        fine += "<e a='>' b=\"/>\"><!-- <x> --><![CDATA[<y>]]>";
    fine += "<leaf/>";
    for (int i = 0; i < 100; ++i)
        fine += "</e>";
    write("fine.xml", fine);

    EXPECT_EQ(loadXmlDocument(path("decl.xml")), nullptr);
    EXPECT_EQ(loadXmlDocument(path("broken.xml")), nullptr);
    EXPECT_EQ(loadXmlDocument(path("empty.xml")), nullptr);
    EXPECT_EQ(loadXmlDocument(path("deep.xml")), nullptr) << "refused, not a stack overflow";
    EXPECT_EQ(loadXmlDocument(path("absent.xml")), nullptr);
    EXPECT_EQ(loadXmlDocument(XString(u"")), nullptr);
    EXPECT_EQ(loadXmlDocument(XString::fromUTF8(folder.string())), nullptr);
    std::unique_ptr<TiXmlElement> ok(loadXmlDocument(path("fine.xml")));
    EXPECT_TRUE(ok) << "comments, CDATA and quoted '>' do not count as nesting";

    // A file is text: a NUL byte in it, even after the root, is refused where it stands (a text in
    // memory ends at one, PrintAndParse).
    const struct {
        std::string text;
        const char* reason;
    } nuls[] = {
        {std::string("<r>\n  <v>1\0</v>\n</r>", 19),
         "is not well-formed XML (a NUL byte at line 2, column 7)"},
        {std::string("<r/>\n\0\0", 7), "is not well-formed XML (a NUL byte at line 2, column 1)"},
    };
    for (const auto& c : nuls) {
        write("nul.xml", c.text);
        std::string reason;
        EXPECT_EQ(loadXmlDocument(path("nul.xml"), kXmlPresetMaxBytes, &reason), nullptr);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST_F(XmlFiles, SaveRefusesBadArguments) {
    TiXmlElement unnamed("");
    TiXmlElement named("n");
    EXPECT_FALSE(saveXmlDocument(nullptr, path("a.xml")));
    EXPECT_FALSE(saveXmlDocument(&unnamed, path("a.xml")));
    EXPECT_FALSE(saveXmlDocument(&named, XString(u"")));
    EXPECT_FALSE(saveXmlDocument(&named, path("no/such/folder.xml")));
}

TEST(XmlBuild, TextElements) {
    EXPECT_EQ(newXmlTextElementFromChars("text", ""), nullptr);
    EXPECT_EQ(newXmlTextElementFromChars("text", nullptr), nullptr);
    EXPECT_EQ(newXmlTextElementFromStdString("text", ""), nullptr);
    std::unique_ptr<TiXmlElement> e(newXmlTextElementFromChars("12", "count"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ValueStr(), "count");
    ASSERT_TRUE(e->FirstChild() && e->FirstChild()->ToText());
    EXPECT_FALSE(e->FirstChild()->ToText()->CDATA());
    EXPECT_EQ(getXmlElementInteger(e.get(), 0, 0, 100), 12);
}

} // namespace

// Documents held in memory: the printed form with its declaration and indentation reads back; text
// cut at a NUL, malformed text, no root and too deep nesting are refused.
TEST(XmlText, PrintAndParse) {
    TiXmlElement root("outer");
    TiXmlElement* inner = new TiXmlElement("inner");
    inner->LinkEndChild(newXmlTextElementFromChars("7", "value"));
    root.LinkEndChild(inner);
    const std::string text = xmlDocumentText(&root);
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<outer>\n    <inner>\n"
                    "        <value>7</value>\n    </inner>\n</outer>\n");
    EXPECT_EQ(xmlDocumentText(nullptr), "");

    std::unique_ptr<TiXmlElement> back(parseXmlText(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(getXmlElementInteger(back->FirstChildElement("inner")->FirstChildElement("value"), 0, 0, 9), 7);
    std::unique_ptr<TiXmlElement> cut(parseXmlText(std::string("<a>1</a>\0<b>", 12)));
    ASSERT_TRUE(cut);
    EXPECT_STREQ(cut->Value(), "a");
    std::string reason;
    EXPECT_EQ(parseXmlText(std::string("<a>\n<b>\0</b></a>", 15), &reason), nullptr);
    EXPECT_EQ(reason, "is not well-formed XML (Error reading Element value. at its end, line 2, column 4)");

    std::string deep;
    for (int i = 0; i <= kXmlMaxDepth; ++i)
        deep += "<d>";
    for (const std::string& bad :
         {std::string("<a><b></a>"), std::string(""), std::string("just text"), deep})
        EXPECT_EQ(parseXmlText(bad), nullptr) << bad.substr(0, 20);
}

namespace {

using hostile_xml::builtDepth;

// Pieces of markup that TinyXML reads in ways a plain scan for '<' and '>' does not: processing
// instructions and declarations that end at the first '>', unknown tags, comments, CDATA, quoted and
// unquoted attributes, numeric entities it reads backwards from a ';', UTF-8 lead bytes that swallow
// the next bytes, byte order marks and white space where a name may follow.
const char* const kPieces[] = {
    "<a>",
    "</a>",
    "<b/>",
    "<a x='>'>",
    "<a y=\"/>\">",
    "<a z=v>",
    "<a z=v/>",
    "<?pi ",
    "?>",
    ">",
    "<",
    "/",
    "<!--",
    "-->",
    "<![CDATA[",
    "]]>",
    "'",
    "\"",
    "&#x",
    "&#",
    ";",
    "x",
    "#",
    "\xF0",
    "\xE2",
    "\xEF\xBB\xBF",
    " ",
    "=",
    "<!DOCTYPE d [",
    "]>",
    "<?xml ",
    "version='",
    "encoding=",
    "<a a='1' a='2'>",
    "&amp;",
    "<_",
    "< a>",
    "</a >",
    "</a\n>",
};

std::string randomDocument(std::mt19937& random) {
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> length(1, 30);
    std::string text;
    for (int n = length(random); n > 0; --n)
        text += kPieces[piece(random)];
    return text;
}

} // namespace

// The scan that guards TinyXML finds the very depth TinyXML reaches, on documents made of the
// pieces TinyXML reads unlike a plain scan, with white space condensed and kept.
TEST(XmlShape, DepthIsTheDepthTinyXmlReaches) {
    std::mt19937 random(52);
    for (const bool condense : {true, false}) {
        TiXmlBase::SetCondenseWhiteSpace(condense);
        for (int i = 0; i < 200000; ++i) {
            const std::string text = randomDocument(random);
            ASSERT_EQ(xmlTextNestingDepth(text), builtDepth(text)) << "condense " << condense << ": " << text;
        }
    }
    TiXmlBase::SetCondenseWhiteSpace(true);
}

// Deep nesting behind each piece a plain scan skips wrongly is refused, never parsed into a stack
// overflow; the same document with shallow nesting reads, or is refused for the declaration it holds.
TEST(XmlShape, HiddenNestingIsRefused) {
    const std::string dtd =
        "holds a <!DOCTYPE> declaration; XML with a document type (DTD) or entities is not "
        "accepted";
    const std::string declaration = "holds an XML declaration (<?xml ...?>) that is not at its start; an XML "
                                    "file has one, before everything else";
    const struct {
        const char* opener;
        std::string shallow; ///< the reason of the shallow document; empty: read
    } cases[] = {
        {"<r><?pi > ?>", ""}, // a processing instruction ends at its first '>'
        {"<r><?pi >", ""},    // ... with no "?>" at all
        {"<r><!DOCTYPE d [ <!ENTITY e 'x'> ]>", dtd},
        {"<r><?xml version='>' ?>", declaration}, // a declaration's quoted '>'
        {"<r a='>' b=\"<!--\">", ""},             // quotes in attributes
        {"<r><!-- -- > -->", ""},
        {"<r><![CDATA[ ]] > ]]>", ""},
        {"<r>&#x;&#;", "is not well-formed XML (&#x; at line 1, column 4 names no character XML allows)"},
        {"<r>\xEF\xBB\xBF", ""},
    };
    for (const auto& c : cases) {
        const char* opener = c.opener;
        for (const int levels : {20, 100000}) {
            std::string text = opener;
            for (int i = 0; i < levels; ++i)
                text += "<e>";
            for (int i = 0; i < levels; ++i)
                text += "</e>";
            text += "</r>";
            std::string reason;
            std::unique_ptr<TiXmlElement> root(parseXmlText(text, &reason));
            if (levels < kXmlMaxDepth) {
                EXPECT_EQ(root != nullptr, c.shallow.empty()) << opener << ": " << reason;
                EXPECT_EQ(reason, c.shallow) << opener;
            } else {
                EXPECT_FALSE(root) << opener;
                EXPECT_EQ(reason, "nests elements deeper than 256") << opener;
            }
        }
    }
}

// What TinyXML would spend minutes or gigabytes on is refused with the reason, and the limits leave
// room for the system's own files.
TEST(XmlShape, NodeAndAttributeLimits) {
    struct Case {
        std::string text;
        const char* reason; ///< empty: read
    };
    std::string attributes = "<r";
    for (size_t i = 0; i <= kXmlMaxAttributes; ++i)
        attributes += " a" + std::to_string(i) + "=''";
    std::string fewAttributes = attributes.substr(0, attributes.rfind(" a")) + "/>";
    attributes += "/>";
    std::string elements = "<r>", comments = "<r>", flat = "<r>";
    for (size_t i = 0; i < kXmlMaxNodes; ++i) {
        elements += "<e/>";
        comments += "<!---->";
    }
    for (size_t i = 0; i + 1 < kXmlMaxNodes / 2; ++i)
        flat += "<e/>";
    const Case cases[] = {
        {attributes + "", "has an element with more than 256 attributes"},
        {fewAttributes, ""},
        {elements + "</r>", "has more than 200000 elements, attributes and texts"},
        {comments + "</r>", "has more than 200000 elements, attributes and texts"},
        {flat + "</r>", ""},
        {"<r a='1' a='2'/>", "is not well-formed XML (Error parsing Element. at line 1, column 10)"},
    };
    for (const Case& c : cases) {
        std::string reason;
        std::unique_ptr<TiXmlElement> root(parseXmlText(c.text, &reason));
        EXPECT_EQ(reason, c.reason) << c.text.substr(0, 40);
        EXPECT_EQ(root != nullptr, *c.reason == 0) << c.text.substr(0, 40);
    }
}

// A document of a kind the system does not read says which: a document type or entity declaration
// (TinyXML neither applies nor expands them, and an internal subset even ends its parse before the
// root), or UTF-16 and UTF-32 text with or without its byte-order mark (its first zero byte would end
// the text). UTF-8 with its mark still reads. A document that is not well-formed says where.
TEST(XmlShape, DocumentsOfAnotherKindGiveTheirKind) {
    auto wide = [](const std::string& text, int width, bool bigEndian, bool mark) {
        std::string out;
        for (const char c : (mark ? std::string(1, '\x01') : std::string()) + text) {
            std::string unit(static_cast<size_t>(width), '\0');
            const char low = c == '\x01' ? '\xFF' : c, high = c == '\x01' ? '\xFE' : '\0';
            unit[bigEndian ? width - 1 : 0] = low;
            unit[bigEndian ? width - 2 : 1] = high;
            out += unit;
        }
        return out;
    };
    const std::string doc = "<?xml version=\"1.0\"?><r><v>1</v></r>";
    const std::string dtd = "> declaration; XML with a document type (DTD) or entities is not accepted";
    const std::string notUtf8 = "is not well-formed XML (bytes that are not UTF-8 at ";
    const std::string wellFormed = "is not well-formed XML (";
    const std::string noCharacter = " names no character XML allows)";
    const struct {
        std::string text;
        std::string reason; ///< empty: read
    } cases[] = {
        {"<?xml version='1.0'?><!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>", "holds a <!DOCTYPE" + dtd},
        {"<!DOCTYPE r [<!ENTITY a 'aaaa'><!ENTITY b '&a;&a;&a;&a;'>]><r>&b;</r>", "holds a <!DOCTYPE" + dtd},
        {"<!DOCTYPE r [<!ENTITY x SYSTEM 'file:///etc/hostname'>]><r>&x;</r>", "holds a <!DOCTYPE" + dtd},
        {"<!DOCTYPE r SYSTEM 'r.dtd'><r/>", "holds a <!DOCTYPE" + dtd},
        {"<!ENTITY e 'x'>\n<r/>", "holds a <!ENTITY" + dtd},
        {"<r/><!-- <!DOCTYPE r> -->", ""},
        {"\xEF\xBB\xBF" + doc, ""},
        {wide(doc, 2, false, true),
         "is UTF-16 (little-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        {wide(doc, 2, false, false),
         "is UTF-16 (little-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        {wide(doc, 2, true, true), "is UTF-16 (big-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        {wide(doc, 2, true, false), "is UTF-16 (big-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        {wide(doc, 4, false, true),
         "is UTF-32 (little-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        {wide(doc, 4, true, false), "is UTF-32 (big-endian) text; only UTF-8 XML is read: save it as UTF-8"},
        // Bytes that are not UTF-8, wherever they stand; the column counts characters.
        {"<r><id>\xFF\xFE\xC3</id></r>", notUtf8 + "line 1, column 8)"},
        {"<?xml version='1.0'?>\n<r>\n  <v>caf\xE9</v></r>", notUtf8 + "line 3, column 9)"}, // Latin-1
        {"<r><v>\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E\x80</v></r>", notUtf8 + "line 1, column 10)"},
        {"<r>\xC0\xBC</r>", notUtf8 + "line 1, column 4)"},                   // an overlong '<'
        {"<r>\xED\xA0\x80</r>", notUtf8 + "line 1, column 4)"},               // a surrogate
        {"<r>\xF4\x90\x80\x80</r>", notUtf8 + "line 1, column 4)"},           // above U+10FFFF
        {"<r a='\xE2\x82'/>", notUtf8 + "line 1, column 7)"},                 // a cut sequence
        {"<r/>\n<!-- \xFF -->", notUtf8 + "line 2, column 6)"},               // in a comment
        {"<r><![CDATA[\xFE]]></r>", notUtf8 + "line 1, column 13)"},          // in CDATA
        {"<r><v>Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\xF0\x9D\x84\x9E</v></r>", ""}, // 2-, 3- and 4-byte forms
        // What TinyXML reads without a word though it is no XML: a second root or text after the root
        // (TinyXML stops there and keeps the first), a character reference that names no character (a
        // NUL that cuts the text, a surrogate, a number beyond U+10FFFF or one TinyXML wraps around to
        // 'A'), wherever it stands. References to characters are read, a tab's and a control
        // character's too: TinyXML writes those as references itself.
        {"<r/><s/>", wellFormed + "a second root element <s> at line 1, column 5; an XML file has one)"},
        {"<?xml version='1.0'?>\n<r>\n</r>\n<r/>",
         wellFormed + "a second root element <r> at line 4, column 1; an XML file has one)"},
        {"<r/>\n  junk", wellFormed + "text after the root element at line 2, column 3)"},
        {"<r>&#0;</r>", wellFormed + "&#0; at line 1, column 4" + noCharacter},
        {"<r>\n  <v>\xC3\xA9&#x0;</v></r>", wellFormed + "&#x0; at line 2, column 7" + noCharacter},
        {"<r a='&#;'/>", wellFormed + "&#; at line 1, column 7" + noCharacter},
        {"<r>&#x;</r>", wellFormed + "&#x; at line 1, column 4" + noCharacter},
        {"<?xml version='&#0;'?><r/>", wellFormed + "&#0; at line 1, column 16" + noCharacter},
        {"<r>&#x110000;</r>", wellFormed + "&#x110000; at line 1, column 4" + noCharacter},
        {"<r>&#1114112;</r>", wellFormed + "&#1114112; at line 1, column 4" + noCharacter},
        {"<r>&#xDFFF;</r>", wellFormed + "&#xDFFF; at line 1, column 4" + noCharacter},
        {"<r>&#x100000041;</r>", wellFormed + "&#x100000041; at line 1, column 4" + noCharacter},
        {"<r>&#x" + std::string(25, '0') + ";</r>",
         wellFormed + "&#x" + std::string(17, '0') + "... at line 1, column 4" + noCharacter},
        {"<r><v>&#x" + std::string(25, '0') + "41;&#x10FFFF;&#1114111;&#9;&#x1;</v><!-- &#0; --></r>", ""},
        // TinyXML tells no place when the text ends inside the document: its end is the place.
        {"<r>\n  <v>1</v>", wellFormed + "Error reading Element value. at its end, line 2, column 11)"},
    };
    for (const auto& c : cases) {
        std::string reason;
        std::unique_ptr<TiXmlElement> root(parseXmlText(c.text, &reason));
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(root != nullptr, c.reason.empty()) << c.text;
    }
}

// Wherever a document type, an entity or an XML declaration stands (inside the root, deep in it, after
// it, a second declaration), the document is refused for it: TinyXML keeps each as a node it does not
// apply. The same texts in comments and CDATA are text and read.
TEST(XmlShape, DeclarationsAreRefusedWhereverTheyStand) {
    const std::string dtd = "> declaration; XML with a document type (DTD) or entities is not accepted";
    const std::string second =
        "holds an XML declaration (<?xml ...?>) that is not at its start; an XML file has one, before "
        "everything else";
    const struct {
        std::string text;
        std::string reason; ///< empty: read
    } cases[] = {
        {"<r><!DOCTYPE r [<!ENTITY e 'x'>]><v>&e;</v></r>", "holds a <!DOCTYPE" + dtd},
        {"<r><v>1</v><!DOCTYPE r SYSTEM 'r.dtd'></r>", "holds a <!DOCTYPE" + dtd},
        {"<r><!ENTITY e 'x'><v/></r>", "holds a <!ENTITY" + dtd},
        {"<r><a><b><c><!ENTITY x SYSTEM 'file:///etc/hostname'></c></b></a></r>", "holds a <!ENTITY" + dtd},
        {"<r><a/><a><!ELEMENT a ANY></a></r>", "holds a <!ELEMENT" + dtd},
        {"<r/><!DOCTYPE r>", "holds a <!DOCTYPE" + dtd},
        {"<?xml version='1.0'?><?xml version='1.0'?><r/>", second},
        {"<?xml version='1.0'?><r><?xml version='1.0' encoding='UTF-16'?><v/></r>", second},
        {"<r><v><?xml version='1.0'?></v></r>", second},
        {"<r/><?xml version='1.0'?>", second},
        {"<!-- first --><?xml version='1.0'?><r/>", second},
        {"<?xml version='1.0'?>\n<r><!-- <!DOCTYPE r> <?xml version='1.0'?> --><v>&amp;</v></r>", ""},
        {"<r><![CDATA[<!DOCTYPE r [<!ENTITY e 'x'>]><?xml version='1.0'?>]]></r>", ""},
        {"\xEF\xBB\xBF<?xml version='1.0'?>\n<r><v/></r>", ""},
        {"<r><v>1</v></r>", ""},
    };
    for (const auto& c : cases) {
        std::string reason;
        std::unique_ptr<TiXmlElement> root(parseXmlText(c.text, &reason));
        EXPECT_EQ(reason, c.reason) << c.text;
        EXPECT_EQ(root != nullptr, c.reason.empty()) << c.text;
    }
}

// Names that several children of one element bear are found as the readers meet them: each element's
// repeated names in the order of their first child, elements in document order, the later children of
// a name not looked into; the entries beyond the limit are counted.
TEST(XXml, RepeatedElementsAsTheReadersSeeThem) {
    std::unique_ptr<TiXmlElement> root(parseXmlText(
        "<r><a/><b><c/><c/></b><a><d/><d/></a><b><x/><x/></b><e/><e>1</e><e/><f><g><h/><h/></g></f></r>"));
    ASSERT_TRUE(root);
    size_t more = 7;
    const std::vector<XXmlRepeatedElement> all = findRepeatedXmlElements(root.get(), 10, &more);
    std::vector<std::string> found;
    for (const XXmlRepeatedElement& repeated : all) {
        std::string path;
        for (const std::string& name : repeated.path)
            path += (path.empty() ? "" : "/") + name;
        found.push_back(path + " " + std::to_string(repeated.count));
    }
    EXPECT_EQ(found, (std::vector<std::string>{"r/a 2", "r/b 2", "r/e 3", "r/b/c 2", "r/f/g/h 2"}));
    EXPECT_EQ(more, 0u);
    EXPECT_EQ(findRepeatedXmlElements(root.get(), 2, &more).size(), 2u);
    EXPECT_EQ(more, 3u);
    std::unique_ptr<TiXmlElement> single(parseXmlText("<r><a/><b><a/></b></r>"));
    EXPECT_TRUE(findRepeatedXmlElements(single.get(), 10).empty());
    EXPECT_TRUE(findRepeatedXmlElements(nullptr, 10).empty());
}

// A file above its kind's limit is refused before it is read, with its size in the reason.
TEST_F(XmlFiles, SizeLimit) {
    write("big.xml", "<r>" + std::string(4096, 'x') + "</r>");
    std::string reason;
    EXPECT_EQ(loadXmlDocument(path("big.xml"), 4096, &reason), nullptr);
    EXPECT_EQ(reason, "is 4103 bytes, more than the 4096 bytes such a file may have");
    std::unique_ptr<TiXmlElement> root(loadXmlDocument(path("big.xml"), 4103, &reason));
    EXPECT_TRUE(root) << reason;
    EXPECT_EQ(loadXmlDocument(path("absent.xml"), 4096, &reason), nullptr);
    EXPECT_EQ(reason, "does not exist");
}

// Paths in XML come back byte for byte through the document's text: plain ones as plain text, the rest
// (bytes that are no UTF-8, spaces the reader would condense, '%', line breaks) escaped and marked.
TEST(XXml, PathElementsKeepEveryByte) {
    struct Case {
        std::string path;
        bool plain;
    } cases[] = {
        {"/p/IMG_1234.JPG", true},
        {"/p/Several.Dots.JpEg", true},
        {"/p/Caf\xC3\xA9 \xE6\x97\xA5", true},
        {"/p/a&b<c>\"d'", true},
        {"/p/latin1\xE9\xFF", false},
        {"/p/with  spaces ", false},
        {" lead", false},
        {"/p/100%", false},
        {"/p/line\nbreak\ttab", false},
        {"/p/\xED\xA0\x80surrogate", false},
        {"/p/\xF0\x9F\x98\x80 smile", true},
        {"", true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TiXmlElement> root(new TiXmlElement("settings"));
        root->LinkEndChild(newXmlPathElement(c.path, "path"));
        const std::string text = xmlDocumentText(root.get());
        std::unique_ptr<TiXmlElement> back(parseXmlText(text));
        ASSERT_NE(back, nullptr) << text;
        const TiXmlElement* element = back->FirstChildElement("path");
        EXPECT_EQ(getXmlElementPath(element), c.path) << text;
        EXPECT_EQ(element->Attribute("bytes") == nullptr, c.plain) << text;
    }
}
