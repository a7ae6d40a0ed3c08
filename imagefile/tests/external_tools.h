#pragma once
// Outside programs in the image-file tests: the exiftool bridge a test uses, ended with the test so
// that the next one starts afresh in its own temporary folder, and command-line tools that write
// test files.

#include <sys/wait.h>

#include <string>
#include <vector>

#include "metadata/exiftool/ExifTool.h"
#include "platform/process/ChildProcess.h"

namespace iftest {

/// Ends the process-wide exiftool bridge (if a test made one) when the test ends.
struct ExifToolScope {
    ~ExifToolScope() { ImageFile::UninitExifTool(); }
};

/// Runs a command-line tool (looked up in PATH) with its arguments; true when it exited with 0.
inline bool runTool(const std::vector<std::string>& args) {
    childprocess::StartOptions options;
    options.arguments = args;
    options.searchPath = true;
    const pid_t pid = childprocess::start(options);
    int status = 0;
    return pid > 0 && childprocess::waitFor(pid, -1, &status) && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace iftest
