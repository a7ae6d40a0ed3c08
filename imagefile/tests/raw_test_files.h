#pragma once
// Camera RAW files the tests write themselves: small DNGs through libtiff (the tests link libtiff), their
// samples plain or in tiles of lossless JPEG coded here.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace iftest {

/// A camera's embedded preview: 8-bit R,G,B rows.
struct DngPreview {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

/// A published camera matrix: XYZ (D65) to the channels of a common camera (the colour matrix a DNG
/// converter writes for a Canon EOS 5D Mark II under D65).
inline const float kCameraMatrixD65[9] = {0.4716f, 0.0603f,  -0.0830f, -0.7798f, 1.5474f,
                                          0.2480f, -0.1496f, 0.1937f,  0.6651f};

/// The colour tags of a test DNG: one or two calibrations (colour matrix, illuminant as its EXIF light
/// source code, camera calibration, forward matrix; empty ones are not written), the analog balance, the
/// shot's white as the as-shot neutral or chromaticity, and the black level. By default the camera matrix
/// above under D65.
struct DngColourTags {
    std::vector<float> colorMatrix1 = std::vector<float>(kCameraMatrixD65, kCameraMatrixD65 + 9);
    uint16_t illuminant1 = 21;
    std::vector<float> colorMatrix2;
    uint16_t illuminant2 = 0;
    std::vector<float> calibration1, calibration2, forwardMatrix1, forwardMatrix2;
    std::vector<float> analogBalance;
    std::vector<float> neutral; ///< 3 values, or empty
    std::vector<float> whiteXY; ///< 2 values, or empty
    float black = 0;
};

/// The camera's tags of a test DNG: maker, model, artist, DNG version and the colour tags.
inline void setDngCameraTags(TIFF* tif, const DngColourTags& colour) {
    TIFFSetField(tif, TIFFTAG_MAKE, "Lumiderma");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ARTIST, "Lumiderma Tests");
    uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Lumiderma Test Camera");
    // libtiff knows no forward matrices.
    static const TIFFFieldInfo kForward[] = {
        {50964, -1, -1, TIFF_SRATIONAL, FIELD_CUSTOM, 1, 1, const_cast<char*>("ForwardMatrix1")},
        {50965, -1, -1, TIFF_SRATIONAL, FIELD_CUSTOM, 1, 1, const_cast<char*>("ForwardMatrix2")},
    };
    TIFFMergeFieldInfo(tif, kForward, 2);
    auto put = [tif](uint32_t tag, const std::vector<float>& values) {
        if (!values.empty())
            TIFFSetField(tif, tag, int(values.size()), values.data());
    };
    put(TIFFTAG_COLORMATRIX1, colour.colorMatrix1);
    put(TIFFTAG_COLORMATRIX2, colour.colorMatrix2);
    put(TIFFTAG_CAMERACALIBRATION1, colour.calibration1);
    put(TIFFTAG_CAMERACALIBRATION2, colour.calibration2);
    put(50964, colour.forwardMatrix1);
    put(50965, colour.forwardMatrix2);
    put(TIFFTAG_ANALOGBALANCE, colour.analogBalance);
    put(TIFFTAG_ASSHOTNEUTRAL, colour.neutral);
    if (colour.whiteXY.size() == 2)
        TIFFSetField(tif, TIFFTAG_ASSHOTWHITEXY, colour.whiteXY.data());
    if (!colour.colorMatrix1.empty())
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, colour.illuminant1);
    if (!colour.colorMatrix2.empty())
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT2, colour.illuminant2);
}

/// The default colour tags with the as-shot neutral given.
inline DngColourTags dngColour(const float neutral[3]) {
    DngColourTags colour;
    colour.neutral.assign(neutral, neutral + 3);
    return colour;
}

/// The tags of an RGGB mosaic of 16-bit samples, `w` x `h`, stored plain, of the white level given.
inline void setMosaicTags(TIFF* tif, uint32_t w, uint32_t h, uint32_t white, float black = 0) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t dims[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    if (black > 0)
        TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black);
}

