// The modifications writer: its argument lists, the escaped argument lines and
// real runs through exiftool on copies of a small JPEG.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "exiftool/ExifTool.h"
#include "exiftool/tests/exiftool_test_support.h"
#include "foundation/text/XString.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageFileData.h"
#include "metadata/display/MetadataDisplay.h"
#include "metadata/mods/MetadataModsWriter.h"

using namespace ImageFile;
using exiftool_test::ScratchFolder;
using Args = std::vector<std::string>;

namespace {
// The first run clears all IPTC and XMP and then copies tags like these back from the same file.
// The order matters, because the tests compare whole argument lists.
const Args kKeptAlways = {"-IPTC:ObjectName",        "-IPTC:Keywords",     "-IPTC:Headline",
                          "-IPTC:Caption-Abstract",  "-XMP-dc:Title",      "-XMP-dc:Subject",
                          "-XMP-photoshop:Headline", "-XMP-dc:Description"};
// Copied back only while the removal value lacks bit 8.
const Args kKeptLocation = {"-IPTC:City",           "-IPTC:Sub-location",
                            "-IPTC:Province-State", "-IPTC:Country-PrimaryLocationName",
                            "-XMP-photoshop:City",  "-XMP-iptcCore:Location",
                            "-XMP-photoshop:State", "-XMP-photoshop:Country"};
// Still copied back with removal value 8, but no longer with 255.
const Args kKeptCreator = {"-IPTC:By-line", "-IPTC:CopyrightNotice", "-XMP-dc:Creator", "-XMP-dc:Rights"};

Args concat(std::initializer_list<Args> parts) {
    Args out;
    for (const Args& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
} // namespace

TEST(MetadataModsArguments, KeywordsOnly) {
    MetadataModifications mods;
    mods.text(10)->enabled = 1;
    mods.text(10)->setText(u"b, a");
    // The "@" after -tagsFromFile names the file being written as the source. A field missing from
    // the kept lists is therefore lost with the clearing, unless the second run writes it.
    EXPECT_EQ(MetadataModsFirstRunArguments(mods.hasTextItems(), 0),
              concat({{"-overwrite_original", "-IPTC:all=", "-CodedCharacterSet=UTF8",
                       "-XMP:all=", "-tagsFromFile", "@"},
                      kKeptAlways,
                      kKeptLocation,
                      kKeptCreator}));
    // The -sep option makes exiftool split "a, b" into two entries for list tags such as
    // IPTC:Keywords, while EXIF:XPKeywords takes it as one string. The sorting was already done by
    // setText().
    EXPECT_EQ(MetadataModsSecondRunArguments(mods, 0, {}),
              (Args{"-overwrite_original", "-sep", ", ", "-EXIF:XPKeywords=a, b", "-IPTC:Keywords=a, b",
                    "-XMP-dc:Subject=a, b"}));
}

TEST(MetadataModsArguments, CaptureTimeOnly) {
    MetadataModifications mods;
    mods.capTime()->enabled = 1;
    // Without text items the first run clears nothing, so IPTC and XMP are left alone.
    EXPECT_EQ(MetadataModsFirstRunArguments(mods.hasTextItems(), 0), (Args{"-overwrite_original"}));
    CAPTURE_TIME t;
    ASSERT_TRUE(ParseDateTime(t, "2023:05:07 00:30:00+02:00"));
    // One moment is spread over differing formats: EXIF keeps the offset in a tag of its own, XMP
    // takes date, time and zone together with hyphens in the date, and IPTC splits date and time.
    EXPECT_EQ(MetadataModsCaptureTimeArguments(t, false),
              (Args{"-EXIF:DateTimeOriginal=2023:05:07 00:30:00", "-EXIF:OffsetTimeOriginal=+02:00",
                    "-XMP-photoshop:DateCreated=2023-05-07 00:30:00+02:00", "-IPTC:DateCreated=2023:05:07",
                    "-IPTC:TimeCreated=00:30:00+02:00"}));
    // Without a zone the offset line and the zone suffixes disappear. This call also passes true,
    // and its result has a line that empties the sub-second tag.
    t.hasZone = false;
    const Args clock = MetadataModsCaptureTimeArguments(t, true);
    EXPECT_EQ(clock, (Args{"-EXIF:DateTimeOriginal=2023:05:07 00:30:00",
                           "-EXIF:SubSecTimeOriginal=", "-XMP-photoshop:DateCreated=2023-05-07 00:30:00",
                           "-IPTC:DateCreated=2023:05:07", "-IPTC:TimeCreated=00:30:00"}));
    // The capture-time lines are made separately and handed in; the second run places them after
    // its three opening arguments.
    EXPECT_EQ(MetadataModsSecondRunArguments(mods, 0, clock),
              concat({{"-overwrite_original", "-sep", ", "}, clock}));
}

TEST(MetadataModsArguments, RemovalBitEightDropsLocation) {
    MetadataModifications mods;
    mods.text(8)->enabled = 1;
    mods.text(8)->setText(u"Lyon");
    mods.text(3)->enabled = 1;
    mods.text(3)->deleteTag = 1;
    mods.text(1)->enabled = 1;
    mods.text(1)->setText(u"Ann");
    // Removal value 8 leaves the location tags out of the copy, so the clearing before it removes
    // them for good.
    EXPECT_EQ(MetadataModsFirstRunArguments(true, 8),
              concat({{"-overwrite_original", "-IPTC:all=", "-CodedCharacterSet=UTF8",
                       "-XMP:all=", "-tagsFromFile", "@"},
                      kKeptAlways,
                      kKeptCreator}));
    // The removal also wins over the edit: "Lyon" produces no line. The others follow item order,
    // creator (1) before title (3), though they were set the other way round, and a deleted tag is
    // written as an empty assignment.
    EXPECT_EQ(MetadataModsSecondRunArguments(mods, 8, {}),
              (Args{"-overwrite_original", "-sep", ", ", "-EXIF:XPAuthor=Ann", "-EXIF:Artist=Ann",
                    "-IPTC:By-line=Ann", "-XMP-dc:Creator=Ann",
                    "-EXIF:XPTitle=", "-EXIF:DocumentName=", "-IPTC:ObjectName=", "-XMP-dc:Title="}));
    EXPECT_EQ(MetadataModsFirstRunArguments(true, 255),
              concat({{"-overwrite_original", "-IPTC:all=", "-CodedCharacterSet=UTF8",
                       "-XMP:all=", "-tagsFromFile", "@"},
                      kKeptAlways}));
    // 12 is 8 + 4: the location and the creator lines are both dropped. Three opening arguments
    // and four title lines make 7.
    EXPECT_EQ(MetadataModsSecondRunArguments(mods, 12, {}).size(), 7u) << "only the title lines are left";
}

TEST(MetadataModsArguments, ValuesAreEscapedOnTheArgumentLine) {
    MetadataModifications mods;
    mods.text(5)->enabled = 1;
    mods.text(5)->setText(u"C:\\photos\r\nsecond\nthird");
    const Args args = MetadataModsSecondRunArguments(mods, 0, {});
    // Three opening arguments and four description lines make 7, so index 6 is the last one.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[6], "-XMP-dc:Description=C:\\photos\r\nsecond\r\nthird");
    // The #[CSTR] prefix tells exiftool to read C-style escapes. Backslashes are doubled and line
    // breaks become \r\n escapes, which keeps the value on one line of the request.
    EXPECT_EQ(ExifTool::encodeArgument(args[6]),
              "#[CSTR]-XMP-dc:Description=C:\\\\photos\\r\\nsecond\\r\\nthird");
    // A value that needs no escape goes as a plain line, which exiftool takes literally.
    EXPECT_EQ(ExifTool::encodeArgument("-XMP-dc:Title=a\\b"), "-XMP-dc:Title=a\\b");
    std::string request;
    ASSERT_TRUE(ExifTool::buildRequest(request, args.size(), args.data()));
    // Seven lines come from the arguments and two are added by buildRequest(). A raw line break
    // left in any value would raise the count.
    EXPECT_EQ(std::count(request.begin(), request.end(), '\n'), 2 + 7) << "one line per argument";
}

namespace {
// Runs the writer against a real exiftool. The options are set once for the suite, while each test
// gets its own scratch folder and builds its photos there.
class MetadataModsRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ExifToolOptions o;
        o.folder = "/tmp";
        o.answerTimeoutMs = o.startTimeoutMs = 60000;
        SetExifToolOptions(o);
    }
    void SetUp() override {
        std::u16string t = utf8ToUTF16(scratch.path.string());
        ImageFile::Init("Lumiderma test", t.c_str(), nullptr, false);
    }
    std::string photo(const std::string& name) {
        std::string path = scratch.file(name);
        EXPECT_TRUE(exiftool_test::writeMinimalJpeg(path, 32, 24));
        std::string answer;
        EXPECT_TRUE(ExifToolRun(
            {"-overwrite_original", "-EXIF:Make=Maker", "-EXIF:DateTimeOriginal=2023:05:06 23:30:00",
             "-EXIF:OffsetTimeOriginal=+02:00", "-IPTC:City=Paris", "-XMP-photoshop:City=Paris",
             "-IPTC:ObjectName=Old title", "-XMP-dc:Title=Old title", "-IPTC:CopyrightNotice=(c) Ann",
             "-XMP-dc:Rights=(c) Ann", "-IPTC:Keywords=old", path},
            &answer))
            << answer;
        return path;
    }
    // All tags of a file as "group:tag=value" lines, list entries separated by "|".
    std::string tags(const std::string& path) {
        std::string answer;
        // With -G1 each line starts with the specific group in brackets, such as [ExifIFD] or
        // [IFD0]. Names passed to without() must use these groups and not plain EXIF.
        EXPECT_TRUE(ExifToolRun({"-G1", "-s", "-sep", "|", "-EXIF:all", "-IPTC:all", "-XMP:all", "-f", path},
                                &answer));
        return answer;
    }
    // With -s3 only the value is printed, so a missing tag gives an empty string once the line end
    // is cut. That is how the tests check for removal.
    std::string tag(const std::string& path, const std::string& name) {
        std::string answer;
        EXPECT_TRUE(ExifToolRun({"-s3", "-sep", "|", "-" + name, path}, &answer));
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return answer;
    }
    ScratchFolder scratch;
};

// Removes the lines of the named tags from a tag listing.
std::string without(std::string listing, const std::vector<std::string>& names) {
    std::string out;
    size_t start = 0;
    while (start < listing.size()) {
        // A last line without a line end runs to the end of the text. Each kept line is written
        // back with "\n", so two listings compare equal whatever their final line end.
        size_t end = listing.find('\n', start);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(start, end - start);
        bool drop = false;
        // "IPTC:Keywords" drops lines that start with "[IPTC]" and contain " Keywords ". The
        // spaces around the name keep it from matching inside a longer tag name.
        for (const std::string& n : names)
            if (line.rfind("[" + n.substr(0, n.find(':')) + "]", 0) == 0 &&
                line.find(" " + n.substr(n.find(':') + 1) + " ") != std::string::npos)
                drop = true;
        if (!drop)
            out += line + "\n";
        start = end + 1;
    }
    return out;
}
} // namespace

