#pragma once
// The AMaZE demosaic (aliasing minimisation and zipper elimination) fitted to
// LibRaw's four-sample pixel array: square tiles with a 16-pixel border, each tile
// a band of its own on the dispatch pool, one work area per worker thread.

#include <cstdint>

namespace ImageFile {

/// The offsets (row, column) of the red sub-array for a LibRaw filters word.
void amazeRedOffset(uint32_t filters, int& ey, int& ex);

/// The demosaic on a bare four-sample image: tileSize (64..2048, the border of 16 on every side
/// included) and whether the tiles run in parallel are test knobs; the result does not depend on
/// either. False (image untouched) for images under 2 x 2 pixels or a work area that cannot be
/// allocated.
bool amazeDemosaic(uint16_t (*image)[4], int width, int height, uint32_t filters, float clipPoint,
                   int tileSize = 256, bool parallel = true);

/// For tests: while alive, the demosaic of RAW developments on this thread cuts tiles of this size
/// and runs them in parallel or one after the other on this thread.
class ScopedDemosaicTiles {
public:
    ScopedDemosaicTiles(int tileSize, bool parallel);
    ~ScopedDemosaicTiles();
    ScopedDemosaicTiles(const ScopedDemosaicTiles&) = delete;
    ScopedDemosaicTiles& operator=(const ScopedDemosaicTiles&) = delete;

private:
    int _tileSize;
    bool _parallel;
};

} // namespace ImageFile
