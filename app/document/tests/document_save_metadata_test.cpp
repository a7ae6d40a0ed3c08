// What the document's saves write of a photo's metadata once one of them removed some: a Save that removed
// a kind binds the document to the clean file, and neither Ctrl+S over it nor a later Save as brings the
// kind back; a Save as copy leaves the document as it was. And the saved file's name says the format the
// file holds, whatever extension was typed. A HEIC keeps what the JPEG it was made of keeps.
#include <fstream>
#include <set>

#include "app/document/tests/document_test_support.h"
#include "controls/text/UiText.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/tests/camera_photo.h"

namespace {

using doctest::DocumentFixture;

constexpr int32_t kCamera = 2, kCreator = 4, kLocation = 8;

// One fact of the tagged photo: where exiftool keeps it, the value written and the kind it is of (0: none).
struct Fact {
    const char *group, *name, *value;
    int32_t kind;
};
const Fact kFacts[] = {
    {"GPS", "GPSLatitude", "51.5", kLocation},
    {"GPS", "GPSLatitudeRef", "N", kLocation},
    {"GPS", "GPSLongitude", "0.125", kLocation},
    {"GPS", "GPSLongitudeRef", "W", kLocation},
    {"GPS", "GPSAltitude", "12", kLocation},
    {"IPTC", "City", "Oslo", kLocation},
    {"IPTC", "Sub-location", "Harbour", kLocation},
    {"IPTC", "Province-State", "Viken", kLocation},
    {"IPTC", "Country-PrimaryLocationName", "Norway", kLocation},
    {"XMP-exif", "GPSLatitude", "59.9 N", kLocation},
    {"XMP-exif", "GPSLongitude", "10.7 E", kLocation},
    {"XMP-photoshop", "City", "Oslo", kLocation},
    {"XMP-photoshop", "State", "Viken", kLocation},
    {"XMP-photoshop", "Country", "Norway", kLocation},
    {"XMP-iptcCore", "Location", "Harbour", kLocation},
    {"XMP-iptcExt", "LocationCreatedCity", "Oslo", kLocation},
    // Under names no list of the removal kinds names: their rules take them.
    {"XMP-drone-dji", "Latitude", "59.91", kLocation},
    {"XMP-dwc", "DCCountry", "Narnia", kLocation},
    {"XMP-dwc", "DCCounty", "Shire County", kLocation},
    {"XMP-dwc", "DCWaterBody", "North Sea", kLocation},
    {"IFD0", "Artist", "Ann Artist", kCreator},
    {"IFD0", "Copyright", "(c) Ann", kCreator},
    {"IFD0", "XPAuthor", "Ann Author", kCreator},
    {"IPTC", "By-line", "Ann Byline", kCreator},
    {"IPTC", "CopyrightNotice", "(c) Ann IPTC", kCreator},
    {"XMP-dc", "Creator", "Ann DC", kCreator},
    {"XMP-dc", "Rights", "(c) Ann DC", kCreator},
    {"XMP-tiff", "Artist", "Ann Tiff", kCreator},
    {"XMP-xmpRights", "Owner", "Ann Rights", kCreator},
    {"XMP-xmpDM", "DirectorPhotography", "Dag Photographer", kCreator},
    {"XMP-plus", "LicenseeName", "Lee Licensee", kCreator},
    {"XMP-cc", "AttributionName", "Ada Attribution", kCreator},
    {"XMP-xmpDM", "ContributedMediaWebStatement", "http://example.org/terms", kCreator},
    {"IPTC", "OwnerID", "Owner-77", kCreator},
    {"IFD0", "Make", "Canon", kCamera},
    {"IFD0", "Model", "Z1", kCamera},
    {"ExifIFD", "SerialNumber", "SN123", kCamera},
    {"ExifIFD", "DateTimeOriginal", "2021:05:06 07:08:09", kCamera},
    {"XMP-tiff", "Make", "Canon", kCamera},
    {"XMP-aux", "SerialNumber", "SN123", kCamera},
    {"XMP-iptcExt", "RecDeviceSerialNumber", "RD-4711", kCamera},
    {"IFD0", "ImageDescription", "Dawn at sea", 0},
    {"IPTC", "Keywords", "sea", 0},
    {"XMP-dc", "Title", "Dawn", 0},
};

using iftest::Listing;

// exiftool's listing of a file's own tags (not those of the file system or exiftool's derived ones).
Listing listTags(const std::u16string& path) {
    return iftest::listOwnTags(utf16ToUTF8(path));
}

// The tags of the listing that hold a fact of the kinds (a kind of 0 counts for every fact), one a line:
// any tag of a fact's name in any group, any tag holding a fact's value (of four characters or more, which
// no other tag holds by chance), and with the location every GPS tag.
std::string leftovers(const Listing& listing, int32_t kinds) {
    std::string out;
    for (const auto& [key, value] : listing) {
        const std::string name = key.substr(key.find(':') + 1);
        bool found = (kinds & kLocation) && key.rfind("GPS:", 0) == 0;
        for (const Fact& f : kFacts)
            found = found || ((kinds == 0 || (f.kind & kinds)) &&
                              (name == f.name || (value.size() >= 4 && value == f.value)));
        if (found)
            out += "\n  " + key + " = " + value;
    }
    return out;
}

std::set<std::string> keysOf(const Listing& listing) {
    std::set<std::string> keys;
    for (const auto& entry : listing)
        keys.insert(entry.first);
    return keys;
}

class SaveMetadataTest : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        thread.SetPersonPredictor([](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&,
                                     const XColorSpace&) { data.clear(); });
    }
    /// The test photo under the name, tagged with every fact.
    std::u16string taggedPhoto(const std::string& name) {
        const std::u16string path = photo("tulips.jpg", name);
        std::vector<std::string> args{"-overwrite_original"};
        for (const Fact& f : kFacts)
            args.push_back(std::string("-") + f.group + ":" + f.name + "=" + f.value);
        args.push_back(utf16ToUTF8(path));
        std::string answer;
        EXPECT_TRUE(ImageFile::ExifToolRun(args, &answer)) << answer;
        const Listing tags = listTags(path);
        for (const Fact& f : kFacts)
            EXPECT_TRUE(tags.count(std::string(f.group) + ":" + f.name)) << f.group << ":" << f.name;
        return path;
    }
    /// Save as a JPEG (or TIFF) with the removal, ended by the button, to the path.
    void saveAs(const std::u16string& target, int32_t removeFlags, bool removeAll, int button,
                bool tiff = false) {
        host.saveDialog = [=](SAVE_OPTIONS_EX& options, int32_t, int32_t) {
            options.containerFormat =
                tiff ? ImageFile::GUID_ContainerFormatTiff : ImageFile::GUID_ContainerFormatJpeg;
            options.removeFlags = removeFlags;
            options.removeAllMetadata = removeAll;
            return button;
        };
        host.savePaths = {target};
        document->SaveAs();
    }
};

} // namespace

