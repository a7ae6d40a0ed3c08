// Saving: profile and resolution survive a reload, 16-bit TIFF is bit-exact, JPEG quality orders
// the file size, a failed save (or one whose caller withdrew its leave at the last moment) leaves the
// target as it was, and the option rules.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <dirent.h>

#include "imagefile/ImageSaving.h"
#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// Counts the entries of a folder apart from "." and "..". Files whose names start with a dot count
// too, so a hidden temp file would show. A folder that cannot be opened gives 0, the same as an
// empty one.
size_t countFiles(const std::string& folder) {
    size_t n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")))
                ++n;
        closedir(d);
    }
    return n;
}

class Saving : public ImageFileTest {};
} // namespace

// Every container is saved and reloaded with three resolutions, two passes each. After that come a
// JPEG whose two axes disagree and a last look at the raw EXIF values behind a save in
// centimetres.
TEST_F(Saving, ProfileAndResolutionSurviveEveryFormat) {
    const XColorSpace& adobe = XColorSpace::builtIn(1);
    struct Row {
        const char* name;
        XGUID container;
        bool profile; // BMP carries none
        bool tags;    // JPEG and TIFF name the unit; PNG and BMP keep dots per inch
    } rows[] = {{"a.jpg", GUID_ContainerFormatJpeg, true, true},
                {"a.tif", GUID_ContainerFormatTiff, true, true},
                {"a.png", GUID_ContainerFormatPng, true, false},
                {"a.bmp", GUID_ContainerFormatBmp, false, false}};
    // Unit 3 is dots per centimetre and unit 7 dots per inch. 118.11 per centimetre is 118.11 *
    // 2.54, about 300 per inch, so the first two rows describe nearly the same density and a
    // mixed-up unit shows as a wrong value.
    const struct {
        double value;
        int32_t unit;
    } units[] = {{118.11, 3}, {300.0, 7}, {72.0, 7}};
    XImage img = makePicture(40, 30, false);
    for (const Row& r : rows)
        for (const auto& u : units) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(u.value));
            SAVE_OPTIONS o;
            o.containerFormat = r.container;
            o.colorSpace = adobe;
            o.resolution = u.value;
            o.resolutionUnit = u.unit;
            // Taken before the passes start, because o.resolution and o.resolutionUnit are
            // overwritten at the end of each pass; the expectation stays tied to the value first
            // saved.
            const double dpi = convertLengthUnit(u.value, u.unit, 7);
            // Saved, loaded, saved again from what was loaded and loaded again: value and unit agree
            // every time (a value per inch must never be written under the centimetre unit).
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile(r.name), XString()), kSuccess);
                IMAGE_FILE_DATA rec;
                XImage back;
                ASSERT_EQ(LoadWicImage(rec, back, dir.xfile(r.name), 1), kSuccess);
                EXPECT_EQ(back.width(), 40);
                if (r.tags) {
                    EXPECT_EQ(rec.resolutionUnit, u.unit);
                    EXPECT_NEAR(rec.dpi, u.value, 0.001);
                } else {
                    EXPECT_EQ(rec.resolutionUnit, 7);
                    // PNG and BMP store whole pixels per metre, so an exact match cannot be
                    // expected: 72 dots per inch is 2834.6 per metre, and 2835 reads back as about
                    // 72.01.
                    EXPECT_NEAR(rec.dpi, dpi, 0.6);
                }
                if (r.profile) {
                    ASSERT_FALSE(rec.colorSpace.isEmpty());
                    EXPECT_TRUE(rec.colorSpace.isEqual(adobe));
                }
                // The second pass saves what the first one read. For PNG and BMP this turns 118.11
                // in unit 3 into about 300 in unit 7, so from here on the saved unit differs from
                // the one in the table.
                o.resolution = rec.dpi;
                o.resolutionUnit = rec.resolutionUnit;
            }
        }
    // YResolution wins over XResolution, in the unit tag 296 names.
    {
        MetaItemMap ifd0;
        // The axes get different values so that the result tells which was read: 72 means tag 283,
        // 300 would mean tag 282. Unit 3 in tag 296 must come through without conversion to
        // inches.
        ifd0[282] = MetaItem::makeRational(300, 1);
        ifd0[283] = MetaItem::makeRational(72, 1);
        ifd0[296] = MetaItem::makeShort(3);
        const std::vector<uint8_t> exif = Codec::buildTiffStructure(ifd0, {}, {}, {});
        // The JPEG is written directly with this EXIF block rather than through SaveImageFile,
        // whose options hold a single resolution for both axes.
        ASSERT_TRUE(writeJpeg(dir.file("xy.jpg"), 8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 128), 90, exif));
        IMAGE_FILE_DATA rec;
        XImage back;
        ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("xy.jpg"), 1), kSuccess);
        EXPECT_EQ(rec.resolutionUnit, 3);
        EXPECT_NEAR(rec.dpi, 72.0, 1e-9);
    }
    {
        // The loop above left a.jpg at 72 in unit 7, its last row of units, so the file is saved
        // again in centimetres before its tags are read.
        SAVE_OPTIONS o;
        o.containerFormat = GUID_ContainerFormatJpeg;
        o.colorSpace = adobe;
        o.resolution = 118.11;
        o.resolutionUnit = 3;
        ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("a.jpg"), XString()), kSuccess);
    }
    // JPEG and TIFF also say the unit was centimetres.
    IMAGE_FILE_DATA rec;
    XImage back;
    ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("a.jpg"), 1), kSuccess);
    EXPECT_EQ(rec.resolutionUnit, 3);
    ASSERT_TRUE(rec.metadata.ifd.has_value());
    double xres = 0;
    ASSERT_TRUE(rec.metadata.ifd->at(282).firstRational(xres));
    // The value is expected as a fraction over 10000: 118.11 * 10000 = 1181100, so four decimals
    // of the resolution are kept.
    EXPECT_DOUBLE_EQ(xres, 1181100.0 / 10000.0);
    ASSERT_TRUE(rec.metadata.exif.has_value());
    uint32_t cs = 0;
    ASSERT_TRUE(rec.metadata.exif->at(40961).firstUInt(cs));
    EXPECT_EQ(cs, 65535u); // not sRGB: the profile decides
    EXPECT_EQ(rec.metadata.ifd->at(305).text(), "Lumiderma test");
}

