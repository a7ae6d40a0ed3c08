// HEIF and WebP files made at test time from the test portrait load at the right size, depth and
// profile; a HEIC of a camera's JPEG keeps its tags; the expansion and nclx tables; truncated files give
// result codes.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <webp/demux.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "imagefile/HeifReader.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/ImageSaving.h"
#include "imagefile/WebpReader.h"
#include "imagefile/WicDecoding.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/tests/camera_photo.h"
#include "imagefile/tests/damaged_photo_files.h"
#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"

using namespace ImageFile;

namespace {

const std::string kPortrait = std::string(LUMIDERMA_TEST_DATA) + "/astronaut.png";

/// A HEIF of a gradient written through libheif with an nclx profile (heif-enc does not write one), and
/// the metadata items `addItems` gives its image.
bool writeHeifNclx(const std::string& path, int w, int h, int bits, int primaries, int transfer,
                   bool fullRange,
                   const std::function<bool(heif_context*, heif_image_handle*)>& addItems = nullptr) {
    heif_image* img = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_444, &img).code != heif_error_Ok)
        return false;
    const heif_channel planes[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
    for (int c = 0; c < 3; ++c) {
        heif_image_add_plane(img, planes[c], w, h, bits);
        int stride = 0;
        uint8_t* p = heif_image_get_plane(img, planes[c], &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = ((x * 37 + y * 53 + c * 300) % ((1 << bits) - 1));
                if (x == 0 && y == 0)
                    v = (1 << bits) - 1;
                if (bits > 8)
                    reinterpret_cast<uint16_t*>(p + y * stride)[x] = uint16_t(v);
                else
                    p[y * stride + x] = uint8_t(v);
            }
    }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_nclx_color_profile_set_color_primaries(nclx, uint16_t(primaries));
    heif_nclx_color_profile_set_transfer_characteristics(nclx, uint16_t(transfer));
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 1);
    nclx->full_range_flag = fullRange ? 1 : 0;
    heif_image_set_nclx_color_profile(img, nclx);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok;
    if (ok) {
        heif_encoder_set_lossy_quality(enc, 95);
        heif_encoding_options* opts = heif_encoding_options_alloc();
        opts->output_nclx_profile = nclx;
        opts->macOS_compatibility_workaround_no_nclx_profile = 0;
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(ctx, img, enc, opts, &handle).code == heif_error_Ok &&
             (!addItems || addItems(ctx, handle)) &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
        if (handle)
            heif_image_handle_release(handle);
        heif_encoding_options_free(opts);
        heif_encoder_release(enc);
    }
    heif_nclx_color_profile_free(nclx);
    heif_context_free(ctx);
    heif_image_release(img);
    return ok;
}

double meanAbsDiff8(const XImage& a, const XImage& b) {
    double sum = 0;
    for (int64_t y = 0; y < a.height(); ++y) {
        const uint8_t *p = a.pixelAddress(0, y), *q = b.pixelAddress(0, y);
        for (int64_t i = 0; i < a.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / double(a.width() * a.height() * 3);
}

/// Every road to a WebP's pixels gives `code` for the file: its size, whole, reduced, its bytes decoded,
/// its decoder opened.
void expectOnEveryRoad(const std::string& path, const damaged::Bytes& file, int32_t code) {
    iftest::writeAll(path, file);
    IMAGE_FILE_DATA record;
    XImage image;
    EXPECT_EQ(ReadImageInfo(record, XString::fromUTF8(path)), code);
    EXPECT_EQ(LoadImageFile(record, image, XString::fromUTF8(path), 1), code);
    const int64_t box[2] = {256, 256};
    EXPECT_EQ(LoadImageFileScaled(record, image, XString::fromUTF8(path), 1, box), code);
    EXPECT_EQ(decodeWebpBytes(file.data(), file.size(), image, 1, nullptr, nullptr), code);
    OpenedDecoder opened;
    XGUID container;
    EXPECT_EQ(OpenDecoderFromMemory(file, opened, container), code);
}

} // namespace

class HeifWebpTest : public iftest::ImageFileTest {
protected:
    iftest::ExifToolScope exiftool;
};

TEST_F(HeifWebpTest, HeicOfThePortraitLoadsWithItsProfile) {
    const std::string heic = dir.file("portrait.heic");
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "90", "-t", "64", kPortrait, "-o", heic}));
    const XString path = XString::fromUTF8(heic);
    EXPECT_TRUE(isHeifFile(path));
    EXPECT_FALSE(isWebpFile(path));

    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadImageFile(record, image, path, 1), kSuccess);
    EXPECT_EQ(image.width(), 512);
    EXPECT_EQ(image.height(), 512);
    EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGR8);
    EXPECT_TRUE(record.containerFormat == GUID_ContainerFormatHeif);
    EXPECT_EQ(record.width, 512);
    EXPECT_EQ(record.isHdr, 0);
    ASSERT_FALSE(record.colorSpace.isEmpty());
    EXPECT_NE(record.colorSpace.descriptionText().find("sRGB"), std::string::npos);
    EXPECT_EQ(record.filePath.utf8(), heic);

    IMAGE_FILE_DATA pngRecord;
    XImage png;
    ASSERT_EQ(LoadImageFile(pngRecord, png, XString::fromUTF8(kPortrait), 1), kSuccess);
    EXPECT_LT(meanAbsDiff8(image, png), 6.0); // lossy, but the same picture in the same order

    IMAGE_FILE_DATA info;
    ASSERT_EQ(ReadImageInfo(info, path), kSuccess);
    EXPECT_EQ(info.width, 512);
    EXPECT_EQ(info.height, 512);
    EXPECT_TRUE(info.containerFormat == GUID_ContainerFormatHeif);

    // The reduced load takes the 64-pixel thumbnail and reports the returned size.
    const int64_t box[2] = {4000, 4000};
    ASSERT_EQ(LoadImageFileScaled(record, image, path, 1, box), kSuccess);
    EXPECT_EQ(image.width(), 64);
    EXPECT_EQ(record.width, 64);
    const int64_t small[2] = {40, 30};
    ASSERT_EQ(LoadImageFileScaled(record, image, path, 1, small), kSuccess);
    EXPECT_EQ(image.width(), 30);
    EXPECT_EQ(image.height(), 30);
    EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGR8);
}