/// An RGGB mosaic DNG of 16-bit samples (row-major, `w` x `h`): the colour tags (their black level) and
/// the white level as given. With a preview, the first directory holds the preview (as cameras write it)
/// and the mosaic is its sub-directory.
inline bool writeMosaicDng(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<uint16_t>& samples, const DngColourTags& colour, uint32_t white,
                           const DngPreview* preview = nullptr) {
    if (samples.size() != size_t(w) * h ||
        (preview && preview->rgb.size() != size_t(preview->width) * preview->height * 3))
        return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    bool ok = true;
    if (preview) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, preview->width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, preview->height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, preview->height);
        setDngCameraTags(tif, colour);
        toff_t subDirectory[1] = {0};
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subDirectory);
        std::vector<uint8_t> row(size_t(preview->width) * 3);
        for (uint32_t y = 0; y < preview->height && ok; ++y) {
            std::copy(preview->rgb.begin() + ptrdiff_t(row.size() * y),
                      preview->rgb.begin() + ptrdiff_t(row.size() * (y + 1)), row.begin());
            ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
        }
        ok = ok && TIFFWriteDirectory(tif);
    }
    setMosaicTags(tif, w, h, white, colour.black);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    if (!preview)
        setDngCameraTags(tif, colour);
    std::vector<uint16_t> row(w);
    for (uint32_t y = 0; y < h && ok; ++y) {
        std::copy(samples.begin() + ptrdiff_t(size_t(y) * w), samples.begin() + ptrdiff_t(size_t(y + 1) * w),
                  row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

/// The same over black 0, of the default colour tags with the as-shot neutral given (camera values of a
/// neutral surface, green 1).
inline bool writeMosaicDng(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<uint16_t>& samples, const float neutral[3], uint32_t white,
                           const DngPreview* preview = nullptr) {
    return writeMosaicDng(path, w, h, samples, dngColour(neutral), white, preview);
}

/// How `writeLosslessDng` stores a mosaic's samples: in tiles of `tileWidth` x `tileLength`, or in strips of
/// `rowsPerStrip` rows when `tileWidth` is 0; each piece one lossless JPEG stream whose rows are the piece's,
/// of `components` interleaved components (a JPEG row `components` times narrower than the piece), with a
/// restart marker every `restartRows` rows when that is not 0; the directory before the pieces (as cameras
/// write it) or after them (as libtiff writes it).
struct LosslessLayout {
    uint32_t tileWidth = 32, tileLength = 32;
    uint32_t rowsPerStrip = 0;
    uint32_t components = 2;
    uint32_t restartRows = 0;
    bool directoryFirst = true;
};

/// The mosaic of `writeMosaicDng` (no preview) in plain 16-bit tiles of `tile` x `tile` (`w` and `h`
/// multiples of it).
inline bool writeTiledMosaicDng(const std::string& path, uint32_t w, uint32_t h,
                                const std::vector<uint16_t>& samples, const float neutral[3], uint32_t white,
                                uint32_t tile) {
    if (samples.size() != size_t(w) * h || tile == 0 || w % tile || h % tile)
        return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    setMosaicTags(tif, w, h, white);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    setDngCameraTags(tif, dngColour(neutral));
    std::vector<uint16_t> piece(size_t(tile) * tile);
    bool ok = true;
    for (uint32_t ty = 0; ty < h && ok; ty += tile)
        for (uint32_t tx = 0; tx < w && ok; tx += tile) {
            for (uint32_t y = 0; y < tile; ++y)
                std::copy_n(samples.begin() + ptrdiff_t(size_t(ty + y) * w + tx), tile,
                            piece.begin() + ptrdiff_t(size_t(y) * tile));
            ok = TIFFWriteTile(tif, piece.data(), tx, ty, 0, 0) >= 0;
        }
    TIFFClose(tif);
    return ok;
}

/// Lossless JPEG (SOF3, predictor 1, no point transform) of `rows` rows of `columns` samples of 14 bits
/// (below 16384), coded as a DNG writer codes a mosaic: `components` interleaved components of a
/// `components`th of the row each (two by default), a restart marker every `restartRows` rows when that is
/// not 0. One Huffman table gives every difference class 0-16 a code of five bits.
inline std::vector<uint8_t> losslessJpeg(const uint16_t* samples, size_t stride, uint32_t columns,
                                         uint32_t rows, uint32_t components = 2, uint32_t restartRows = 0) {
    constexpr int kBits = 14;
    std::vector<uint8_t> out = {0xFF, 0xD8};
    auto put16 = [&out](uint32_t v) { out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)}); };
    const uint32_t wide = columns / components;
    out.insert(out.end(), {0xFF, 0xC3});
    put16(8 + 3 * components);
    out.push_back(kBits);
    put16(rows);
    put16(wide);
    out.push_back(uint8_t(components));
    for (uint32_t c = 0; c < components; ++c)
        out.insert(out.end(), {uint8_t(c + 1), 0x11, 0});
    out.insert(out.end(), {0xFF, 0xC4});
    put16(2 + 1 + 16 + 17);
    out.push_back(0x00);
    for (int length = 1; length <= 16; ++length)
        out.push_back(length == 5 ? 17 : 0);
    for (uint8_t symbol = 0; symbol <= 16; ++symbol)
        out.push_back(symbol);
    if (restartRows) {
        out.insert(out.end(), {0xFF, 0xDD, 0, 4});
        put16(restartRows * wide);
    }
    out.insert(out.end(), {0xFF, 0xDA});
    put16(6 + 2 * components);
    out.push_back(uint8_t(components));
    for (uint32_t c = 0; c < components; ++c)
        out.insert(out.end(), {uint8_t(c + 1), 0x00});
    out.insert(out.end(), {1, 0, 0});
    uint32_t buffer = 0;
    int filled = 0;
    auto putBits = [&](uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            buffer = buffer << 1 | ((value >> i) & 1);
            if (++filled == 8) {
                out.push_back(uint8_t(buffer));
                if (uint8_t(buffer) == 0xFF)
                    out.push_back(0x00);
                buffer = 0;
                filled = 0;
            }
        }
    };
    for (uint32_t y = 0; y < rows; ++y) {
        // A restart interval begins as the stream does: its first row predicted from the left alone.
        const bool restart = restartRows && y % restartRows == 0;
        if (restart && y > 0) {
            if (filled)
                putBits(0x7F, 8 - filled);
            out.insert(out.end(), {0xFF, uint8_t(0xD0 + (y / restartRows - 1) % 8)});
        }
        for (uint32_t x = 0; x < wide; ++x)
            for (uint32_t c = 0; c < components; ++c) {
                const uint16_t* row = samples + y * stride;
                const int predicted = x > 0               ? row[components * (x - 1) + c]
                                      : y > 0 && !restart ? samples[(y - 1) * stride + c]
                                                          : 1 << (kBits - 1);
                const int diff = int(row[components * x + c]) - predicted;
                int size = 0;
                while ((std::abs(diff) >> size) != 0)
                    ++size;
                putBits(uint32_t(size), 5);
                putBits(uint32_t(diff >= 0 ? diff : diff + (1 << size) - 1), size);
            }
    }
    if (filled)
        putBits(0x7F, 8 - filled);
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

