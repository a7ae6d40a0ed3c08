#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ipc/XIPCMutex.h"

namespace {

/// Lock files made under the test's names; removed when the test program ends.
struct LockFileSweeper {
    std::vector<std::string> paths;
    ~LockFileSweeper() {
        for (const std::string& path : paths)
            ::unlink(path.c_str());
    }
};

inline void removeLockFileAtExit(const XString& name) {
    static LockFileSweeper sweeper;
    const std::string path = XIPCMutex::lockFilePath(name);
    if (!path.empty())
        sweeper.paths.push_back(path);
}

XString uniqueMutexName() {
    static std::atomic<int> counter{0};
    XString name =
        XString::fromUTF8("mutextest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    removeLockFileAtExit(name);
    return name;
}

} // namespace

TEST(XIPCMutex, RefusedNamesGiveEmptyHandlesThatRefuseEverything) {
    for (const std::string& name : {std::string(), std::string(257, 'm'), std::string("a/b"),
                                    std::string(".."), std::string("bad\nname")}) {
        XIPCMutex mutex(XString::fromUTF8(name));
        EXPECT_TRUE(mutex.isNull()) << name;
        EXPECT_FALSE(mutex.lock(-1));
        EXPECT_FALSE(mutex.tryLock());
        EXPECT_FALSE(mutex.unlock());
    }
    EXPECT_FALSE(XIPCMutex(XString::fromUTF8(std::string(200, 'm'))).isNull());
}

TEST(XIPCMutex, OneHolderAtATime) {
    const XString name = uniqueMutexName();
    XIPCMutex first(name);
    XIPCMutex second(name); // opened anew: it contends like another process
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(first.tryLock());
    EXPECT_FALSE(second.tryLock());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second.lock(60));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(second.unlock()); // not held
    EXPECT_TRUE(first.unlock());
    EXPECT_TRUE(second.tryLock());
    EXPECT_TRUE(second.unlock());
}

TEST(XIPCMutex, NegativeTimeOutWaitsUntilReleased) {
    const XString name = uniqueMutexName();
    XIPCMutex holder(name);
    ASSERT_TRUE(holder.tryLock());
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        XIPCMutex other(name);
        taken = other.lock(-1);
        other.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken.load());
    holder.unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
}

// A holder that dies without unlocking leaves the mutex free: the kernel drops its lock.
TEST(XIPCMutex, HolderKilledWhileHoldingReleasesIt) {
    const XString name = uniqueMutexName();
    const std::string path = XIPCMutex::lockFilePath(name);
    ASSERT_FALSE(path.empty());
    XIPCMutex mutex(name);
    ASSERT_FALSE(mutex.isNull());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only async-signal-safe calls here.
        int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_FALSE(mutex.tryLock());
    // The holder is named, stopped too (a later start finds a hung holder's windows by it).
    EXPECT_EQ(mutex.holderProcess(), child);
    ::kill(child, SIGSTOP);
    EXPECT_EQ(mutex.holderProcess(), child);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(mutex.lock(2000));
    EXPECT_EQ(mutex.holderProcess(), ::getpid());
    EXPECT_TRUE(mutex.unlock());
    EXPECT_EQ(mutex.holderProcess(), 0);
    EXPECT_EQ(XIPCMutex().holderProcess(), 0);
}

// The lock file is opened close-on-exec: a program started by the holder does not hold it too.
TEST(XIPCMutex, LockIsNotInheritedByStartedPrograms) {
    const XString name = uniqueMutexName();
    XIPCMutex mutex(name);
    ASSERT_TRUE(mutex.tryLock());
    // The end of a close-on-exec pipe tells when the child has started its program: until then it holds
    // every descriptor of the parent, the lock file's too, whatever their flags.
    int started[2];
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "2", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char byte = 0;
    ASSERT_EQ(::read(started[0], &byte, 1), 0);
    ::close(started[0]);
    mutex = XIPCMutex(); // the holder lets go of its file as a dying process would
    XIPCMutex other(name);
    EXPECT_TRUE(other.tryLock()); // a descriptor inherited by the child would still hold the lock
    other.unlock();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Presence tests: a name nobody made, a made but free mutex, a held one (also by this process through
// another handle), and the same after release; the test leaves the mutex free for its holder-to-be.
TEST(XIPCMutex, IsHeldTellsPresenceWithoutTakingIt) {
    const XString name = uniqueMutexName();
    EXPECT_FALSE(XIPCMutex::isHeld(name)); // no lock file yet
    XIPCMutex holder(name);
    ASSERT_FALSE(holder.isNull());
    EXPECT_FALSE(XIPCMutex::isHeld(name));
    ASSERT_TRUE(holder.tryLock());
    EXPECT_TRUE(XIPCMutex::isHeld(name));
    EXPECT_TRUE(XIPCMutex::isHeld(name)); // asking again changes nothing
    EXPECT_TRUE(holder.unlock());
    EXPECT_FALSE(XIPCMutex::isHeld(name));
    XIPCMutex next(name);
    EXPECT_TRUE(next.tryLock());
    EXPECT_TRUE(next.unlock());
    EXPECT_FALSE(XIPCMutex::isHeld(XString::fromUTF8("a/b")));
}
