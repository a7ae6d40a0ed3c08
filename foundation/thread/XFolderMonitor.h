#pragma once
// Watches one folder for entries that appear, disappear, change or are renamed.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/thread/XLock.h"
#include "foundation/thread/XMessageThread.h"

namespace GS_FILE {

/// What happened to an entry of the watched folder.
enum FolderChangeKind : int32_t {
    Unknown = -1,
    Added = 0,
    Removed = 1,
    Modified = 2,
    Renamed = 3,
    /// The system dropped changes (its event queue overflowed): the folder should be read again.
    Overflow = 4,
};

/// One reported change; names are relative to the watched folder (empty for Overflow).
struct FolderChange {
    int32_t kind = Unknown;
    std::u16string oldName;
    std::u16string name;
};

/// Receives each change on the monitor thread and owns the record (delete it); the result is ignored.
using FolderCallback = std::function<int32_t(FolderChange*, void*)>;

/// Thread messages of the monitor thread.
enum : uint32_t {
    /// Watch the folder whose heap std::u16string the long parameter points to (the thread frees it).
    kFolderMonitorWatch = 1025,
    /// Stop watching.
    kFolderMonitorClear = 1026,
};

class FolderMonitor;

/// The watching thread, at the lowest priority class.
class FolderMonitorThread : public GS_THREAD::win32_thread {
public:
    ~FolderMonitorThread() override;

protected:
    int32_t run(void* argument) override;
};

/// Watches one folder at a time and reports each change to the callback.
class FolderMonitor {
public:
    FolderMonitor();
    virtual ~FolderMonitor();
    FolderMonitor(const FolderMonitor&) = delete;
    FolderMonitor& operator=(const FolderMonitor&) = delete;

    /// Starts the monitor thread (true at once when it runs); when true, messages reach it.
    bool start();
    /// Stores the callback and its context; before or after start.
    void setCallback(FolderCallback callback, void* context);
    /// Watches an existing folder; false when not started, without callback, or not a folder.
    /// The same path again is true and changes nothing. Paths keep their case.
    bool setFolder(const std::u16string& path);
    /// Stops watching.
    void clearFolder();
    /// The folder being watched ("" when none).
    const std::u16string& currentFolder() const { return _current; }

private:
    friend class FolderMonitorThread;
    // Hands a record to the callback (or frees it when there is none).
    void _report(FolderChange* change);

    std::unique_ptr<FolderMonitorThread> _thread;
    bool _started = false;
    win32_signal _ready;
    std::u16string _current;
    std::mutex _callbackMutex;
    FolderCallback _callback;
    void* _context = nullptr;
};

} // namespace GS_FILE
