// Each removal choice takes its kind of fact out of every group of the saved JPEG or TIFF, as exiftool
// lists them, and leaves every other fact with its value.

#include <cctype>
#include <map>
#include <memory>
#include <sstream>

#include "exiftool_tag_table.h"
#include "external_tools.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/MetadataFilter.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/tests/camera_photo.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// One fact of the fixture: where exiftool keeps it, the value written, and the removal bits that take it
// out (0: none but remove-all). The group "File" (the comment) is JPEG's only: a TIFF has no comment
// segment.
struct Fact {
    const char *group, *name, *value;
    int32_t removedBy;
};
bool jpegOnly(const Fact& f) {
    return std::string(f.group) == "File";
}
// Facts the maker-note block brings (not written by name).
bool fromBlock(const Fact& f) {
    return std::string(f.group) == "Canon" || std::string(f.group) == "PrintIM";
}
constexpr int32_t kCamera = 2, kCreator = 4, kLocation = 8;
const Fact kFacts[] = {
    // Location.
    {"GPS", "GPSLatitude", "51.5", kLocation},
    {"GPS", "GPSLatitudeRef", "N", kLocation},
    {"GPS", "GPSLongitude", "0.125", kLocation},
    {"GPS", "GPSLongitudeRef", "W", kLocation},
    {"GPS", "GPSAltitude", "12", kLocation},
    {"GPS", "GPSAltitudeRef", "0", kLocation},
    {"IPTC", "City", "Oslo", kLocation},
    {"IPTC", "Sub-location", "Harbour", kLocation},
    {"IPTC", "Province-State", "Viken", kLocation},
    {"IPTC", "Country-PrimaryLocationName", "Norway", kLocation},
    {"XMP-exif", "GPSLatitude", "51.5 N", kLocation},
    {"XMP-exif", "GPSLongitude", "0.125 W", kLocation},
    {"XMP-exif", "GPSAltitude", "12", kLocation},
    {"XMP-exif", "GPSAltitudeRef", "0", kLocation},
    {"XMP-iptcExt", "LocationCreatedCity", "Oslo", kLocation},
    {"XMP-iptcExt", "LocationCreatedGPSLatitude", "59.9 N", kLocation},
    {"XMP-iptcExt", "LocationShownSublocation", "Harbour", kLocation},
    {"XMP-iptcExt", "LocationShownCountryName", "Norway", kLocation},
    {"XMP-photoshop", "City", "Oslo", kLocation},
    {"XMP-photoshop", "State", "Viken", kLocation},
    {"XMP-photoshop", "Country", "Norway", kLocation},
    {"XMP-iptcCore", "Location", "Harbour", kLocation},
    {"XMP-iptcCore", "CountryCode", "NO", kLocation},
    {"XMP-dc", "Coverage", "Oslo harbour", kLocation},
    {"XMP-xmpDM", "ShotLocation", "Pier 4", kLocation},
    // Creator and copyright; the camera owner's name goes with the camera too.
    {"IFD0", "Artist", "Ann Artist", kCreator},
    {"IFD0", "Copyright", "(c) Ann", kCreator},
    {"IFD0", "XPAuthor", "Ann Author", kCreator},
    {"ExifIFD", "OwnerName", "Olga Owner", kCreator | kCamera},
    {"IPTC", "By-line", "Ann Byline", kCreator},
    {"IPTC", "CopyrightNotice", "(c) Ann IPTC", kCreator},
    {"IPTC", "Credit", "Ann Credit", kCreator},
    {"XMP-tiff", "Artist", "Ann Tiff", kCreator},
    {"XMP-tiff", "Copyright", "(c) Ann Tiff", kCreator},
    {"XMP-exifEX", "OwnerName", "Olga EX", kCreator | kCamera},
    {"XMP-aux", "OwnerName", "Olga Aux", kCreator | kCamera},
    {"XMP-dc", "Creator", "Ann DC", kCreator},
    {"XMP-dc", "Rights", "(c) Ann DC", kCreator},
    {"XMP-xmpRights", "Owner", "Ann Rights", kCreator},
    {"XMP-xmpRights", "UsageTerms", "No reuse", kCreator},
    {"XMP-photoshop", "Credit", "Ann PS", kCreator},
    {"XMP-iptcCore", "CreatorCity", "Bergen", kCreator},
    {"XMP-plus", "ImageCreatorName", "Ann Plus", kCreator},
    {"XMP-plus", "ImageCreatorID", "AP-1", kCreator},
    {"XMP-plus", "CopyrightOwnerName", "Olga Plus", kCreator},
    {"XMP-plus", "CopyrightOwnerID", "OP-1", kCreator},
    {"XMP-plus", "LicensorName", "Lars Licensor", kCreator},
    {"XMP-plus", "LicensorEmail", "lars@example.org", kCreator},
    {"XMP-plus", "LicensorCity", "Bergen", kCreator},
    {"XMP-iptcExt", "ArtworkCreator", "Art Maker", kCreator},
    {"XMP-iptcExt", "ArtworkCreatorID", "AM-1", kCreator},
    {"XMP-iptcExt", "ArtworkCopyrightNotice", "(c) Art", kCreator},
    {"XMP-iptcExt", "ArtworkCopyrightOwnerName", "Art Owner", kCreator},
    {"XMP-iptcExt", "ArtworkLicensorName", "Art Licensor", kCreator},
    {"XMP-xmp", "Author", "Ann XMP", kCreator},
    {"XMP-dc", "Contributor", "Carl Contributor", kCreator},
    {"XMP-iptcExt", "ContributorName", "Cora Contributor", kCreator},
    {"XMP-iptcExt", "ContributorRole", "retoucher", kCreator},
    {"Photoshop", "CopyrightFlag", "True", kCreator},
    {"Photoshop", "URL", "http://example.org/rights", kCreator},
    // Camera; the maker notes (read as the camera maker's when the make is theirs) go whole with it.
    {"IFD0", "Make", "Canon", kCamera},
    {"IFD0", "Model", "Z1", kCamera},
    {"ExifIFD", "SerialNumber", "SN123", kCamera},
    {"ExifIFD", "LensMake", "Zeta", kCamera},
    {"ExifIFD", "LensModel", "Zeta 50", kCamera},
    {"ExifIFD", "LensSerialNumber", "LS9", kCamera},
    {"ExifIFD", "LensInfo", "50 50 2 2", kCamera},
    {"ExifIFD", "ExposureTime", "1/250", kCamera},
    {"ExifIFD", "DateTimeOriginal", "2021:05:06 07:08:09", kCamera},
    {"IPTC", "DateCreated", "2021:05:06", kCamera},
    {"IPTC", "DigitalCreationDate", "2021:05:06", kCamera},
    {"IPTC", "DigitalCreationTime", "07:08:09", kCamera},
    {"XMP-tiff", "Software", "Z1 Firmware 1.02", kCamera},
    {"XMP-tiff", "Make", "Canon", kCamera},
    {"XMP-tiff", "Model", "Z1", kCamera},
    {"XMP-exifEX", "SerialNumber", "SN123", kCamera},
    {"XMP-exifEX", "LensModel", "Zeta 50", kCamera},
    {"XMP-exifEX", "LensInfo", "50 50 2 2", kCamera},
    {"XMP-aux", "SerialNumber", "SN123", kCamera},
    {"XMP-aux", "Lens", "Zeta 50", kCamera},
    {"XMP-aux", "LensID", "77", kCamera},
    {"XMP-aux", "Firmware", "1.02", kCamera},
    {"XMP-exif", "ExposureTime", "1/250", kCamera},
    // A value whose display form ("+3/2") reads back as another (+3).
    {"XMP-exif", "ExposureCompensation", "1.5", kCamera},
    {"XMP-exif", "DateTimeOriginal", "2021:05:06 07:08:09", kCamera},
    {"XMP-photoshop", "DateCreated", "2021:05:06", kCamera},
    {"XMP-xmp", "CreateDate", "2021:05:06 07:08:09", kCamera},
    {"XMP-xmp", "CreatorTool", "Z1 Firmware 1.02", kCamera},
    {"PrintIM", "PrintIMVersion", "0300", kCamera},
    {"Canon", "OwnerName", "Olga Maker", kCamera | kCreator},
    {"Canon", "CanonFirmwareVersion", "Firmware 1.0.2", kCamera},
    {"Canon", "TimeZoneCity", "Denver", kCamera | kLocation},
    // No kind's.
    {"IFD0", "ImageDescription", "Dawn at sea", 0},
    {"ExifIFD", "UserComment", "note", 0},
    {"IPTC", "Keywords", "sea", 0},
    {"XMP-dc", "Title", "Dawn", 0},
    {"XMP-iptcExt", "ArtworkTitle", "Sea Piece", 0},
    {"XMP-exif", "ColorSpace", "sRGB", 0},
    {"XMP-photoshop", "ICCProfileName", "sRGB IEC61966-2.1", 0},
    {"XMP-iptcExt", "PersonInImage", "Pia Person", 0},
    {"IFD0", "HostComputer", "hostbox", 0},
    {"File", "Comment", "A JPEG comment", 0},
};

