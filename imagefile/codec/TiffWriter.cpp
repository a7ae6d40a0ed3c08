#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "foundation/log/XLog.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/tiff_pvt.h"

namespace ImageFile::Codec {

namespace {
// The classes of values libtiff takes for a field.
enum class TiffValueKind { bytes, integer, real, text, other };

TiffValueKind tiffValueKind(int type) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return TiffValueKind::bytes;
    case TIFF_SHORT:
    case TIFF_SSHORT:
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_LONG8:
    case TIFF_SLONG8:
        return TiffValueKind::integer;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_FLOAT:
    case TIFF_DOUBLE:
        return TiffValueKind::real;
    case TIFF_ASCII:
        return TiffValueKind::text;
    default:
        return TiffValueKind::other;
    }
}

// Element i of a well-formed item as an integer (whole-number types) or a real (rationals, floats).
int64_t itemInteger(const MetaItem& item, uint32_t i) {
    const uint8_t* p = item.data.data() + size_t(i) * tiffTypeSize(item.type);
    switch (item.type) {
    case TIFF_SBYTE:
        return int8_t(p[0]);
    case TIFF_SHORT:
        return uint16_t(p[0] | p[1] << 8);
    case TIFF_SSHORT:
        return int16_t(p[0] | p[1] << 8);
    case TIFF_LONG:
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    case TIFF_SLONG:
        return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    default:
        return p[0];
    }
}
bool itemReal(const MetaItem& item, uint32_t i, double& value) {
    const uint8_t* p = item.data.data() + size_t(i) * tiffTypeSize(item.type);
    auto u32 = [](const uint8_t* q) {
        return uint32_t(q[0] | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24);
    };
    switch (item.type) {
    case TIFF_RATIONAL:
        if (u32(p + 4) == 0)
            return false;
        value = double(u32(p)) / u32(p + 4);
        return true;
    case TIFF_SRATIONAL:
        if (u32(p + 4) == 0)
            return false;
        value = double(int32_t(u32(p))) / int32_t(u32(p + 4));
        return true;
    case TIFF_FLOAT: {
        float f;
        memcpy(&f, p, 4);
        value = f;
        return std::isfinite(value);
    }
    case TIFF_DOUBLE:
        memcpy(&value, p, 8);
        return std::isfinite(value);
    default:
        return false;
    }
}

bool integerFits(int64_t v, int fieldType) {
    switch (fieldType) {
    case TIFF_BYTE:
    case TIFF_UNDEFINED:
        return v >= 0 && v <= 0xFF;
    case TIFF_SBYTE:
        return v >= INT8_MIN && v <= INT8_MAX;
    case TIFF_SHORT:
        return v >= 0 && v <= 0xFFFF;
    case TIFF_SSHORT:
        return v >= INT16_MIN && v <= INT16_MAX;
    case TIFF_LONG:
    case TIFF_LONG8:
        return v >= 0 && v <= 0xFFFFFFFFLL;
    default:
        return v >= INT32_MIN && v <= INT32_MAX;
    }
}

template <typename T> void appendValue(std::vector<uint8_t>& out, T value) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    memcpy(out.data() + at, &value, sizeof(T));
}

