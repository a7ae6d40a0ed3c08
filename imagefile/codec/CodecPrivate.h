#pragma once
// Entry points of the format files, for the codec layer's own table.

#include <memory>
#include <string>

#include "imagefile/codec/Codec.h"

namespace ImageFile::Codec {
std::unique_ptr<Decoder> makeJpegDecoder();
std::unique_ptr<Decoder> makePngDecoder();
std::unique_ptr<Decoder> makeTiffDecoder();
std::unique_ptr<Decoder> makeBmpDecoder();
int32_t writeJpeg(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writePng(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writeTiff(const XImageInfo& image, const EncodeOptions& options, const std::string& path);
int32_t writeBmp(const XImageInfo& image, const EncodeOptions& options, const std::string& path);

/// Copies a B,G,R row of 8 or 16-bit samples into an 8-bit row (high bytes), swapping to R,G,B when asked.
void packRow8(const uint8_t* source, uint32_t bytesPerSample, uint8_t* destination, uint32_t width,
              bool toRGB);
/// Copies a 16-bit B,G,R row into an R,G,B row.
void swapRow16(const uint16_t* source, uint16_t* destination, uint32_t width);
} // namespace ImageFile::Codec