TEST_F(Saving, SixteenBitTiffRoundTripsBitExactlyWithItsProfile) {
    XImage img = makePicture(67, 23, true);
    const XColorSpace& profile = XColorSpace::builtIn(3);
    // All three compression settings have to be lossless, and the setting has to be reported back
    // by the loader. The same file name is used each time, so later rounds also replace an
    // existing target.
    for (int compression : {0, 1, 2}) {
        SCOPED_TRACE(compression);
        SAVE_OPTIONS o;
        o.containerFormat = GUID_ContainerFormatTiff;
        o.use16Bit = true;
        o.tiffCompression = compression;
        o.colorSpace = profile;
        ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("w.tif"), XString()), kSuccess);
        IMAGE_FILE_DATA rec;
        XImage back;
        ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("w.tif"), 1), kSuccess);
        // This has to stop the test on failure, since the comparison below takes six bytes per
        // pixel for granted.
        ASSERT_EQ(back.pixelFormat(), XPixelFormats::BGR16);
        // Each row is compared over its 67 * 6 = 402 bytes of pixels, three channels of two bytes.
        // Going row by row keeps any padding between rows out of the comparison.
        for (int64_t y = 0; y < img.height(); ++y)
            ASSERT_EQ(memcmp(back.pixelAddress(0, y), img.pixelAddress(0, y), 67 * 6), 0) << "row " << y;
        EXPECT_TRUE(rec.colorSpace.isEqual(profile));
        EXPECT_EQ(rec.tiffCompression, compression);
    }
}

