/*
 * Encodes an in-memory image as a non-interlaced RGB or RGBA PNG with 8 or 16 bits a channel.
 * writePng opens the file and creates the libpng structs; writeRows then sends the header,
 * optional profile and resolution, and the rows. The structs belong to a guard in writePng, so
 * they are freed on each return, including after a libpng error.
 */
#include <cmath>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "imagefile/codec/codec_pvt.h"
#include "imagefile/codec/png_pvt.h"

namespace ImageFile::Codec {

namespace {
struct PngWriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> row;
    ~PngWriteState() {
        if (png)
            png_destroy_write_struct(&png, &info);
    }
};

int32_t writeRows(PngWriteState& s, const XImageInfo& image, const EncodeOptions& options, FILE* file) {
    // A libpng error in any call below is logged by onError and jumps back here. The jump runs no
    // destructors, so objects that own memory belong in the caller.
    if (setjmp(png_jmpbuf(s.png)))
        return kWriteFailed;
    png_init_io(s.png, file);
    const bool wide = image.bytesPerChannel() == 2;
    const auto w = static_cast<png_uint_32>(image.width()), h = static_cast<png_uint_32>(image.height());
    png_set_IHDR(s.png, s.info, w, h, wide ? 16 : 8,
                 image.channelCount() == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!options.icc.empty())
        png_set_iCCP(s.png, s.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, options.icc.data(),
                     static_cast<png_uint_32>(options.icc.size()));
    if (options.dpi > 0) {
        // PNG stores whole pixels per metre: 300 dpi / 0.0254 = 11811.02, written as 11811.
        auto ppm = static_cast<png_uint_32>(std::lround(options.dpi / 0.0254));
        png_set_pHYs(s.png, s.info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    png_write_info(s.png, s.info);
    // Rows are handed over in B,G,R order, and 16-bit samples need their bytes swapped to PNG's
    // big-endian.
    png_set_bgr(s.png);
    if (wide)
        png_set_swap(s.png);
    for (png_uint_32 y = 0; y < h; ++y)
        png_write_row(s.png, image.pixelAddress(0, y));
    png_write_end(s.png, nullptr);
    return kSuccess;
}
} // namespace

int32_t writePng(const XImageInfo& image, const EncodeOptions& options, const std::string& path) {
    XFILE file = openXFILE(XString::fromUTF8(path), "wb");
    if (!file)
        return kNotAccessible;
    PngWriteState s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_pvt::onError, png_pvt::onWarning);
    if (!s.png)
        return kInternalFailure;
    s.info = png_create_info_struct(s.png);
    if (!s.info)
        return kInternalFailure;
    if (int32_t c = writeRows(s, image, options, file.get()))
        return c;
    // Buffered bytes may fail only when flushed, on a full disk for example.
    if (fflush(file.get()) != 0 || ferror(file.get()))
        return kWriteFailed;
    return kSuccess;
}

} // namespace ImageFile::Codec
