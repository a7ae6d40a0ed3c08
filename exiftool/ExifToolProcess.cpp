// The bridge's process side: the private folder and the argument file, the
// exiftool process in stay-open mode, the tool thread that gathers its output,
// stopping and the version probe.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exiftool/ExifTool.h"
#include "exiftool/exiftool_pvt.h"
#include "foundation/log/XLog.h"
#include "platform/process/AbruptEnd.h"
#include "platform/process/ChildProcess.h"

namespace ImageFile {

namespace {
// The folder must be ours alone: a real directory (not a link), owned by us, closed to everybody else.
bool makePrivateFolder(const std::string& parent, std::string& out) {
    std::string base = parent;
    if (base.empty()) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        base = (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) ? runtime : "/tmp";
    }
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string folder = base + "/lumiderma-exiftool-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        logMessage(XLogLevel::error, "", "exiftool folder %s cannot be made: %s", folder.c_str(),
                   strerror(errno));
        return false;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0) {
        logMessage(XLogLevel::error, "", "exiftool folder %s is not a private folder of this user",
                   folder.c_str());
        return false;
    }
    out = folder;
    return true;
}

// What an abrupt end of the program needs of the bridge, published for a signal handler: the running
// process, the last argument file made and the names the request in progress may leave. A name is
// copied into one of two buffers (the one not published) and then published, so that a handler reads
// a whole one.
std::atomic<pid_t> g_signalPid{0};
char g_signalNames[2][PATH_MAX];
std::atomic<const char*> g_signalName{nullptr};
std::atomic<int> g_signalNext{0};

const char* publishForSignal(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return nullptr;
    char* slot = g_signalNames[g_signalNext.fetch_xor(1) & 1];
    std::memcpy(slot, path.c_str(), path.size() + 1);
    g_signalName.store(slot);
    return slot;
}

// The leftovers a request may make ("<file>_exiftool_tmp" of each argument that is no option), one name
// after the other, each ended by a zero byte, the list by an empty name.
struct LeftoverNames {
    timespec since{};
    char names[16384];
};
LeftoverNames g_leftoverLists[2];
std::atomic<const LeftoverNames*> g_leftovers{nullptr};
std::atomic<int> g_leftoversNext{0};

// Set once the program ends abruptly: no exiftool is started and no request's leftovers are published
// from then on.
std::atomic<bool> g_endingAbruptly{false};

// Ends the process and removes what it leaves, for an abrupt end of the program (which ends it too, but
// only after the files are settled: it could still write them). The request's list is taken before the
// process is ended: its end wakes the bridge, which would drop the list as the request fails, and the
// bridge starts no other process that could write again.
void endForAbruptEnd() {
    g_endingAbruptly.store(true);
    const LeftoverNames* const leftovers = g_leftovers.load();
    if (const pid_t pid = g_signalPid.load(); pid > 0) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        siginfo_t info{};
        // Until it has ended; the bridge's own wait still collects it.
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    // A request published just as the end began is cleared too.
    const LeftoverNames* const later = g_leftovers.load();
    for (const LeftoverNames* list : {leftovers, later != leftovers ? later : nullptr})
        if (list)
            for (const char* name = list->names; *name; name += std::strlen(name) + 1)
                removeWriteLeftover(name, list->since);
    if (const char* name = g_signalName.exchange(nullptr))
        unlink(name);
}

std::string randomName() {
    static std::mutex mutex;
    static std::mt19937_64 engine{std::random_device{}()};
    std::lock_guard<std::mutex> lock(mutex);
    char text[40];
    snprintf(text, sizeof text, "%d-%016llx.txt", static_cast<int>(getpid()),
             static_cast<unsigned long long>(engine()));
    return text;
}

