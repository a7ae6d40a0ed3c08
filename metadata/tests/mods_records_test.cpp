// The modification list: value normalisation, applicability and XML round trips,
// and the history of recent values.

#include <gtest/gtest.h>

#include <memory>

#include "exiftool/tests/exiftool_test_support.h"
#include "foundation/data/XXml.h"
#include "metadata/mods/MetadataModifications.h"
#include "metadata/mods/MetadataModsHistory.h"

using namespace ImageFile;

namespace {
// Stream printing leaves out indentation and line breaks, so the expected XML can be written as
// one plain string. The text is copied into the returned string before the printer and its buffer
// go away.
std::string print(const TiXmlElement& e) {
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e.Accept(&printer);
    return printer.CStr();
}

// The root element belongs to the local document and is destroyed with it, so a clone is handed to
// the caller, who owns it. Text without a root element gives null, which callers must check before
// use.
std::unique_ptr<TiXmlElement> parse(const std::string& xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (!doc.RootElement())
        return nullptr;
    return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(doc.RootElement()->Clone()));
}
} // namespace

TEST(MetadataModifications, ItemsFollowTheTables) {
    MetadataModifications list;
    for (int i = 0; i < kMetadataModCount; ++i) {
        ASSERT_NE(list.item(i), nullptr);
        EXPECT_EQ(list.item(i)->kind(), kMetadataModKinds[i]) << i;
        EXPECT_FALSE(list.item(i)->isApplicable());
    }
    // Index 0 is the capture time, which text() answers with null; text items start at 1, and 12
    // is past the end.
    EXPECT_EQ(list.text(2)->value->multiLine, 1);
    EXPECT_EQ(list.text(3)->value->multiLine, 0);
    EXPECT_EQ(list.text(0), nullptr);
    EXPECT_EQ(list.item(12), nullptr);
    EXPECT_FALSE(list.isEnabled());
    // Switched on with an empty value and no delete: not applicable, not written.
    list.text(3)->enabled = 1;
    EXPECT_FALSE(list.isEnabled());
    TiXmlElement parent("metadata");
    list.writeXml(&parent);
    EXPECT_EQ(print(parent), "<metadata />");
    list.capTime()->enabled = 1;
    // A non-zero flag makes the capture time applicable, so the list counts as enabled, while
    // hasTextItems() still ignores it and the empty title.
    list.capTime()->settings.flags = 4;
    EXPECT_TRUE(list.isEnabled());
    EXPECT_FALSE(list.hasTextItems());
    list.text(3)->setText(u"T");
    EXPECT_TRUE(list.hasTextItems());
    list.clear();
    // clear() takes the items out instead of resetting them, so even index 0 now gives null.
    EXPECT_EQ(list.item(0), nullptr);
    EXPECT_FALSE(list.isEnabled());
}

TEST(MetadataModifications, ValuesAreNormalised) {
    MetadataModifications list;
    // In a multi-line item a lone \n becomes \r\n, an existing \r\n is not doubled and a lone \r
    // stays as it is.
    list.text(2)->setText(u"line one\nline two\r\nthree\rfour");
    EXPECT_EQ(list.text(2)->value->text, u"line one\r\nline two\r\nthree\rfour");
    // In a single-line item each break turns into one space, and \r\n counts as one break.
    list.text(3)->setText(u"a\nb\r\nc");
    EXPECT_EQ(list.text(3)->value->text, u"a b c");
    list.text(1)->setText(u"Ann;Bob\nCarl");
    EXPECT_EQ(list.text(1)->value->text, u"Ann, Bob Carl");
    // Keywords are split, sorted and stripped of duplicates regardless of case: of "A" and "a"
    // only "a" is left, giving "a, b, c".
    list.text(10)->setText(u"b, A, a, c");
    EXPECT_EQ(list.text(10)->value->text, u"a, b, c");
}

TEST(MetadataModifications, XmlRoundTripWithDeleteItem) {
    MetadataModifications list;
    list.capTime()->enabled = 1;
    list.capTime()->settings.flags = 2;
    list.capTime()->settings.shiftMinutes = -90;
    list.text(1)->enabled = 1;
    list.text(1)->setText(u"Ann, Bob");
    list.text(3)->enabled = 1;
    list.text(3)->deleteTag = 1; // delete the title
    list.text(5)->enabled = 1;
    list.text(5)->setText(u"first\nsecond \u00e9");
    // This item has a value but is not enabled, so no element for it may appear in the XML.
    list.text(8)->setText(u"switched off");
    list.text(10)->enabled = 1;
    list.text(10)->setText(u"b, A, a, c");
    TiXmlElement parent("metadata");
    list.writeXml(&parent);
    // The deleted title is written as an empty element, which is how the deletion survives the
    // trip. The line break goes out as character references, because an XML parser may turn a
    // literal \r\n into \n.
    EXPECT_EQ(print(parent),
              "<metadata><capTime><timeShift>-90</timeShift></capTime><creators>Ann, Bob</creators>"
              "<title></title><description>first&#x0D;&#x0A;second \xC3\xA9</description>"
              "<keywords>a, b, c</keywords></metadata>");

    // Through a real document text and back.
    auto reread = parse(print(parent));
    ASSERT_TRUE(reread);
    MetadataModifications back;
    // Fill an item that the XML does not mention, to show that readXml() replaces the old state
    // and does not merge into it.
    back.text(7)->enabled = 1;
    back.text(7)->setText(u"left over");
    ASSERT_TRUE(back.readXml(reread.get()));
    EXPECT_EQ(back.capTime()->enabled, 1);
    EXPECT_EQ(back.capTime()->settings.shiftMinutes, -90);
    EXPECT_EQ(back.text(1)->value->text, u"Ann, Bob");
    EXPECT_EQ(back.text(3)->enabled, 1);
    EXPECT_EQ(back.text(3)->deleteTag, 1);
    EXPECT_TRUE(back.text(3)->isApplicable());
    EXPECT_EQ(back.text(5)->value->text, u"first\r\nsecond \u00e9");
    EXPECT_EQ(back.text(7)->enabled, 0) << "reading resets items without an element";
    EXPECT_TRUE(back.text(7)->isEmpty());
    EXPECT_EQ(back.text(8)->enabled, 0);
    EXPECT_EQ(back.text(10)->value->text, u"a, b, c");
    TiXmlElement again("metadata");
    back.writeXml(&again);
    EXPECT_EQ(print(again), print(parent));

    MetadataModifications copy(back);
    EXPECT_EQ(copy.text(3)->deleteTag, 1);
    EXPECT_EQ(copy.capTime()->settings.shiftMinutes, -90);
}