TEST_F(MetadataModsRun, ChangesExactlyTheChosenFields) {
    const std::string path = photo("photo.jpg");
    const std::string before = tags(path);

    IMAGE_FILE_DATA file;
    file.filePath = XString::fromUTF8(path);
    METADATA_DISPLAY display;
    // These repeat the date and offset that photo() stored in the file. The shift of 60 minutes
    // moves 23:30 on 6 May to 00:30 on 7 May, so the change of day is covered as well.
    display.tags[36867] = u"2023:05:06 23:30:00";
    display.tags[36881] = u"+02:00";
    MetadataModifications mods;
    mods.capTime()->enabled = 1;
    mods.capTime()->settings.flags = 2;
    mods.capTime()->settings.shiftMinutes = 60;
    mods.text(10)->enabled = 1;
    mods.text(10)->setText(u"b, a");
    mods.text(5)->enabled = 1;
    mods.text(5)->setText(u"C:\\photos\nsecond line");
    mods.text(3)->enabled = 1;
    mods.text(3)->deleteTag = 1;
    std::vector<std::pair<unsigned, unsigned>> steps;
    ASSERT_EQ(WriteMetadataMods(file, display, mods, 0, true,
                                [&](unsigned s, unsigned t) { steps.emplace_back(s, t); }),
              kMetaModsDone);
    // With a temporary copy there are six steps, and the callback hears of the first five only;
    // the end is known from the return value.
    EXPECT_EQ(steps, (std::vector<std::pair<unsigned, unsigned>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}}));

    EXPECT_EQ(tag(path, "IPTC:Keywords"), "a|b");
    EXPECT_EQ(tag(path, "XMP-dc:Subject"), "a|b");
    EXPECT_EQ(tag(path, "EXIF:XPKeywords"), "a, b");
    std::string description;
    // This value holds a line break and backslashes, so it is read in the quoted form, where both
    // appear as escapes and can be matched exactly.
    ASSERT_TRUE(ExifToolReadTags(utf8ToUTF16(path), {"XMP-dc:Description"}, description));
    EXPECT_NE(description.find("\"C:\\\\photos\\r\\nsecond line\""), std::string::npos) << description;
    EXPECT_EQ(tag(path, "EXIF:DateTimeOriginal"), "2023:05:07 00:30:00");
    EXPECT_EQ(tag(path, "EXIF:OffsetTimeOriginal"), "+02:00");
    EXPECT_EQ(tag(path, "IPTC:TimeCreated"), "00:30:00+02:00");
    EXPECT_EQ(tag(path, "IPTC:ObjectName"), "");
    EXPECT_EQ(tag(path, "XMP-dc:Title"), "");
    // City and rights were not edited, but the first run clears them with the rest of IPTC and
    // XMP. They are still here because they were copied back.
    EXPECT_EQ(tag(path, "IPTC:City"), "Paris");
    EXPECT_EQ(tag(path, "XMP-dc:Rights"), "(c) Ann");

    // Everything else is as it was.
    const std::vector<std::string> changed = {"IPTC:Keywords",
                                              "XMP-dc:Subject",
                                              "IFD0:XPKeywords",
                                              "XMP-dc:Description",
                                              "IFD0:XPSubject",
                                              "IFD0:ImageDescription",
                                              "IPTC:Caption-Abstract",
                                              "ExifIFD:DateTimeOriginal",
                                              "IPTC:DateCreated",
                                              "IPTC:TimeCreated",
                                              "XMP-photoshop:DateCreated",
                                              "IPTC:ObjectName",
                                              "XMP-dc:Title",
                                              "IPTC:CodedCharacterSet",
                                              "IPTC:EnvelopeRecordVersion",
                                              "IPTC:ApplicationRecordVersion",
                                              "XMP-x:XMPToolkit"};
    // The list holds the edited tags under every name they are written to, plus bookkeeping tags
    // such as the IPTC record versions and the XMP toolkit. Any other difference between the two
    // listings fails the test, so a newly written tag must be added there.
    EXPECT_EQ(without(tags(path), changed), without(before, changed));
    std::error_code ec;
    size_t leftovers = 0;
    for (auto& entry : std::filesystem::directory_iterator(scratch.path, ec))
        leftovers += entry.path().filename() != "photo.jpg";
    EXPECT_EQ(leftovers, 0u) << "the temporary copy is removed";
}

