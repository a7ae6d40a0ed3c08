#pragma once
// Turning or mirroring an image file on disk: by its orientation tag where the
// format has one (no pixel is recompressed), else by decoding, turning and saving.

#include <cstdint>

#include "foundation/text/XString.h"

namespace ImageFile {

/// Operation codes of RotateImageFile.
enum RotateOperation : int32_t {
    kMirrorLeftRight = 0,
    kMirrorTopBottom = 1,
    kTurnCounterClockwise = 2,
    kTurnClockwise = 3,
};

/// The EXIF orientation after applying the operation to the current one (1 for values out of range).
uint16_t newOrientation(uint16_t current, int32_t operation);

/// Turns or mirrors the file in place; result codes of the loaders and the saver. JPEG and TIFF files
/// with an orientation tag get only that tag changed; others are decoded, turned and saved again.
/// The file is always replaced by a complete new file, never rewritten in place.
int32_t RotateImageFile(const XString& path, int32_t operation);

} // namespace ImageFile