// A HEIC that heif-enc made of a camera's JPEG holds that JPEG's EXIF (with the maker notes) and XMP as
// items. A full load, a reduced load (thumbnails) and the information read (the metadata shown) give the
// photo's record every tag of them, and a save as JPEG or TIFF writes the same tags with the same values as
// the same save of the JPEG.
TEST_F(HeifWebpTest, HeicOfACameraJpegKeepsEveryTagTheJpegKeeps) {
    const std::string jpeg = dir.file("camera.jpg"), heic = dir.file("camera.heic");
    ASSERT_TRUE(iftest::writeJpeg(jpeg, 48, 32, 3, std::vector<uint8_t>(48 * 32 * 3, 120)));
    std::string answer;
    ASSERT_TRUE(iftest::tagAsCamera(jpeg, answer)) << answer;
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "60", jpeg, "-o", heic}));
    const iftest::Listing camera = iftest::listOwnTags(jpeg);
    ASSERT_EQ(iftest::cameraFactsLost(iftest::listOwnTags(heic), camera), "") << "heif-enc left tags out";

    IMAGE_FILE_DATA fromJpeg, fromHeic, thumbnail, info;
    XImage image;
    ASSERT_EQ(LoadImageFile(fromJpeg, image, XString::fromUTF8(jpeg), 1), kSuccess);
    ASSERT_EQ(LoadImageFile(fromHeic, image, XString::fromUTF8(heic), 1), kSuccess);
    EXPECT_TRUE(fromHeic.containerFormat == GUID_ContainerFormatHeif);
    EXPECT_TRUE(fromHeic.metadata.hasMakerNote());
    EXPECT_TRUE(fromHeic.metadata.hasXmp());
    const int64_t box[2] = {16, 16};
    ASSERT_EQ(LoadImageFileScaled(thumbnail, image, XString::fromUTF8(heic), 1, box), kSuccess);
    ASSERT_EQ(ReadImageInfo(info, XString::fromUTF8(heic)), kSuccess);
    auto same = [](const std::optional<MetaItemMap>& a, const std::optional<MetaItemMap>& b) {
        if (!a || !b || a->size() != b->size())
            return false;
        for (const auto& [tag, item] : *a) {
            const auto it = b->find(tag);
            if (it == b->end() || it->second.type != item.type || it->second.data != item.data)
                return false;
        }
        return true;
    };
    for (const IMAGE_FILE_DATA* road : {&thumbnail, &info}) {
        SCOPED_TRACE(road == &info ? "information" : "reduced load");
        EXPECT_TRUE(same(road->metadata.ifd, fromHeic.metadata.ifd));
        EXPECT_TRUE(same(road->metadata.exif, fromHeic.metadata.exif));
        EXPECT_TRUE(same(road->metadata.gps, fromHeic.metadata.gps));
        EXPECT_EQ(road->metadata.xmp, fromHeic.metadata.xmp);
    }

    const XImage picture = iftest::makePicture(48, 32, false);
    for (const XGUID& format : {GUID_ContainerFormatJpeg, GUID_ContainerFormatTiff}) {
        const bool tiff = format == GUID_ContainerFormatTiff;
        SCOPED_TRACE(tiff ? "TIFF" : "JPEG");
        SAVE_OPTIONS options;
        options.containerFormat = format;
        iftest::Listing saved[2];
        for (int i = 0; i < 2; ++i) {
            const IMAGE_FILE_DATA& source = i ? fromHeic : fromJpeg;
            const std::string target =
                dir.file(std::string(i ? "of-heic" : "of-jpeg") + (tiff ? ".tif" : ".jpg"));
            ASSERT_EQ(
                SaveImageFile(picture, source.metadata, options, XString::fromUTF8(target), source.filePath),
                kSuccess);
            saved[i] = iftest::listOwnTags(target);
        }
        EXPECT_EQ(iftest::cameraFactsLost(saved[0], camera), "") << "the JPEG's save";
        EXPECT_EQ(iftest::tagDifferences(saved[0], saved[1]), "") << "JPEG's save / HEIC's save";
    }
}

