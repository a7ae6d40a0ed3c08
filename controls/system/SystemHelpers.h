#pragma once
// System helpers of the control library: listing and creating folders, file attributes, the
// system version text, number and label texts, and the mapping of decoded pixel layouts to the
// system's pixel-format word. Paths are UTF-16, '/' separated.

#include <cstdint>
#include <string>
#include <vector>

#include "image/model/XPixelFormat.h"
#include "imagefile/codec/Codec.h"
#include "platform/window/WinTypes.h"

namespace PECTRL {

/// Lists the regular files of a folder that are not hidden (names starting with "."), sorted by
/// name; with filters only those whose lower-case extension (".jpg") is in the list. With
/// `recursive` the folder's sub-folders follow (not hidden, links to folders not followed), depth
/// first, after the folder's own files. The list is emptied first; returns its size (0 for a
/// missing or empty folder name or a folder that does not exist).
size_t ListFolderFiles(LPCWSTR folder, const std::vector<std::u16string>& filters,
                       std::vector<std::u16string>& out, BOOL recursive);
/// Makes a file writable for its owner again (the read-only attribute of the desktop); a hidden
/// file stays hidden here, where hiding is a matter of the name.
void ClearReadOnlyHidden(LPCWSTR path);
/// Creates every missing level of a folder path (trailing slashes ignored); TRUE when the folder
/// exists afterwards, FALSE for a missing or empty path.
BOOL CreateFolderTree(LPCWSTR path);
/// Creates the folder that is to hold a file path (the part before its last '/', the whole path
/// when there is none).
BOOL EnsureFolderExists(LPCWSTR filePath);

/// "Linux(major.minor.patch)" of the running kernel, read once.
LPCWSTR GetWindowsVersionText();
/// A number with at most `decimals` decimals and trailing zeros dropped ("%f" for negative
/// decimals, "%.0f" for none); a point separates the decimals whatever the locale.
std::u16string FormatDecimal(double value, int decimals);
/// The text followed by "…": the label of menu items and buttons that open a dialog.
std::u16string makeEllipsisLabel(LPCWSTR text);

/// The pixel-format word of a decoded pixel layout (premultiplied layouts give their straight
/// form's word); 0 for layouts without one.
__XPixelFormat PixelFormatFromWicGuid(ImageFile::Codec::PixelLayout layout);

} // namespace PECTRL
