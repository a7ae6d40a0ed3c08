#pragma once
// The bridge to one long-lived exiftool process in stay-open mode, and the
// three calls through which every user of exiftool goes.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "foundation/thread/XLock.h"

namespace ImageFile {

class ETToolThread;
class ETMonitorThread;

/// Where exiftool is, where its argument file goes and how long each wait lasts.
struct ExifToolOptions {
    /// The program, started directly with an argument vector.
    std::string program = "/usr/bin/exiftool";
    /// Folder that receives the private folder of the argument file; empty: $XDG_RUNTIME_DIR, else /tmp.
    std::string folder;
    // Every wait below counts from the process's last sign of life (output, or processor time it used):
    // a process that works is waited for however slowly a loaded machine lets it go on.
    /// How long a caller waits for its answer without a sign of life.
    int32_t callerTimeoutMs = 16000;
    /// How long the monitor waits for a sign of life of a request before it ends the process.
    int32_t answerTimeoutMs = 5000;
    /// How long a new process may go without a sign of life before it answers its start-up request.
    int32_t startTimeoutMs = 10000;
    /// Processor time one request (or start) may use without an answer: a process that spins without end
    /// is ended too.
    int32_t cpuLimitMs = 120000;
    /// Idle time after which a keep-alive request is sent.
    int32_t keepAliveMs = 30000;
    /// Size past which the argument file is started afresh (with a new process) before the next request.
    uint64_t argumentFileLimit = uint64_t(4) << 20;
};

/// One exiftool process kept alive and fed requests one at a time. Callers from any thread block until
/// their own answer is there or the caller time-out passes; answers are matched to requests by number.
/// A request that times out is asked once more of a new process before it fails. The process runs at the
/// program's nice value, whatever the class of the bridge's threads. An abrupt end of the program
/// (abruptend::settle) ends the process of the bridge set up last, and removes its argument file and the
/// "<file>_exiftool_tmp" files its request in progress made, before the program's own files are settled.
class ExifTool {
public:
    explicit ExifTool(ExifToolOptions options = {});
    virtual ~ExifTool();
    ExifTool(const ExifTool&) = delete;
    ExifTool& operator=(const ExifTool&) = delete;

    /// Checks the program, makes the argument file's private folder and starts the monitor thread.
    bool setup();
    /// One request: the arguments (UTF-8, none empty) are sent, the answer (without the "{ready}" line)
    /// is stored in `answer` when given. False on any failure: a bad argument, no process, a time-out
    /// (twice: the second try goes to a new process), an answer beginning "Error:" (that answer is still
    /// stored: it says what failed; on the other failures `answer` is left as it was).
    bool execute(size_t count, const std::string* arguments, std::string* answer);
    /// Runs "exiftool -ver" once as a separate process (warms the caches); true when it ran and ended.
    bool probeVersion();

    /// The request text: "-charset", "filename=UTF8", then each argument in its argument-file form; false
    /// for no arguments or an empty one.
    static bool buildRequest(std::string& text, size_t count, const std::string* arguments);
    /// One argument as one argument-file line (without the line feed): as it is when exiftool reads such
    /// a line back unchanged, else in the "#[CSTR]" escaped form, so that no argument becomes two.
    static std::string encodeArgument(const std::string& argument);

    /// Number the next request will carry (runs on across restarts).
    uint32_t nextSequence() const { return _sequence.load(); }
    /// The current argument file (empty while no process runs).
    std::string argumentFilePath();
    /// The running process (0 when none).
    pid_t processId() const { return _pid.load(); }
    /// The options in force.
    const ExifToolOptions& options() const { return _options; }
    /// Changes how long later callers wait for their answers.
    void setCallerTimeout(int32_t ms) { _callerTimeoutMs = ms; }
    /// Changes how long the monitor waits for more output of later requests.
    void setAnswerTimeout(int32_t ms) { _answerTimeoutMs = ms; }

private:
    friend class ETToolThread;
    friend class ETMonitorThread;
    // Bodies of the two threads.
    int32_t _toolRun();
    int32_t _monitorRun();

    /// `error`: exiftool answered, with an error.
    enum class Outcome { ok, failed, timeout, error };
    struct Request {
        std::string text;
        std::vector<std::string> arguments; ///< as given, for the leftovers of a process ended mid-write
        uint32_t sequence = 0;
        bool present = false;
    };

    Outcome _process(const std::string& text, bool keepAlive, uint32_t sequence, std::string& answer);
    Outcome _ensureRunning();
    /// Waits under the cache lock until `done` holds (true), or until the process has shown no sign of
    /// life for `silentMs` or has used more processor time than the limit since the wait began (false).
    bool _waitWhileAlive(std::unique_lock<std::mutex>& lock, int32_t silentMs,
                         const std::function<bool()>& done);
    void _stopProcess();
    bool _openArgumentFile();
    bool _appendToArgumentFile(const std::string& text);

    ExifToolOptions _options;
    std::string _folder; ///< private folder of the argument file