// exiftool in a group of its own, so that the whole tree can be ended at once, and ending with this
// process however it ends (a kill -9 too): it lives for this process only. The death signal follows
// the starting thread, the bridge's monitor thread, which lives as long as the bridge.
pid_t spawn(const std::vector<std::string>& argv, int outputFd) {
    if (g_endingAbruptly.load())
        return -1;
    childprocess::StartOptions options;
    options.arguments = argv;
    options.standardOutput = outputFd;
    options.standardError = outputFd;
    options.grouping = childprocess::Grouping::ownGroup;
    options.deathSignal = SIGKILL;
    // The starting thread has the background class; exiftool, which a save waits for, has the program's.
    options.processNiceValue = true;
    std::string error;
    const pid_t pid = childprocess::start(options, &error);
    if (pid <= 0)
        logMessage(XLogLevel::error, "", "%s", error.c_str());
    return pid;
}
} // namespace

bool ExifTool::setup() {
    if (access(_options.program.c_str(), X_OK) != 0) {
        logMessage(XLogLevel::error, "", "exiftool not found at %s", _options.program.c_str());
        return false;
    }
    if (!makePrivateFolder(_options.folder, _folder))
        return false;
    _cache.reserve(size_t(1) << 20);
    abruptend::addHook(endForAbruptEnd);
    _monitorThread = std::make_unique<ETMonitorThread>();
    // It starts exiftool, which would take a background nice value along: it keeps the nice value of
    // the thread that sets the bridge up (the program's, at its start), and the class only is background.
    _monitorThread->keepNiceValue(true);
    if (!_monitorThread->start(this, XQoS::background)) {
        _monitorThread.reset();
        return false;
    }
    _monitorThread->signalStart();
    return true;
}

std::string ExifTool::argumentFilePath() {
    std::lock_guard<std::mutex> lock(_fileMutex);
    return _argumentFile;
}

bool ExifTool::_openArgumentFile() {
    // Made exclusively in the private folder; a name that exists (or a link planted there) is never opened.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = _folder + "/" + randomName();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            logMessage(XLogLevel::error, "", "exiftool argument file %s cannot be made: %s", path.c_str(),
                       strerror(errno));
            return false;
        }
        std::lock_guard<std::mutex> lock(_fileMutex);
        _argumentFile = path;
        _signalName = publishForSignal(path);
        _argumentFd = fd;
        _argumentSize = 0;
        return true;
    }
    return false;
}

bool ExifTool::_appendToArgumentFile(const std::string& text) {
    if (_argumentFd < 0)
        return false;
    // One write: exiftool must never see half a request followed by a pause.
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(_argumentFd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            logMessage(XLogLevel::error, "", "exiftool argument file cannot be written: %s", strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    _argumentSize += text.size();
    return true;
}

ExifTool::Outcome ExifTool::_ensureRunning() {
    if (_toolThread) {
        bool ended;
        {
            std::lock_guard<std::mutex> lock(_cacheMutex);
            ended = _ended;
        }
        // The process went away on its own (or was ended from outside): start a new one. The system is
        // asked too: the reader of its output may not have come to the pipe's end yet, and a request
        // written for a process that has ended would fail.
        if (ended || childprocess::hasEnded(_pid))
            _stopProcess();
    }
    if (!_toolThread) {
        if (!_openArgumentFile() || !_appendToArgumentFile("-ver\n-execute\n")) {
            _stopProcess();
            return Outcome::failed;
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            logMessage(XLogLevel::error, "", "exiftool pipe cannot be made: %s", strerror(errno));
            _stopProcess();
            return Outcome::failed;
        }
        {
            std::lock_guard<std::mutex> lock(_cacheMutex);
            _cache.clear();
            _ready = false;
            _ended = false;
        }
        pid_t pid = spawn(
            {_options.program, "-stay_open", "True", "-charset", "filename=UTF8", "-@", argumentFilePath()},
            fds[1]);
        close(fds[1]);
        if (pid <= 0) {
            close(fds[0]);
            _stopProcess();
            return Outcome::failed;
        }
        _pid = pid;
        g_signalPid = pid;
        _outputFd = fds[0];
        if (const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid)),
            own = childprocess::processNiceValue();
            nice != own)
            logMessage(XLogLevel::warning, "",
                       "exiftool runs at nice %d, not at the program's %d (a lower value needs privileges)",
                       nice, own);
        _toolThread = std::make_unique<ETToolThread>();
        if (!_toolThread->start(this, XQoS::background)) {
            _toolThread.reset();
            _stopProcess();
            return Outcome::failed;
        }
        _toolThread->signalStart();
    }
    // Perl compiles exiftool's modules first: a start that uses processor time is waited for.
    std::unique_lock<std::mutex> lock(_cacheMutex);
    const bool alive =
        _waitWhileAlive(lock, _options.startTimeoutMs, [&] { return _ready || _ended || _quitting; });
    if (alive && _ready)
        return Outcome::ok;
    lock.unlock();
    logMessage(XLogLevel::error, "",
               alive ? "exiftool ended before it became ready"
                     : "exiftool did not become ready and showed no sign of life");
    _stopProcess();
    return alive ? Outcome::failed : Outcome::timeout;
}