// Pentax maker notes: the home town Los Angeles and the destination Denver, which exiftool cannot delete
// and whose every value names a city.
std::vector<uint8_t> pentaxNotes(uint32_t) {
    TiffBytes b;
    b.b = {'A', 'O', 'C', 0, 'I', 'I'};
    b.put(2, 2), b.entry(0x23, 3, 1, 5), b.entry(0x24, 3, 1, 7), b.put(0, 4);
    return b.b;
}

// Sony maker notes: where the camera focused (an entry, 0x2027) and the focus points used (a block of fixed
// places, 0x202a, two points): a point in the frame each, no place, and the block's fields cannot be
// deleted or emptied.
std::vector<uint8_t> sonyNotes(uint32_t at) {
    const uint32_t data = at + 12 + 2 + 2 * 12 + 4;
    TiffBytes b;
    b.text(std::string("SONY DSC \0\0\0", 12), 12);
    b.put(2, 2), b.entry(0x2027, 3, 4, data), b.entry(0x202a, 7, 66, data + 8), b.put(0, 4);
    for (uint32_t v : {6000u, 4000u, 3000u, 2000u})
        b.put(v, 2);
    b.put(1, 1), b.put(2, 1), b.put(640, 2), b.put(428, 2);
    for (uint32_t v : {100u, 200u, 300u, 400u})
        b.put(v, 2);
    b.b.resize(b.b.size() + 66 - 14, 0);
    return b.b;
}

