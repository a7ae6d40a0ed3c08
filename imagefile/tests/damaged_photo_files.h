#pragma once
// Damaged and lying photos the image-file and command-line tests make from small good ones: JPEG data
// cut short (alone, with restart markers, inside a TIFF strip), JPEG files of thousands of progressive
// scans and TIFF strips or tiles listed many times, DNGs of lossless JPEG tiles, layouts libtiff's RGBA
// reader has no road for, old-style JPEG TIFFs, HEIF grids built around one tile that libheif encoded,
// photos that state sizes beyond what a decoder or a JPEG takes, and flat PNG and WebP pictures of any
// size from a few bytes.

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE.
#include <jpeglib.h>

#include "imagefile/tests/external_tools.h"
#include "imagefile/tests/imagefile_test_util.h"
#include "imagefile/tests/raw_test_files.h"

namespace damaged {

using Bytes = std::vector<uint8_t>;

inline Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A mosaic DNG of side x side (directory first, little-endian) written by libtiff, its bytes read
/// back: a ramp of samples, with every `spikeEvery`th (from the fifth) at 60000, beyond the 14 bits of
/// its white level, when that is not 0, and a small preview as a camera writes one when asked.
inline Bytes mosaicDng(const std::string& path, uint32_t side, uint32_t spikeEvery, bool withPreview) {
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = spikeEvery != 0 && i % spikeEvery == 5
                         ? 60000
                         : uint16_t(500 + (i * 37 + i / side * 11) % 200 * 60);
    iftest::DngPreview preview;
    preview.width = preview.height = 64;
    preview.rgb.assign(64 * 64 * 3, 120);
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    if (!iftest::writeMosaicDng(path, side, side, samples, neutral, 16383, withPreview ? &preview : nullptr))
        return {};
    return readBytes(path);
}

/// A mosaic DNG of side x side (a multiple of 32; directory first, little-endian) whose samples are lossless
/// JPEG in the pieces of `layout` (tiles of 32 x 32 by default), as a converter writes one, its bytes read
/// back: the ramp of `mosaicDng`.
inline Bytes losslessDng(const std::string& path, uint32_t side, const iftest::LosslessLayout& layout = {}) {
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(500 + (i * 37 + i / side * 11) % 200 * 60);
    const float neutral[3] = {0.5f, 1.0f, 0.7f};
    if (!iftest::writeLosslessDng(path, side, side, samples, neutral, 16383, layout))
        return {};
    return readBytes(path);
}

/// The first half of a JPEG with an end marker after it: a file that looks whole to a reader that does
/// not listen to libjpeg's warnings.
inline Bytes firstHalfClosed(const Bytes& jpeg) {
    Bytes b(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2));
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

/// Where a JPEG's first frame header keeps its height (the width follows); 0 when there is none.
inline size_t jpegSizeField(const Bytes& b) {
    for (size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] >= 0xC0 && b[i + 1] <= 0xC2)
            return i + 5;
    return 0;
}

/// A JPEG stream's tables (its quantisation and Huffman tables between a start and an end marker) and the
/// stream without them, as a TIFF keeps them apart; both empty when the stream's segments do not lead to
/// its scan.
inline std::pair<Bytes, Bytes> splitJpegTables(const Bytes& jpeg) {
    Bytes tables = {0xFF, 0xD8}, rest = {0xFF, 0xD8};
    for (size_t i = 2; i + 4 <= jpeg.size();) {
        if (jpeg[i] != 0xFF)
            break;
        const size_t end = i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
        if (end > jpeg.size())
            break;
        if (jpeg[i + 1] == 0xDA) { // the scan header and its data
            rest.insert(rest.end(), jpeg.begin() + long(i), jpeg.end());
            tables.insert(tables.end(), {0xFF, 0xD9});
            return {tables, rest};
        }
        Bytes& to = jpeg[i + 1] == 0xDB || jpeg[i + 1] == 0xC4 ? tables : rest;
        to.insert(to.end(), jpeg.begin() + long(i), jpeg.begin() + long(end));
        i = end;
    }
    return {};
}

/// A TIFF of one strip holding the JPEG stream as it is (YCbCr 2 x 2 as libjpeg's files are), or with its
/// tables apart in the JPEGTables field (`tables`, as libtiff writes them).
inline bool writeJpegInTiff(const std::string& path, const Bytes& jpeg, uint32_t width, uint32_t height,
                            const Bytes& tables = {}) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    if (!tables.empty()) // a field of the JPEG codec's: known once the compression is set
        TIFFSetField(t, TIFFTAG_JPEGTABLES, uint32_t(tables.size()), tables.data());
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    const bool ok = TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(jpeg.data()), tmsize_t(jpeg.size())) >= 0 &&
                    TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok;
}

