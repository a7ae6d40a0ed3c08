// The decode table: every format and sample layout the libraries give, loaded into the system's
// 3- or 4-channel image, checked pixel by pixel against what was written.
#include <functional>

#include "imagefile/WicDecoding.h"
#include "imagefile_test_util.h"

using namespace ImageFile;
using namespace iftest;

namespace {
// With 19 pixels, a 24-bit BMP row holds 57 bytes and is padded to 60, a 4-bit row ends in half a
// byte, and a 1-bit row fills 3 bytes with 5 bits left over. The sample functions below are tuned
// to this size, so a larger W or H can make them wrap.
constexpr uint32_t W = 19, H = 5; // odd sizes exercise row padding and sub-byte packing

// Red changes only with x and green only with y, so a swapped channel or a mirrored or shifted row
// shows up as a wrong value. Red runs from 10 to 226 over the 19 columns.
uint8_t R8(uint32_t x, uint32_t) {
    return static_cast<uint8_t>(10 + x * 12);
}
uint8_t G8(uint32_t, uint32_t y) {
    return static_cast<uint8_t>(20 + y * 50);
}
// Depends on both coordinates and falls as x grows, the opposite of red. It stays between 84 and
// 250 for the image size in use.
uint8_t B8(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(250 - x * 9 - y);
}
// Multiplying by 257 puts the 8-bit value into both bytes, and the added x + 1 makes the low byte
// differ from the high one. At x = 3 that is 46 * 257 + 4 = 11826, bytes 46 and 50, so swapped
// bytes or a trip through 8 bits would be noticed.
uint16_t R16(uint32_t x, uint32_t y) {
    return static_cast<uint16_t>(R8(x, y) * 257 + x + 1);
}
uint16_t G16(uint32_t x, uint32_t y) {
    return static_cast<uint16_t>(G8(x, y) * 257 + y + 3);
}
uint16_t B16(uint32_t x, uint32_t y) {
    return static_cast<uint16_t>(B8(x, y) * 257 + 7);
}
// Opaque only at (0, 0) and down to 153 at (18, 4). A decoder that drops alpha, or multiplies the
// colours by it, therefore gives different pixels.
uint8_t A8(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(255 - x * 5 - y * 3);
}
// Reaches 262 at (18, 4), the one pixel where the cast wraps, to 6. Writers and expectations both
// call this function, so they agree there too.
uint8_t Grey8(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(x * 13 + y * 7);
}

// PNG stores 16-bit samples with the high byte first, whatever the host, so the bytes are split by
// shifting instead of copied from memory.
void put16be(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
// Appends the bytes of x just as they lie in memory. The 16-bit and float TIFF samples go to
// writeTiff in this host order, unlike the PNG rows.
template <typename T> void putHost(std::vector<uint8_t>& v, T x) {
    uint8_t b[sizeof(T)];
    memcpy(b, &x, sizeof(T));
    for (uint8_t byte : b)
        v.push_back(byte);
}

// Expected B,G,R(,A) samples of pixel (x, y) of the loaded image.
using Expect = std::function<std::vector<int>(uint32_t, uint32_t)>;

// One row of the table. write creates the file at the path it is given, and channels and bytes are
// the layout the loaded image must have. expect must return at least as many values as channels,
// because the comparison indexes it by channel.
struct Case {
    const char* name;
    // Many cases share a name within one directory, so each write has to replace the file left by
    // the case before.
    const char* fileName;
    std::function<void(const std::string&)> write;
    uint32_t channels;
    uint32_t bytes;
    Expect expect;
    // Largest allowed difference per sample. Lossless cases leave it out and must match exactly;
    // the JPEG cases set it.
    int tolerance = 0;
};

Expect rgb8() {
    return [](uint32_t x, uint32_t y) { return std::vector<int>{B8(x, y), G8(x, y), R8(x, y)}; };
}
Expect rgba8() {
    return [](uint32_t x, uint32_t y) { return std::vector<int>{B8(x, y), G8(x, y), R8(x, y), A8(x, y)}; };
}
Expect rgb16() {
    return [](uint32_t x, uint32_t y) { return std::vector<int>{B16(x, y), G16(x, y), R16(x, y)}; };
}
// Grey files load with three equal channels. The round brackets matter: braces would build a
// two-element vector holding 3 and the grey value.
Expect grey8() {
    return [](uint32_t x, uint32_t y) { return std::vector<int>(3, Grey8(x, y)); };
}

// Red and green steps of 15 wrap from entry 18 on (270 becomes 14), and blue steps of 7 from entry
// 37. paletteExpect repeats the same formulas with the same casts, so change both together.
std::vector<png_color> testPalette(int n) {
    std::vector<png_color> p;
    for (int i = 0; i < n; ++i)
        p.push_back(png_color{static_cast<uint8_t>(i * 15), static_cast<uint8_t>(255 - i * 15),
                              static_cast<uint8_t>(i * 7)});
    return p;
}
// Each row starts two indices after the one above. x + 2y is at most 26 here, so a large palette
// is used only up to entry 26. With n = 2 the row term vanishes and all rows are alike.
uint32_t paletteIndex(uint32_t x, uint32_t y, int n) {
    return (x + 2 * y) % static_cast<uint32_t>(n);
}
// Expects four channels even without palette alpha, in which case the fourth is 255. With alpha it
// follows 255 - 10i, which is not cast and so needs i to stay at 25 or below; the one alpha case
// uses 16 entries.
Expect paletteExpect(int n, bool alpha) {
    return [n, alpha](uint32_t x, uint32_t y) {
        uint32_t i = paletteIndex(x, y, n);
        return std::vector<int>{uint8_t(i * 7), uint8_t(255 - i * 15), uint8_t(i * 15),
                                alpha ? int(255 - i * 10) : 255};
    };
}
// Packs one index per pixel, leftmost pixel in the highest bits, with each row starting on a new
// byte. bits must be 1, 2, 4 or 8, and n at most 2 to the power of bits, or an index would spill
// into its neighbour. No padding beyond the byte is added, so the result can serve PNG, TIFF and
// BMP alike.
std::vector<uint8_t> packIndices(int bits, int n) {
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < H; ++y) {
        // Rounds up to whole bytes: 3 for 1 bit, 5 for 2 bits, 10 for 4 bits and 19 for 8 bits.
        // The zero fill is needed because the pixels are ORed in and the spare bits at the end
        // stay clear.
        std::vector<uint8_t> row((W * bits + 7) / 8, 0);
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t v = paletteIndex(x, y, n);
            int per = 8 / bits;
            // At 4 bits there are two pixels to a byte: x = 0 shifts by 4 into the high half and x
            // = 1 shifts by 0 into the low half.
            row[x / per] |= static_cast<uint8_t>(v << (8 - bits * (x % per + 1)));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}
// Cuts a packed buffer into the row-by-row form that PngSpec takes. The row length is the size
// divided by H, so the buffer must hold exactly H rows of equal length.
std::vector<std::vector<uint8_t>> splitRows(const std::vector<uint8_t>& packed) {
    std::vector<std::vector<uint8_t>> rows;
    size_t r = packed.size() / H;
    for (uint32_t y = 0; y < H; ++y)
        rows.emplace_back(packed.begin() + y * r, packed.begin() + (y + 1) * r);
    return rows;
}

// Building the table writes nothing; the files appear only when a case's write is called. The
// first entry has to remain the 8-bit RGB PNG, because two tests further down take cases()[0] and
// check its pixels, its three channels or its container.
std::vector<Case> cases() {
    std::vector<Case> c;
    // ---- PNG
    c.push_back({"png rgb 8", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x)
                             r.insert(r.end(), {R8(x, y), G8(x, y), B8(x, y)});
                         s.rows.push_back(r);
                     }
                     // A failed ASSERT leaves only this lambda. The failure is recorded under the
                     // case name, but the calling test carries on to the load.
                     ASSERT_TRUE(writePng(p, s));
                 },
                 3, 1, rgb8()});
    c.push_back({"png rgb 16", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_RGB, 16, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x) {
                             put16be(r, R16(x, y));
                             put16be(r, G16(x, y));
                             put16be(r, B16(x, y));
                         }
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 3, 2, rgb16()});
    c.push_back({"png rgba 8", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_RGBA, 8, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x)
                             r.insert(r.end(), {R8(x, y), G8(x, y), B8(x, y), A8(x, y)});
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 4, 1, rgba8()});
    c.push_back({"png rgba 16", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_RGBA, 16, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x) {
                             put16be(r, R16(x, y));
                             put16be(r, G16(x, y));
                             put16be(r, B16(x, y));
                             // A constant alpha whose two bytes differ (0x03E8), so swapped bytes
                             // would read as 59395 instead of 1000.
                             put16be(r, 1000);
                         }
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 4, 2,
                 [](uint32_t x, uint32_t y) {
                     return std::vector<int>{B16(x, y), G16(x, y), R16(x, y), 1000};
                 }});
    c.push_back({"png grey 8", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_GRAY, 8, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x)
                             r.push_back(Grey8(x, y));
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 3, 1, grey8()});
    c.push_back({"png grey 16", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_GRAY, 16, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x)
                             put16be(r, static_cast<uint16_t>(x * 3000 + y));
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 3, 2, [](uint32_t x, uint32_t y) { return std::vector<int>(3, int(x * 3000 + y)); }});
    // Two-bit grey is stretched to the full 8-bit range by 85, so the levels 0 to 3 must load as
    // 0, 85, 170 and 255.
    c.push_back(
        {"png grey 2-bit", "a.png",
         [](const std::string& p) {
             PngSpec s{W, H, PNG_COLOR_TYPE_GRAY, 2, {}, {}, {}, {}, 0};
             s.rows = splitRows(packIndices(2, 4));
             ASSERT_TRUE(writePng(p, s));
         },
         3, 1, [](uint32_t x, uint32_t y) { return std::vector<int>(3, int(paletteIndex(x, y, 4) * 85)); }});
    // A grey file with alpha loads as four channels, the grey repeated three times and the alpha
    // unchanged, where plain grey gives three.
    c.push_back({"png grey+alpha 8", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}, {}, {}, {}, 0};
                     for (uint32_t y = 0; y < H; ++y) {
                         std::vector<uint8_t> r;
                         for (uint32_t x = 0; x < W; ++x)
                             r.insert(r.end(), {Grey8(x, y), A8(x, y)});
                         s.rows.push_back(r);
                     }
                     ASSERT_TRUE(writePng(p, s));
                 },
                 4, 1,
                 [](uint32_t x, uint32_t y) {
                     int g = Grey8(x, y);
                     return std::vector<int>{g, g, g, A8(x, y)};
                 }});
    c.push_back({"png palette 8 with alpha", "a.png",
                 [](const std::string& p) {
                     PngSpec s{W, H, PNG_COLOR_TYPE_PALETTE, 8, {}, testPalette(16), {}, {}, 0};
                     for (int i = 0; i < 16; ++i)
                         s.paletteAlpha.push_back(static_cast<uint8_t>(255 - i * 10));
                     s.rows = splitRows(packIndices(8, 16));
                     ASSERT_TRUE(writePng(p, s));
                 },
                 4, 1, paletteExpect(16, true)});
    c.push_back({"png palette 4", "a.png",
                 [](const std::string& p) {
                     // Only 11 of the 16 colours that 4 bits could address are present. The
                     // indices are taken modulo 11, so none points past the palette. No palette
                     // alpha is given, yet the image still has four channels, all opaque.
                     PngSpec s{W, H, PNG_COLOR_TYPE_PALETTE, 4, {}, testPalette(11), {}, {}, 0};
                     s.rows = splitRows(packIndices(4, 11));
                     ASSERT_TRUE(writePng(p, s));
                 },
                 4, 1, paletteExpect(11, false)});
    // ---- TIFF
    auto tiffRgb = [](uint16_t bits, uint16_t compression, bool tiled) {
        return [=](const std::string& p) {
            TiffSpec s;
            s.width = W;
            s.height = H;
            s.bits = bits;
            s.compression = compression;
            s.tiled = tiled;
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) {
                    if (bits == 8)
                        s.data.insert(s.data.end(), {R8(x, y), G8(x, y), B8(x, y)});
                    else {
                        putHost(s.data, R16(x, y));
                        putHost(s.data, G16(x, y));
                        putHost(s.data, B16(x, y));
                    }
                }
            ASSERT_TRUE(writeTiff(p, s));
        };
    };
    c.push_back({"tiff rgb 8", "a.tif", tiffRgb(8, COMPRESSION_NONE, false), 3, 1, rgb8()});
    c.push_back({"tiff rgb 8 LZW", "a.tif", tiffRgb(8, COMPRESSION_LZW, false), 3, 1, rgb8()});
    c.push_back({"tiff rgb 16", "a.tif", tiffRgb(16, COMPRESSION_NONE, false), 3, 2, rgb16()});
    c.push_back(
        {"tiff rgb 16 ZIP tiled", "a.tif", tiffRgb(16, COMPRESSION_ADOBE_DEFLATE, true), 3, 2, rgb16()});
    c.push_back({"tiff rgba 8", "a.tif",
                 [](const std::string& p) {
                     TiffSpec s;
                     s.width = W;
                     s.height = H;
                     s.samples = 4;
                     // Unassociated alpha means the colours are stored without being multiplied by
                     // it, so they must come back unchanged beside alpha values as low as 153.
                     s.extraSample = EXTRASAMPLE_UNASSALPHA;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             s.data.insert(s.data.end(), {R8(x, y), G8(x, y), B8(x, y), A8(x, y)});
                     ASSERT_TRUE(writeTiff(p, s));
                 },
                 4, 1, rgba8()});
    c.push_back({"tiff grey 16", "a.tif",
                 [](const std::string& p) {
                     TiffSpec s;
                     s.width = W;
                     s.height = H;
                     s.samples = 1;
                     s.bits = 16;
                     s.photometric = PHOTOMETRIC_MINISBLACK;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             putHost(s.data, static_cast<uint16_t>(x * 3000 + y));
                     ASSERT_TRUE(writeTiff(p, s));
                 },
                 3, 2, [](uint32_t x, uint32_t y) { return std::vector<int>(3, int(x * 3000 + y)); }});
    // With min-is-white, a 0 bit is white and a 1 bit black, hence the inverted expectation. The
    // index reduces to x % 2, which gives alternating white and black columns starting with white.
    c.push_back(
        {"tiff bilevel min-is-white", "a.tif",
         [](const std::string& p) {
             TiffSpec s;
             s.width = W;
             s.height = H;
             s.samples = 1;
             s.bits = 1;
             s.photometric = PHOTOMETRIC_MINISWHITE;
             s.data = packIndices(1, 2);
             ASSERT_TRUE(writeTiff(p, s));
         },
         3, 1, [](uint32_t x, uint32_t y) { return std::vector<int>(3, paletteIndex(x, y, 2) ? 0 : 255); }});
    // Sixteen levels spread over 8 bits in steps of 17, so level 15 becomes 255.
    c.push_back(
        {"tiff grey 4-bit", "a.tif",
         [](const std::string& p) {
             TiffSpec s;
             s.width = W;
             s.height = H;
             s.samples = 1;
             s.bits = 4;
             s.photometric = PHOTOMETRIC_MINISBLACK;
             s.data = packIndices(4, 16);
             ASSERT_TRUE(writeTiff(p, s));
         },
         3, 1, [](uint32_t x, uint32_t y) { return std::vector<int>(3, int(paletteIndex(x, y, 16) * 17)); }});
    c.push_back({"tiff palette 8", "a.tif",
                 [](const std::string& p) {
                     TiffSpec s;
                     s.width = W;
                     s.height = H;
                     s.samples = 1;
                     s.bits = 8;
                     s.photometric = PHOTOMETRIC_PALETTE;
                     s.data = packIndices(8, 16);
                     // A TIFF colour map has an entry for every value the depth allows, 256 at 8
                     // bits, though the pixels use only 0 to 15.
                     auto pal = testPalette(256);
                     // The map holds all the reds, then all the greens, then all the blues, so the
                     // channel loop has to be the outer one. Entries are 16 bits wide, and times
                     // 257 takes 255 to 65535.
                     for (int ch = 0; ch < 3; ++ch)
                         for (int i = 0; i < 256; ++i) {
                             uint8_t v = ch == 0 ? pal[i].red : ch == 1 ? pal[i].green : pal[i].blue;
                             s.colourMap.push_back(static_cast<uint16_t>(v * 257));
                         }
                     ASSERT_TRUE(writeTiff(p, s));
                 },
                 4, 1, paletteExpect(16, false)});
    c.push_back({"tiff float rgb", "a.tif",
                 [](const std::string& p) {
                     TiffSpec s;
                     s.width = W;
                     s.height = H;
                     s.bits = 32;
                     s.sampleFormat = SAMPLEFORMAT_IEEEFP;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x) {
                             // Red crosses 1.0 after column 10, green is above the range and blue
                             // below it, so one image covers scaling and clamping at both ends.
                             putHost(s.data, x / 10.0f);
                             putHost(s.data, 1.5f);
                             putHost(s.data, -0.1f);
                         }
                     ASSERT_TRUE(writeTiff(p, s));
                 },
                 3, 2,
                 [](uint32_t x, uint32_t) {
                     // Floats load as 16-bit samples, rounded to nearest: column 5 gives 0.5 *
                     // 65535 + 0.5 = 32768, and column 12 would give about 78642 and is held at
                     // 65535.
                     return std::vector<int>{0, 65535, std::min(65535, int(x / 10.0f * 65535.0f + 0.5f))};
                 }});
    c.push_back({"tiff cmyk 8", "a.tif",
                 [](const std::string& p) {
                     TiffSpec s;
                     s.width = W;
                     s.height = H;
                     s.samples = 4;
                     s.photometric = PHOTOMETRIC_SEPARATED;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             s.data.insert(s.data.end(), {uint8_t(255 - R8(x, y)), uint8_t(255 - G8(x, y)),
                                                          uint8_t(255 - B8(x, y)), 0});
                     ASSERT_TRUE(writeTiff(p, s));
                 },
                 4, 1,
                 [](uint32_t x, uint32_t y) {
                     return std::vector<int>{B8(x, y), G8(x, y), R8(x, y), 255};
                 }});
    // ---- JPEG
    c.push_back({"jpeg rgb", "a.jpg",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.insert(d.end(), {R8(x, y), G8(x, y), B8(x, y)});
                     ASSERT_TRUE(writeJpeg(p, W, H, 3, d, 100));
                 },
                 3, 1, rgb8(), 12});
    c.push_back({"jpeg grey", "a.jpg",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.push_back(Grey8(x, y));
                     ASSERT_TRUE(writeJpeg(p, W, H, 1, d, 100));
                 },
                 3, 1, grey8(), 3});
    c.push_back({"jpeg cmyk", "a.jpg",
                 [](const std::string& p) {
                     // Written as plain CMYK: libjpeg writes the Adobe marker, so the samples must be stored
                     // inverted.
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.insert(d.end(), {R8(x, y), G8(x, y), B8(x, y), 255});
                     ASSERT_TRUE(writeJpeg(p, W, H, 4, d, 100));
                 },
                 3, 1, rgb8(), 12});
    // ---- BMP
    c.push_back({"bmp 24", "a.bmp",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.insert(d.end(), {B8(x, y), G8(x, y), R8(x, y)});
                     writeAll(p, makeBmp(W, H, 24, d));
                 },
                 3, 1, rgb8()});
    // The samples are the same top-first rows as in the case above and so is the expected image;
    // only the sign of the height differs. H is cast before the minus because negating an unsigned
    // 5 would give 4294967291.
    c.push_back({"bmp 24 top-down", "a.bmp",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.insert(d.end(), {B8(x, y), G8(x, y), R8(x, y)});
                     writeAll(p, makeBmp(W, -int32_t(H), 24, d));
                 },
                 3, 1, rgb8()});
    c.push_back({"bmp 32 bitfields with alpha", "a.bmp",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x)
                             d.insert(d.end(), {B8(x, y), G8(x, y), R8(x, y), A8(x, y)});
                     // The masks are listed red, green, blue, alpha. They fit the B,G,R,A bytes
                     // above because BMP words are little-endian, which puts blue in the lowest
                     // byte and alpha in the highest.
                     writeAll(p, makeBmp(W, H, 32, d, {}, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}));
                 },
                 4, 1, rgba8()});
    c.push_back({"bmp 16 (5-5-5)", "a.bmp",
                 [](const std::string& p) {
                     std::vector<uint8_t> d;
                     for (uint32_t y = 0; y < H; ++y)
                         for (uint32_t x = 0; x < W; ++x) {
                             // Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4, always full.
                             // The top bit stays clear, and the bytes follow low one first.
                             uint16_t v = static_cast<uint16_t>((x & 31) << 10 | (y & 31) << 5 | 31);
                             d.push_back(uint8_t(v));
                             d.push_back(uint8_t(v >> 8));
                         }
                     writeAll(p, makeBmp(W, H, 16, d));
                 },
                 3, 1,
                 [](uint32_t x, uint32_t y) {
                     // Five bits are widened to eight by v * 255 / 31, with 15 added to round to
                     // nearest: green at y = 4 is 1035 / 31 = 33, where plain truncation would
                     // give 32.
                     return std::vector<int>{255, int((y * 255 + 15) / 31), int((x * 255 + 15) / 31)};
                 }});
    // Builds the palette as 0x00RRGGBB words. Their top byte is zero, yet the cases expect opaque
    // pixels, so that byte must not be taken for alpha.
    auto bmpPalette = [](int bits, int n) {
        return [=](const std::string& p) {
            std::vector<uint32_t> pal;
            for (auto c : testPalette(n))
                pal.push_back(uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue);
            writeAll(p, makeBmp(W, H, static_cast<uint16_t>(bits), packIndices(bits, n), pal));
        };
    };
    c.push_back({"bmp palette 8", "a.bmp", bmpPalette(8, 200), 4, 1, paletteExpect(200, false)});
    c.push_back({"bmp palette 4", "a.bmp", bmpPalette(4, 16), 4, 1, paletteExpect(16, false)});
    c.push_back({"bmp palette 1", "a.bmp", bmpPalette(1, 2), 4, 1, paletteExpect(2, false)});
    return c;
}