// A Save as copy with a removal writes a clean copy and leaves the document as it was: a save over its
// photo keeps every fact. A Save that removed creator and location, or everything, binds the document to
// the clean file: Ctrl+S over it writes nothing of what was removed (after remove-all no tag the first save
// did not write), and a later Save as without a removal brings nothing back either.
TEST_F(SaveMetadataTest, ARemovalSticksThroughCtrlSAndLaterSaves) {
    const struct {
        const char* choice;
        int32_t removeFlags;
        bool removeAll;
        int32_t removed; ///< the kinds that must be gone (0: every fact)
        const char* name;
        bool tiff;
    } choices[] = {
        {"creator and location", kCreator | kLocation, false, kCreator | kLocation, "some", false},
        {"creator and location in a TIFF", kCreator | kLocation, false, kCreator | kLocation, "tiff", true},
        {"all metadata", 0, true, 0, "all", false}};
    for (const auto& c : choices) {
        SCOPED_TRACE(c.choice);
        const std::string name = c.name;
        const std::u16string source = taggedPhoto(name + ".jpg");
        ASSERT_TRUE(document->Open(source));
        const std::u16string copy = path(name + "-copy.jpg");
        saveAs(copy, c.removeFlags, c.removeAll, kSaveCopyButton);
        EXPECT_EQ(leftovers(listTags(copy), c.removed), "") << "Save as copy";
        ASSERT_EQ(std::u16string(document->FileRecord().filePath.view()), source);
        document->Save();
        const Listing over = listTags(source);
        for (const Fact& f : kFacts)
            EXPECT_TRUE(over.count(std::string(f.group) + ":" + f.name))
                << "a save over the photo after a copy lost " << f.group << ":" << f.name;

        const std::u16string saved = path(name + (c.tiff ? "-saved.tif" : "-saved.jpg"));
        saveAs(saved, c.removeFlags, c.removeAll, kSaveButton, c.tiff);
        ASSERT_TRUE(host.messages.empty());
        ASSERT_EQ(std::u16string(document->FileRecord().filePath.view()), saved);
        const Listing first = listTags(saved);
        EXPECT_EQ(leftovers(first, c.removed), "") << "Save as";

        document->Params().skinTone.brightness = 10;
        document->OnParamChanged(30, u"10");
        const int questions = host.overwriteQuestions;
        document->Save();
        EXPECT_FALSE(document->IsModified());
        EXPECT_EQ(host.overwriteQuestions, questions)
            << "the file the document wrote is written over unasked";
        const Listing again = listTags(saved);
        EXPECT_EQ(leftovers(again, c.removed), "") << "Ctrl+S";
        if (c.removeAll) {
            EXPECT_EQ(keysOf(again), keysOf(first)) << "Ctrl+S writes what the first save wrote, no more";
        } else {
            // The kinds not chosen stay.
            EXPECT_EQ(again.count("IFD0:Make") ? again.at("IFD0:Make") : "", "Canon");
            EXPECT_EQ(again.count("XMP-dc:Title") ? again.at("XMP-dc:Title") : "", "Dawn");
            EXPECT_EQ(again.count("IPTC:Keywords") ? again.at("IPTC:Keywords") : "", "sea");
        }

        const std::u16string later = path(name + "-later.jpg");
        saveAs(later, 0, false, kSaveCopyButton);
        EXPECT_EQ(leftovers(listTags(later), c.removed), "") << "a later Save as";
        document->Close();
    }
}