// ---- Many scans, bytes around the data, TIFF layouts ----

/// A 64 x 64 picture of a gradient, grey or R,G,B.
inline std::vector<uint8_t> gradient(int components) {
    std::vector<uint8_t> d(size_t(64) * 64 * size_t(components));
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 7 + i / 192 * 3);
    return d;
}

/// A `side` x `side` JPEG (64 at most) of `components` components written by libjpeg with the scans
/// given (none: one sequential scan), the file's bytes; components other than grey and R,G,B name no
/// colours.
inline Bytes jpegWithScans(int components, const std::vector<jpeg_scan_info>& scans, uint32_t side = 64) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &memory, &size);
    c.image_width = c.image_height = std::min<uint32_t>(side, 64);
    c.input_components = components;
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_UNKNOWN;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (!scans.empty()) {
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> pixels = gradient(components);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(c.next_scanline) * 64 * size_t(components)]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(memory, memory + size);
    free(memory);
    return out;
}

/// Progressive scans of every component: one coefficient a scan (`band` 1) or bands of `band`
/// coefficients, each first sent `approximation` bits short and then refined bit by bit.
inline std::vector<jpeg_scan_info> progressiveScans(int components, int band, int approximation) {
    std::vector<jpeg_scan_info> scans;
    auto add = [&](int component, int first, int last) {
        jpeg_scan_info s{};
        s.comps_in_scan = 1;
        s.component_index[0] = component;
        s.Ss = first;
        s.Se = last;
        s.Al = approximation;
        scans.push_back(s);
        for (int bit = approximation; bit > 0; --bit) {
            s.Ah = bit;
            s.Al = bit - 1;
            scans.push_back(s);
        }
    };
    for (int i = 0; i < components; ++i)
        add(i, 0, 0);
    for (int k = 1; k < 64; k += band)
        for (int i = 0; i < components; ++i)
            add(i, k, std::min(63, k + band - 1));
    return scans;
}

inline Bytes withoutEnd(const Bytes& b) {
    return Bytes(b.begin(), b.end() - 2);
}

/// The bytes with `what` put in at `at`.
inline Bytes inserted(const Bytes& b, size_t at, const Bytes& what) {
    Bytes out(b.begin(), b.begin() + long(at));
    out.insert(out.end(), what.begin(), what.end());
    out.insert(out.end(), b.begin() + long(at), b.end());
    return out;
}

/// Where the first segment of `marker` starts (0 when there is none before the scan).
inline size_t segmentAt(const Bytes& b, uint8_t marker) {
    for (size_t i = 2; i + 4 <= b.size() && b[i] == 0xFF;) {
        if (b[i + 1] == marker)
            return i;
        if (b[i + 1] == 0xDA)
            break;
        i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
    }
    return 0;
}

