#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"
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

// Texts that libtiff declares as bytes: a camera's localized model name and the raw file's name, which
// writers store as ASCII or as bytes of UTF-8.
bool textInBytes(uint32_t tag) {
    return tag == TIFFTAG_LOCALIZEDCAMERAMODEL || tag == TIFFTAG_ORIGINALRAWFILENAME;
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
                (itemKind == TiffValueKind::text &&
                 (fieldType == TIFF_UNDEFINED || textInBytes(TIFFFieldTag(field))));
    else if (kind == TiffValueKind::integer)
        takes = itemKind == TiffValueKind::integer || item.type == TIFF_BYTE || item.type == TIFF_SBYTE;
    else if (realField) // a rational stays a rational of its own sign; floats of either width; a whole
                        // number where libtiff has a rational for a field the standard gives whole numbers
                        // (GainControl) goes as its value and takes its own type back after the write
        takes = item.type == fieldType || itemKind == TiffValueKind::integer ||
                ((item.type == TIFF_FLOAT || item.type == TIFF_DOUBLE) &&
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
            double v = itemKind == TiffValueKind::integer ? double(itemInteger(item, i)) : 0;
            if (itemKind != TiffValueKind::integer && !itemReal(item, i, v)) {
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
// counts as a failed write. A text goes with its own length whatever length the field names (libtiff
// writes the text's), as the JPEG copy's EXIF block carries it: a camera's image id need not be 32 hex
// digits.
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

// A tag libtiff does not know (a camera's print settings, the Windows rating and texts, the newer EXIF
// fields) is made known to the directory being written with the item's own type and any count, so that
// it goes over as the JPEG copy's EXIF block carries it.
void makeTagKnown(TIFF* tif, uint16_t tag, const MetaItem& item) {
    if (TIFFFindField(tif, tag, TIFF_ANY) || tiffValueKind(item.type) == TiffValueKind::other)
        return;
    static char name[] = "private tag";
    const bool text = item.type == TIFF_ASCII;
    const short count = text ? TIFF_VARIABLE : TIFF_VARIABLE2;
    const TIFFFieldInfo info = {tag,          count, count, static_cast<TIFFDataType>(item.type),
                                FIELD_CUSTOM, 1,     !text, name};
    TIFFMergeFieldInfo(tif, &info, 1);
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
        if (!isStructuralTag(tag)) {
            makeTagKnown(tif, tag, item);
            taken += setTiffItem(tif, opts, tag, item);
        }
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
// Rows per strip for strips of about 256 KiB.
uint32_t stripRows(uint64_t rowBytes) {
    return static_cast<uint32_t>(std::max<uint64_t>(1, (256u << 10) / std::max<uint64_t>(rowBytes, 1)));
}

// Set on a thread while a test asks for the strips to go to libtiff in the page's own file.
thread_local bool tInTurn = false;

bool writeRowByRow(TIFF* tif, const tiff_pvt::StripLayout& layout, const tiff_pvt::RowSource& rows) {
    std::vector<uint8_t> row(static_cast<size_t>(layout.rowBytes()));
    for (uint32_t y = 0; y < layout.height; ++y) {
        rows(y, row.data());
        if (TIFFWriteScanline(tif, row.data(), y, 0) < 0)
            return false;
    }
    return true;
}

/// Hands libtiff strip `strip` whole (its rows gathered into `buffer`), to be compressed into `tif`.
bool writeWholeStrip(TIFF* tif, const tiff_pvt::StripLayout& layout, uint32_t strip,
                     const tiff_pvt::RowSource& rows, std::vector<uint8_t>& buffer) {
    const size_t rowBytes = static_cast<size_t>(layout.rowBytes());
    const uint32_t first = strip * layout.rowsPerStrip,
                   end = std::min(layout.height, first + layout.rowsPerStrip);
    buffer.resize(rowBytes * (end - first));
    for (uint32_t y = first; y < end; ++y)
        rows(y, buffer.data() + (y - first) * rowBytes);
    return TIFFWriteEncodedStrip(tif, strip, buffer.data(), static_cast<tmsize_t>(buffer.size())) >= 0;
}

/// Hands libtiff the strips whole, one after the other, in the page's own file.
bool writeInTurn(TIFF* tif, const tiff_pvt::StripLayout& layout, const tiff_pvt::RowSource& rows) {
    std::vector<uint8_t> buffer;
    for (uint32_t s = 0; s < layout.strips(); ++s)
        if (!writeWholeStrip(tif, layout, s, rows, buffer))
            return false;
    return true;
}

/// The in-memory file a strip is compressed in.
struct StripFile {
    std::vector<uint8_t> bytes;
    uint64_t at = 0;
};
tmsize_t stripFileRead(thandle_t, void*, tmsize_t) {
    return 0;
}
tmsize_t stripFileWrite(thandle_t handle, void* data, tmsize_t n) {
    auto* f = static_cast<StripFile*>(handle);
    if (n < 0)
        return -1;
    const uint64_t end = f->at + static_cast<uint64_t>(n);
    const auto* bytes = static_cast<const uint8_t*>(data);
    try {
        if (f->at == f->bytes.size()) {
            f->bytes.insert(f->bytes.end(), bytes, bytes + n);
        } else {
            if (f->bytes.size() < end)
                f->bytes.resize(static_cast<size_t>(end));
            memcpy(f->bytes.data() + f->at, bytes, static_cast<size_t>(n));
        }
    } catch (const std::bad_alloc&) {
        return -1; // libtiff reports the failed write
    }
    f->at = end;
    return n;
}
toff_t stripFileSeek(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<StripFile*>(handle);
    const uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->bytes.size() : 0;
    f->at = base + offset;
    return f->at;
}
int stripFileClose(thandle_t) {
    return 0;
}
toff_t stripFileSize(thandle_t handle) {
    return static_cast<StripFile*>(handle)->bytes.size();
}
int stripFileMap(thandle_t, void**, toff_t*) {
    return 0;
}
void stripFileUnmap(thandle_t, void*, toff_t) {}

/// Compresses strip `strip` as libtiff compresses it in the page's file: handed whole to libtiff in an
/// in-memory file of the same layout (cut after that strip: the directory libtiff writes at the end is
/// then shorter). False when libtiff failed (logged).
bool compressStrip(const tiff_pvt::StripLayout& layout, uint32_t strip, const tiff_pvt::RowSource& rows,
                   std::vector<uint8_t>& out) {
    tiff_pvt::StripLayout upTo = layout;
    upTo.height = std::min(layout.height, (strip + 1) * layout.rowsPerStrip);
    tiff_pvt::Options opts;
    StripFile file;
    TIFF* tif = TIFFClientOpenExt("strip", "w", &file, stripFileRead, stripFileWrite, stripFileSeek,
                                  stripFileClose, stripFileSize, stripFileMap, stripFileUnmap, opts.options);
    if (!tif)
        return false;
    std::vector<uint8_t> buffer;
    bool ok =
        tiff_pvt::setStripTags(tif, upTo) && writeWholeStrip(tif, upTo, strip, rows, buffer) && !opts.errors;
    const uint64_t offset = ok ? TIFFGetStrileOffset(tif, strip) : 0,
                   count = ok ? TIFFGetStrileByteCount(tif, strip) : 0;
    if (ok && (count == 0 || offset > file.bytes.size() || count > file.bytes.size() - offset)) {
        logMessage(XLogLevel::error, "", "TIFF writer: a compressed strip is not where libtiff put it");
        ok = false;
    }
    if (ok) {
        const auto from = file.bytes.begin() + static_cast<ptrdiff_t>(offset);
        out.assign(from, from + static_cast<ptrdiff_t>(count));
    }
    TIFFClose(tif);
    return ok;
}
// Writes one page. The first page also carries the resolution, the profile, the text items, IPTC and
// the pointers to the EXIF and GPS directories written before it.
bool writePage(TIFF* tif, tiff_pvt::Options& opts, const XImageInfo& image, const EncodeOptions& options,
               const uint64_t* pointers) {
    const bool thumbnailPage = pointers == nullptr;
    const auto w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    const uint16_t bits = image.bytesPerChannel() == 2 ? 16 : 8;
    tiff_pvt::StripLayout layout;
    layout.width = w;
    layout.height = h;
    layout.bits = bits;
    layout.samples = static_cast<uint16_t>(image.channelCount()); // a fourth: unassociated alpha
    layout.compression = options.tiffCompression == 1   ? COMPRESSION_LZW
                         : options.tiffCompression == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                        : COMPRESSION_NONE;
    layout.predictor = layout.compression != COMPRESSION_NONE;
    layout.rowsPerStrip = stripRows(layout.rowBytes());
    if (!tiff_pvt::setStripTags(tif, layout))
        return false;
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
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
        // Only texts and tags libtiff does not know (the Windows rating and texts, a camera's print
        // settings) go into the first directory: its other fields are the writer's own.
        for (const auto& [tag, item] : options.tiffIfd0)
            if (!isStructuralTag(tag) &&
                (item.type == TIFF_ASCII || textInBytes(tag) || !TIFFFindField(tif, tag, TIFF_ANY))) {
                makeTagKnown(tif, tag, item);
                setTiffItem(tif, opts, tag, item);
            }
        if (pointers[0])
            TIFFSetField(tif, TIFFTAG_EXIFIFD, pointers[0]);
        if (pointers[1])
            TIFFSetField(tif, TIFFTAG_GPSIFD, pointers[1]);
        // libtiff takes this tag as bytes, counted in bytes.
        if (!options.iptc.empty())
            TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, static_cast<uint32_t>(options.iptc.size()),
                         options.iptc.data());
    }
    const uint32_t channels = layout.samples;
    const bool ok = tiff_pvt::writeStrips(tif, layout, [&image, w, bits, channels](uint32_t y, uint8_t* row) {
        const uint8_t* src = image.pixelAddress(0, y);
        if (bits == 8)
            packRow8(src, 1, row, w, true, channels);
        else
            swapRow16(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(row), w, channels);
    });
    if (!ok)
        return false;
    return TIFFWriteDirectory(tif) != 0;
}
} // namespace

int32_t writeTiff(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    tiff_pvt::Options opts;
    // BigTIFF only when the plain form could overflow its 32-bit offsets.
    uint64_t bytes =
        uint64_t(image.width()) * uint64_t(image.height()) * image.channelCount() * image.bytesPerChannel();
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
    ok = ok && writePage(tif, opts, image, options, pointers);
    if (ok && !options.thumbnail.isEmpty())
        ok = writePage(tif, opts, options.thumbnail, options, nullptr);
    TIFFClose(tif);
    if (!ok || opts.errors)
        return kWriteFailed;
    return kSuccess;
}

namespace tiff_pvt {

bool setStripTags(TIFF* tif, const StripLayout& layout) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (layout.samples == 4) {
        const uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &alpha);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.predictor && layout.compression != COMPRESSION_NONE)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
#if LIBDEFLATE_SUPPORT
    // libdeflate at the level libtiff matches with zlib's default: about 45 % less CPU for the same size;
    // libtiff takes it for strips handed over whole.
    if ((layout.compression == COMPRESSION_ADOBE_DEFLATE || layout.compression == COMPRESSION_DEFLATE) &&
        !TIFFSetField(tif, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_LIBDEFLATE))
        return false;
#endif
    return TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip) != 0;
}

