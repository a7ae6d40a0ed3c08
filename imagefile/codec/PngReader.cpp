#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/log/XLog.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/png_pvt.h"

namespace ImageFile::Codec {

namespace png_pvt {
void onError(png_structp png, png_const_charp message) {
    logMessage(XLogLevel::error, "", "PNG: %s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}
} // namespace png_pvt

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool ranOut; ///< libpng asked for more bytes than were left
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > r->size - r->at) {
        r->ranOut = true;
        png_error(png, "file ends early");
    }
    memcpy(out, r->data + r->at, length);
    r->at += length;
}

uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/// Walks the chunks after the signature before anything is inflated: the checksum of every critical
/// chunk (libpng only warns of an ancillary one's and drops it) is checked, so that a bad one in the last
/// IDAT of a large picture is found before the others are inflated, and a size in IHDR beyond the
/// limits is too large (libpng's own refusal reads as damage). 0, kDecodeFailed or kOutOfMemory; the
/// walk stops at IEND or at a chunk that runs past the end, which libpng then finds cut short.
int32_t checkChunks(const uint8_t* data, size_t size) {
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = bigEndian32(data + at);
        const uint8_t* type = data + at + 4;
        if (length > PNG_UINT_31_MAX || length > size - at - 12)
            break;
        const bool critical = !(type[0] & 0x20);
        if (critical &&
            crc32_z(crc32_z(0, nullptr, 0), type, size_t(length) + 4) != bigEndian32(type + 4 + length)) {
            logMessage(XLogLevel::error, "", "PNG: %.4s: CRC error", reinterpret_cast<const char*>(type));
            return kDecodeFailed;
        }
        if (at == 8 && memcmp(type, "IHDR", 4) == 0 && length >= 8) {
            const uint32_t w = bigEndian32(type + 4), h = bigEndian32(type + 8);
            if (w <= PNG_UINT_31_MAX && h <= PNG_UINT_31_MAX && (w > kMaxDimension || h > kMaxDimension)) {
                logMessage(XLogLevel::error, "", "PNG of %u x %u pixels, beyond the %u a side is read with",
                           w, h, kMaxDimension);
                return kOutOfMemory;
            }
        }
        if (memcmp(type, "IEND", 4) == 0)
            break;
        at += size_t(length) + 12;
    }
    return kSuccess;
}

class PngDecoder final : public Decoder {
public:
    ~PngDecoder() override {
        if (_png)
            png_destroy_read_struct(&_png, &_pngInfo, nullptr);
    }
    XGUID container() const override { return GUID_ContainerFormatPng; }
    bool sniff(const uint8_t* data, size_t size) const override {
        return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
    }

