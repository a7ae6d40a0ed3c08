// Each removal choice takes its kind of fact out of every group of the saved JPEG or TIFF, as exiftool
// lists them, and leaves every other fact with its value.
#include <map>
#include <sstream>

#include "external_tools.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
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

// Little-endian TIFF pieces: values and directory entries.
struct Bytes {
    std::vector<uint8_t> b;
    void put(uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
    }
    void text(const std::string& t, size_t size) {
        b.insert(b.end(), t.begin(), t.end());
        b.resize(b.size() + size - t.size());
    }
};

// A TIFF block of a first directory with the make and PrintIM print settings, and an EXIF directory
// whose maker notes `notes` makes for the offset they are laid at (offsets count from the header).
template <typename Notes> std::vector<uint8_t> exifBlock(const std::string& make, Notes notes) {
    const uint32_t makeAt = 8 + 2 + 3 * 12 + 4, printAt = makeAt + 32, exifAt = printAt + 16;
    const uint32_t notesAt = exifAt + 2 + 12 + 4;
    const std::vector<uint8_t> body = notes(notesAt);
    Bytes b;
    b.b = {'I', 'I', 42, 0};
    b.put(8, 4);
    b.put(3, 2), b.entry(271, 2, uint32_t(make.size() + 1), makeAt), b.entry(34665, 4, 1, exifAt);
    b.entry(50341, 7, 16, printAt), b.put(0, 4);
    b.text(make, 32);
    b.text(std::string("PrintIM\0"
                       "0300",
                       12),
           16);
    b.put(1, 2), b.entry(37500, 7, uint32_t(body.size()), notesAt), b.put(0, 4);
    b.b.insert(b.b.end(), body.begin(), body.end());
    return b.b;
}

// Canon maker notes: the owner's name (tag 9) and the firmware (tag 7), each a 32-byte text, and the time
// information (tag 0x35: size, zone -7 h, the city Denver, no daylight saving).
std::vector<uint8_t> canonNotes(uint32_t at) {
    const uint32_t data = at + 2 + 3 * 12 + 4;
    Bytes b;
    b.put(3, 2), b.entry(7, 2, 32, data + 32), b.entry(9, 2, 32, data), b.entry(0x35, 4, 4, data + 64);
    b.put(0, 4);
    b.text("Olga Maker", 32), b.text("Firmware 1.0.2", 32);
    for (uint32_t v : {16u, uint32_t(-420), 29u, 0u})
        b.put(v, 4);
    return b.b;
}

// Pentax maker notes: the home town Los Angeles and the destination Denver, which exiftool cannot delete
// and whose every value names a city.
std::vector<uint8_t> pentaxNotes(uint32_t) {
    Bytes b;
    b.b = {'A', 'O', 'C', 0, 'I', 'I'};
    b.put(2, 2), b.entry(0x23, 3, 1, 5), b.entry(0x24, 3, 1, 7), b.put(0, 4);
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
