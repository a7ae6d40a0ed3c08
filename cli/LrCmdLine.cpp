#include "cli/LrCmdLine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "foundation/log/XCrashHandler.h"
#include "foundation/log/XLog.h"
#include "foundation/system/XFileUtils.h"
#include "image/colour/XColorSpace.h"
#include "imagefile/FileHelpers.h"
#include "imagefile/IFConfigs.h"
#include "imagefile/ImageFileTypes.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/RawDevelop.h"
#include "imagefile/codec/Codec.h"
#include "imagefile/codec/JpegBands.h"
#include "pipeline/PhotoRetouch.h"
#include "platform/ipc/LocalSocket.h"
#include "platform/process/AbruptEnd.h"

namespace fs = std::filesystem;

namespace {

/// JPEG qualities of the size loop; entry 0 is the first save's default, each retry takes the next
/// one, so the loop saves at most once per entry.
constexpr int kSizeLoopQualities[] = {100, 98, 95, 90, 85, 70, 60, 50, 40, 20, 10, 5};
constexpr size_t kSizeLoopSaves = std::size(kSizeLoopQualities);

std::string environmentFolder(const char* variable, const char* fallbackBelowHome) {
    const char* v = std::getenv(variable);
    if (v && *v == '/')
        return v;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        return std::string();
    return std::string(home) + "/" + fallbackBelowHome;
}

volatile sig_atomic_t interruptSignal = 0;

// What an end at once says of the output, kept where a signal handler reads it: the output's path, and
// which file stood there (or none) before the save could replace it.
char outputForSignal[PATH_MAX];
volatile sig_atomic_t outputNamed = 0;
volatile sig_atomic_t outputWatched = 0;
bool outputExisted = false;
dev_t outputDevice = 0;
ino_t outputInode = 0;
// The run's exit code once the output is in place: 0, or 7 past the size limit.
volatile sig_atomic_t exitIfWritten = CL_EXIT_OK;

void nameOutputForSignal(const std::string& path) {
    if (path.size() >= sizeof outputForSignal)
        return;
    std::memcpy(outputForSignal, path.c_str(), path.size() + 1);
    outputNamed = 1;
}

// Before the save: the file the output names now, which the save will replace.
void watchOutputForSignal() {
    if (!outputNamed)
        return;
    struct stat st {};
    outputExisted = stat(outputForSignal, &st) == 0;
    outputDevice = st.st_dev;
    outputInode = st.st_ino;
    outputWatched = 1;
}

// Whether a new output took the place of what stood there before the save (async-signal-safe).
bool outputWasReplaced() {
    struct stat st {};
    if (!outputWatched || stat(outputForSignal, &st) != 0)
        return false;
    return !outputExisted || st.st_dev != outputDevice || st.st_ino != outputInode;
}

// Appends texts to a buffer that ends with a zero byte (async-signal-safe).
void appendTexts(char* buffer, size_t size, std::initializer_list<const char*> texts) {
    size_t used = strlen(buffer);
    for (const char* text : texts) {
        const size_t length = std::min(strlen(text), size - 1 - used);
        std::memcpy(buffer + used, text, length);
        used += length;
    }
    buffer[used] = 0;
}

/// Ends the process at once, from a signal handler, with the reason on standard error (write(2) only:
/// nothing else is safe there). The files being written are settled first: exiftool is ended, a
/// temporary file removed, and a save that had begun to put its file in the output's place finishes
/// that; the message and the exit code say whether the output was written.
void endInterruptedNow() {
    abruptend::settle();
    const char* signal = interruptSignal == SIGINT ? "INT" : "TERM";
    const bool written = outputWasReplaced();
    char message[PATH_MAX + 160] = {};
    if (written)
        // The signal came as the output was put in place: the run's work is done.
        appendTexts(message, sizeof message,
                    {"LumidermaCL: ended by the ", signal, " signal at once, after ", outputForSignal,
                     " was written\n"});
    else
        appendTexts(message, sizeof message,
                    {"LumidermaCL: ended by the ", signal, " signal; the run was stopped at once; ",
                     outputNamed ? "an existing output is unchanged\n" : "nothing was written\n"});
    // One write: the lines other threads write meanwhile do not come between its parts.
    (void)!write(STDERR_FILENO, message, strlen(message));
    _exit(written ? exitIfWritten : CL_EXIT_INTERRUPTED);
}

void onInterrupt(int signal) {
    if (interruptSignal != 0)
        endInterruptedNow();
    interruptSignal = signal;
    // A step that does not look at the flag (a decode, a prediction) must not hold the end up for long.
    alarm(5);
}

void onInterruptTimeout(int) {
    endInterruptedNow();
}

const char* signalName(int signal) {
    return signal == SIGINT ? "INT" : "TERM";
}

// The save's last question before its file replaces the output: a signal that came before leaves the old one.
bool noSignalYet() {
    return interruptSignal == 0;
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

void CLrCmdLine::InstallInterruptHandlers() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onInterrupt;
    // Set whatever the parent left: a shell starts background jobs with INT ignored, and a signal that
    // came while the program's first step (or its caller) had them blocked waits for the handler; it is
    // taken now.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = onInterruptTimeout;
    sigaction(SIGALRM, &action, nullptr);
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGINT);
    sigaddset(&taken, SIGTERM);
    sigaddset(&taken, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
}

int CLrCmdLine::InterruptSignal() {
    return interruptSignal;
}

int CLrCmdLine::checkInterrupted() const {
    const int signal = interruptSignal;
    if (signal == 0)
        return CL_EXIT_OK;
    return fail(CL_EXIT_INTERRUPTED, "ended by the %s signal; %s", signalName(signal),
                outputPath.empty() ? "nothing was written" : "an existing output is unchanged");
}

CLrCmdLine::CLrCmdLine(const char* runLockName)
    : _runLock(XString::fromUTF8(runLockName ? runLockName : "")) {}

CLrCmdLine::~CLrCmdLine() {
    if (_modulesStarted)
        ImageFile::Uninit();
}

void CLrCmdLine::InitFolders() {
    std::error_code ec;
    callerFolder = fs::current_path(ec).string();

    const std::string dataHome = environmentFolder("XDG_DATA_HOME", ".local/share");
    dataFolder = dataHome.empty() ? std::string() : withoutTrailingSlash(dataHome) + "/Lumiderma";
    configFile = dataFolder.empty() ? std::string() : dataFolder + "/configs.xml";
    // The data folder holds per-user state only; it and its temp folder are private to the user.
    if (!dataFolder.empty() && createDirectoryTree(dataFolder, true)) {
        tempFolder = dataFolder + "/temp";
        if (!createDirectoryTree(tempFolder, false))
            tempFolder.clear();
    }

    char exe[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n > 0) {
        std::string path(exe, static_cast<size_t>(n));
        programFolder = withoutTrailingSlash(path.substr(0, path.find_last_of('/')));
        if (programFolder.empty())
            programFolder.assign(1, '/');
    }
    mainProgramPath = programFolder + "/" + mainProgramName;
    dictionaryFolder = programFolder + "/dict";
    if (!programFolder.empty() && chdir(programFolder.c_str()) != 0)
        logMessage(XLogLevel::warning, "", "cannot enter the program folder %s", programFolder.c_str());

    const std::string configHome = environmentFolder("XDG_CONFIG_HOME", ".config");
    lightroomFolder =
        configHome.empty() ? std::string() : withoutTrailingSlash(configHome) + "/Adobe/Lightroom";
}

bool CLrCmdLine::ParseExtraOption(int, int, const char* const*) {
    return false;
}

bool CLrCmdLine::IsExtraOption(const char*) const {
    return false;
}

std::unique_ptr<PECTRL::AppConfigs> CLrCmdLine::CreateAppConfigs() {
    return std::make_unique<PECTRL::AppConfigs>();
}

std::string CLrCmdLine::absoluteFromCaller(const std::string& path) const {
    if (path.empty() || path.front() == '/' || callerFolder.empty())
        return path;
    return (fs::path(callerFolder) / path).lexically_normal().string();
}

int CLrCmdLine::Run(int argc, const char* const* argv) {
    if (argc < 1)
        return CL_EXIT_FAILURE;
    if (_runLock.isNull()) {
        std::fprintf(stderr, "LumidermaCL: no run lock can be made: %s; nothing was done.\n",
                     _runLock.failure().c_str());
        return CL_EXIT_FAILURE;
    }
    // A signal during the program's start (the service's early start, the data pack's check) ends the
    // run before it waits for the lock or makes anything.
    int result = checkInterrupted();
    const bool runs = result == CL_EXIT_OK;
    if (runs && !_runLock.lock(runLockWaitMs)) {
        std::fprintf(stderr,
                     "Another LumidermaCL run has held the run lock for more than %lld seconds; giving up.\n",
                     static_cast<long long>(runLockWaitMs / 1000));
        return CL_EXIT_FAILURE;
    }
    try {
        if (runs)
            result = _run(argc, argv);
    } catch (const std::exception& e) {
        result = fail(CL_EXIT_FAILURE, "the run ended by an error: %s", e.what());
    } catch (...) {
        result = fail(CL_EXIT_FAILURE, "the run ended by an unknown error");
    }
    try {
        StopService();
    } catch (...) {
        logMessage(XLogLevel::error, "", "the service connection did not close cleanly");
    }
    if (_modulesStarted) {
        // Ends the exiftool process and removes its argument file.
        ImageFile::Uninit();
        _modulesStarted = false;
    }
    // A runtime folder this run had to make for itself is its own: nothing else finds it.
    const std::string ownFolder = localsocket::fallbackRuntimeFolder();
    if (runs)
        _runLock.unlock();
    if (!ownFolder.empty())
        deleteDirectoryTree(XString::fromUTF8(ownFolder), true);
    return result;
}

int CLrCmdLine::fail(int code, const char* format, ...) const {
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    logMessage(XLogLevel::error, "", "exit code %d: %s", code, text);
    std::fprintf(stderr, "LumidermaCL: %s\n", text);
    return code;
}

void CLrCmdLine::removeStaleFiles(const std::string& outputFolder) const {
    // Files of runs that were killed: temporary saves beside outputs and in the temp folder, and the
    // exiftool argument files of processes that are gone. Files a live process holds are left.
    size_t removed = 0;
    if (!outputFolder.empty())
        removed += removeStaleTempFiles(XString::fromUTF8(outputFolder), isOutputTempFileName);
    if (!tempFolder.empty()) {
        removed += removeStaleTempFiles(XString::fromUTF8(tempFolder), [](const std::string& name) {
            return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
        });
        const std::string exifToolFolder = tempFolder + "/lumiderma-exiftool-" + std::to_string(getuid());
        removed += removeStaleTempFiles(XString::fromUTF8(exifToolFolder), [](const std::string& name) {
            // "<pid>-<random>.txt" of a process that no longer runs.
            const long pid = std::strtol(name.c_str(), nullptr, 10);
            return pid > 0 && name.find('-') != std::string::npos && kill(static_cast<pid_t>(pid), 0) != 0 &&
                   errno == ESRCH;
        });
    }
    if (removed > 0)
        logMessage(XLogLevel::warning, "", "removed %zu temporary files of earlier runs that did not finish",
                   removed);
}

int CLrCmdLine::checkOutput() const {
    // A path no file can have is refused before anything is made on its way (the folders of a path that
    // ends in '/' would be made, and the save fail only after the retouch).
    const fs::path output(outputPath);
    const std::string name = output.filename().string();
    if (name.empty() || name == "." || name == "..")
        return fail(CL_EXIT_SAVE, "the output %s names a folder, not a file; nothing was written",
                    outputPath.c_str());
    if (outputPath.size() >= PATH_MAX)
        return fail(CL_EXIT_SAVE,
                    "the output %.64s... is a path of %zu bytes, more than the %d a path may have",
                    outputPath.c_str(), outputPath.size(), PATH_MAX - 1);
    // The save writes beside the output under longer names (its temporary file, and exiftool's in that
    // one's place): a path that leaves them no room could not be written after the retouch.
    if (const size_t longest = ImageFile::LongestSavePathBeside(outputPath); longest >= PATH_MAX)
        return fail(CL_EXIT_SAVE,
                    "the output %.64s... is a path of %zu bytes: the temporary files written beside it "
                    "take up to %zu, more than the %d a path may have; nothing was written",
                    outputPath.c_str(), outputPath.size(), longest, PATH_MAX - 1);
    for (const fs::path& part : output)
        if (part.native().size() > NAME_MAX)
            return fail(CL_EXIT_SAVE,
                        "the output %s has a name of %zu bytes (%.32s...), more than the %d a name may have",
                        outputPath.c_str(), part.native().size(), part.c_str(), NAME_MAX);
    struct stat st {};
    if (lstat(outputPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return fail(CL_EXIT_SAVE, "the output %s exists and is not a regular file", outputPath.c_str());
    const std::string folder = fs::path(outputPath).parent_path().string();
    // A missing folder is made as the user makes folders (the umask decides the modes).
    if (folder.empty() || !createDirectoryTree(folder, true, 0777))
        return fail(CL_EXIT_SAVE, "the output folder %s cannot be created: %s", folder.c_str(),
                    std::strerror(errno));
    if (access(outputPath.c_str(), F_OK) == 0 && access(outputPath.c_str(), W_OK) != 0)
        return fail(CL_EXIT_SAVE, "the output %s cannot be replaced: %s", outputPath.c_str(),
                    std::strerror(errno));
    // A file must be creatable there (read-only folders and file systems, a full disk of inodes).
    const ImageFile::ReplacementFile probe(u".lumiderma-save", XString::fromUTF8(outputPath));
    if (probe.path().length() == 0)
        return fail(CL_EXIT_SAVE, "no file can be written in the output folder %s: %s", folder.c_str(),
                    std::strerror(errno));
    return CL_EXIT_OK;
}

int CLrCmdLine::checkPhotoSize(const std::string& inputPath) const {
    ImageFile::IMAGE_FILE_DATA info;
    const int32_t code = ImageFile::ReadImageInfo(info, XString::fromUTF8(inputPath));
    if (code == ImageFile::kNoDecoder)
        return CL_EXIT_OK; // a kind without a size reader (PPM, whose file holds every pixel): the load
                           // decides
    if (code != 0)
        return fail(CL_EXIT_BAD_INPUT, "cannot read the photo %s: %s", inputPath.c_str(),
                    ImageFile::ResultCodeText(code));
    const uint64_t pixels = uint64_t(std::max(info.width, 0)) * uint64_t(std::max(info.height, 0));
    const uint64_t limit = ImageFile::GetMaxPixels();
    if (pixels > limit)
        return fail(
            CL_EXIT_BAD_INPUT,
            "the photo %s has %d x %d pixels (%.1f megapixels), more than the limit of %.0f megapixels "
            "(maxMegapixels in %s)",
            inputPath.c_str(), info.width, info.height, double(pixels) / 1e6, double(limit) / 1e6,
            configFile.c_str());
    if (int code = checkOutputHolds(inputPath, info.width, info.height))
        return code;
    const uint64_t needed = estimateRunMemory(pixels);
    const uint64_t available = availableMemory();
    if (needed > available)
        return fail(CL_EXIT_BAD_INPUT,
                    "the photo %s has %d x %d pixels and needs about %llu MB to retouch, but only %llu MB of "
                    "memory are available",
                    inputPath.c_str(), info.width, info.height, static_cast<unsigned long long>(needed >> 20),
                    static_cast<unsigned long long>(available >> 20));
    return CL_EXIT_OK;
}

int32_t CLrCmdLine::checkRawPhoto(const std::string& absolutePath) {
    if (absolutePath != _rawCheckedPath) {
        _rawCheckedPath = absolutePath;
        const XString path = XString::fromUTF8(absolutePath);
        _rawCheck = isRawFileName(path) ? ImageFile::CheckRawData(path) : ImageFile::kSuccess;
    }
    return _rawCheck;
}

int CLrCmdLine::checkOutputKeepsBits(const std::string& inputPath, int inputBits) const {
    // The same file under any name: the path itself, a link to it, another hard link.
    struct stat in {};
    struct stat out {};
    if (stat(inputPath.c_str(), &in) != 0 || stat(outputPath.c_str(), &out) != 0 || in.st_dev != out.st_dev ||
        in.st_ino != out.st_ino)
        return CL_EXIT_OK;
    const int outputBits = settings.tiff && settings.use16Bit ? 16 : 8;
    if (outputBits >= inputBits)
        return CL_EXIT_OK;
    return fail(CL_EXIT_SAVE,
                "the output %s is the photo being read, which has %d bits per sample; an output of %d bits "
                "per sample would replace it with fewer bits: write it elsewhere%s",
                outputPath.c_str(), inputBits, outputBits,
                inputBits == 16 ? ", or as a 16-bit TIFF (/of tiff /b16)" : "");
}

int CLrCmdLine::checkOutputHolds(const std::string& inputPath, int64_t width, int64_t height) const {
    // Said before the retouch, not when the save fails after it.
    if (!settings.tiff && std::max(width, height) > int64_t(ImageFile::Codec::kMaxJpegDimension))
        return fail(CL_EXIT_SAVE,
                    "the photo %s has %lld x %lld pixels, more than a JPEG holds (%u pixels a side); a TIFF "
                    "output (/of tiff) holds it",
                    inputPath.c_str(), static_cast<long long>(width), static_cast<long long>(height),
                    ImageFile::Codec::kMaxJpegDimension);
    return CL_EXIT_OK;
}

void CLrCmdLine::StartServiceEarly(int argc, const char* const* argv) {
    // A run that cannot have its lock does nothing, and an interrupted one nothing more: they start
    // nothing either.
    if (_runLock.isNull() || interruptSignal != 0)
        return;
    // The product's own options change nothing of what is asked here.
    const CL_RUN_SETTINGS asked =
        parseCommandLine(argc, argv, [](int, int, const char* const*) { return false; });
    if (asked.usage || asked.error != CL_EXIT_OK || asked.install != CLInstallMode::none ||
        asked.inputPath.empty() || asked.presetPath.empty() || asked.outputPath.empty())
        return;
    // Relative paths are still the caller's here: the current folder changes only when the run begins.
    if (!isRegularFile(XString::fromUTF8(asked.inputPath)) ||
        !isRegularFile(XString::fromUTF8(asked.presetPath)))
        return;
    std::error_code ec;
    const fs::path caller = fs::current_path(ec);
    if (!ec &&
        checkRawPhoto(asked.inputPath.front() == '/'
                          ? asked.inputPath
                          : (caller / asked.inputPath).lexically_normal().string()) != ImageFile::kSuccess)
        return;
    try {
        StartService();
    } catch (...) {
        logMessage(XLogLevel::error, "", "the inference service could not be started early");
    }
}

int CLrCmdLine::_run(int argc, const char* const* argv) {
    InitFolders();

    settings = parseCommandLine(
        argc, argv, [this](int i, int c, const char* const* v) { return ParseExtraOption(i, c, v); },
        [this](const char* argument) { return IsExtraOption(argument); });
    if (settings.usage) {
        std::fputs(usageText(), stdout);
        return CL_EXIT_BAD_ARGUMENTS;
    }
    if (settings.error != CL_EXIT_OK)
        return fail(settings.error, "%s (LumidermaCL /? lists the options)", settings.errorText.c_str());
    for (const std::string& warning : settings.warnings)
        std::fprintf(stderr, "LumidermaCL: warning: %s\n", warning.c_str());

    switch (settings.install) {
    case CLInstallMode::none:
        break;
    case CLInstallMode::appInfo:
        WriteAppInfo();
        return CL_EXIT_OK;
    case CLInstallMode::lightroom:
        WriteAppInfo();
        InstallLightroomPlugin(settings.hasInstallTarget ? absoluteFromCaller(settings.installTarget)
                                                         : std::string());
        return CL_EXIT_OK;
    case CLInstallMode::photoshopShortcuts:
    case CLInstallMode::photoshopCopies: {
        WriteAppInfo();
        std::string target = absoluteFromCaller(settings.installTarget);
        bool ok = InstallPhotoshopPlugins(settings.install == CLInstallMode::photoshopShortcuts,
                                          settings.hasInstallTarget ? &target : nullptr);
        return ok ? CL_EXIT_OK : CL_EXIT_FAILURE;
    }
    }

    if (settings.inputPath.empty() || settings.presetPath.empty() || settings.outputPath.empty())
        return fail(CL_EXIT_BAD_ARGUMENTS,
                    "/f photo, /p preset and /o output are all required (LumidermaCL /? "
                    "lists the options)");
    const std::string inputPath = absoluteFromCaller(settings.inputPath);
    const std::string presetPath = absoluteFromCaller(settings.presetPath);
    outputPath = absoluteFromCaller(settings.outputPath);
    nameOutputForSignal(outputPath);

    // Nothing is read before each input is known to be a regular file (a FIFO would block the run while
    // it holds the run lock) and the output is known to be writable.
    std::string reason;
    if (!isRegularFile(XString::fromUTF8(presetPath), &reason))
        return fail(CL_EXIT_BAD_PRESET, "the preset %s %s", presetPath.c_str(), reason.c_str());
    if (!isRegularFile(XString::fromUTF8(inputPath), &reason))
        return fail(CL_EXIT_BAD_INPUT, "the photo %s %s", inputPath.c_str(), reason.c_str());
    if (int code = checkOutput())
        return code;
    removeStaleFiles(fs::path(outputPath).parent_path().string());

    // A camera file whose raw data is damaged (or laid out as LibRaw's decoder reads it wrong) is refused
    // without the service, exiftool and the photo's reading, which took a second and more of CPU before
    // the development found it.
    const int32_t rawCheck = checkRawPhoto(inputPath);
    if (rawCheck == ImageFile::kSuccess)
        StartService();
    // The model files are deciphered and checked beside the start-up, the preset, the photo's check and
    // its load; their fault is asked before any fault of the photo is said, so it still wins over one.
    std::future<std::string> retouchFiles;
    try {
        retouchFiles = std::async(std::launch::async, [this] { return CheckRetouchFiles(); });
    } catch (const std::system_error&) {
        retouchFiles = std::async(std::launch::deferred, [this] { return CheckRetouchFiles(); });
    }
    auto retouchFilesFault = [&retouchFiles, this]() -> int {
        if (!retouchFiles.valid())
            return CL_EXIT_OK;
        const std::string problem = retouchFiles.get();
        return problem.empty() ? CL_EXIT_OK
                               : fail(CL_EXIT_RETOUCH, "%s; no retouch is made without it", problem.c_str());
    };

    configs = CreateAppConfigs();
    // A damaged configuration is no reason to stop, but the run says that its defaults are used.
    if (std::string why; !configFile.empty() && !configs->load(configFile, &why) && why != "does not exist")
        std::fprintf(stderr, "LumidermaCL: warning: %s %s; the default configuration is used\n",
                     configFile.c_str(), why.c_str());
    ImageProcess::setConfigs(&configs->ipConfigs);
    const std::u16string temp(XString::fromUTF8(tempFolder).view());
    // The module start also starts the exiftool bridge; its end (in run) stops it.
    ImageFile::Init(nullptr, temp.c_str(), &configs->ifConfigs, rawCheck == ImageFile::kSuccess);
    _modulesStarted = true;

    if (int code = checkInterrupted())
        return code;
    const bool presetRead = LoadPreset(presetPath);
    for (const std::string& warning : presetWarnings)
        std::fprintf(stderr, "LumidermaCL: warning: the preset %s %s\n", presetPath.c_str(), warning.c_str());
    if (!presetRead)
        return fail(CL_EXIT_BAD_PRESET, "cannot read the preset %s: %s", presetPath.c_str(),
                    presetError.empty() ? "not a preset file with parameters" : presetError.c_str());

    if (rawCheck != ImageFile::kSuccess) {
        if (int filesCode = retouchFilesFault())
            return filesCode;
        return fail(CL_EXIT_BAD_INPUT, "cannot load the photo %s: %s", inputPath.c_str(),
                    ImageFile::ResultCodeText(rawCheck));
    }
    if (int code = checkPhotoSize(inputPath)) {
        if (int filesCode = retouchFilesFault())
            return filesCode;
        return code;
    }

    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point since) {
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    const auto loadStart = Clock::now();
    const double loadCpuStart = processCpuSeconds();
    ImageFile::IMAGE_FILE_DATA record;
    CImageDataInfo source;
    {
        XImage loaded;
        // The load reads the XMP packet and decides the colour space (profile, EXIF rules, sRGB). Nothing
        // else waits for the cores yet: a JPEG decodes in bands on all of them.
        const ImageFile::Codec::ScopedJpegBands bands;
        int32_t code = ImageFile::LoadImageFile(record, loaded, XString::fromUTF8(inputPath), 1);
        if (int filesCode = retouchFilesFault())
            return filesCode;
        if (code != 0)
            return fail(CL_EXIT_BAD_INPUT, "cannot load the photo %s: %s", inputPath.c_str(),
                        ImageFile::ResultCodeText(code));
        // Kinds without a size reader (PPM) are measured here.
        if (int code = checkOutputHolds(inputPath, loaded.width(), loaded.height()))
            return code;
        if (!source.setImage(loaded))
            return fail(CL_EXIT_BAD_INPUT, "cannot load the photo %s: its pixel format is not supported",
                        inputPath.c_str());
        if (int code = checkOutputKeepsBits(inputPath, static_cast<int>(loaded.bytesPerChannel() * 8)))
            return code;
    }
    const double loadSeconds = seconds(loadStart);
    const double loadCpu = processCpuSeconds() - loadCpuStart;
    if (int code = checkInterrupted())
        return code;

    ImageFile::SAVE_OPTIONS options;
    options.containerFormat =
        settings.tiff ? ImageFile::GUID_ContainerFormatTiff : ImageFile::GUID_ContainerFormatJpeg;
    options.use16Bit = settings.use16Bit;
    options.quality = settings.quality;
    options.tiffCompression = settings.tiffCompression;
    options.resolution = 96.0;
    static const size_t kBuiltInOfChoice[3] = {0, 1, 3};
    options.colorSpace = XColorSpace::builtIn(kBuiltInOfChoice[settings.colorSpace]);

    CImageDataInfo output;
    const bool processed = Process(output, source, record, options);
    if (int code = checkInterrupted())
        return code;
    if (!processed)
        return fail(CL_EXIT_RETOUCH, "the retouch of %s failed (the log lines above say where)",
                    inputPath.c_str());

    options.resolution = record.dpi;
    options.resolutionUnit = record.resolutionUnit;
    const auto saveStart = Clock::now();
    const double saveCpuStart = processCpuSeconds();
    if (int code = _save(output, record, options))
        return code;
    const double saveSeconds = seconds(saveStart);
    const double saveCpu = processCpuSeconds() - saveCpuStart;
    if (const char* t = std::getenv("LUMIDERMA_CL_TIMINGS"); t && *t == '1') {
        std::fprintf(stderr, "timings: load %.3f %s save %.3f\n", loadSeconds, ProcessTimings().c_str(),
                     saveSeconds);
        std::fprintf(stderr, "cpu: load %.3f %s save %.3f\n", loadCpu, ProcessCpuTimings().c_str(), saveCpu);
    }
    if (settings.sizeLimitGiven && savedBytes > settings.sizeLimit)
        return fail(CL_EXIT_SIZE_MISSED,
                    "warning: %s is %ju KB, more than the /js limit of %ju KB even at the lowest quality; "
                    "written as it is (%d saves, quality %d)",
                    outputPath.c_str(), static_cast<uintmax_t>((savedBytes + 1023) / 1024),
                    static_cast<uintmax_t>(settings.sizeLimit / 1024), saveCount, options.quality);
    if (settings.sizeLimitGiven)
        std::printf("Saved %s (%d saves, quality %d)\n", outputPath.c_str(), saveCount, options.quality);
    else
        std::printf("Saved %s\n", outputPath.c_str());
    return CL_EXIT_OK;
}

int CLrCmdLine::_save(const CImageDataInfo& output, const ImageFile::IMAGE_FILE_DATA& record,
                      ImageFile::SAVE_OPTIONS& options) {
    const XString source = record.filePath;
    const XString target = XString::fromUTF8(outputPath);
    saveCount = 0;
    savedBytes = 0;
    watchOutputForSignal();
    if (!settings.sizeLimitGiven) {
        saveCount = 1;
        if (int code = checkInterrupted())
            return code;
        // The save writes a temporary file beside the output and renames it over the output when complete.
        // A signal is looked at once more as the rename begins.
        int32_t code = pendingOutput.source.isEmpty()
                           ? ImageFile::SaveImageFile(output.image(), record.metadata, options, target,
                                                      source, noSignalYet)
                           : ImageFile::SaveImageFile(output.image(), pendingOutput, record.metadata, options,
                                                      target, source, noSignalYet);
        return savedOrWhyNot(code);
    }
    // Several saves of one output: its samples are made once, on all cores, before the first.
    if (!pendingOutput.source.isEmpty() &&
        !pendingOutput.source.convertWithConverter(output.image(), pendingOutput.converter))
        return fail(CL_EXIT_SAVE, "cannot save %s: the result cannot be converted into the output format",
                    outputPath.c_str());
    pendingOutput = ImageFile::OUTPUT_CONVERSION{};
    // The attempts go to one temporary file beside the output (held by this run while it lives), and only
    // the last one replaces the output, in one rename: a full disk or a kill leaves the old output whole.
    ImageFile::ReplacementFile temp(u".lumiderma-save", target);
    if (temp.path().length() == 0)
        return fail(CL_EXIT_SAVE, "no temporary file can be made beside %s: %s", outputPath.c_str(),
                    std::strerror(errno));
    int32_t code = 0;
    for (size_t attempt = 0;; ++attempt) {
        ++saveCount;
        code = ImageFile::SaveImageFile(output.image(), record.metadata, options, temp.path(), source);
        // Each attempt is a new file in the temporary file's place: hold that one.
        temp.holdAgain();
        if (code != 0)
            break;
        std::error_code ec;
        const uintmax_t length = fs::file_size(fs::path(temp.path().utf8()), ec);
        savedBytes = ec ? 0 : length;
        if (ec || length <= settings.sizeLimit || attempt + 1 == kSizeLoopSaves || InterruptSignal())
            break;
        options.quality = kSizeLoopQualities[attempt + 1];
    }
    if (int interrupted = checkInterrupted())
        return interrupted;
    if (code == 0) {
        exitIfWritten = savedBytes > settings.sizeLimit ? CL_EXIT_SIZE_MISSED : CL_EXIT_OK;
        code = temp.replaceTarget(noSignalYet);
    }
    return savedOrWhyNot(code);
}

int CLrCmdLine::savedOrWhyNot(int32_t code) const {
    if (code != 0) {
        // A signal during the save stopped it, or came while it failed: the old output stands either way.
        if (int interrupted = checkInterrupted())
            return interrupted;
        return fail(CL_EXIT_SAVE, "cannot save %s: %s; an existing file there is unchanged",
                    outputPath.c_str(), ImageFile::ResultCodeText(code));
    }
    // A signal that came once the rename had begun let it finish: the run ends as a written one and names
    // the signal.
    if (const int signal = interruptSignal)
        std::fprintf(stderr, "LumidermaCL: ended by the %s signal after %s was written\n", signalName(signal),
                     outputPath.c_str());
    return CL_EXIT_OK;
}
