#pragma once
// The two exiftool requests of the image-file layer (tag copy and tag read),
// sent through the runner the metadata subsystem installs.

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/text/XString.h"
#include "imagefile/ImageSaving.h"

namespace ImageFile {

/// The tag copy through `run`: "-overwrite_original", "-tagsFromFile", the source, the non-empty
/// arguments (or "-all"), the target (UTF-8 paths; one beginning "-" gets "./"). True when exiftool
/// reports "1 image files updated"; false when a file is not readable (the target also writable) or
/// there is no runner. On failure a left-over "_original" copy is put back.
bool ExifToolCopyTagsWith(const ExifToolRunner& run, const std::string& source, const std::string& target,
                          const std::vector<std::string>& tagArguments);
/// The tag read through `run` ("-S", "-j", "-sep", ", ", "-NAME"..., path) narrowed to the JSON object;
/// false for no usable name, a missing file, no runner or a failed request.
bool ExifToolReadTagsWith(const ExifToolRunner& run, const std::string& path,
                          const std::vector<std::string>& tagNames, std::string& json);

/// ExifToolCopyTagsWith through the installed runner: "-overwrite_original", "-tagsFromFile", the source,
/// the non-empty arguments (or "-all"), the destination. True when exiftool reports
/// "1 image files updated"; false when a file is not readable (the destination also writable) or no
/// runner is installed. On failure a left-over "_original" copy is put back.
bool ExifToolCopyTags(const XString& source, const XString& destination, const char* const* arguments,
                      size_t count);
/// ExifToolReadTagsWith through the installed runner.
bool ExifToolReadTags(const XString& path, const char* const* tags, size_t count, std::string& json);
/// True when exiftool's answer names Adobe RGB: "ColorSpace" is "Adobe RGB", or "Uncalibrated" with an
/// "InteropIndex" beginning "R03".
bool isAdobeRgbAnswer(const std::string& json);

} // namespace ImageFile