class SavingRemovalKinds : public ImageFileTest {
protected:
    // The fixture JPEG, tagged by exiftool with every fact above, loaded as the editor loads it.
    void SetUp() override {
        ImageFileTest::SetUp();
        const std::string path = dir.file("source.jpg");
        ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
        const std::string notes = dir.file("notes.tif");
        const std::vector<uint8_t> block = exifBlock("Canon", canonNotes);
        FILE* f = fopen(notes.c_str(), "wb");
        ASSERT_TRUE(f && fwrite(block.data(), 1, block.size(), f) == block.size() && fclose(f) == 0);
        std::string answer;
        ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF<=" + notes, path}, &answer)) << answer;
        std::vector<std::string> args{"-overwrite_original"};
        for (const Fact& fact : kFacts)
            if (!fromBlock(fact))
                args.push_back(std::string("-") + fact.group + ":" + fact.name + "=" + fact.value);
        args.push_back(path);
        ASSERT_TRUE(ExifToolRun(args, &answer)) << answer;
        XImage image;
        ASSERT_EQ(LoadWicImage(source, image, XString::fromUTF8(path), 1), kSuccess);
        sourceListing = list(path);
        for (const Fact& f : kFacts)
            ASSERT_TRUE(sourceListing.count(std::string(f.group) + ":" + f.name)) << f.group << ":" << f.name;
    }
    Listing list(const std::string& path) {
        std::string answer;
        EXPECT_TRUE(ExifToolRun({"-a", "-G1", "-s", path}, &answer)) << answer;
        return parseListing(answer);
    }
    // Saves the fixture (or another photo) with the choice and lists the copy.
    Listing save(bool tiff, int32_t bits, bool removeAll, const XColorSpace& space = XColorSpace(),
                 const IMAGE_FILE_DATA* photo = nullptr) {
        if (!photo)
            photo = &source;
        SAVE_OPTIONS o;
        o.containerFormat = tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        o.removeFlags = bits;
        o.removeAllMetadata = removeAll;
        o.colorSpace = space;
        const std::string saved = dir.file(tiff ? "saved.tif" : "saved.jpg");
        EXPECT_EQ(SaveImageFile(makePicture(40, 30, false), photo->metadata, o, XString::fromUTF8(saved),
                                photo->filePath),
                  kSuccess);
        return list(saved);
    }
    ExifToolScope exiftool;
    IMAGE_FILE_DATA source;
    Listing sourceListing;
};
} // namespace

