#pragma once
// The two exiftool requests of the image-file layer (tag copy and tag read),
// sent through the runner the metadata subsystem installs.

#include <cstddef>
#include <string>

#include "foundation/text/XString.h"

namespace ImageFile {

/// Copies tags from source into destination: "-overwrite_original", "-tagsFromFile", the source,
/// the non-empty arguments (or "-all"), the destination. True when exiftool reports
/// "1 image files updated"; false when a file is not readable (the destination also writable) or no
/// runner is installed. On failure a left-over "_original" copy is put back.
bool ExifToolCopyTags(const XString& source, const XString& destination, const char* const* arguments,
                      size_t count);
/// Reads the named tags as the JSON object exiftool prints ("-S", "-j", "-sep", ", ").
bool ExifToolReadTags(const XString& path, const char* const* tags, size_t count, std::string& json);
/// True when exiftool's answer names Adobe RGB: "ColorSpace" is "Adobe RGB", or "Uncalibrated" with an
/// "InteropIndex" beginning "R03".
bool isAdobeRgbAnswer(const std::string& json);

} // namespace ImageFile