inline void putLe16(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
inline void putLe32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
/// A TIFF directory of the `entries` given (tag, type, count, value, in tag order) and no next one.
template <class Entries> inline void putDirectory(Bytes& b, const Entries& entries) {
    putLe16(b, uint32_t(std::size(entries)));
    for (const auto& e : entries) {
        putLe16(b, e[0]);
        putLe16(b, e[1]);
        putLe32(b, e[2]);
        putLe32(b, e[3]);
    }
    putLe32(b, 0);
}

/// A little-endian grey TIFF of the one JPEG stream given, listed as `pieces` strips or tiles at one offset
/// (the last at `lastOffset` when that is not 0): the directory's `entries` (tag, type, count, value) and
/// the pieces' offsets and byte counts under `offsetsTag` and `countsTag`.
inline Bytes greyTiffOfOneStream(const Bytes& jpeg, uint32_t pieces, uint32_t lastOffset, uint32_t offsetsTag,
                                 uint32_t countsTag, std::vector<std::array<uint32_t, 4>> entries) {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    const uint32_t stream = uint32_t(b.size());
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    if (b.size() % 2)
        b.push_back(0);
    const uint32_t offsets = uint32_t(b.size());
    for (uint32_t i = 0; i < pieces; ++i)
        putLe32(b, i + 1 == pieces && lastOffset ? lastOffset : stream);
    const uint32_t counts = uint32_t(b.size());
    for (uint32_t i = 0; i < pieces; ++i)
        putLe32(b, uint32_t(jpeg.size()));
    const uint32_t directory = uint32_t(b.size());
    for (int k = 0; k < 4; ++k)
        b[size_t(4 + k)] = uint8_t(directory >> (8 * k));
    entries.push_back({offsetsTag, 4, pieces, pieces > 1 ? offsets : lastOffset ? lastOffset : stream});
    entries.push_back({countsTag, 4, pieces, pieces > 1 ? counts : uint32_t(jpeg.size())});
    std::sort(entries.begin(), entries.end());
    putDirectory(b, entries);
    return b;
}

/// A grey TIFF of `strips` strips of `rowsPerStrip` rows, every strip the one JPEG stream given (at one
/// offset, as a hostile file lists it).
inline Bytes greyTiffOfOneStrip(const Bytes& jpeg, uint32_t width, uint32_t rowsPerStrip, uint32_t strips) {
    return greyTiffOfOneStream(jpeg, strips, 0, 273, 279,
                               {{256, 4, 1, width},
                                {257, 4, 1, rowsPerStrip * strips},
                                {258, 3, 1, 8},
                                {259, 3, 1, COMPRESSION_JPEG},
                                {262, 3, 1, 1},
                                {277, 3, 1, 1},
                                {278, 4, 1, rowsPerStrip}});
}

/// A grey TIFF of `across` x `down` tiles of `side` x `side`, every tile the one JPEG stream given (at one
/// offset), but the last, which is listed beyond the file's end: a reader that decodes the tiles before
/// it looks at where the last lies does all the work of the others first.
inline Bytes greyTiffOfOneTileLastBeyond(const Bytes& jpeg, uint32_t side, uint32_t across, uint32_t down) {
    return greyTiffOfOneStream(jpeg, across * down, 0xFFFFFF00u, 324, 325,
                               {{256, 4, 1, side * across},
                                {257, 4, 1, side * down},
                                {258, 3, 1, 8},
                                {259, 3, 1, COMPRESSION_JPEG},
                                {262, 3, 1, 1},
                                {277, 3, 1, 1},
                                {322, 4, 1, side},
                                {323, 4, 1, side}});
}

/// The first directory of a little-endian TIFF with the SHORT values of `tag` set to `value`.
inline void setTiffShorts(Bytes& b, uint16_t tag, uint16_t value) {
    auto at = [&b](size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8; };
    const size_t directory = at(4) | at(6) << 16;
    for (size_t i = 0, n = at(directory); i < n; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (at(entry) != tag)
            continue;
        const size_t count = at(entry + 4) | at(entry + 6) << 16;
        const size_t values = count <= 2 ? entry + 8 : (at(entry + 8) | at(entry + 10) << 16);
        for (size_t k = 0; k < count; ++k) {
            b[values + 2 * k] = uint8_t(value);
            b[values + 2 * k + 1] = uint8_t(value >> 8);
        }
    }
}

/// Where the first directory of a little-endian TIFF starts.
inline size_t tiffDirectory(const Bytes& b) {
    return size_t(b.at(4)) | size_t(b.at(5)) << 8 | size_t(b.at(6)) << 16 | size_t(b.at(7)) << 24;
}

/// Where the first directory of a little-endian TIFF keeps the entry of `tag` (its 12 bytes); 0 when it has
/// none.
inline size_t tiffEntry(const Bytes& b, uint16_t tag) {
    auto at = [&b](size_t i) { return uint32_t(b.at(i)) | uint32_t(b.at(i + 1)) << 8; };
    const size_t directory = tiffDirectory(b);
    for (size_t i = 0, n = at(directory); i < n; ++i)
        if (at(directory + 2 + 12 * i) == tag)
            return directory + 2 + 12 * i;
    return 0;
}

/// Where the `i`th SHORT or LONG value of the first directory's entry of `tag` lies (in the entry when the
/// values fit its four bytes), and its size; {0, 0} when there is no such value.
inline std::pair<size_t, size_t> tiffValueAt(const Bytes& b, uint16_t tag, uint32_t i) {
    const size_t entry = tiffEntry(b, tag);
    if (entry == 0)
        return {0, 0};
    auto at = [&b](size_t k, size_t bytes) {
        uint32_t v = 0;
        for (size_t j = bytes; j-- > 0;)
            v = v << 8 | b.at(k + j);
        return v;
    };
    const size_t bytes = at(entry + 2, 2) == 3 ? 2 : 4, count = at(entry + 4, 4);
    if (i >= count)
        return {0, 0};
    return {(count * bytes <= 4 ? entry + 8 : at(entry + 8, 4)) + i * bytes, bytes};
}

/// The `i`th SHORT or LONG value of the first directory's entry of `tag`; 0 when there is none.
inline uint32_t tiffValue(const Bytes& b, uint16_t tag, uint32_t i = 0) {
    const auto [at, bytes] = tiffValueAt(b, tag, i);
    uint32_t v = 0;
    for (size_t j = bytes; j-- > 0;)
        v = v << 8 | b.at(at + j);
    return v;
}

/// Sets the `i`th SHORT or LONG value of the first directory's entry of `tag` (which must have it).
inline void setTiffValue(Bytes& b, uint16_t tag, uint32_t i, uint32_t value) {
    const auto [at, bytes] = tiffValueAt(b, tag, i);
    for (size_t j = 0; j < bytes; ++j)
        b.at(at + j) = uint8_t(value >> (8 * j));
}

/// Where each lossless JPEG piece of a DNG of `losslessDng` starts (its start marker and frame header), in
/// the order of the file.
inline std::vector<size_t> losslessPieces(const Bytes& dng) {
    const Bytes start = {0xFF, 0xD8, 0xFF, 0xC3};
    std::vector<size_t> pieces;
    for (auto at = dng.begin(); (at = std::search(at, dng.end(), start.begin(), start.end())) != dng.end();
         ++at)
        pieces.push_back(size_t(at - dng.begin()));
    return pieces;
}

/// The bytes of a lossless JPEG piece's header: up to the end of its scan header.
inline size_t losslessHeaderBytes(const Bytes& dng, size_t piece) {
    for (size_t i = piece + 2; i + 4 <= dng.size() && dng[i] == 0xFF;) {
        const size_t end = i + 2 + (size_t(dng[i + 2]) << 8 | dng[i + 3]);
        if (dng[i + 1] == 0xDA)
            return end - piece;
        i = end;
    }
    return 0;
}

/// A little-endian TIFF of one directory (which lies after them) with the `count` bytes at `at` taken out:
/// the directory's offset and every offset into what followed them made smaller by `count`.
inline Bytes withoutBytes(const Bytes& b, size_t at, size_t count) {
    Bytes out(b.begin(), b.begin() + long(at));
    out.insert(out.end(), b.begin() + long(at + count), b.end());
    auto fix = [&](size_t where) {
        uint32_t v = 0;
        for (size_t j = 4; j-- > 0;)
            v = v << 8 | out.at(where + j);
        if (v >= at + count)
            for (size_t j = 0; j < 4; ++j)
                out.at(where + j) = uint8_t((v - count) >> (8 * j));
    };
    fix(4);
    static const uint32_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    const size_t directory = tiffDirectory(out);
    for (size_t i = 0, n = size_t(out[directory]) | size_t(out[directory + 1]) << 8; i < n; ++i) {
        const size_t entry = directory + 2 + 12 * i;
        const uint32_t tag = uint32_t(out[entry]) | uint32_t(out[entry + 1]) << 8;
        const uint32_t type = uint32_t(out[entry + 2]) | uint32_t(out[entry + 3]) << 8;
        if (type < std::size(kTypeSize) &&
            uint64_t(kTypeSize[type]) * (size_t(out[entry + 4]) | size_t(out[entry + 5]) << 8) > 4)
            fix(entry + 8);
        if (tag == 273 || tag == 324)
            for (uint32_t k = 0; tiffValueAt(out, uint16_t(tag), k).second == 4; ++k)
                fix(tiffValueAt(out, uint16_t(tag), k).first);
    }
    return out;
}

/// A damaged camera file and what it is.
struct NamedFile {
    std::string name;
    Bytes bytes;
};

/// DNGs of lossless JPEG whose every piece lies inside the file but whose streams do not give the samples
/// their pieces stand for, made from a DNG of one strip whose directory follows it and one of 16 tiles of
/// 32 x 32 (both of `losslessDng`, 128 x 128, two components): the strip cut in half and to a tenth with
/// the byte count of what is left (the directory after it), cut to its JPEG header alone, its coded data
/// garbage; a frame header of one row or none; a tile without its Huffman table; a grid of fewer tiles than
/// the picture needs; a tile width of 0; two tiles of one stream.
inline std::vector<NamedFile> damagedLosslessDngs(const Bytes& strip, const Bytes& tiles) {
    std::vector<NamedFile> out;
    const size_t s = tiffValue(strip, 273), n = tiffValue(strip, 279);
    const size_t header = losslessHeaderBytes(strip, s);
    auto cut = [&](const char* name, size_t keep) {
        Bytes b = withoutBytes(strip, s + keep, n - keep);
        setTiffValue(b, 279, 0, uint32_t(keep));
        out.push_back({name, b});
    };
    cut("one strip cut in half, its byte count what is left", n / 2);
    cut("one strip cut to a tenth, its byte count what is left", n / 10);
    cut("one strip of its JPEG header alone", header);
    Bytes garbage = strip;
    uint32_t noise = 2024;
    for (size_t i = s + header; i + 2 < s + n; ++i)
        garbage[i] = uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
    out.push_back({"one strip whose coded data is garbage", garbage});
    auto frameHeight = [](Bytes b, size_t piece, uint32_t rows) {
        b.at(piece + 7) = uint8_t(rows >> 8);
        b.at(piece + 8) = uint8_t(rows);
        return b;
    };
    out.push_back({"one strip whose frame says one row", frameHeight(strip, s, 1)});
    const std::vector<size_t> pieces = losslessPieces(tiles);
    out.push_back({"a tile whose frame says one row", frameHeight(tiles, pieces.at(5), 1)});
    out.push_back({"a tile whose frame says no row", frameHeight(tiles, pieces.at(5), 0)});
    Bytes noTable = tiles;
    for (size_t i = pieces.at(5) + 2; noTable.at(i) == 0xFF && noTable.at(i + 1) != 0xDA;
         i += 2 + (size_t(noTable[i + 2]) << 8 | noTable[i + 3]))
        if (noTable[i + 1] == 0xC4)
            noTable[i + 1] = 0xE0; // an application segment in its place
    out.push_back({"a tile without its Huffman table", noTable});
    Bytes fewer = tiles;
    for (uint16_t tag : {uint16_t(324), uint16_t(325)}) {
        const size_t entry = tiffEntry(fewer, tag);
        fewer.at(entry + 4) = uint8_t(pieces.size() - 1);
    }
    out.push_back({"a grid of 4 x 4 tiles listing 15", fewer});
    Bytes noWidth = tiles;
    setTiffValue(noWidth, 322, 0, 0);
    out.push_back({"a tile width of 0", noWidth});
    Bytes twice = tiles;
    setTiffValue(twice, 324, 1, tiffValue(tiles, 324, 0));
    setTiffValue(twice, 325, 1, tiffValue(tiles, 325, 0));
    out.push_back({"two tiles of one stream", twice});
    return out;
}

/// A TIFF of old-style JPEG compression (6) holding the JPEG stream whole as its one strip, where its
/// JPEGInterchangeFormat field points (YCbCr 2 x 2 as libjpeg's files are).
inline Bytes oldStyleJpegTiff(const Bytes& jpeg, uint32_t width, uint32_t height) {
    Bytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    if (b.size() % 2)
        b.push_back(0);
    const uint32_t bits = uint32_t(b.size());
    for (int i = 0; i < 3; ++i)
        putLe16(b, 8);
    const uint32_t directory = uint32_t(b.size());
    for (int i = 0; i < 4; ++i)
        b[4 + i] = uint8_t(directory >> (8 * i));
    const uint32_t size = uint32_t(jpeg.size());
    const uint32_t entries[][4] = {{256, 4, 1, width},
                                   {257, 4, 1, height},
                                   {258, 3, 3, bits},
                                   {259, 3, 1, COMPRESSION_OJPEG},
                                   {262, 3, 1, PHOTOMETRIC_YCBCR},
                                   {273, 4, 1, 8},
                                   {277, 3, 1, 3},
                                   {278, 4, 1, height},
                                   {279, 4, 1, size},
                                   {284, 3, 1, 1},
                                   {513, 4, 1, 8},
                                   {514, 4, 1, size}};
    putDirectory(b, entries);
    return b;
}

/// A lossless WebP of one colour stating `width` x `height` (each 1..16384) in 38 bytes whatever its
/// size: what cwebp -lossless -z 0 writes for a flat picture (every code of one symbol, no bits a pixel),
/// the size put in its header.
inline Bytes flatLosslessWebp(uint32_t width, uint32_t height) {
    Bytes b = {'R',  'I',  'F',  'F',  0x1E, 0,    0,    0,    'W',  'E',  'B', 'P', 'V',
               'P',  '8',  'L',  0x11, 0,    0,    0,    0x2F, 0,    0,    0,   0,   0x07,
               0x50, 0xBC, 0x6A, 0x15, 0xB9, 0xFF, 0x81, 0x88, 0xE8, 0x7F, 0,   0};
    const uint32_t size = (width - 1) | (height - 1) << 14;
    for (int i = 0; i < 4; ++i)
        b[21 + i] = uint8_t(size >> (8 * i));
    return b;
}

/// A RIFF chunk: its tag, its size (little-endian) and its data, padded to an even length.
inline void appendRiffChunk(Bytes& b, const char* tag, const Bytes& data) {
    b.insert(b.end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(data.size() >> (8 * i)));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2)
        b.push_back(0);
}

