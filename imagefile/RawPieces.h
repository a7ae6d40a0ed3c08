#pragma once
// Private to the camera RAW units: the check of a TIFF-structured camera file's strips or tiles before
// LibRaw's decoder reads them, against what LibRaw took from the file's header.

#include <cstdint>

namespace ImageFile::detail {

/// What LibRaw took from a camera file's header for its decoder.
struct RawReading {
    uint64_t dataOffset = 0; ///< where the decoder starts: the first piece, or the table of tile offsets
    uint32_t rawWidth = 0, rawHeight = 0;
    bool mosaic = false;                    ///< a colour filter array
    uint32_t samplesPerPixel = 1;           ///< as LibRaw counts them
    uint32_t tileWidth = 0, tileLength = 0; ///< as LibRaw took them; for strips, beyond INT_MAX
    uint32_t dngVersion = 0;                ///< 0x01040000 for 1.4.0.0
};

/// How LibRaw reads every strip of a picture of several lossless JPEG strips (its decoder reads the first
/// only): as tiles a picture wide and `rows` high, whose offsets it takes from the table at `offsets`.
/// `rows` 0: nothing to set.
struct RawStripsAsTiles {
    uint64_t offsets = 0;
    uint32_t rows = 0;
};

/// What the check finds.
enum class RawPiecesVerdict {
    whole,        ///< the decoder can read every piece as the file states it
    damaged,      ///< a piece lies beyond the file or does not give the samples it stands for
    notSupported, ///< a layout LibRaw's decoder reads wrong or not at all
};

/// Checks the pieces of the directory whose data LibRaw reads from `reading.dataOffset`, looked for among
/// the file's first directories and their sub-directories (whole when none starts there): each piece
/// must lie inside the file, the pieces must not share bytes, and a picture of lossless JPEG must list
/// every piece its grid needs, each a stream whose frame states the samples of its strip or tile and
/// whose codes give every one of them (a walk of each stream, about one pass over its bytes). Layouts
/// LibRaw's decoder reads wrong are not supported; one of several lossless JPEG strips fills `strips`.
/// Every verdict but whole is said in a log line naming the file `name`.
RawPiecesVerdict checkRawPieces(const char* path, const char* name, const RawReading& reading,
                                RawStripsAsTiles& strips);

/// The as-shot white chromaticity (AsShotWhiteXY) of a TIFF-structured camera file's first directory, which
/// LibRaw does not keep; false when the file holds none (or not as two positive rationals).
bool readAsShotWhiteXY(const char* path, double xy[2]);

} // namespace ImageFile::detail
