#pragma once
// Private to the exiftool bridge: its two threads. The tool thread gathers the process's output, the
// monitor thread writes requests and waits for their answers.

#include <ctime>
#include <string>
#include <vector>

#include "exiftool/ExifTool.h"
#include "foundation/thread/XMessageThread.h"

namespace ImageFile {

// exiftool writes a file through "<file>_exiftool_tmp" beside it and renames that over the file; a
// process ended in between leaves it, and the next write of the file would stop at it. Only one made
// since the request was first sent is ours to remove. Async-signal-safe.
void removeWriteLeftover(const char* leftover, const timespec& since);
/// Makes the leftovers the request in progress may make (those of its arguments) known to an abrupt end
/// of the program; null: no request is in progress.
void publishWriteLeftovers(const std::vector<std::string>* arguments, const timespec& since);

/// Reads everything the exiftool process writes into the bridge's output cache.
class ETToolThread final : public GS_THREAD::win32_thread {
public:
    ~ETToolThread() override { stop(); }

protected:
    int32_t run(void* argument) override { return static_cast<ExifTool*>(argument)->_toolRun(); }
};

/// Hands requests to the process, matches the answers and keeps the process alive while idle.
class ETMonitorThread final : public GS_THREAD::win32_thread {
public:
    ~ETMonitorThread() override { stop(); }

protected:
    int32_t run(void* argument) override { return static_cast<ExifTool*>(argument)->_monitorRun(); }
};

} // namespace ImageFile
