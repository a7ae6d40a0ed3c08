#pragma once
// Reading what the codec layer leaves to the metadata layer: the EXIF
// interoperability index, the colour space it implies, and the display texts.

#include <cstdint>
#include <string>

#include "image/colour/XColorSpace.h"
#include "imagefile/ImageFileData.h"
#include "metadata/display/MetadataDisplay.h"

namespace ImageFile {

/// The interoperability index (tag 1 of the EXIF interoperability directory, e.g. "R03") of a TIFF-form
/// metadata block; empty when absent. Every offset is checked against the block.
std::string ReadInteropIndex(const uint8_t* block, size_t size);
/// The XMP packet of a JPEG (its XMP APP1 segment) or TIFF (tag 700 of the first directory) held in memory;
/// empty when there is none.
std::string ReadXmpPacket(const uint8_t* data, size_t size);
/// The colour space an EXIF ColorSpace value names: 2, or 0xFFFF (uncalibrated) with the index "R03",
/// give Adobe RGB (built-in 1); every other value sRGB (built-in 0).
const XColorSpace& ColorSpaceFromExif(uint32_t colorSpace, const std::string& interopIndex);
/// Completes a record read by the image-file layer: the XMP packet is read into the metadata; for JPEG,
/// TIFF and HEIF files without a colour space,
/// the EXIF ColorSpace and interoperability index decide it (sRGB when there is none); then the display
/// texts are built (exiftool asked when `askExifTool`). False when the record has no path or the file cannot
/// be opened again.
bool ReadMetadataInfo(IMAGE_FILE_DATA& record, METADATA_DISPLAY& display, bool askExifTool = true);

} // namespace ImageFile
