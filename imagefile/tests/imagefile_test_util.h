#pragma once
// Test helpers: a scratch folder, and files written directly with libpng,
// libtiff and libjpeg (plus hand-built BMP bytes) so every decoder case is
// made by the tests themselves; and the witness that counts libjpeg's warnings
// of damaged data.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/model/XImage.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"

namespace iftest {

/// A fresh folder under the system temp folder, removed (with its contents) at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/lumiderma-if-XXXXXX";
        char* made = mkdtemp(pattern);
        path = made ? made : "";
    }
    ~ScratchFolder() {
        if (!path.empty())
            deleteDirectoryTree(XString::fromUTF8(path), true);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    XString xfile(const std::string& name) const { return XString::fromUTF8(file(name)); }
    std::string path;
};

/// Fixture with a scratch folder that is also the module's temp folder.
class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::u16string t(XString::fromUTF8(dir.path).view());
        ImageFile::Init("Lumiderma test", t.c_str(), nullptr, false);
    }
    ScratchFolder dir;
};

// A picture with detail in every channel, so compression has something to lose.
inline XImage makePicture(int64_t w, int64_t h, bool wide) {
    XImage img(__XSizeI{w, h}, wide ? XPixelFormats::BGR16 : XPixelFormats::BGR8);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint32_t v[3] = {uint32_t((x * 7 + y * 3) % 256), uint32_t((x * x + y) % 256),
                             uint32_t((x ^ y) * 5 % 256)};
            uint8_t* p = img.pixelAddress(x, y);
            for (int c = 0; c < 3; ++c) {
                if (wide)
                    reinterpret_cast<uint16_t*>(p)[c] = static_cast<uint16_t>(v[c] * 257 + (x + c) % 251);
                else
                    p[c] = static_cast<uint8_t>(v[c]);
            }
        }
    return img;
}