// Where the Exif item is not laid out as the format says it is read all the same, without exiftool. An
// Exif item that this layer cannot read goes through exiftool, which may find more in it (here it finds
// nothing) and brings the XMP item along; without exiftool such a photo is refused with the reason rather
// than read without its tags.
TEST_F(HeifWebpTest, HeifItemsAreReadHereOrThroughExiftoolOrTheReasonIsGiven) {
    const std::vector<uint8_t> tiff = iftest::exifBlock("Canon", iftest::canonNotes);
    const std::string marker("Exif\0\0", 6),
        xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
              "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
              "<rdf:li xml:lang='x-default'>Dawn</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF>"
              "</x:xmpmeta>";
    auto join = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::vector<uint8_t> garbage(40, 0x5a);
    const struct {
        const char* what;
        std::vector<uint8_t> exif;
        bool withXmp, exiftoolMissing;
        int32_t code;
        bool make, title; ///< the record holds the Exif item's make, the XMP item's title
    } cases[] = {
        {"offset field 0", join({0, 0, 0, 0}, tiff), false, false, kSuccess, true, false},
        {"offset field 6 over the marker", join({0, 0, 0, 6, 'E', 'x', 'i', 'f', 0, 0}, tiff), true, true,
         kSuccess, true, true},
        {"no offset field", join(std::vector<uint8_t>(marker.begin(), marker.end()), tiff), false, true,
         kSuccess, true, false},
        {"no offset field nor marker", tiff, false, false, kSuccess, true, false},
        {"unreadable, with XMP", garbage, true, false, kSuccess, false, true},
        {"unreadable", garbage, false, false, kSuccess, false, false},
        {"unreadable, without exiftool", garbage, true, true, kFrameInfoFailed, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exiftool.use(c.exiftoolMissing ? dir.file("no-exiftool") : "");
        const std::string file = dir.file("items.heic");
        ASSERT_TRUE(writeHeifNclx(file, 24, 16, 8, 1, 13, true, [&](heif_context* ctx, heif_image_handle* h) {
            return heif_context_add_generic_metadata(ctx, h, c.exif.data(), int(c.exif.size()), "Exif",
                                                     nullptr)
                           .code == heif_error_Ok &&
                   (!c.withXmp ||
                    heif_context_add_XMP_metadata(ctx, h, xmp.data(), int(xmp.size())).code == heif_error_Ok);
        }));
        IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(file), 1), c.code);
        if (c.code != kSuccess) {
            EXPECT_STREQ(ResultCodeText(c.code), "the colour profile or metadata cannot be read");
            continue;
        }
        EXPECT_EQ(image.width(), 24);
        EXPECT_EQ(record.width, 24);
        EXPECT_TRUE(record.containerFormat == GUID_ContainerFormatHeif);
        const MetaItemMap none, &ifd = record.metadata.ifd ? *record.metadata.ifd : none;
        const auto make = ifd.find(271);
        EXPECT_EQ(make != ifd.end() && make->second.text() == "Canon", c.make);
        EXPECT_EQ(record.metadata.hasMakerNote(), c.make);
        EXPECT_EQ(record.metadata.xmp && record.metadata.xmp->find(">Dawn<") != std::string::npos, c.title);
    }
}

