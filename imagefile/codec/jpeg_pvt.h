#pragma once
// Private to the JPEG reader and writer: the error manager that turns
// libjpeg's fatal errors into a jump back to the codec boundary, and the
// writer's encode with a chosen strip height (for tests).

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "imagefile/codec/Codec.h"

namespace ImageFile::Codec::jpeg_pvt {

/// libjpeg error manager whose fatal errors jump back to the caller, and which counts warnings.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int warnings = 0;
    bool truncated = false;
    char message[JMSG_LENGTH_MAX] = {};
};

/// Installs the manager in the codec object; the caller must setjmp(manager.jump) before use.
void installErrorManager(jpeg_common_struct* info, ErrorManager& manager);

/// Markers the reader keeps: APP1 (EXIF, XMP), APP2 (ICC), APP13 (IPTC).
constexpr int kAPP1 = JPEG_APP0 + 1;
constexpr int kAPP2 = JPEG_APP0 + 2;
constexpr int kAPP13 = JPEG_APP0 + 13;

/// The JPEG writer's encode into memory with strips of `stripMcuRows` MCU rows, each encoded apart and
/// joined with a restart marker after every MCU row (as many rows as the image has: one strip, so the
/// markers alone). 0: the writer's own choice; kOnePiece: the encode in one piece without markers.
constexpr uint32_t kOnePiece = ~0u;
int32_t encodeInStrips(const XImageInfo& image, const EncodeOptions& options, uint32_t stripMcuRows,
                       std::vector<uint8_t>& out);

} // namespace ImageFile::Codec::jpeg_pvt
