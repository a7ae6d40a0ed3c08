#pragma once
// The item boxes of a HEIF file read without libheif, bounded by the file: what an image item states
// about its size and what its decode would make (the tiles of a grid, the images an overlay lays out),
// so that a file whose size box lies or whose few bytes ask for a huge decode is refused from its
// header, before the library decodes a tile.

#include <cstddef>
#include <cstdint>

namespace ImageFile {

/// Whether image item `item` of the HEIF bytes (0: the primary item) may be decoded: 0; kDecodeFailed when
/// the boxes cannot be read or a grid's tiles (counted, all of one size) do not make the size the grid and
/// its size box state; kOutOfMemory when the stated size is beyond kMaxDimension or `maxPixels`, or the
/// pixels it decodes (every tile as often as it is referenced) are out of proportion to the file, as the
/// other readers' frames may not be (checkFrameSize).
int32_t checkHeifItem(const uint8_t* data, size_t size, uint32_t item, uint64_t maxPixels);

} // namespace ImageFile
