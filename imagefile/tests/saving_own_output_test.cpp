// What a saved JPEG or TIFF carries describes the saved file: no thumbnail or preview of the photo as it
// was, orientation and pixel size that agree with the saved pixels, and the source's XMP values as they
// were written.
#include <algorithm>
#include <string>
#include <vector>

#include "external_tools.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/tests/camera_photo.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
constexpr int32_t kCameraInfo = 2, kCreatorInfo = 4, kLocationInfo = 8;

// A small JPEG of one colour: each picture of the source is told apart by its own.
std::vector<uint8_t> pictureJpeg(const std::string& path, uint32_t w, uint32_t h, uint8_t value) {
    if (!writeJpeg(path, w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3, value)))
        return {};
    return readAll(path);
}

bool holds(const std::vector<uint8_t>& file, const std::vector<uint8_t>& bytes) {
    return std::search(file.begin(), file.end(), bytes.begin(), bytes.end()) != file.end();
}

// Samsung's binary maker notes with the place and length of a preview after the picture's end.
std::vector<uint8_t> samsungNotes(uint32_t) {
    TiffBytes b;
    b.text("STMN100", 8);
    b.put(1000, 4), b.put(1, 4);
    b.b.resize(64);
    return b.b;
}

// A JPEG with a multi-picture index (an APP2 "MPF" block) naming `second` as its second picture, appended
// after the first one's end.
std::vector<uint8_t> withMultiPicture(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& second) {
    TiffBytes index;
    index.b = {'I', 'I', 42, 0};
    index.put(8, 4);
    const uint32_t entriesAt = 8 + 2 + 3 * 12 + 4;
    index.put(3, 2);
    index.entry(0xB000, 7, 4, '0' | '1' << 8 | '0' << 16 | '0' << 24);
    index.entry(0xB001, 4, 1, 2);
    index.entry(0xB002, 7, 32, entriesAt);
    index.put(0, 4);
    const uint32_t segment = 2 + 4 + uint32_t(entriesAt + 32);
    const uint32_t firstSize = uint32_t(jpeg.size()) + 2 + segment;
    const uint32_t indexAt = 2 + 4 + 4; // the index's header follows SOI, the marker, its length and "MPF\0"
    index.put(0x20030000, 4), index.put(firstSize, 4), index.put(0, 4), index.put(0, 4);
    index.put(0x00010001, 4), index.put(uint32_t(second.size()), 4), index.put(firstSize - indexAt, 4);
    index.put(0, 4);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE2, uint8_t(segment >> 8), uint8_t(segment), 'M', 'P', 'F', 0});
    out.insert(out.end(), index.b.begin(), index.b.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

class SavingOwnOutput : public ImageFileTest {
protected:
    Listing list(const std::string& path, const std::vector<std::string>& what = {}) {
        std::vector<std::string> args{"-a", "-G1", "-s", "-n"};
        args.insert(args.end(), what.begin(), what.end());
        args.push_back(path);
        std::string answer;
        EXPECT_TRUE(ExifToolRun(args, &answer)) << answer;
        return parseListing(answer);
    }
    // Saves `pixels` with the loaded photo's metadata as the roads do (the photo's path as the source).
    std::string save(const IMAGE_FILE_DATA& photo, const XImage& pixels, bool tiff, int32_t bits) {
        SAVE_OPTIONS o;
        o.containerFormat = tiff ? GUID_ContainerFormatTiff : GUID_ContainerFormatJpeg;
        o.removeFlags = bits;
        const std::string saved = dir.file(tiff ? "saved.tif" : "saved.jpg");
        EXPECT_EQ(SaveImageFile(pixels, photo.metadata, o, XString::fromUTF8(saved), photo.filePath),
                  kSuccess);
        return saved;
    }
    // A JPEG of that size that exiftool tagged with the assignments ("-n" values), loaded as the roads load
    // it.
    void loadTagged(const std::string& name, uint32_t w, uint32_t h, std::vector<std::string> tags,
                    IMAGE_FILE_DATA& photo, XImage& image) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(writeJpeg(path, w, h, 3, std::vector<uint8_t>(size_t(w) * h * 3, 90)));
        tags.insert(tags.begin(), {"-overwrite_original", "-n"});
        tags.push_back(path);
        std::string answer;
        ASSERT_TRUE(ExifToolRun(tags, &answer)) << answer;
        ASSERT_EQ(LoadImageFile(photo, image, XString::fromUTF8(path), 1), kSuccess);
    }
    ExifToolScope exiftool;
};
} // namespace