TEST_F(HeifWebpTest, DeepHeifLoadsAtSixteenBitsWithItsNclxProfile) {
    struct Case {
        int bits, primaries, transfer;
        const char* description;
        int hdr;
    } cases[] = {{10, 9, 16, "ITU-R BT.2020-2/2100-0 PQ", 1},
                 {12, 1, 13, "ITU-R BT.709-5", 0},
                 {10, 1, 8, "ITU-R BT.709-5 Linear", 0}};
    for (const Case& c : cases) {
        const std::string heic =
            dir.file("deep" + std::to_string(c.bits) + "_" + std::to_string(c.transfer) + ".heic");
        ASSERT_TRUE(writeHeifNclx(heic, 64, 48, c.bits, c.primaries, c.transfer, true));
        IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(heic), 1), kSuccess) << heic;
        EXPECT_EQ(image.width(), 64);
        EXPECT_EQ(image.height(), 48);
        EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGR16);
        ASSERT_FALSE(record.colorSpace.isEmpty());
        EXPECT_EQ(record.colorSpace.descriptionText(), c.description);
        EXPECT_EQ(record.isHdr, c.hdr);
        // Samples land on the full 16-bit scale (the bright corner is far above 10 or 12 bits).
        uint16_t top = 0;
        for (int64_t y = 0; y < image.height(); ++y)
            for (int64_t x = 0; x < image.width() * 3; ++x)
                top = std::max(top, reinterpret_cast<const uint16_t*>(image.pixelAddress(0, y))[x]);
        EXPECT_GT(top, 60000);
    }
    // Limited range is refused by every reader.
    const std::string limited = dir.file("limited.heic");
    ASSERT_TRUE(writeHeifNclx(limited, 32, 32, 8, 1, 13, false));
    IMAGE_FILE_DATA record;
    XImage image;
    EXPECT_EQ(LoadImageFile(record, image, XString::fromUTF8(limited), 1), kUnsupported);
    EXPECT_EQ(ReadImageInfo(record, XString::fromUTF8(limited)), kUnsupported);
    const int64_t box[2] = {16, 16};
    EXPECT_EQ(LoadImageFileScaled(record, image, XString::fromUTF8(limited), 1, box), kUnsupported);
}

TEST(HeifTables, TenAndTwelveBitExpansion) {
    for (uint32_t s = 0; s < 1024; ++s) {
        uint16_t v = heifExpand10(uint16_t(s));
        EXPECT_NEAR(v, s * 65535.0 / 1023.0, 1.0) << s;
        if (s) {
            EXPECT_GT(v, heifExpand10(uint16_t(s - 1)));
        }
    }
    EXPECT_EQ(heifExpand10(1023), 65535);
    EXPECT_EQ(heifExpand10(512), 32800);
    // Every 12-bit value keeps its own place: strictly increasing, within one count of the exact
    // scaling, and the ends exact (the overlapping shift would give 2048 -> 32896, a value that
    // belongs to 2056).
    for (uint32_t s = 0; s < 4096; ++s) {
        uint16_t v = heifExpand12(uint16_t(s));
        EXPECT_NEAR(v, s * 65535.0 / 4095.0, 1.0) << s;
        if (s) {
            EXPECT_GT(v, heifExpand12(uint16_t(s - 1))) << s;
        }
    }
    EXPECT_EQ(heifExpand12(0), 0);
    EXPECT_EQ(heifExpand12(4095), 65535);
    EXPECT_EQ(heifExpand12(2048), 32776);
}

