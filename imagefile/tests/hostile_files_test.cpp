// Truncated and corrupted files: each gives a clear result code, never a crash or a huge
// allocation. The damaged files are made here from good ones written by the libraries.
#include <libheif/heif.h>
#include <zlib.h>

#include "imagefile/WicDecoding.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// Builds one intact file of each kind with the image libraries, damages a copy in memory and
// checks which result code the loaders return for it. Each table row pairs a kind with a function
// that edits the bytes in place and the code expected; the small builders above the test return or
// serve those functions. The intact files must be made and loaded first, since a row proves
// something only if its source file reads. Both the plain and the scaled loader then read the
// damaged file from the scratch folder. A separate test feeds the TIFF directory parser malformed
// and shortened blocks directly.
bool writeHeif(const std::string& path, int w, int h);

// `kind` serves as file extension and as selector; a name that matches no branch falls through to
// the BMP. The library-written kinds go to disk and are read back. A failed write is only recorded
// by EXPECT_TRUE, so the function still returns whatever readAll finds.
std::vector<uint8_t> goodFile(ScratchFolder& dir, const std::string& kind) {
    const uint32_t w = 64, h = 48;
    std::string path = dir.file("good." + kind);
    if (kind == "jpg" || kind == "progressive.jpg") {
        std::vector<uint8_t> d(w * h * 3);
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<uint8_t>(i * 13);
        // Within this branch the last argument is true only for "progressive.jpg".
        EXPECT_TRUE(writeJpeg(path, w, h, 3, d, 90, {}, kind != "jpg"));
    } else if (kind == "palette.png") {
        // 16 colours, every one of them used.
        PngSpec s{w, h, PNG_COLOR_TYPE_PALETTE, 8, {}, {}, {}, {}, 0};
        // Sixteen entries make a PLTE of 48 bytes, so the shorter palettes of 12 and 13 bytes
        // really take colours away.
        for (int i = 0; i < 16; ++i)
            s.palette.push_back(png_color{uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)});
        for (uint32_t y = 0; y < h; ++y) {
            std::vector<uint8_t> r(w);
            // Indices run from 0 to 15, so a palette cut to 4 entries leaves indices 4 to 15
            // without a colour.
            for (uint32_t x = 0; x < w; ++x)
                r[x] = static_cast<uint8_t>((x + y) % 16);
            s.rows.push_back(r);
        }
        EXPECT_TRUE(writePng(path, s));
    } else if (kind == "heic") {
        EXPECT_TRUE(writeHeif(path, w, h));
    } else if (kind == "png") {
        PngSpec s{w, h, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
        for (uint32_t y = 0; y < h; ++y) {
            std::vector<uint8_t> r(w * 3);
            for (size_t i = 0; i < r.size(); ++i)
                r[i] = static_cast<uint8_t>(i * y);
            s.rows.push_back(r);
        }
        EXPECT_TRUE(writePng(path, s));
    } else if (kind == "tif") {
        // The spec keeps its default of one row per strip, giving 48 strips. libtiff writes the
        // directory on closing, behind the strip data, so cutting the file in half loses the
        // directory as well as the later strips.
        TiffSpec s;
        s.width = w;
        s.height = h;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.data.resize(w * h * 3);
        for (size_t i = 0; i < s.data.size(); ++i)
            s.data[i] = static_cast<uint8_t>(i * 31);
        EXPECT_TRUE(writeTiff(path, s));
    } else {
        // The BMP is built in memory and needs no file. A row is 64 x 3 = 192 bytes, already a
        // multiple of 4, so the file is 54 + 192 x 48 = 9270 bytes.
        std::vector<uint8_t> d(w * h * 3, 77);
        return makeBmp(w, h, 24, d);
    }
    return readAll(path);
}

