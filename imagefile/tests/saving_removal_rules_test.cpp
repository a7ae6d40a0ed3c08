// The removal kinds as rules over exiftool's tag names: which kinds a name falls to in any group, what a
// rule spares, and the arguments that clear a listed file of a kind.
#include <gtest/gtest.h>

#include <set>

#include "exiftool_tag_table.h"
#include "external_tools.h"
#include "imagefile/MetadataFilter.h"
#include "imagefile_test_util.h"

using namespace ImageFile;

TEST(RemovalRules, ANameIsReadAsItsWords) {
    const struct {
        const char* name;
        std::vector<std::string> words;
    } cases[] = {
        {"RecDeviceSerialNumber", {"rec", "device", "serial", "number"}},
        {"XPAuthor", {"xp", "author"}},
        {"GPSLatitude", {"gps", "latitude"}},
        {"GPSDOP", {"gpsdop"}},
        {"By-lineTitle", {"by", "line", "title"}},
        {"Province/State", {"province", "state"}},
        {"CameraCalibration1", {"camera", "calibration", "1"}},
        {"ISOSpeedLatitudeyyy", {"iso", "speed", "latitudeyyy"}},
        {"RetouchAreaOpacity", {"retouch", "area", "opacity"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagNameWords(c.name), c.words) << c.name;
}

// What earlier lists missed falls to its kind in every namespace; a name a rule would take that belongs to
// another kind, or to none, stays with it; the saved file's own colour profile is no kind's.
TEST(RemovalRules, EachNameFallsToItsKinds) {
    constexpr int32_t camera = 2, creator = 4, location = 8;
    const struct {
        const char *family0, *group, *name;
        int32_t kinds;
    } cases[] = {
        // The camera: the recording device, the raw converter's camera profiles, a video camera.
        {"XMP", "XMP-iptcExt", "RecDeviceSerialNumber", camera},
        {"XMP", "XMP-iptcExt", "RecDeviceManufacturer", camera},
        {"XMP", "XMP-iptcExt", "RecDeviceOwnersDeviceId", camera},
        {"XMP", "XMP-iptcExt", "RecDeviceAttLensDescription", camera},
        {"XMP", "XMP-photoshop", "CameraProfilesUniqueCameraModel", camera},
        {"XMP", "XMP-photoshop", "CameraProfilesProfileName", camera},
        {"XMP", "XMP-xmpDM", "CameraLabel", camera},
        {"XMP", "XMP-drone-dji", "GimbalYawDegree", 0},
        {"EXIF", "IFD0", "Make", camera},
        {"MakerNotes", "Canon", "SerialNumber", camera},
        // The camera owner's name is the camera's and a person's.
        {"EXIF", "ExifIFD", "OwnerName", camera | creator},
        {"XMP", "XMP-plus", "CopyrightOwnerName", creator},
        // Creator and rights: the film crew, attribution, supply, licence, metadata editors.
        {"XMP", "XMP-photoshop", "CameraProfilesAuthor", creator},
        {"XMP", "XMP-cc", "AttributionURL", creator},
        {"XMP", "XMP-xmpDM", "DirectorPhotography", creator},
        {"XMP", "XMP-xmpDM", "Engineer", creator},
        {"XMP", "XMP-dc", "Publisher", creator},
        {"XMP", "XMP-plus", "CopyrightRegistrationNumber", creator},
        {"XMP", "XMP-plus", "ImageSupplierName", creator},
        {"XMP", "XMP-plus", "LicenseeName", creator},
        {"XMP", "XMP-plus", "EndUserID", creator},
        {"XMP", "XMP-plus", "LicenseEndDate", creator},
        {"XMP", "XMP-iptcExt", "MetadataLastEditorName", creator},
        {"XMP", "XMP-iptcExt", "MetadataAuthorityIdentifier", creator},
        {"IPTC", "IPTC", "OwnerID", creator},
        {"IPTC", "IPTC", "Source", creator},
        {"XMP", "XMP-photoshop", "Source", creator},
        {"XMP", "XMP-dc", "Source", 0},
        {"XMP", "XMP-iptcExt", "ArtworkSource", 0},
        // Location: coordinates and places under any name.
        {"XMP", "XMP-drone-dji", "Latitude", location},
        {"XMP", "XMP-Device", "EarthPosAltitude", location},
        {"XMP", "XMP-dwc", "DCStateProvince", location},
        {"EXIF", "GPS", "GPSDOP", location},
        {"EXIF", "IFD0", "GeoTiffDirectory", location},
        {"MakerNotes", "Canon", "TimeZoneCity", location},
        // Spared: another kind's, or none's.
        {"XMP", "XMP-plus", "ModelReleaseStatus", 0},
        {"XMP", "XMP-iptcExt", "ModelAge", 0},
        {"XMP", "XMP-plus", "MinorModelAgeDisclosure", 0},
        {"EXIF", "IFD0", "ModelTiePoint", 0},
        {"XMP", "XMP-xmp", "CreatorTool", camera},
        {"XMP", "XMP-iptcCore", "CreatorCity", creator},
        {"XMP", "XMP-plus", "LicensorCountry", creator},
        {"XMP", "XMP-exif", "SubjectLocation", camera},
        {"XMP", "XMP-xmpDM", "MarkersLocation", 0},
        // Words inside other words are not the rule's.
        {"XMP", "XMP-crs", "RetouchAreaOpacity", 0},
        {"XMP", "XMP-crs", "RetouchAreaSourceState", 0},
        {"XMP", "XMP-crs", "PaintCorrectionMaskRangeAreaModels", 0},
        {"XMP", "XMP-Device", "ContainerDirectory", 0},
        {"XMP", "XMP-dwc", "TaxonScientificNameAuthorship", 0},
        {"EXIF", "ExifIFD", "ISOSpeedLatitudeyyy", 0},
        {"XMP", "XMP-xmpRights", "WebStatement", creator},
        // The saved file's own colour profile names its maker, model and copyright.
        {"ICC_Profile", "ICC_Profile", "DeviceModel", 0},
        {"ICC_Profile", "ICC_Profile", "ProfileCopyright", 0},
        {"File", "File", "Comment", 0},
        {"XMP", "XMP-dc", "Title", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TagKinds(c.family0, c.group, c.name), c.kinds) << c.group << ":" << c.name;
    // The encoder's IPTC filter reads the datasets' names the same way.
    EXPECT_FALSE(IsIptcItemWritable("Source", creator));
    EXPECT_FALSE(IsIptcItemWritable("Province/State", location));
    EXPECT_TRUE(IsIptcItemWritable("Province/State", creator));
    EXPECT_TRUE(IsIptcItemWritable("Keywords", camera | creator | location));
}

// A listed tag of a removed kind becomes a deletion of its group and name; one whose group or name could
// be read as more than a tag (a hostile file's names are not exiftool's to vouch for) never becomes an
// argument and counts as left.
TEST(RemovalRules, ListedTagsBecomeDeletionsOnlyUnderPlainNames) {
    constexpr int32_t camera = 2, creator = 4;
    const std::vector<ListedTag> listing = ParseTagListing(
        R"({"SourceFile": "a.jpg", "XMP:XMP-iptcExt:RecDeviceSerialNumber": "SN-1", "IPTC:OwnerID": "o",
            "XMP:XMP-x=y:SerialNumber": "SN-2", "XMP:XMP-z:Serial\n-all=": "SN-3",
            "XMP:XMP-dc:Title": "Dawn", "ICC_Profile:DeviceModel": "sRGB"})");
    ASSERT_EQ(listing.size(), 6u);
    EXPECT_EQ(listing[0].family0, "XMP");
    EXPECT_EQ(listing[0].group, "XMP-iptcExt");
    EXPECT_EQ(listing[1].group, "IPTC");
    const KindsLeft left = FindKindsLeft(listing, camera | creator);
    EXPECT_EQ(left.clearing,
              (std::vector<std::string>{"-XMP-iptcExt:RecDeviceSerialNumber=", "-IPTC:OwnerID="}));
    EXPECT_EQ(left.otherFields,
              (std::vector<std::string>{"XMP-iptcExt:RecDeviceSerialNumber", "IPTC:OwnerID"}));
    EXPECT_EQ(left.unnamable, (std::vector<std::string>{"XMP-x=y:SerialNumber", "XMP-z:Serial\n-all="}));
    EXPECT_TRUE(ParseTagListing("not a listing").empty());
}

namespace {
// The group of family 0 and 1 and the name of every tag of exiftool's whole tag table ("-listx") in the
// groups a saved JPEG or TIFF can hold.
std::set<std::tuple<std::string, std::string, std::string>> exiftoolTagTable() {
    std::set<std::tuple<std::string, std::string, std::string>> tags;
    EXPECT_TRUE(iftest::forEachTableTag({"-s", "-f"}, [&tags](const iftest::TableTag& t) {
        const std::string family0 = t.attribute("g0");
        if (family0 == "XMP" || family0 == "EXIF" || family0 == "IPTC" || family0 == "MakerNotes")
            tags.emplace(family0, t.attribute("g1"), t.attribute("name"));
    }));
    return tags;
}

// A test row's name: one "*" stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
    const size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == text;
    const std::string_view prefix = pattern.substr(0, star), suffix = pattern.substr(star + 1);
    return text.size() >= prefix.size() + suffix.size() && text.starts_with(prefix) && text.ends_with(suffix);
}

class RemovalRulesOverExiftool : public iftest::ImageFileTest {
protected:
    iftest::ExifToolScope exiftool;
};
} // namespace

// Over exiftool's whole tag table: each row names tags of the table (a "*" in the name stands for any
// run, and must meet at least one) and the kinds every one of them falls to. A kind takes what it names,
// wherever it stands, and nothing that only carries one of its words for another thing: a focus point
// in the frame, a camera's setting, a velocity, the product a picture shows, the shot's description.
TEST_F(RemovalRulesOverExiftool, EachKindTakesOnlyWhatItNames) {
    const auto table = exiftoolTagTable();
    ASSERT_GT(table.size(), 10000u);
    constexpr int32_t camera = 2, creator = 4, location = 8;
    const struct {
        const char *family0, *group, *name;
        int32_t kinds;
    } rows[] = {
        // Darwin Core's places go with the rest of its location.
        {"XMP", "XMP-dwc", "DCCountry", location},
        {"XMP", "XMP-dwc", "DCDecimalLatitude", location},
        {"XMP", "XMP-dwc", "DCCounty", location},
        {"XMP", "XMP-dwc", "DCIsland", location},
        {"XMP", "XMP-dwc", "DCIslandGroup", location},
        {"XMP", "XMP-dwc", "DCLocality", location},
        {"XMP", "XMP-dwc", "DCMunicipality", location},
        {"XMP", "XMP-dwc", "DCVerbatimLocality", location},
        {"XMP", "XMP-dwc", "DCWaterBody", location},
        {"XMP", "XMP-dwc", "DCContinent", location},
        {"XMP", "XMP-dwc", "DCMinimumElevationInMeters", location},
        {"XMP", "XMP-dwc", "Event*", 0},
        {"XMP", "XMP-dwc", "Taxon*", 0},
        // Capture dates in every namespace go with the camera; the shot's description stays.
        {"XMP", "XMP-xmpDM", "ShotDate", camera},
        {"XMP", "XMP-getty", "OriginalCreateDateTime", camera},
        {"XMP", "XMP-getty", "TimeShot", camera},
        {"XMP", "XMP-xmpDM", "CameraAngle", 0},
        {"XMP", "XMP-xmpDM", "CameraMove", 0},
        {"XMP", "XMP-xmpDM", "CameraModel", camera},
        {"XMP", "XMP-getty", "CameraMakeModel", camera},
        // The rights statement of contributed media is the creator's.
        {"XMP", "XMP-xmpDM", "ContributedMediaWebStatement", creator},
        {"XMP", "XMP-xmpRights", "WebStatement", creator},
        // The product shown has a make and model; the camera's are its own.
        {"XMP", "XMP-pmi", "Make", 0},
        {"XMP", "XMP-pmi", "Model", 0},
        {"XMP", "XMP-pmi", "Manufacturer", 0},
        {"XMP", "XMP-pmi", "ModelYear", 0},
        {"XMP", "XMP-tiff", "Make", camera},
        {"XMP", "XMP-tiff", "Model", camera},
        // Maker notes: where the camera focused, its settings for location data and world time, and a
        // velocity are no places; the places a camera keeps are.
        {"MakerNotes", "Sony", "FocusLocation", 0},
        {"MakerNotes", "Sony", "FocalPlaneAFPointLocation*", 0},
        {"MakerNotes", "Nikon", "RecordLocationData", 0},
        {"MakerNotes", "Nikon", "SetClockFromLocationData", 0},
        {"MakerNotes", "Nikon", "LocationInfoVersion", 0},
        {"MakerNotes", "Pentax", "WorldTimeLocation", 0},
        {"MakerNotes", "Panasonic", "WorldTimeLocation", 0},
        {"MakerNotes", "Kodak", "AngularVelocity", 0},
        {"MakerNotes", "KodakIFD", "OmenROICoordinates", 0},
        {"MakerNotes", "Olympus", "ColorCreatorEffect", 0},
        {"MakerNotes", "Nikon", "Location", location},
        {"MakerNotes", "Nikon", "CountryCode", location},
        {"MakerNotes", "Pentax", "HometownCity", location},
        {"MakerNotes", "Pentax", "DestinationCityCode", location},
        {"MakerNotes", "Casio", "HometownCity", location},
        {"MakerNotes", "Panasonic", "City*", location},
        {"MakerNotes", "Panasonic", "Landmark", location},
        {"MakerNotes", "Samsung", "LocationName", location},
        {"MakerNotes", "Canon", "TimeZoneCity", location},
        {"MakerNotes", "Canon", "OwnerName", camera | creator},
        {"MakerNotes", "Pentax", "Artist", creator},
    };
    for (const auto& row : rows) {
        size_t met = 0;
        for (const auto& [family0, group, name] : table)
            if (family0 == row.family0 && group == row.group && matches(row.name, name)) {
                ++met;
                EXPECT_EQ(TagKinds(family0, group, name), row.kinds) << group << ":" << name;
            }
        EXPECT_GT(met, 0u) << row.group << ":" << row.name << " is not in exiftool's table";
    }
    // No maker-note tag falls to location for a "city" inside another word.
    for (const auto& [family0, group, name] : table)
        if (family0 == "MakerNotes" && (TagKinds(family0, group, name) & location)) {
            const std::vector<std::string> words = TagNameWords(name);
            EXPECT_TRUE(name.find("GPS") != std::string::npos ||
                        std::any_of(words.begin(), words.end(),
                                    [](const std::string& w) {
                                        return w == "city" || w == "country" || w == "location" ||
                                               w == "altitude" || w == "state" || w == "landmark";
                                    }))
                << group << ":" << name;
        }
}

// The EXIF 3.0 photographer and image editor (0xA437, 0xA438) are the creator's, the camera's firmware
// (0xA439) the camera's: the encoder's filter knows them by number, as exiftool does not name them.
TEST(RemovalRules, ExifThreeTagsFollowTheirKindsByNumber) {
    constexpr int32_t camera = 2, creator = 4, location = 8;
    const struct {
        uint16_t tag;
        int32_t removedBy;
    } cases[] = {
        {0xA436, 0},                                                         // ImageTitle
        {0xA437, creator}, {0xA438, creator}, {0xA439, camera}, {0xA43A, 0}, // the RAW developing software
        {0xA43B, 0},       {0xA43C, 0},
    };
    for (const auto& c : cases)
        for (int32_t bits : {camera, creator, location})
            EXPECT_EQ(IsExifTagWritable(c.tag, bits), !(c.removedBy & bits))
                << std::hex << c.tag << " with bits " << bits;
}