TEST(HeifTables, NclxPrimariesAndTransfers) {
    struct P {
        int code;
        const char* name;
    } primaries[] = {{1, "ITU-R BT.709-5"},
                     {4, "ITU-R BT.470-6 System-M"},
                     {5, "ITU-R BT.470-6 System-B-G"},
                     {6, "ITU-R BT.601-6"},
                     {7, "SMPTE 240M"},
                     {8, "Generic Film"},
                     {9, "ITU-R BT.2020-2/2100-0"},
                     {10, "SMPTE ST 428-1"},
                     {11, "SMPTE RP 431-2"},
                     {12, "SMPTE EG 432-1"},
                     {22, "EBU Tech.3213-E"}};
    for (const P& p : primaries)
        EXPECT_STREQ(nclxPrimariesDescription(p.code), p.name);
    for (int bad : {0, 2, 3, 13, 21, 23})
        EXPECT_EQ(nclxPrimariesDescription(bad), nullptr) << bad;

    double v = 0;
    for (int bad : {0, 2, 3, 11, 19, 40})
        EXPECT_FALSE(nclxTransferValue(bad, 0.5, v)) << bad;
    ASSERT_TRUE(nclxTransferValue(4, 0.5, v));
    EXPECT_NEAR(v, std::pow(0.5, 2.2), 1e-12);
    ASSERT_TRUE(nclxTransferValue(13, 0.02, v));
    EXPECT_NEAR(v, 0.02 / 12.92, 1e-12);
    ASSERT_TRUE(nclxTransferValue(1, 1.0, v));
    EXPECT_NEAR(v, 1.0, 1e-12);
    ASSERT_TRUE(nclxTransferValue(16, 1.0, v));
    EXPECT_NEAR(v, 1.0, 1e-9); // PQ peak clamps to 1
    ASSERT_TRUE(nclxTransferValue(18, 0.0, v));
    EXPECT_NEAR(v, 0.0, 1e-12);
    ASSERT_TRUE(nclxTransferValue(17, 1.0, v));
    EXPECT_NEAR(v, 1.0, 1e-12);

    const float bt2020[8] = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
    XColorSpace space;
    int32_t hdr = -1;
    ASSERT_EQ(nclxColorSpace(9, 16, true, bt2020, space, hdr), kSuccess);
    EXPECT_EQ(hdr, 1);
    ASSERT_FALSE(space.isEmpty());
    EXPECT_EQ(space.descriptionText(), "ITU-R BT.2020-2/2100-0 PQ");
    ASSERT_EQ(nclxColorSpace(9, 18, true, bt2020, space, hdr), kSuccess);
    EXPECT_EQ(space.descriptionText(), "ITU-R BT.2020-2/2100-0 HLG");
    ASSERT_EQ(nclxColorSpace(1, 4, true, bt2020, space, hdr), kSuccess);
    EXPECT_EQ(hdr, 0);
    EXPECT_EQ(space.descriptionText(), "ITU-R BT.709-5");
    EXPECT_EQ(nclxColorSpace(1, 13, false, bt2020, space, hdr), kUnsupported);
    EXPECT_EQ(nclxColorSpace(3, 13, true, bt2020, space, hdr), kUnsupported);
    EXPECT_EQ(nclxColorSpace(1, 2, true, bt2020, space, hdr), kUnsupported);
}

TEST_F(HeifWebpTest, WebpOfThePortraitLoadsWithItsProfileWhateverItsName) {
    const std::string webp = dir.file("portrait.jpg"); // the content decides, not the name
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-q", "90", "-metadata", "icc", kPortrait, "-o", webp}));
    const XString path = XString::fromUTF8(webp);
    EXPECT_TRUE(isWebpFile(path));
    IMAGE_FILE_DATA record;
    XImage bgr, rgb;
    ASSERT_EQ(LoadImageFile(record, bgr, path, 1), kSuccess);
    EXPECT_EQ(bgr.width(), 512);
    EXPECT_EQ(bgr.height(), 512);
    EXPECT_EQ(bgr.pixelFormat(), XPixelFormats::BGR8);
    EXPECT_TRUE(record.containerFormat == GUID_ContainerFormatWebp);
    ASSERT_FALSE(record.colorSpace.isEmpty());
    EXPECT_NE(record.colorSpace.descriptionText().find("sRGB"), std::string::npos);
    EXPECT_GT(record.colorSpace.iccData().size(), 0u);
    ASSERT_EQ(LoadImageFileLinear(record, rgb, path, 0), kSuccess);
    const uint8_t *p = bgr.pixelAddress(200, 100), *q = rgb.pixelAddress(200, 100);
    EXPECT_EQ(p[0], q[2]);
    EXPECT_EQ(p[2], q[0]);

    IMAGE_FILE_DATA pngRecord;
    XImage png;
    ASSERT_EQ(LoadImageFile(pngRecord, png, XString::fromUTF8(kPortrait), 1), kSuccess);
    EXPECT_LT(meanAbsDiff8(bgr, png), 6.0);

    const int64_t box[2] = {100, 50};
    ASSERT_EQ(LoadImageFileScaled(record, bgr, path, 1, box), kSuccess);
    EXPECT_EQ(bgr.width(), 50);
    EXPECT_EQ(bgr.height(), 50);
    EXPECT_EQ(record.width, 50);

    // Without an ICC chunk: sRGB.
    const std::string plain = dir.file("plain.webp");
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-metadata", "none", kPortrait, "-o", plain}));
    ASSERT_EQ(LoadImageFile(record, bgr, XString::fromUTF8(plain), 1), kSuccess);
    EXPECT_TRUE(record.colorSpace.isEqual(XColorSpace::builtIn(0)));
}

