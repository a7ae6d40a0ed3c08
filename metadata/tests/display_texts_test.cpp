// Display texts: the value formats, GPS text, lens rules, exiftool's groups and
// the texts of a whole record.

#include <gtest/gtest.h>

#include "metadata/display/MetadataDisplay.h"

using namespace ImageFile;

namespace {
MetaItem rational(uint32_t n, uint32_t d) {
    return MetaItem::makeRational(n, d);
}
// Builds a signed rational from the unsigned helper: the casts keep the bit pattern, so -2 is
// stored as 0xFFFFFFFE, and type 10 (TIFF's SRATIONAL) tells the reader to take it as signed.
MetaItem srational(int32_t n, int32_t d) {
    MetaItem m = MetaItem::makeRational(static_cast<uint32_t>(n), static_cast<uint32_t>(d));
    m.type = 10;
    return m;
}
// Joins the bytes of several single rationals into one item and counts them, the layout EXIF uses
// for degrees, minutes and seconds.
MetaItem rationals3(std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    MetaItem m;
    m.type = 5;
    for (auto [n, d] : values) {
        MetaItem one = MetaItem::makeRational(n, d);
        m.data.insert(m.data.end(), one.data.begin(), one.data.end());
        ++m.count;
    }
    return m;
}
MetaItem byteItem(uint8_t v) {
    MetaItem m;
    m.type = 1;
    m.count = 1;
    m.data = {v};
    return m;
}
} // namespace

TEST(DisplayTexts, ValueFormats) {
    EXPECT_EQ(FormatExposureTime(1.0 / 250), u"1/250 sec");
    EXPECT_EQ(FormatExposureTime(2.0), u"2.0 sec");
    EXPECT_EQ(FormatExposureTime(0), u"");
    EXPECT_EQ(FormatFNumber(2.8), u"\u0192/2.8");
    EXPECT_EQ(FormatFNumber(4.0), u"\u0192/4");
    // Values are rounded to two decimals and trailing zeros dropped: -2/3 gives -0.67 and 0.5
    // stays +0.5. What rounds to zero loses its sign too, so 0.001 reads "0 EV" and not "+0 EV".
    struct Bias {
        double v;
        std::u16string text;
    } biases[] = {{-2.0 / 3, u"-0.67 EV"}, {0, u"0 EV"},     {0.5, u"+0.5 EV"}, {0.01, u"+0.01 EV"},
                  {-0.01, u"-0.01 EV"},    {0.001, u"0 EV"}, {1, u"+1 EV"}};
    for (const Bias& b : biases)
        EXPECT_EQ(FormatExposureBias(b.v), b.text) << b.v;
    EXPECT_EQ(FormatFocalLength(49.5), u"50 mm");
    // Halves move away from zero, so -2.5 becomes -3 where rounding upwards would give -2.
    EXPECT_DOUBLE_EQ(RoundHalfAway(-2.5), -3);
    // Unit 3 is dots per centimetre: 118.11 * 2.54 is about 300. The unknown unit 7 leaves the
    // number as it is.
    EXPECT_NEAR(ResolutionToDpi(118.11, 3), 300.0, 0.01);
    EXPECT_DOUBLE_EQ(ResolutionToDpi(300, 7), 300);
}

TEST(DisplayTexts, GpsText) {
    // Whole seconds print without decimals (30) and fractional ones with two (40.20); minutes are
    // padded to two digits, so 7 reads 07.
    double lat[3] = {51, 30, 30}, lon[3] = {0, 7, 40.2};
    double alt = 35;
    EXPECT_EQ(FormatGpsText(lat, 'N', lon, 'W', &alt), u"51\u00B030'30\"N, 0\u00B07'40.20\"W | 35m");
    alt = -35;
    EXPECT_EQ(FormatGpsText(lat, 'N', lon, 'W', &alt), u"51\u00B030'30\"N, 0\u00B07'40.20\"W | -35m");
    // Without an altitude the separator goes as well, not just the number.
    EXPECT_EQ(FormatGpsText(lat, 'S', lon, 'E', nullptr), u"51\u00B030'30\"S, 0\u00B07'40.20\"E");
}

TEST(DisplayTexts, LensRules) {
    // Of two candidates joined by "or" the first is kept, and a trailing "(IF)" is cut. An unknown
    // lens id gives way to the model text, where F2.0 is shortened to F2, while an unknown or
    // shorter model does not replace a usable id.
    struct Case {
        const char16_t* lensId; // null: none
        const char16_t* lensModel;
        std::u16string result;
    } cases[] = {
        {u"Zeta 50mm f/1.8 or Zeta 50mm f/1.4", nullptr, u"Zeta 50mm f/1.8"},
        {u"Zeta 24-70mm f/2.8 (IF)", nullptr, u"Zeta 24-70mm f/2.8"},
        {u"Unknown (12 34)", u"ZZ 35mm F2.0", u"ZZ 35mm F2"},
        {u"Zeta 85mm", u"Unknown lens", u"Zeta 85mm"},
        {nullptr, u"-Kappa 105-", u"Kappa 105"},
        {u"Long lens name 100mm", u"Short", u"Long lens name 100mm"},
    };
    for (const Case& c : cases) {
        METADATA_DISPLAY d;
        // A null column leaves the entry absent, which is a different input from an empty text.
        if (c.lensId)
            d.composite["LensID"] = c.lensId;
        if (c.lensModel)
            d.tags[42036] = c.lensModel;
        BuildLensName(d);
        EXPECT_EQ(d.composite["LensID"], c.result);
    }
}