TEST_F(SavingRemovalKinds, EachChoiceRemovesItsKindFromEveryGroupAndKeepsTheRest) {
    const struct {
        const char* choice;
        int32_t bits;
        bool removeAll;
    } choices[] = {{"location", kLocation, false},
                   {"creator and copyright", kCreator, false},
                   {"camera", kCamera, false},
                   {"all", 0, true},
                   {"nothing", 0, false}};
    for (bool tiff : {false, true})
        for (const auto& c : choices) {
            SCOPED_TRACE(std::string(tiff ? "TIFF, " : "JPEG, ") + c.choice);
            const Listing saved = save(tiff, c.bits, c.removeAll);
            std::string all;
            for (const auto& [tag, value] : saved)
                all += tag + " : " + value + "\n";
            for (const Fact& f : kFacts) {
                if (tiff && jpegOnly(f))
                    continue;
                const std::string tag = std::string(f.group) + ":" + f.name;
                const bool removed = c.removeAll || (f.removedBy & c.bits);
                auto it = saved.find(tag);
                // A maker-note field cannot leave its block: cleared, a text is listed empty and the city
                // of the world time "n/a".
                if (removed)
                    EXPECT_TRUE(it == saved.end() || (std::string(f.group) == "Canon" &&
                                                      (it->second.empty() || it->second == "n/a")))
                        << tag << " is still there:\n"
                        << all;
                else if (it == saved.end())
                    ADD_FAILURE() << tag << " is gone:\n" << all;
                else
                    EXPECT_EQ(it->second, sourceListing.at(tag)) << tag;
            }
            // No coordinate under any name, in any group, once location or everything goes.
            if (c.removeAll || (c.bits & kLocation)) {
                for (const auto& [tag, value] : saved)
                    EXPECT_EQ(tag.find("GPS"), std::string::npos) << tag;
            }
            if (c.removeAll)
                for (const auto& [tag, value] : saved)
                    for (const char* group : {"ExifIFD:", "GPS:", "IPTC:", "XMP-", "Canon:", "Photoshop:"}) {
                        EXPECT_NE(tag.rfind(group, 0), 0u) << tag;
                    }
            if (!c.removeAll && c.bits == 0)
                for (const auto& [tag, value] : sourceListing)
                    if (tag.rfind("GPS:", 0) == 0 || tag.rfind("XMP-exif:GPS", 0) == 0) {
                        ASSERT_TRUE(saved.count(tag)) << tag;
                        EXPECT_EQ(saved.at(tag), value) << tag;
                    }
            if (::testing::Test::HasFailure())
                return;
        }
}

TEST_F(SavingRemovalKinds, XmpColourFieldsFollowTheSavedSpace) {
    // The source says sRGB in XMP; an Adobe RGB or ROMM copy must not (its EXIF says uncalibrated).
    const struct {
        size_t builtIn;
        const char *xmpSpace, *profileName;
    } spaces[] = {
        {0, "sRGB", "sRGB IEC61966-2.1"}, {1, "Uncalibrated", nullptr}, {3, "Uncalibrated", nullptr}};
    for (bool tiff : {false, true})
        for (const auto& space : spaces) {
            SCOPED_TRACE(std::string(tiff ? "TIFF, " : "JPEG, ") + std::to_string(space.builtIn));
            const XColorSpace& profile = XColorSpace::builtIn(space.builtIn);
            const Listing saved = save(tiff, 0, false, profile);
            EXPECT_EQ(saved.at("XMP-exif:ColorSpace"), space.xmpSpace);
            EXPECT_EQ(saved.at("XMP-photoshop:ICCProfileName"),
                      space.profileName ? space.profileName : profile.descriptionText());
            EXPECT_EQ(saved.at("ICC_Profile:ProfileDescription"), profile.descriptionText());
        }
}

