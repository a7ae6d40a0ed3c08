// Capture times under a pinned zone: parsing, the search of the sources,
// formatting, the settings' XML and their application.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/data/XXml.h"
#include "foundation/text/XDictionary.h"
#include "imagefile/ImageFileData.h"
#include "metadata/captime/CaptureTime.h"
#include "metadata/display/MetadataDisplay.h"

using namespace ImageFile;

namespace {
// Pins the machine zone for one test and puts the previous one back.
class PinnedZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv("TZ");
        // Remembers whether the variable existed, so that an unset zone is removed again
        // afterwards and not restored as an empty text.
        _had = old != nullptr;
        if (old)
            _old = old;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take up the changed variable; without it the old zone rules could
        // stay in force.
        tzset();
    }
    void TearDown() override {
        if (_had)
            setenv("TZ", _old.c_str(), 1);
        else
            unsetenv("TZ");
        // Needed after the restore as well, or later tests would still run with Berlin's rules.
        tzset();
    }

private:
    bool _had = false;
    std::string _old;
};

// Takes the fields as UTC, untouched by the pinned zone, so the tables state instants
// independently of the code under test. The check is non-fatal: an impossible date in a table
// marks the test as failed but the function still returns.
int64_t utcOf(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    SYSTEMTIME st;
    st.year = uint16_t(y);
    st.month = uint16_t(mo);
    st.day = uint16_t(d);
    st.hour = uint16_t(h);
    st.minute = uint16_t(mi);
    st.second = uint16_t(s);
    st.milliseconds = uint16_t(ms);
    int64_t ft = 0;
    EXPECT_TRUE(SystemTimeToFileTime(st, ft));
    return ft;
}

// Returns a copy of the root because the document, which owns the original, is destroyed on
// return. The caller owns the copy; text without a root element gives null.
std::unique_ptr<TiXmlElement> parseElement(const char* xml) {
    TiXmlDocument doc;
    doc.Parse(xml);
    if (!doc.RootElement())
        return nullptr;
    return std::unique_ptr<TiXmlElement>(static_cast<TiXmlElement*>(doc.RootElement()->Clone()));
}
} // namespace