// The item's elements in the C form libtiff's setter takes for the field; empty with a reason when the
// field does not take the item's type or values.
std::vector<uint8_t> tiffSetterValues(const MetaItem& item, const TIFFField* field, const char*& why) {
    const int fieldType = TIFFFieldDataType(field);
    const int width = TIFFFieldSetGetSize(field);
    const TiffValueKind kind = tiffValueKind(fieldType), itemKind = tiffValueKind(item.type);
    std::vector<uint8_t> out;
    const bool realField = kind == TiffValueKind::real;
    bool takes = false;
    if (kind == TiffValueKind::bytes) // undefined bytes take text too; small whole numbers fit any byte field
        takes = itemKind == TiffValueKind::bytes || itemKind == TiffValueKind::integer ||
                (itemKind == TiffValueKind::text && fieldType == TIFF_UNDEFINED);
    else if (kind == TiffValueKind::integer)
        takes = itemKind == TiffValueKind::integer || item.type == TIFF_BYTE || item.type == TIFF_SBYTE;
    else if (realField) // a rational stays a rational of its own sign; floats of either width
        takes = item.type == fieldType || ((item.type == TIFF_FLOAT || item.type == TIFF_DOUBLE) &&
                                           (fieldType == TIFF_FLOAT || fieldType == TIFF_DOUBLE));
    if (!takes) {
        why = "a type the field does not take";
        return out;
    }
    if (!(width == 1 || width == 2 || width == 4 || width == 8) || (realField && width < 4)) {
        why = "a field form this writer does not fill";
        return out;
    }
    for (uint32_t i = 0; i < item.count; ++i) {
        if (realField) {
            double v = 0;
            if (!itemReal(item, i, v)) {
                why = "a value that is not a number";
                return {};
            }
            if (width == 4)
                appendValue(out, static_cast<float>(v));
            else
                appendValue(out, v);
            continue;
        }
        const int64_t v = itemInteger(item, i);
        if (itemKind == TiffValueKind::integer && !integerFits(v, fieldType)) {
            why = "a value out of the field's range";
            return {};
        }
        if (width == 1)
            out.push_back(static_cast<uint8_t>(v));
        else if (width == 2)
            appendValue(out, static_cast<uint16_t>(v));
        else if (width == 4)
            appendValue(out, static_cast<uint32_t>(v));
        else
            appendValue(out, static_cast<uint64_t>(v));
    }
    return out;
}

// Sets one item in the current directory through libtiff's setter. Items libtiff does not know, or
// whose type or count the field does not take, are left out with a log line; a refused item never
// counts as a failed write.
bool setTiffItem(TIFF* tif, tiff_pvt::Options& opts, uint16_t tag, const MetaItem& item) {
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    const char* why = nullptr;
    const int count = field ? TIFFFieldWriteCount(field) : 0;
    const bool pass = field && TIFFFieldPassCount(field);
    std::vector<uint8_t> values;
    std::string text;
    if (!field)
        why = "a tag libtiff does not know";
    else if (!item.wellFormed())
        why = "a malformed item";
    else if (TIFFFieldDataType(field) == TIFF_ASCII) {
        text = item.text();
        if (item.type != TIFF_ASCII || pass)
            why = "a type the field does not take";
        else if (count > 0 && text.size() + 1 != static_cast<size_t>(count))
            why = "a count the field does not take";
    } else if (count > 0 ? item.count != static_cast<uint32_t>(count)
                         : !pass || (TIFFFieldSetGetCountSize(field) == 2 && item.count > 0xFFFF)) {
        why = "a count the field does not take";
    } else {
        values = tiffSetterValues(item, field, why);
    }
    if (why) {
        logMessage(XLogLevel::info, "", "TIFF writer: tag %u left out: %s", unsigned(tag), why);
        return false;
    }
    const int errorsBefore = opts.errors;
    int done;
    if (TIFFFieldDataType(field) == TIFF_ASCII)
        done = TIFFSetField(tif, tag, text.c_str());
    else if (pass && TIFFFieldSetGetCountSize(field) == 2)
        done = TIFFSetField(tif, tag, static_cast<int>(item.count), values.data());
    else if (pass)
        done = TIFFSetField(tif, tag, item.count, values.data());
    else if (count > 1)
        done = TIFFSetField(tif, tag, values.data());
    else if (tiffValueKind(TIFFFieldDataType(field)) == TiffValueKind::real) {
        double v = 0;
        if (values.size() == 4) {
            float f;
            memcpy(&f, values.data(), 4);
            v = f;
        } else {
            memcpy(&v, values.data(), 8);
        }
        done = TIFFSetField(tif, tag, v);
    } else if (values.size() == 8) {
        uint64_t v;
        memcpy(&v, values.data(), 8);
        done = TIFFSetField(tif, tag, v);
    } else if (values.size() == 4) {
        uint32_t v;
        memcpy(&v, values.data(), 4);
        done = TIFFSetField(tif, tag, v);
    } else {
        done = TIFFSetField(
            tif, tag,
            static_cast<int>(values.size() == 2 ? uint16_t(values[0] | values[1] << 8) : values[0]));
    }
    if (!done) {
        // libtiff has logged why; the item is only left out.
        opts.errors = errorsBefore;
        logMessage(XLogLevel::info, "", "TIFF writer: tag %u left out: refused by libtiff", unsigned(tag));
        return false;
    }
    return true;
}

