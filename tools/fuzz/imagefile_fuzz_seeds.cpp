// Writes one small file per format into the folder given, as the fuzzer's starting corpus.
#include <tiffio.h>
#include <webp/encode.h>

#include <cstdio>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE.
#include <jpeglib.h>

#include "imagefile/codec/Codec.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile/tests/raw_test_files.h"

using namespace ImageFile;

namespace {
/// A JPEG-compressed TIFF as libtiff writes one (YCbCr 2 x 2, the tables apart from the strips, two
/// strips): the TIFF reader's road into libjpeg, which the other seeds do not take.
bool writeJpegTiff(const std::string& path, const XImage& image) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    const auto width = static_cast<uint32_t>(image.width()), height = static_cast<uint32_t>(image.height());
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    bool ok = true;
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; ok && y < height; ++y) {
        const uint8_t* bgr = image.pixelAddress(0, y);
        for (size_t x = 0; x < width; ++x)
            for (size_t c = 0; c < 3; ++c)
                row[x * 3 + c] = bgr[x * 3 + 2 - c];
        ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok;
}
/// A progressive grey JPEG of one coefficient a scan, each sent 4 bits short and refined bit by bit (320
/// scans, beyond the reader's limit): the road of the scan limits, which libjpeg's own progression does
/// not take.
bool writeManyScanJpeg(const std::string& path) {
    std::vector<jpeg_scan_info> scans;
    for (int k = 0; k < 64; ++k)
        for (int bit = 4; bit >= 0; --bit) {
            jpeg_scan_info s{};
            s.comps_in_scan = 1;
            s.Ss = s.Se = k;
            s.Ah = bit == 4 ? 0 : bit + 1;
            s.Al = bit;
            scans.push_back(s);
        }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 24;
    c.image_height = 16;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(24);
    for (JDIMENSION y = 0; y < 16; ++y) {
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = static_cast<uint8_t>(x * 9 + y * 5);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return fclose(f) == 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    XImage image(__XSizeI{21, 13}, XPixelFormats::BGR8);
    XImage wide(__XSizeI{9, 7}, XPixelFormats::BGR16);
    for (int64_t y = 0; y < 13; ++y)
        for (int64_t x = 0; x < 21 * 3; ++x)
            image.pixelAddress(0, y)[x] = static_cast<uint8_t>(x * 11 + y * 29);
    for (int64_t y = 0; y < 7; ++y)
        for (int64_t x = 0; x < 9 * 6; ++x)
            wide.pixelAddress(0, y)[x] = static_cast<uint8_t>(x * 7 + y);
    MetaItemMap ifd;
    ifd[274] = MetaItem::makeShort(6);
    Codec::EncodeOptions o;
    o.exifBlock = Codec::buildTiffStructure(ifd, {}, {}, {});
    int failures = 0;
    struct Seed {
        const char* name;
        XGUID container;
        int compression;
        const XImage* image;
    } seeds[] = {
        {"seed.jpg", GUID_ContainerFormatJpeg, 0, &image},  {"seed.png", GUID_ContainerFormatPng, 0, &image},
        {"seed16.png", GUID_ContainerFormatPng, 0, &wide},  {"seed.tif", GUID_ContainerFormatTiff, 1, &image},
        {"seed16.tif", GUID_ContainerFormatTiff, 2, &wide}, {"seed.bmp", GUID_ContainerFormatBmp, 0, &image}};
    for (const Seed& s : seeds) {
        o.container = s.container;
        o.tiffCompression = s.compression;
        failures += Codec::encodeImage(*s.image, o, folder + "/" + s.name) != kSuccess;
    }
    XImage tall(__XSizeI{21, 29}, XPixelFormats::BGR8);
    for (int64_t y = 0; y < 29; ++y)
        for (int64_t x = 0; x < 21 * 3; ++x)
            tall.pixelAddress(0, y)[x] = static_cast<uint8_t>(x * 13 + y * 17);
    failures += !writeJpegTiff(folder + "/seedjpeg.tif", tall);
    failures += !writeManyScanJpeg(folder + "/seedscans.jpg");
    // PPM and WebP seeds for the readers beside the codec layer.
    if (FILE* f = fopen((folder + "/seed.ppm").c_str(), "wb")) {
        fprintf(f, "P6\n# seed\n21 13\n255\n");
        for (int64_t y = 0; y < 13; ++y)
            fwrite(image.pixelAddress(0, y), 1, 21 * 3, f);
        fclose(f);
    } else {
        ++failures;
    }
    uint8_t* webp = nullptr;
    size_t webpSize = WebPEncodeBGR(image.pixels(), 21, 13, static_cast<int>(image.stride()), 80.0f, &webp);
    if (webpSize) {
        if (FILE* f = fopen((folder + "/seed.webp").c_str(), "wb")) {
            fwrite(webp, 1, webpSize, f);
            fclose(f);
        }
    }
    WebPFree(webp);
    failures += webpSize == 0;
    // A lossless JPEG stream as a DNG's tile holds one (two components, restart markers): the walk of
    // the camera files' raw data.
    std::vector<uint16_t> mosaic(16 * 8);
    for (size_t i = 0; i < mosaic.size(); ++i)
        mosaic[i] = static_cast<uint16_t>(500 + i * 97 % 9000);
    const std::vector<uint8_t> lossless = iftest::losslessJpeg(mosaic.data(), 16, 16, 8, 2, 2);
    if (FILE* f = fopen((folder + "/seed.ljpg").c_str(), "wb")) {
        failures += fwrite(lossless.data(), 1, lossless.size(), f) != lossless.size();
        fclose(f);
    } else {
        ++failures;
    }
    return failures ? 1 : 0;
}