TEST_F(Saving, PngSixteenBitRoundTripsBitExactly) {
    XImage img = makePicture(33, 9, true);
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatPng;
    o.use16Bit = true;
    ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("w.png"), XString()), kSuccess);
    IMAGE_FILE_DATA rec;
    XImage back;
    ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("w.png"), 1), kSuccess);
    for (int64_t y = 0; y < img.height(); ++y)
        ASSERT_EQ(memcmp(back.pixelAddress(0, y), img.pixelAddress(0, y), 33 * 6), 0);
    EXPECT_TRUE(rec.colorSpace.isEqual(XColorSpace::builtIn(0))); // empty colour space means sRGB
}

TEST_F(Saving, JpegQualityOrdersSizeAndError) {
    XImage img = makePicture(160, 120, false);
    // The starting values let the first quality pass both comparisons: any file is larger than 0,
    // and the largest possible error, 57600 samples * 255, is about 14.7 million, far below 1e9.
    uint64_t lastSize = 0;
    double lastError = 1e9;
    for (int q : {10, 30, 50, 70, 90, 100}) {
        SCOPED_TRACE(q);
        SAVE_OPTIONS o;
        o.quality = q;
        // Thumbnail and metadata are left out so that the file size follows the compressed picture
        // and not the bytes stored around it.
        o.embedThumbnail = false;
        o.removeAllMetadata = true;
        ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("q.jpg"), XString()), kSuccess);
        uint64_t size = readAll(dir.file("q.jpg")).size();
        IMAGE_FILE_DATA rec;
        XImage back;
        ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("q.jpg"), 1), kSuccess);
        // The sum of absolute differences over all 160 * 120 * 3 = 57600 samples. The inner index
        // counts bytes, not pixels, which works because both images have one byte per channel.
        double error = 0;
        for (int64_t y = 0; y < 120; ++y)
            for (int64_t x = 0; x < 160 * 3; ++x)
                error += std::abs(int(back.pixelAddress(0, y)[x]) - int(img.pixelAddress(0, y)[x]));
        EXPECT_GT(size, lastSize);
        EXPECT_LT(error, lastError);
        lastSize = size;
        lastError = error;
    }
}

TEST_F(Saving, RefusedImagesAndContainers) {
    SAVE_OPTIONS o;
    XImage wide = makePicture(8, 8, true);
    EXPECT_EQ(SaveImageFile(wide, METADATA{}, o, dir.xfile("a.jpg"), XString()),
              kBadArgument); // 48 bits, use16Bit false
    XImage four(__XSizeI{8, 8}, XPixelFormats::BGRA8);
    EXPECT_EQ(SaveImageFile(four, METADATA{}, o, dir.xfile("a.jpg"), XString()), kBadArgument);
    XImage img = makePicture(8, 8, false);
    EXPECT_EQ(SaveImageFile(img, METADATA{}, o, XString(), XString()), kBadArgument);
    // A null container names no format. The file extension does not stand in for it: n.jpg is
    // refused all the same, and no file may appear under that name.
    o.containerFormat = GUID_NULL;
    EXPECT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("n.jpg"), XString()), kUnsupported);
    EXPECT_NE(access(dir.file("n.jpg").c_str(), F_OK), 0);
    // A read-only target is refused before any temp file is made.
    o.containerFormat = GUID_ContainerFormatJpeg;
    writeAll(dir.file("ro.jpg"), {1, 2, 3});
    chmod(dir.file("ro.jpg").c_str(), 0444);
    // A superuser can write to a file with mode 0444, so the refusal is checked only where the
    // mode really denies writing.
    if (access(dir.file("ro.jpg").c_str(), W_OK) != 0) {
        size_t before = countFiles(dir.path);
        EXPECT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile("ro.jpg"), XString()), kNotAccessible);
        EXPECT_EQ(countFiles(dir.path), before);
    }
}

