// The shell helpers over the desktop's stand-ins: special folders, the folder chooser, deleting and
// renaming files, showing a file in the file manager.
#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "controls/system/SystemHelpers.h"
#include "foundation/text/XStringConversion.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/shell/DesktopOpen.h"
#include "windowsystem/shell/FileOperations.h"
#include "windowsystem/shell/KnownFolders.h"
#include "windowsystem/shell/SystemState.h"

namespace PECTRL {

namespace {

constexpr size_t kPathBuffer = 260;

/// Copies a path into a buffer of 260 characters; false (buffer emptied) when it does not fit.
bool copyPath(LPWSTR buffer, const std::u16string& path) {
    buffer[0] = 0;
    if (path.empty() || path.size() >= kPathBuffer)
        return false;
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    return true;
}

bool empty(LPCWSTR text) {
    return !text || !*text;
}

} // namespace

LPCWSTR GetSpecialFolderPath(int csidl, BOOL current) {
    static std::mutex lock;
    static char16_t buffer[kPathBuffer];
    std::lock_guard<std::mutex> g(lock);
    const std::string path = shell::csidlFolderPath(csidl, current != 0);
    return copyPath(buffer, utf8ToUTF16(path)) ? buffer : nullptr;
}

BOOL BrowseForFolder(LPWSTR path, CWnd* owner, LPCWSTR title, LPCWSTR initialFolder) {
    if (!path || !owner)
        return 0;
    // "<COMPUTER>" is the picker's own view of the mount points.
    CFolderPickerDialog picker(initialFolder, 0, owner);
    if (title)
        picker.m_title = title;
    if (picker.DoModal() != IDOK)
        return 0;
    return copyPath(path, picker.GetPathName().str());
}

BOOL DeleteFilesWithShell(const LPCWSTR* paths, int count, BOOL allowUndo, BOOL, BOOL) {
    if (!paths || count <= 0)
        return 0;
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) {
        if (empty(paths[i]))
            return 0;
        list.push_back(utf16ToUTF8(paths[i]));
    }
    return shell::deletePaths(list, allowUndo != 0);
}

BOOL RenameFileWithShell(LPCWSTR folder, LPCWSTR oldName, LPCWSTR newName, BOOL, BOOL, BOOL, CWnd*) {
    if (empty(folder) || empty(oldName) || empty(newName))
        return 0;
    if (std::u16string_view(oldName) == std::u16string_view(newName))
        return 1;
    return shell::renameInFolder(utf16ToUTF8(folder), utf16ToUTF8(oldName), utf16ToUTF8(newName));
}

int ShowInExplorer(LPCWSTR path, BOOL openFolder) {
    if (empty(path))
        return 2;
    const std::string p = utf16ToUTF8(path);
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return 2;                                            // SE_ERR_FNF
    return shell::showInFolder(p, openFolder != 0) ? 0 : 31; // SE_ERR_NOASSOC
}

BOOL IsUacEnabled() {
    return shell::isElevationPromptEnabled() ? 1 : 0;
}

} // namespace PECTRL
