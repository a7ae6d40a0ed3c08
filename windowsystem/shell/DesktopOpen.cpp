// The desktop opener.
#include "windowsystem/shell/DesktopOpen.h"

#include <sys/stat.h>

#include <filesystem>

#include "foundation/system/XFileUtils.h"
#include "foundation/text/XStringConversion.h"

namespace shell {

std::string desktopOpenerProgram() {
    return "xdg-open";
}

bool openWithDesktop(const std::string& pathOrAddress) {
    if (pathOrAddress.empty())
        return false;
    // shellOpen starts xdg-open with an argument vector and guards a leading '-'.
    const std::u16string wide = utf8ToUTF16(pathOrAddress);
    return shellOpen(wide.c_str());
}

namespace {

/// How long showing a folder waits for the opener to fail: one that finds no file manager ends at once.
constexpr int kFolderOpenerFailureMs = 1500;

bool openFolderWithDesktop(const std::string& folder) {
    const std::u16string wide = utf8ToUTF16(folder);
    return shellOpen(wide.c_str(), kFolderOpenerFailureMs);
}

} // namespace

bool showInFolder(const std::string& path, bool openFolder) {
    struct stat st {};
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return false;
    if (openFolder)
        return openFolderWithDesktop(path);
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    const size_t slash = absolute.find_last_of('/');
    const std::string folder =
        slash == 0 || slash == std::string::npos ? std::string("/") : absolute.substr(0, slash);
    return openFolderWithDesktop(folder);
}

} // namespace shell