class DecodeTable : public ImageFileTest {};
} // namespace

// Writes, loads and compares each case in turn, with a new record and image each time so nothing
// carries over from the previous one. The trace puts the case name on every failure, including
// those raised inside write.
TEST_F(DecodeTable, EveryLayoutGivesTheSystemImage) {
    for (const Case& tc : cases()) {
        SCOPED_TRACE(tc.name);
        std::string path = dir.file(tc.fileName);
        tc.write(path);
        IMAGE_FILE_DATA record;
        XImage image;
        // The final 1 asks for blue first, the order in which every expectation lists its samples.
        ASSERT_EQ(LoadWicImage(record, image, XString::fromUTF8(path), 1), kSuccess);
        // Size, channel count and sample width are fatal checks because the pixel loop below
        // computes its reads from them.
        ASSERT_EQ(image.width(), W);
        ASSERT_EQ(image.height(), H);
        ASSERT_EQ(image.channelCount(), tc.channels);
        ASSERT_EQ(image.bytesPerChannel(), tc.bytes);
        EXPECT_EQ(image.pixelFormat(), makePixelFormat(tc.bytes, tc.channels, true));
        EXPECT_EQ(record.hasAlpha, tc.channels == 4 ? 1 : 0);
        EXPECT_EQ(record.width, int32_t(W));
        int worst = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                std::vector<int> want = tc.expect(x, y);
                const uint8_t* px = image.pixelAddress(x, y);
                for (uint32_t ch = 0; ch < tc.channels; ++ch) {
                    // ch counts samples, not bytes, so 16-bit images are read through a 16-bit
                    // pointer.
                    int got = tc.bytes == 1 ? px[ch] : reinterpret_cast<const uint16_t*>(px)[ch];
                    worst = std::max(worst, std::abs(got - want[ch]));
                    if (std::abs(got - want[ch]) > tc.tolerance) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << " got " << got
                                      << " want " << want[ch];
                        // ADD_FAILURE does not stop the test by itself. Returning keeps one bad
                        // layout from reporting up to 380 samples, but it also skips the cases
                        // that follow.
                        return;
                    }
                }
            }
    }
}

