#include "foundation/thread/XFolderMonitor.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "foundation/text/XString.h"

namespace GS_FILE {

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The first half of a rename, waiting for its second half.
struct PendingMove {
    uint32_t cookie;
    std::u16string name;
};

} // namespace

FolderMonitor::FolderMonitor() : _thread(std::make_unique<FolderMonitorThread>()) {}

FolderMonitor::~FolderMonitor() {
    if (_thread)
        _thread->stop();
    _thread.reset();
}

bool FolderMonitor::start() {
    if (_started && _thread->isRunning())
        return true;
    _ready.reset();
    if (!_thread->start(this, XQoS::background))
        return false;
    _thread->signalStart();
    _ready.wait(-1);
    _started = true;
    return true;
}

void FolderMonitor::setCallback(FolderCallback callback, void* context) {
    std::lock_guard lock(_callbackMutex);
    _callback = std::move(callback);
    _context = context;
}

bool FolderMonitor::setFolder(const std::u16string& path) {
    if (!_started || !_thread->isRunning())
        return false;
    {
        std::lock_guard lock(_callbackMutex);
        if (!_callback)
            return false;
    }
    struct stat st {};
    std::string utf8 = utf16ToUTF8(path);
    if (path.empty() || ::stat(utf8.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Linux paths are case-sensitive: the folder is kept and compared as given.
    if (path == _current)
        return true;
    auto* copy = new std::u16string(path);
    if (!_thread->postMessage(kFolderMonitorWatch, 0, reinterpret_cast<int64_t>(copy))) {
        delete copy;
        return false;
    }
    _current = path;
    return true;
}

void FolderMonitor::clearFolder() {
    if (!_started || _current.empty())
        return;
    _thread->postMessage(kFolderMonitorClear, 0, 0);
    _current.clear();
}

void FolderMonitor::_report(FolderChange* change) {
    FolderCallback callback;
    void* context;
    {
        std::lock_guard lock(_callbackMutex);
        callback = _callback;
        context = _context;
    }
    if (callback)
        callback(change, context);
    else
        delete change;
}

FolderMonitorThread::~FolderMonitorThread() {
    // run() uses this object: it must end before the members go.
    stop();
}

int32_t FolderMonitorThread::run(void* argument) {
    auto* monitor = static_cast<FolderMonitor*>(argument);
    monitor->_ready.set();

    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int wd = -1;
    alignas(32) char buffer[4096];
    std::optional<PendingMove> pending;

    auto report = [&](int32_t kind, std::u16string oldName, std::u16string name) {
        monitor->_report(new FolderChange{kind, std::move(oldName), std::move(name)});
    };
    // A rename's first half with no second half: the entry left the folder.
    auto flushPending = [&] {
        if (pending)
            report(Removed, {}, std::move(pending->name));
        pending.reset();
    };
    auto endWatch = [&] {
        flushPending();
        if (wd >= 0 && fd >= 0)
            inotify_rm_watch(fd, wd);
        wd = -1;
    };

    for (;;) {
        if (stopRequested())
            break;
        XThreadMessage message;
        while (peekMessage(message, kFolderMonitorWatch, kFolderMonitorClear)) {
            endWatch();
            if (message.message != kFolderMonitorWatch)
                continue;
            std::unique_ptr<std::u16string> path(reinterpret_cast<std::u16string*>(message.lParam));
            // A folder that cannot be watched leaves the thread idle until the next folder.
            if (path && !path->empty() && fd >= 0)
                wd = inotify_add_watch(fd, utf16ToUTF8(*path).c_str(), kWatchMask);
        }
        if (wd < 0) {
            if (stopEvent().wait(100) == 0)
                break;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready <= 0) {
            // Both halves of a rename are queued together; a half still alone after a quiet spell
            // was a move out of the folder.
            flushPending();
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                flushPending();
                report(Overflow, {}, {});
                continue;
            }
            if (event->wd != wd)
                continue; // left over from an earlier watch
            if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder itself went away or moved: watching ends until the next folder.
                endWatch();
                break;
            }
            std::u16string name = event->len ? utf8ToUTF16(event->name) : std::u16string();
            if (event->mask & IN_MOVED_TO) {
                if (pending && pending->cookie == event->cookie) {
                    std::u16string oldName = std::move(pending->name);
                    pending.reset();
                    report(Renamed, std::move(oldName), std::move(name));
                } else {
                    flushPending();
                    report(Added, {}, std::move(name)); // moved in from elsewhere
                }
                continue;
            }
            flushPending();
            if (event->mask & IN_MOVED_FROM)
                pending = PendingMove{event->cookie, std::move(name)};
            else if (event->mask & IN_CREATE)
                report(Added, {}, std::move(name));
            else if (event->mask & IN_DELETE)
                report(Removed, {}, std::move(name));
            else if (event->mask & IN_MODIFY)
                report(Modified, {}, std::move(name));
            else
                report(Unknown, {}, std::move(name));
        }
    }
    endWatch();
    if (fd >= 0)
        ::close(fd);
    // Folder texts of messages never handled are freed here.
    XThreadMessage message;
    while (peekMessage(message, kFolderMonitorWatch, kFolderMonitorWatch))
        delete reinterpret_cast<std::u16string*>(message.lParam);
    return 0;
}

} // namespace GS_FILE