/// Little-endian 24-bit fields, as the extended WebP chunks hold sizes and places.
inline void append24(Bytes& b, uint32_t v) {
    for (int i = 0; i < 3; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

/// An extended WebP (a VP8X chunk first) of a canvas of `canvasWidth` x `canvasHeight`: one still
/// frame, or as an animation (an ANIM chunk, then each frame in an ANMF chunk at 0, 0, 100 ms apart),
/// the frames being the bitstream chunks of simple WebPs (as flatLosslessWebp makes them).
inline Bytes extendedWebp(uint32_t canvasWidth, uint32_t canvasHeight, const std::vector<Bytes>& frames,
                          bool animation) {
    Bytes vp8x = {uint8_t(animation ? 0x02 : 0), 0, 0, 0};
    append24(vp8x, canvasWidth - 1);
    append24(vp8x, canvasHeight - 1);
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    appendRiffChunk(b, "VP8X", vp8x);
    if (animation)
        appendRiffChunk(b, "ANIM", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
    for (const Bytes& frame : frames) {
        const Bytes bitstream(frame.begin() + 12, frame.end());
        if (!animation) {
            b.insert(b.end(), bitstream.begin(), bitstream.end());
            continue;
        }
        // The frame's size from its lossless header: 14 bits of width - 1, then 14 of height - 1.
        const uint32_t size = uint32_t(bitstream[9]) | uint32_t(bitstream[10]) << 8 |
                              uint32_t(bitstream[11]) << 16 | uint32_t(bitstream[12]) << 24;
        Bytes anmf;
        append24(anmf, 0);
        append24(anmf, 0);
        append24(anmf, size & 0x3FFF);
        append24(anmf, (size >> 14) & 0x3FFF);
        append24(anmf, 100);
        anmf.push_back(0);
        anmf.insert(anmf.end(), bitstream.begin(), bitstream.end());
        appendRiffChunk(b, "ANMF", anmf);
    }
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = uint8_t(riff >> (8 * i));
    return b;
}

/// A PNG chunk: its length, type, data and checksum.
inline void appendPngChunk(Bytes& png, const char* type, const Bytes& data) {
    for (int i = 3; i >= 0; --i)
        png.push_back(uint8_t(data.size() >> (8 * i)));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
    for (int i = 3; i >= 0; --i)
        png.push_back(uint8_t(crc >> (8 * i)));
}

/// An 8-bit R,G,B PNG of `width` x `height` pixels of one colour, its data in IDAT chunks of 64 KiB; the
/// checksum of the last one wrong when `badLastChecksum`.
inline Bytes flatPng(uint32_t width, uint32_t height, bool badLastChecksum = false) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i)
            header.push_back(uint8_t(v >> (8 * i)));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    appendPngChunk(png, "IHDR", header);
    Bytes row(1 + size_t(width) * 3);
    for (size_t i = 1; i < row.size(); ++i)
        row[i] = uint8_t(i % 3 == 1 ? 200 : i % 3 == 2 ? 150 : 120);
    z_stream z{};
    deflateInit(&z, 9);
    Bytes data, buffer(1 << 20);
    for (uint32_t y = 0; y <= height; ++y) {
        z.next_in = row.data();
        z.avail_in = y < height ? uInt(row.size()) : 0;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            data.insert(data.end(), buffer.data(), z.next_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    for (size_t at = 0; at < data.size(); at += 65536)
        appendPngChunk(
            png, "IDAT",
            Bytes(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 65536))));
    if (badLastChecksum)
        png.back() ^= 0xFF;
    appendPngChunk(png, "IEND", {});
    return png;
}

/// The PNG without its IEND chunk (the file ends after the chunks before it).
inline Bytes withoutIend(const Bytes& png) {
    return Bytes(png.begin(), png.end() - 12);
}

/// A JPEG-compressed TIFF of 64 x 64 pixels written by libtiff, as samples of `photometric` in
/// `samples` planes or interleaved (YCbCr not subsampled), the file's bytes.
inline Bytes libtiffJpeg(const std::string& path, uint16_t photometric, uint16_t samples, bool planes) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 64);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    if (photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<uint8_t> row(size_t(64) * samples);
    bool ok = true;
    for (uint16_t plane = 0; plane < (planes ? samples : 1); ++plane)
        for (uint32_t y = 0; ok && y < 64; ++y) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = uint8_t(i * 5 + y * 3 + plane * 40);
            ok = TIFFWriteScanline(t, row.data(), y, plane) >= 0;
        }
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok ? damaged::readBytes(path) : Bytes{};
}

