// A TIFF save carries the photo's EXIF and GPS directories: read back by our loader and by exiftool for
// every depth, compression and thumbnail choice; the removal bits and remove-all decide what goes; tags
// libtiff does not know go over with their own type, as in a JPEG copy; items libtiff will not take are
// left out without failing the save.
#include <cmath>
#include <set>

#include "external_tools.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// Looks a tag up and reads its first value as an unsigned number. A missing or unreadable tag is
// recorded as a failure but does not end the test: the caller gets 0 and goes on. The end() test
// must stay first, since it keeps a missing entry from being dereferenced.
uint32_t uintOf(const MetaItemMap& items, uint16_t tag) {
    uint32_t v = 0;
    auto it = items.find(tag);
    EXPECT_TRUE(it != items.end() && it->second.firstUInt(v)) << "tag " << tag;
    return v;
}

// The three rationals of a GPS coordinate as degrees.
double degreesOf(const MetaItem& item) {
    // Type 5 is TIFF's RATIONAL, two 32-bit numbers or 8 bytes each, so three of them take 24
    // bytes. The slices cut below rely on this length. A coordinate is stored without a sign, its
    // hemisphere being in a separate tag, so -1 cannot be mistaken for a real reading.
    if (item.type != 5 || item.count != 3 || item.data.size() != 24)
        return -1;
    double d = 0, scale = 1;
    // The divisor runs 1, 60, 3600 for degrees, minutes and seconds: 51, 30 and 0 give 51/1 +
    // 30/60 + 0/3600 = 51.5.
    for (int i = 0; i < 3; ++i, scale *= 60) {
        // The reader used here decodes only the first rational of an item, so each 8-byte slice is
        // wrapped as an item of its own: bytes 0-7, 8-15, then 16-23.
        MetaItem one{5, 1, std::vector<uint8_t>(item.data.begin() + 8 * i, item.data.begin() + 8 * i + 8)};
        double v = 0;
        if (!one.firstRational(v))
            return -1;
        d += v / scale;
    }
    return d;
}

// Whether exiftool's "-G1 -s" listing has the tag in the group with the value.
bool exiftoolShows(const std::string& view, const std::string& group, const std::string& name,
                   const std::string& value) {
    // Takes the listing one line at a time and stops at the first line where group, name and value
    // all agree. An empty listing gives false.
    size_t at = 0;
    while (at < view.size()) {
        size_t end = view.find('\n', at);
        // A last line without a line feed still counts; the end is set to the text's size, and the
        // step past it then ends the loop.
        if (end == std::string::npos)
            end = view.size();
        const std::string line = view.substr(at, end - at);
        at = end + 1;
        // Name and value are split at the first colon that has a space on both sides. The colons
        // inside a value such as 2021:05:06 07:08:09 have none, so a date stays whole.
        const size_t colon = line.find(" : ");
        // The spaces around the name make it match as a whole word: GPSLatitude does not match the
        // line of GPSLatitudeRef. A name that is not found gives npos, the largest size_t, which
        // is never below the colon's position, so such a line fails without a test of its own.
        if (line.rfind("[" + group + "]", 0) == 0 && colon != std::string::npos &&
            line.find(" " + name + " ") < colon && line.substr(colon + 3) == value)
            return true;
    }
    return false;
}

