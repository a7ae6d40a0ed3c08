#pragma once
// System helpers of the control library: listing and creating folders, file attributes, the
// system version text, number and label texts, and the mapping of decoded pixel layouts to the
// system's pixel-format word. Paths are UTF-16, '/' separated.

#include <cstdint>
#include <string>
#include <vector>

#include "image/model/XPixelFormat.h"
#include "imagefile/codec/Codec.h"
#include "windowsystem/window/WinTypes.h"

class CWnd;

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

/// The path of a shell folder by CSIDL number (CSIDL_MYPICTURES, CSIDL_DESKTOPDIRECTORY,
/// CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_DOCUMENTS...) from the user's XDG folders, in a
/// process-wide buffer of 260 characters that the next call overwrites; null for an unknown number,
/// a folder without a path or one too long for the buffer. `current`: the user's settings, else the
/// defaults.
LPCWSTR GetSpecialFolderPath(int csidl, BOOL current);

/// The folder chooser: TRUE with the chosen folder in `path` (260 characters); FALSE without a
/// buffer or owner, when cancelled, or for a choice too long for the buffer. `initialFolder`
/// "<COMPUTER>" starts at the view of the mount points.
BOOL BrowseForFolder(LPWSTR path, CWnd* owner, LPCWSTR title, LPCWSTR initialFolder);
/// Deletes files and folders: to the trash with `allowUndo`, else for good; links are removed,
/// never followed. Every path must exist before anything is deleted. No confirmation or progress is
/// shown (the desktop has no common one). FALSE for no paths or at the first failure.
BOOL DeleteFilesWithShell(const LPCWSTR* paths, int count, BOOL allowUndo, BOOL confirm, BOOL showUi);
/// Renames `oldName` to `newName` inside `folder`; never replaces an existing entry (FALSE). TRUE at
/// once for equal names; FALSE for a missing or empty argument.
BOOL RenameFileWithShell(LPCWSTR folder, LPCWSTR oldName, LPCWSTR newName, BOOL allowUndo, BOOL confirm,
                         BOOL showUi, CWnd* owner);
/// Opens the folder of a file in the desktop's file manager (with `openFolder` the path is the
/// folder); the desktop opener runs with an argument vector, never through a shell. 0 on success,
/// 2 when the path does not exist, 31 when the opener could not be started or found no file manager.
int ShowInExplorer(LPCWSTR path, BOOL openFolder);
/// Whether raising a program's rights asks the user: never here (FALSE).
BOOL IsUacEnabled();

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
