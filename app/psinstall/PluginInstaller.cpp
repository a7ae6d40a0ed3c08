/*
 * Decides whether a folder can take the plug-ins and starts the command-line program that puts
 * them there. setFolderText comes first: it stores the folder and the two flags behind
 * installEnabled and folderNotWritable, which keep their values until the next call. install looks
 * at neither flag, only at whether the folder still exists, so callers ask installEnabled
 * beforehand.
 */
#include "app/psinstall/PluginInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "platform/process/ChildProcess.h"

namespace PECTRL {

namespace {

bool isFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

// _programFolder is worked out from the member declared before it, because the parameter has been
// moved from by then.
CPluginInstaller::CPluginInstaller(std::string productWord, std::string programPath)
    : _productWord(std::move(productWord)), _programPath(std::move(programPath)),
      _programFolder(folderOf(_programPath)) {}

void CPluginInstaller::setFolderText(const std::string& text) {
    _folder = text;
    if (_folder.size() > 1 && _folder.back() == '/')
        _folder.pop_back();
    _qualifies = !isSameOrInsideFolder(_folder, _programFolder) && isFolder(_folder);
    _writable = false;
    if (!_qualifies)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // Folder "/a/b", word "X" and 1234 ms give "/a/b/~X_1234.tmp"; for "/" no second slash is
    // added.
    const std::string probe = _folder + (_folder == "/" ? "" : "/") + "~" + _productWord + "_" +
                              std::to_string(static_cast<long long>(ms)) + ".tmp";
    // O_EXCL refuses a name that already exists, so the unlink below removes only a file made
    // here.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        _writable = true;
    }
}

bool CPluginInstaller::folderExists() const {
    return isFolder(_folder);
}

std::string CPluginInstaller::commandLineProgram() const {
    const size_t slash = _programPath.find_last_of('/');
    const size_t dot = _programPath.find_last_of('.');
    // A dot in a folder name does not count: "/v1.2/lum" gives "/v1.2/lumCL", while "/v1/lum.bin"
    // gives "/v1/lumCL.bin".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return _programPath + "CL";
    return _programPath.substr(0, dot) + "CL" + _programPath.substr(dot);
}

std::vector<std::string> CPluginInstaller::installArguments() const {
    return {commandLineProgram(), createShortcuts ? "/insPS" : "/insPSf", _folder};
}

bool CPluginInstaller::install() const {
    if (!isFolder(_folder))
        return false;
    childprocess::StartOptions options;
    options.arguments = installArguments();
    std::string error;
    const pid_t pid = childprocess::start(options, &error);
    if (pid <= 0) {
        logMessage(XLogLevel::error, "", "the plug-in install could not start: %s", error.c_str());
        return false;
    }
    int status = 0;
    // The exit code has a meaning only after a normal end, so a program killed by a signal counts
    // as failed.
    return childprocess::waitFor(pid, -1, &status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace PECTRL