TEST_F(HeifWebpTest, WebpProbeRules) {
    auto probe = [&](const std::vector<uint8_t>& bytes) {
        iftest::writeAll(dir.file("probe.bin"), bytes);
        return isWebpFile(XString::fromUTF8(dir.file("probe.bin")));
    };
    std::vector<uint8_t> good = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
    EXPECT_TRUE(probe(good));
    std::vector<uint8_t> tooBig = good;
    tooBig[4] = 6;
    EXPECT_FALSE(probe(tooBig));
    EXPECT_FALSE(probe(std::vector<uint8_t>(good.begin(), good.begin() + 11)));
    std::vector<uint8_t> odd = {'R', 'I', 'F', 'F', 5, 0, 0, 0, 0, 'W', 'E', 'B', 'P', 0};
    EXPECT_TRUE(probe(odd));
    // A folder opens for reading on Linux, but its size query fails: a code, not an exception.
    XString folder = XString::fromUTF8(dir.path);
    EXPECT_FALSE(isWebpFile(folder));
    IMAGE_FILE_DATA record;
    XImage image;
    EXPECT_EQ(LoadWebpImage(record, image, folder, 1, nullptr), kNotAccessible);
}

// The rule every reader keeps on a picture's size against its file's (decoded bytes beyond the free
// allocation at most 2,048 times the file's): real photos of either kind and flat pictures as large as
// the free allocation are read on every road; flat lossless pictures beyond it state gigabytes in a
// few bytes (cwebp writes 15000 x 15000 in 8,660, or 38 with -z 0) and are too large, from the header.
TEST_F(HeifWebpTest, WebpOutOfProportionToItsFileIsTooLarge) {
    const std::string lossy = dir.file("lossy.webp"), lossless = dir.file("lossless.webp"),
                      flat = dir.file("flat.webp"), flatPpm = dir.file("flat.ppm");
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", kPortrait, "-o", lossy}));
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-lossless", kPortrait, "-o", lossless}));
    {
        std::ofstream ppm(flatPpm, std::ios::binary);
        ppm << "P6\n4000 3000\n255\n";
        const std::string row = [] {
            std::string r;
            for (int x = 0; x < 4000; ++x)
                r += "\x5A\x78\xC8";
            return r;
        }();
        for (int y = 0; y < 3000; ++y)
            ppm << row;
    }
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-lossless", flatPpm, "-o", flat}));
    std::filesystem::remove(flatPpm);
    const struct {
        const char* name;
        damaged::Bytes file;
        int32_t code;
    } cases[] = {
        {"the portrait, lossy", iftest::readAll(lossy), kSuccess},
        {"the portrait, lossless", iftest::readAll(lossless), kSuccess},
        {"cwebp's flat 4000 x 3000, lossless", iftest::readAll(flat), kSuccess},
        {"flat 4729 x 4729 in 38 bytes, the free allocation", damaged::flatLosslessWebp(4729, 4729),
         kSuccess},
        {"flat 4730 x 4730 in 38 bytes, beyond it", damaged::flatLosslessWebp(4730, 4730), kOutOfMemory},
        {"flat 6000 x 4000 in 38 bytes", damaged::flatLosslessWebp(6000, 4000), kOutOfMemory},
        {"flat 15000 x 15000 in 38 bytes", damaged::flatLosslessWebp(15000, 15000), kOutOfMemory},
    };
    ASSERT_LT(iftest::readAll(flat).size(), 1000u); // the flat picture compresses 36,000 times
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOnEveryRoad(dir.file("case.webp"), c.file, c.code);
    }
    // The flat picture of 38 bytes is decoded whole, of its one colour.
    XImage image;
    const damaged::Bytes small = damaged::flatLosslessWebp(300, 200);
    ASSERT_EQ(decodeWebpBytes(small.data(), small.size(), image, 0, nullptr, nullptr), kSuccess);
    ASSERT_EQ(image.width(), 300);
    ASSERT_EQ(image.height(), 200);
    const uint8_t* last = image.pixelAddress(299, 199);
    EXPECT_EQ(std::vector<uint8_t>(last, last + 3), std::vector<uint8_t>(image.pixels(), image.pixels() + 3));
}