TEST_F(MetadataModsRun, RemovalBitEightDropsAllLocationFields) {
    const std::string path = photo("located.jpg");
    IMAGE_FILE_DATA file;
    file.filePath = XString::fromUTF8(path);
    MetadataModifications mods;
    mods.text(8)->enabled = 1;
    mods.text(8)->setText(u"Lyon");
    std::vector<unsigned> steps;
    // Each call is packed as step * 10 + total, so 14 means step 1 of 4. Working in place takes
    // two steps fewer than the six with a temporary copy, and again the last one is not reported.
    ASSERT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), mods, 8, false,
                                [&](unsigned s, unsigned t) { steps.push_back(s * 10 + t); }),
              kMetaModsDone);
    EXPECT_EQ(steps, (std::vector<unsigned>{14, 24, 34}));
    // Neither the old "Paris" nor the requested "Lyon" may be there, in IPTC or in XMP.
    EXPECT_EQ(tag(path, "IPTC:City"), "");
    EXPECT_EQ(tag(path, "XMP-photoshop:City"), "");
    EXPECT_EQ(tag(path, "IPTC:ObjectName"), "Old title");
    EXPECT_EQ(tag(path, "IPTC:CopyrightNotice"), "(c) Ann");
    EXPECT_EQ(tag(path, "EXIF:Make"), "Maker");
}