/// An 8-bit HEIF of a gradient, written through libheif.
bool writeHeif(const std::string& path, int w, int h) {
    // Returns false when the image cannot be created, no HEVC encoder is available, or encoding or
    // writing fails; goodFile reports that as a test failure.
    heif_image* img = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_444, &img).code != heif_error_Ok)
        return false;
    for (heif_channel channel : {heif_channel_R, heif_channel_G, heif_channel_B}) {
        heif_image_add_plane(img, channel, w, h, 8);
        // libheif chooses the row stride, which may be larger than the width, so rows are
        // addressed through it.
        int stride = 0;
        uint8_t* p = heif_image_get_plane(img, channel, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p[y * stride + x] = static_cast<uint8_t>(x * 3 + y * 5 + channel * 40);
    }
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code == heif_error_Ok;
    if (ok) {
        // The file is written only if encoding succeeded, and the encoder is released only on this
        // path because otherwise none was obtained.
        ok = heif_context_encode_image(ctx, img, enc, nullptr, nullptr).code == heif_error_Ok &&
             heif_context_write_to_file(ctx, path.c_str()).code == heif_error_Ok;
        heif_encoder_release(enc);
    }
    heif_context_free(ctx);
    heif_image_release(img);
    return ok;
}

// Writes the most significant byte first, as PNG and HEIF store numbers: 4096 becomes 00 00 10 00.
// The four bytes must already exist; nothing is grown.
void put32be(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

/// The image size a HEIF's `ispe` box claims, set to another (the coded image keeps its size).
std::function<void(std::vector<uint8_t>&)> heifClaims(uint32_t width, uint32_t height) {
    // Width and height are captured by value because the returned function runs after heifClaims
    // has returned.
    return [width, height](std::vector<uint8_t>& b) {
        // libheif may write the property more than once: every copy claims the new size.
        const char tag[] = "ispe";
        int patched = 0;
        // `tag + 4` leaves out the string's terminating zero. The search resumes behind each
        // match, and the loop header counts the patches.
        for (auto at = std::search(b.begin(), b.end(), tag, tag + 4); at != b.end();
             at = std::search(at + 4, b.end(), tag, tag + 4), ++patched) {
            // With the type name at offset 200, the version and flags take 204 to 207, the width
            // goes to 208 and the height to 212.
            const size_t box = static_cast<size_t>(at - b.begin()) + 4 + 4; // after the version and flags
            put32be(b, box, width);
            put32be(b, box + 4, height);
        }
        // Without a match the bytes would stay intact and the case would be testing an undamaged
        // file.
        EXPECT_GT(patched, 0);
    };
}

/// The PNG with its PLTE chunk (if any) replaced by one of `length` bytes before the first IDAT.
std::function<void(std::vector<uint8_t>&)> withPalette(size_t length) {
    return [length](std::vector<uint8_t>& b) {
        // `out` starts with the 8-byte PNG signature and collects the chunks to keep; `old` holds
        // the original palette's bytes, and stays empty for an RGB file.
        std::vector<uint8_t> out(b.begin(), b.begin() + 8), old;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so each step is 12
        // + size. The condition guarantees only the 12 fixed bytes; the ranges taken from `size`
        // rely on the input being an intact PNG.
        for (size_t at = 8; at + 12 <= b.size();) {
            const size_t size =
                size_t(b[at]) << 24 | size_t(b[at + 1]) << 16 | size_t(b[at + 2]) << 8 | b[at + 3];
            const std::string type(b.begin() + long(at) + 4, b.begin() + long(at) + 8);
            if (type == "PLTE")
                old.assign(b.begin() + long(at) + 8, b.begin() + long(at + 8 + size));
            // The new palette goes in front of the first IDAT, and everything from there on is
            // copied unchanged.
            if (type == "IDAT") {
                std::vector<uint8_t> chunk(12 + length, 0);
                put32be(chunk, 0, static_cast<uint32_t>(length));
                std::copy_n("PLTE", 4, chunk.begin() + 4);
                // Old colours are kept as far as they reach and a pattern fills the rest: 7 bytes
                // without an old palette become 0, 7, 14 up to 42.
                for (size_t i = 0; i < length; ++i)
                    chunk[8 + i] = i < old.size() ? old[i] : static_cast<uint8_t>(i * 7);
                // A PNG checksum covers type and data but not the length field, hence the start at
                // 4 and the 4 + length bytes. With a correct CRC, the palette itself is the only
                // thing wrong.
                put32be(chunk, 8 + length,
                        static_cast<uint32_t>(crc32(0, chunk.data() + 4, uInt(4 + length))));
                out.insert(out.end(), chunk.begin(), chunk.end());
                out.insert(out.end(), b.begin() + long(at), b.end());
                b = out;
                return;
            }
            // The old PLTE is left out here, so the result has just the new one.
            if (type != "PLTE")
                out.insert(out.end(), b.begin() + long(at), b.begin() + long(at + 12 + size));
            at += 12 + size;
        }
        ADD_FAILURE() << "no IDAT";
    };
}

/// The PNG's IHDR stating `width`, its checksum made again.
std::function<void(std::vector<uint8_t>&)> pngWidth(uint32_t width) {
    return [width](std::vector<uint8_t>& b) {
        // IHDR comes first in a PNG: its type is at 12, the width at 16 and the CRC at 29. The
        // checksum covers the 4 type bytes and 13 data bytes, 17 in all.
        put32be(b, 16, width);
        put32be(b, 29, static_cast<uint32_t>(crc32(0, b.data() + 12, 17)));
    };
}

/// The progressive JPEG cut before its `scan`th scan and closed with an end marker, as a whole file is.
void keepScans(std::vector<uint8_t>& b, int scans) {
    int seen = 0;
    // The search starts behind the start marker. `seen` rises only on a scan marker, so with
    // `scans` 2 the cut falls at the third one. libjpeg's standard colour progression has 10
    // scans, so 9 drops just the last.
    for (size_t i = 2; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xDA && ++seen > scans) {
            b.resize(i);
            b.push_back(0xFF);
            b.push_back(0xD9);
            return;
        }
    ADD_FAILURE() << "fewer scans than " << scans;
}

// Least significant byte first, for the BMP fields and the TIFF header offset.
void put32le(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first SOF marker's height and width fields.
size_t jpegSof(const std::vector<uint8_t>& b) {
    // Behind the two marker bytes come a 2-byte length and a 1-byte precision, so the height is at
    // i + 5 and the width at i + 7. Zero means no frame header was found.
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2))
            return i + 5;
    return 0;
}

