#pragma once
// Small free functions of the image-file layer: unique temp names, a chunked
// copy, folder-tree deletion, file times, image allocation, string replacement
// and splitting. They hold no state.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/XString.h"
#include "foundation/text/XUID.h"
#include "image/model/XImage.h"
#include "imagefile/ImageFileTypes.h"

/// exiftool arguments that copy a photo's tags into a temporary TIFF of its pixels: every tag except
/// those describing the photo's own pixel size and colour space, which the TIFF states itself.
extern const std::vector<std::string> kTemporaryTiffTagCopy;
/// The same for pixels already turned upright: the orientation is left out as well.
extern const std::vector<std::string> kUprightTiffTagCopy;

/// Most names makeUniqueFileName tries before it gives up.
constexpr unsigned kMaxUniqueFileNameTries = 100000;

/// `out` = folder, "/" (when the folder does not end with one), a pseudo-random decimal number and
/// the extension, naming nothing that exists at the time of the test. False (out untouched) when
/// the folder is empty or not an existing folder, or no free name turned up within the try limit.
bool makeUniqueFileName(XString& out, const XString& folder, const char16_t* extension);
/// Copies the source to the target in chunks of at most 16 MiB (64-bit lengths, empty files
/// allowed). False when the source is unreadable, the target exists and bit 0 of `overwrite` is
/// clear, either file cannot be opened, or writing the target fails (the target is then incomplete).
bool copyFileChunked(const XString& source, const XString& target, uint32_t overwrite);
/// Deletes everything below the folder without following symbolic links (a link is removed, not
/// its target); also the folder itself when asked. Nothing is done when the path is not a real
/// folder. With removeSelf, true when the folder is gone; otherwise true.
bool deleteDirectoryTree(const XString& folder, bool removeSelf);
/// The last-write time in 100-ns units since 1601-01-01 (the file-time scale); false when the file
/// cannot be opened for reading.
bool getFileWriteTime(uint64_t& fileTime, const XString& path);
/// Deletes the file named by the string (errors ignored) and empties the string.
void removeFileAndClear(XString& path);
/// A unique id holding the same 16 bytes as the GUID.
XUID makeUniqueIDFromGuid(const ImageFile::XGUID& guid);
/// Empties the image (no pixels, width and height 0).
void clearImage(XImage& image);
/// Allocates a top-down image of 1, 3 or 4 channels of 1 or 2 bytes in B,G,R(,A) order; false on
/// bad arguments or failed allocation.
bool allocateImage(XImage& image, int32_t width, int32_t height, uint32_t channels, uint32_t bytesPerChannel);

/// Replaces every occurrence left to right, never searching inside a replacement; the count.
int replaceAllString(std::string& text, const std::string& find, const std::string& replacement);
/// The same for wide text.
int replaceAllWString(std::u16string& text, const std::u16string& find, const std::u16string& replacement);
/// Splits at a whole-substring separator, skipping empty pieces; the list is emptied first. The count.
int splitToList(std::vector<std::string>& list, const std::string& text, const std::string& separator);
/// The same for wide text.
int splitWString(std::vector<std::u16string>& list, const std::u16string& text,
                 const std::u16string& separator);