bool writeStrips(TIFF* tif, const StripLayout& layout, const RowSource& rows) {
    const uint32_t strips = layout.strips();
    if (layout.compression == COMPRESSION_NONE)
        return writeRowByRow(tif, layout, rows);
    if (strips < 2 || tInTurn)
        return writeInTurn(tif, layout, rows);
    // A band a strip: the runner hands them out in order, so a strip seldom waits long for the ones
    // before it, and the strips held compressed stay few.
    std::vector<__XRectI> bands;
    bands.reserve(strips);
    for (uint32_t s = 0; s < strips; ++s) {
        const int64_t first = int64_t(s) * layout.rowsPerStrip;
        bands.push_back(
            {0, first, layout.width, std::min<int64_t>(layout.rowsPerStrip, layout.height - first)});
    }
    std::mutex writing;
    std::vector<std::vector<uint8_t>> compressed(strips);
    std::vector<bool> ready(strips, false);
    uint32_t written = 0;
    bool writeFailed = false;
    // Once a strip has failed, the strips after it could never go out: the bands left do nothing.
    std::atomic<bool> failed{false};
    const bool ran = image_detail::runBands("TIFF strips", bands, [&](uint64_t i, const __XRectI&) {
        const auto strip = static_cast<uint32_t>(i);
        std::vector<uint8_t> bytes;
        if (failed || !compressStrip(layout, strip, rows, bytes)) {
            failed = true;
            return false;
        }
        // The strips go into the file in their order, written by whichever band completes a run of them.
        std::lock_guard<std::mutex> lock(writing);
        compressed[strip] = std::move(bytes);
        ready[strip] = true;
        for (; !writeFailed && written < strips && ready[written]; ++written) {
            std::vector<uint8_t>& b = compressed[written];
            if (TIFFWriteRawStrip(tif, written, b.data(), static_cast<tmsize_t>(b.size())) < 0) {
                writeFailed = failed = true;
                return false;
            }
            std::vector<uint8_t>().swap(b);
        }
        return true;
    });
    if (ran && written == strips)
        return true;
    // Strips the runner would not take (asked from inside a band of its own queue), or a strip that
    // failed before any went out: the rows one by one, which meet a fault of the image or of libtiff in
    // turn.
    if (written == 0 && !writeFailed)
        return writeInTurn(tif, layout, rows);
    return false;
}