// Whatever follows a WebP's signature is meant to be WebP: headers that contradict each other (a frame
// of another size than the VP8X canvas, a chunk larger than the RIFF size leaves it) are damage on every
// road, not another kind of file. An intact animation is not read (its first frame neither); the same
// frame as an extended still picture is.
TEST_F(HeifWebpTest, DamagedWebpHeadersAreDamageAndAnimationsAreNotSupported) {
    const damaged::Bytes frame = damaged::flatLosslessWebp(300, 200);
    damaged::Bytes riffShort = frame, riffTiny = frame;
    riffShort[4] -= 2; // the chunk of 17 bytes (and its pad) no longer fits
    riffTiny[4] = 8;   // not even a chunk's header
    const damaged::Bytes animation = damaged::extendedWebp(300, 200, {frame, frame}, true);
    {
        // The animation is intact: libwebp's demuxer finds both frames.
        WebPData data{animation.data(), animation.size()};
        WebPDemuxer* demux = WebPDemux(&data);
        ASSERT_TRUE(demux);
        EXPECT_EQ(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT), 2u);
        WebPDemuxDelete(demux);
    }
    const struct {
        const char* name;
        damaged::Bytes file;
        int32_t code;
    } cases[] = {
        {"simple", frame, kSuccess},
        {"extended, the canvas the frame's size", damaged::extendedWebp(300, 200, {frame}, false), kSuccess},
        {"extended, the canvas a pixel wider", damaged::extendedWebp(301, 200, {frame}, false),
         kDecodeFailed},
        {"extended, the canvas a pixel lower", damaged::extendedWebp(300, 199, {frame}, false),
         kDecodeFailed},
        {"the RIFF size 2 short", riffShort, kDecodeFailed},
        {"the RIFF size 8", riffTiny, kDecodeFailed},
        {"an animation of two frames", animation, kUnsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectOnEveryRoad(dir.file("case.webp"), c.file, c.code);
    }
}

// A grid that lists one tile in every cell is put together from the tile decoded once: each cell, the
// last row and column cut at the grid's size, holds the tile's own pixels as its file alone decodes them.
TEST_F(HeifWebpTest, AGridListingOneTileInEveryCellHoldsThatTileInEach) {
    damaged::HeifTile tile;
    ASSERT_TRUE(damaged::encodeHeifTile(dir.path, 64, tile));
    const std::string grid = dir.file("grid.heic");
    damaged::writeBytes(grid, damaged::gridHeif(tile, 2, 3, 150, 100, 150, 100));
    IMAGE_FILE_DATA record, tileRecord;
    XImage image, single;
    ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(grid), 1), kSuccess);
    ASSERT_EQ(LoadImageFile(tileRecord, single, XString::fromUTF8(dir.file("tile.heic")), 1), kSuccess);
    ASSERT_EQ(image.width(), 150);
    ASSERT_EQ(image.height(), 100);
    ASSERT_EQ(single.width(), 64);
    ASSERT_EQ(image.pixelFormat(), single.pixelFormat());
    int differing = 0;
    for (int64_t y = 0; y < image.height(); ++y)
        differing += std::memcmp(image.pixelAddress(0, y), single.pixelAddress(0, y % 64), 64 * 3) != 0 ||
                     std::memcmp(image.pixelAddress(64, y), single.pixelAddress(0, y % 64), 64 * 3) != 0 ||
                     std::memcmp(image.pixelAddress(128, y), single.pixelAddress(0, y % 64), 22 * 3) != 0;
    EXPECT_EQ(differing, 0);
}

// A grid of many tiles each listed in a few cells (tiles decoded side by side): every cell, the last row
// and column cut at the grid's size, holds its own tile's pixels, for two and for four cells a tile.
TEST_F(HeifWebpTest, AGridOfTilesListedInAFewCellsHoldsEachCellsTile) {
    std::vector<damaged::HeifTile> tiles(2);
    std::vector<XImage> alone(2);
    for (size_t k = 0; k < tiles.size(); ++k) {
        const std::string folder = dir.file("tile" + std::to_string(k));
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(damaged::encodeHeifTile(folder, 64, tiles[k], uint8_t(90 * k)));
        IMAGE_FILE_DATA record;
        ASSERT_EQ(LoadImageFile(record, alone[k], XString::fromUTF8(folder + "/tile.heic"), 1), kSuccess);
    }
    ASSERT_NE(std::memcmp(alone[0].pixelAddress(0, 0), alone[1].pixelAddress(0, 0), 64 * 3), 0);
    const uint32_t rows = 6, columns = 8, width = 500, height = 380;
    for (const uint32_t distinct : {24u, 12u}) {
        SCOPED_TRACE(distinct);
        const std::string grid = dir.file("grid" + std::to_string(distinct) + ".heic");
        damaged::writeBytes(grid,
                            damaged::gridHeif(tiles, rows, columns, width, height, width, height, distinct));
        IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(LoadImageFile(record, image, XString::fromUTF8(grid), 1), kSuccess);
        ASSERT_EQ(image.width(), width);
        ASSERT_EQ(image.height(), height);
        ASSERT_EQ(image.pixelFormat(), alone[0].pixelFormat());
        int differing = 0;
        for (uint32_t cell = 0; cell < rows * columns; ++cell) {
            const XImage& tile = alone[(cell % distinct) % tiles.size()];
            const int64_t x0 = (cell % columns) * 64, y0 = (cell / columns) * 64;
            const int64_t w = std::min<int64_t>(64, width - x0), h = std::min<int64_t>(64, height - y0);
            for (int64_t y = 0; y < h; ++y)
                differing +=
                    std::memcmp(image.pixelAddress(x0, y0 + y), tile.pixelAddress(0, y), size_t(w) * 3) != 0;
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(HeifWebpTest, TruncatedFilesGiveResultCodes) {
    const std::string heic = dir.file("cut.heic"), webp = dir.file("cut.webp");
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "50", kPortrait, "-o", heic}));
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", kPortrait, "-o", webp}));
    for (const std::string& file : {heic, webp}) {
        std::vector<uint8_t> bytes = iftest::readAll(file);
        for (size_t keep : {size_t(12), size_t(40), bytes.size() / 3, bytes.size() - 100}) {
            iftest::writeAll(file, std::vector<uint8_t>(bytes.begin(), bytes.begin() + keep));
            IMAGE_FILE_DATA record;
            XImage image;
            int32_t code = LoadImageFile(record, image, XString::fromUTF8(file), 1);
            EXPECT_NE(code, kSuccess) << file << " " << keep;
        }
        iftest::writeAll(file, bytes);
    }
    std::vector<uint8_t> bytes = iftest::readAll(heic);
    XImage image;
    EXPECT_NE(decodeHeifBytes(bytes.data(), bytes.size() / 2, image), kSuccess);
    std::vector<uint8_t> w = iftest::readAll(webp);
    w.resize(w.size() / 2);
    EXPECT_EQ(decodeWebpBytes(w.data(), w.size(), image, 1, nullptr, nullptr), kDecodeFailed);
}

