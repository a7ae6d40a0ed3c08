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
    int warnings = 0;    ///< libjpeg's warnings of bytes that ran out libtiff passed on (logged)
    int unsupported = 0; ///< libjpeg's errors of a kind of JPEG it does not decode (12-bit, lossless)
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

/// Sets the layout's tags in the directory being written, and for ZIP strips libtiff's libdeflate
/// compressor (at the level libtiff matches with zlib's default) where libtiff has it; false when libtiff
/// refused one (logged).
bool setStripTags(TIFF* tif, const StripLayout& layout);

/// Fills row y of the image in the file's sample order (rowBytes() bytes).
using RowSource = std::function<void(uint32_t y, uint8_t* row)>;

/// Writes the rows of the directory being written (its tags set by setStripTags). Uncompressed rows go
/// to libtiff one by one. Compressed strips are handed to libtiff whole: a page of several strips has
/// them compressed apart on the band runner, each by libtiff in an in-memory file of the same layout,
/// and they go into this file in their order (TIFFWriteRawStrip), byte for byte the strips libtiff
/// writes when handed them one after the other in this file. False when libtiff failed (logged).
bool writeStrips(TIFF* tif, const StripLayout& layout, const RowSource& rows);

/// For tests: while alive, writeStrips on this thread hands libtiff the compressed strips one after the
/// other in the page's own file: the reference the strips compressed apart are held to, byte for byte.
class ScopedStripsInTurn {
public:
    ScopedStripsInTurn();
    ~ScopedStripsInTurn();
    ScopedStripsInTurn(const ScopedStripsInTurn&) = delete;
    ScopedStripsInTurn& operator=(const ScopedStripsInTurn&) = delete;

private:
    bool _previous;
};

} // namespace ImageFile::Codec::tiff_pvt