// Fixture for saving metadata held in memory and reading it back in two ways. A test fills the
// source record first, by the loader below or by tagging its own JPEG, then passes that record's
// metadata to the save. GoogleTest builds a new fixture for each test, so a test may alter the
// record without touching the others.
class SavingTiffExif : public ImageFileTest {
protected:
    // A JPEG tagged by exiftool with capture, camera, creator and location fields, loaded as the editor
    // would load it.
    void loadTaggedSource() {
        const std::string path = dir.file("source.jpg");
        ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
        std::string answer;
        // Latitude and longitude are given unsigned with their references apart, as EXIF stores
        // them. Both come out in whole seconds: 51.5 is 51 degrees 30 minutes, and 0.125 is 7
        // minutes 30 seconds (7/60 + 30/3600).
        ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF:DateTimeOriginal=2021:05:06 07:08:09",
                                 "-EXIF:ExposureTime=1/250", "-EXIF:FNumber=2.8", "-EXIF:ISO=400",
                                 "-EXIF:Make=Zcam", "-EXIF:Artist=Ann", "-EXIF:UserComment=note",
                                 "-GPSLatitude=51.5", "-GPSLatitudeRef=N", "-GPSLongitude=0.125",
                                 "-GPSLongitudeRef=W", "-XMP-dc:Title=Dawn", path},
                                &answer))
            << answer;
        XImage image;
        ASSERT_EQ(LoadWicImage(source, image, XString::fromUTF8(path), 1), kSuccess);
        // Proves that the loader really delivered the directories, the capture date (36867) and
        // the latitude (GPS tag 2), so a later loss can be put down to the save. A failed ASSERT
        // only leaves this helper, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(source.metadata.exif && source.metadata.gps);
        ASSERT_TRUE(source.metadata.exif->count(36867) && source.metadata.gps->count(2));
    }
    // exiftool's own reading of the saved file's EXIF, GPS and page directories.
    std::string exiftoolView(const std::string& path) {
        std::string answer;
        // Group names are asked for at the level of the single directory (-G1), so ExifIFD, IFD0
        // and IFD1 can be told apart. IFD1:SubfileType yields a line only when there is a second
        // page, and -Warning puts exiftool's complaints into the same text, where the tests search
        // for them.
        EXPECT_TRUE(ExifToolRun({"-a", "-G1", "-s", "-ExifIFD:all", "-GPS:all", "-IFD0:Artist",
                                 "-IFD1:SubfileType", "-XMP-dc:Title", "-Warning", path},
                                &answer))
            << answer;
        return answer;
    }
    ExifToolScope exiftool;
    IMAGE_FILE_DATA source;
};
} // namespace

// Runs all twelve combinations of two depths, two thumbnail choices and three compressions. One
// file name serves them all, so every save after the first also replaces an existing TIFF.
TEST_F(SavingTiffExif, EveryDepthCompressionAndThumbnailKeepsExifAndGps) {
    ASSERT_NO_FATAL_FAILURE(loadTaggedSource());
    for (bool wide : {false, true})
        for (bool thumbnail : {false, true})
            for (int32_t compression : {0, 1, 2}) {
                SCOPED_TRACE(std::to_string(wide) + " " + std::to_string(thumbnail) + " " +
                             std::to_string(compression));
                // The source photo is 32 by 24, so pixel dimensions of 300 and 200 in the result
                // can only come from the picture being saved, not from the copied metadata.
                const XImage img = makePicture(300, 200, wide);
                SAVE_OPTIONS o;
                o.containerFormat = GUID_ContainerFormatTiff;
                o.use16Bit = wide;
                o.tiffCompression = compression;
                o.embedThumbnail = thumbnail;
                const std::string saved = dir.file("saved.tif");
                // The source path is left empty, so the tags found afterwards must come from the
                // metadata passed in memory.
                ASSERT_EQ(SaveImageFile(img, source.metadata, o, XString::fromUTF8(saved), XString()),
                          kSuccess);
                const std::string view = exiftoolView(saved);

                IMAGE_FILE_DATA rec;
                XImage back;
                ASSERT_EQ(LoadWicImage(rec, back, XString::fromUTF8(saved), 1), kSuccess);
                EXPECT_EQ(back.width(), 300);
                EXPECT_EQ(back.bytesPerChannel(), wide ? 2u : 1u);
                EXPECT_EQ(rec.tiffCompression, compression);
                // Later lines dereference both directories and call at(), so their presence is
                // asserted and not merely expected. The same holds for the count() checks ahead of
                // each at().
                ASSERT_TRUE(rec.metadata.exif && rec.metadata.gps) << view;
                const MetaItemMap& exif = *rec.metadata.exif;
                ASSERT_TRUE(exif.count(36867));
                EXPECT_EQ(exif.at(36867).text(), "2021:05:06 07:08:09");
                double exposure = 0;
                ASSERT_TRUE(exif.count(33434) && exif.at(33434).firstRational(exposure));
                EXPECT_NEAR(exposure, 1.0 / 250, 1e-9);
                EXPECT_EQ(uintOf(exif, 34855), 400u);
                EXPECT_EQ(uintOf(exif, 40962), 300u);
                EXPECT_EQ(uintOf(exif, 40963), 200u);
                EXPECT_EQ(exif.at(40962).type, 4) << "pixel dimensions are 32-bit";
                EXPECT_EQ(uintOf(exif, 40961), 1u) << "sRGB output";
                EXPECT_TRUE(exif.count(37510)) << "the user comment";
                const MetaItemMap& gps = *rec.metadata.gps;
                ASSERT_TRUE(gps.count(1) && gps.count(2) && gps.count(4));
                EXPECT_EQ(gps.at(1).text(), "N");
                // The tolerance of a millionth of a degree is about 0.004 seconds of arc, enough
                // for the rounding of the divisions by 60 and 3600 but not for a wrong minute or
                // second.
                EXPECT_NEAR(degreesOf(gps.at(2)), 51.5, 1e-6);
                // West is carried by the reference tag, so the longitude itself reads as a
                // positive 0.125.
                EXPECT_NEAR(degreesOf(gps.at(4)), 0.125, 1e-6);
                EXPECT_EQ(rec.metadata.ifd->at(315).text(), "Ann");

                // The thumbnail stays the second page.
                OpenedDecoder opened;
                XGUID c = GUID_NULL;
                ASSERT_EQ(OpenWicDecoder(XString::fromUTF8(saved), opened, c), kSuccess);
                EXPECT_EQ(opened.decoder->info().hasThumbnail, thumbnail);

                const struct {
                    const char *group, *name, *value;
                } shown[] = {{"ExifIFD", "DateTimeOriginal", "2021:05:06 07:08:09"},
                             {"ExifIFD", "ExposureTime", "1/250"},
                             {"ExifIFD", "ExifImageWidth", "300"},
                             {"ExifIFD", "ExifImageHeight", "200"},
                             {"ExifIFD", "ColorSpace", "sRGB"},
                             {"GPS", "GPSLatitude", "51 deg 30' 0.00\""},
                             {"GPS", "GPSLatitudeRef", "North"},
                             {"IFD0", "Artist", "Ann"}};
                // A second, independent reader is needed here: a mistake made alike by the save
                // and by our loader would cancel out in the checks above, but not in exiftool's
                // view.
                for (const auto& t : shown)
                    EXPECT_TRUE(exiftoolShows(view, t.group, t.name, t.value))
                        << t.group << ":" << t.name << " in\n"
                        << view;
                EXPECT_EQ(view.find("Warning"), std::string::npos) << view;
                // The IFD1 group is the second page. It must be there with a thumbnail and absent
                // without one, so an empty leftover page would fail too.
                EXPECT_EQ(view.find("[IFD1]") != std::string::npos, thumbnail) << view;
            }
}

