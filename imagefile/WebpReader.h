#pragma once
// WebP reading through libwebp: the RIFF probe and the still-image loader with
// its embedded ICC profile (demux interface).

#include <cstdint>
#include <vector>

#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// True when the file starts with a RIFF header whose size fits the file and names "WEBP".
bool isWebpFile(const XString& path);
/// Loads a still WebP as 3 channels of 8 bits (alpha dropped), reduced while decoding to fit maxSize
/// when given. 0; 2 unreadable (also a failing size query); 3 bitstream not recognised; 4 animated or a
/// side outside 1..16383; 5 decoding failed; 9 no memory, or a size out of proportion to the file (the
/// rule of every reader, Codec::checkFrameSize); -1 decoder version mismatch.
int32_t LoadWebpImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                      const int64_t* maxSize);
/// The size of a WebP file from its header (no pixels decoded) into the record, with its container, path
/// and time. 0; 2 unreadable; 3 not a WebP bitstream; 4 and 9 as the loader refuses the header.
int32_t ReadWebpInfo(IMAGE_FILE_DATA& record, const XString& path);
/// The decoding steps over bytes in memory (no file record); the fuzz target uses it.
int32_t decodeWebpBytes(const uint8_t* data, size_t size, XImage& image, int32_t channelOrder,
                        const int64_t* maxSize, XColorSpace* profile);

} // namespace ImageFile