int32_t ExifTool::_toolRun() {
    const int fd = _outputFd;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        std::lock_guard<std::mutex> lock(_cacheMutex);
        _cache.append(chunk, static_cast<size_t>(n));
        if (!_ready) {
            // The start-up "-ver" answer is dropped once it is complete.
            size_t size = _cache.size();
            if ((size >= 8 && _cache.compare(size - 8, 8, "{ready}\n") == 0)) {
                _ready = true;
                _cache.clear();
            }
        }
        ++_cacheGeneration;
        _cacheCond.notify_all();
    }
    std::lock_guard<std::mutex> lock(_cacheMutex);
    _ready = false;
    _ended = true;
    ++_cacheGeneration;
    _cacheCond.notify_all();
    return 0;
}

void ExifTool::_stopProcess() {
    pid_t pid = _pid.exchange(0);
    // An abrupt end from now on must not signal an id that may be reused once the process is collected.
    pid_t published = pid;
    g_signalPid.compare_exchange_strong(published, 0);
    if (pid > 0) {
        childprocess::signalTree(pid, SIGKILL);
        childprocess::waitFor(pid, -1);
    }
    if (_toolThread) {
        // The thread ends once every writer of the pipe has gone.
        _toolThread->stop();
        _toolThread.reset();
    }
    if (_outputFd >= 0) {
        close(_outputFd);
        _outputFd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(_cacheMutex);
        _ready = false;
        _ended = false;
        _cache.clear();
    }
    std::lock_guard<std::mutex> lock(_fileMutex);
    if (_argumentFd >= 0) {
        close(_argumentFd);
        _argumentFd = -1;
    }
    if (!_argumentFile.empty()) {
        const char* published = _signalName;
        g_signalName.compare_exchange_strong(published, nullptr);
        _signalName = nullptr;
        unlink(_argumentFile.c_str());
        _argumentFile.clear();
    }
    _argumentSize = 0;
}

void publishWriteLeftovers(const std::vector<std::string>* arguments, const timespec& since) {
    // The abrupt end's list stays as it took it.
    if (g_endingAbruptly.load())
        return;
    if (!arguments) {
        g_leftovers = nullptr;
        return;
    }
    LeftoverNames& list = g_leftoverLists[g_leftoversNext.fetch_xor(1) & 1];
    list.since = since;
    size_t used = 0;
    for (const std::string& argument : *arguments) {
        if (argument.empty() || argument.front() == '-')
            continue;
        // A name that does not fit is left out; the list stays whole.
        if (used + argument.size() + sizeof kExifToolWriteSuffix + 1 > sizeof list.names)
            continue;
        std::memcpy(list.names + used, argument.data(), argument.size());
        std::memcpy(list.names + used + argument.size(), kExifToolWriteSuffix, sizeof kExifToolWriteSuffix);
        used += argument.size() + sizeof kExifToolWriteSuffix;
    }
    list.names[used] = 0;
    g_leftovers = &list;
}

bool ExifTool::probeVersion() {
    pid_t pid = spawn({_options.program, "-ver"}, -1);
    if (pid <= 0)
        return false;
    if (childprocess::waitFor(pid, 30000))
        return true;
    childprocess::signalTree(pid, SIGKILL);
    childprocess::waitFor(pid, -1);
    return false;
}

} // namespace ImageFile
