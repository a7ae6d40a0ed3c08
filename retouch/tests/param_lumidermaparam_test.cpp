#include <gtest/gtest.h>

#include <fstream>
#include <tinyxml.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/XLog.h"
#include "retouch/param/LumidermaParam.h"
#include "retouch/param/ParamXml.h"

namespace {

// Reads `xml` into a fresh default record; returns fromXmlElement's answer.
bool readDoc(const std::string& xml, LumidermaParam& p) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    return p.fromXmlElement(doc.RootElement());
}

std::string doc(int version, const std::string& sections) {
    return "<filter_param><version>" + std::to_string(version) + "</version>" + sections + "</filter_param>";
}

std::string toText(const LumidermaParam& p) {
    std::unique_ptr<TiXmlElement> root(p.toXmlElement());
    TiXmlPrinter printer;
    root->Accept(&printer);
    return printer.CStr();
}

} // namespace

TEST(LumidermaParamXml, DefaultRecordRoundTrips) {
    LumidermaParam a;
    a.skinMask.auto_ = false; // so equality also compares the box
    a.skinDetails.auto_portrait_size = false;
    const std::string text = toText(a);
    EXPECT_NE(text.find("<version>3</version>"), std::string::npos);
    EXPECT_NE(text.find("<lcd_ll>20.000000</lcd_ll>"), std::string::npos);
    EXPECT_NE(text.find("<lcd_cl>-10.000000</lcd_cl>"), std::string::npos);
    EXPECT_NE(text.find("<skin_tone enable=\"true\">"), std::string::npos);

    LumidermaParam b;
    b.sectionFlags = 0;
    ASSERT_TRUE(readDoc(text, b));
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(b.sectionFlags, 15);
    EXPECT_EQ(b.skinMask.lcd_dh, 45.0);
    EXPECT_EQ(b.skinDetails.smooth_medium, 50);
}

TEST(LumidermaParamXml, WrittenFlagsAndNonDefaultValuesRoundTrip) {
    LumidermaParam a;
    a.sectionFlags = LumidermaParam::kSkinDetails | LumidermaParam::kSkinTone;
    a.skinMask.auto_ = false;
    a.skinMask.lcd_ll = 33.25;
    a.skinMask.lcd_lh = 77.5;
    a.skinMask.tolerance = 7;
    a.skinImperfect.amountRY = 12;
    a.skinTone.hue = -40;
    a.skinDetails.smooth_balance = 60;
    LumidermaParam b;
    ASSERT_TRUE(readDoc(toText(a), b));
    EXPECT_TRUE(a.equals(b));
    EXPECT_EQ(b.sectionFlags, 10);
}

// The colour box: read ranges, a missing upper bound taken from the lower one, then the box rules.
TEST(LumidermaParamXml, ColourBoxRules) {
    struct Case {
        std::string children;
        double ll, lh, cl, ch, dl, dh;
    };
    // Upper bounds present unless the case is about their absence.
    const std::string c0 = "<lcd_ch>10</lcd_ch>", d0 = "<lcd_dh>45</lcd_dh>", l0 = "<lcd_lh>90</lcd_lh>";
    const std::vector<Case> cases = {
        {"", 20, 28, -10, -8, 5, 7}, // every upper bound follows its lower one, then the minimum widths
        {"<lcd_ll>30</lcd_ll>" + c0 + d0, 30, 38, -10, 10, 5, 45},
        {"<lcd_ll>95</lcd_ll><lcd_lh>96</lcd_lh>" + c0 + d0, 90, 98, -10, 10, 5, 45},
        {"<lcd_lh>99</lcd_lh>" + c0 + d0, 20, 95, -10, 10, 5, 45}, // min(20 + 75, 98)
        {"<lcd_ch>60</lcd_ch>" + l0 + d0, 20, 90, -10, 50, 5, 45},
        {"<lcd_ll>1</lcd_ll><lcd_lh>2</lcd_lh>" + c0 + d0, 5, 13, -10, 10, 5, 45},
        {"<lcd_cl>-80</lcd_cl>" + l0 + d0, 20, 90, -50, -48, 5, 45},
        {"<lcd_cl>49</lcd_cl><lcd_ch>49</lcd_ch>" + l0 + d0, 20, 90, 48, 50, 5, 45},
        {"<lcd_dl>100</lcd_dl>" + l0 + c0, 20, 90, -10, 10, 78, 80},
        {"<lcd_dl>-20</lcd_dl><lcd_dh>70</lcd_dh>" + l0 + c0, 20, 90, -10, 10, -10, 50}, // max width 60
        {"<lcd_ll>  42.5\n</lcd_ll><lcd_lh>60</lcd_lh>" + c0 + d0, 42.5, 60, -10, 10, 5, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        LumidermaParam p;
        ASSERT_TRUE(readDoc(doc(3, "<skin_mask enable=\"true\">" + c.children + "</skin_mask>"), p));
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_ll, c.ll);
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_lh, c.lh);
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_cl, c.cl);
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_ch, c.ch);
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_dl, c.dl);
        EXPECT_DOUBLE_EQ(p.skinMask.lcd_dh, c.dh);
    }
}