// The fields a run keeps are copied from the file into itself, and exiftool reads only the first 1,000
// items of a list it copies unless told to ignore minor errors: lists longer than that stay whole.
TEST_F(MetadataModsRun, ListsOfMoreThanAThousandItemsStayWhole) {
    std::string subject, creator;
    std::vector<std::string> keywords;
    // 1,200 entries put both lists above the limit of 1,000, so a cut list would show up as a
    // smaller count.
    for (int i = 0; i < 1200; ++i) {
        keywords.push_back("kw" + std::to_string(10000 + i));
        subject += "<rdf:li>" + keywords.back() + "</rdf:li>";
        creator += "<rdf:li>cr" + std::to_string(10000 + i) + "</rdf:li>";
    }
    const std::string xmp = scratch.file("lists.xmp");
    // The stream is a temporary that is closed at the end of this statement, so the whole file is
    // on disk before exiftool reads it.
    std::ofstream(xmp) << "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                          "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag>"
                       << subject << "</rdf:Bag></dc:subject><dc:creator><rdf:Seq>" << creator
                       << "</rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
    // Reads one list tag as separate entries: the first line of the answer is split at "|", so no
    // entry may contain that character.
    auto items = [](const std::string& path, const std::string& name) {
        std::string answer;
        EXPECT_TRUE(ExifToolRun({"-m", "-s3", "-sep", "|", "-" + name, path}, &answer));
        std::vector<std::string> out;
        std::istringstream list(answer.substr(0, answer.find_first_of("\r\n")));
        for (std::string item; std::getline(list, item, '|');)
            out.push_back(item);
        return out;
    };
    for (bool useTempCopy : {true, false}) {
        SCOPED_TRACE(useTempCopy ? "through a temporary copy" : "in place");
        const std::string path = photo(useTempCopy ? "copied.jpg" : "inplace.jpg");
        std::string answer;
        // Setting up the photo is itself a copy of long lists, so it needs -m too. The count
        // checked after it makes sure that a later loss comes from the writer and not from this
        // step.
        ASSERT_TRUE(
            ExifToolRun({"-m", "-overwrite_original", "-tagsFromFile", xmp, "-XMP-dc:all", path}, &answer))
            << answer;
        ASSERT_EQ(items(path, "XMP-dc:Subject").size(), 1200u);
        IMAGE_FILE_DATA file;
        file.filePath = XString::fromUTF8(path);
        MetadataModifications mods;
        mods.text(3)->enabled = 1;
        mods.text(3)->setText(u"New title");
        ASSERT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), mods, 0, useTempCopy, nullptr), kMetaModsDone);
        EXPECT_EQ(tag(path, "XMP-dc:Title"), "New title");
        // Comparing inside EXPECT_TRUE prints just the size on failure, where EXPECT_EQ would
        // print the lists themselves. The order of the entries is checked as well.
        EXPECT_TRUE(items(path, "XMP-dc:Subject") == keywords) << items(path, "XMP-dc:Subject").size();
        EXPECT_EQ(items(path, "XMP-dc:Creator").size(), 1200u);
    }
}

