#pragma once
// Reading what the codec layer leaves to the metadata layer: the display texts (the interoperability
// index, the colour space it implies and the XMP packet are read by every load,
// imagefile/EmbeddedMetadata.h).

#include <cstdint>
#include <string>

#include "image/colour/XColorSpace.h"
#include "imagefile/EmbeddedMetadata.h"
#include "imagefile/ImageFileData.h"
#include "metadata/display/MetadataDisplay.h"

namespace ImageFile {

/// Completes a record read by the image-file layer: the XMP packet is read into the metadata when the
/// record has none; for JPEG, TIFF and HEIF files without a colour space, the EXIF ColorSpace and
/// interoperability index decide it (sRGB when there is none); then the display texts are built
/// (exiftool asked when `askExifTool`). False when the record has no path or the file cannot
/// be opened again.
bool ReadMetadataInfo(IMAGE_FILE_DATA& record, METADATA_DISPLAY& display, bool askExifTool = true);

} // namespace ImageFile