TEST(LumidermaParamXml, IntegerRangesAreClamped) {
    LumidermaParam p;
    ASSERT_TRUE(
        readDoc(doc(3, "<skin_mask><tolerance>150</tolerance><opacity>-5</opacity></skin_mask>"
                       "<skin_details><portrait_size>5</portrait_size><smooth_balance>-150</smooth_balance>"
                       "</skin_details><skin_tone><hue>101</hue></skin_tone>"),
                p));
    EXPECT_EQ(p.skinMask.tolerance, 100);
    EXPECT_EQ(p.skinMask.opacity, 0);
    EXPECT_EQ(p.skinDetails.portrait_size, 10);
    EXPECT_EQ(p.skinDetails.smooth_balance, -100);
    EXPECT_EQ(p.skinTone.hue, 100);
}

// Older documents: the combined red/yellow amount came with version 3.
TEST(LumidermaParamXml, OldVersionsOfTheImperfectionsSection) {
    struct Case {
        int version;
        const char* children;
        int amountRY;
    };
    const std::vector<Case> cases = {
        {2, "<redness>40</redness><yellow>70</yellow><amountRY>10</amountRY>", 70},
        {3, "<redness>40</redness><yellow>70</yellow><amountRY>10</amountRY>", 10},
        {1, "<redness>55</redness><yellow>20</yellow>", 55},
        {2, "", 100}, // defaults redness 100, yellow 100
        {4, "<amountRY>33</amountRY>", 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        LumidermaParam p;
        ASSERT_TRUE(
            readDoc(doc(c.version, std::string("<skin_imperfect>") + c.children + "</skin_imperfect>"), p));
        EXPECT_EQ(p.skinImperfect.amountRY, c.amountRY);
    }
}

TEST(LumidermaParamXml, VersionOneReadsTheOldHueSaturationLightnessBox) {
    LumidermaParam p;
    // lcd_* keys are ignored in version 1; the old box (defaults) is converted instead.
    ASSERT_TRUE(readDoc(doc(1, "<skin_mask><auto>0</auto><lcd_ll>60</lcd_ll></skin_mask>"), p));
    const SkinMaskParams& m = p.skinMask;
    EXPECT_FALSE(m.auto_);
    EXPECT_NE(m.lcd_ll, 60.0);
    // The result obeys the box rules.
    EXPECT_GE(m.lcd_ll, 5.0);
    EXPECT_GE(m.lcd_lh, m.lcd_ll + 8);
    EXPECT_LE(m.lcd_lh, std::min(m.lcd_ll + 75, 98.0));
    EXPECT_GE(m.lcd_ch, m.lcd_cl + 2);
    EXPECT_LE(m.lcd_ch, std::min(m.lcd_cl + 60, 50.0));
    EXPECT_GE(m.lcd_dh, m.lcd_dl + 2);
    EXPECT_LE(m.lcd_dh, std::min(m.lcd_dl + 60, 80.0));
    // The default old box (hue -10 .. 45, saturation 0.05 .. 0.5, lightness 0.2 .. 0.8) spans warm
    // colours: its D range is mostly positive and wider than its C range is off-centre.
    EXPECT_GT(m.lcd_dh, 20.0);
    EXPECT_LT(m.lcd_ll, 30.0);
    EXPECT_GT(m.lcd_lh, 70.0);

    // A narrower old box gives a narrower new box.
    LumidermaParam q;
    ASSERT_TRUE(
        readDoc(doc(1, "<skin_mask><hue_l>10</hue_l><hue_h>30</hue_h><sat_l>0.2</sat_l><sat_h>0.4</sat_h>"
                       "<lum_l>0.4</lum_l><lum_h>0.6</lum_h></skin_mask>"),
                q));
    EXPECT_LT(q.skinMask.lcd_lh - q.skinMask.lcd_ll, m.lcd_lh - m.lcd_ll);
    EXPECT_GT(q.skinMask.lcd_dl, m.lcd_dl);
}

TEST(LumidermaParamXml, EnableAttribute) {
    LumidermaParam p;
    ASSERT_TRUE(readDoc(doc(3, "<skin_mask enable=\"True\"/><skin_details enable=\"false\"/>"
                               "<skin_imperfect enable=\"true\"/>"),
                        p));
    EXPECT_EQ(p.sectionFlags, LumidermaParam::kSkinImperfect | LumidermaParam::kSkinTone);

    // A missing section leaves its values and bit as they were.
    LumidermaParam q;
    q.sectionFlags = LumidermaParam::kSkinTone;
    q.skinTone.contrast = 42;
    ASSERT_TRUE(readDoc(doc(3, "<skin_mask enable=\"true\"/>"), q));
    EXPECT_EQ(q.sectionFlags, LumidermaParam::kSkinTone | LumidermaParam::kSkinMask);
    EXPECT_EQ(q.skinTone.contrast, 42);
}

// A section without "enable" keeps its own bit; it never takes the text read for an earlier section.
TEST(LumidermaParamXml, SectionWithoutEnableKeepsItsOwnBit) {
    LumidermaParam p;
    ASSERT_TRUE(readDoc(doc(3, "<skin_mask enable=\"false\"/><skin_details/><skin_imperfect enable=\"true\"/>"
                               "<skin_tone/>"),
                        p));
    EXPECT_EQ(p.sectionFlags,
              LumidermaParam::kSkinDetails | LumidermaParam::kSkinImperfect | LumidermaParam::kSkinTone);
    LumidermaParam q;
    q.sectionFlags = 0;
    ASSERT_TRUE(readDoc(doc(3, "<skin_mask enable=\"true\"/><skin_details/>"), q));
    EXPECT_EQ(q.sectionFlags, LumidermaParam::kSkinMask);
}

// Hostile or damaged documents: defaults where a value is bad, false as the error, never a crash.
TEST(LumidermaParamXml, MalformedDocumentsGiveDefaultsAndAnError) {
    struct Case {
        const char* name;
        std::string xml;
        bool result;
    };
    const std::vector<Case> cases = {
        {"not xml", "<<<filter_param", false},
        {"empty", "", false},
        {"wrong root", "<preset><version>3</version></preset>", false},
        {"no version", "<filter_param><skin_tone><hue>50</hue></skin_tone></filter_param>", false},
        {"version 0", doc(0, "<skin_tone><hue>50</hue></skin_tone>"), false},
        {"version -3", doc(-3, "<skin_tone><hue>50</hue></skin_tone>"), false},
        {"version text",
         "<filter_param><version>three</version><skin_tone><hue>50</hue></skin_tone></filter_param>", false},
        {"version overflow",
         "<filter_param><version>99999999999999999999</version><skin_tone><hue>50</hue></skin_tone></"
         "filter_param>",
         false},
        {"bool as word", doc(3, "<skin_tone><use_mask>true</use_mask></skin_tone>"), false},
        {"int overflow", doc(3, "<skin_tone><contrast>-99999999999999999999</contrast></skin_tone>"), false},
        {"double overflow", doc(3, "<skin_mask><lcd_ll>1e999</lcd_ll></skin_mask>"), false},
        {"nan", doc(3, "<skin_mask><lcd_ll>nan</lcd_ll></skin_mask>"), false},
        {"inf", doc(3, "<skin_mask><lcd_dh>-inf</lcd_dh></skin_mask>"), false},
        {"nested junk", doc(3, "<skin_tone><hue><b>1</b></hue><saturation></saturation></skin_tone>"), true},
        {"huge in range", doc(3, "<skin_tone><brightness>123456789012</brightness></skin_tone>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LumidermaParam p;
        EXPECT_EQ(readDoc(c.xml, p), c.result);
        EXPECT_EQ(p.version, 3);
        EXPECT_EQ(p.sectionFlags, 15);
        EXPECT_TRUE(p.skinTone.use_mask);
        EXPECT_EQ(p.skinTone.hue, 0);
        EXPECT_EQ(p.skinTone.contrast, 0);
        EXPECT_EQ(p.skinMask.lcd_ll, 20.0); // a bad number reads as absent
    }
    LumidermaParam big;
    ASSERT_TRUE(readDoc(doc(3, "<skin_tone><brightness>123456789012</brightness></skin_tone>"), big));
    EXPECT_EQ(big.skinTone.brightness, 100);
}

// A bad value leaves that field at its default; the other fields of the document still arrive.
TEST(LumidermaParamXml, BadValueKeepsDefaultOthersRead) {
    LumidermaParam p;
    EXPECT_FALSE(readDoc(doc(3, "<skin_tone><hue>x</hue><saturation>30</saturation></skin_tone>"
                                "<skin_details><smooth_amount>80</smooth_amount></skin_details>"),
                         p));
    EXPECT_EQ(p.skinTone.hue, 0);
    EXPECT_EQ(p.skinTone.saturation, 30);
    EXPECT_EQ(p.skinDetails.smooth_amount, 80);
}

TEST(LumidermaParamEquality, AutomaticValuesAreIgnored) {
    SkinMaskParams a, b;
    b.lcd_ll = 30;
    b.lcd_dh = 60;
    EXPECT_TRUE(a.equals(b));
    a.auto_ = b.auto_ = false;
    EXPECT_FALSE(a.equals(b));
    b = a;
    b.feather = 10;
    EXPECT_FALSE(a.equals(b));

    SkinDetailsParams d1, d2;
    d2.portrait_size = 80;
    EXPECT_TRUE(d1.equals(d2));
    d1.auto_portrait_size = d2.auto_portrait_size = false;
    EXPECT_FALSE(d1.equals(d2));

    SkinImperfectParams i1, i2;
    i2.yellow_bright = 1;
    EXPECT_FALSE(i1.equals(i2));
    SkinToneParams t1, t2;
    t2.use_mask = false;
    EXPECT_FALSE(t1.equals(t2));
}

TEST(LumidermaParamRecord, DefaultsResetAndCopies) {
    LumidermaParam p;
    EXPECT_EQ(p.version, 3);
    EXPECT_EQ(p.sectionFlags, 15);
    EXPECT_TRUE(p.skinMask.auto_ && p.skinMask.exclude_features && p.skinMask.restrict_to_body);
    EXPECT_EQ(p.skinImperfect.red_bright, 50);

    p.sectionFlags = 5;
    p.skinTone.shadow = -20;
    p.skinMask.opacity = 10;
    p.reset();
    EXPECT_EQ(p.sectionFlags, 5);
    EXPECT_EQ(p.skinTone.shadow, 0);
    EXPECT_EQ(p.skinMask.opacity, 100);

    // A copy takes its own lock and never the source's: copying a record whose lock is held works,
    // and the copy's lock is free afterwards.
    p.skinDetails.smooth_fine = 33;
    p.lockHandle.lock();
    LumidermaParam c(p);
    LumidermaParam d;
    d = p;
    p.lockHandle.unlock();
    EXPECT_TRUE(c.equals(p));
    EXPECT_TRUE(d.equals(p));
    EXPECT_TRUE(c.mutex.try_lock());
    c.mutex.unlock();
    EXPECT_FALSE(c.lockHandle.owns_lock());
    EXPECT_EQ(c.version, 3);

    // The destructor releases a lock the handle still holds.
    auto* held = new LumidermaParam;
    held->lockHandle.lock();
    delete held;
}

TEST(ParamXmlHelpers, DoublesAndIntegers) {
    std::unique_ptr<TiXmlElement> e(newXmlDoubleElement(-0.5, "v"));
    EXPECT_STREQ(e->GetText(), "-0.500000");
    std::unique_ptr<TiXmlElement> big(newXmlDoubleElement(1e20, "v"));
    EXPECT_STREQ(big->GetText(), "100000000000000000000.000000");
    std::unique_ptr<TiXmlElement> i(newXmlIntElement(-17, "n"));
    EXPECT_STREQ(i->GetText(), "-17");

    TiXmlElement t("t");
    t.LinkEndChild(new TiXmlText(" +2.5e1 "));
    EXPECT_DOUBLE_EQ(readXmlDouble(&t, 0, -100, 100), 25.0);
    EXPECT_DOUBLE_EQ(readXmlDouble(&t, 0, -100, 10), 10.0);
    EXPECT_DOUBLE_EQ(readXmlDouble(nullptr, 7, 10, 20), 10.0); // the default is limited too
    EXPECT_DOUBLE_EQ(readXmlDouble(&t, 0, 30, 20), 30.0);      // a minimum above the maximum wins
    // Only the whole text is a number: "12abc" is no 12, "0x7fffffff" no 0, "1e308" no integer 1.
    for (const char* bad : {"12abc", "0x7fffffff", "2.5e1x", "nan", " "}) {
        TiXmlElement b("b");
        b.LinkEndChild(new TiXmlText(bad));
        double d = 0;
        int64_t integer = 0;
        EXPECT_EQ(paramxml::parseDouble(&b, d), paramxml::ParseState::bad) << bad;
        EXPECT_EQ(paramxml::parseInt64(&b, integer), paramxml::ParseState::bad) << bad;
    }
    TiXmlElement exponent("e");
    exponent.LinkEndChild(new TiXmlText("1e308"));
    int64_t integer = 0;
    EXPECT_EQ(paramxml::parseInt64(&exponent, integer), paramxml::ParseState::bad);
}

namespace {
std::string gParamLog;
void keepParamLog(const char* line, size_t length) {
    gParamLog.append(line, length);
}
} // namespace

// A number that cannot be used as written is said so in the log, whether it is no number at all or one
// outside its field's range (which is clamped).
TEST(LumidermaParamXml, UnusableNumbersAreLogged) {
    struct Case {
        const char* body;
        const char* key;
        double lcdLl;
        int brightness;
    } cases[] = {
        {"<skin_mask><lcd_ll>nan</lcd_ll></skin_mask>", "lcd_ll", 20.0, 0},
        {"<skin_mask><lcd_ll>1e308</lcd_ll></skin_mask>", "lcd_ll", 90.0, 0}, // 98, then the box rules
        {"<skin_mask><lcd_ll>-1e308</lcd_ll></skin_mask>", "lcd_ll", 5.0, 0},
        {"<skin_tone><brightness>123456789012</brightness></skin_tone>", "brightness", 20.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        gParamLog.clear();
        XLogSink previous = setLogSink(&keepParamLog);
        LumidermaParam p;
        readDoc(doc(3, c.body), p);
        setLogSink(previous);
        EXPECT_NE(gParamLog.find(std::string("\"") + c.key + "\""), std::string::npos) << gParamLog;
        EXPECT_NE(gParamLog.find("[WRN]"), std::string::npos) << gParamLog;
        EXPECT_EQ(p.skinMask.lcd_ll, c.lcdLl);
        EXPECT_EQ(p.skinTone.brightness, c.brightness);
    }
    gParamLog.clear();
    XLogSink previous = setLogSink(&keepParamLog);
    LumidermaParam plain;
    readDoc(doc(3, "<skin_mask><lcd_ll>30</lcd_ll></skin_mask>"), plain);
    setLogSink(previous);
    EXPECT_EQ(gParamLog, "");
}

// The record as a whole document, in text and in a file: what the Photoshop link and the session files
// carry. Documents without a usable "filter_param" or with version 0 are refused.
TEST(LumidermaParamText, DocumentTextAndFiles) {
    LumidermaParam a;
    a.sectionFlags = LumidermaParam::kSkinDetails;
    a.skinDetails.smooth_amount = 71;
    const std::string text = a.toXmlText();
    EXPECT_EQ(
        text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<filter_param>\n    <version>3</version>\n",
                   0),
        0u);
    LumidermaParam b;
    ASSERT_TRUE(b.fromXmlText(text));
    EXPECT_TRUE(a.equals(b));
    LumidermaParam wrapped;
    EXPECT_TRUE(wrapped.fromXmlText("<outer>" +
                                    doc(3, "<skin_details><smooth_amount>5</smooth_amount>"
                                           "</skin_details>") +
                                    "</outer>"));
    EXPECT_EQ(wrapped.skinDetails.smooth_amount, 5);

    for (const std::string& bad :
         {doc(0, ""), std::string("<other/>"), std::string("not xml"), std::string()}) {
        LumidermaParam c;
        EXPECT_FALSE(c.fromXmlText(bad)) << bad;
    }

    const XString path = XString::fromUTF8(::testing::TempDir() + "/param_text_test.xml");
    ASSERT_TRUE(a.saveToFile(path));
    LumidermaParam d;
    ASSERT_TRUE(d.loadFromFile(path));
    EXPECT_TRUE(a.equals(d));
    std::remove(path.utf8());
    EXPECT_FALSE(d.loadFromFile(path));
    EXPECT_TRUE(a.equals(d)); // a missing file leaves the record as it was
}

// The plug-in's parameter file and the parameter text of the Photoshop link: hostile documents are
// refused whole, with nothing read, in bounded time and memory (the size limit bounds both).
TEST(LumidermaParamText, HostileDocumentsAreRefused) {
    auto repeated = [](const std::string& piece, size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const std::string good = doc(3, "<skin_details><smooth_amount>5</smooth_amount></skin_details>");
    const std::string cases[] = {
        "<filter_param><?pi > ?>" + repeated("<e>", 200000) + good.substr(good.find("<version>")),
        "<filter_param><version>3</version>" + repeated("<x/>", 250000) + "</filter_param>",
        good.substr(0, good.find("</filter_param>")) + std::string(1100000, ' ') + "</filter_param>",
        doc(3, "<skin_details><smooth_amount>12abc</smooth_amount></skin_details>"),
        doc(3, "<skin_details><smooth_amount>0x7fffffff</smooth_amount></skin_details>"),
        doc(3, "<skin_details><smooth_amount>1e308</smooth_amount></skin_details>"),
        "<filter_param><skin_details><smooth_amount>5</smooth_amount></skin_details></filter_param>",
    };
    const XString path = XString::fromUTF8(::testing::TempDir() + "/param_hostile_test.xml");
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        LumidermaParam fromText, fromFile;
        EXPECT_FALSE(fromText.fromXmlText(text));
        std::ofstream(path.utf8(), std::ios::binary) << text;
        EXPECT_FALSE(fromFile.loadFromFile(path));
    }
    std::remove(path.utf8());
}
