/*
 * Checks the life of a message thread. start() creates it, messages may queue from then on, and
 * run() begins only after signalStart(). The two subclasses record what happens inside run(), and
 * the exit code tells how it ended. Results held in plain members are read only after stop() or
 * kill() has returned.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/thread/XMessageThread.h"
#include "foundation/thread/XThread.h"

using namespace std::chrono_literals;

namespace {

// Collects messages until told to stop.
class Collector : public GS_THREAD::win32_thread {
public:
    // Stops here and not just in the base, because run() uses members that are gone by the time
    // the base destructor runs.
    ~Collector() override { stop(); }
    std::atomic<bool> ran{false};
    std::vector<XThreadMessage> got;

protected:
    int32_t run(void*) override {
        ran = true;
        while (!stopRequested()) {
            // A wait that ends without a message goes back to the stop check, so a stop is noticed
            // even when nothing is posted.
            if (waitMessage(10) != 0)
                continue;
            XThreadMessage m;
            while (peekMessage(m))
                got.push_back(m);
            // Message 99 ends the thread with 7 if it is the last one collected; a requested stop
            // gives 3.
            if (!got.empty() && got.back().message == 99)
                return 7;
        }
        return 3;
    }
};

// Records the class and the nice value it runs at.
class Prioritised : public GS_THREAD::win32_thread {
public:
    ~Prioritised() override { stop(); }
    // 99 lies outside the range of nice values, so a run that never happened can't pass.
    std::atomic<int> nice{99};
    std::atomic<XQoS> qos{XQoS::userInteractive};

protected:
    int32_t run(void*) override {
        // On Linux the nice value belongs to the thread, so its own thread id is passed.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        qos = getThreadQoS();
        return 0;
    }
};

} // namespace

// A thread started in the background class runs at its nice value, unless it keeps its starter's (a thread
// that starts programs, which would take the background value along).
TEST(MessageThread, AThreadThatKeepsItsNiceValueTakesTheClassOnly) {
    const int starter = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // If the starter is already this nice or nicer, the two cases can't be told apart.
    if (starter >= niceValueForQoS(XQoS::background))
        GTEST_SKIP() << "the test runs at nice " << starter;
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keeps its nice value" : "takes the class's nice value");
        Prioritised t;
        t.keepNiceValue(keep);
        ASSERT_TRUE(t.start(nullptr, XQoS::background));
        t.signalStart();
        t.stop();
        EXPECT_EQ(t.qos.load(), XQoS::background);
        EXPECT_EQ(t.nice.load(), keep ? starter : niceValueForQoS(XQoS::background));
    }
}

TEST(MessageThread, MessagesPostedAfterStartReachTheThread) {
    Collector t;
    EXPECT_FALSE(t.postMessage(1, 2, 3)) << "no thread yet";
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    // Before the run step begins, messages already queue up.
    EXPECT_TRUE(t.postMessage(1024, 5, -6));
    t.signalStart();
    EXPECT_TRUE(t.postMessage(1025, 7, 8));
    EXPECT_TRUE(t.postMessage(99, 0, 0));
    // Waits up to about 1 s for the thread to end by itself; an early stop() could turn the
    // expected 7 into 3.
    for (int i = 0; i < 500 && t.isRunning(); ++i)
        std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(t.isRunning());
    t.stop();
    EXPECT_EQ(t.exitCode(), 7);
    ASSERT_EQ(t.got.size(), 3u);
    EXPECT_EQ(t.got[0].message, 1024u);
    EXPECT_EQ(t.got[0].wParam, 5u);
    EXPECT_EQ(t.got[0].lParam, -6);
    EXPECT_EQ(t.got[1].message, 1025u);
    EXPECT_FALSE(t.postMessage(1, 0, 0)) << "the thread has ended";
}

TEST(MessageThread, StartedButNeverSignalledEndsWithZeroWithoutRunning) {
    Collector t;
    ASSERT_TRUE(t.start(nullptr, XQoS::background));
    std::this_thread::sleep_for(5ms);
    t.stop();
    EXPECT_FALSE(t.ran.load());
    // Neither 3 nor 7, the values run() returns.
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_FALSE(t.isRunning());
}

TEST(MessageThread, KillStopsCooperativelyAndTheThreadCanStartAgain) {
    Collector t;
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    t.signalStart();
    EXPECT_TRUE(t.postMessage(5, 0, 0));
    // Keeps what kill() may print out of the test log.
    testing::internal::CaptureStderr();
    t.kill();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.exitCode(), 3) << "run() returned by itself";
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    t.signalStart();
    // Messages of the first run stay in got, but 99 lands at the back and still ends the second
    // run with 7.
    EXPECT_TRUE(t.postMessage(99, 0, 0));
    for (int i = 0; i < 500 && t.isRunning(); ++i)
        std::this_thread::sleep_for(2ms);
    t.stop();
    EXPECT_EQ(t.exitCode(), 7);
}
