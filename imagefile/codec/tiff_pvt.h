#pragma once
// Private to the TIFF reader and writer: open options whose error handler
// logs through our log instead of libtiff's process-wide handler, and the
// writer's strips compressed on the band runner (for tests).

#include <tiffio.h>

#include <cstdint>
#include <functional>

namespace ImageFile::Codec::tiff_pvt {

/// Open options with our error and warning handlers and the single-allocation limit.
struct Options {
    Options();
    ~Options();
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    TIFFOpenOptions* options;
    int errors = 0;
    int warnings = 0; ///< libjpeg's warnings of bytes that ran out libtiff passed on (logged)
};

/// The tags that decide the bytes of a directory's strips: contiguous samples, photometric RGB (a fourth
/// sample is unassociated alpha).
struct StripLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowsPerStrip = 1;
    uint16_t samples = 3;
    uint16_t bits = 8;
    uint16_t compression = COMPRESSION_NONE;
    bool predictor = false; ///< horizontal differencing of compressed strips
    uint64_t rowBytes() const { return uint64_t(width) * samples * (bits / 8); }
    uint32_t strips() const { return rowsPerStrip ? (height + rowsPerStrip - 1) / rowsPerStrip : 0; }
};

/// Sets the layout's tags in the directory being written.
void setStripTags(TIFF* tif, const StripLayout& layout);

/// Fills row y of the image in the file's sample order (rowBytes() bytes).
using RowSource = std::function<void(uint32_t y, uint8_t* row)>;

/// Writes the rows of the directory being written (its tags set by setStripTags). Compressed strips
/// are compressed apart on the band runner, each by libtiff in an in-memory file of the same layout
/// that is handed its rows one by one as this file would be, and go into this file in their order
/// (TIFFWriteRawStrip): the file's bytes are those of the rows handed to libtiff one by one. Rows
/// that are not compressed, and a single strip, go to libtiff one by one. False when libtiff failed
/// (it has logged why).
bool writeStrips(TIFF* tif, const StripLayout& layout, const RowSource& rows);

/// For tests: while alive, writeStrips on this thread hands libtiff every row one by one, compressed
/// strips too: the reference the strips compressed apart are held to, byte for byte.
class ScopedRowByRowStrips {
public:
    ScopedRowByRowStrips();
    ~ScopedRowByRowStrips();
    ScopedRowByRowStrips(const ScopedRowByRowStrips&) = delete;
    ScopedRowByRowStrips& operator=(const ScopedRowByRowStrips&) = delete;

private:
    bool _previous;
};

} // namespace ImageFile::Codec::tiff_pvt