// Every place exiftool knows for a picture of the photo (the EXIF thumbnail, the XMP thumbnails photo
// managers write, the image resources' thumbnail, a maker-note preview after the picture's end, a second
// picture of a multi-picture index) is left out of every saved JPEG and TIFF or made anew from the saved
// image, whatever the removal choice.
TEST_F(SavingOwnOutput, NoPictureOfTheSourceGoesIntoTheSavedFile) {
    struct Picture {
        const char* where;
        std::vector<uint8_t> bytes;
    };
    std::vector<Picture> pictures = {
        {"EXIF thumbnail", pictureJpeg(dir.file("p1.jpg"), 48, 36, 20)},
        {"XMP thumbnail", pictureJpeg(dir.file("p2.jpg"), 48, 36, 60)},
        {"image resources' thumbnail", pictureJpeg(dir.file("p3.jpg"), 48, 36, 100)},
        {"maker-note preview", pictureJpeg(dir.file("p4.jpg"), 64, 48, 140)},
        {"multi-picture second picture", pictureJpeg(dir.file("p5.jpg"), 64, 48, 180)}};
    for (const Picture& p : pictures)
        ASSERT_GT(p.bytes.size(), 100u) << p.where;

    // A camera's JPEG with a thumbnail and a preview in each place, and one with a multi-picture index.
    const std::string camera = dir.file("camera.jpg"), multi = dir.file("multi.jpg");
    ASSERT_TRUE(writeJpeg(camera, 96, 64, 3, std::vector<uint8_t>(96 * 64 * 3, 90)));
    writeAll(dir.file("notes.tif"), exifBlock("SAMSUNG", samsungNotes));
    std::string answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF<=" + dir.file("notes.tif"), camera}, &answer))
        << answer;
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-EXIF:ThumbnailImage<=" + dir.file("p1.jpg"),
                             "-XMP-xmp:ThumbnailImage<=" + dir.file("p2.jpg"), "-XMP-xmp:ThumbnailWidth=48",
                             "-XMP-xmp:ThumbnailHeight=36", "-XMP-xmp:ThumbnailFormat=JPEG",
                             "-Photoshop:PhotoshopThumbnail<=" + dir.file("p3.jpg"),
                             "-MakerNotes:PreviewImage<=" + dir.file("p4.jpg"), "-XMP-dc:Title=Dawn",
                             "-IPTC:City=Oslo", "-GPSLatitude=51.5", "-GPSLatitudeRef=N", camera},
                            &answer))
        << answer;
    ASSERT_TRUE(writeJpeg(multi, 96, 64, 3, std::vector<uint8_t>(96 * 64 * 3, 90)));
    ASSERT_TRUE(ExifToolRun({"-overwrite_original", "-XMP-dc:Title=Dawn", "-EXIF:Make=Zcam", multi}, &answer))
        << answer;
    writeAll(multi, withMultiPicture(readAll(multi), pictures[4].bytes));
    // Each picture is where a reader finds it.
    const Listing cameraTags = list(camera, {"-Preview:all"}), multiTags = list(multi, {"-Preview:all"});
    for (const char* tag : {"IFD1:ThumbnailImage", "XMP-xmp:ThumbnailImage", "Photoshop:PhotoshopThumbnail",
                            "Samsung:PreviewImage"})
        ASSERT_TRUE(cameraTags.count(tag)) << tag;
    ASSERT_TRUE(multiTags.count("MPImage2:PreviewImage"));
    const std::vector<uint8_t> cameraFile = readAll(camera), multiFile = readAll(multi);
    for (size_t i : {0, 2, 3})
        ASSERT_TRUE(holds(cameraFile, pictures[i].bytes)) << pictures[i].where;
    ASSERT_TRUE(holds(multiFile, pictures[4].bytes));

    for (const std::string& path : {camera, multi}) {
        IMAGE_FILE_DATA photo;
        XImage image;
        ASSERT_EQ(LoadImageFile(photo, image, XString::fromUTF8(path), 1), kSuccess);
        for (bool tiff : {false, true})
            for (int32_t bits : {0, kLocationInfo, kCreatorInfo, kCameraInfo}) {
                SCOPED_TRACE(path + (tiff ? ", TIFF, " : ", JPEG, ") + std::to_string(bits));
                const std::string saved = save(photo, makePicture(96, 64, false), tiff, bits);
                const std::vector<uint8_t> file = readAll(saved);
                ASSERT_FALSE(file.empty());
                for (const Picture& p : pictures)
                    EXPECT_FALSE(holds(file, p.bytes)) << p.where << " is in the saved file";
                // The one picture a reader finds (the XMP thumbnail is text) is the saved file's own
                // thumbnail.
                Listing previews = list(saved, {"-Preview:all"});
                std::erase_if(previews, [](const auto& tag) {
                    return tag.first.rfind("System:", 0) == 0 || tag.first.rfind("ExifTool:", 0) == 0;
                });
                for (const auto& [tag, value] : previews)
                    EXPECT_TRUE(!tiff && tag == "IFD1:ThumbnailImage") << tag << " : " << value;
                EXPECT_EQ(list(saved, {"-XMP-dc:Title"}).count("XMP-dc:Title"), 1u)
                    << "the XMP still goes over";
            }
    }
}