// A photo turned by its orientation in EXIF and in XMP, with its size, a thumbnail and a focus distance of
// infinity in XMP as photo managers and raw converters write them: each file Save as writes is upright, every
// orientation and size it carries says so, no picture of the photo as it was goes with it, and the distance
// keeps its value.
TEST_F(SaveMetadataTest, SaveAsWritesTheFilesOwnOrientationAndSizeAndNoPictureOfThePhoto) {
    const std::u16string source = photo("grace_hopper_cool.jpg", "turned.jpg");
    ImageFile::IMAGE_FILE_DATA plain;
    ASSERT_EQ(ImageFile::ReadImageInfo(plain, XString(source)), 0);
    const std::string width = std::to_string(plain.width), height = std::to_string(plain.height);
    std::string answer;
    ASSERT_TRUE(ImageFile::ExifToolRun(
        {"-overwrite_original", "-n", "-EXIF:Orientation=6", "-XMP-tiff:Orientation=6",
         "-XMP-tiff:ImageWidth=" + width, "-XMP-tiff:ImageHeight=" + height,
         "-XMP-exif:ExifImageWidth=" + width, "-XMP-exif:ExifImageHeight=" + height,
         "-XMP-xmp:ThumbnailImage<=" LUMIDERMA_TEST_DATA "/tulips.jpg",
         "-XMP-aux:ApproximateFocusDistance=4294967295/1", "-XMP-dc:Title=Dawn", utf16ToUTF8(source)},
        &answer))
        << answer;
    ASSERT_TRUE(listTags(source).count("XMP-xmp:ThumbnailImage"));
    ASSERT_TRUE(document->Open(source));
    for (bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        const std::u16string saved = path(tiff ? "upright.tif" : "upright.jpg");
        saveAs(saved, 0, false, kSaveCopyButton, tiff);
        ASSERT_TRUE(host.messages.empty());
        const Listing tags = listTags(saved);
        auto value = [&tags](const char* tag) { return tags.count(tag) ? tags.at(tag) : "(none)"; };
        EXPECT_EQ(value("IFD0:Orientation"), "Horizontal (normal)");
        EXPECT_EQ(value("XMP-tiff:Orientation"), "Horizontal (normal)");
        EXPECT_EQ(value("ExifIFD:ExifImageWidth"), height) << "turned upright";
        EXPECT_EQ(value("XMP-tiff:ImageWidth"), height);
        EXPECT_EQ(value("XMP-exif:ExifImageWidth"), height);
        EXPECT_EQ(value("XMP-tiff:ImageHeight"), width);
        EXPECT_EQ(value("XMP-exif:ExifImageHeight"), width);
        EXPECT_EQ(tags.count("XMP-xmp:ThumbnailImage"), 0u);
        EXPECT_EQ(value("XMP-dc:Title"), "Dawn");
        ASSERT_TRUE(ImageFile::ExifToolRun(
            {"-n", "-s3", "-XMP-aux:ApproximateFocusDistance", utf16ToUTF8(saved)}, &answer));
        EXPECT_EQ(answer.substr(0, answer.find_last_not_of("\r\n") + 1), "4294967295");
    }
}

