#pragma once
// Private to the exiftool bridge: its two threads. The tool thread gathers the process's output, the
// monitor thread writes requests and waits for their answers.

#include "exiftool/ExifTool.h"
#include "foundation/thread/XMessageThread.h"

namespace ImageFile {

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