TEST_F(PinnedZone, ParseTable) {
    // Without a usable offset the wall clock is read in the machine zone and the text shows none:
    // 10:11:12 in May is 08:11:12 UTC. Offsets beyond -12:00 or +14:00, a single digit as in "+9",
    // and "Z" are passed over this way, not refused. In "-00:30" the sign must survive the zero
    // hour, giving 10:41:12 UTC. Fractions are cut, not rounded, so .9996 is 999 ms. Missing clock
    // parts count as zero, but a short month or an impossible date or hour fails.
    struct Case {
        const char* text;
        bool ok;
        const char* iso; // expected wall clock text
        int64_t utc;     // expected UTC instant
    } cases[] = {
        // Berlin keeps summer time in May (+02:00), standard time in January (+01:00).
        {"2023:05:06 10:11:12", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12.5+09:00", true, "2023-05-06 10:11:12.500+09:00",
         utcOf(2023, 5, 6, 1, 11, 12, 500)},
        {"2023:01:06 10:11:12", true, "2023-01-06 10:11:12", utcOf(2023, 1, 6, 9, 11, 12)},
        {"2023-05-06T10:11:12-03:30", true, "2023-05-06 10:11:12-03:30", utcOf(2023, 5, 6, 13, 41, 12)},
        {"20230506 101112+0900", true, "2023-05-06 10:11:12+09:00", utcOf(2023, 5, 6, 1, 11, 12)},
        {"2023:05:06 10:11:12+14:00", true, "2023-05-06 10:11:12+14:00", utcOf(2023, 5, 5, 20, 11, 12)},
        {"2023:05:06 10:11:12+15:00", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12-13:00", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12+09", true, "2023-05-06 10:11:12+09:00", utcOf(2023, 5, 6, 1, 11, 12)},
        {"2023:05:06 10:11:12-00:30", true, "2023-05-06 10:11:12-00:30", utcOf(2023, 5, 6, 10, 41, 12)},
        {"2023:05:06 10:11:12+9", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12Z", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12.", true, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
        {"2023:05:06 10:11:12.123456789012", true, "2023-05-06 10:11:12.123",
         utcOf(2023, 5, 6, 8, 11, 12, 123)},
        {"2023:05:06 10:11:12.9996", true, "2023-05-06 10:11:12.999", utcOf(2023, 5, 6, 8, 11, 12, 999)},
        {"2023:05:06", true, "2023-05-06 00:00:00", utcOf(2023, 5, 5, 22, 0, 0)},
        {"2023:05:06 10", true, "2023-05-06 10:00:00", utcOf(2023, 5, 6, 8, 0, 0)},
        {"2023:5:06 10:11:12", false, "", 0},
        {"2023:02:30 10:00:00", false, "", 0},
        {"2023:13:01 10:00:00", false, "", 0},
        {"2023:05:06 25:00:00", false, "", 0},
        {"", false, "", 0},
        {"no date here", false, "", 0},
    };
    for (const Case& c : cases) {
        // A fresh record per row, so the failing rows also show that nothing is filled in: empty
        // text and instant 0.
        CAPTURE_TIME t;
        EXPECT_EQ(ParseDateTime(t, c.text), c.ok) << c.text;
        EXPECT_EQ(t.toIsoText(), c.iso) << c.text;
        EXPECT_EQ(t.utc, c.utc) << c.text;
    }
    CAPTURE_TIME t;
    // A null text is refused like an unreadable one.
    EXPECT_FALSE(ParseDateTime(t, nullptr));
}

TEST_F(PinnedZone, ApplyTable) {
    struct Case {
        const char* start;
        // Bits: 1 sets the date, 2 changes the time, 4 sets the zone; they can be combined, as in
        // 3 and 7.
        uint32_t flags;
        // Matters only with bit 2: 0 adds the shift, 1 sets the clock time.
        uint8_t timeMode;
        int date[3];
        int clock[3];
        // In minutes, negative for earlier.
        int shift;
        // In minutes east of UTC. Values outside the zone range are moved by a whole day: 1500 -
        // 1440 = 60 gives +01:00, and -800 + 1440 = 640 gives +10:40.
        int zone;
        const char* iso;
        int64_t utc;
    } cases[] = {
        // A shift across midnight moves the date with the clock.
        {"2023:05:06 23:30:00+02:00",
         2,
         0,
         {},
         {},
         60,
         0,
         "2023-05-07 00:30:00+02:00",
         utcOf(2023, 5, 6, 22, 30, 0)},
        {"2023:05:07 00:10:00+02:00",
         2,
         0,
         {},
         {},
         -20,
         0,
         "2023-05-06 23:50:00+02:00",
         utcOf(2023, 5, 6, 21, 50, 0)},
        // The date is replaced before the shift is added.
        {"2023:05:06 23:30:00",
         3,
         0,
         {2024, 1, 31},
         {},
         60,
         0,
         "2024-02-01 00:30:00",
         utcOf(2024, 1, 31, 23, 30, 0)},
        // A shift without a zone follows the machine zone's rules across the spring change.
        {"2023:03:26 01:30:00", 2, 0, {}, {}, 60, 0, "2023-03-26 03:30:00", utcOf(2023, 3, 26, 1, 30, 0)},
        // A zone change keeps the wall clock and moves the instant.
        {"2023:05:06 10:00:00+09:00",
         4,
         0,
         {},
         {},
         0,
         -300,
         "2023-05-06 10:00:00-05:00",
         utcOf(2023, 5, 6, 15, 0, 0)},
        {"2023:05:06 10:00:00", 4, 0, {}, {}, 0, 60, "2023-05-06 10:00:00+01:00", utcOf(2023, 5, 6, 9, 0, 0)},
        {"2023:05:06 10:00:00",
         4,
         0,
         {},
         {},
         0,
         1500,
         "2023-05-06 10:00:00+01:00",
         utcOf(2023, 5, 6, 9, 0, 0)},
        {"2023:05:06 10:00:00",
         4,
         0,
         {},
         {},
         0,
         -800,
         "2023-05-06 10:00:00+10:40",
         utcOf(2023, 5, 5, 23, 20, 0)},
        // An absolute clock time drops the milliseconds.
        {"2023:05:06 10:11:12.5+09:00",
         2,
         1,
         {},
         {8, 15, 30},
         0,
         0,
         "2023-05-06 08:15:30+09:00",
         utcOf(2023, 5, 5, 23, 15, 30)},
        // All three together: date, clock, zone.
        {"2023:05:06 10:11:12",
         7,
         1,
         {2020, 2, 29},
         {6, 0, 0},
         0,
         540,
         "2020-02-29 06:00:00+09:00",
         utcOf(2020, 2, 28, 21, 0, 0)},
        {"2023:05:06 10:11:12", 0, 0, {}, {}, 0, 0, "2023-05-06 10:11:12", utcOf(2023, 5, 6, 8, 11, 12)},
    };
    // In the spring row 01:30 at +01:00 is 00:30 UTC; 60 minutes later it is 01:30 UTC, which
    // Berlin shows as 03:30. The shift therefore has to act on the instant, since adding to the
    // clock would give 02:30, a time that does not exist that day.
    for (const Case& c : cases) {
        CAPTURE_TIME t;
        ASSERT_TRUE(ParseDateTime(t, c.start)) << c.start;
        CapTimeModify m;
        m.flags = c.flags;
        m.timeMode = c.timeMode;
        // Rows without a new date pass zeros here. Month 0 would be an invalid date, so those rows
        // also show that fields whose bit is off are ignored.
        m.st.year = uint16_t(c.date[0]);
        m.st.month = uint16_t(c.date[1]);
        m.st.day = uint16_t(c.date[2]);
        m.st.hour = uint16_t(c.clock[0]);
        m.st.minute = uint16_t(c.clock[1]);
        m.st.second = uint16_t(c.clock[2]);
        m.shiftMinutes = c.shift;
        m.zoneMinutes = c.zone;
        // Flags of 0 succeed too and leave the time as it was.
        ASSERT_TRUE(t.applyModify(m)) << c.start;
        EXPECT_EQ(t.toIsoText(), c.iso) << c.start << " flags " << c.flags;
        EXPECT_EQ(t.utc, c.utc) << c.start << " flags " << c.flags;
    }
    // An impossible new date fails and leaves the record as it was.
    CAPTURE_TIME t;
    ASSERT_TRUE(ParseDateTime(t, "2023:05:06 10:00:00"));
    CapTimeModify bad;
    bad.flags = 1;
    bad.st.year = 2023;
    bad.st.month = 2;
    bad.st.day = 30;
    EXPECT_FALSE(t.applyModify(bad));
    EXPECT_EQ(t.toIsoText(), "2023-05-06 10:00:00");
}

// The sources pile up in one display, so a newly added one has to beat those already there. The
// order that results, strongest first: tag 36867, the XMP date, the IPTC date and time, tag 36868,
// tag 306 and last the file time.
TEST_F(PinnedZone, SourcesAreSearchedInOrder) {
    IMAGE_FILE_DATA file;
    file.fileTime = uint64_t(utcOf(2022, 7, 1, 12, 0, 0));
    METADATA_DISPLAY display;
    CAPTURE_TIME t;
    // Nothing at all: the file time with the standard offset (no summer time added).
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    // 12:00 UTC plus the standard 60 minutes is 13:00; Berlin's summer offset would have given
    // 14:00.
    EXPECT_EQ(t.toIsoText(), "2022-07-01 13:00:00+01:00");
    EXPECT_EQ(t.utc, utcOf(2022, 7, 1, 12, 0, 0));

    display.tags[306] = u"2021:01:01 01:01:01";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-01-01 01:01:01");
    display.tags[36868] = u"2021:02:02 02:02:02";
    // The sub-second text holds the digits after the decimal point, so "25" means .25, or 250 ms,
    // and not 25 ms.
    display.tags[37522] = u"25";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-02-02 02:02:02.250");
    // An IPTC date of ten characters is not used from the IPTC source.
    display.iptc["Date Created"] = u"2021-03-03";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-02-02 02:02:02.250");
    // The eight-digit form is accepted, and the separate time text supplies both the clock and the
    // offset.
    display.iptc["Date Created"] = u"20230506";
    display.iptc["Time Created"] = u"101112+0900";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2023-05-06 10:11:12+09:00");
    display.xmp["XMP-photoshop:DateCreated"] = u"2021-04-04T04:04:04-05:00";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-04-04 04:04:04-05:00");
    // An unreadable original date falls through; a readable one wins with its sub-second and offset.
    display.tags[36867] = u"garbage";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-04-04 04:04:04-05:00");
    display.tags[36867] = u"2021:05:05 05:05:05";
    // Leading zeros count in a fraction: "007" is 7 ms, where "7" would be 700 ms.
    display.tags[37521] = u"007";
    display.tags[36881] = u"+05:30";
    ASSERT_TRUE(GetCaptureTime(t, file, display));
    EXPECT_EQ(t.toIsoText(), "2021-05-05 05:05:05.007+05:30");
}

TEST(CaptureTimeText, FormattingAndScanning) {
    EXPECT_EQ(FormatZoneOffset(540), "+09:00");
    EXPECT_EQ(FormatZoneOffset(-210), "-03:30");
    EXPECT_EQ(FormatZoneOffset(0), "+00:00");
    // Formatting limits the offset to its range: 900 minutes becomes 840 and -900 becomes -720.
    // This differs from applying a zone change, which moves such values by a day.
    EXPECT_EQ(FormatZoneOffset(900), "+14:00");
    EXPECT_EQ(FormatZoneOffset(-900), "-12:00");
    CAPTURE_TIME t;
    EXPECT_EQ(t.toIsoText(), "");
    t.st.year = 987;
    t.st.month = 3;
    t.st.day = 4;
    t.utc = 1;
    // The year is printed without padding, so a three-digit year gives a shorter text.
    EXPECT_EQ(t.toIsoText(), "987-03-04 00:00:00");
    SCANNED_NUMBER n;
    // Leading characters that are not digits are skipped; the last argument 0 asks for no fixed
    // number of digits.
    ASSERT_NE(ScanDigits(n, "ab12345", 0, 0), nullptr);
    EXPECT_EQ(n.value, 12345);
    const char* text = "x:0042y";
    const char* end = ScanDigits(n, text, 0, 4);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(n.value, 42);
    // The result points just behind the last digit read: the digits of "x:0042y" stand at 2 to 5,
    // so scanning can go on at 6.
    EXPECT_EQ(end, text + 6);
    // Two digits cannot satisfy a request for four.
    EXPECT_EQ(ScanDigits(n, "12", 0, 4), nullptr);
    // Ten digits are refused even without a fixed number, rather than returned as a cut-off value.
    EXPECT_EQ(ScanDigits(n, "1234567890", 0, 0), nullptr);
    EXPECT_EQ(ScanDigits(n, "", 0, 0), nullptr);
    EXPECT_EQ(ScanDigits(n, nullptr, 0, 0), nullptr);
}

TEST(CapTimeModifyXml, RoundTripAndRefusals) {
    CapTimeModify m;
    m.flags = 7;
    m.timeMode = 1;
    m.st.year = 2023;
    m.st.month = 5;
    m.st.day = 6;
    m.st.hour = 10;
    m.st.minute = 11;
    m.st.second = 12;
    m.zoneMinutes = -210;
    TiXmlElement parent("capTime");
    m.writeXml(&parent);
    TiXmlPrinter printer;
    // Prints without line breaks or indentation, so the output can be compared with one exact
    // string.
    printer.SetStreamPrinting();
    parent.Accept(&printer);
    // The time is written as seconds since midnight: 10 * 3600 + 11 * 60 + 12 = 36672. The zone
    // stays in minutes.
    EXPECT_EQ(std::string(printer.CStr()),
              "<capTime><date>2023-05-06</date><time>36672</time><timeZone>-210</timeZone></capTime>");
    CapTimeModify back;
    ASSERT_TRUE(back.readXml(&parent));
    EXPECT_EQ(back.flags, 7u);
    EXPECT_EQ(back.timeMode, 1);
    EXPECT_EQ(back.st.hour * 3600 + back.st.minute * 60 + back.st.second, 36672);
    // The weekday is not in the XML, so reading must work it out from the date.
    EXPECT_EQ(back.st.dayOfWeek, 6) << "2023-05-06 is a Saturday";
    EXPECT_EQ(back.zoneMinutes, -210);

    // A time of 0 is accepted but sets no bit, while a shift of 0 does. With a time present the
    // shift is not looked at, so even 99999 passes beside it. The limits are inclusive: zone -720
    // to 840, shift up to 1440 either way, time below 86400. Date texts that are not ten
    // characters long are passed over without an error; one of ten characters must be a real date,
    // though "2023-05--6" is still read.
    struct Case {
        const char* xml;
        bool ok;
        uint32_t flags;
    } cases[] = {
        {"<c><time>0</time></c>", true, 0},
        {"<c><timeShift>0</timeShift></c>", true, 2},
        {"<c><time>5</time><timeShift>99999</timeShift></c>", true, 2},
        {"<c><date>2023-5-6</date></c>", true, 0},
        {"<c><timeShift>-1440</timeShift><timeZone>840</timeZone></c>", true, 6},
        {"<c><timeZone>841</timeZone></c>", false, 0},
        {"<c><timeZone>-721</timeZone></c>", false, 0},
        {"<c><timeShift>1441</timeShift></c>", false, 0},
        {"<c><time>86400</time></c>", false, 0},
        {"<c><time>ten</time></c>", false, 0},
        {"<c><timeZone>99999999999999999999</timeZone></c>", false, 0},
        {"<c><date>2023-02-30</date></c>", false, 0},
        {"<c><date>1799-12-31</date></c>", false, 0},
        {"<c><date>2023-05--6</date></c>", true, 1},
        {"<c><date>2023--05-06</date></c>", true, 0},
        {"<c><date>20-23-0506</date></c>", false, 0},
    };
    for (const Case& c : cases) {
        auto element = parseElement(c.xml);
        ASSERT_TRUE(element) << c.xml;
        CapTimeModify r;
        EXPECT_EQ(r.readXml(element.get()), c.ok) << c.xml;
        // For refused elements the flags are left unchecked, so callers should not rely on them
        // after a failure.
        if (c.ok) {
            EXPECT_EQ(r.flags, c.flags) << c.xml;
        }
    }
}

TEST_F(PinnedZone, FillUnsetTakesTheCaptureTime) {
    CAPTURE_TIME t;
    ASSERT_TRUE(ParseDateTime(t, "2023:05:06 10:11:12.5"));
    CapTimeModify m;
    // Only the time is switched on, as a shift; the date and the zone are the parts left to be
    // filled.
    m.flags = 2;
    m.timeMode = 0;
    m.shiftMinutes = 30;
    m.fillUnset(t);
    // Filling supplies values but switches nothing on, so the flags stay 2 and the date is not
    // applied by accident.
    EXPECT_EQ(m.flags, 2u);
    EXPECT_EQ(m.st.year, 2023);
    // The clock is filled in as well because the shift mode does not use it, while the shift
    // itself stays at 30.
    EXPECT_EQ(m.st.hour, 10);
    // The half second of the capture time is dropped.
    EXPECT_EQ(m.st.milliseconds, 0);
    EXPECT_EQ(m.shiftMinutes, 30);
    EXPECT_EQ(m.zoneMinutes, 60) << "no zone in the time: the standard offset";
}

TEST(CapTimeModifyDescribe, SummaryPieces) {
    // The expected texts below use these labels, so they are loaded here and do not depend on a
    // language file.
    localization::dictionary::shared().loadBytes("\"IDS_DATE\"=\"Date\";\n\"IDS_TIME\"=\"Time\";\n"
                                                 "\"IDS_DATETIMEMODIFYDLG_TIME_SHIFT\"=\"Shift\";\n"
                                                 "\"IDS_TIMEZONE\"=\"Zone\";\n");
    // The pieces follow the order date, time or shift, zone. A shift shows a sign only when
    // negative, a zone shows one in both directions. For -30 the minus has to be written
    // separately, since the hour part is 0 and carries none.
    struct Case {
        uint32_t flags;
        uint8_t timeMode;
        int32_t shift, zone;
        const char16_t* text;
    } cases[] = {
        {0, 0, 0, 0, u""},
        {1 | 4, 0, 0, 540, u"Date=2023-05-06, Zone=+09:00"},
        {2, 1, 0, 0, u"Time=07:08:09"},
        {2, 0, -90, 0, u"Shift=-01:30"},
        {2, 0, -30, 0, u"Shift=-00:30"},
        {2 | 4, 0, 90, -210, u"Shift=01:30, Zone=-03:30"},
        {7, 1, 0, 0, u"Date=2023-05-06, Time=07:08:09, Zone=+00:00"},
    };
    for (const Case& c : cases) {
        CapTimeModify m;
        m.flags = c.flags;
        m.timeMode = c.timeMode;
        // The same date and clock are set in every row, so a piece missing from the text is
        // missing because of its flag and not for want of a value.
        m.st.year = 2023;
        m.st.month = 5;
        m.st.day = 6;
        m.st.hour = 7;
        m.st.minute = 8;
        m.st.second = 9;
        m.shiftMinutes = c.shift;
        m.zoneMinutes = c.zone;
        // Starts with old content to show that the text is emptied even when there is nothing to
        // describe and the result is false.
        std::u16string text = u"stale";
        EXPECT_EQ(m.describe(text), c.flags != 0) << c.flags;
        EXPECT_EQ(text, c.text) << c.flags;
    }
}
