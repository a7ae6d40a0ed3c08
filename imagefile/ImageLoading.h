#pragma once
// The four loading entry points of the image-file layer and the per-kind
// loaders they choose between: camera RAW (by name), HEIF and WebP (by
// content), binary PPM (by its "P6" signature) and the codec layer.

#include <cstdint>

#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// The whole image; a RAW file is developed, tone mapped and tone-curved. A result code.
int32_t LoadImageFile(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder);
/// The same, but a RAW file stays linear (16-bit R,G,B) with its capture values and preview.
int32_t LoadImageFileLinear(IMAGE_FILE_DATA& record, XImage& image, const XString& path,
                            int32_t channelOrder);
/// A reduced image fitting maxSize (each side at least 16; the caller's array is not changed); a RAW
/// file gives its embedded preview.
int32_t LoadImageFileScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                            const int64_t maxSize[2]);
/// The record without pixels: HEIF through its own reader, everything else through ReadImageFileInfo.
int32_t ReadImageInfo(IMAGE_FILE_DATA& record, const XString& path);

/// RAW development, tone mapping and the display curve. Throws "no temp folder" (const char*) when
/// the module has no usable temp folder.
int32_t LoadRawToneMapped(IMAGE_FILE_DATA& record, XImage& image, const XString& path);
/// RAW development only: linear 16-bit R,G,B in the working space, capture values and preview.
/// Throws "no temp folder" like LoadRawToneMapped.
int32_t LoadRawLinear(IMAGE_FILE_DATA& record, XImage& image, const XString& path);
/// The camera's embedded preview (or a half-size development) reduced to fit maxSize. 3 when none
/// can be extracted. Throws "no temp folder" like LoadRawToneMapped.
int32_t LoadRawPreview(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                       const int64_t maxSize[2]);

} // namespace ImageFile
