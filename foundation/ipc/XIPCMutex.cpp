#include "foundation/ipc/XIPCMutex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/log/XLog.h"
#include "foundation/log/XOSError.h"
#include "platform/ipc/LocalSocket.h"

__XIPCMutexObj::~__XIPCMutexObj() {
    if (fd >= 0)
        ::close(fd); // closing the last descriptor of the file drops a lock still held
}

std::string XIPCMutex::lockFilePath(const XString& name) {
    if (name.isNull() || name.length() == 0 || name.length() > maxNameLength)
        return {};
    for (char16_t c : name.view())
        if (c == u'/' || c < 0x20 || c == 0x7F)
            return {};
    const std::string utf8 = name.utf8();
    if (utf8 == "." || utf8 == ".." || utf8.size() + 5 > NAME_MAX)
        return {};
    const std::string folder = localsocket::runtimeFolder();
    if (folder.empty())
        return {};
    return folder + "/" + utf8 + ".lock";
}

namespace {

/// What a path that is no lock file of ours is, in words (after the path).
std::string notALockFile(const struct stat& st) {
    if (S_ISDIR(st.st_mode))
        return "is a folder, not a lock file";
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link, not a lock file";
    if (S_ISFIFO(st.st_mode))
        return "is a FIFO, not a lock file";
    if (!S_ISREG(st.st_mode))
        return "is a socket or device, not a lock file";
    return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
}

} // namespace

XIPCMutex::XIPCMutex(const XString& name) {
    const std::string path = lockFilePath(name);
    if (path.empty()) {
        _failure = localsocket::runtimeFolder().empty() ? "there is no private runtime folder"
                                                        : "the name cannot name a lock file";
        return;
    }
    // The runtime folder is private to this user; the kind and owner checks (before the open, so that a
    // FIFO or device there is never opened) and O_NOFOLLOW still keep a planted link, folder or foreign
    // file from becoming our lock.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        _failure = "the lock file " + path + " " + notALockFile(st);
        logMessage(XLogLevel::error, "", "Mutex file refused: %s", _failure.c_str());
        return;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const int error = errno;
        _failure = "the lock file " + path + " cannot be opened (" + std::strerror(error) + ")";
        logMessageW(XLogLevel::error, "", u"Failed to open mutex file with error: %s",
                    std::u16string(OSErrToString(win32ErrorFromErrno(error)).view()));
        return;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        _failure = "the lock file " + path + " " + notALockFile(st);
        logMessage(XLogLevel::error, "", "Mutex file refused: %s", _failure.c_str());
        ::close(fd);
        return;
    }
    auto obj = std::make_shared<__XIPCMutexObj>();
    obj->name = name;
    obj->fd = fd;
    _obj = std::move(obj);
}

bool XIPCMutex::lock(int64_t milliseconds) {
    if (!_obj)
        return false;
    std::lock_guard<std::mutex> guard(_obj->guard);
    if (_obj->locked)
        return true; // flock locks are not counted: holding it once is holding it
    if (milliseconds < 0) {
        while (::flock(_obj->fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                return false;
        }
        _obj->locked = true;
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (::flock(_obj->fd, LOCK_EX | LOCK_NB) == 0) {
            _obj->locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool XIPCMutex::isHeld(const XString& name) {
    const std::string path = lockFilePath(name);
    if (path.empty())
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // never made: nobody holds it
    bool held = false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        // A shared lock is refused only while an exclusive holder exists; when granted it is given
        // back at once, so a holder-to-be waiting in lock() loses at most one polling step.
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else
            held = errno == EWOULDBLOCK;
    }
    ::close(fd);
    return held;
}

int XIPCMutex::holderProcess() const {
    struct stat st {};
    if (!_obj || ::fstat(_obj->fd, &st) != 0)
        return 0;
    // Lines of a held lock read "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5678 0 EOF" (the device's numbers
    // in hexadecimal); waiters are listed with "->" after the number.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, where;
        int pid = 0;
        if (fields >> number >> kind >> mode >> access >> pid >> where && kind == "FLOCK" && where == file)
            return pid;
    }
    return 0;
}

bool XIPCMutex::unlock() {
    if (!_obj)
        return false;
    std::lock_guard<std::mutex> guard(_obj->guard);
    int error = EPERM; // releasing a mutex one does not hold is refused, as the system mutex does
    if (_obj->locked) {
        if (::flock(_obj->fd, LOCK_UN) == 0) {
            _obj->locked = false;
            return true;
        }
        error = errno;
    }
    logMessageW(XLogLevel::warning, "bool XIPCMutex::unlock()", u"Failed to release mutex with error: %s",
                std::u16string(OSErrToString(win32ErrorFromErrno(error)).view()));
    return false;
}
