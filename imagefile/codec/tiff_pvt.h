#pragma once
// Private to the TIFF reader and writer: open options whose error handler
// logs through our log instead of libtiff's process-wide handler.

#include <tiffio.h>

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

} // namespace ImageFile::Codec::tiff_pvt