// Loads the first table entry with order 0. Pixel (3, 2) has red 46 and blue 221, far enough apart
// that a swap cannot pass.
TEST_F(DecodeTable, ChannelOrderZeroGivesRedFirst) {
    std::string path = dir.file("a.png");
    cases()[0].write(path);
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadWicImage(record, image, XString::fromUTF8(path), 0), kSuccess);
    const uint8_t* px = image.pixelAddress(3, 2);
    EXPECT_EQ(px[0], R8(3, 2));
    EXPECT_EQ(px[2], B8(3, 2));
    EXPECT_EQ(image.pixelFormat(), XPixelFormats::BGR8); // the word names B,G,R whatever the order
}

// Also covers an extension that names no image format, and the separate result codes for
// unreadable content, a missing file and an empty path.
TEST_F(DecodeTable, ContentDecidesWhenTheNameIsWrong) {
    // A PNG named .jpg: the JPEG decoder refuses it and the PNG decoder is found by trying.
    cases()[0].write(dir.file("x.jpg"));
    cases()[0].write(dir.file("x.bin"));
    for (const char* name : {"x.jpg", "x.bin"}) {
        IMAGE_FILE_DATA record;
        XImage image;
        ASSERT_EQ(LoadWicImage(record, image, dir.xfile(name), 1), kSuccess) << name;
        EXPECT_EQ(record.containerFormat, GUID_ContainerFormatPng);
        // Red is the third sample because the load asked for order 1.
        EXPECT_EQ(image.pixelAddress(1, 1)[2], R8(1, 1));
    }
    writeAll(dir.file("t.txt"), std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    IMAGE_FILE_DATA record;
    XImage image;
    EXPECT_EQ(LoadWicImage(record, image, dir.xfile("t.txt"), 1), kNoDecoder);
    EXPECT_EQ(LoadWicImage(record, image, dir.xfile("missing.png"), 1), kNotAccessible);
    EXPECT_EQ(LoadWicImage(record, image, XString(), 1), kBadArgument);
}

TEST_F(DecodeTable, PaletteIndexBeyondThePaletteIsOpaqueBlack) {
    // 4 palette entries, indices up to 15: the missing colours decode to a defined value.
    std::vector<uint32_t> pal = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    writeAll(dir.file("p.bmp"), makeBmp(W, H, 4, packIndices(4, 16), pal));
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadWicImage(record, image, dir.xfile("p.bmp"), 1), kSuccess);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            uint32_t i = paletteIndex(x, y, 16);
            uint32_t v;
            // Read as a little-endian word, B,G,R,A becomes 0xAARRGGBB, the palette's own layout
            // with alpha on top. The four-byte copy relies on palette files loading as four 8-bit
            // channels, as the table checks.
            memcpy(&v, image.pixelAddress(x, y), 4);
            // Entry 1 must give 0xFF00FF00, while indices 4 to 15 must all give 0xFF000000.
            EXPECT_EQ(v, i < 4 ? (0xFF000000u | pal[i]) : 0xFF000000u) << x << "," << y;
        }
}

// A half scales to 32767.5, so the expected 32768 tells rounding from truncation. The load uses
// order 0, which keeps the samples in the order they were written, and alpha goes through the same
// scaling as the colours.
TEST_F(DecodeTable, FloatSamplesRoundAndClamp) {
    // (1.5, 0.5, -0.1, 1.0) -> (65535, 32768, 0, 65535) before channel ordering.
    TiffSpec s;
    s.width = 1;
    s.height = 1;
    s.samples = 4;
    s.bits = 32;
    s.sampleFormat = SAMPLEFORMAT_IEEEFP;
    s.extraSample = EXTRASAMPLE_UNASSALPHA;
    for (float f : {1.5f, 0.5f, -0.1f, 1.0f})
        putHost(s.data, f);
    ASSERT_TRUE(writeTiff(dir.file("f.tif"), s));
    IMAGE_FILE_DATA record;
    XImage image;
    ASSERT_EQ(LoadWicImage(record, image, dir.xfile("f.tif"), 0), kSuccess);
    auto* p = reinterpret_cast<const uint16_t*>(image.pixelAddress(0, 0));
    EXPECT_EQ(p[0], 65535);
    EXPECT_EQ(p[1], 32768);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 65535);
}
