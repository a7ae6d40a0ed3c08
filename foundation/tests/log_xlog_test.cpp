/*
 * Checks the exact text of log lines, the level filter, the shortening of function signatures, the
 * scope timer's stored values and the assertion macro. The LogCapture tests replace the log's
 * sink, clock and thread id source with functions over the globals below, so a test sets gNow and
 * gTid, logs, and reads the result from gLines. The remaining tests call their subject directly
 * and need no fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/log/XAssert.h"
#include "foundation/log/XLog.h"

namespace {

// The sink, clock and thread id hooks are plain function pointers that carry no context, so their
// data has to live in globals. Nothing locks them, so logging must stay on the test's own thread.
std::vector<std::string> gLines;
int64_t gNow = 0;
uint64_t gTid = 0;
int gClockReads = 0;

void captureSink(const char* line, size_t length) {
    gLines.emplace_back(line, length);
}
int64_t fakeClock() {
    ++gClockReads;
    return gNow;
}
uint64_t fakeThread() {
    return gTid;
}

// Routes the log into gLines with a fixed clock and thread id for one test.
class LogCapture : public ::testing::Test {
protected:
    // Each setter returns the hook it replaces, which TearDown puts back. gNow and gTid are not
    // reset here, so a test that compares whole lines must set both first.
    void SetUp() override {
        gLines.clear();
        gClockReads = 0;
        _sink = setLogSink(&captureSink);
        _clock = setLogClock(&fakeClock);
        _thread = setLogThreadId(&fakeThread);
    }
    void TearDown() override {
        setLogSink(_sink);
        setLogClock(_clock);
        setLogThreadId(_thread);
    }
    XLogSink _sink = nullptr;
    XLogClock _clock = nullptr;
    XLogThreadId _thread = nullptr;
};

constexpr int64_t kSecond = 1000000000LL;

} // namespace

TEST_F(LogCapture, LineShapeTable) {
    struct Case {
        int64_t nanoseconds;
        uint64_t thread;
        XLogLevel level;
        const char* tag;
        const char* expected;
    };
    // In the first row 5*3600 + 3*60 + 27 = 18207 seconds gives 05:03:27, and 12345678 ns is cut
    // to 12345 microseconds, padded to 012345. The second row shows cutting rather than rounding:
    // 999999999 ns stays .999999 and carries nothing into the seconds. Thread ids are padded to
    // five digits but not shortened, and an empty or null tag leaves out its brackets.
    const Case cases[] = {
        {(5 * 3600 + 3 * 60 + 27) * kSecond + 12345678, 4312, XLogLevel::error, "",
         "[05:03:27.012345][04312][ERR]Failed to connect service!\n"},
        // Hours past 99 widen the field instead of wrapping.
        {(100 * 3600 + 59 * 60 + 59) * kSecond + 999999999, 7, XLogLevel::warning, "",
         "[100:59:59.999999][00007][WRN]Failed to connect service!\n"},
        {0, 1234567, XLogLevel::error, nullptr,
         "[00:00:00.000000][1234567][ERR]Failed to connect service!\n"},
        {61 * kSecond + 1000, 99999, XLogLevel::error,
         "const MESSAGE_HEADER *(anonymous namespace)::parseMessage(const void *, size_t, string &)",
         "[00:01:01.000001][99999][ERR][namespace)::parseMessage]Failed to connect service!\n"},
        {kSecond, 100000, XLogLevel::warning, "launchService",
         "[00:00:01.000000][100000][WRN][launchService]Failed to connect service!\n"},
    };
    for (const Case& c : cases) {
        gLines.clear();
        gNow = c.nanoseconds;
        gTid = c.thread;
        logMessage(c.level, c.tag, "Failed to connect service!");
        // This has to be fatal, because the next line reads element 0.
        ASSERT_EQ(gLines.size(), 1u);
        EXPECT_EQ(gLines[0], c.expected);
    }
}

TEST_F(LogCapture, FormattingOnlyWithArguments) {
    gNow = 0;
    gTid = 1;
    // Without arguments the text is not treated as a format, so a stray percent sign or %d comes
    // out unchanged.
    logMessage(XLogLevel::error, "", "100% sure %d");
    logMessage(XLogLevel::error, "", "[%s] code %d", "task", 42);
    // The wide variant takes UTF-16 and the sink receives UTF-8: the single unit U+00E9 arrives as
    // the two bytes C3 A9.
    logMessageW(XLogLevel::error, "", u"Dump file: %s", u"/data/crash \u00e9.dmp");
    ASSERT_EQ(gLines.size(), 3u);
    EXPECT_EQ(gLines[0], "[00:00:00.000000][00001][ERR]100% sure %d\n");
    EXPECT_EQ(gLines[1], "[00:00:00.000000][00001][ERR][task] code 42\n");
    EXPECT_EQ(gLines[2], "[00:00:00.000000][00001][ERR]Dump file: /data/crash \xC3\xA9.dmp\n");
}

TEST_F(LogCapture, BelowWarningWritesNothingAndReadsNoClock) {
    logMessage(XLogLevel::debug, "", "debug %d", 1);
    logMessage(XLogLevel::info, "", "info");
    logMessageW(XLogLevel::info, "", u"info %d", 2);
    EXPECT_TRUE(gLines.empty());
    // A zero count shows that the level is tested before the time is read, which keeps suppressed
    // messages cheap.
    EXPECT_EQ(gClockReads, 0);
}

TEST(LogFunctionName, ExtractTable) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The name is what stands before the argument list, back to the nearest space, so spaces
    // inside the arguments do not count. That is why the anonymous namespace row keeps only
    // "namespace)::parseMessage". Pointer and reference marks in front of a plain name are
    // dropped, as in "**twice", while text without a usable name, such as "(x)", comes back whole.
    const Case cases[] = {
        {"", ""},
        {"launchService", "launchService"},
        {"bool __cdecl ImageFile::Load(const wchar_t *)", "ImageFile::Load"},
        {"const MESSAGE_HEADER *(anonymous namespace)::parseMessage(const void *, size_t, string &)",
         "namespace)::parseMessage"},
        {"f(int)", "f"},
        {"(x)", "(x)"},
        {"int *(*)(int)", "*(*)"},
        {"void XThread::run()", "XThread::run"},
        // clang's form of pointer and reference return types.
        {"const MESSAGE_HEADER *parseMessage(const void *, size_t, std::string &)", "parseMessage"},
        {"std::string &XString::text()", "XString::text"},
        {"T **twice()", "twice"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractFunctionName(c.text), c.expected) << c.text;
}

TEST(LogScopeTimer, KeepsBareLabelAndUserValues) {
    int user = 0;
    XScopeTimer timer(1, "void ImageProcess::scale(int)", "text", &user);
    EXPECT_EQ(timer.label(), "ImageProcess::scale");
    EXPECT_EQ(timer.startTime(), timer.lastTime());
    EXPECT_STREQ(timer.userText(), "text");
    EXPECT_EQ(timer.userPointer(), &user);
}

TEST(LogAssert, OnInTestBuildsAbortsNamingTheConditionAndHoldsOtherwise) {
    int evaluated = 0;
    // The increment inside the condition proves that the macro evaluates it exactly once.
    LUMIDERMA_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
    // In this style the child process runs the test again from its start, so evaluated is 1 there
    // too and the condition below fails as intended.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(LUMIDERMA_ASSERT(evaluated > 1), "assertion failed: evaluated > 1 at .*log_xlog_test.cpp:");
}
