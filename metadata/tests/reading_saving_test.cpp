// Reading and the save's metadata with the real exiftool: the colour space of
// an uncalibrated EXIF space, and a JPEG saved with its metadata kept.

#include <gtest/gtest.h>

#include "exiftool/ExifTool.h"
#include "exiftool/tests/exiftool_test_support.h"
#include "foundation/text/XString.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "metadata/reading/MetadataReading.h"

using namespace ImageFile;
using exiftool_test::ScratchFolder;

namespace {
class MetadataFiles : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the options are set before InitExifTool so
    // that they are in place when exiftool starts.
    static void SetUpTestSuite() {
        ExifToolOptions o;
        o.folder = "/tmp";
        // A loaded machine can take many seconds to start Perl and exiftool.
        o.callerTimeoutMs = o.answerTimeoutMs = o.startTimeoutMs = 60000;
        SetExifToolOptions(o);
        InitExifTool();
    }
    void SetUp() override {
        std::u16string t = utf8ToUTF16(scratch.path.string());
        ImageFile::Init("Lumiderma test", t.c_str(), nullptr, false);
    }
    // Writes a 32 by 24 JPEG and runs exiftool on it with the given tag assignments, the option in
    // front and the path at the end. -overwrite_original keeps exiftool from leaving a backup copy
    // beside the file. The ASSERT macros need a function that returns void, so a failure is only
    // reported here and the path is returned all the same.
    std::string tagged(const std::string& name, std::vector<std::string> tags) {
        std::string path = scratch.file(name);
        EXPECT_TRUE(exiftool_test::writeMinimalJpeg(path, 32, 24));
        tags.insert(tags.begin(), "-overwrite_original");
        tags.push_back(path);
        std::string answer;
        EXPECT_TRUE(ExifToolRun(tags, &answer)) << answer;
        return path;
    }
    ScratchFolder scratch;
};
} // namespace

// Both files carry the same colour space value, 65535, and differ only in the interoperability
// index, so the index alone decides: R03 must give built-in space 1 and R98 built-in space 0.
TEST_F(MetadataFiles, UncalibratedColorSpaceWithR03IsAdobeRgb) {
    struct Case {
        const char* index;
        size_t builtIn;
    } cases[] = {{"R03", 1}, {"R98", 0}};
    for (const Case& c : cases) {
        std::string path = tagged(std::string("cs-") + c.index + ".jpg",
                                  {"-EXIF:ColorSpace#=65535", std::string("-InteropIndex=") + c.index});
        // Every way in decides the same: the full load, the reduced load and the information read.
        const XString file = XString::fromUTF8(path);
        // Smaller than the 32 by 24 picture, so the second way has something to reduce.
        const int64_t box[2] = {16, 16};
        for (int way = 0; way < 3; ++way) {
            SCOPED_TRACE(std::string(c.index) + " way " + std::to_string(way));
            // Record and image are new for each way, so no colour space found by an earlier one
            // can carry over.
            IMAGE_FILE_DATA record;
            XImage image;
            const int32_t code = way == 0   ? LoadImageFile(record, image, file, 1)
                                 : way == 1 ? LoadImageFileScaled(record, image, file, 1, box)
                                            : ReadImageInfo(record, file);
            ASSERT_EQ(code, 0);
            EXPECT_TRUE(record.colorSpace.isEqual(XColorSpace::builtIn(c.builtIn)));
            // This read comes after the colour space has been decided and must leave it as it is.
            METADATA_DISPLAY display;
            ASSERT_TRUE(ReadMetadataInfo(record, display, false));
            EXPECT_TRUE(record.colorSpace.isEqual(XColorSpace::builtIn(c.builtIn)));
        }
    }
}

TEST_F(MetadataFiles, JpegSavedWithMetadataKeepsCameraFieldsAndDropsRemovedGroups) {
    // The XMP subjects are sea and sky while the IPTC keywords hold only sea, so the display text
    // below shows which of the two was used.
    std::string source = tagged(
        "source.jpg",
        {"-Make=Zcam", "-Model=Z 1", "-ExposureTime=1/250", "-FNumber=2.8", "-LensModel=Zeta 50mm f/1.8",
         "-Artist=Ann", "-Copyright=Ann 2024", "-GPSLatitude=51.5", "-GPSLatitudeRef=N", "-GPSLongitude=0.12",
         "-GPSLongitudeRef=W", "-XMP-dc:Title=Dawn", "-XMP-photoshop:City=Oslo", "-XMP-dc:Creator=Ann",
         "-XMP-dc:Subject=sea", "-XMP-dc:Subject+=sky", "-IPTC:City=Oslo", "-IPTC:Keywords=sea"});
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadWicImage(record, image, XString::fromUTF8(source), 1), 0);
    EXPECT_TRUE(record.metadata.hasXmp()) << "the load itself reads the XMP packet";
    METADATA_DISPLAY display;
    ASSERT_TRUE(ReadMetadataInfo(record, display));
    ASSERT_TRUE(record.metadata.hasXmp());
    EXPECT_EQ(display.tags[33434], u"1/250 sec");
    EXPECT_EQ(display.tags[33437], u"\u0192/2.8");
    EXPECT_EQ(display.iptc["Keywords"], u"sea, sky") << "the XMP subject list replaces the IPTC keywords";
    EXPECT_EQ(display.composite["LensID"], u"Zeta 50mm f/1.8");
    EXPECT_EQ(display.xmp["XMP-dc:Title"], u"Dawn");

    SAVE_OPTIONS options;
    // Bit 2 is left out, so the camera fields have to stay, and title and subject belong to
    // neither removed group.
    options.removeFlags = 4 | 8; // creator and copyright, location
    const std::string saved = scratch.file("saved.jpg");
    ASSERT_EQ(
        SaveImageFile(image, record.metadata, options, XString::fromUTF8(saved), XString::fromUTF8(source)),
        0);

    std::string answer;
    // The removed tags are asked for as well; otherwise their absence from the answer would prove
    // nothing.
    ASSERT_TRUE(ExifToolReadTags(utf8ToUTF16(saved),
                                 {"Make", "Model", "ExposureTime", "Artist", "Copyright", "GPSLatitude",
                                  "XMP-dc:Title", "XMP-photoshop:City", "XMP-dc:Creator", "XMP-dc:Subject"},
                                 answer));
    for (const char* kept : {"\"Make\": \"Zcam\"", "\"Model\": \"Z 1\"", "\"ExposureTime\": \"1/250\"",
                             "\"Title\": \"Dawn\"", "\"Subject\": \"sea, sky\""})
        EXPECT_NE(answer.find(kept), std::string::npos) << kept << " in " << answer;
    // These are searched as bare words, unlike the quoted pairs above, so a match in any name or
    // value fails the test; the kept values must not contain one of them.
    for (const char* removed : {"Artist", "Copyright", "GPSLatitude", "City", "Creator"})
        EXPECT_EQ(answer.find(removed), std::string::npos) << removed << " in " << answer;
}
