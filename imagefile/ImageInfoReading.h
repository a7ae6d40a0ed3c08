#pragma once
// Reading a photo's file record (format, displayed size, colour space,
// resolution, metadata, RAW capture values) without decoding its pixels.

#include <cstdint>

#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// Fills the record of the file without decoding pixels; a result code. RAW files go through LibRaw
/// and a one-pixel TIFF carrying their tags; a RAW file LibRaw cannot open gives 0 with only the path
/// and time.
int32_t ReadImageFileInfo(IMAGE_FILE_DATA& record, const XString& path);

} // namespace ImageFile