// Save as names the file by the format chosen in the save options: the format's own extension stays,
// another image format's is replaced, any other name gets the format's added; the file holds that format.
TEST_F(SaveMetadataTest, SaveAsNamesTheFileByTheFormatItHolds) {
    ASSERT_TRUE(document->Open(photo("tulips.jpg")));
    const struct {
        ImageFile::XGUID format;
        const char *typed, *written;
    } cases[] = {
        {ImageFile::GUID_ContainerFormatJpeg, "a.jpg", "a.jpg"},
        {ImageFile::GUID_ContainerFormatJpeg, "b.JPEG", "b.JPEG"},
        {ImageFile::GUID_ContainerFormatJpeg, "c.tif", "c.jpg"},
        {ImageFile::GUID_ContainerFormatTiff, "d.jpg", "d.tif"},
        {ImageFile::GUID_ContainerFormatTiff, "e.tiff", "e.tiff"},
        {ImageFile::GUID_ContainerFormatTiff, "f", "f.tif"},
        {ImageFile::GUID_ContainerFormatPng, "g.jpeg", "g.png"},
        {ImageFile::GUID_ContainerFormatPng, "h.v2", "h.v2.png"},
        {ImageFile::GUID_ContainerFormatBmp, "i.png", "i.bmp"},
        {ImageFile::GUID_ContainerFormatBmp, "j.", "j.bmp"},
    };
    for (const auto& c : cases) {
        host.saveDialog = [&c](SAVE_OPTIONS_EX& options, int32_t, int32_t) {
            options.containerFormat = c.format;
            options.use16Bit = false;
            return static_cast<int>(kSaveCopyButton);
        };
        host.savePaths = {path(c.typed)};
        document->SaveAs();
        EXPECT_TRUE(host.messages.empty()) << c.typed;
        ImageFile::IMAGE_FILE_DATA record;
        ASSERT_EQ(ImageFile::ReadImageInfo(record, XString(path(c.written))), 0)
            << c.typed << " -> " << c.written;
        EXPECT_TRUE(record.containerFormat == c.format) << c.typed << " -> " << c.written;
        if (std::string(c.typed) != c.written) {
            EXPECT_FALSE(std::filesystem::exists(folder / c.typed)) << c.typed;
        }
    }
}