TEST(DisplayTexts, ExifToolGroupsAndIptcFromXmp) {
    METADATA_DISPLAY d;
    // An older keyword is planted so the test shows that the XMP subject replaces it.
    d.iptc["Keywords"] = u"old";
    // Valid JSON whose top level is a plain list of numbers is refused just like text that is not
    // JSON.
    EXPECT_FALSE(ParseExifToolGroups("[1,2]", d));
    EXPECT_FALSE(ParseExifToolGroups("not json", d));
    ASSERT_TRUE(
        ParseExifToolGroups(R"({"SourceFile":"a.jpg","XMP-dc":{"Subject":"sea;sky","Title":"  Dawn \n",
        "Rating":5,"Empty":" "},"XMP-photoshop":{"City":"Oslo"},"Composite":{"LensID":"Zeta 50mm"}})",
                            d));
    // Texts are trimmed at both ends. The numeric rating and the blank text leave no entry at all,
    // hence the counts of 0.
    EXPECT_EQ(d.xmp["XMP-dc:Title"], u"Dawn");
    EXPECT_EQ(d.xmp.count("XMP-dc:Rating"), 0u);
    EXPECT_EQ(d.xmp.count("XMP-dc:Empty"), 0u);
    EXPECT_EQ(d.composite["LensID"], u"Zeta 50mm");
    CompleteIptcFromXmp(d);
    // The semicolon between the XMP subjects becomes a comma and a space in the IPTC text.
    EXPECT_EQ(d.iptc["Keywords"], u"sea, sky");
    EXPECT_EQ(d.iptc["Object Name"], u"Dawn");
    EXPECT_EQ(d.iptc["City"], u"Oslo");
}

TEST(DisplayTexts, WholeRecord) {
    IMAGE_FILE_DATA record;
    record.dpi = 118.11;
    record.resolutionUnit = 3;
    record.metadata.ifd = MetaItemMap{{271, MetaItem::makeAscii("Zcam")},
                                      {306, MetaItem::makeAscii("2024:05:06 07:08:09")},
                                      {999, MetaItem::makeAscii("hidden")}};
    record.metadata.exif = MetaItemMap{{33434, rational(1, 250)},
                                       {37380, srational(-2, 3)},
                                       {37386, rational(50, 1)},
                                       {34855, MetaItem::makeShort(200)},
                                       {37510, MetaItem::makeAscii("   ")}};
    // Seconds are 3000/100 = 30. The longitude holds 0/0 and 0/1, and the zero denominator must
    // read as 0 minutes, not break the text. Reference byte 1 means below sea level, so 35 becomes
    // -35m.
    record.metadata.gps = MetaItemMap{{1, MetaItem::makeAscii("N")},
                                      {2, rationals3({{51, 1}, {30, 1}, {3000, 100}})},
                                      {3, MetaItem::makeAscii("E")},
                                      {4, rationals3({{10, 1}, {0, 0}, {0, 1}})},
                                      {5, byteItem(1)},
                                      {6, rational(35, 1)}};
    // IPTC: two keywords and a city.
    record.metadata.iptc = std::vector<uint8_t>{0x1C, 2,   25,  0,    3, 's', 'e', 'a', 0x1C, 2,   25,  0,  3,
                                                's',  'k', 'y', 0x1C, 2, 90,  0,   4,   'O',  's', 'l', 'o'};
    METADATA_DISPLAY d;
    // Passing false keeps exiftool out, so the texts checked below come from the record alone.
    buildDisplayInfo(record, d, false);
    EXPECT_EQ(d.tags[282], u"300.0 dpi");
    EXPECT_EQ(d.tags[283], u"300.0 dpi");
    EXPECT_EQ(d.tags[271], u"Zcam");
    EXPECT_EQ(d.tags[306], u"2024/05/06 07:08:09");
    // Tag 999 is not one the display knows, so it is left out instead of being shown raw.
    EXPECT_EQ(d.tags.count(999), 0u);
    EXPECT_EQ(d.tags[33434], u"1/250 sec");
    EXPECT_EQ(d.tags[37380], u"-0.67 EV");
    EXPECT_EQ(d.tags[37386], u"50 mm");
    EXPECT_EQ(d.tags[34855], u"ISO-200");
    EXPECT_EQ(d.tags.count(37510), 0u) << "a blank comment is not shown";
    ASSERT_EQ(d.tags.count(33437), 1u) << "the f-number entry exists even without an FNumber";
    EXPECT_EQ(d.tags[33437], u"");
    EXPECT_EQ(d.tags[34853], u"51\u00B030'30\"N, 10\u00B00'0\"E | -35m");
    // The two keyword datasets are joined into one text in block order.
    EXPECT_EQ(d.iptc["Keywords"], u"sea, sky");
    EXPECT_EQ(d.iptc["City"], u"Oslo");
}