// A photo turned by its orientation, in EXIF and in XMP as photo managers write it, with its size in XMP:
// the saved file is upright, and every orientation and size it carries says so.
TEST_F(SavingOwnOutput, OrientationAndSizeInXmpDescribeTheSavedPixels) {
    IMAGE_FILE_DATA photo;
    XImage image;
    loadTagged("turned.jpg", 64, 40,
               {"-EXIF:Orientation=6", "-XMP-tiff:Orientation=6", "-XMP-tiff:ImageWidth=64",
                "-XMP-tiff:ImageHeight=40", "-XMP-exif:ExifImageWidth=64", "-XMP-exif:ExifImageHeight=40",
                "-EXIF:ExifImageWidth=64", "-EXIF:ExifImageHeight=40", "-XMP-dc:Title=Dawn"},
               photo, image);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(image.width(), 40) << "the loaded photo is upright";
    ASSERT_EQ(image.height(), 64);
    for (bool tiff : {false, true})
        for (int32_t bits : {0, kCameraInfo | kCreatorInfo | kLocationInfo}) {
            SCOPED_TRACE(std::string(tiff ? "TIFF, " : "JPEG, ") + std::to_string(bits));
            const Listing saved = list(save(photo, makePicture(40, 64, false), tiff, bits));
            const struct {
                const char *tag, *value;
            } expected[] = {{"IFD0:Orientation", "1"},         {"XMP-tiff:Orientation", "1"},
                            {"XMP-tiff:ImageWidth", "40"},     {"XMP-tiff:ImageHeight", "64"},
                            {"XMP-exif:ExifImageWidth", "40"}, {"XMP-exif:ExifImageHeight", "64"},
                            {"ExifIFD:ExifImageWidth", "40"},  {"ExifIFD:ExifImageHeight", "64"},
                            {"XMP-dc:Title", "Dawn"}};
            for (const auto& e : expected) {
                const auto it = saved.find(e.tag);
                if (it == saved.end())
                    ADD_FAILURE() << e.tag << " is gone";
                else
                    EXPECT_EQ(it->second, e.value) << e.tag;
            }
        }
}