TEST_F(SavingRemovalKinds, MakerNotesWhosePlacesCannotBeClearedAreLeftOut) {
    const std::string path = dir.file("pentax.jpg"), notes = dir.file("pentax.tif");
    ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
    const std::vector<uint8_t> block = exifBlock("PENTAX Corporation", pentaxNotes);
    FILE* f = fopen(notes.c_str(), "wb");
    ASSERT_TRUE(f && fwrite(block.data(), 1, block.size(), f) == block.size() && fclose(f) == 0);
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF<=" + notes, "-XMP-dc:Title=Dawn", path}, &answer));
    IMAGE_FILE_DATA pentax;
    XImage image;
    ASSERT_EQ(LoadWicImage(pentax, image, XString::fromUTF8(path), 1), kSuccess);
    ASSERT_EQ(list(path).at("Pentax:HometownCity"), "Los Angeles");
    for (bool tiff : {false, true})
        for (int32_t bits : {0, kLocation}) {
            SCOPED_TRACE(std::string(tiff ? "TIFF, " : "JPEG, ") + std::to_string(bits));
            const Listing saved = save(tiff, bits, false, XColorSpace(), &pentax);
            EXPECT_EQ(saved.count("Pentax:HometownCity"), bits ? 0u : 1u);
            EXPECT_EQ(saved.count("Pentax:DestinationCity"), bits ? 0u : 1u);
            EXPECT_EQ(saved.at("IFD0:Make"), "PENTAX Corporation") << "only the maker notes go";
            EXPECT_EQ(saved.at("XMP-dc:Title"), "Dawn");
        }
}

// A camera's maker notes whose fields only carry a word of the location kind ("FocusLocation", a point in
// the frame) stay whole and unchanged when the location goes; the location goes from the rest of the file.
TEST_F(SavingRemovalKinds, MakerNotesWithoutPlacesStayWhenTheLocationGoes) {
    const std::string path = dir.file("sony.jpg"), notes = dir.file("sony.tif");
    ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
    writeAll(notes, exifBlock("SONY", sonyNotes));
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF<=" + notes, path}, &answer)) << answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-XMP-dc:Title=Dawn", "-XMP-photoshop:City=Oslo",
                             "-GPS:GPSLatitude=51.5", path},
                            &answer))
        << answer;
    IMAGE_FILE_DATA sony;
    XImage image;
    ASSERT_EQ(LoadWicImage(sony, image, XString::fromUTF8(path), 1), kSuccess);
    const Listing source = list(path);
    for (const char* tag : {"Sony:FocusLocation", "Sony:FocalPlaneAFPointLocation1",
                            "Sony:FocalPlaneAFPointLocation2", "XMP-photoshop:City", "GPS:GPSLatitude"})
        ASSERT_TRUE(source.count(tag)) << tag;
    for (bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        const Listing saved = save(tiff, kLocation, false, XColorSpace(), &sony);
        for (const auto& [tag, value] : source)
            if (tag.rfind("Sony:", 0) == 0) {
                ASSERT_TRUE(saved.count(tag)) << tag << " is gone";
                EXPECT_EQ(saved.at(tag), value) << tag;
            }
        EXPECT_EQ(saved.count("XMP-photoshop:City"), 0u);
        EXPECT_EQ(saved.count("GPS:GPSLatitude"), 0u);
        EXPECT_EQ(saved.at("XMP-dc:Title"), "Dawn");
    }
}