/// A mosaic DNG as `writeMosaicDng` writes one (no preview), its samples coded as lossless JPEG in the
/// pieces of `layout` (`w` and `h` multiples of a tile's sides): the DNG a converter writes.
inline bool writeLosslessDng(const std::string& path, uint32_t w, uint32_t h,
                             const std::vector<uint16_t>& samples, const DngColourTags& colour,
                             uint32_t white, const LosslessLayout& layout) {
    const bool tiled = layout.tileWidth != 0;
    if (samples.size() != size_t(w) * h || layout.components == 0 ||
        (tiled ? layout.tileLength == 0 || w % layout.tileWidth || h % layout.tileLength ||
                     layout.tileWidth % layout.components
               : layout.rowsPerStrip == 0 || w % layout.components))
        return false;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    // Written as plain tiles or strips, the compression entry made lossless JPEG (7) after: libtiff's own
    // JPEG codec takes no lossless data.
    setMosaicTags(tif, w, h, white, colour.black);
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileLength);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    setDngCameraTags(tif, colour);
    bool ok = true;
    const uint32_t pieceWidth = tiled ? layout.tileWidth : w;
    const uint32_t pieceRows = tiled ? layout.tileLength : layout.rowsPerStrip;
    for (uint32_t ty = 0, index = 0; ty < h && ok; ty += pieceRows)
        for (uint32_t tx = 0; tx < w && ok; tx += pieceWidth, ++index) {
            const std::vector<uint8_t> data =
                losslessJpeg(samples.data() + size_t(ty) * w + tx, w, pieceWidth, std::min(pieceRows, h - ty),
                             layout.components, layout.restartRows);
            const tmsize_t written =
                tiled
                    ? TIFFWriteRawTile(tif, index, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()))
                    : TIFFWriteRawStrip(tif, index, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
            ok = written == tmsize_t(data.size());
        }
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    std::vector<uint8_t> b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!ok || b.size() < 8 || b[0] != 'I')
        return false;
    // libtiff writes the pieces first and the directory after them; a camera writes its directory first,
    // so that a file cut short keeps it. The directory and its values (all after the pieces) are moved to
    // the front and every offset into either part corrected (where they stay, no offset changes).
    auto get = [&b](size_t at, int bytes) {
        uint32_t v = 0;
        for (int k = bytes - 1; k >= 0; --k)
            v = v << 8 | b.at(at + size_t(k));
        return v;
    };
    auto set32 = [](std::vector<uint8_t>& to, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            to.at(at + size_t(k)) = uint8_t(v >> (8 * k));
    };
    static const uint32_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const uint32_t directory = get(4, 4), count = get(directory, 2);
    uint32_t tail = directory;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = directory + 2 + 12 * i;
        const uint32_t type = get(e + 2, 2);
        if (type < std::size(kTypeSize) && uint64_t(kTypeSize[type]) * get(e + 4, 4) > 4)
            tail = std::min(tail, get(e + 8, 4));
    }
    if (!layout.directoryFirst)
        tail = uint32_t(b.size());
    const uint32_t tailBytes = uint32_t(b.size()) - tail;
    auto moved = [&](uint32_t offset) { return offset >= tail ? offset - tail + 8 : offset + tailBytes; };
    std::vector<uint8_t> out(b.begin(), b.begin() + 8);
    out.insert(out.end(), b.begin() + tail, b.end());
    out.insert(out.end(), b.begin() + 8, b.begin() + tail);
    set32(out, 4, moved(directory));
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = directory + 2 + 12 * i, at = moved(uint32_t(e));
        const uint32_t tag = get(e, 2), type = get(e + 2, 2), n = get(e + 4, 4);
        const bool outOfLine = type < std::size(kTypeSize) && uint64_t(kTypeSize[type]) * n > 4;
        if (outOfLine)
            set32(out, at + 8, moved(get(e + 8, 4)));
        if (tag == TIFFTAG_COMPRESSION)
            out[at + 8] = COMPRESSION_JPEG;
        if (tag == TIFFTAG_TILEOFFSETS || tag == TIFFTAG_STRIPOFFSETS) {
            const uint32_t values = outOfLine ? get(e + 8, 4) : uint32_t(e + 8);
            for (uint32_t k = 0; k < n; ++k)
                set32(out, moved(values) + 4 * k, moved(get(values + 4 * k, 4)));
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return true;
}