    // One caller at a time for the whole of a request.
    std::mutex _bridgeMutex;
    std::atomic<uint32_t> _sequence{0};
    std::atomic<int32_t> _callerTimeoutMs;
    std::atomic<int32_t> _answerTimeoutMs;
    /// Goes up with each sign of life of the process (output, processor time used); callers wait on it.
    std::atomic<uint64_t> _lifeSigns{0};

    // Request slot: caller -> monitor.
    std::mutex _requestMutex;
    Request _request;
    win32_signal _requestEvent;

    // Answer slot: monitor -> caller.
    std::mutex _answerMutex;
    std::string _answer;
    uint32_t _answerSequence = 0;
    bool _answerPresent = false;
    bool _answerOk = false;
    bool _answerFromTool = false; ///< the answer is exiftool's (an error's too), not a failure word
    win32_signal _answerEvent;

    // Output gathered by the tool thread; the ready and ended flags under the same lock.
    std::mutex _cacheMutex;
    std::condition_variable _cacheCond;
    std::string _cache;
    uint64_t _cacheGeneration = 0;
    bool _ready = false;
    bool _ended = false;
    std::atomic<bool> _quitting{false};

    // Process state, used by the monitor thread (and by the destructor once the monitor has ended).
    std::mutex _fileMutex; ///< guards the argument file's path for readers on other threads
    std::string _argumentFile;
    const char* _signalName = nullptr; ///< the argument file's name as an abrupt end of the program sees it
    int _argumentFd = -1;
    uint64_t _argumentSize = 0;
    int _outputFd = -1;
    std::atomic<pid_t> _pid{0};
    std::unique_ptr<ETToolThread> _toolThread;
    std::unique_ptr<ETMonitorThread> _monitorThread;
};

/// Creates the process-wide bridge if there is none (thread-safe) and starts its background version
/// probe; true when the bridge exists afterwards. The image-file module start calls it when asked to
/// preload.
bool InitExifTool();
/// Destroys the process-wide bridge; no caller may be inside a request.
void UninitExifTool();
/// Sets the options the process-wide bridge is created with (tests).
void SetExifToolOptions(const ExifToolOptions& options);
/// The folder that receives the argument file's private folder when the options name none (the
/// image-file module start passes its temporary folder; empty: $XDG_RUNTIME_DIR, else /tmp).
void SetExifToolTemporaryFolder(const std::string& folder);
/// One request through the process-wide bridge (created on first use). An answer longer than 4 bytes
/// that begins "[{" loses its first and last byte (exiftool's one-element JSON array becomes the object).
/// An answer beginning "Error:" is given too, with false.
bool ExifToolRun(size_t count, const std::string* arguments, std::string* answer);
/// The same with a vector of arguments.
bool ExifToolRun(const std::vector<std::string>& arguments, std::string* answer);
/// Reads the named tags of a file as one JSON object ("-m", "-S", "-j", "-sep", ", ", "-NAME"..., path; a
/// list whole, however long); false for no usable name, a missing file or a failed request. Empty names
/// are skipped.
bool ExifToolReadTags(std::u16string_view path, const std::vector<std::string>& tagNames,
                      std::string& answer);
/// Whether exiftool's answer to a write of one file says it was written: "1 image files updated", or
/// "1 image files unchanged" when there was nothing to write (a source with none of the tags asked for).
/// False when the answer names an error or says neither.
bool ExifToolWriteDone(const std::string& answer);
/// What exiftool puts after a file's name for the file it writes in that one's place (then renamed over
/// it).
constexpr char kExifToolWriteSuffix[] = "_exiftool_tmp";

/// Whether exiftool's answer says that writing a file failed after it was opened (a full disk, a
/// file-size limit or a quota stops the write; exiftool tells no more).
bool ExifToolWriteFailed(const std::string& answer);
/// Whether exiftool's answer says it read only the first 1,000 items of a list ("Extracted only 1000
/// dc:subject items"): it reads no more of an XMP list it does not write unless minor errors are ignored
/// ("-m").
bool ExifToolListCut(const std::string& answer);
/// Copies tags from source into target in place ("-overwrite_original", "-tagsFromFile", source, the tag
/// arguments or "-all", target); true when exiftool reports "1 image files updated". False at once when
/// the source is not readable or the target not readable and writable. On failure a left "_original"
/// copy of the target is put back.
bool ExifToolCopyTags(std::u16string_view source, std::u16string_view target,
                      const std::vector<std::string>& tagArguments);
/// A path as an exiftool argument: UTF-8, with "./" put in front of a relative path that begins with "-"
/// so that it can never be read as an option.
std::string ExifToolPathArgument(std::u16string_view path);
/// A path as the file of an option exiftool reads as a file-name format ("-tagsFromFile", "-o",
/// "-srcfile", "-w", "-TAG<=", where "%d", "%f", "%e" and the like stand for parts of the target's name):
/// ExifToolPathArgument with each "%" followed by "%0f", a code of no width, so that no "%" of the name
/// starts a code (exiftool knows no "%%"). A plain file argument is never read that way and takes
/// ExifToolPathArgument.
std::string ExifToolFormatPathArgument(std::u16string_view path);

} // namespace ImageFile