namespace {
// A tag of exiftool's own tag database: where it writes it, its name, the type of its value and, for an
// EXIF tag, its number (-1 when the name is not of one number).
struct KnownTag {
    std::string family0, group, name, type;
    int number = -1;
};

// The lower-case letters and digits of a text: "By-line" and "by line" read alike.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether a name carries anything a removal rule takes or spares, even inside another word ("Opacity"
// carries "city", "WebStatement" "state", "ContainerDirectory" "director"), or a kind's list names it.
bool nearTheRules(const KnownTag& tag) {
    if (TagKinds(tag.family0, tag.group, tag.name))
        return true;
    const std::string name = squeezed(tag.name);
    for (const RemovalKind& kind : RemovalKinds())
        for (const NameRule* rule : {&kind.catches, &kind.spares})
            for (const auto* list : {&rule->words, &rule->names, &rule->fragments})
                for (const std::string& entry : *list)
                    if (name.find(squeezed(entry)) != std::string::npos)
                        return true;
    return false;
}

// Every writable tag exiftool knows in the XMP, IPTC and EXIF groups (a structure by its fields), from its
// tag database: a namespace or tag exiftool learns is in here without a row of ours.
std::vector<KnownTag> knownWritableTags() {
    std::vector<KnownTag> tags;
    std::map<std::string, int> numbers; // EXIF name -> number, -1 for a name of several
    for (const char* family : {"XMP", "IPTC", "EXIF"}) {
        EXPECT_TRUE(forEachTableTag({std::string("-") + family + ":All", "-s", "-f"}, [&](const TableTag& t) {
            const std::string flags = t.attribute("flags");
            KnownTag tag{t.attribute("g0"), t.attribute("g1"), t.attribute("name"), t.attribute("type")};
            if (tag.family0 != family || t.attribute("writable") != "true" || tag.type == "struct" ||
                flags.find("Binary") != std::string::npos || flags.find("Unsafe") != std::string::npos ||
                flags.find("Protected") != std::string::npos)
                return;
            if (tag.family0 == "EXIF") {
                if (t.tableName() != "Exif::Main" && t.tableName() != "GPS::Main")
                    return;
                const int number = atoi(t.attribute("id").c_str());
                auto [it, fresh] = numbers.emplace(tag.name, number);
                if (!fresh && it->second != number)
                    it->second = -1;
            }
            tags.push_back(tag);
        })) << family;
    }
    for (KnownTag& tag : tags)
        if (tag.family0 == "EXIF" && tag.group != "GPS")
            tag.number = numbers[tag.name];
    return tags;
}

// An exiftool assignment of a value of the tag's type; the group exiftool writes an EXIF tag to is its own
// choice (IFD0 or ExifIFD).
std::string assignment(const KnownTag& tag) {
    std::string value = "v" + tag.name;
    if (tag.type.rfind("int", 0) == 0 || tag.type == "digits")
        value = "3";
    else if (tag.type.rfind("rational", 0) == 0 || tag.type == "real" || tag.type == "float" ||
             tag.type == "double")
        value = "1.5";
    else if (tag.type == "date")
        value = "2021:05:06 07:08:09";
    else if (tag.type == "boolean")
        value = "True";
    return "-" + (tag.family0 == "XMP" ? tag.group : tag.family0) + ":" + tag.name + "=" + value;
}

// exiftool's listing of a file, by "Group:Name".
std::map<std::string, ListedTag> listingOf(const std::string& path) {
    std::string answer;
    EXPECT_TRUE(ExifToolRun({"-j", "-a", "-G0:1", "-e", path}, &answer));
    std::map<std::string, ListedTag> out;
    for (ListedTag& tag : ParseTagListing(answer))
        out[tag.group + ":" + tag.name] = std::move(tag);
    return out;
}

// The photo tagged with every known writable tag near the rules: made once for the suite.
class SavingEveryKnownTag : public ImageFileTest {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<ScratchFolder>();
        // exiftool's argument file goes into the module's temporary folder: this suite's own.
        ImageFile::Init("Lumiderma test", std::u16string(XString::fromUTF8(folder->path).view()).c_str(),
                        nullptr, false);
        ExifToolScope exiftool;
        photo = folder->file("known.jpg");
        ASSERT_TRUE(writeJpeg(photo, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
        std::vector<std::string> args{"-overwrite_original"};
        for (const KnownTag& tag : knownWritableTags())
            if (nearTheRules(tag)) {
                args.push_back(assignment(tag));
                if (tag.number >= 0)
                    numbers[tag.name] = tag.number;
            }
        args.push_back(photo);
        std::string answer;
        // A tag exiftool does not take with that value (one of fixed choices, a count of its own) is
        // left out; what the photo holds is the listing below.
        ASSERT_TRUE(ExifToolRun(args, &answer)) << answer;
        source = listingOf(photo);
    }
    static void TearDownTestSuite() { folder.reset(); }

    // Whether the save leaves the tag out for the removal bits, and whether it writes the tag at all.
    static bool removed(const ListedTag& tag, int32_t bits) {
        if (TagKinds(tag.family0, tag.group, tag.name) & bits)
            return true;
        if (tag.group == "GPS")
            return bits & 8;
        auto number = numbers.find(tag.name);
        return tag.family0 == "EXIF" && number != numbers.end() &&
               !IsExifTagWritable(uint16_t(number->second), bits);
    }
    static bool carried(const ListedTag& tag) {
        if (tag.family0 != "XMP" && tag.family0 != "IPTC" && tag.family0 != "EXIF")
            return false;
        if (tag.family0 != "EXIF")
            return true;
        // The first directory, EXIF and GPS go over; of them, what describes the source's own pixels and
        // what the save sets itself (size, orientation, resolution, colour space, program) are the saved
        // file's.
        auto number = numbers.find(tag.name);
        if (tag.group != "IFD0" && tag.group != "ExifIFD" && tag.group != "GPS")
            return false;
        if (number == numbers.end())
            return tag.group == "GPS";
        const int n = number->second;
        return IsExifTagWritable(uint16_t(n), 0) && n != 256 && n != 257 && n != 274 && n != 282 &&
               n != 283 && n != 296 && n != 305 && (n < 40961 || n > 40963);
    }

    static inline std::unique_ptr<ScratchFolder> folder;
    static inline std::string photo;
    static inline std::map<std::string, ListedTag> source;
    static inline std::map<std::string, int> numbers;
    ExifToolScope exiftool;
};
} // namespace

// Each removal choice takes every tag of its kind out of a JPEG, an 8-bit and a 16-bit TIFF, in whichever
// namespace exiftool knows it, and keeps every other tag (those of the other kinds, and the names that
// only come near a rule) with its value; no removal keeps them all.
TEST_F(SavingEveryKnownTag, EachChoiceRemovesItsKindAndKeepsEveryOtherTag) {
    // The generated photo holds, among the rest, what earlier lists missed and what the rules must spare.
    for (const char* tag :
         {"XMP-iptcExt:RecDeviceSerialNumber", "XMP-photoshop:CameraProfilesMake", "XMP-xmpDM:CameraModel",
          "XMP-photoshop:CameraProfilesAuthor", "XMP-cc:AttributionName", "XMP-xmpDM:DirectorPhotography",
          "XMP-plus:LicenseEndDate", "XMP-iptcExt:MetadataLastEditorName", "XMP-dc:Publisher", "IPTC:OwnerID",
          "IPTC:Source", "XMP-photoshop:Source", "XMP-drone-dji:Latitude", "XMP-iptcCore:CreatorCity",
          "XMP-xmp:CreatorTool", "XMP-iptcExt:ModelAge", "XMP-crs:RetouchAreaOpacity", "GPS:GPSLatitude"})
        ASSERT_TRUE(source.count(tag)) << tag;
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadWicImage(record, image, XString::fromUTF8(photo), 1), kSuccess);
    const struct {
        const char* name;
        bool tiff, wide;
    } formats[] = {{"JPEG", false, false}, {"TIFF 8", true, false}, {"TIFF 16", true, true}};
    for (const auto& format : formats) {
        std::map<std::string, ListedTag> kept; // what the copy without a removal holds
        for (int32_t bits : {0, kCamera, kCreator, kLocation}) {
            SCOPED_TRACE(std::string(format.name) + ", removal bits " + std::to_string(bits));
            SAVE_OPTIONS o;
            o.containerFormat = format.tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
            o.use16Bit = format.wide;
            o.removeFlags = bits;
            const std::string saved = dir.file(format.tiff ? "saved.tif" : "saved.jpg");
            ASSERT_EQ(SaveImageFile(makePicture(40, 30, format.wide), record.metadata, o,
                                    XString::fromUTF8(saved), record.filePath),
                      kSuccess);
            const std::map<std::string, ListedTag> listing = listingOf(saved);
            if (bits == 0)
                kept = listing;
            size_t gone = 0, stayed = 0;
            for (const auto& [key, tag] : source) {
                if (!carried(tag))
                    continue;
                auto it = listing.find(key);
                if (removed(tag, bits)) {
                    ++gone;
                    EXPECT_TRUE(it == listing.end()) << key << " is still there";
                } else if (bits ? !kept.count(key) : format.tiff && tag.family0 == "EXIF") {
                    // Which EXIF tags a TIFF carries is the TIFF writer's, tested with it; a removal keeps
                    // what the copy without one holds.
                } else if (it == listing.end()) {
                    ADD_FAILURE() << key << " is gone";
                } else {
                    ++stayed;
                    EXPECT_EQ(it->second.value, bits ? kept.at(key).value : tag.value) << key;
                }
            }
            EXPECT_GT(stayed, 300u);
            if (bits)
                EXPECT_GT(gone, 50u);
            else
                EXPECT_EQ(gone, 0u);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
