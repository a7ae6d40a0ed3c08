#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/jpeg_pvt.h"

namespace ImageFile::Codec {

namespace {
// Everything a jump out of libjpeg could otherwise skip lives here, outside the jump's frame.
struct JpegWriteState {
    jpeg_compress_struct cinfo{};
    jpeg_pvt::ErrorManager err;
    bool created = false;
    std::vector<uint8_t> row;
    std::vector<uint8_t> marker;
    unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    ~JpegWriteState() {
        if (created)
            jpeg_destroy_compress(&cinfo);
        free(memory);
    }
};

void buildIptcResource(const std::vector<uint8_t>& iptc, std::vector<uint8_t>& out) {
    static const char kSig[] = "Photoshop 3.0";
    out.assign(kSig, kSig + 14);
    const uint8_t head[] = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0};
    out.insert(out.end(), head, head + sizeof head);
    uint32_t n = static_cast<uint32_t>(iptc.size());
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    out.insert(out.end(), iptc.begin(), iptc.end());
    if (n & 1)
        out.push_back(0);
}

int32_t compressTo(JpegWriteState& s, const XImageInfo& image, const EncodeOptions& options) {
    if (setjmp(s.err.jump)) {
        logMessage(XLogLevel::error, "", "JPEG writer: %s", s.err.message);
        return kWriteFailed;
    }
    s.cinfo.image_width = static_cast<JDIMENSION>(image.width());
    s.cinfo.image_height = static_cast<JDIMENSION>(image.height());
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&s.cinfo);
    int q = options.quality;
    // Out-of-range qualities: 0 counts as 1, anything above 100 (or negative) as 100.
    if (q == 0)
        q = 1;
    if (q < 0 || q > 100)
        q = 100;
    jpeg_set_quality(&s.cinfo, q, TRUE);
    if (options.dpi > 0) {
        bool cm = options.resolutionUnit == 3;
        double v = cm ? options.dpi / 2.54 : options.dpi;
        s.cinfo.density_unit = cm ? 2 : 1;
        s.cinfo.X_density = s.cinfo.Y_density = static_cast<UINT16>(std::clamp(std::lround(v), 1L, 65535L));
    }
    jpeg_start_compress(&s.cinfo, TRUE);
    if (!options.exifBlock.empty()) {
        s.marker.assign({'E', 'x', 'i', 'f', 0, 0});
        s.marker.insert(s.marker.end(), options.exifBlock.begin(), options.exifBlock.end());
        if (s.marker.size() > 65533) {
            logMessage(XLogLevel::error, "", "EXIF block of %zu bytes does not fit", s.marker.size());
            return kMetadataFailed;
        }
        jpeg_write_marker(&s.cinfo, jpeg_pvt::kAPP1, s.marker.data(), static_cast<unsigned>(s.marker.size()));
    }
    if (!options.icc.empty())
        jpeg_write_icc_profile(&s.cinfo, options.icc.data(), static_cast<unsigned>(options.icc.size()));
    if (!options.iptc.empty()) {
        buildIptcResource(options.iptc, s.marker);
        if (s.marker.size() <= 65533)
            jpeg_write_marker(&s.cinfo, jpeg_pvt::kAPP13, s.marker.data(),
                              static_cast<unsigned>(s.marker.size()));
    }
    const bool wide = image.bytesPerChannel() == 2;
    if (wide)
        s.row.resize(size_t(image.width()) * 3);
    while (s.cinfo.next_scanline < s.cinfo.image_height) {
        uint8_t* src = image.pixelAddress(0, s.cinfo.next_scanline);
        // A 16-bit image is written as 8 bits: baseline JPEG has no deeper samples.
        if (wide)
            packRow8(src, 2, s.row.data(), static_cast<uint32_t>(image.width()), false);
        JSAMPROW rp = wide ? s.row.data() : src;
        jpeg_write_scanlines(&s.cinfo, &rp, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    return kSuccess;
}
} // namespace

int32_t writeJpeg(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    XFILE file = openXFILE(XString::fromUTF8(path), "wb");
    if (!file)
        return kNotAccessible;
    JpegWriteState s;
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return kWriteFailed;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    jpeg_stdio_dest(&s.cinfo, file.get());
    int32_t code = compressTo(s, image, options);
    if (code)
        return code;
    if (fflush(file.get()) != 0 || ferror(file.get()))
        return kWriteFailed;
    return kSuccess;
}

int32_t encodeJpegToMemory(const XImageInfo& image, const EncodeOptions& options, std::vector<uint8_t>& out) {
    JpegWriteState s;
    jpeg_pvt::installErrorManager(reinterpret_cast<j_common_ptr>(&s.cinfo), s.err);
    if (setjmp(s.err.jump))
        return kWriteFailed;
    jpeg_create_compress(&s.cinfo);
    s.created = true;
    jpeg_mem_dest(&s.cinfo, &s.memory, &s.memorySize);
    if (int32_t code = compressTo(s, image, options))
        return code;
    out.assign(s.memory, s.memory + s.memorySize);
    return kSuccess;
}

} // namespace ImageFile::Codec
