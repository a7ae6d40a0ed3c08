// Lists of more than 1,000 items go into every saved copy whole: exiftool reads only the first 1,000
// items of a list of a file it does not write, unless told to ignore minor errors.
#include <rapidjson/document.h>

#include <cstring>

#include "external_tools.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
constexpr int kItems = 1200;

std::string item(const char* prefix, int i) {
    return prefix + std::to_string(10000 + i);
}

// An XMP file whose keywords and creators are kItems items each.
std::string longListsXmp() {
    std::string subject, creator;
    for (int i = 0; i < kItems; ++i) {
        subject += "<rdf:li>" + item("kw", i) + "</rdf:li>";
        creator += "<rdf:li>" + item("cr", i) + "</rdf:li>";
    }
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
           "<dc:subject><rdf:Bag>" +
           subject + "</rdf:Bag></dc:subject><dc:creator><rdf:Seq>" + creator +
           "</rdf:Seq></dc:creator><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Dawn</rdf:li></rdf:Alt>"
           "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// A list tag of a file, every item, as exiftool reads it when told to ignore minor errors.
std::vector<std::string> listOf(const std::string& path, const char* tag) {
    std::string answer;
    EXPECT_TRUE(ExifToolRun({"-m", "-j", std::string("-") + tag, path}, &answer)) << answer;
    rapidjson::Document doc;
    doc.Parse(answer.c_str());
    std::vector<std::string> items;
    const char* name = std::strchr(tag, ':') + 1;
    if (doc.IsObject() && doc.HasMember(name) && doc[name].IsArray())
        for (const auto& v : doc[name].GetArray())
            items.emplace_back(v.IsString() ? v.GetString() : "");
    return items;
}

class SavingLongLists : public ImageFileTest {
protected:
    ExifToolScope exiftool;
};
} // namespace

// Into a JPEG (as extended XMP) and a TIFF, with and without a removal that clears the saved file, and
// over the photo itself: every keyword and every creator, in order.
TEST_F(SavingLongLists, EveryItemOfALongListGoesOver) {
    const std::string xmp = dir.file("lists.xmp"), path = dir.file("source.jpg");
    const std::string text = longListsXmp();
    writeAll(xmp, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(writeJpeg(path, 32, 24, 3, std::vector<uint8_t>(32 * 24 * 3, 90)));
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-m", "-overwrite_original", "-tagsFromFile", xmp, "-XMP:all", path}, &answer))
        << answer;
    std::vector<std::string> keywords, creators;
    for (int i = 0; i < kItems; ++i)
        keywords.push_back(item("kw", i)), creators.push_back(item("cr", i));
    ASSERT_TRUE(listOf(path, "XMP-dc:Subject") == keywords);
    IMAGE_FILE_DATA photo;
    XImage image;
    ASSERT_EQ(LoadWicImage(photo, image, XString::fromUTF8(path), 1), kSuccess);

    const struct {
        const char* name;
        bool tiff;
        int32_t bits;
        bool overItself;
    } saves[] = {{"JPEG", false, 0, false},
                 {"TIFF", true, 0, false},
                 {"JPEG, location removed", false, 8, false},
                 {"TIFF, camera removed", true, 2, false},
                 {"JPEG over itself", false, 0, true}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.name);
        SAVE_OPTIONS o;
        o.containerFormat = s.tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        o.removeFlags = s.bits;
        const std::string saved = s.overItself ? path : dir.file(s.tiff ? "saved.tif" : "saved.jpg");
        ASSERT_EQ(SaveImageFile(makePicture(40, 30, false), photo.metadata, o, XString::fromUTF8(saved),
                                photo.filePath),
                  kSuccess);
        for (const auto& [tag, items] :
             {std::pair{"XMP-dc:Subject", &keywords}, {"XMP-dc:Creator", &creators}}) {
            const std::vector<std::string> got = listOf(saved, tag);
            EXPECT_EQ(got.size(), items->size()) << tag;
            EXPECT_TRUE(got == *items) << tag << " changed";
        }
    }
}