inline std::vector<uint8_t> readAll(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return out;
}
inline void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/// PNG of the given colour type and depth; `rows` holds the packed rows as libpng expects them
/// (16-bit samples big-endian).
struct PngSpec {
    uint32_t width = 4, height = 3;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;
    std::vector<uint8_t> icc;
    uint32_t pixelsPerMetre = 0;
    bool anyIndex = false; ///< write palette indices beyond the palette as given (a damaged file)
};
inline bool writePng(const std::string& path, const PngSpec& s) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    if (s.anyIndex)
        png_set_check_for_invalid_index(png, -1);
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty())
        png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()), nullptr);
    if (!s.icc.empty())
        png_set_iCCP(png, info, "icc", 0, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
    if (s.pixelsPerMetre)
        png_set_pHYs(png, info, s.pixelsPerMetre, s.pixelsPerMetre, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (const auto& r : s.rows)
        png_write_row(png, r.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}

/// TIFF in strips of `rowsPerStrip` rows (one by default); `data` holds the packed rows in the file's own
/// layout (host order).
struct TiffSpec {
    uint32_t width = 4, height = 3;
    uint16_t samples = 3, bits = 8;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t orientation = 1;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t extraSample = 0xFFFF; ///< EXTRASAMPLE_* for the 4th (or 2nd grey) sample
    bool predictor = false;        ///< horizontal differencing (LZW, ZIP)
    uint32_t rowsPerStrip = 1;
    bool tiled = false;
    std::vector<uint8_t> data;
    std::vector<uint16_t> colourMap; ///< r, g, b tables of 2^bits entries each
    std::vector<uint8_t> icc;
};
inline bool writeTiff(const std::string& path, const TiffSpec& s) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    if (s.predictor)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (s.extraSample != 0xFFFF) {
        uint16_t e = s.extraSample;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &e);
    }
    if (!s.colourMap.empty()) {
        size_t n = size_t(1) << s.bits;
        TIFFSetField(t, TIFFTAG_COLORMAP, s.colourMap.data(), s.colourMap.data() + n,
                     s.colourMap.data() + 2 * n);
    }
    if (!s.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.icc.size()), s.icc.data());
    size_t row = (size_t(s.width) * s.samples * s.bits + 7) / 8;
    bool ok = true;
    if (s.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        size_t bpp = size_t(s.samples) * s.bits / 8;
        std::vector<uint8_t> tile(16 * 16 * bpp);
        for (uint32_t ty = 0; ty < s.height; ty += 16)
            for (uint32_t tx = 0; tx < s.width; tx += 16) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < 16 && ty + y < s.height; ++y)
                    for (uint32_t x = 0; x < 16 && tx + x < s.width; ++x)
                        memcpy(&tile[(y * 16 + x) * bpp], &s.data[(ty + y) * row + (tx + x) * bpp], bpp);
                ok = ok && TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        for (uint32_t y = 0; y < s.height; ++y)
            ok = ok && TIFFWriteScanline(t, const_cast<uint8_t*>(&s.data[y * row]), y, 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

/// JPEG of 1, 3 or 4 components (CMYK written with the Adobe marker, inverted as usual);
/// `exif` (the TIFF structure, without the "Exif" header) goes into APP1 when given.
inline bool writeJpeg(const std::string& path, uint32_t w, uint32_t h, int components,
                      const std::vector<uint8_t>& data, int quality = 90,
                      const std::vector<uint8_t>& exif = {}, bool progressive = false) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    if (components == 4)
        jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    // Full-resolution chroma, so the decode table can compare pixels closely.
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    if (!exif.empty()) {
        std::vector<uint8_t> m(6 + exif.size(), 0);
        memcpy(m.data(), "Exif", 4);
        memcpy(m.data() + 6, exif.data(), exif.size());
        jpeg_write_marker(&c, JPEG_APP0 + 1, m.data(), static_cast<unsigned>(m.size()));
    }
    size_t row = size_t(w) * components;
    while (c.next_scanline < h) {
        JSAMPROW r = const_cast<uint8_t*>(&data[c.next_scanline * row]);
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
    return true;
}

/// A BMP file: 40-byte header, the palette (B,G,R,0 entries), rows bottom first padded to 4 bytes.
inline std::vector<uint8_t> makeBmp(int32_t w, int32_t h, uint16_t bpp,
                                    const std::vector<uint8_t>& packedRows,
                                    const std::vector<uint32_t>& palette = {}, uint32_t compression = 0,
                                    const std::vector<uint32_t>& masks = {}) {
    auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    uint32_t absH = static_cast<uint32_t>(h < 0 ? -h : h);
    size_t stride = (size_t(w) * bpp + 31) / 32 * 4, srcRow = (size_t(w) * bpp + 7) / 8;
    size_t offset = 14 + 40 + masks.size() * 4 + palette.size() * 4;
    std::vector<uint8_t> b(offset + stride * absH, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(b.size()));
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(w));
    put32(b, 22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    put32(b, 30, compression);
    put32(b, 38, 3780); // 96 dpi
    put32(b, 42, 3780);
    put32(b, 46, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < masks.size(); ++i)
        put32(b, 54 + 4 * i, masks[i]);
    for (size_t i = 0; i < palette.size(); ++i)
        put32(b, 54 + masks.size() * 4 + 4 * i, palette[i]);
    for (uint32_t y = 0; y < absH; ++y) {
        uint32_t fileRow = h < 0 ? y : absH - 1 - y;
        memcpy(&b[offset + fileRow * stride], &packedRows[y * srcRow], srcRow);
    }
    return b;
}

// ---- the witness: does libjpeg say the data is damaged? ----

/// Whether a warning of libjpeg's says the data is damaged or cut short.
inline bool damageText(const char* text) {
    const std::string t = text;
    return (t.rfind("Corrupt JPEG data", 0) == 0 && t.find("ICC") == std::string::npos) ||
           t.rfind("Premature end of JPEG file", 0) == 0;
}

struct DamageListener {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings = 0;
};

/// How many warnings of damage libjpeg gives decoding the JPEG (up to a fatal error, which every reader
/// refuses: the count until then), its bytes read from a file (a stream over them) or handed to it whole,
/// where libjpeg-turbo's Huffman decoder says nothing of a bad code. Frames beyond 64 MP are not decoded.
inline int jpegDamageWarnings(const std::vector<uint8_t>& jpeg, bool fromFile = true) {
    jpeg_decompress_struct c{};
    DamageListener l;
    c.err = jpeg_std_error(&l.pub);
    l.pub.emit_message = [](j_common_ptr info, int level) {
        char text[JMSG_LENGTH_MAX];
        (*info->err->format_message)(info, text);
        if (level < 0 && damageText(text))
            ++reinterpret_cast<DamageListener*>(info->err)->warnings;
    };
    l.pub.error_exit = [](j_common_ptr info) {
        longjmp(reinterpret_cast<DamageListener*>(info->err)->jump, 1);
    };
    FILE* stream = fromFile ? fmemopen(const_cast<uint8_t*>(jpeg.data()), jpeg.size(), "rb") : nullptr;
    if (fromFile && !stream)
        return 0;
    jpeg_create_decompress(&c);
    std::vector<uint8_t> row; // out here: a jump out of the library must not skip a destructor
    if (!setjmp(l.jump)) {
        if (stream)
            jpeg_stdio_src(&c, stream);
        else
            jpeg_mem_src(&c, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        if (jpeg_read_header(&c, TRUE) == JPEG_HEADER_OK &&
            uint64_t(c.image_width) * c.image_height < (1u << 26)) {
            c.out_color_space = JCS_RGB;
            jpeg_start_decompress(&c);
            row.resize(size_t(c.output_width) * size_t(c.output_components));
            for (JSAMPROW p = row.data(); c.output_scanline < c.output_height;)
                jpeg_read_scanlines(&c, &p, 1);
            jpeg_finish_decompress(&c);
        }
    }
    jpeg_destroy_decompress(&c);
    if (stream)
        fclose(stream);
    return l.warnings;
}

/// Where the entropy-coded data of the JPEG's first scan starts (0 when there is none).
inline size_t scanData(const std::vector<uint8_t>& b) {
    for (size_t i = 2; i + 4 < b.size();) {
        if (b[i] != 0xFF)
            return 0;
        const size_t length = size_t(b[i + 2]) << 8 | b[i + 3];
        if (b[i + 1] == 0xDA)
            return i + 2 + length;
        i += 2 + length;
    }
    return 0;
}

/// The JPEG with one bit flipped in its entropy-coded data where libjpeg warns of a bad Huffman
/// code reading the bytes from a file and says nothing reading them whole from memory (empty when no
/// flip of the ones tried is such).
inline std::vector<uint8_t> silentFlip(const std::vector<uint8_t>& jpeg) {
    const size_t start = scanData(jpeg);
    for (size_t at = start; start && at + 2 < jpeg.size(); at += 97) {
        std::vector<uint8_t> b = jpeg;
        b[at] ^= 0x04;
        if (jpegDamageWarnings(b, false) == 0 && jpegDamageWarnings(b) > 0)
            return b;
    }
    return {};
}

} // namespace iftest
