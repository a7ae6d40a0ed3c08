#pragma once
// Camera RAW files the tests write themselves: a small DNG through libtiff (the tests link libtiff).

#include <tiffio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace iftest {

/// A camera's embedded preview: 8-bit R,G,B rows.
struct DngPreview {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

/// The camera's tags of a test DNG: maker, model, artist, DNG version, an identity colour matrix
/// and the as-shot neutral.
inline void setDngCameraTags(TIFF* tif, const float neutral[3]) {
    TIFFSetField(tif, TIFFTAG_MAKE, "Lumiderma");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ARTIST, "Lumiderma Tests");
    uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Lumiderma Test Camera");
    float matrix[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    float asShot[3] = {neutral[0], neutral[1], neutral[2]};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, asShot);
}

/// An RGGB mosaic DNG of 16-bit samples (row-major, `w` x `h`) over black 0: the as-shot neutral
/// (camera values of a neutral surface, green 1) and the white level as given, an identity colour
/// matrix. With a preview, the first directory holds the preview (as cameras write it) and the mosaic
/// is its sub-directory.
inline bool writeMosaicDng(const std::string& path, uint32_t w, uint32_t h,
                           const std::vector<uint16_t>& samples, const float neutral[3], uint32_t white,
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
        setDngCameraTags(tif, neutral);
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
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    if (!preview)
        setDngCameraTags(tif, neutral);
    uint16_t dims[2] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, dims);
    uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(w);
    for (uint32_t y = 0; y < h && ok; ++y) {
        std::copy(samples.begin() + ptrdiff_t(size_t(y) * w), samples.begin() + ptrdiff_t(size_t(y + 1) * w),
                  row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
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