TEST(MetadataModifications, ReadingOddAndHostileXml) {
    // A capture-time item with an out-of-range zone is refused; the others are still read.
    auto e = parse("<m><capTime><date>2023-05-06</date><timeZone>900</timeZone></capTime>"
                   "<title>Hello\nWorld</title><unknown>x</unknown><keywords>b, A, a, c</keywords></m>");
    ASSERT_TRUE(e);
    MetadataModifications list;
    // The result reports the refused capture time, yet the title and keywords after it are read.
    // The valid date before the bad zone is dropped too, so flags ends at 0.
    EXPECT_FALSE(list.readXml(e.get()));
    EXPECT_EQ(list.capTime()->enabled, 0);
    EXPECT_EQ(list.capTime()->settings.flags, 0u);
    EXPECT_EQ(list.text(3)->value->text, u"Hello World");
    EXPECT_EQ(list.text(3)->enabled, 1);
    EXPECT_EQ(list.text(10)->value->text, u"a, b, c");

    // An empty parent and a null parent leave everything switched off.
    auto empty = parse("<m/>");
    // An empty parent is a valid, empty list: reading succeeds and switches off the title and
    // keywords left from the previous read. Null is reported as a failure.
    EXPECT_TRUE(list.readXml(empty.get()));
    EXPECT_FALSE(list.isEnabled());
    EXPECT_FALSE(list.readXml(nullptr));

    // Hostile shapes: nested junk, a text of only separators, a huge number, broken XML.
    const char* hostile[] = {
        "<m><creators><b>bold</b></creators><comment><!-- c --></comment></m>",
        "<m><keywords>;;, ,</keywords><capTime><time>-5</time><timeShift>x</timeShift></capTime></m>",
        "<m><capTime><timeShift>1e9</timeShift></capTime><capTime><date>2023-05-06</date></capTime></m>",
    };
    // The result of readXml() is not checked, since such input may be refused. What must hold is
    // that an enabled text item either deletes its tag or has a value.
    for (const char* xml : hostile) {
        auto h = parse(xml);
        ASSERT_TRUE(h) << xml;
        MetadataModifications l;
        l.readXml(h.get());
        for (int i = 1; i < kMetadataModCount; ++i)
            if (l.text(i)->enabled) {
                EXPECT_TRUE(l.text(i)->deleteTag || !l.text(i)->isEmpty()) << xml;
            }
    }
}

TEST(MetadataModsHistory, MostRecentFirstTenAtMost) {
    MetadataModsHistory history;
    history.addValue(3, u"z");
    history.addValue(3, u"x");
    history.addValue(3, u"y");
    // Adding a value that is already stored moves it to the front, so "x" appears once and the
    // order becomes x, y, z.
    history.addValue(3, u"x");
    EXPECT_EQ(history.values(3), (std::list<std::u16string>{u"x", u"y", u"z"}));
    // Unlike keywords, history values are compared with case: "X" joins "x" as a fourth entry.
    history.addValue(3, u"X");
    EXPECT_EQ(history.values(3).front(), u"X");
    EXPECT_EQ(history.values(3).size(), 4u);
    history.addValue(3, u"");
    history.addValue(0, u"ignored");
    history.addValue(12, u"ignored");
    EXPECT_TRUE(history.values(0).empty());
    // Eleven values from "a" to "k" go in; the limit of ten pushes out the oldest, "a".
    for (int i = 0; i < 11; ++i)
        history.addValue(4, std::u16string(1, char16_t(u'a' + i)));
    EXPECT_EQ(history.values(4).size(), 10u);
    EXPECT_EQ(history.values(4).front(), u"k");
    EXPECT_EQ(history.values(4).back(), u"b");

    MetadataModifications list;
    list.text(1)->enabled = 1;
    list.text(1)->setText(u"Ann;Bob");
    list.text(3)->enabled = 1;
    list.text(3)->deleteTag = 1;
    list.text(5)->setText(u"switched off");
    history.clear();
    // The second argument decides whether values of switched-off items are recorded as well. The
    // deleted title has no value, so it leaves no entry.
    history.recordModifications(list, false);
    EXPECT_EQ(history.values(1), (std::list<std::u16string>{u"Ann, Bob"}));
    EXPECT_TRUE(history.values(3).empty());
    EXPECT_TRUE(history.values(5).empty());
    history.recordModifications(list, true);
    EXPECT_EQ(history.values(5), (std::list<std::u16string>{u"switched off"}));
    // Both calls must give the same object, so that callers share one history.
    EXPECT_EQ(&GetMetadataModsHistory(), &GetMetadataModsHistory());
}
