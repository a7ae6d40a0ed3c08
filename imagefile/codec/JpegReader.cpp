#include <cstring>

#include "foundation/log/XLog.h"
#include "imagefile/codec/TiffStructure.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/jpeg_pvt.h"

namespace ImageFile::Codec {

namespace jpeg_pvt {
namespace {
[[noreturn]] void onError(j_common_ptr info) {
    auto* m = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, m->message);
    longjmp(m->jump, 1);
}
void onMessage(j_common_ptr info, int level) {
    auto* m = reinterpret_cast<ErrorManager*>(info->err);
    if (level >= 0)
        return;
    // The library fills the rest of a truncated file with grey; such a picture is not the file's.
    if (info->err->msg_code == JWRN_JPEG_EOF)
        m->truncated = true;
    // Cap the warnings a hostile file can make us count and format.
    if (++m->warnings > 1000) {
        strcpy(m->message, "too many warnings");
        longjmp(m->jump, 1);
    }
}
} // namespace

void installErrorManager(jpeg_common_struct* info, ErrorManager& manager) {
    info->err = jpeg_std_error(&manager.pub);
    manager.pub.error_exit = onError;
    manager.pub.emit_message = onMessage;
}
} // namespace jpeg_pvt

namespace {

class JpegDecoder final : public Decoder {
public:
    ~JpegDecoder() override {
        if (_created)
            jpeg_destroy_decompress(&_cinfo);
    }
    XGUID container() const override { return GUID_ContainerFormatJpeg; }
    bool sniff(const uint8_t* data, size_t size) const override {
        return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
    }

    int32_t open(const uint8_t* data, size_t size) override {
        if (!sniff(data, size))
            return kNoDecoder;
        _data = data;
        _size = size;
        jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&_cinfo), _err);
        if (setjmp(_err.jump)) {
            logMessage(XLogLevel::error, "", "JPEG header: %s", _err.message);
            return kDecodeFailed;
        }
        jpeg_create_decompress(&_cinfo);
        _created = true;
        // libjpeg may allocate large coefficient buffers for progressive files; keep it in proportion.
        _cinfo.mem->max_memory_to_use = 512L << 20;
        jpeg_mem_src(&_cinfo, data, static_cast<unsigned long>(size));
        jpeg_save_markers(&_cinfo, jpeg_pvt::kAPP1, 0xFFFF);
        jpeg_save_markers(&_cinfo, jpeg_pvt::kAPP2, 0xFFFF);
        jpeg_save_markers(&_cinfo, jpeg_pvt::kAPP13, 0xFFFF);
        if (jpeg_read_header(&_cinfo, TRUE) != JPEG_HEADER_OK)
            return kDecodeFailed;
        _info.width = _cinfo.image_width;
        _info.height = _cinfo.image_height;
        _info.layout = _cinfo.num_components == 1 ? PixelLayout::gray8 : PixelLayout::bgr24;
        if (int32_t c = checkFrameSize(_info.width, _info.height, 32, size))
            return c;
        readMarkers();
        return kSuccess;
    }

    int32_t decode(Frame& frame, bool preferBGR, unsigned scaleDenominator) override {
        if (!_created)
            return kInternalFailure;
        if (setjmp(_err.jump)) {
            logMessage(XLogLevel::error, "", "JPEG data: %s", _err.message);
            jpeg_abort_decompress(&_cinfo);
            return kDecodeFailed;
        }
        bool cmyk = _cinfo.jpeg_color_space == JCS_CMYK || _cinfo.jpeg_color_space == JCS_YCCK;
        if (_cinfo.num_components == 1)
            _cinfo.out_color_space = JCS_GRAYSCALE;
        else if (cmyk)
            _cinfo.out_color_space = JCS_CMYK;
        else
            _cinfo.out_color_space = preferBGR ? JCS_EXT_BGR : JCS_EXT_RGB;
        _cinfo.scale_num = 1;
        _cinfo.scale_denom =
            (scaleDenominator == 2 || scaleDenominator == 4 || scaleDenominator == 8) ? scaleDenominator : 1;
        jpeg_start_decompress(&_cinfo);
        // A progressive file was read whole by now: one that ends (with an end marker or not) before
        // every coefficient has come in full is cut short, however complete its first scans look.
        if (_cinfo.progressive_mode && !progressiveComplete()) {
            logMessage(XLogLevel::error, "", "JPEG data ends before the last progressive scan");
            jpeg_abort_decompress(&_cinfo);
            return kDecodeFailed;
        }
        PixelLayout layout = _cinfo.num_components == 1
                                 ? PixelLayout::gray8
                                 : (preferBGR ? PixelLayout::bgr24 : PixelLayout::rgb24);
        if (!frame.allocate(_cinfo.output_width, _cinfo.output_height, layout)) {
            jpeg_abort_decompress(&_cinfo);
            return kOutOfMemory;
        }
        // A member, not a local: a jump out of the library must not skip a destructor.
        _cmykRow.assign(cmyk ? size_t(_cinfo.output_width) * 4 : 0, 0);
        // The Adobe marker means inverted CMYK samples, which is what nearly every CMYK JPEG holds.
        bool inverted = _cinfo.saw_Adobe_marker;
        while (_cinfo.output_scanline < _cinfo.output_height) {
            uint8_t* dst = frame.row(_cinfo.output_scanline);
            JSAMPROW rowPtr = cmyk ? _cmykRow.data() : dst;
            if (jpeg_read_scanlines(&_cinfo, &rowPtr, 1) != 1)
                break;
            if (cmyk)
                cmykToRow(_cmykRow.data(), dst, _cinfo.output_width, inverted, preferBGR);
        }
        if (_err.truncated) {
            logMessage(XLogLevel::error, "", "JPEG data ends early");
            jpeg_abort_decompress(&_cinfo);
            return kDecodeFailed;
        }
        jpeg_finish_decompress(&_cinfo);
        return kSuccess;
    }

    int32_t decodeThumbnail(Frame& frame) override {
        if (!_info.hasThumbnail)
            return kUnsupported;
        JpegDecoder inner;
        const uint8_t* thumb = _exif.data() + _thumbOffset;
        if (int32_t c = inner.open(thumb, _thumbLength))
            return c;
        return inner.decode(frame, true, 1);
    }

