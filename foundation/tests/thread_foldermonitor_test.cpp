/*
 * Runs a folder monitor against real directories and checks the records it delivers. The monitor's
 * thread calls Sink::callback, which stores records under a mutex, while the test thread changes
 * files and blocks in waitFor. The monitor needs a started thread and a callback before it takes a
 * folder, and the tests then sleep briefly so that the thread is watching before the first change.
 * Sinks are declared ahead of the monitor, so they are destroyed after it and the callback context
 * stays valid.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "foundation/text/XString.h"
#include "foundation/thread/XFolderMonitor.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using GS_FILE::FolderChange;

namespace {

// Collects the records the monitor hands over, in order.
struct Sink {
    std::mutex mutex;
    std::condition_variable cond;
    std::vector<FolderChange> changes;

    // Static so that it fits a plain function pointer; the sink arrives as the context.
    static int32_t callback(FolderChange* change, void* context) {
        auto* self = static_cast<Sink*>(context);
        // The record belongs to the callback. The unique_ptr frees it on return, and the sink
        // keeps a copy.
        std::unique_ptr<FolderChange> owned(change);
        std::lock_guard lock(self->mutex);
        self->changes.push_back(*owned);
        self->cond.notify_all();
        return 0;
    }
    // Waits until a record of that kind and name has come (or 3 s pass).
    // Each wake-up looks only at the changes that came since the last one: the overflow test wakes
    // it once per change of a full event queue.
    bool waitFor(int32_t kind, const std::u16string& name, std::chrono::seconds limit = 3s) {
        std::unique_lock lock(mutex);
        // Captured by reference, so the position survives between wake-ups. It starts at 0 for
        // each call, so a record that came before the call counts too.
        size_t seen = 0;
        return cond.wait_for(lock, limit, [&] {
            for (; seen < changes.size(); ++seen)
                if (changes[seen].kind == kind && changes[seen].name == name)
                    return true;
            return false;
        });
    }
    // Returns copies, so the caller can go through them without holding the lock while the monitor
    // still adds records.
    std::vector<FolderChange> of(int32_t kind) {
        std::lock_guard lock(mutex);
        std::vector<FolderChange> r;
        for (const auto& c : changes)
            if (c.kind == kind)
                r.push_back(c);
        return r;
    }
};

class FolderMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel runs apart. A folder left by an earlier run with
        // the same id is removed first.
        dir = fs::temp_directory_path() / ("lumiderma_watch_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "Sub");
    }
    // Runs after the test body, when its local monitor is already gone.
    void TearDown() override { fs::remove_all(dir); }
    std::u16string wide(const fs::path& p) { return utf8ToUTF16(p.string()); }
    fs::path dir;
};

} // namespace

TEST_F(FolderMonitorTest, CreateRenameDeleteAndModify) {
    Sink sink;
    GS_FILE::FolderMonitor monitor;
    EXPECT_FALSE(monitor.setFolder(wide(dir))) << "not started";
    ASSERT_TRUE(monitor.start());
    EXPECT_TRUE(monitor.start());
    EXPECT_FALSE(monitor.setFolder(wide(dir))) << "no callback";
    monitor.setCallback(&Sink::callback, &sink);
    EXPECT_FALSE(monitor.setFolder(wide(dir / "missing")));
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // call.
    std::ofstream(dir / "plain.txt") << "x";
    EXPECT_FALSE(monitor.setFolder(wide(dir / "plain.txt"))) << "not a folder";
    ASSERT_TRUE(monitor.setFolder(wide(dir)));
    EXPECT_EQ(monitor.currentFolder(), wide(dir));
    EXPECT_TRUE(monitor.setFolder(wide(dir))) << "same folder again";
    std::this_thread::sleep_for(150ms); // the thread takes the folder within about 100 ms

    std::ofstream(dir / "Photo.JPG") << "abc";
    // Waiting after each change ties a missing record to its cause. Each kind and name pair is new
    // at its step, so an earlier record can't satisfy the wait.
    ASSERT_TRUE(sink.waitFor(GS_FILE::Added, u"Photo.JPG"));
    fs::rename(dir / "Photo.JPG", dir / "Portrait.JPG");
    ASSERT_TRUE(sink.waitFor(GS_FILE::Renamed, u"Portrait.JPG"));
    { std::ofstream(dir / "Portrait.JPG", std::ios::app) << "more"; }
    ASSERT_TRUE(sink.waitFor(GS_FILE::Modified, u"Portrait.JPG"));
    fs::remove(dir / "Portrait.JPG");
    ASSERT_TRUE(sink.waitFor(GS_FILE::Removed, u"Portrait.JPG"));

    auto renamed = sink.of(GS_FILE::Renamed);
    ASSERT_EQ(renamed.size(), 1u) << "the two halves make one record";
    EXPECT_EQ(renamed[0].oldName, u"Photo.JPG");
    EXPECT_EQ(renamed[0].name, u"Portrait.JPG");
    // Nothing about the old name as a separate removal.
    for (const auto& c : sink.of(GS_FILE::Removed))
        EXPECT_NE(c.name, u"Photo.JPG");
}

TEST_F(FolderMonitorTest, MovesOutAndInAndFolderSwitch) {
    Sink sink;
    GS_FILE::FolderMonitor monitor;
    monitor.setCallback(&Sink::callback, &sink);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.setFolder(wide(dir)));
    std::this_thread::sleep_for(150ms);
    std::ofstream(dir / "Sub" / "in.txt") << "x";
    std::ofstream(dir / "out.txt") << "x";
    ASSERT_TRUE(sink.waitFor(GS_FILE::Added, u"out.txt"));
    // Only one end of this move lies directly in the watched folder, so there is no second half to
    // pair and it counts as a removal. The move back is an addition for the same reason.
    fs::rename(dir / "out.txt", dir / "Sub" / "out.txt");
    EXPECT_TRUE(sink.waitFor(GS_FILE::Removed, u"out.txt")) << "moved out";
    fs::rename(dir / "Sub" / "in.txt", dir / "in.txt");
    EXPECT_TRUE(sink.waitFor(GS_FILE::Added, u"in.txt")) << "moved in";

    // Watching the sub-folder instead: changes of the first folder are no longer reported.
    ASSERT_TRUE(monitor.setFolder(wide(dir / "Sub")));
    std::this_thread::sleep_for(150ms);
    // Made before seen.txt, so a record for it should already be in the sink when the wait below
    // ends.
    std::ofstream(dir / "ignored.txt") << "x";
    std::ofstream(dir / "Sub" / "seen.txt") << "x";
    EXPECT_TRUE(sink.waitFor(GS_FILE::Added, u"seen.txt"));
    for (const auto& c : sink.of(GS_FILE::Added))
        EXPECT_NE(c.name, u"ignored.txt");

    monitor.clearFolder();
    EXPECT_EQ(monitor.currentFolder(), u"");
}

TEST_F(FolderMonitorTest, DestroyingWhileWatchingEndsQuickly) {
    Sink sink;
    auto t0 = std::chrono::steady_clock::now();
    {
        GS_FILE::FolderMonitor monitor;
        monitor.setCallback(&Sink::callback, &sink);
        ASSERT_TRUE(monitor.start());
        ASSERT_TRUE(monitor.setFolder(wide(dir)));
        std::this_thread::sleep_for(120ms);
        // Taken as the last step of the block, so only the monitor's destructor is timed.
        t0 = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST_F(FolderMonitorTest, AnOverflowOfTheEventQueueIsReported) {
    // Hold the thread in its first callback while more changes happen than the system queues.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cond;
        // Guarded by the mutex above. Once true it stays true, so later callbacks pass straight
        // through.
        bool open = false;
        Sink sink;
    } gate;
    GS_FILE::FolderMonitor monitor;
    // A lambda without captures converts to the function pointer, so the gate has to come through
    // the context.
    monitor.setCallback(
        [](FolderChange* change, void* context) -> int32_t {
            auto* g = static_cast<Gate*>(context);
            {
                std::unique_lock lock(g->mutex);
                g->cond.wait(lock, [&] { return g->open; });
            }
            // Hands the record on, and Sink::callback frees it.
            return Sink::callback(change, &g->sink);
        },
        &gate);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.setFolder(wide(dir)));
    std::this_thread::sleep_for(150ms);
    // Stays in force if the file can't be opened.
    long limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    // Skipping leaves the gate closed, so it has to happen before the first file is made;
    // otherwise a callback could still be waiting at the gate when the monitor is destroyed.
    if (limit > 100000)
        GTEST_SKIP() << "event queue too long to overflow quickly";
    // With a limit of 16384 this makes 16984 files. Even one event per file overfills the queue,
    // with 600 to spare for events the thread read before it blocked.
    for (long i = 0; i < limit + 600; ++i) {
        std::string name = (dir / ("f" + std::to_string(i))).string();
        int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    {
        // Set under the mutex, or the change could fall between the waiter's check and its sleep
        // and the wake-up would be lost.
        std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.cond.notify_all();
    // A whole queue of changes goes through the callback first; slow under ThreadSanitizer.
    EXPECT_TRUE(gate.sink.waitFor(GS_FILE::Overflow, u"", 60s));
}
