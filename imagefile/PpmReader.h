#pragma once
// The binary PPM ("P6", maxval 255) reader of the image-file layer.

#include <cstdint>

#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// True when the file opens and starts with the binary PPM magic "P6".
bool startsWithP6(const XString& path);
/// Parses a binary PPM file into a 3-channel 8-bit image (B,G,R samples for channelOrder 1, R,G,B for
/// 0; the pixel-format word names B,G,R). 4 for a file that does not open, is not "P6", has a header
/// the reader does not accept (signs, no digits, zero sides, maxval other than 255, a header that runs
/// into the end of the file) or a sample count other than width x height x 3; 9 when the image
/// cannot be allocated; -1 when the file cannot be reopened.
int32_t readPPM(const XString& path, XImage& image, int32_t channelOrder);
/// The same over bytes in memory (the fuzz target).
int32_t readPPMBytes(const uint8_t* data, size_t size, XImage& image, int32_t channelOrder);
/// Loads a PPM file and fills the record (PPM container, sRGB, size, path and time).
int32_t LoadPpmImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder);
/// Loads and reduces to fit maxSize (each side raised to at least 16).
int32_t LoadPpmImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                           const int64_t maxSize[2]);

} // namespace ImageFile
