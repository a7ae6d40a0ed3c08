// LumidermaCL: retouches one photo with a preset, or installs the host integrations. (This is the program
// proper, LumidermaCLRun; LumidermaCL is its first step, LumidermaCLStart.cpp.)
#include <malloc.h>
#include <sys/prctl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "cli/LumidermaCL.h"
#include "foundation/data/IPDataTable.h"
#include "foundation/log/XCrashHandler.h"
#include "foundation/log/XLog.h"

namespace {

/// INT and TERM are the program's before anything else runs: before main, and before the libraries'
/// initialisers (which take a good part of the start), as soon as the loader has placed them. A signal
/// from then on ends the run with its exit code and reason, and what was started until then is ended
/// properly.
void takeInterruptSignals(int, char**, char**) {
    CLrCmdLine::InstallInterruptHandlers();
}

/// Where the log's lines went before the program took them: standard error.
XLogSink g_nextSink = nullptr;

/// Passes each log line on, a warning only the first time its text comes. A photo's header is read by
/// the size check before the load and again by the load, and each read says what it found (bytes
/// outside a JPEG's data, a HEIF whose tags go through exiftool): the user reads it once. Other lines
/// pass untouched and without a lock, the crash handler's from its signal handler among them.
void printWarningsOnce(const char* line, size_t length) {
    // A line begins "[hh:mm:ss.uuuuuu][ttttt][WRN]"; the text after the level (its tag too) is compared.
    constexpr std::string_view kWarning = "][WRN]";
    constexpr size_t kLongestHead = 64;
    const std::string_view text(line, length);
    if (const size_t level = text.substr(0, kLongestHead).find(kWarning); level != std::string_view::npos) {
        // The run's warnings are few; past this many a later one is printed without being looked up.
        constexpr size_t kMostRemembered = 1000;
        // Never destroyed: a thread may still log while the process ends.
        static std::mutex* const guard = new std::mutex;
        static auto* const printed = new std::unordered_set<std::string>;
        std::lock_guard<std::mutex> hold(*guard);
        std::string said(text.substr(level + kWarning.size()));
        if (printed->count(said))
            return;
        if (printed->size() < kMostRemembered)
            printed->insert(std::move(said));
    }
    g_nextSink(line, length);
}

} // namespace

// An executable's pre-initialisers run before every initialiser of the process, the libraries' too.
__attribute__((section(".preinit_array"),
               used)) static void (*const kTakeInterruptSignals)(int, char**, char**) = takeInterruptSignals;

int main(int argc, char** argv) {
    // Started by LumidermaCL, its first step, the process keeps the name the user gave (ps, top, pgrep).
    prctl(PR_SET_NAME, "LumidermaCL");
    // The next sink is known before the lines come this way (another thread may log already).
    g_nextSink = setLogSink(nullptr);
    setLogSink(&printWarningsOnce);
    // Memory a step frees stays with the process for the next step's buffers instead of going back to
    // the system: the first touch of a fresh page costs more than most steps spend on it, and the process
    // ends after one photo anyway. (Image-sized buffers have a pool of their own.)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    int result = CL_EXIT_FAILURE;
    {
        CLumidermaCL program;
        // The inference service's start (a process of its own that loads its models) is the longest wait
        // of a retouch before its prediction: a run that asks for one starts the service first of all.
        program.StartServiceEarly(argc, argv);
        // Without every table of the data pack no retouch can be right; stop before anything is read.
        // (An interrupted start has its end said by the run.)
        const std::string packProblem = CLrCmdLine::InterruptSignal() ? std::string() : checkDataPack();
        if (!packProblem.empty()) {
            std::fprintf(stderr, "%s\n", packProblem.c_str());
            program.StopService();
        } else {
            static std::u16string dumpPath;
            const char* dataHome = std::getenv("XDG_DATA_HOME");
            const char* home = std::getenv("HOME");
            std::string folder = dataHome && *dataHome == '/' ? std::string(dataHome)
                                 : home                       ? std::string(home) + "/.local/share"
                                                              : std::string("/tmp");
            dumpPath = std::u16string(XString::fromUTF8(folder + "/Lumiderma/crash.dmp").view());
            installCrashHandler([](XWinException, const char16_t*) {}, dumpPath.c_str());
            // The wait for another run can be shortened (or lengthened) for scripts and tests.
            if (const char* wait = std::getenv("LUMIDERMA_CL_LOCK_WAIT_MS"); wait && std::atoll(wait) > 0)
                program.runLockWaitMs = std::atoll(wait);
            result = program.Run(argc, argv);
        }
    }
    // The program object's end stopped exiftool and removed its argument file and the temporary files.
    // The service client's connection threads are detached and may still be winding down; running the
    // static destructors (libcrypto's among them) under them crashes, so the process ends here.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(result);
}