/// The same of the default colour tags with the as-shot neutral given.
inline bool writeLosslessDng(const std::string& path, uint32_t w, uint32_t h,
                             const std::vector<uint16_t>& samples, const float neutral[3], uint32_t white,
                             const LosslessLayout& layout) {
    return writeLosslessDng(path, w, h, samples, dngColour(neutral), white, layout);
}

/// The same in lossless JPEG tiles of `tile` x `tile`, two components each.
inline bool writeLosslessDng(const std::string& path, uint32_t w, uint32_t h,
                             const std::vector<uint16_t>& samples, const float neutral[3], uint32_t white,
                             uint32_t tile) {
    LosslessLayout layout;
    layout.tileWidth = layout.tileLength = tile;
    return tile != 0 && writeLosslessDng(path, w, h, samples, neutral, white, layout);
}

/// Linear sRGB (D65) to XYZ.
inline const double kSrgbToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                     0.0721750, 0.0193339, 0.1191920, 0.9503041};

/// a x b of 3 x 3 matrices, row-major.
inline std::vector<double> times3(const double* a, const double* b) {
    std::vector<double> r(9, 0.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[size_t(i * 3 + j)] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

/// Linear light of an 8-bit sRGB sample.
inline double srgbLinear(uint8_t v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

/// The RGGB mosaic a camera records of a photo (8-bit sRGB, R,G,B rows, `w` x `h`): the photo's XYZ taken
/// through `scene` (3 x 3: how the scene's light changes it; the identity for daylight), then through
/// `toCamera` (3 x 3: XYZ to the camera's channels). Samples lie over `black`, the camera's largest
/// response to the photo's white at `level` of the range up to `white`; `neutral` receives the camera's
/// values of that white, green 1.
inline std::vector<uint16_t> photoMosaic(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h,
                                         const double toCamera[9], const double scene[9], double level,
                                         uint32_t black, uint32_t white, float neutral[3]) {
    const std::vector<double> t = times3(times3(toCamera, scene).data(), kSrgbToXyz);
    double whiteResponse[3], largest = 0;
    for (int c = 0; c < 3; ++c) {
        whiteResponse[c] = t[size_t(c * 3)] + t[size_t(c * 3 + 1)] + t[size_t(c * 3 + 2)];
        largest = std::max(largest, whiteResponse[c]);
    }
    for (int c = 0; c < 3; ++c)
        neutral[c] = float(whiteResponse[c] / whiteResponse[1]);
    const double scale = level * (white - black) / largest;
    std::vector<uint16_t> samples(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const double v = t[size_t(c * 3)] * srgbLinear(p[0]) + t[size_t(c * 3 + 1)] * srgbLinear(p[1]) +
                             t[size_t(c * 3 + 2)] * srgbLinear(p[2]);
            samples[size_t(y) * w + x] =
                uint16_t(std::lround(std::clamp(black + scale * v, 0.0, double(white))));
        }
    return samples;
}

/// An RGGB mosaic DNG: a grey left half and a red-ish right half, 12-bit values over black 0.
inline bool writeTestDng(const std::string& path, uint32_t w, uint32_t h) {
    const float neutral[3] = {0.5f, 1.0f, 0.8f};
    std::vector<uint16_t> samples(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            int c = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            // Left: a surface neutral under the as-shot balance (camera = neutral x level).
            // Right: red.
            double level = x < w / 2 ? 1500.0 * neutral[c] : (c == 0 ? 3000.0 : 400.0);
            samples[size_t(y) * w + x] = static_cast<uint16_t>(level);
        }
    return writeMosaicDng(path, w, h, samples, neutral, 4095);
}

} // namespace iftest
