#pragma once
// Facts a photo's bytes hold beside what the decoders read: the EXIF interoperability index, the colour
// space the EXIF ColorSpace tag implies, the XMP packet, and whether a comment or the rights resources
// are there.

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/colour/XColorSpace.h"

namespace ImageFile {

/// The interoperability index (tag 1 of the EXIF interoperability directory, e.g. "R03") of a TIFF-form
/// metadata block; empty when absent. Every offset is checked against the block.
std::string ReadInteropIndex(const uint8_t* block, size_t size);
/// The XMP packet of a JPEG (its XMP APP1 segment) or TIFF (tag 700 of the first directory) held in memory;
/// empty when there is none.
std::string ReadXmpPacket(const uint8_t* data, size_t size);
/// Whether Photoshop image resources (a run of "8BIM" blocks) hold the copyright flag (0x040A) or the
/// URL (0x040B).
bool HasRightsResources(const uint8_t* irb, size_t size);
/// Whether a JPEG or TIFF held in memory carries a JPEG comment (COM), or image resources (JPEG APP13,
/// TIFF tag 34377) with the copyright flag or URL: facts a save carries over through exiftool.
bool HasCommentOrRights(const uint8_t* data, size_t size);
/// The colour space an EXIF ColorSpace value names: 2, or 0xFFFF (uncalibrated) with the index "R03",
/// give Adobe RGB (built-in 1); every other value sRGB (built-in 0).
const XColorSpace& ColorSpaceFromExif(uint32_t colorSpace, const std::string& interopIndex);

} // namespace ImageFile
