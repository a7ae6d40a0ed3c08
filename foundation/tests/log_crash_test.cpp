/*
 * Crashes child processes on purpose and checks what the crash handler leaves behind. A forked
 * child sends its log lines and callback records through two pipes, and the parent then compares
 * those texts, the wait status and the dump file with what the fault should give. The sink and the
 * callback are plain functions without captures, so they find their pipes through globals that the
 * child sets before it installs the handler. The last test forks nothing and feeds signal numbers
 * and codes straight to the function that turns them into a reason.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/log/XCrashHandler.h"
#include "foundation/log/XLog.h"
#include "platform/process/AbruptEnd.h"

namespace {

// Stays -1 in the parent; only a child sets it, after the fork.
int gLogFd = -1;
int gCallbackFd = -1;
// Volatile, so the compiler must keep the way out of the recursion and can't reason from a call
// that never returns.
volatile bool gStopRecursion = false;
// Lies in the lowest page, which Linux normally leaves unmapped, so a write there faults. The dump
// check expects this same value.
volatile uintptr_t gBadAddress = 0x10;
// Read at run time, so the division can't be folded or judged undefined while compiling.
volatile int gZero = 0;

// A failed write ends the child by a normal exit with 90, which the parent's WIFSIGNALED check
// tells apart from a crash.
void pipeSink(const char* line, size_t length) {
    if (::write(gLogFd, line, length) < 0)
        _exit(90);
}

// Writes "<reason> <path or (null)>" once per call into the callback pipe.
void recordingCallback(XWinException reason, const char16_t* path) {
    std::string line = std::to_string(static_cast<unsigned>(reason)) + " ";
    line += path ? utf16ToUTF8(path) : std::string("(null)");
    line += "\n";
    if (::write(gCallbackFd, line.data(), line.size()) < 0)
        _exit(91);
}

// Each call needs a frame of its own with at least 512 bytes of pad, so a stack of 8 MiB is used
// up within 16384 calls.
__attribute__((noinline)) int recurseForever(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (gStopRecursion)
        return pad[0];
    // The addition after the call keeps it from being a tail call, which could become a loop that
    // never uses up the stack.
    return recurseForever(depth + 1) + pad[0];
}

__attribute__((noinline)) void writeInvalid() {
    *reinterpret_cast<volatile int*>(gBadAddress) = 1;
}
// Takes the quotient through a volatile store, so the division isn't dropped as unused.
volatile int gQuotient = 0;
// The hardware trap is the point here, not the sanitizer's report of it.
__attribute__((noinline, no_sanitize("undefined"))) void divideByZero() {
    gQuotient = 7 / gZero;
}

// Returns at end of file, which a pipe reports only once every copy of its write end is closed.
std::string readAll(int fd) {
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

// A file that can't be opened gives an empty string, so the checks on its content fail without an
// extra test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// `status` is the raw value from waitpid, to be taken apart with WIFSIGNALED and WTERMSIG.
struct ChildResult {
    int status = 0;
    std::string log;
    std::string callbacks;
};

// Runs `body` in a forked child after `install`; the child must die by the crash.
ChildResult runCrashingChild(const std::function<void()>& install, const std::function<void()>& body) {
    int logPipe[2], cbPipe[2];
    EXPECT_EQ(pipe(logPipe), 0);
    EXPECT_EQ(pipe(cbPipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(logPipe[0]);
        close(cbPipe[0]);
        gLogFd = logPipe[1];
        gCallbackFd = cbPipe[1];
        // These crashes are intended, so no core files should pile up.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Set before `install`, so a line logged during the installation would be captured and
        // counted too.
        setLogSink(&pipeSink);
        install();
        body();
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be flushed twice.
        _exit(0); // not reached when the crash filter works
    }
    // The parent's own write ends must go first, or the reads below would never see the end of the
    // pipes.
    close(logPipe[1]);
    close(cbPipe[1]);
    ChildResult r;
    // Reading comes before waitpid: a child blocked on a full pipe would never end. The log is
    // drained first, which works because the callback records are short enough to wait in their
    // pipe.
    r.log = readAll(logPipe[0]);
    r.callbacks = readAll(cbPipe[0]);
    close(logPipe[0]);
    close(cbPipe[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

class CrashFilter : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumiderma-crash-XXXXXX";
        // mkdtemp writes the final name into its argument, hence the local array. A failed ASSERT
        // here keeps the test body from running.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        _dir = tmpl;
        _dump = _dir + "/crash.dmp";
    }
    void TearDown() override {
        std::remove(_dump.c_str());
        // rmdir removes only an empty folder, so a test that makes other files there has to delete
        // them itself.
        rmdir(_dir.c_str());
    }
    std::string _dir;
    std::string _dump;
};

} // namespace

TEST_F(CrashFilter, EachFaultWritesDumpLogsAndCallsBackOnce) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int signal;
        XWinException reason;
    };
    const Case cases[] = {
        {"invalid write", [] { writeInvalid(); }, SIGSEGV, XWinException::accessViolation},
        {"stack overflow", [] { recurseForever(0); }, SIGSEGV, XWinException::stackOverflow},
        {"division by zero", [] { divideByZero(); }, SIGFPE, XWinException::intDivideByZero},
        {"abort", [] { abort(); }, SIGABRT, XWinException::unknownReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older dump is replaced, not appended to.
        { std::ofstream(_dump) << "old dump"; }
        std::u16string path = utf8ToUTF16(_dump);
        ChildResult r =
            runCrashingChild([&] { installCrashHandler(&recordingCallback, path.c_str()); }, c.body);
        // Death by the original signal shows that the handler reports the crash and still lets it
        // end the process.
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(WTERMSIG(r.status), c.signal);

        const std::string reasonText = crashReasonText(c.reason);
        // Comparing the whole text also proves a single call, as a second one would add another
        // line.
        EXPECT_EQ(r.callbacks, std::to_string(static_cast<unsigned>(c.reason)) + " " + _dump + "\n");

        std::string dump = readFile(_dump);
        EXPECT_EQ(dump.rfind("LUMIDERMA CRASH DUMP 1\n", 0), 0u) << dump;
        EXPECT_NE(
            dump.find("reason: " + std::to_string(static_cast<unsigned>(c.reason)) + " " + reasonText + "\n"),
            std::string::npos)
            << dump;
        EXPECT_NE(dump.find("signal: " + std::to_string(c.signal) + " "), std::string::npos);
        EXPECT_NE(dump.find("\nregisters:\n  rax 0x"), std::string::npos);
        EXPECT_NE(dump.find("\nbacktrace:\n  #0 0x"), std::string::npos);
        EXPECT_NE(dump.find("foundation_tests"), std::string::npos);
        // The closing line shows that the dump was written to its end.
        EXPECT_EQ(dump.substr(dump.size() - 4), "end\n");
        // Only this case has an address known beforehand: gBadAddress, 0x10, padded to sixteen
        // digits.
        if (c.reason == XWinException::accessViolation) {
            EXPECT_NE(dump.find("fault address: 0x0000000000000010\n"), std::string::npos);
        }

        // Two error lines: the reason with its address, then the dump path.
        std::istringstream lines(r.log);
        std::string first, second, extra;
        std::getline(lines, first);
        std::getline(lines, second);
        EXPECT_FALSE(std::getline(lines, extra));
        EXPECT_NE(first.find("[ERR][SE-Exception Occurred] Type: " + reasonText + ", Address: 0x"),
                  std::string::npos)
            << first;
        // ", Address: 0x" has 13 characters and the address 16 digits, so the line must end 29
        // characters after the match starts, with nothing behind the address.
        EXPECT_EQ(first.size() - first.find(", Address: 0x"), 13u + 16u) << first;
        EXPECT_NE(second.find("[ERR]Dump file: " + _dump), std::string::npos) << second;
    }
}

TEST_F(CrashFilter, WithoutDumpPathNoFileAndNullPath) {
    ChildResult r =
        runCrashingChild([] { installCrashHandler(&recordingCallback, nullptr); }, [] { writeInvalid(); });
    ASSERT_TRUE(WIFSIGNALED(r.status));
    EXPECT_EQ(r.callbacks, "1 (null)\n");
    EXPECT_NE(access(_dump.c_str(), F_OK), 0);
    EXPECT_EQ(r.log.find("Dump file:"), std::string::npos);
    EXPECT_NE(r.log.find("XWinException::accessViolation"), std::string::npos);
}

TEST_F(CrashFilter, SecondInstallKeepsPathAndReplacesCallback) {
    std::u16string path = utf8ToUTF16(_dump);
    ChildResult r = runCrashingChild(
        [&] {
            // If this first callback were still in use, the child would exit with 92 instead of
            // dying by the signal. The null path of the second call must leave the first path in
            // force.
            installCrashHandler([](XWinException, const char16_t*) { _exit(92); }, path.c_str());
            installCrashHandler(&recordingCallback, nullptr);
        },
        [] { divideByZero(); });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(r.callbacks, "13 " + _dump + "\n");
    EXPECT_NE(readFile(_dump).find("XWinException::intDivideByZero"), std::string::npos);
}

TEST_F(CrashFilter, UnwritableDumpGivesNullPathAndEmptyCallbackIsAllowed) {
    // The folder doesn't exist, so the dump can't be created, and the callback must get a null
    // path rather than the name of a file that isn't there.
    std::u16string bad = utf8ToUTF16(_dir + "/missing-folder/crash.dmp");
    ChildResult r = runCrashingChild([&] { installCrashHandler(&recordingCallback, bad.c_str()); },
                                     [] { writeInvalid(); });
    EXPECT_EQ(r.callbacks, "1 (null)\n");
    EXPECT_EQ(r.log.find("Dump file:"), std::string::npos);

    ChildResult quiet =
        runCrashingChild([] { installCrashHandler(XCrashCallback(), nullptr); }, [] { writeInvalid(); });
    ASSERT_TRUE(WIFSIGNALED(quiet.status));
    EXPECT_EQ(WTERMSIG(quiet.status), SIGSEGV);
    EXPECT_TRUE(quiet.callbacks.empty());
}

// A crash while a file is written in another's place: the file is removed and the other left as it was,
// with a line that says so, after the two lines of the crash.
TEST_F(CrashFilter, TheFileBeingWrittenIsRemovedAndSaidSo) {
    const std::string temp = _dir + "/photo.tmp", target = _dir + "/photo.jpg";
    std::ofstream(temp) << "half a photo";
    std::ofstream(target) << "the photo";
    ChildResult r = runCrashingChild([] { installCrashHandler(&recordingCallback, nullptr); },
                                     [&] {
                                         // A fatal signal runs no destructors, so the removal the
                                         // parent sees has to come from the crash handling while
                                         // `pending` is still alive.
                                         abruptend::PendingFile pending(temp.c_str(), target.c_str());
                                         writeInvalid();
                                     });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(WTERMSIG(r.status), SIGSEGV);
    EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the file being written is left";
    EXPECT_EQ(readFile(target), "the photo");
    EXPECT_NE(r.log.find("[ERR]" + target + " was not written: its save was stopped as the program ended"),
              std::string::npos)
        << r.log;
    std::remove(target.c_str());
}

TEST_F(CrashFilter, StackOverflowOnPreparedThread) {
    std::u16string path = utf8ToUTF16(_dump);
    ChildResult r = runCrashingChild([&] { installCrashHandler(&recordingCallback, path.c_str()); },
                                     [] {
                                         std::thread worker([] {
                                             // A handler can't run on an exhausted stack, and an
                                             // alternate signal stack belongs to one thread, so
                                             // the worker has to prepare itself before it
                                             // overflows.
                                             prepareThreadForCrashHandler();
                                             recurseForever(0);
                                         });
                                         worker.join();
                                     });
    ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
    EXPECT_EQ(r.callbacks, "19 " + _dump + "\n");
    EXPECT_NE(readFile(_dump).find("reason: 19 XWinException::stackOverflow\n"), std::string::npos);
}

TEST(CrashReason, SignalAndCodeTable) {
    struct Case {
        int signal;
        int code;
        uintptr_t fault;
        uintptr_t sp;
        uint32_t fpStatus;
        XWinException reason;
    };
    // A made-up stack pointer. A fault at sp - 8 counts as a stack overflow, while the same signal
    // and code at 0x10, far from it, is an access violation. The floating-point status matters as
    // well: FPE_FLTINV gives fltInvalidOperation with status 0 but fltStackCheck with 0x41.
    const uintptr_t sp = 0x7ffd00100000;
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0x10, sp, 0, XWinException::accessViolation},
        {SIGSEGV, SEGV_ACCERR, 0x55550000, sp, 0, XWinException::accessViolation},
        {SIGSEGV, SEGV_MAPERR, sp - 8, sp, 0, XWinException::stackOverflow},
        {SIGSEGV, SEGV_BNDERR, 0x10, sp, 0, XWinException::arrayBoundsExceeded},
        {SIGBUS, BUS_ADRALN, 0x11, sp, 0, XWinException::dataTypeMisalignment},
        {SIGBUS, BUS_ADRERR, 0x11, sp, 0, XWinException::inPageError},
        {SIGFPE, FPE_INTDIV, 0, sp, 0, XWinException::intDivideByZero},
        {SIGFPE, FPE_INTOVF, 0, sp, 0, XWinException::intOverflow},
        {SIGFPE, FPE_FLTDIV, 0, sp, 0, XWinException::fltDivideByZero},
        {SIGFPE, FPE_FLTOVF, 0, sp, 0, XWinException::fltOverflow},
        {SIGFPE, FPE_FLTUND, 0, sp, 0, XWinException::fltUnderflow},
        {SIGFPE, FPE_FLTRES, 0, sp, 0, XWinException::fltInexactResult},
        {SIGFPE, FPE_FLTINV, 0, sp, 0, XWinException::fltInvalidOperation},
        {SIGFPE, FPE_FLTINV, 0, sp, 0x41, XWinException::fltStackCheck},
        {SIGFPE, FPE_FLTSUB, 0, sp, 0, XWinException::arrayBoundsExceeded},
        {SIGFPE, 14 /* unknown */, 0, sp, 0x2, XWinException::fltDenormalOperand},
        {SIGILL, ILL_ILLOPC, 0, sp, 0, XWinException::illegalInstruction},
        {SIGILL, ILL_PRVOPC, 0, sp, 0, XWinException::privilegedInstruction},
        {SIGTRAP, TRAP_BRKPT, 0, sp, 0, XWinException::breakPoint},
        {SIGTRAP, SI_KERNEL, 0, sp, 0, XWinException::breakPoint},
        {SIGTRAP, TRAP_TRACE, 0, sp, 0, XWinException::singleStep},
        {SIGABRT, SI_TKILL, 0, sp, 0, XWinException::unknownReason},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crashReasonFromSignal(c.signal, c.code, c.fault, c.sp, c.fpStatus), c.reason)
            << c.signal << "/" << c.code;
    EXPECT_STREQ(crashReasonText(XWinException::invalidHandle), "XWinException::invalidHandle");
    // A value outside the enumeration still gets a valid text, that of unknownReason.
    EXPECT_STREQ(crashReasonText(static_cast<XWinException>(99)), "XWinException::unknownReason");
}