// Saves the same metadata under each removal choice and checks the result both through our loader
// and through exiftool. What must stay is tested along with what must go, so a choice that removes
// too much fails as well.
TEST_F(SavingTiffExif, RemovalChoicesDecideTheDirectories) {
    ASSERT_NO_FATAL_FAILURE(loadTaggedSource());
    // One choice and its expected outcome. The last three flags say what survives, not what is
    // removed: the row with bits 4 expects the artist to be gone while camera data and location
    // stay. The last row has no bits set, so its losses come from remove-all alone.
    struct Row {
        int32_t bits;
        bool removeAll;
        bool camera, creator, gps;
    } rows[] = {{0, false, true, true, true},
                {2, false, false, true, true},
                {4, false, true, false, true},
                {8, false, true, true, false},
                {0, true, false, false, false}};
    const XImage img = makePicture(40, 30, false);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.bits) + (r.removeAll ? " all" : ""));
        SAVE_OPTIONS o;
        o.containerFormat = GUID_ContainerFormatTiff;
        o.removeFlags = r.bits;
        o.removeAllMetadata = r.removeAll;
        const std::string saved = dir.file("r.tif");
        // With the source named, exiftool also brings its XMP over, rewriting the file: the directories
        // written by the save must come through that.
        ASSERT_EQ(SaveImageFile(img, source.metadata, o, XString::fromUTF8(saved), source.filePath),
                  kSuccess);
        IMAGE_FILE_DATA rec;
        XImage back;
        ASSERT_EQ(LoadWicImage(rec, back, XString::fromUTF8(saved), 1), kSuccess);
        const METADATA& m = rec.metadata;
        // Depends on remove-all only. With bits 2 the camera tags go, yet the directory remains
        // because the save writes its own tags there, such as the pixel width checked below.
        EXPECT_EQ(m.exif.has_value(), !r.removeAll) << "the save's own EXIF tags come with any kept metadata";
        // Capture date, exposure time, f-number and ISO all go with the camera choice. When the
        // whole directory is missing, the left side is false, which is what the remove-all row
        // expects.
        for (uint16_t tag : {36867, 33434, 33437, 34855})
            EXPECT_EQ(m.exif && m.exif->count(tag), r.camera) << "tag " << tag;
        if (m.exif) {
            EXPECT_EQ(uintOf(*m.exif, 40962), 40u);
        }
        EXPECT_EQ(m.ifd && m.ifd->count(315), r.creator);
        // The camera make (271) sits in the first directory, not in the EXIF one, so the camera
        // choice has to reach into both.
        EXPECT_EQ(m.ifd && m.ifd->count(271), r.camera);
        // Unlike EXIF, the GPS directory gets nothing from the save itself, so once the location
        // is removed the directory must be absent altogether, not just empty.
        EXPECT_EQ(m.gps.has_value(), r.gps);
        const std::string view = exiftoolView(saved);
        EXPECT_EQ(view.find("[GPS]") != std::string::npos, r.gps) << view;
        EXPECT_EQ(view.find("[ExifIFD]") != std::string::npos, !r.removeAll) << view;
        // The title comes over in the XMP and belongs to none of the three groups, so each of the
        // single bits must leave it alone.
        EXPECT_EQ(exiftoolShows(view, "XMP-dc", "Title", "Dawn"), !r.removeAll) << view;
        EXPECT_EQ(view.find("Warning"), std::string::npos) << view;
    }
}

