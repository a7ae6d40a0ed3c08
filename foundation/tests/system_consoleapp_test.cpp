/*
 * Runs a small console application through its whole life: argument check, exclusive guard, run,
 * and the exit code or log line that results. Each test fills in the global script, calls runApp,
 * and compares the result with the captured output. The application reads the script while it
 * runs, so changes must be made before runApp. The guard is an XIPCMutex found by name, which lets
 * a test play the second process by opening the same name itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/log/XLog.h"
#include "foundation/system/XConsoleApp.h"

namespace {

/// What the test application does in its run, set by each test.
struct Script {
    int result = 7;
    int throwKind = 0; // 0 none, 1 runtime_error, 2 logic_error, 3 an int
    bool argumentsValid = true;
    int runs = 0;
    XString exclusiveName;
};
// The application object outlives a single test, so its behaviour is steered from here instead of
// through its constructor.
Script script;

class TestConsoleApp final : public XConsoleApp<TestConsoleApp> {
public:
    static TestConsoleApp& shared(int64_t argc, XConsoleArgvType* argv) {
        // Built on the first call and kept until the program ends; the arguments of later calls do
        // not reach the constructor.
        static TestConsoleApp app(argc, argv);
        return app;
    }
    XString exclusiveProcessName() const override { return script.exclusiveName; }
    bool checkArguments() override { return script.argumentsValid; }
    int run() override {
        ++script.runs;
        // By the time run is entered the guard must be held, unless the script asked for none with
        // an empty name.
        EXPECT_TRUE(isExclusive() || script.exclusiveName.length() == 0);
        switch (script.throwKind) {
        case 1:
            throw std::runtime_error("boom");
        case 2:
            throw std::logic_error("bad logic");
        case 3:
            throw 5;
        default:
            return script.result;
        }
    }
    using XConsoleApp<TestConsoleApp>::run;

private:
    TestConsoleApp(int64_t argc, XConsoleArgvType* argv) : XConsoleApp<TestConsoleApp>(argc, argv) {}
};

// A static inside a function is constructed on first use, so the sink can rely on it whatever the
// order of initialisation.
std::vector<std::string>& logLines() {
    static std::vector<std::string> lines;
    return lines;
}
// Guards logLines. It is not recursive, so no code may hold it while calling something that logs
// through captureSink.
std::mutex logLock;
void captureSink(const char* line, size_t length) {
    std::lock_guard<std::mutex> guard(logLock);
    logLines().emplace_back(line, length);
}

/// Lock files made under the test's names; removed when the test program ends.
struct LockFileSweeper {
    std::vector<std::string> paths;
    ~LockFileSweeper() {
        for (const std::string& path : paths)
            ::unlink(path.c_str());
    }
};

inline void removeLockFileAtExit(const XString& name) {
    // Its destructor runs at normal program exit, after the tests have finished with their
    // mutexes. Removing a lock file earlier could let two holders of one name lock different
    // files.
    static LockFileSweeper sweeper;
    // An empty path means there is no file for this name, so nothing is noted for removal.
    const std::string path = XIPCMutex::lockFilePath(name);
    if (!path.empty())
        sweeper.paths.push_back(path);
}

XString uniqueName() {
    // The process id separates test programs running at the same time, and the counter separates
    // the names within one program, for example consoletest-4312-0 and then consoletest-4312-1.
    static std::atomic<int> counter{0};
    XString name =
        XString::fromUTF8("consoletest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    removeLockFileAtExit(name);
    return name;
}

class ConsoleAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the defaults: result 7, no exception, valid arguments and zero runs. Without
        // this, settings of an earlier test would carry over.
        script = Script();
        script.exclusiveName = uniqueName();
    }
    int runApp(std::string& out, std::string& err) {
        // Writable arrays with a null entry after the last argument, in the shape main receives
        // them.
        char a0[] = "prog", a1[] = "one", a2[] = "two";
        char* argv[] = {a0, a1, a2, nullptr};
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // runGuarded turns an escaping exception into a result, so control always comes back here
        // and both captures are ended. Its first argument is the tag seen as "[test]" in the log
        // lines.
        int result = runGuarded("test", [&] { return TestConsoleApp::run(3, argv); });
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return result;
    }
};

} // namespace

TEST_F(ConsoleAppTest, RunEchoesArgumentsHoldsTheGuardAndReturnsTheResult) {
    std::string out, err;
    EXPECT_EQ(runApp(out, err), 7);
    EXPECT_EQ(out,
              "Executable: prog\nArguments: one two \nExclusive process begins.\nExclusive process ends.\n");
    EXPECT_EQ(script.runs, 1);
    // Released: another holder can take it now.
    XIPCMutex after(script.exclusiveName);
    // A fresh mutex on the same name can only be locked if the application let go of its own.
    EXPECT_TRUE(after.tryLock());
}

TEST_F(ConsoleAppTest, SecondProcessEndsWithThreeWithoutRunning) {
    XIPCMutex other(script.exclusiveName); // opened anew, it stands for the running instance
    ASSERT_TRUE(other.tryLock());
    std::string out, err;
    EXPECT_EQ(runApp(out, err), 3);
    // Result 3 alone would not prove the cause, so the message is checked too, and the missing
    // begin line shows that the guard was never taken.
    EXPECT_NE(out.find("Another process of this program is running.\n"), std::string::npos);
    EXPECT_EQ(out.find("Exclusive process begins."), std::string::npos);
    EXPECT_EQ(script.runs, 0);
}

TEST_F(ConsoleAppTest, RefusedArgumentsEndWithOne) {
    script.argumentsValid = false;
    std::string out, err;
    EXPECT_EQ(runApp(out, err), 1);
    EXPECT_EQ(err, "\nError: Error: Invalid arguments!\n");
    EXPECT_EQ(script.runs, 0);
}

TEST_F(ConsoleAppTest, UnusableGuardNameEndsWithTwo) {
    // A slash makes the name unusable for the mutex. This is a different outcome from a name
    // already held, which ends with 3.
    script.exclusiveName = XString::fromUTF8("no/slashes");
    std::string out, err;
    EXPECT_EQ(runApp(out, err), 2);
    EXPECT_EQ(err, "\nError: Error: Failed to create exclusive process mutex!\n");
}

TEST_F(ConsoleAppTest, NoGuardWantedRunsWithoutOne) {
    // An empty name means that no guard is wanted; it is not an error, and the run gives its usual
    // 7.
    script.exclusiveName = XString();
    std::string out, err;
    EXPECT_EQ(runApp(out, err), 7);
    EXPECT_EQ(out.find("Exclusive process"), std::string::npos);
}

// An exception escaping the run releases the guard and ends with 0 after a log line.
TEST_F(ConsoleAppTest, EscapingExceptionsReleaseTheGuardAndAreLogged) {
    const struct {
        int kind;
        const char* line;
    } cases[] = {{1, "[test]C++ runtime error occurred: boom"},
                 {2, "[test]C++ exception occurred: bad logic"},
                 {3, "[test]C++ exception occurred!"}};
    for (const auto& c : cases) {
        script.throwKind = c.kind;
        // A new name for each case, so a guard left held by one case cannot disturb the next.
        script.exclusiveName = uniqueName();
        {
            // The inner block releases the lock before runApp. Holding it any longer would block
            // captureSink, which takes the same mutex.
            std::lock_guard<std::mutex> guard(logLock);
            logLines().clear();
        }
        XLogSink previous = setLogSink(&captureSink);
        std::string out, err;
        EXPECT_EQ(runApp(out, err), 0);
        // The former sink goes back before the checks, so a fatal failure below cannot leave the
        // capture installed.
        setLogSink(previous);
        EXPECT_NE(out.find("Exclusive process ends.\n"), std::string::npos) << c.kind;
        std::lock_guard<std::mutex> guard(logLock);
        // One exception must give exactly one line; the check is fatal because element 0 is read
        // next.
        ASSERT_EQ(logLines().size(), 1u) << c.kind;
        EXPECT_NE(logLines()[0].find(c.line), std::string::npos) << logLines()[0];
        XIPCMutex after(script.exclusiveName);
        EXPECT_TRUE(after.tryLock());
    }
}
