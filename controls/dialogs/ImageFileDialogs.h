#pragma once
// The modal open and save dialogs for photos, with their filters built from the image formats'
// names and patterns, and the message box that reports an image-file error. UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "windowsystem/mfc/AfxTypes.h"
#include "windowsystem/window/WinTypes.h"

namespace PECTRL {

/// The flags of the open dialogs and the save dialog.
constexpr DWORD kOpenImageFlags = 0x821804;  // hide read-only, path and file must exist, sizing
constexpr DWORD kOpenImagesFlags = 0x821A04; // the same with multiple selection
constexpr DWORD kSaveImageFlags = 0x828806;  // overwrite prompt, path must exist, no read-only return

/// The filter of the open dialogs: "%s (%s)|%s|" rows, first every format of the mask under the
/// all-supported name, then one row per set bit in ascending order.
std::u16string BuildOpenImageFilter(uint8_t mask);
/// The one row of the save dialog's filter for a format bit number 0..6 (empty for another).
std::u16string BuildSaveImageFilter(int formatIndex);

/// Asks for one photo to open; TRUE with its path, else FALSE with an empty path.
BOOL ShowOpenImageDialog(CString& path, uint8_t mask, LPCWSTR initialFolder);
/// Asks for photos to open; the paths in the dialog's order (the list is emptied first) and their number.
int ShowOpenImagesDialog(std::vector<CString>& paths, uint8_t mask, LPCWSTR initialFolder);
/// The path a photo of a format (bit number 0..6) is written under, so that its name says what the file
/// holds: a name that ends in one of the format's extensions (in any case) is kept; one that ends in
/// another image format's extension, or in a bare dot, has it replaced by the format's first extension;
/// any other name gets that added. Another format number gives the path as it is.
std::u16string SavePathForFormat(const std::u16string& path, int formatIndex);
/// Asks where to save a photo of a format (bit number 0..6); TRUE with the path, which SavePathForFormat
/// has made say that format before the dialog's checks (the overwrite question is of the file written),
/// else FALSE with an empty path (also for another format number).
BOOL ShowSaveImageDialog(CString& path, int formatIndex, LPCWSTR defaultName, LPCWSTR initialFolder);
/// Shows the message of an image-file result code with the stop icon; nothing for code 0.
void ShowImageError(int code, BOOL reading);

} // namespace PECTRL