TEST_F(Saving, ImageRecordsLoadAndSave) {
    CImageDataInfo record(30, 20, 3, 2);
    ASSERT_TRUE(record.hasImage());
    XImage picture = makePicture(30, 20, true);
    ASSERT_TRUE(picture.copyTo(record.image()));
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatPng;
    o.use16Bit = true;
    ASSERT_EQ(SaveImageFile(record, METADATA{}, o, dir.xfile("r.png"), XString()), kSuccess);
    IMAGE_FILE_DATA rec;
    CImageDataInfo back;
    ASSERT_EQ(LoadWicImage(rec, back, dir.xfile("r.png"), 1), kSuccess);
    ASSERT_TRUE(back.isUsable());
    EXPECT_EQ(back.pixelFormat(), XPixelFormats::BGR16);
    // The last row is compared, 30 * 6 = 180 bytes, so a wrong row stride or a picture cut short
    // would show here.
    EXPECT_EQ(memcmp(back.image().pixelAddress(0, 19), picture.pixelAddress(0, 19), 30 * 6), 0);
    // The record still holds the picture loaded above. A failed load must empty it, so that a
    // caller cannot take the earlier picture for the new one.
    EXPECT_EQ(LoadWicImage(rec, back, dir.xfile("none.png"), 1), kNotAccessible);
    EXPECT_FALSE(back.hasImage());
}

// Unlike the other failures tested here, which come back as codes, a missing temp folder is thrown
// as a const char*. A caller that looks only at the return code does not catch it.
TEST_F(Saving, NoTempFolderIsThrown) {
    Init("x", u"/nonexistent-lumiderma-folder", nullptr, false);
    XImage img = makePicture(8, 8, false);
    EXPECT_THROW(SaveImageFile(img, METADATA{}, SAVE_OPTIONS{}, dir.xfile("a.jpg"), XString()), const char*);
}

TEST_F(Saving, AFailedSaveLeavesTheTargetIntact) {
    // The old target, then a save that fails half-way: file writes beyond 256 KiB fail (EFBIG).
    const std::vector<uint8_t> old(1000, 0x5A);
    writeAll(dir.file("t.tif"), old);
    // 800 * 600 pixels of six bytes are 2,880,000 bytes, far beyond the limit of 262,144, so the
    // write starts normally and breaks off part of the way through.
    XImage big = makePicture(800, 600, true);
    SAVE_OPTIONS o;
    o.containerFormat = GUID_ContainerFormatTiff;
    o.use16Bit = true;
    o.tiffCompression = 0;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Crossing the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error instead and the save can report it.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again afterwards.
    tight.rlim_cur = 256 << 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    int32_t code = SaveImageFile(big, METADATA{}, o, dir.xfile("t.tif"), XString());
    // The limit holds for the whole process, so it is restored before any check can write output
    // or leave the test. It goes before the signal handler, so no write meets the tight limit with
    // the default action in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(code, kWriteFailed);
    EXPECT_EQ(readAll(dir.file("t.tif")), old);
    EXPECT_EQ(countFiles(dir.path), 1u); // no temp file left behind
}

// The caller's last word before the complete file replaces the target: asked once, with the new file
// beside the target; no leaves the target as it was and nothing beside it.
TEST_F(Saving, TheTargetIsReplacedOnlyWithTheCallersLeaveAtTheLastMoment) {
    const std::vector<uint8_t> old(1000, 0x5A);
    XImage picture = makePicture(64, 48, false);
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leave given" : "leave withdrawn");
        // Written anew in each round, so that both answers start from the same old target.
        writeAll(dir.file("t.jpg"), old);
        int asked = 0;
        size_t filesWhenAsked = 0;
        const int32_t code =
            SaveImageFile(picture, METADATA{}, SAVE_OPTIONS{}, dir.xfile("t.jpg"), XString(), [&] {
                ++asked;
                // Counted inside the callback, while the save is still waiting for its answer: the
                // old target and the new file make two.
                filesWhenAsked = countFiles(dir.path);
                return leave;
            });
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(filesWhenAsked, 2u) << "the new file is complete beside the target";
        EXPECT_EQ(code, leave ? kSuccess : kStopped);
        // Works in both directions: without leave the bytes must equal the old ones, with leave
        // they must differ.
        EXPECT_EQ(readAll(dir.file("t.jpg")) == old, !leave);
        EXPECT_EQ(countFiles(dir.path), 1u);
    }
}

