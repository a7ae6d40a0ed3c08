#pragma once
// Outside programs in the image-file tests: the exiftool bridge a test uses, ended with the test so
// that the next one starts afresh in its own temporary folder, and command-line tools that write
// test files.

#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exiftool/ExifTool.h"
#include "exiftool/tests/exiftool_test_support.h"
#include "platform/process/ChildProcess.h"

namespace iftest {

/// Gives the process-wide exiftool bridge waits that a machine loaded by the rest of the suite can
/// meet (starting Perl and exiftool can take many seconds there), and ends it (if a test made one) when
/// the test ends.
struct ExifToolScope {
    ExifToolScope() {
        ImageFile::ExifToolOptions options;
        options.callerTimeoutMs = options.answerTimeoutMs = options.startTimeoutMs = 60000;
        ImageFile::SetExifToolOptions(options);
    }
    ~ExifToolScope() {
        ImageFile::UninitExifTool();
        ImageFile::SetExifToolOptions({});
    }
    /// From now on the process-wide bridge starts `program` (a stand-in) with silent windows of a fraction
    /// of a second, so that only signs of life keep it waiting; an empty one: the real exiftool again.
    void use(const std::string& program) {
        ImageFile::UninitExifTool();
        ImageFile::ExifToolOptions options;
        if (program.empty()) {
            options.callerTimeoutMs = options.answerTimeoutMs = options.startTimeoutMs = 60000;
        } else {
            options.program = program;
            options.startTimeoutMs = options.answerTimeoutMs = 300;
            options.callerTimeoutMs = 2000;
        }
        ImageFile::SetExifToolOptions(options);
    }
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

/// exiftool's "-a -G1 -s" listing: group:name -> value (the first of repeated tags).
using Listing = std::map<std::string, std::string>;
inline Listing parseListing(const std::string& answer) {
    Listing out;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t close = line.find(']'), colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos)
            continue;
        std::istringstream name(line.substr(close + 1, colon - close - 1));
        std::string tag;
        name >> tag;
        out.emplace(line.substr(1, close - 1) + ":" + tag, line.substr(colon + 3));
    }
    return out;
}

} // namespace iftest