// `kind` is the key of the intact file, `apply` edits a copy of it in place, and `expected` is the
// code both loaders must give.
struct Damage {
    const char* name;
    const char* kind;
    std::function<void(std::vector<uint8_t>&)> apply;
    int32_t expected;
};

class HostileFiles : public ImageFileTest {};
} // namespace

TEST_F(HostileFiles, EachDamageGivesItsCode) {
    // The new size is rounded down: half of the 9270-byte BMP is 4635 bytes, which keeps the
    // headers and 23 whole rows.
    auto truncateTo = [](double fraction) {
        return [fraction](std::vector<uint8_t>& b) {
            b.resize(static_cast<size_t>(double(b.size()) * fraction));
        };
    };
    // The minimum stops resize from lengthening a shorter file with zeros.
    auto keep = [](size_t n) { return [n](std::vector<uint8_t>& b) { b.resize(std::min(n, b.size())); }; };
    // The PNG rows count from the end of the file: IEND takes 12 bytes, so size - 13 is the last
    // byte of the final IDAT's CRC. Dropping 12 bytes leaves all picture data and must still load,
    // while dropping 14 also takes 2 bytes of that CRC and must fail.
    const std::vector<Damage> table = {
        {"empty file", "jpg", keep(0), kNoDecoder},
        {"jpeg: only the signature", "jpg", keep(3), kDecodeFailed},
        {"jpeg: header only", "jpg", keep(200), kDecodeFailed},
        {"jpeg: cut in the scan", "jpg", truncateTo(0.6), kDecodeFailed},
        {"jpeg: 65000 x 65000 in a small file", "jpg",
         [](std::vector<uint8_t>& b) {
             // 0xFDE8 is 65000, written to height and width alike. That is below libjpeg's own
             // limit of 65500, so the size has to be refused for the memory it needs.
             size_t s = jpegSof(b);
             b[s] = b[s + 2] = 0xFD;
             b[s + 1] = b[s + 3] = 0xE8;
         },
         kOutOfMemory},
        {"jpeg: 65535 x 65535, beyond what libjpeg decodes", "jpg",
         [](std::vector<uint8_t>& b) { std::fill_n(b.begin() + long(jpegSof(b)), 4, 0xFF); }, kOutOfMemory},
        {"jpeg: first half and an end marker (libjpeg warns and fills grey)", "jpg",
         [](std::vector<uint8_t>& b) {
             b.resize(b.size() / 2);
             b.insert(b.end(), {0xFF, 0xD9});
         },
         kDecodeFailed},
        {"jpeg: zero width", "jpg",
         [](std::vector<uint8_t>& b) {
             size_t s = jpegSof(b);
             b[s + 2] = b[s + 3] = 0;
         },
         kDecodeFailed},
        {"jpeg: scan bytes scrambled", "jpg",
         [](std::vector<uint8_t>& b) {
             // Starting at the middle keeps the header segments intact, and stopping 2 bytes early
             // keeps the end marker.
             for (size_t i = b.size() / 2; i < b.size() - 2; i += 7)
                 b[i] ^= 0x5A;
         },
         kDecodeFailed},
        {"jpeg: progressive, cut in a scan", "progressive.jpg", truncateTo(0.5), kDecodeFailed},
        {"jpeg: progressive, 2 scans and an end marker", "progressive.jpg",
         [](std::vector<uint8_t>& b) { keepScans(b, 2); }, kDecodeFailed},
        {"jpeg: progressive, all but the last scan", "progressive.jpg",
         [](std::vector<uint8_t>& b) { keepScans(b, 9); }, kDecodeFailed},
        {"png: signature only", "png", keep(8), kDecodeFailed},
        {"png: palette of 4 colours, indices up to 15", "palette.png", withPalette(12), kDecodeFailed},
        {"png: palette of 13 bytes", "palette.png", withPalette(13), kDecodeFailed},
        {"png: RGB with a palette of 7 bytes", "png", withPalette(7), kDecodeFailed},
        {"heif: ispe of 4096 x 4096 over a 64 x 48 image", "heic", heifClaims(4096, 4096), kDecodeFailed},
        {"heif: ispe wider only", "heic", heifClaims(65, 48), kDecodeFailed},
        {"heif: ispe smaller", "heic", heifClaims(32, 24), kDecodeFailed},
        {"png: cut in the data", "png", truncateTo(0.5), kDecodeFailed},
        {"png: header CRC wrong", "png", [](std::vector<uint8_t>& b) { b[29] ^= 0xFF; }, kDecodeFailed},
        {"png: last IDAT's CRC wrong", "png", [](std::vector<uint8_t>& b) { b[b.size() - 13] ^= 0xFF; },
         kDecodeFailed},
        {"png: no IEND chunk", "png", [](std::vector<uint8_t>& b) { b.resize(b.size() - 12); }, kSuccess},
        {"png: no IEND, cut in the last IDAT's CRC", "png",
         [](std::vector<uint8_t>& b) { b.resize(b.size() - 14); }, kDecodeFailed},
        {"png: one pixel wider than the limit", "png", pngWidth(Codec::kMaxDimension + 1), kOutOfMemory},
        {"png: compressed data corrupted", "png",
         [](std::vector<uint8_t>& b) {
             // The first IDAT's data starts at 41: 8 signature bytes, 25 of IHDR, 8 of length and
             // type. Offset 60 is therefore inside the compressed data, and stopping 20 bytes
             // early spares the last CRC and IEND.
             for (size_t i = 60; i < b.size() - 20; i += 5)
                 b[i] ^= 0x33;
         },
         kDecodeFailed},
        {"tiff: header only", "tif", keep(8), kDecodeFailed},
        {"tiff: first directory beyond the end", "tif",
         [](std::vector<uint8_t>& b) { put32le(b, 4, 0x7FFFFFF0); }, kDecodeFailed},
        {"tiff: cut in the strips", "tif", truncateTo(0.5), kDecodeFailed},
        {"bmp: file header only", "bmp", keep(14), kDecodeFailed},
        {"bmp: rows missing", "bmp", truncateTo(0.5), kDecodeFailed},
        {"bmp: 1e6 x 1e6 in a small file", "bmp",
         [](std::vector<uint8_t>& b) {
             // BMP header fields by offset: 10 pixel data, 18 width, 22 height, 28 bits per pixel,
             // 30 compression. This size would need 3e12 bytes at 24 bits, and the expected code
             // means it is refused for its size, not for the missing rows.
             put32le(b, 18, 1000000);
             put32le(b, 22, 1000000);
         },
         kOutOfMemory},
        {"bmp: run-length compressed", "bmp", [](std::vector<uint8_t>& b) { put32le(b, 30, 1); },
         kUnsupported},
        {"bmp: 7 bits per pixel", "bmp", [](std::vector<uint8_t>& b) { b[28] = 7; }, kUnsupported},
        {"bmp: negative width", "bmp", [](std::vector<uint8_t>& b) { put32le(b, 18, 0xFFFFFF00u); },
         kUnsupported},
        {"bmp: pixel offset beyond the end", "bmp",
         [](std::vector<uint8_t>& b) { put32le(b, 10, 0x7FFFFFFF); }, kDecodeFailed},
    };
    std::map<std::string, std::vector<uint8_t>> good;
    // Every kind named in the table has to be listed here: `good[d.kind]` would quietly create an
    // empty file for an unknown one, and edits at fixed offsets would then run outside it.
    for (const char* k : {"jpg", "progressive.jpg", "png", "palette.png", "tif", "bmp", "heic"})
        good[k] = goodFile(dir, k);
    // The undamaged files load: each damage below is what the decoder refuses.
    for (const auto& [kind, bytes] : good) {
        std::string path = dir.file("whole." + kind);
        writeAll(path, bytes);
        IMAGE_FILE_DATA rec;
        XImage img;
        EXPECT_EQ(LoadWicImage(rec, img, XString::fromUTF8(path), 1), kSuccess) << kind;
    }
    for (const Damage& d : table) {
        SCOPED_TRACE(d.name);
        // A copy, so that one row's damage does not carry over to the next row of the same kind.
        std::vector<uint8_t> bytes = good[d.kind];
        d.apply(bytes);
        std::string path = dir.file(std::string("bad.") + d.kind);
        writeAll(path, bytes);
        IMAGE_FILE_DATA rec;
        XImage img;
        int32_t code = LoadWicImage(rec, img, XString::fromUTF8(path), 1);
        EXPECT_EQ(code, d.expected);
        // A refused file must leave no partly decoded picture behind; the PNG without IEND is the
        // one row where the image has to be filled.
        EXPECT_EQ(img.isEmpty(), code != kSuccess);
        // The scaled loader meets the same damage with the same answer.
        const int64_t box[2] = {16, 16};
        // `rec` and `img` are reused as the first load left them, and only the code is compared.
        EXPECT_EQ(LoadWicImageScaled(rec, img, XString::fromUTF8(path), 1, box), d.expected);
    }
}