ScopedStripsInTurn::ScopedStripsInTurn() : _previous(tInTurn) {
    tInTurn = true;
}

ScopedStripsInTurn::~ScopedStripsInTurn() {
    tInTurn = _previous;
}

} // namespace tiff_pvt

void packRow8(const uint8_t* source, uint32_t bytesPerSample, uint8_t* destination, uint32_t width,
              bool toRGB, uint32_t channels) {
    const uint32_t n = width * channels;
    if (bytesPerSample == 1) {
        for (uint32_t i = 0; i < n; i += channels) {
            destination[i] = source[toRGB ? i + 2 : i];
            destination[i + 1] = source[i + 1];
            destination[i + 2] = source[toRGB ? i : i + 2];
            if (channels == 4)
                destination[i + 3] = source[i + 3];
        }
        return;
    }
    const auto* s = reinterpret_cast<const uint16_t*>(source);
    for (uint32_t i = 0; i < n; i += channels) {
        destination[i] = static_cast<uint8_t>(s[toRGB ? i + 2 : i] >> 8);
        destination[i + 1] = static_cast<uint8_t>(s[i + 1] >> 8);
        destination[i + 2] = static_cast<uint8_t>(s[toRGB ? i : i + 2] >> 8);
        if (channels == 4)
            destination[i + 3] = static_cast<uint8_t>(s[i + 3] >> 8);
    }
}

void swapRow16(const uint16_t* source, uint16_t* destination, uint32_t width, uint32_t channels) {
    for (uint32_t i = 0; i < width * channels; i += channels) {
        destination[i] = source[i + 2];
        destination[i + 1] = source[i + 1];
        destination[i + 2] = source[i];
        if (channels == 4)
            destination[i + 3] = source[i + 3];
    }
}

} // namespace ImageFile::Codec
