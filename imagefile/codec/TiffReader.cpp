#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/dispatch/XDispatch.h"
#include "foundation/log/XLog.h"
#include "image/operators/XImageBands.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/jpeg_pvt.h"
#include "imagefile/codec/tiff_pvt.h"

namespace ImageFile::Codec {

namespace tiff_pvt {
namespace {
/// libtiff's modules that pass libjpeg's messages on: the JPEG codec's, and the old-style JPEG codec's.
bool isJpegLibrary(const char* module) {
    return module && (strcmp(module, "JPEGLib") == 0 || strcmp(module, "LibJpeg") == 0);
}

int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* o = static_cast<Options*>(user);
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    // A kind of JPEG data libjpeg does not decode (in a strip of either codec) is not damage.
    const char* kind = isJpegLibrary(module) ? jpeg_pvt::unsupportedKindOfText(text) : nullptr;
    if (kind)
        ++o->unsupported;
    if (++o->errors > 10)
        return 1;
    if (kind)
        logMessage(XLogLevel::error, "", "TIFF %s: %s (%s, not supported)", module, text, kind);
    else
        logMessage(XLogLevel::error, "", "TIFF %s: %s", module ? module : "", text);
    return 1;
}
int onWarning(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    // libjpeg's warnings of JPEG-compressed strips and tiles come through here (the first of each strip:
    // the reader's own check of the strips hears the rest): one that says the data is damaged (the library
    // fills it with grey and goes on) fails the read as an error does. Bytes that ran out before the end
    // marker are not: the check, before libtiff decoded the strips, told a strip whose rows all came whole
    // from one whose data was missing; that warning is logged. The old-style codec's strips have no such
    // check: every warning of damage there fails the read.
    if (!isJpegLibrary(module))
        return 1;
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    if (!jpeg_pvt::isCorruptDataText(text))
        return 1;
    auto* o = static_cast<Options*>(user);
    if (jpeg_pvt::isEndOfDataText(text) && strcmp(module, "JPEGLib") == 0) {
        if (++o->warnings <= 10)
            logMessage(XLogLevel::warning, "", "TIFF JPEG data: %s (after the rows' data)", text);
    } else if (++o->errors <= 10) {
        logMessage(XLogLevel::error, "", "TIFF JPEG data: %s", text);
    }
    return 1;
}
} // namespace

Options::Options() : options(TIFFOpenOptionsAlloc()) {
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(512) << 20);
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, this);
}
Options::~Options() {
    TIFFOpenOptionsFree(options);
}
} // namespace tiff_pvt

namespace {

struct MemoryFile {
    const uint8_t* data;
    size_t size;
    uint64_t at;
};
tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->at >= f->size)
        return 0;
    size_t count = std::min<uint64_t>(static_cast<uint64_t>(n), f->size - f->at);
    memcpy(buf, f->data + f->at, count);
    f->at += count;
    return static_cast<tmsize_t>(count);
}
tmsize_t memWrite(thandle_t, void*, tmsize_t) {
    return 0;
}
toff_t memSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->size : 0;
    f->at = base + off;
    return f->at;
}
int memClose(thandle_t) {
    return 0;
}
toff_t memSize(thandle_t h) {
    return static_cast<MemoryFile*>(h)->size;
}
int memMap(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    *base = const_cast<uint8_t*>(f->data);
    *size = f->size;
    return 1;
}
void memUnmap(thandle_t, void*, toff_t) {}

/// How the current directory's samples are read.
struct Plan {
    PixelLayout layout = PixelLayout::unknown;
    uint16_t samples = 0, bits = 0;
    bool minIsWhite = false;
    bool greyAlphaToRGBA = false; ///< grey + alpha widened to RGBA while reading
    bool rgbaPath = false;        ///< decoded through libtiff's RGBA interface
};