    int32_t open(const uint8_t* data, size_t size) override {
        if (!sniff(data, size))
            return kNoDecoder;
        _data = data;
        _size = size;
        if (int32_t c = checkChunks(data, size))
            return c;
        _reader = MemoryReader{data, size, 0, false};
        _png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, png_pvt::onError, onReadWarning);
        if (!_png)
            return kInternalFailure;
        _pngInfo = png_create_info_struct(_png);
        if (!_pngInfo)
            return kInternalFailure;
        if (setjmp(png_jmpbuf(_png)))
            return kDecodeFailed;
        // Limits checked by libpng before it allocates from the header or an ancillary chunk.
        png_set_user_limits(_png, kMaxDimension, kMaxDimension);
        png_set_chunk_malloc_max(_png, 16u << 20);
        png_set_chunk_cache_max(_png, 1000);
        png_set_read_fn(_png, &_reader, readFromMemory);
        png_read_info(_png, _pngInfo);
        png_uint_32 w = 0, h = 0;
        int depth = 0, type = 0, interlace = 0;
        png_get_IHDR(_png, _pngInfo, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
        // libpng passes over a damaged palette of a colour image with a warning; the file is damaged all
        // the same.
        png_colorp colours = nullptr;
        int colourCount = 0;
        if (_paletteDamaged ||
            (type == PNG_COLOR_TYPE_PALETTE && !png_get_PLTE(_png, _pngInfo, &colours, &colourCount))) {
            logMessage(XLogLevel::error, "", "PNG palette is damaged or missing");
            return kDecodeFailed;
        }
        _info.width = w;
        _info.height = h;
        _info.layout = layoutFor(type, depth, true);
        if (int32_t c = checkFrameSize(w, h, layoutBits(_info.layout), size))
            return c;
        png_charp name = nullptr;
        png_bytep profile = nullptr;
        png_uint_32 profileLength = 0;
        int compression = 0;
        if (png_get_iCCP(_png, _pngInfo, &name, &compression, &profile, &profileLength) && profile)
            _info.icc.assign(profile, profile + profileLength);
        int intent = 0;
        if (png_get_sRGB(_png, _pngInfo, &intent))
            _info.srgbIntent = true;
        png_uint_32 rx = 0, ry = 0;
        int unit = 0;
        if (png_get_pHYs(_png, _pngInfo, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) {
            _info.dpiX = rx * 0.0254;
            _info.dpiY = ry * 0.0254;
        }
        return kSuccess;
    }

    int32_t decode(Frame& frame, bool preferBGR, unsigned) override {
        if (!_png)
            return kInternalFailure;
        _rowsRead = false;
        if (setjmp(png_jmpbuf(_png))) {
            // Every row came whole and the bytes ended where the chunks after the picture's data belong
            // (no IEND): the picture is all there, as a JPEG's is without its end marker.
            if (!_rowsRead || !_reader.ranOut)
                return kDecodeFailed;
            logMessage(XLogLevel::warning, "", "PNG: the file ends without its IEND chunk after the picture");
        } else {
            if (int32_t c = decodeRows(frame, preferBGR))
                return c;
        }
        // An index past the palette's end names no colour (libpng only warns about it).
        if (frame.layout == PixelLayout::indexed8)
            for (uint32_t y = 0; y < _info.height; ++y) {
                const uint8_t* row = frame.row(y);
                if (std::any_of(row, row + _info.width,
                                [&](uint8_t i) { return i >= frame.palette.size(); })) {
                    logMessage(XLogLevel::error, "", "PNG pixel index beyond its palette");
                    return kDecodeFailed;
                }
            }
        return kSuccess;
    }

private:
    /// The rows into the frame and the chunks after them; libpng's errors jump to the caller's setjmp.
    int32_t decodeRows(Frame& frame, bool preferBGR) {
        int depth = png_get_bit_depth(_png, _pngInfo);
        int type = png_get_color_type(_png, _pngInfo);
        bool trns = png_get_valid(_png, _pngInfo, PNG_INFO_tRNS);
        PixelLayout layout;
        if (type == PNG_COLOR_TYPE_PALETTE) {
            png_set_packing(_png); // one index per byte
            layout = PixelLayout::indexed8;
        } else {
            if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
                png_set_expand_gray_1_2_4_to_8(_png);
            if (trns)
                png_set_tRNS_to_alpha(_png);
            bool alpha = trns || (type & PNG_COLOR_MASK_ALPHA);
            if ((type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && alpha)
                png_set_gray_to_rgb(_png);
            if (depth == 16)
                png_set_swap(_png);
            if (preferBGR)
                png_set_bgr(_png);
            bool grey = (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) && !alpha;
            if (grey)
                layout = depth == 16 ? PixelLayout::gray16 : PixelLayout::gray8;
            else if (depth == 16)
                layout = alpha ? (preferBGR ? PixelLayout::bgra64 : PixelLayout::rgba64)
                               : (preferBGR ? PixelLayout::bgr48 : PixelLayout::rgb48);
            else
                layout = alpha ? (preferBGR ? PixelLayout::bgra32 : PixelLayout::rgba32)
                               : (preferBGR ? PixelLayout::bgr24 : PixelLayout::rgb24);
        }
        int passes = png_set_interlace_handling(_png);
        png_read_update_info(_png, _pngInfo);
        if (png_get_rowbytes(_png, _pngInfo) > (size_t(_info.width) * layoutBits(layout) + 7) / 8) {
            png_error(_png, "unexpected row size");
        }
        if (!frame.allocate(_info.width, _info.height, layout))
            return kOutOfMemory;
        if (type == PNG_COLOR_TYPE_PALETTE)
            buildPalette(frame);
        for (int pass = 0; pass < passes; ++pass)
            for (uint32_t y = 0; y < _info.height; ++y)
                png_read_row(_png, frame.row(y), nullptr);
        _rowsRead = true;
        png_read_end(_png, nullptr);
        return kSuccess;
    }

    /// libpng's warnings about a chunk begin with the chunk's name.
    static void onReadWarning(png_structp png, png_const_charp message) {
        if (message && std::strncmp(message, "PLTE", 4) == 0)
            static_cast<PngDecoder*>(png_get_error_ptr(png))->_paletteDamaged = true;
    }

    static PixelLayout layoutFor(int type, int depth, bool bgr) {
        bool wide = depth == 16;
        switch (type) {
        case PNG_COLOR_TYPE_PALETTE:
            return PixelLayout::indexed8;
        case PNG_COLOR_TYPE_GRAY:
            return wide ? PixelLayout::gray16 : PixelLayout::gray8;
        case PNG_COLOR_TYPE_RGB:
            return wide ? PixelLayout::bgr48 : PixelLayout::bgr24;
        default:
            return wide ? PixelLayout::bgra64 : (bgr ? PixelLayout::bgra32 : PixelLayout::rgba32);
        }
    }

    void buildPalette(Frame& frame) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(_png, _pngInfo, &colours, &count);
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        png_get_tRNS(_png, _pngInfo, &alpha, &alphaCount, nullptr);
        frame.palette.clear();
        for (int i = 0; i < count; ++i) {
            uint32_t a = (alpha && i < alphaCount) ? alpha[i] : 255;
            frame.palette.push_back(a << 24 | uint32_t(colours[i].red) << 16 |
                                    uint32_t(colours[i].green) << 8 | colours[i].blue);
        }
    }

    png_structp _png = nullptr;
    png_infop _pngInfo = nullptr;
    MemoryReader _reader{};
    bool _paletteDamaged = false;
    bool _rowsRead = false; ///< every row of the picture was read (the chunks after it are next)
};

} // namespace

std::unique_ptr<Decoder> makePngDecoder() {
    return std::make_unique<PngDecoder>();
}

} // namespace ImageFile::Codec