// A save whose metadata transfer cannot be made (every write of exiftool hangs) says so with the message of
// the dictionary and writes nothing: Save as leaves no file and the document bound to its photo with the
// metadata it had, Ctrl+S leaves the photo as it was. Once exiftool answers again, Ctrl+S keeps every fact.
TEST_F(SaveMetadataTest, AFailedTransferIsSaidAndTheDocumentKeepsItsMetadata) {
    const std::u16string source = taggedPhoto("hang.jpg");
    ASSERT_TRUE(document->Open(source));
    ASSERT_TRUE(document->FileRecord().metadata.xmp);
    const std::string xmp = *document->FileRecord().metadata.xmp;
    auto bytes = [](const std::u16string& file) {
        std::ifstream in(std::filesystem::path(utf16ToUTF8(file)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string photoBytes = bytes(source);
    const std::string standIn = utf16ToUTF8(path("hangs-on-writes"));
    ASSERT_TRUE(exiftool_test::writeStandIn(standIn, exiftool_test::kWritesHang));
    exiftool.use(standIn);

    const std::u16string saved = path("hang-saved.jpg");
    saveAs(saved, kCreator, false, kSaveButton);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0], PECTRL::ImageErrorToMessage(ImageFile::kMetadataFailed, 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(utf16ToUTF8(saved))));
    EXPECT_EQ(std::u16string(document->FileRecord().filePath.view()), source);
    ASSERT_TRUE(document->FileRecord().metadata.xmp);
    EXPECT_EQ(*document->FileRecord().metadata.xmp, xmp);

    document->Params().skinTone.brightness = 10;
    document->OnParamChanged(30, u"10");
    document->Save();
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_TRUE(document->IsModified());
    EXPECT_EQ(bytes(source), photoBytes) << "the photo is as it was";

    exiftool.use("");
    document->Save();
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_FALSE(document->IsModified());
    const Listing over = listTags(source);
    for (const Fact& f : kFacts)
        EXPECT_TRUE(over.count(std::string(f.group) + ":" + f.name)) << f.group << ":" << f.name;
}

// A HEIC that heif-enc made of a camera's JPEG, opened and saved as JPEG and as TIFF, keeps every tag with
// the value a save of that JPEG keeps: the first directory's, EXIF, GPS, XMP and the maker notes.
TEST_F(SaveMetadataTest, AHeicKeepsEveryTagOfTheJpegItWasMadeOf) {
    const std::u16string jpeg = photo("tulips.jpg", "camera.jpg"), heic = path("camera.heic");
    std::string answer;
    ASSERT_TRUE(iftest::tagAsCamera(utf16ToUTF8(jpeg), answer)) << answer;
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "60", utf16ToUTF8(jpeg), "-o", utf16ToUTF8(heic)}));
    for (bool tiff : {false, true}) {
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        Listing saved[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(document->Open(i ? heic : jpeg));
            const std::u16string target =
                path(std::string(i ? "of-heic" : "of-jpeg") + (tiff ? ".tif" : ".jpg"));
            saveAs(target, 0, false, kSaveCopyButton, tiff);
            ASSERT_TRUE(host.messages.empty());
            saved[i] = listTags(target);
            document->Close();
        }
        EXPECT_EQ(iftest::cameraFactsLost(saved[1], listTags(jpeg)), "") << "the HEIC's save";
        EXPECT_EQ(iftest::tagDifferences(saved[0], saved[1]), "") << "JPEG's save / HEIC's save";
    }
}

// Ctrl+S over the photo itself and a Save as keep a list of more than 1,000 keywords whole (exiftool reads
// only the first 1,000 items of a list it copies unless told to ignore minor errors).
TEST_F(SaveMetadataTest, ALongListIsKeptWholeOverThePhotoAndInItsCopy) {
    const std::u16string source = photo("tulips.jpg", "keywords.jpg");
    std::string keywords;
    for (int i = 0; i < 1200; ++i)
        keywords += (i ? ", kw" : "kw") + std::to_string(10000 + i);
    std::string answer;
    ASSERT_TRUE(ImageFile::ExifToolRun(
        {"-overwrite_original", "-sep", ", ", "-XMP-dc:Subject=" + keywords, utf16ToUTF8(source)}, &answer))
        << answer;
    auto keywordsOf = [](const std::u16string& file) {
        std::string text;
        EXPECT_TRUE(
            ImageFile::ExifToolRun({"-m", "-s3", "-sep", ", ", "-XMP-dc:Subject", utf16ToUTF8(file)}, &text));
        return text.substr(0, text.find_first_of("\r\n"));
    };
    ASSERT_EQ(keywordsOf(source), keywords);
    ASSERT_TRUE(document->Open(source));
    document->Params().skinTone.brightness = 10;
    document->OnParamChanged(30, u"10");
    document->Save();
    ASSERT_TRUE(host.messages.empty());
    EXPECT_EQ(keywordsOf(source), keywords) << "Ctrl+S over the photo";
    const std::u16string copy = path("keywords-copy.jpg");
    saveAs(copy, kLocation, false, kSaveCopyButton);
    EXPECT_EQ(keywordsOf(copy), keywords) << "Save as copy";
    document->Close();
}