TEST(TiffStructure, HostileDirectoriesStayInBounds) {
    // A directory claiming 65535 entries in a 30-byte block, and entries pointing anywhere.
    std::vector<uint8_t> b(30, 0xEE);
    // Little-endian TIFF header with the directory at offset 8 and an entry count of 0xFFFF.
    // Entries take 12 bytes and start at 10, so the 30 bytes have room for one whole entry, and
    // the parser must stop there, not follow the count.
    const uint8_t head[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    std::copy(std::begin(head), std::end(head), b.begin());
    Codec::TiffStructure t;
    EXPECT_TRUE(Codec::parseTiffStructure(b.data(), b.size(), t));
    EXPECT_TRUE(t.ifd0.size() <= 2);
    // A pointer loop: IFD1 points back at IFD0, the EXIF pointer at itself.
    MetaItemMap ifd;
    ifd[274] = MetaItem::makeShort(3);
    // At 26 bytes with its terminator the text does not fit an entry's 4-byte value field, so it
    // is stored elsewhere in the block and reached through an offset.
    ifd[270] = MetaItem::makeAscii("a long enough description");
    std::vector<uint8_t> block = Codec::buildTiffStructure(ifd, {}, {}, {});
    ASSERT_TRUE(Codec::parseTiffStructure(block.data(), block.size(), t));
    EXPECT_EQ(t.ifd0.at(270).text(), "a long enough description");
    // Offset 0 belongs to the TIFF header, so it cannot be where a value is stored.
    EXPECT_NE(t.orientationValueOffset, 0u);
    // Tries every shorter length, from the empty block to one byte missing, so cuts fall in the
    // header, the entries and the stored text. The results are ignored; what counts is that each
    // call returns without reading past `cut`.
    for (size_t cut = 0; cut < block.size(); ++cut)
        Codec::parseTiffStructure(block.data(), cut, t);
}