class TiffDecoder final : public Decoder {
public:
    ~TiffDecoder() override {
        if (_tif)
            TIFFClose(_tif);
    }
    XGUID container() const override { return GUID_ContainerFormatTiff; }
    bool sniff(const uint8_t* d, size_t n) const override {
        return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                          (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
    }

    int32_t open(const uint8_t* data, size_t size) override {
        if (!sniff(data, size))
            return kNoDecoder;
        _data = data;
        _size = size;
        _file = MemoryFile{data, size, 0};
        _tif = TIFFClientOpenExt("memory", "rm", &_file, memRead, memWrite, memSeek, memClose, memSize,
                                 memMap, memUnmap, _options.options);
        if (!_tif)
            return kDecodeFailed;
        Plan plan;
        if (int32_t c = makePlan(plan))
            return c;
        uint32_t w = 0, h = 0;
        TIFFGetField(_tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(_tif, TIFFTAG_IMAGELENGTH, &h);
        _info.width = w;
        _info.height = h;
        _info.layout = plan.layout;
        if (int32_t c = checkFrameSize(w, h, layoutBits(plan.layout), size))
            return c;
        uint16_t compression = 1;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_COMPRESSION, &compression);
        _info.compression = compression;
        uint32_t iccLength = 0;
        void* icc = nullptr;
        if (TIFFGetField(_tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength)
            _info.icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccLength);
        _info.frameCount = TIFFNumberOfDirectories(_tif);
        TiffStructure t;
        if (parseTiffStructure(data, size, t)) {
            readExifFacts(t, _info);
            if (auto it = t.ifd0.find(Tag::iptcNaa); it != t.ifd0.end())
                _info.iptc = it->second.data;
            _info.tiffBlock = {data, size}; // later metadata readers look beyond IFD0 here
            _info.ifd0 = std::move(t.ifd0);
            _info.exif = std::move(t.exif);
            _info.gps = std::move(t.gps);
        }
        if (_info.frameCount > 1 && TIFFSetDirectory(_tif, 1)) {
            uint32_t kind = 0;
            _info.hasThumbnail =
                TIFFGetField(_tif, TIFFTAG_SUBFILETYPE, &kind) && (kind & FILETYPE_REDUCEDIMAGE);
            TIFFSetDirectory(_tif, 0);
        }
        return kSuccess;
    }

    int32_t decode(Frame& frame, bool preferBGR, unsigned) override {
        if (!_tif)
            return kInternalFailure;
        return readDirectory(frame, preferBGR);
    }

    int32_t decodeThumbnail(Frame& frame) override {
        if (!_info.hasThumbnail || !TIFFSetDirectory(_tif, 1))
            return kUnsupported;
        uint32_t w = 0, h = 0;
        TIFFGetField(_tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(_tif, TIFFTAG_IMAGELENGTH, &h);
        int32_t code = checkFrameSize(w, h, 64, _size);
        if (code == kSuccess)
            code = readDirectory(frame, true);
        TIFFSetDirectory(_tif, 0);
        return code;
    }

private:
    int32_t makePlan(Plan& plan) {
        uint16_t photometric = 0, planar = 1, format = 1, extraCount = 0;
        uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_SAMPLESPERPIXEL, &plan.samples);
        TIFFGetFieldDefaulted(_tif, TIFFTAG_BITSPERSAMPLE, &plan.bits);
        TIFFGetFieldDefaulted(_tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(_tif, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(_tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        if (!TIFFGetField(_tif, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = plan.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
        uint16_t compression = 1;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_COMPRESSION, &compression);
        if (!TIFFIsCODECConfigured(compression))
            return kUnsupported;
        const bool contiguous = planar == PLANARCONFIG_CONTIG || plan.samples == 1;
        const bool premultiplied = extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
        const uint16_t b = plan.bits, s = plan.samples;
        if (contiguous && format == SAMPLEFORMAT_UINT) {
            if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) {
                plan.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
                if (s == 1) {
                    if (b == 1)
                        plan.layout = PixelLayout::blackWhite;
                    else if (b == 2)
                        plan.layout = PixelLayout::gray2;
                    else if (b == 4)
                        plan.layout = PixelLayout::gray4;
                    else if (b == 8)
                        plan.layout = PixelLayout::gray8;
                    else if (b == 16)
                        plan.layout = PixelLayout::gray16;
                } else if (s == 2 && (b == 8 || b == 16)) {
                    plan.greyAlphaToRGBA = true;
                    plan.layout = b == 8 ? PixelLayout::rgba32 : PixelLayout::rgba64;
                }
            } else if (photometric == PHOTOMETRIC_RGB && (b == 8 || b == 16) && (s == 3 || s == 4)) {
                if (s == 3)
                    plan.layout = b == 8 ? PixelLayout::rgb24 : PixelLayout::rgb48;
                else if (b == 8)
                    plan.layout = premultiplied ? PixelLayout::prgba32 : PixelLayout::rgba32;
                else
                    plan.layout = premultiplied ? PixelLayout::prgba64 : PixelLayout::rgba64;
            } else if (photometric == PHOTOMETRIC_PALETTE && s == 1 &&
                       (b == 1 || b == 2 || b == 4 || b == 8)) {
                plan.layout = b == 1   ? PixelLayout::indexed1
                              : b == 2 ? PixelLayout::indexed2
                              : b == 4 ? PixelLayout::indexed4
                                       : PixelLayout::indexed8;
            }
        } else if (contiguous && format == SAMPLEFORMAT_IEEEFP && b == 32) {
            if (photometric == PHOTOMETRIC_MINISBLACK && s == 1)
                plan.layout = PixelLayout::grayFloat32;
            else if (photometric == PHOTOMETRIC_RGB && s == 3)
                plan.layout = PixelLayout::rgbFloat96;
            else if (photometric == PHOTOMETRIC_RGB && s == 4)
                plan.layout = premultiplied ? PixelLayout::prgbaFloat128 : PixelLayout::rgbaFloat128;
        }
        if (plan.layout != PixelLayout::unknown)
            return kSuccess;
        // Everything else (CMYK, YCbCr, separate planes, odd depths) goes through libtiff's RGBA reader.
        char message[1024] = {};
        if (!TIFFRGBAImageOK(_tif, message)) {
            logMessage(XLogLevel::error, "", "TIFF layout not supported: %s", message);
            return kUnsupported;
        }
        plan.rgbaPath = true;
        plan.layout = PixelLayout::rgba32;
        return kSuccess;
    }

    int32_t readDirectory(Frame& frame, bool preferBGR) {
        Plan plan;
        if (int32_t c = makePlan(plan))
            return c;
        uint32_t w = 0, h = 0;
        TIFFGetField(_tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(_tif, TIFFTAG_IMAGELENGTH, &h);
        if (int32_t c = checkFrameSize(w, h, std::max<uint32_t>(layoutBits(plan.layout), 32), _size))
            return c;
        if (int32_t c = checkExtents())
            return c;
        if (int32_t c = checkJpegStrips(w, h, plan.samples))
            return c;
        if (plan.rgbaPath)
            return readRGBA(frame, w, h);
        PixelLayout layout = plan.layout;
        bool swap = preferBGR && (layout == PixelLayout::rgb24 || layout == PixelLayout::rgb48 ||
                                  layout == PixelLayout::rgba32 || layout == PixelLayout::rgba64);
        if (swap) {
            layout = layout == PixelLayout::rgb24    ? PixelLayout::bgr24
                     : layout == PixelLayout::rgb48  ? PixelLayout::bgr48
                     : layout == PixelLayout::rgba32 ? PixelLayout::bgra32
                                                     : PixelLayout::bgra64;
        }
        // Grey widened to R,G,B,A is the same in either order: exchanging samples at the file's count a
        // pixel (two) in the frame's rows of four would mix neighbouring pixels.
        swap = swap && !plan.greyAlphaToRGBA;
        if (!frame.allocate(w, h, layout))
            return kOutOfMemory;
        if (plan.layout >= PixelLayout::indexed1 && plan.layout <= PixelLayout::indexed8 &&
            !readColourMap(frame, plan.bits))
            return kDecodeFailed;
        const size_t fileRow = (size_t(w) * plan.samples * plan.bits + 7) / 8;
        _row.resize(fileRow);
        _options.errors = 0;
        _options.unsupported = 0;
        if (TIFFIsTiled(_tif)) {
            if (!readTiled(frame, plan, w, h, fileRow))
                return readFailure();
            if (swap)
                for (uint32_t y = 0; y < h; ++y)
                    swapRedBlue(frame.row(y), w, plan.samples, plan.bits / 8);
        } else if (!readStrips(frame, plan, w, h, swap)) {
            return readFailure();
        }
        return _options.errors ? readFailure() : kSuccess;
    }

    /// Reads rows first..end-1 of the current directory of `tif` (its rows are read from a strip's first
    /// row on) into the frame, widened, inverted or turned to B,G,R as the plan and `swap` say.
    static bool readRows(TIFF* tif, Frame& frame, const Plan& plan, uint32_t first, uint32_t end, uint32_t w,
                         bool swap, std::vector<uint8_t>& staging) {
        const bool direct = !plan.greyAlphaToRGBA && !plan.minIsWhite;
        for (uint32_t y = first; y < end; ++y) {
            uint8_t* target = direct ? frame.row(y) : staging.data();
            if (TIFFReadScanline(tif, target, y, 0) < 0)
                return false;
            if (!direct)
                finishRow(frame, plan, staging.data(), y, w);
            if (swap)
                swapRedBlue(frame.row(y), w, plan.samples, plan.bits / 8);
        }
        return true;
    }

    /// Reads the strips of the current directory into the frame: in bands of whole strips on the band
    /// runner, each band through a handle of its own over the same bytes (a libtiff handle reads on one
    /// thread), or on this thread through the decoder's handle when there is one band, the codec keeps
    /// state from strip to strip (old-style JPEG), or the runner would not take the bands.
    bool readStrips(Frame& frame, const Plan& plan, uint32_t w, uint32_t h, bool swap) {
        uint32_t rowsPerStrip = h;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, h);
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_COMPRESSION, &compression);
        const uint64_t strips = (uint64_t(h) + rowsPerStrip - 1) / rowsPerStrip;
        // At least about 64 K pixels a band: a handle of its own costs reading the directory again.
        const uint64_t minimum = std::max<uint64_t>(1, (uint64_t(1) << 16) / (uint64_t(w) * rowsPerStrip));
        std::vector<__XRectI> bands;
        for (const XSplitRange& r : splitRange(strips, minimum, 1)) {
            const int64_t first = int64_t(r.start) * rowsPerStrip;
            bands.push_back({0, first, w, std::min<int64_t>(int64_t(r.length) * rowsPerStrip, h - first)});
        }
        if (bands.size() < 2 || compression == COMPRESSION_OJPEG)
            return readRows(_tif, frame, plan, 0, h, w, swap, _row);
        const tdir_t directory = TIFFCurrentDirectory(_tif);
        std::atomic<uint64_t> started{0};
        const bool ran = image_detail::runBands("TIFF strips", bands, [&](uint64_t, const __XRectI& band) {
            ++started;
            tiff_pvt::Options options;
            MemoryFile file{_data, _size, 0};
            TIFF* tif = TIFFClientOpenExt("memory", "rm", &file, memRead, memWrite, memSeek, memClose,
                                          memSize, memMap, memUnmap, options.options);
            if (!tif)
                return false;
            std::vector<uint8_t> staging(_row.size());
            const bool ok = (directory == 0 || TIFFSetDirectory(tif, directory)) &&
                            readRows(tif, frame, plan, static_cast<uint32_t>(band.y),
                                     static_cast<uint32_t>(band.bottom()), w, swap, staging);
            TIFFClose(tif);
            return ok && options.errors == 0;
        });
        if (ran)
            return true;
        // Bands the runner would not take (asked from inside a band of its own queue): this thread reads.
        return started == 0 && readRows(_tif, frame, plan, 0, h, w, swap, _row);
    }

    /// Checks that every strip or tile of the current directory lies inside the file, before any is
    /// decoded: libtiff finds one beyond the end only when it comes to it, and a file of thousands of
    /// tiles listing one stream, the last beyond the end, was decoded tile by tile for seconds before its
    /// refusal. Old-style JPEG is left to its codec, which reads its stream from a table of its own.
    int32_t checkExtents() {
        uint16_t compression = 1;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_COMPRESSION, &compression);
        if (compression == COMPRESSION_OJPEG)
            return kSuccess;
        const bool tiled = TIFFIsTiled(_tif);
        const uint32_t count = tiled ? TIFFNumberOfTiles(_tif) : TIFFNumberOfStrips(_tif);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t offset = TIFFGetStrileOffset(_tif, i), bytes = TIFFGetStrileByteCount(_tif, i);
            if (offset > _size || bytes > _size - offset) {
                logMessage(XLogLevel::error, "",
                           "TIFF %s %u of %u: bytes %llu to %llu, beyond the file's %zu",
                           tiled ? "tile" : "strip", i + 1, count, static_cast<unsigned long long>(offset),
                           static_cast<unsigned long long>(offset + bytes), _size);
                return kDecodeFailed;
            }
        }
        return kSuccess;
    }

    /// Checks the JPEG data of the strips or tiles of the current directory: kDecodeFailed when one is
    /// damaged or cut short, kUnsupported when their scans go beyond the limits. libtiff hands libjpeg each
    /// strip whole, where the library decodes on past a bad code without a word, and passes on only the
    /// first warning of a strip, so that damage after a harmless warning (an unknown JFIF revision) went
    /// unheard; the strips are read here as the JPEG reader reads a file, every warning heard, in bands of
    /// strips on the band runner. A strip listed more than once is read once and its scans counted each
    /// time, as libtiff will decode it each time.
    int32_t checkJpegStrips(uint32_t width, uint32_t height, uint16_t samples) {
        uint16_t compression = 1;
        TIFFGetFieldDefaulted(_tif, TIFFTAG_COMPRESSION, &compression);
        if (compression != COMPRESSION_JPEG)
            return kSuccess;
        uint32_t tablesSize = 0;
        void* tables = nullptr;
        if (!TIFFGetField(_tif, TIFFTAG_JPEGTABLES, &tablesSize, &tables) || !tables)
            tablesSize = 0;
        const bool tiled = TIFFIsTiled(_tif);
        uint32_t segmentWidth = width, segmentHeight = height;
        if (tiled) {
            TIFFGetField(_tif, TIFFTAG_TILEWIDTH, &segmentWidth);
            TIFFGetField(_tif, TIFFTAG_TILELENGTH, &segmentHeight);
        } else {
            uint32_t rows = height;
            TIFFGetFieldDefaulted(_tif, TIFFTAG_ROWSPERSTRIP, &rows);
            segmentHeight = std::min(rows, height);
        }
        struct Segment {
            uint64_t offset, bytes;
        };
        std::vector<Segment> segments(tiled ? TIFFNumberOfTiles(_tif) : TIFFNumberOfStrips(_tif));
        for (uint32_t i = 0; i < segments.size(); ++i)
            segments[i] = {TIFFGetStrileOffset(_tif, i), TIFFGetStrileByteCount(_tif, i)};
        const uint64_t segmentBlocks = (uint64_t(segmentWidth) + 7) / 8 *
                                       ((uint64_t(segmentHeight) + 7) / 8) * std::max<uint16_t>(1, samples);
        std::atomic<int32_t> result{kSuccess};
        auto checkRange = [&](uint64_t first, uint64_t count) {
            jpeg_pvt::SegmentCheck check;
            if (tablesSize && !check.readTables(static_cast<const uint8_t*>(tables), tablesSize))
                return; // libtiff refuses the strips with its own error
            check.limitScans(segmentBlocks * count);
            std::map<std::pair<uint64_t, uint64_t>, uint64_t> read; // the scans' blocks of each stream read
            for (uint64_t i = first; i < first + count && result == kSuccess; ++i) {
                const Segment& s = segments[i];
                if (s.offset >= _size || s.bytes == 0)
                    continue; // libtiff's own error
                const auto key = std::make_pair(s.offset, s.bytes);
                bool fault = false;
                if (auto it = read.find(key); it != read.end()) {
                    fault = !check.repeat(it->second);
                } else {
                    const uint64_t before = check.scanBlocks();
                    fault = check.damaged(_data + s.offset, std::min<uint64_t>(s.bytes, _size - s.offset),
                                          segmentWidth, segmentHeight);
                    read[key] = check.scanBlocks() - before;
                }
                if (fault) {
                    logMessage(XLogLevel::error, "", "TIFF JPEG data, %s %llu: %s", tiled ? "tile" : "strip",
                               static_cast<unsigned long long>(i), check.message());
                    result = check.overLimit() ? kUnsupported : kDecodeFailed;
                }
            }
        };
        // Bands of 16 strips at least (a check of its own reads the tables again), each as wide as a
        // strip's pixels, so that the runner sees the work.
        std::vector<__XRectI> bands;
        for (const XSplitRange& r : splitRange(segments.size(), 16, 1))
            bands.push_back({0, int64_t(r.start), int64_t(segmentWidth) * segmentHeight, int64_t(r.length)});
        if (bands.size() < 2 ||
            !image_detail::runBands("TIFF JPEG check", bands, [&](uint64_t, const __XRectI& band) {
                checkRange(uint64_t(band.y), uint64_t(band.height));
                return true;
            }))
            checkRange(0, segments.size());
        return result;
    }

    bool readTiled(Frame& frame, const Plan& plan, uint32_t w, uint32_t h, size_t fileRow) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(_tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(_tif, TIFFTAG_TILELENGTH, &th);
        tmsize_t tileSize = TIFFTileSize(_tif);
        if (tw == 0 || th == 0 || tileSize <= 0 || uint64_t(tileSize) > kFreeAllocation)
            return false;
        std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
        const size_t tileRow = (size_t(tw) * plan.samples * plan.bits + 7) / 8;
        const size_t bitsPerPixel = size_t(plan.samples) * plan.bits;
        if (bitsPerPixel % 8)
            return false; // sub-byte tiles: rare enough to refuse
        const size_t bpp = bitsPerPixel / 8;
        for (uint32_t ty = 0; ty < h; ty += th) {
            for (uint32_t tx = 0; tx < w; tx += tw) {
                if (TIFFReadTile(_tif, tile.data(), tx, ty, 0, 0) < 0)
                    return false;
                uint32_t cols = std::min(tw, w - tx), rows = std::min(th, h - ty);
                for (uint32_t r = 0; r < rows; ++r) {
                    uint8_t* src = tile.data() + r * tileRow;
                    if (plan.greyAlphaToRGBA || plan.minIsWhite) {
                        // Stage the tile's part of the row, then widen or invert it.
                        memcpy(_row.data() + tx * bpp, src, cols * bpp);
                        if (tx + cols == w)
                            finishRow(frame, plan, _row.data(), ty + r, w);
                    } else {
                        memcpy(frame.row(ty + r) + tx * bpp, src, cols * bpp);
                    }
                }
            }
        }
        (void)fileRow;
        return true;
    }

    static void finishRow(Frame& frame, const Plan& plan, const uint8_t* src, uint32_t y, uint32_t w) {
        uint8_t* dst = frame.row(y);
        if (plan.greyAlphaToRGBA) {
            if (plan.bits == 8) {
                for (uint32_t x = 0; x < w; ++x) {
                    uint8_t g = plan.minIsWhite ? uint8_t(255 - src[2 * x]) : src[2 * x];
                    dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = g;
                    dst[4 * x + 3] = src[2 * x + 1];
                }
            } else {
                auto* s = reinterpret_cast<const uint16_t*>(src);
                auto* d = reinterpret_cast<uint16_t*>(dst);
                for (uint32_t x = 0; x < w; ++x) {
                    uint16_t g = plan.minIsWhite ? uint16_t(65535 - s[2 * x]) : s[2 * x];
                    d[4 * x] = d[4 * x + 1] = d[4 * x + 2] = g;
                    d[4 * x + 3] = s[2 * x + 1];
                }
            }
            return;
        }
        // White-is-zero grey: inverting every bit inverts the samples at any depth.
        size_t n = (size_t(w) * plan.samples * plan.bits + 7) / 8;
        for (size_t i = 0; i < n; ++i)
            dst[i] = static_cast<uint8_t>(~src[i]);
    }

    static void swapRedBlue(uint8_t* row, uint32_t w, uint16_t samples, uint32_t bytes) {
        if (bytes == 1) {
            for (uint32_t x = 0; x < w; ++x, row += samples)
                std::swap(row[0], row[2]);
        } else {
            auto* p = reinterpret_cast<uint16_t*>(row);
            for (uint32_t x = 0; x < w; ++x, p += samples)
                std::swap(p[0], p[2]);
        }
    }

    bool readColourMap(Frame& frame, uint16_t bits) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(_tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return false;
        size_t count = size_t(1) << bits;
        // Colour maps are 16-bit; some writers store 8-bit values in them, which shows as no entry above 255.
        bool eightBit = true;
        for (size_t i = 0; i < count; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255)
                eightBit = false;
        frame.palette.clear();
        for (size_t i = 0; i < count; ++i) {
            uint32_t rr = eightBit ? r[i] : r[i] >> 8, gg = eightBit ? g[i] : g[i] >> 8,
                     bb = eightBit ? b[i] : b[i] >> 8;
            frame.palette.push_back(0xFF000000u | rr << 16 | gg << 8 | bb);
        }
        return true;
    }

    /// A read that failed: its data is of a kind libjpeg does not decode, or damaged.
    int32_t readFailure() const { return _options.unsupported ? kUnsupported : kDecodeFailed; }

    int32_t readRGBA(Frame& frame, uint32_t w, uint32_t h) {
        TIFFRGBAImage img{};
        char message[1024] = {};
        if (!TIFFRGBAImageBegin(&img, _tif, 0, message)) {
            // A layout the RGBA reader has no road for (separate planes of JPEG-compressed YCbCr, CMYK of
            // 16 bits through JPEG): nothing of the data was read.
            logMessage(XLogLevel::error, "", "TIFF layout not supported: %s", message);
            return kUnsupported;
        }
        // Keep the stored row order; the loader applies the orientation tag itself.
        img.req_orientation = img.orientation;
        std::vector<uint32_t> raster;
        try {
            raster.resize(size_t(w) * h);
        } catch (const std::bad_alloc&) {
            TIFFRGBAImageEnd(&img);
            return kOutOfMemory;
        }
        int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
        TIFFRGBAImageEnd(&img);
        if (!ok || _options.errors)
            return readFailure();
        if (!frame.allocate(w, h, PixelLayout::rgba32))
            return kOutOfMemory;
        for (uint32_t y = 0; y < h; ++y) {
            const uint32_t* src = raster.data() + size_t(y) * w;
            uint8_t* dst = frame.row(y);
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t p = src[x];
                dst[4 * x] = static_cast<uint8_t>(TIFFGetR(p));
                dst[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
                dst[4 * x + 2] = static_cast<uint8_t>(TIFFGetB(p));
                dst[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(p));
            }
        }
        return kSuccess;
    }

    tiff_pvt::Options _options;
    MemoryFile _file{};
    TIFF* _tif = nullptr;
    std::vector<uint8_t> _row;
};

} // namespace

std::unique_ptr<Decoder> makeTiffDecoder() {
    return std::make_unique<TiffDecoder>();
}

} // namespace ImageFile::Codec
