// The removal kinds as rules over exiftool's tag names: which kinds a name falls to in any group, what a
// rule spares, and the arguments that clear a listed file of a kind.
#include <gtest/gtest.h>

#include "imagefile/MetadataFilter.h"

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