private:
    /// Every coefficient of every component arrived, to its last bit.
    bool progressiveComplete() const {
        if (!_cinfo.coef_bits)
            return false;
        for (int c = 0; c < _cinfo.num_components; ++c)
            for (int k = 0; k < DCTSIZE2; ++k)
                if (_cinfo.coef_bits[c][k] != 0)
                    return false;
        return true;
    }

    static void cmykToRow(const uint8_t* src, uint8_t* dst, uint32_t width, bool inverted, bool bgr) {
        for (uint32_t x = 0; x < width; ++x, src += 4, dst += 3) {
            unsigned c = src[0], m = src[1], y = src[2], k = src[3];
            if (!inverted) {
                c = 255 - c;
                m = 255 - m;
                y = 255 - y;
                k = 255 - k;
            }
            uint8_t r = static_cast<uint8_t>((c * k + 127) / 255),
                    g = static_cast<uint8_t>((m * k + 127) / 255),
                    b = static_cast<uint8_t>((y * k + 127) / 255);
            dst[0] = bgr ? b : r;
            dst[1] = g;
            dst[2] = bgr ? r : b;
        }
    }

    void readMarkers() {
        JOCTET* icc = nullptr;
        unsigned iccLength = 0;
        if (jpeg_read_icc_profile(&_cinfo, &icc, &iccLength) && icc) {
            _info.icc.assign(icc, icc + iccLength);
            free(icc);
        }
        for (jpeg_saved_marker_ptr m = _cinfo.marker_list; m; m = m->next) {
            if (m->marker == jpeg_pvt::kAPP1 && m->data_length > 6 && memcmp(m->data, "Exif\0\0", 6) == 0 &&
                _exif.empty()) {
                _exif.assign(m->data + 6, m->data + m->data_length);
            } else if (m->marker == jpeg_pvt::kAPP13) {
                extractIptc(m->data, m->data_length);
            }
        }
        if (_cinfo.saw_JFIF_marker && _cinfo.X_density && _cinfo.Y_density && _cinfo.density_unit) {
            double f = _cinfo.density_unit == 2 ? 2.54 : 1.0;
            _info.dpiX = _cinfo.X_density * f;
            _info.dpiY = _cinfo.Y_density * f;
            _info.resolutionUnit = _cinfo.density_unit == 2 ? 3 : 2;
        }
        TiffStructure t;
        if (!_exif.empty() && parseTiffStructure(_exif.data(), _exif.size(), t)) {
            readExifFacts(t, _info);
            if (t.thumbnailLength) {
                _thumbOffset = t.thumbnailOffset;
                _thumbLength = t.thumbnailLength;
                _info.hasThumbnail = true;
            }
            _info.tiffBlock = _exif;
            _info.ifd0 = std::move(t.ifd0);
            _info.exif = std::move(t.exif);
            _info.gps = std::move(t.gps);
        }
    }

    // IPTC-IIM records sit in the Photoshop resource 0x0404 of APP13.
    void extractIptc(const uint8_t* data, size_t length) {
        static const char kSig[] = "Photoshop 3.0";
        if (length < 14 || memcmp(data, kSig, 14) != 0)
            return;
        size_t p = 14;
        while (p + 12 <= length && memcmp(data + p, "8BIM", 4) == 0) {
            uint16_t id = static_cast<uint16_t>(data[p + 4] << 8 | data[p + 5]);
            size_t nameLen = data[p + 6];
            size_t q = p + 6 + ((nameLen + 2) & ~size_t(1));
            if (q + 4 > length)
                return;
            uint32_t size = uint32_t(data[q]) << 24 | uint32_t(data[q + 1]) << 16 |
                            uint32_t(data[q + 2]) << 8 | data[q + 3];
            q += 4;
            if (size > length - q)
                return;
            if (id == 0x0404) {
                _info.iptc.assign(data + q, data + q + size);
                return;
            }
            p = q + ((size + 1) & ~size_t(1));
        }
    }

    jpeg_decompress_struct _cinfo{};
    jpeg_pvt::ErrorManager _err;
    bool _created = false;
    std::vector<uint8_t> _exif;
    std::vector<uint8_t> _cmykRow;
    uint32_t _thumbOffset = 0, _thumbLength = 0;
};

} // namespace

std::unique_ptr<Decoder> makeJpegDecoder() {
    return std::make_unique<JpegDecoder>();
}

} // namespace ImageFile::Codec