// Feeds the save hand-built metadata in which sound items stand next to malformed ones. Refusal
// has to work item by item: the save succeeds, the sound neighbours arrive and the refused tags
// are simply absent.
TEST_F(SavingTiffExif, ItemsLibtiffRefusesAreLeftOutWithoutFailingTheSave) {
    // Builds an item exactly as told, without matching type, count and bytes against each other,
    // which is what lets the table below hold items of the wrong shape.
    auto bytes = [](uint16_t type, uint32_t count, std::vector<uint8_t> data) {
        return MetaItem{type, count, std::move(data)};
    };
    METADATA m;
    m.ifd = MetaItemMap{{270, MetaItem::makeAscii("kept")},
                        {65000, MetaItem::makeAscii("a private text tag libtiff does not know")}, // kept
                        {59932, bytes(7, 4, {5, 6, 7, 8})}};      // unknown to libtiff, not text: kept
    // The refused items fail in different ways: a wrong length, a wrong type, a zero denominator,
    // a value over the 65535 a SHORT can hold, too few values, and a count of two rationals (16
    // bytes) with only 8 bytes behind it.
    m.exif = MetaItemMap{{42036, MetaItem::makeAscii("Zeta 50")}, // kept
                         {41729, MetaItem::makeShort(1)},    // SceneType as a whole number: kept as its byte
                         {59932, bytes(7, 4, {1, 2, 3, 4})}, // unknown to libtiff: kept
                         {36864, bytes(7, 3, {'0', '2', '3'})},      // ExifVersion needs four bytes
                         {33437, MetaItem::makeAscii("2.8")},        // FNumber must be a rational
                         {37386, MetaItem::makeRational(50, 0)},     // zero denominator
                         {41989, MetaItem::makeLong(100000)},        // beyond FocalLengthIn35mmFilm's SHORT
                         {36867, MetaItem::makeAscii("2021:05:06")}, // a text of another length: kept
                         {42016, MetaItem::makeAscii("IMG-0042-X")}, // an image id not of 32 digits: kept
                         {37510, bytes(7, 5, {'A', 'B', 'C', 'D', 'E'})},      // kept
                         {42034, bytes(5, 2, std::vector<uint8_t>(16, 1))},    // LensSpecification needs four
                         {33434, MetaItem{5, 2, std::vector<uint8_t>(8, 1)}}}; // count and bytes disagree
    // This latitude is consistent in itself, two rationals in 16 bytes; only the tag's need for
    // three makes it unfit. The reference beside it must still be written.
    m.gps = MetaItemMap{{1, MetaItem::makeAscii("S")},
                        {2, MetaItem{5, 2, std::vector<uint8_t>(16, 1)}}}; // latitude needs three
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatTiff;
    const XImage img = makePicture(20, 10, true);
    o.use16Bit = true;
    ASSERT_EQ(SaveImageFile(img, m, o, dir.xfile("odd.tif"), XString()), kSuccess);
    IMAGE_FILE_DATA rec;
    XImage back;
    ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("odd.tif"), 1), kSuccess);
    ASSERT_TRUE(rec.metadata.ifd && rec.metadata.exif && rec.metadata.gps);
    EXPECT_EQ(rec.metadata.ifd->at(270).text(), "kept");
    ASSERT_TRUE(rec.metadata.ifd->count(65000));
    EXPECT_EQ(rec.metadata.ifd->at(65000).text(), "a private text tag libtiff does not know");
    ASSERT_TRUE(rec.metadata.ifd->count(59932));
    // Tag 59932 is present in both the first and the EXIF directory with different bytes, 5 6 7 8
    // here and 1 2 3 4 there, so a mix-up between the two directories would show.
    EXPECT_EQ(rec.metadata.ifd->at(59932).data, (std::vector<uint8_t>{5, 6, 7, 8}));
    const MetaItemMap& exif = *rec.metadata.exif;
    ASSERT_TRUE(exif.count(59932));
    EXPECT_EQ(exif.at(59932).data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(exif.at(42036).text(), "Zeta 50");
    ASSERT_TRUE(exif.count(41729));
    // The value went in as a two-byte SHORT and must come back as the single byte 1, the form this
    // tag has in EXIF.
    EXPECT_EQ(exif.at(41729).data, std::vector<uint8_t>{1});
    ASSERT_TRUE(exif.count(37510));
    EXPECT_EQ(exif.at(37510).data, (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E'}));
    ASSERT_TRUE(exif.count(36867) && exif.count(42016));
    EXPECT_EQ(exif.at(36867).text(), "2021:05:06");
    EXPECT_EQ(exif.at(42016).text(), "IMG-0042-X");
    for (uint16_t tag : {36864, 33437, 37386, 41989, 42034, 33434})
        EXPECT_FALSE(exif.count(tag)) << "tag " << tag;
    // The save's own tags must still be written after the refusals: 20 is the width of the picture
    // saved here.
    EXPECT_EQ(uintOf(exif, 40962), 20u);
    EXPECT_EQ(rec.metadata.gps->at(1).text(), "S");
    EXPECT_FALSE(rec.metadata.gps->count(2));
    EXPECT_EQ(exiftoolView(dir.file("odd.tif")).find("Warning"), std::string::npos);
}

// Every EXIF, GPS and first-directory tag a JPEG copy keeps, a TIFF copy of 8 and of 16 bits keeps with
// the same value, as exiftool reads them; the pixel layout each format writes its own way is all that
// differs.
TEST_F(SavingTiffExif, TiffKeepsTheTagsJpegKeeps) {
    // Uses a source of its own instead of the shared one, because the comparison is only as good
    // as the range of tags the photo carries.
    const std::string path = dir.file("source.jpg");
    ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
    // Coded values are written as their numbers ("#=").
    const char* const kTags[] = {"ExifIFD:ExposureTime=1/250",
                                 "ExifIFD:FNumber=2.8",
                                 "ExifIFD:ExposureProgram#=2",
                                 "ExifIFD:ISO=400",
                                 "ExifIFD:SensitivityType#=2",
                                 "ExifIFD:RecommendedExposureIndex=400",
                                 "ExifIFD:ExifVersion=0231",
                                 "ExifIFD:DateTimeOriginal=2021:05:06 07:08:09",
                                 "ExifIFD:CreateDate=2021:05:06 07:08:09",
                                 "ExifIFD:OffsetTime=+02:00",
                                 "ExifIFD:OffsetTimeOriginal=+02:00",
                                 "ExifIFD:ShutterSpeedValue=1/250",
                                 "ExifIFD:ApertureValue=2.8",
                                 "ExifIFD:BrightnessValue=5.5",
                                 "ExifIFD:ExposureCompensation=-1/3",
                                 "ExifIFD:MaxApertureValue=2",
                                 "ExifIFD:SubjectDistance=3.5",
                                 "ExifIFD:MeteringMode#=5",
                                 "ExifIFD:LightSource#=4",
                                 "ExifIFD:Flash#=16",
                                 "ExifIFD:FocalLength=50",
                                 "ExifIFD:ImageNumber=1234",
                                 "ExifIFD:UserComment=note",
                                 "ExifIFD:SubSecTime=12",
                                 "ExifIFD:SubSecTimeOriginal=34",
                                 "ExifIFD:AmbientTemperature=21.5",
                                 "ExifIFD:Humidity=40",
                                 "ExifIFD:Pressure=1013",
                                 "ExifIFD:FlashpixVersion=0100",
                                 "ExifIFD:FocalPlaneXResolution=4000",
                                 "ExifIFD:FocalPlaneYResolution=4000",
                                 "ExifIFD:FocalPlaneResolutionUnit#=3",
                                 "ExifIFD:SensingMethod#=2",
                                 "ExifIFD:SceneType#=1",
                                 "ExifIFD:CustomRendered#=0",
                                 "ExifIFD:ExposureMode#=1",
                                 "ExifIFD:WhiteBalance#=1",
                                 "ExifIFD:DigitalZoomRatio=1.5",
                                 "ExifIFD:FocalLengthIn35mmFormat=75",
                                 "ExifIFD:SceneCaptureType#=2",
                                 "ExifIFD:GainControl#=2",
                                 "ExifIFD:Contrast#=1",
                                 "ExifIFD:Saturation#=2",
                                 "ExifIFD:Sharpness#=1",
                                 "ExifIFD:SubjectDistanceRange#=2",
                                 "ExifIFD:ImageUniqueID=0123456789abcdef0123456789abcdef",
                                 "ExifIFD:OwnerName=Olga",
                                 "ExifIFD:SerialNumber=SN123",
                                 "ExifIFD:LensInfo=50 50 2 2",
                                 "ExifIFD:LensMake=Zeta",
                                 "ExifIFD:LensModel=Zeta 50",
                                 "ExifIFD:LensSerialNumber=LS9",
                                 "ExifIFD:CompositeImage#=2",
                                 "ExifIFD:TimeZoneOffset=2",
                                 "ExifIFD:SelfTimerMode=10",
                                 "ExifIFD:ExposureIndex=400",
                                 "ExifIFD:SecurityClassification#=C",
                                 "ExifIFD:ImageHistory=cropped",
                                 "ExifIFD:Gamma=2.2",
                                 "GPS:GPSVersionID=2.3.0.0",
                                 "GPS:GPSLatitudeRef#=N",
                                 "GPS:GPSLatitude=51.5",
                                 "GPS:GPSLongitudeRef#=W",
                                 "GPS:GPSLongitude=0.125",
                                 "GPS:GPSAltitudeRef#=0",
                                 "GPS:GPSAltitude=12",
                                 "GPS:GPSTimeStamp=07:08:09",
                                 "GPS:GPSSatellites=7",
                                 "GPS:GPSStatus#=A",
                                 "GPS:GPSMeasureMode#=3",
                                 "GPS:GPSDOP=1.5",
                                 "GPS:GPSSpeedRef#=K",
                                 "GPS:GPSSpeed=3",
                                 "GPS:GPSImgDirectionRef#=T",
                                 "GPS:GPSImgDirection=90",
                                 "GPS:GPSMapDatum=WGS-84",
                                 "GPS:GPSDateStamp=2021:05:06",
                                 "GPS:GPSDifferential#=1",
                                 "GPS:GPSHPositioningError=5",
                                 "IFD0:ImageDescription=Dawn",
                                 "IFD0:Make=Zcam",
                                 "IFD0:Model=Z1",
                                 "IFD0:ModifyDate=2021:05:06 07:08:09",
                                 "IFD0:Artist=Ann",
                                 "IFD0:Copyright=(c) Ann",
                                 "IFD0:HostComputer=hostbox",
                                 "IFD0:Rating=4",
                                 "IFD0:RatingPercent=75",
                                 "IFD0:XPTitle=Sea",
                                 "IFD0:XPKeywords=sea",
                                 "IFD0:DocumentName=doc",
                                 "IFD0:PageName=page",
                                 "IFD0:LocalizedCameraModel=Zcam Z1 Ödön",
                                 "IFD0:OriginalRawFileName=IMG_0001.CR2"};
    std::vector<std::string> args{"-overwrite_original"};
    for (const char* tag : kTags)
        args.push_back(std::string("-") + tag);
    args.push_back(path);
    std::string answer;
    ASSERT_TRUE(ExifToolRun(args, &answer)) << answer;
    XImage image;
    ASSERT_EQ(LoadWicImage(source, image, XString::fromUTF8(path), 1), kSuccess);
    // Gives a file's tags keyed by group and name, less those that differ by design, so two copies
    // can be compared entry by entry. Erasing a key that is not there does nothing, so one list
    // serves both formats, although a JPEG may lack the strip tags.
    auto list = [&](const std::string& file) {
        std::string listing;
        EXPECT_TRUE(ExifToolRun({"-a", "-G1", "-s", "-IFD0:all", "-ExifIFD:all", "-GPS:all", file}, &listing))
            << listing;
        Listing out = parseListing(listing);
        // How each format lays its pixels out, and the save's own resolution and software.
        for (const char* own :
             {"IFD0:ImageWidth", "IFD0:ImageHeight", "IFD0:BitsPerSample", "IFD0:Compression",
              "IFD0:PhotometricInterpretation", "IFD0:StripOffsets", "IFD0:Orientation",
              "IFD0:SamplesPerPixel", "IFD0:RowsPerStrip", "IFD0:StripByteCounts", "IFD0:PlanarConfiguration",
              "IFD0:Predictor", "IFD0:YCbCrPositioning", "IFD0:XResolution", "IFD0:YResolution",
              "IFD0:ResolutionUnit", "IFD0:Software", "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"})
            out.erase(own);
        return out;
    };
    const Listing sourceListing = list(path);
    for (const char* tag : kTags) {
        // Cuts at the first # or =, whichever comes first: ExifIFD:Flash#=16 becomes
        // ExifIFD:Flash, and IFD0:Artist=Ann becomes IFD0:Artist.
        const std::string name = std::string(tag).substr(0, std::string(tag).find_first_of("#="));
        // Without this check, a tag that never reached the source would drop out of every
        // comparison below and the test would pass without having tried it.
        ASSERT_TRUE(sourceListing.count(name)) << name << " was not written to the fixture";
    }
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatJpeg;
    ASSERT_EQ(SaveImageFile(makePicture(40, 30, false), source.metadata, o, dir.xfile("copy.jpg"), XString()),
              kSuccess);
    const Listing jpeg = list(dir.file("copy.jpg"));
    // What both roads leave out on purpose: the page layout of the source (its document and page names)
    // and the component order exiftool adds, which a copy's own encoder decides.
    const std::set<std::string> droppedByBoth = {"IFD0:DocumentName", "IFD0:PageName",
                                                 "ExifIFD:ComponentsConfiguration"};
    // Only presence is compared here, not the value. A tag named in the set must be absent, so the
    // test also fails if the JPEG copy starts to keep one of them.
    for (const auto& [tag, value] : sourceListing)
        EXPECT_EQ(jpeg.count(tag), droppedByBoth.count(tag) ? 0u : 1u) << tag << " in the JPEG copy";
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "TIFF 16" : "TIFF 8");
        o.containerFormat = GUID_ContainerFormatTiff;
        o.use16Bit = wide;
        ASSERT_EQ(
            SaveImageFile(makePicture(40, 30, wide), source.metadata, o, dir.xfile("copy.tif"), XString()),
            kSuccess);
        const Listing tiff = list(dir.file("copy.tif"));
        // This loop finds tags that were lost or changed; the one after it finds tags only the
        // TIFF has. Together they require the same set of tags. A lost tag is recorded without
        // stopping, so one run names all of them.
        for (const auto& [tag, value] : jpeg) {
            auto it = tiff.find(tag);
            if (it == tiff.end())
                ADD_FAILURE() << tag << " (" << value << ") is kept in JPEG, lost in TIFF";
            else
                EXPECT_EQ(it->second, value) << tag;
        }
        for (const auto& [tag, value] : tiff)
            EXPECT_TRUE(jpeg.count(tag)) << tag << " (" << value << ") is in TIFF only";
    }
    // The texts libtiff declares as bytes go over also when a writer stored them as ASCII.
    for (uint16_t tag : {50709, 50827}) {
        ASSERT_TRUE(source.metadata.ifd->count(tag)) << tag;
        // Only the declared type changes, to 2 (ASCII); the bytes stay. This alters the shared
        // source record, so it has to come after the copies above, which need the types as loaded.
        source.metadata.ifd->at(tag).type = 2;
    }
    // The options are reused from the loop, whose last pass left 16 bits switched on; the picture
    // saved here has 8. The container is still TIFF from that loop.
    o.use16Bit = false;
    ASSERT_EQ(
        SaveImageFile(makePicture(40, 30, false), source.metadata, o, dir.xfile("ascii.tif"), XString()),
        kSuccess);
    const Listing ascii = list(dir.file("ascii.tif"));
    for (const char* tag : {"IFD0:LocalizedCameraModel", "IFD0:OriginalRawFileName"}) {
        ASSERT_TRUE(ascii.count(tag)) << tag;
        // The expected text is that of the earlier JPEG copy, made before the types were changed.
        // The camera model has letters outside ASCII, so the text must survive byte for byte
        // despite its declared type.
        EXPECT_EQ(ascii.at(tag), jpeg.at(tag)) << tag;
    }
}