// ---- HEIF boxes ----

inline void put16(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
}
inline void put32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}
inline void putType(Bytes& b, const char* type) {
    b.insert(b.end(), type, type + 4);
}
inline Bytes box(const char* type, const Bytes& body) {
    Bytes b;
    put32(b, uint32_t(8 + body.size()));
    putType(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
inline Bytes fullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& body) {
    Bytes b = {version, uint8_t(flags >> 16), uint8_t(flags >> 8), uint8_t(flags)};
    b.insert(b.end(), body.begin(), body.end());
    return box(type, b);
}
inline void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

/// One HEVC-coded tile: its decoder configuration box and its coded bytes.
struct HeifTile {
    Bytes hvcC, data;
    uint32_t width = 0, height = 0;
};

/// A tile of `side` x `side` pixels of a gradient, encoded by libheif's heif-enc (the files it writes keep
/// the one image's bytes alone in their media box).
inline bool encodeHeifTile(const std::string& folder, uint32_t side, HeifTile& tile, uint8_t shade = 0) {
    iftest::PngSpec s{side, side, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, {}, 0};
    for (uint32_t y = 0; y < side; ++y) {
        std::vector<uint8_t> row(side * 3);
        for (uint32_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i * 3 + y * 5 + shade);
        s.rows.push_back(row);
    }
    const std::string png = folder + "/tile.png", heic = folder + "/tile.heic";
    if (!iftest::writePng(png, s) || !iftest::runTool({"heif-enc", "-q", "60", png, "-o", heic}))
        return false;
    const Bytes b = readBytes(heic);
    auto boxAt = [&b](const char* type) -> std::pair<size_t, size_t> {
        const auto at = std::search(b.begin(), b.end(), type, type + 4);
        if (at == b.end() || at - b.begin() < 4)
            return {0, 0};
        const size_t start = size_t(at - b.begin()) - 4;
        const size_t size =
            size_t(b[start]) << 24 | size_t(b[start + 1]) << 16 | size_t(b[start + 2]) << 8 | b[start + 3];
        return start + size <= b.size() ? std::make_pair(start, size) : std::make_pair(size_t(0), size_t(0));
    };
    const auto [hvcC, hvcCSize] = boxAt("hvcC");
    const auto [mdat, mdatSize] = boxAt("mdat");
    if (!hvcCSize || mdatSize <= 8)
        return false;
    tile.hvcC.assign(b.begin() + long(hvcC), b.begin() + long(hvcC + hvcCSize));
    tile.data.assign(b.begin() + long(mdat + 8), b.begin() + long(mdat + mdatSize));
    tile.width = tile.height = side;
    return true;
}

/// A HEIF whose primary item is a grid of `rows` x `columns` references to tiles, stating `width` x
/// `height` in its grid data and `sizeWidth` x `sizeHeight` in its size box. The cells name `distinct`
/// tile items in turn (cell i the item i % distinct), item t the bytes of tiles[t % tiles.size()] (tiles
/// of one size).
inline Bytes gridHeif(const std::vector<HeifTile>& tiles, uint32_t rows, uint32_t columns, uint32_t width,
                      uint32_t height, uint32_t sizeWidth, uint32_t sizeHeight, uint32_t distinct) {
    const Bytes ftyp = box("ftyp", [] {
        Bytes b;
        putType(b, "heic");
        put32(b, 0);
        putType(b, "mif1");
        putType(b, "heic");
        return b;
    }());
    Bytes hdlr = {0, 0, 0, 0};
    putType(hdlr, "pict");
    hdlr.insert(hdlr.end(), 13, 0);
    Bytes pitm;
    put16(pitm, 1);
    auto infe = [](uint32_t id, const char* type) {
        Bytes b;
        put16(b, id);
        put16(b, 0);
        putType(b, type);
        b.push_back(0);
        return fullBox("infe", 2, 0, b);
    };
    Bytes iinf;
    put16(iinf, uint16_t(1 + distinct));
    append(iinf, infe(1, "grid"));
    for (uint32_t t = 0; t < distinct; ++t)
        append(iinf, infe(2 + t, "hvc1"));
    Bytes dimg;
    put16(dimg, 1);
    put16(dimg, rows * columns);
    for (uint32_t i = 0; i < rows * columns; ++i)
        put16(dimg, 2 + i % distinct);
    auto ispe = [](uint32_t w, uint32_t h) {
        Bytes b;
        put32(b, w);
        put32(b, h);
        return fullBox("ispe", 0, 0, b);
    };
    // The properties: each tile's decoder configuration, the tiles' size, the grid's size.
    const uint8_t n = uint8_t(tiles.size());
    Bytes ipco;
    for (const HeifTile& tile : tiles)
        append(ipco, tile.hvcC);
    append(ipco, ispe(tiles.front().width, tiles.front().height));
    append(ipco, ispe(sizeWidth, sizeHeight));
    Bytes ipma;
    put32(ipma, 1 + distinct);
    for (uint32_t t = 0; t < distinct; ++t) {
        put16(ipma, 2 + t);
        ipma.insert(ipma.end(), {2, uint8_t(0x81 + t % n), uint8_t(n + 1)});
    }
    put16(ipma, 1);
    ipma.insert(ipma.end(), {1, uint8_t(n + 2)});
    Bytes iprp = box("ipco", ipco);
    append(iprp, fullBox("ipma", 0, 0, ipma));
    const bool wide = width > 65535 || height > 65535;
    Bytes grid = {0, uint8_t(wide ? 1 : 0), uint8_t(rows - 1), uint8_t(columns - 1)};
    if (wide) {
        put32(grid, width);
        put32(grid, height);
    } else {
        put16(grid, width);
        put16(grid, height);
    }
    // The item locations: the grid's bytes in the idat box, every tile's in the media box after the meta
    // box, the tiles' bytes one after another.
    std::vector<uint32_t> dataOffsets;
    Bytes media;
    for (const HeifTile& tile : tiles) {
        dataOffsets.push_back(uint32_t(media.size()));
        append(media, tile.data);
    }
    auto iloc = [&](uint32_t tileOffset) {
        Bytes b = {0x44, 0x00};
        put16(b, 1 + distinct);
        for (uint32_t id = 1; id <= 1 + distinct; ++id) {
            put16(b, id);
            put16(b, id == 1 ? 1 : 0);
            put16(b, 0);
            put16(b, 1);
            const size_t k = (id - 2) % n;
            put32(b, id == 1 ? 0 : tileOffset + dataOffsets[k]);
            put32(b, uint32_t(id == 1 ? grid.size() : tiles[k].data.size()));
        }
        return fullBox("iloc", 1, 0, b);
    };
    auto meta = [&](uint32_t tileOffset) {
        Bytes b = fullBox("hdlr", 0, 0, hdlr);
        append(b, fullBox("pitm", 0, 0, pitm));
        append(b, fullBox("iinf", 0, 0, iinf));
        append(b, fullBox("iref", 0, 0, box("dimg", dimg)));
        append(b, box("iprp", iprp));
        append(b, box("idat", grid));
        append(b, iloc(tileOffset));
        return fullBox("meta", 0, 0, b);
    };
    const uint32_t tileOffset = uint32_t(ftyp.size() + meta(0).size() + 8);
    Bytes file = ftyp;
    append(file, meta(tileOffset));
    append(file, box("mdat", media));
    return file;
}

/// The grid of gridHeif above over one tile.
inline Bytes gridHeif(const HeifTile& tile, uint32_t rows, uint32_t columns, uint32_t width, uint32_t height,
                      uint32_t sizeWidth, uint32_t sizeHeight, uint32_t distinct = 1) {
    return gridHeif(std::vector<HeifTile>{tile}, rows, columns, width, height, sizeWidth, sizeHeight,
                    distinct);
}

/// The HEIF with every `ispe` box stating `width` x `height` (libheif may write the property more than once).
inline bool heifStates(Bytes& b, uint32_t width, uint32_t height) {
    const char tag[] = "ispe";
    bool found = false;
    for (auto at = std::search(b.begin(), b.end(), tag, tag + 4); at != b.end();
         at = std::search(at + 4, b.end(), tag, tag + 4), found = true) {
        const size_t field = size_t(at - b.begin()) + 8; // past the version and flags
        for (int i = 0; i < 4; ++i) {
            b[field + i] = uint8_t(width >> (24 - 8 * i));
            b[field + 4 + i] = uint8_t(height >> (24 - 8 * i));
        }
    }
    return found;
}

} // namespace damaged