TEST_F(Saving, ThumbnailIsEmbeddedAndUsedForSmallLoads) {
    XImage img = makePicture(1000, 750, false);
    for (XGUID container : {GUID_ContainerFormatJpeg, GUID_ContainerFormatTiff}) {
        SAVE_OPTIONS o;
        o.containerFormat = container;
        const char* name = container == GUID_ContainerFormatJpeg ? "t.jpg" : "t.tif";
        ASSERT_EQ(SaveImageFile(img, METADATA{}, o, dir.xfile(name), XString()), kSuccess);
        OpenedDecoder opened;
        XGUID c = GUID_NULL;
        ASSERT_EQ(OpenWicDecoder(dir.xfile(name), opened, c), kSuccess);
        ASSERT_TRUE(opened.decoder->info().hasThumbnail) << name;
        Codec::Frame thumb;
        ASSERT_EQ(opened.decoder->decodeThumbnail(thumb), kSuccess);
        // The thumbnail's longer side is 256 and the shape is kept: 750 * 256 / 1000 = 192.
        EXPECT_EQ(thumb.width, 256u);
        EXPECT_EQ(thumb.height, 192u);
        IMAGE_FILE_DATA rec;
        XImage small;
        // The scaled load keeps the shape within the box too: 1000 by 750 in 100 by 100 gives 100
        // by 75.
        const int64_t box[2] = {100, 100};
        ASSERT_EQ(LoadWicImageScaled(rec, small, dir.xfile(name), 1, box), kSuccess);
        EXPECT_EQ(small.width(), 100);
        EXPECT_EQ(small.height(), 75);
        EXPECT_EQ(small.pixelFormat(), XPixelFormats::BGR8);
    }
    // Images that fit the box get none.
    XImage tiny = makePicture(200, 150, false);
    // 200 by 150 already lies within the 256 of a thumbnail's longer side, so embedding one would
    // save nothing. The options are the defaults, as above, so only the picture size makes the
    // difference.
    ASSERT_EQ(SaveImageFile(tiny, METADATA{}, SAVE_OPTIONS{}, dir.xfile("s.jpg"), XString()), kSuccess);
    OpenedDecoder opened;
    XGUID c = GUID_NULL;
    ASSERT_EQ(OpenWicDecoder(dir.xfile("s.jpg"), opened, c), kSuccess);
    EXPECT_FALSE(opened.decoder->info().hasThumbnail);
}

TEST_F(Saving, ScaledLoadOfAnAlphaImageGivesThreeChannels) {
    // Each row is 20 pixels of four bytes, 80 in all. Every byte is 0x80, so alpha is about half
    // and the picture really is translucent.
    PngSpec s{20, 10, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}, {}, 0};
    for (uint32_t y = 0; y < 10; ++y)
        s.rows.emplace_back(80, 0x80);
    ASSERT_TRUE(writePng(dir.file("a.png"), s));
    IMAGE_FILE_DATA rec;
    XImage img;
    // The box is larger than the picture, which must not be enlarged: the width stays 20. The
    // alpha channel has to go even though no shrinking is needed.
    const int64_t box[2] = {200, 200};
    ASSERT_EQ(LoadWicImageScaled(rec, img, dir.xfile("a.png"), 1, box), kSuccess);
    EXPECT_EQ(img.pixelFormat(), XPixelFormats::BGR8);
    EXPECT_EQ(img.width(), 20);
}