// Checks that fractions keep their exact numerator and denominator. A value such as 1/30 has no
// exact binary form, so a trip through floating point could return a different pair that is merely
// close.
TEST_F(SavingTiffExif, RationalsAndAShortGpsVersionComeBackAsTheyWere) {
    const std::string path = dir.file("source.jpg");
    ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF:ExposureTime=1/30", "-EXIF:FNumber=1.8",
                             "-EXIF:LensInfo=50 50 1.8 1.8", "-EXIF:ExposureCompensation=-1/3",
                             "-GPSLatitude=51.5", "-GPSLatitudeRef=N", path},
                            &answer))
        << answer;
    XImage image;
    ASSERT_EQ(LoadWicImage(source, image, XString::fromUTF8(path), 1), kSuccess);
    // Some cameras write GPSVersionID with three bytes; the tag holds four.
    (*source.metadata.gps)[0] = MetaItem{1, 3, {2, 2, 0}};
    const MetaItemMap& exif = *source.metadata.exif;
    // Depth 0 stands for the JPEG save; 8 and 16 are the two TIFF depths. Each result is held
    // against the same source record, so both formats must meet the same standard.
    for (int depth : {8, 16, 0}) {
        SCOPED_TRACE(depth ? "TIFF " + std::to_string(depth) : std::string("JPEG"));
        SAVE_OPTIONS o;
        o.containerFormat = depth ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        o.use16Bit = depth == 16;
        const std::string saved = dir.file(depth ? "exact.tif" : "exact.jpg");
        ASSERT_EQ(SaveImageFile(makePicture(40, 30, depth == 16), source.metadata, o,
                                XString::fromUTF8(saved), source.filePath),
                  kSuccess);
        IMAGE_FILE_DATA rec;
        XImage back;
        ASSERT_EQ(LoadWicImage(rec, back, XString::fromUTF8(saved), 1), kSuccess);
        ASSERT_TRUE(rec.metadata.exif && rec.metadata.gps);
        for (uint16_t tag : {33434, 33437, 37380, 42034}) {
            ASSERT_TRUE(rec.metadata.exif->count(tag)) << tag;
            // Compares raw bytes, not computed values, so 18/10 in place of 9/5 would fail. The
            // four tags cover a plain fraction, the f-number, a negative one (37380, -1/3) and a
            // row of four (42034).
            EXPECT_EQ(rec.metadata.exif->at(tag).data, exif.at(tag).data) << "tag " << tag << " as written";
        }
        // All three rationals of the latitude, 24 bytes, must match as stored; an equal angle
        // split differently into degrees, minutes and seconds would not pass.
        EXPECT_EQ(rec.metadata.gps->at(2).data, source.metadata.gps->at(2).data);
        const std::string view = exiftoolView(saved);
        for (const auto& [name, value] :
             {std::pair{"ExposureTime", "1/30"}, {"FNumber", "1.8"}, {"ExposureCompensation", "-1/3"}})
            EXPECT_TRUE(exiftoolShows(view, "ExifIFD", name, value)) << name << " in\n" << view;
        // The three bytes 2, 2, 0 put in above must come out as four, with a zero added at the
        // end, in the JPEG as well as in both TIFFs.
        EXPECT_TRUE(exiftoolShows(view, "GPS", "GPSVersionID", "2.2.0.0")) << view;
    }
}
