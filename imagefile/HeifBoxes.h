#pragma once
// The item boxes of a HEIF file read without libheif, bounded by the file: what an image item states
// about its size and what its decode would make (the tiles of a grid, the images an overlay lays out),
// so that a file whose size box lies or whose few bytes ask for a huge decode is refused from its
// header, before the library decodes a tile.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace ImageFile {

/// Whether image item `item` of the HEIF bytes (0: the primary item) may be decoded: 0; kDecodeFailed when
/// the boxes cannot be read or a grid's tiles (counted, all of one size) do not make the size the grid and
/// its size box state; kOutOfMemory when the stated size is beyond kMaxDimension or `maxPixels`, or the
/// pixels it decodes (every tile as often as it is referenced) are out of proportion to the file, as the
/// other readers' frames may not be (checkFrameSize).
int32_t checkHeifItem(const uint8_t* data, size_t size, uint32_t item, uint64_t maxPixels);

/// A grid item laid out by its tiles: rows by columns of tiles of one size, cut to the grid's size, and
/// each tile it lists as a HEIF file of its own (its properties and its coded bytes as its primary item).
struct HeifGrid {
    uint32_t width = 0, height = 0, rows = 0, columns = 0, tileWidth = 0, tileHeight = 0;
    std::vector<uint32_t> tiles;                        ///< the tile item of each cell, row by row
    std::map<uint32_t, std::vector<uint8_t>> tileFiles; ///< by tile item
};

/// Whether the primary item of the HEIF bytes is a grid that lists one tile more than once and that its
/// tiles, decoded one by one, put together as it stands: tiles coded in HEVC or AV1, of one size, each
/// with the colour matrix (nclx box) the grid states, if any, and neither the grid nor a tile turned,
/// mirrored or cropped. Fills `grid` then. (libheif decodes a tile
/// for every cell that lists it: a few kilobytes may list one tile a hundred times.)
bool readRepeatingHeifGrid(const uint8_t* data, size_t size, HeifGrid& grid);

} // namespace ImageFile
