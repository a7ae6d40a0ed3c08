#pragma once
// HEIF/HEIC reading through libheif: the file-type probe, the full, reduced and
// information-only readers, the plane conversion at 8, 10 and 12 bits, and the
// colour space made from the file's nclx or ICC profile.

#include <cstdint>

#include "image/colour/XColorSpace.h"
#include "image/model/XImage.h"
#include "imagefile/ImageFileData.h"

namespace ImageFile {

/// True when the first 12 bytes of the file are a HEIF file type libheif supports (or may support).
bool isHeifFile(const XString& path);
/// The primary image at full size (3 channels B,G,R; 8 bits, or 16 for 10- and 12-bit files), then
/// the record. channelOrder is accepted and not used.
int32_t LoadHeifImage(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder);
/// A thumbnail (else the primary image) reduced to fit maxSize, 8 bits x 3 channels; then the record
/// of the primary image with the returned size.
int32_t LoadHeifImageScaled(IMAGE_FILE_DATA& record, XImage& image, const XString& path, int32_t channelOrder,
                            const int64_t maxSize[2]);
/// The record only.
int32_t ReadHeifInfo(IMAGE_FILE_DATA& record, const XString& path);
/// Decodes HEIF bytes held in memory (the fuzz target): the primary image, no record.
int32_t decodeHeifBytes(const uint8_t* data, size_t size, XImage& image);

/// A 10-bit sample on the 16-bit scale: (s << 6) | (s >> 4).
inline uint16_t heifExpand10(uint16_t s) {
    s &= 0x3FF;
    return static_cast<uint16_t>((s << 6) | (s >> 4));
}
/// A 12-bit sample on the 16-bit scale by bit replication: (s << 4) | (s >> 8), so 4095 gives 65535
/// and every value keeps its own place.
inline uint16_t heifExpand12(uint16_t s) {
    s &= 0xFFF;
    return static_cast<uint16_t>((s << 4) | (s >> 8));
}

/// The description of nclx colour primaries; null for primaries the reader does not support.
const char* nclxPrimariesDescription(int primaries);
/// The linear-light value of the encoded x (0..1) under an nclx transfer characteristic; false for
/// unsupported transfers. PQ and HLG are tone mapped into 0..1.
bool nclxTransferValue(int transfer, double x, double& linear);
/// The colour space of an nclx profile: 0, or 4 for limited range, unknown primaries or transfer.
/// `chromaticities` holds red x, y, green x, y, blue x, y, white x, y. hdr is 1 for PQ and HLG.
int32_t nclxColorSpace(int primaries, int transfer, bool fullRange, const float chromaticities[8],
                       XColorSpace& space, int32_t& hdr);

} // namespace ImageFile
