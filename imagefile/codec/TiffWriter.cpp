#include <cmath>

#include "foundation/log/XLog.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/tiff_pvt.h"

namespace ImageFile::Codec {

namespace {
// Rows per strip for strips of about 256 KiB.
uint32_t stripRows(uint64_t rowBytes) {
    return static_cast<uint32_t>(std::max<uint64_t>(1, (256u << 10) / std::max<uint64_t>(rowBytes, 1)));
}

bool writePage(TIFF* tif, const XImageInfo& image, const EncodeOptions& options, bool thumbnailPage,
               std::vector<uint8_t>& row) {
    const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    const uint16_t bits = image.bytesPerChannel() == 2 ? 16 : 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    uint16_t compression = options.tiffCompression == 1   ? COMPRESSION_LZW
                           : options.tiffCompression == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                          : COMPRESSION_NONE;
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    const uint64_t rowBytes = uint64_t(w) * 3 * (bits / 8);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, stripRows(rowBytes));
    if (thumbnailPage) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    } else {
        if (options.dpi > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, options.resolution);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, options.resolution);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT,
                         options.resolutionUnit == 3 ? RESUNIT_CENTIMETER : RESUNIT_INCH);
        }
        if (!options.icc.empty())
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(options.icc.size()),
                         options.icc.data());
        for (const auto& [tag, text] : options.tiffText)
            TIFFSetField(tif, tag, text.c_str());
        if (!options.iptc.empty() && options.iptc.size() % 4 == 0)
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(options.iptc.size() / 4),
                         options.iptc.data());
    }
    row.resize(static_cast<size_t>(rowBytes));
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = image.pixelAddress(0, y);
        if (bits == 8)
            packRow8(src, 1, row.data(), w, true);
        else
            swapRow16(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(row.data()), w);
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}
} // namespace

int32_t writeTiff(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    tiff_pvt::Options opts;
    // BigTIFF only when the plain form could overflow its 32-bit offsets.
    uint64_t bytes = uint64_t(image.width()) * uint64_t(image.height()) * 3 * image.bytesPerChannel();
    TIFF* tif = TIFFOpenExt(path.c_str(), bytes > (uint64_t(3) << 30) ? "w8" : "w", opts.options);
    if (!tif)
        return kNotAccessible;
    std::vector<uint8_t> row;
    bool ok = writePage(tif, image, options, false, row);
    if (ok && !options.thumbnail.isEmpty())
        ok = writePage(tif, options.thumbnail, options, true, row);
    TIFFClose(tif);
    if (!ok || opts.errors)
        return kWriteFailed;
    return kSuccess;
}

void packRow8(const uint8_t* source, uint32_t bytesPerSample, uint8_t* destination, uint32_t width,
              bool toRGB) {
    const uint32_t n = width * 3;
    if (bytesPerSample == 1) {
        for (uint32_t i = 0; i < n; i += 3) {
            destination[i] = source[toRGB ? i + 2 : i];
            destination[i + 1] = source[i + 1];
            destination[i + 2] = source[toRGB ? i : i + 2];
        }
        return;
    }
    const auto* s = reinterpret_cast<const uint16_t*>(source);
    for (uint32_t i = 0; i < n; i += 3) {
        destination[i] = static_cast<uint8_t>(s[toRGB ? i + 2 : i] >> 8);
        destination[i + 1] = static_cast<uint8_t>(s[i + 1] >> 8);
        destination[i + 2] = static_cast<uint8_t>(s[toRGB ? i : i + 2] >> 8);
    }
}

void swapRow16(const uint16_t* source, uint16_t* destination, uint32_t width) {
    for (uint32_t i = 0; i < width * 3; i += 3) {
        destination[i] = source[i + 2];
        destination[i + 1] = source[i + 1];
        destination[i + 2] = source[i];
    }
}

} // namespace ImageFile::Codec