TEST_F(MetadataModsRun, ResultCodes) {
    MetadataModifications mods;
    IMAGE_FILE_DATA file;
    file.filePath = XString::fromUTF8(scratch.file("missing.jpg"));
    // The list is still empty here, so the check of the file comes before the shortcut for having
    // nothing to do, which returns kMetaModsDone below.
    EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), mods, 0, true, nullptr), kMetaModsNotWritable);

    const std::string path = photo("readonly.jpg");
    file.filePath = XString::fromUTF8(path);
    EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), mods, 0, true, nullptr), kMetaModsDone)
        << "nothing to do";
    chmod(path.c_str(), 0444);
    if (access(path.c_str(), W_OK) != 0) { // root may write anyway
        // A real change is needed, so that the refusal can only come from the file's permissions.
        mods.text(3)->enabled = 1;
        mods.text(3)->setText(u"x");
        EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), mods, 0, true, nullptr), kMetaModsNotWritable);
    }
    // Make the file writable again, since the runs below work on it in place.
    chmod(path.c_str(), 0644);

    // A capture-time change without any date and without a usable file time.
    MetadataModifications timeOnly;
    timeOnly.capTime()->enabled = 1;
    timeOnly.capTime()->settings.flags = 2;
    timeOnly.capTime()->settings.shiftMinutes = 5;
    file.fileTime = 0; // no file time recorded
    // The photo does hold a capture time, but the shift starts from the display data passed in,
    // which is empty here. With no file time to fall back on, there is nothing to shift.
    EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), timeOnly, 0, false, nullptr),
              kMetaModsNoCaptureTime);
    // A new date that cannot exist fails the change.
    file.fileTime = 133000000000000000ULL;
    // Flag 1 takes the new date from st, and 30 February is refused with a different code from
    // that of a missing capture time.
    timeOnly.capTime()->settings.flags = 1;
    timeOnly.capTime()->settings.st.year = 2023;
    timeOnly.capTime()->settings.st.month = 2;
    timeOnly.capTime()->settings.st.day = 30;
    EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), timeOnly, 0, false, nullptr), kMetaModsUnknown);
    // With the file time the change goes through.
    timeOnly.capTime()->settings.flags = 2;
    // Flag 2 uses the shift of 5 minutes set earlier and starts from the file time. The impossible
    // date is still in st but does no harm, because flag 1 is off.
    EXPECT_EQ(WriteMetadataMods(file, METADATA_DISPLAY(), timeOnly, 0, false, nullptr), kMetaModsDone);
    EXPECT_FALSE(tag(path, "EXIF:DateTimeOriginal").empty());
}
