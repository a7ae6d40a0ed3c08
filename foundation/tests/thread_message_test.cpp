#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/thread/XMessageThread.h"

using namespace std::chrono_literals;

namespace {

// Collects messages until told to stop.
class Collector : public GS_THREAD::win32_thread {
public:
    ~Collector() override { stop(); }
    std::atomic<bool> ran{false};
    std::vector<XThreadMessage> got;

protected:
    int32_t run(void*) override {
        ran = true;
        while (!stopRequested()) {
            if (waitMessage(10) != 0)
                continue;
            XThreadMessage m;
            while (peekMessage(m))
                got.push_back(m);
            if (!got.empty() && got.back().message == 99)
                return 7;
        }
        return 3;
    }
};

} // namespace

TEST(MessageThread, MessagesPostedAfterStartReachTheThread) {
    Collector t;
    EXPECT_FALSE(t.postMessage(1, 2, 3)) << "no thread yet";
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    // Before the run step begins, messages already queue up.
    EXPECT_TRUE(t.postMessage(1024, 5, -6));
    t.signalStart();
    EXPECT_TRUE(t.postMessage(1025, 7, 8));
    EXPECT_TRUE(t.postMessage(99, 0, 0));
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
    EXPECT_EQ(t.exitCode(), 0);
    EXPECT_FALSE(t.isRunning());
}

TEST(MessageThread, KillStopsCooperativelyAndTheThreadCanStartAgain) {
    Collector t;
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    t.signalStart();
    EXPECT_TRUE(t.postMessage(5, 0, 0));
    testing::internal::CaptureStderr();
    t.kill();
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.exitCode(), 3) << "run() returned by itself";
    ASSERT_TRUE(t.start(nullptr, XQoS::utility));
    t.signalStart();
    EXPECT_TRUE(t.postMessage(99, 0, 0));
    for (int i = 0; i < 500 && t.isRunning(); ++i)
        std::this_thread::sleep_for(2ms);
    t.stop();
    EXPECT_EQ(t.exitCode(), 7);
}