// XMP rationals beyond 31 bits (the infinity 4294967295/1 raw converters write for the focus distance)
// keep their text in every saved file; the camera removal still takes them.
TEST_F(SavingOwnOutput, XmpRationalsBeyond31BitsKeepTheirValue) {
    IMAGE_FILE_DATA photo;
    XImage image;
    loadTagged("far.jpg", 32, 24,
               {"-XMP-aux:ApproximateFocusDistance=4294967295/1", "-XMP-exif:SubjectDistance=4294967295/1",
                "-XMP-exif:FocalLength=50/1", "-XMP-dc:Title=Dawn"},
               photo, image);
    ASSERT_TRUE(photo.metadata.xmp);
    for (bool tiff : {false, true})
        for (int32_t bits : {0, kLocationInfo, kCameraInfo}) {
            SCOPED_TRACE(std::string(tiff ? "TIFF, " : "JPEG, ") + std::to_string(bits));
            const std::string saved = save(photo, makePicture(32, 24, false), tiff, bits);
            IMAGE_FILE_DATA back;
            ASSERT_EQ(ReadImageInfo(back, XString::fromUTF8(saved)), kSuccess);
            ASSERT_TRUE(back.metadata.xmp);
            const std::string& xmp = *back.metadata.xmp;
            for (const char* field : {"aux:ApproximateFocusDistance", "exif:SubjectDistance"}) {
                const size_t at = xmp.find(field);
                if (bits & kCameraInfo)
                    EXPECT_EQ(at, std::string::npos) << field;
                else
                    EXPECT_NE(xmp.find("4294967295/1", at), std::string::npos) << field << " in\n" << xmp;
            }
            EXPECT_EQ(xmp.find("2147483647"), std::string::npos) << xmp;
            EXPECT_NE(xmp.find("Dawn"), std::string::npos);
        }
}

// Which XMP values go over as their own text: rationals beyond 31 bits of the simple properties of the
// EXIF, aux, EX and TIFF namespaces, under exiftool's group whatever prefix the packet binds; never a name
// that could read as more than a tag.
TEST(WideXmpRationals, FindsTheValuesTheCopyWouldChange) {
    const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                             "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description ";
    const std::string tail = "</rdf:Description></rdf:RDF></x:xmpmeta>";
    using Found = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        std::string packet;
        Found found;
    } cases[] = {
        {"attribute",
         head + "xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:ApproximateFocusDistance='4294967295/1'>" +
             tail,
         {{"XMP-aux:ApproximateFocusDistance", "4294967295/1"}}},
        {"element, denominator",
         head +
             "xmlns:exif='http://ns.adobe.com/exif/1.0/'><exif:SubjectDistance>1/3000000000</"
             "exif:SubjectDistance>" +
             tail,
         {{"XMP-exif:SubjectDistance", "1/3000000000"}}},
        {"own prefix",
         head +
             "xmlns:a='http://ns.adobe.com/exif/1.0/aux/'><a:ApproximateFocusDistance>4294967295/1</"
             "a:ApproximateFocusDistance>" +
             tail,
         {{"XMP-aux:ApproximateFocusDistance", "4294967295/1"}}},
        {"within 31 bits",
         head + "xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:ApproximateFocusDistance='2147483647/1'>" +
             tail,
         {}},
        {"other namespace",
         head + "xmlns:my='http://example.com/my/' my:Distance='4294967295/1'>" + tail,
         {}},
        {"not a rational",
         head + "xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:SerialNumber='4294967295'>" + tail,
         {}},
        {"name beyond a tag",
         head + "xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:Lens.Focus='4294967295/1'>" + tail,
         {}},
        {"in a structure",
         head +
             "xmlns:exif='http://ns.adobe.com/exif/1.0/"
             "'><exif:Flash><rdf:Description><exif:Energy>4294967295/1</exif:Energy></rdf:Description></"
             "exif:Flash>" +
             tail,
         {}},
        {"broken packet",
         head + "xmlns:aux='http://ns.adobe.com/exif/1.0/aux/' aux:ApproximateFocusDistance='4294967295/1'>",
         {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WideXmpRationals(c.packet), c.found) << c.what;
}