// Writes the items as an EXIF or GPS directory ahead of the pages; its offset, or 0 when no item was
// taken (or the directory could not be written, which is logged and leaves the pointer out).
uint64_t writeItemDirectory(TIFF* tif, tiff_pvt::Options& opts, bool gps, const MetaItemMap& items) {
    if (items.empty())
        return 0;
    const int errorsBefore = opts.errors;
    if ((gps ? TIFFCreateGPSDirectory(tif) : TIFFCreateEXIFDirectory(tif)) != 0) {
        opts.errors = errorsBefore;
        return 0;
    }
    size_t taken = 0;
    for (const auto& [tag, item] : items)
        if (!isStructuralTag(tag) && setTiffItem(tif, opts, tag, item))
            ++taken;
    uint64_t offset = 0;
    if (taken && !TIFFWriteCustomDirectory(tif, &offset)) {
        logMessage(XLogLevel::warning, "", "TIFF writer: the %s directory could not be written",
                   gps ? "GPS" : "EXIF");
        opts.errors = errorsBefore;
        offset = 0;
    }
    // Writing a directory that holds no image keeps its values; they are freed here, before the
    // next directory is set up.
    TIFFFreeDirectory(tif);
    return offset;
}
// The Windows fields of a photo's first directory (its rating and XP texts), which libtiff does not know:
// made known to the directory being written, so that they go over like its text items.
const TIFFFieldInfo kWindowsFields[] = {
    {18246, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("Rating")},
    {18249, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 1, 0, const_cast<char*>("RatingPercent")},
    {40091, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPTitle")},
    {40092, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPComment")},
    {40093, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPAuthor")},
    {40094, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPKeywords")},
    {40095, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_BYTE, FIELD_CUSTOM, 1, 1, const_cast<char*>("XPSubject")},
};

bool isWindowsField(uint16_t tag) {
    for (const TIFFFieldInfo& f : kWindowsFields)
        if (f.field_tag == tag)
            return true;
    return false;
}

// Rows per strip for strips of about 256 KiB.
uint32_t stripRows(uint64_t rowBytes) {
    return static_cast<uint32_t>(std::max<uint64_t>(1, (256u << 10) / std::max<uint64_t>(rowBytes, 1)));
}

// Writes one page. The first page also carries the resolution, the profile, the text items, IPTC and
// the pointers to the EXIF and GPS directories written before it.
bool writePage(TIFF* tif, tiff_pvt::Options& opts, const XImageInfo& image, const EncodeOptions& options,
               const uint64_t* pointers, std::vector<uint8_t>& row) {
    const bool thumbnailPage = pointers == nullptr;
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
        // Only text items and the Windows fields go into the first directory: its other fields are the
        // writer's own.
        TIFFMergeFieldInfo(tif, kWindowsFields, static_cast<uint32_t>(std::size(kWindowsFields)));
        for (const auto& [tag, item] : options.tiffIfd0)
            if ((item.type == TIFF_ASCII || isWindowsField(tag)) && !isStructuralTag(tag))
                setTiffItem(tif, opts, tag, item);
        if (pointers[0])
            TIFFSetField(tif, TIFFTAG_EXIFIFD, pointers[0]);
        if (pointers[1])
            TIFFSetField(tif, TIFFTAG_GPSIFD, pointers[1]);
        // libtiff takes this tag as bytes, counted in bytes.
        if (!options.iptc.empty())
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(options.iptc.size()),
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
    // The EXIF and GPS directories go first, so that the first page is written once with its pointers
    // set; the pages then follow in their usual order (the thumbnail stays the second page).
    const uint64_t pointers[2] = {writeItemDirectory(tif, opts, false, options.tiffExif),
                                  writeItemDirectory(tif, opts, true, options.tiffGps)};
    bool ok = true;
    if (!options.tiffExif.empty() || !options.tiffGps.empty())
        ok = TIFFCreateDirectory(tif) == 0;
    std::vector<uint8_t> row;
    ok = ok && writePage(tif, opts, image, options, pointers, row);
    if (ok && !options.thumbnail.isEmpty())
        ok = writePage(tif, opts, options.thumbnail, options, nullptr, row);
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
