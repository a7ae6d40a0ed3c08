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
// out (0: none but remove-all).
struct Fact {
    const char *group, *name, *value;
    int32_t removedBy;
};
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
    {"XMP-exif", "DateTimeOriginal", "2021:05:06 07:08:09", kCamera},
    {"XMP-photoshop", "DateCreated", "2021:05:06", kCamera},
    {"Canon", "OwnerName", "Olga Maker", kCamera | kCreator},
    {"Canon", "CanonFirmwareVersion", "Firmware 1.0.2", kCamera},
    // No kind's.
    {"IFD0", "ImageDescription", "Dawn at sea", 0},
    {"ExifIFD", "UserComment", "note", 0},
    {"IPTC", "Keywords", "sea", 0},
    {"XMP-dc", "Title", "Dawn", 0},
};

// A first directory with the make, an EXIF directory and in it maker notes of that make holding the
// owner's name (tag 9) and the firmware (tag 7), each a 32-byte text; offsets count from the header.
std::vector<uint8_t> makerNoteBlock(const std::string& owner, const std::string& firmware) {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto entry = [&put](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(tag, 2), put(type, 2), put(count, 4), put(value, 4);
    };
    const uint32_t make = 8 + 2 + 2 * 12 + 4, exif = make + 6, notes = exif + 2 + 12 + 4;
    const uint32_t texts = notes + 2 + 2 * 12 + 4;
    b = {'I', 'I', 42, 0};
    put(8, 4);
    put(2, 2), entry(271, 2, 6, make), entry(34665, 4, 1, exif), put(0, 4);
    b.insert(b.end(), {'C', 'a', 'n', 'o', 'n', 0});
    put(1, 2), entry(37500, 7, texts + 64 - notes, notes), put(0, 4);
    put(2, 2), entry(7, 2, 32, texts + 32), entry(9, 2, 32, texts), put(0, 4);
    for (const std::string& text : {owner, firmware}) {
        b.insert(b.end(), text.begin(), text.end());
        b.resize(b.size() + 32 - text.size());
    }
    return b;
}

class SavingRemovalKinds : public ImageFileTest {
protected:
    // The fixture JPEG, tagged by exiftool with every fact above, loaded as the editor loads it.
    void SetUp() override {
        ImageFileTest::SetUp();
        const std::string path = dir.file("source.jpg");
        ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
        const std::string notes = dir.file("notes.tif");
        const std::vector<uint8_t> block = makerNoteBlock("Olga Maker", "Firmware 1.0.2");
        FILE* f = fopen(notes.c_str(), "wb");
        ASSERT_TRUE(f && fwrite(block.data(), 1, block.size(), f) == block.size() && fclose(f) == 0);
        std::string answer;
        ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF<=" + notes, path}, &answer)) << answer;
        std::vector<std::string> args{"-overwrite_original"};
        for (const Fact& fact : kFacts)
            if (std::string(fact.group) != "Canon")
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
    // Saves the fixture with the choice and lists the copy.
    Listing save(bool tiff, int32_t bits, bool removeAll) {
        SAVE_OPTIONS o;
        o.containerFormat = tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        o.removeFlags = bits;
        o.removeAllMetadata = removeAll;
        const std::string saved = dir.file(tiff ? "saved.tif" : "saved.jpg");
        EXPECT_EQ(SaveImageFile(makePicture(40, 30, false), source.metadata, o, XString::fromUTF8(saved),
                                source.filePath),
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
                const std::string tag = std::string(f.group) + ":" + f.name;
                const bool removed = c.removeAll || (f.removedBy & c.bits);
                auto it = saved.find(tag);
                // A maker-note text cannot leave its block: cleared, it is listed empty.
                if (removed)
                    EXPECT_TRUE(it == saved.end() || (std::string(f.group) == "Canon" && it->second.empty()))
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
                    for (const char* group : {"ExifIFD:", "GPS:", "IPTC:", "XMP-", "Canon:"}) {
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