// HEIF, WebP and PPM are decoders of the one decoder table: found by their signature, opened from
// the header and decoded in either channel order, reduced where the format can.
TEST_F(HeifWebpTest, DecoderTableReadsHeifWebpAndPpm) {
    const std::string heic = dir.file("t.heic"), webp = dir.file("t.webp"), ppm = dir.file("t.ppm");
    ASSERT_TRUE(iftest::runTool({"heif-enc", "-q", "60", kPortrait, "-o", heic}));
    ASSERT_TRUE(iftest::runTool({"cwebp", "-quiet", "-q", "60", "-metadata", "icc", kPortrait, "-o", webp}));
    {
        std::string header = "P6\n# made by the test\n5 3\n255\n";
        std::vector<uint8_t> bytes(header.begin(), header.end());
        for (int i = 0; i < 5 * 3; ++i)
            bytes.insert(bytes.end(), {uint8_t(10 * i), uint8_t(100), uint8_t(200)});
        iftest::writeAll(ppm, bytes);
    }
    struct Case {
        std::string file;
        XGUID container;
        uint32_t width, height;
        bool reduces;
    };
    for (const Case& c :
         {Case{heic, GUID_ContainerFormatHeif, 512, 512, false},
          Case{webp, GUID_ContainerFormatWebp, 512, 512, true}, Case{ppm, PPM_CONTAINER_ID, 5, 3, false}}) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = iftest::readAll(c.file);
        std::unique_ptr<Codec::Decoder> decoder = Codec::findDecoder(bytes.data(), bytes.size());
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->container(), c.container);
        ASSERT_EQ(decoder->open(bytes.data(), bytes.size()), kSuccess);
        EXPECT_EQ(decoder->info().width, c.width);
        EXPECT_EQ(decoder->info().height, c.height);
        Codec::Frame bgr, rgb;
        ASSERT_EQ(decoder->decode(bgr, true, 1), kSuccess);
        ASSERT_EQ(decoder->decode(rgb, false, 1), kSuccess);
        ASSERT_EQ(bgr.width, c.width);
        ASSERT_EQ(rgb.height, c.height);
        EXPECT_EQ(Codec::layoutIsBGR(bgr.layout), 1);
        EXPECT_EQ(Codec::layoutIsBGR(rgb.layout), 0);
        const size_t sample = Codec::layoutBits(bgr.layout) / 24;
        for (uint32_t y = 0; y < c.height; y += 2)
            for (uint32_t x = 0; x < c.width; x += 3)
                ASSERT_EQ(bgr.row(y)[3 * sample * x], rgb.row(y)[3 * sample * x + 2 * sample])
                    << x << "," << y;
        Codec::Frame reduced;
        ASSERT_EQ(decoder->decode(reduced, true, 8), kSuccess);
        EXPECT_EQ(reduced.width, c.reduces ? c.width / 8 : c.width);
    }
}
