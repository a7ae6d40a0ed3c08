/*
 * Checks a manual-reset signal, a re-entrant lock and a read-write lock. Waits return 0 on success
 * and 1 when the time runs out; a limit of 0 only polls and a negative one waits without end.
 * Timing checks keep to lower bounds and wide upper ones. The last test has threads count
 * themselves in and out while they hold the lock, so an overlap shows up as a violation.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/thread/XLock.h"

using namespace std::chrono;
using namespace std::chrono_literals;

TEST(Win32Signal, WaitResults) {
    win32_signal s;
    auto t0 = steady_clock::now();
    EXPECT_EQ(s.wait(0), 1);
    EXPECT_LT(steady_clock::now() - t0, 50ms);
    EXPECT_FALSE(s.tryWait());
    t0 = steady_clock::now();
    EXPECT_EQ(s.wait(30), 1);
    EXPECT_GE(steady_clock::now() - t0, 30ms);

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        s.set();
    });
    // Works in either order: if the setter is first, the signal is still set when the wait begins.
    EXPECT_EQ(s.wait(-5), 0); // negative: no limit
    setter.join();
    // Manual reset: it stays set for every waiter until reset.
    EXPECT_EQ(s.wait(0), 0);
    EXPECT_TRUE(s.tryWait());
    s.reset();
    EXPECT_EQ(s.wait(0), 1);
}

TEST(Win32Lock, ReentrantAndGuarded) {
    win32_lock lock;
    std::atomic<bool> got{false};
    std::thread other;
    {
        life_lock outer(&lock);
        life_lock inner(&lock); // the owner may take it again
        other = std::thread([&] {
            life_lock l(&lock);
            got = true;
        });
        // Gives the other thread time to reach the lock. The join has to come after the block,
        // since inside it both threads would wait for each other.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(got.load());
    }
    other.join(); // both holds released: the other thread got in
    EXPECT_TRUE(got.load());
}

TEST(ReadWriteLock, WriteTimesOutWhileAReadIsOpen) {
    read_wirte_lock rw;
    ASSERT_EQ(rw.beginRead(0), 0);
    auto t0 = steady_clock::now();
    // A begin that returns 1 holds nothing and takes no matching end.
    EXPECT_EQ(rw.beginWrite(100), 1);
    auto waited = steady_clock::now() - t0;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
    // Unchanged: still read-held, more readers welcome, no writer.
    EXPECT_EQ(rw.readerCount(), 1);
    EXPECT_EQ(rw.beginRead(0), 0);
    rw.endRead();
    rw.endRead();
    EXPECT_EQ(rw.beginWrite(0), 0);
    EXPECT_EQ(rw.beginRead(20), 1); // a writer holds it
    rw.endWrite();
    EXPECT_EQ(rw.beginRead(0), 0);
    rw.endRead();
}

TEST(ReadWriteLock, FirstEndReadKeepsTheLockOfTheOtherReader) {
    read_wirte_lock rw;
    ASSERT_EQ(rw.beginRead(0), 0);
    ASSERT_EQ(rw.beginRead(0), 0);
    rw.endRead();
    EXPECT_EQ(rw.beginWrite(30), 1) << "the second reader still holds the lock";
    rw.endRead();
    EXPECT_EQ(rw.beginWrite(30), 0);
    rw.endWrite();
}

TEST(ReadWriteLock, TwoReadersAndAWriterInterleave) {
    read_wirte_lock rw;
    std::atomic<int> readers{0}, writers{0}, violations{0}, reads{0}, writes{0};
    std::atomic<int> maxReaders{0};
    auto reader = [&] {
        for (int i = 0; i < 200; ++i) {
            life_read_write_lock guard(&rw, 1);
            int r = ++readers;
            int m = maxReaders.load();
            // On failure the exchange reloads m, so the loop ends once r is stored or another
            // thread has recorded at least as many.
            while (r > m && !maxReaders.compare_exchange_weak(m, r)) {
            }
            if (writers.load() != 0)
                ++violations;
            std::this_thread::sleep_for(50us);
            // Counted out while the guard still holds the lock; later, a writer could enter and
            // see a reader that has already left.
            --readers;
            ++reads;
        }
    };
    auto writer = [&] {
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(rw.beginWrite(-1), 0);
            if (++writers != 1 || readers.load() != 0)
                ++violations;
            std::this_thread::sleep_for(20us);
            // Likewise before endWrite, or a reader let in by it could still see a writer.
            --writers;
            rw.endWrite();
            ++writes;
        }
    };
    std::thread r1(reader), r2(reader), w(writer);
    r1.join();
    r2.join();
    w.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(reads.load(), 400);
    EXPECT_EQ(writes.load(), 200);
    EXPECT_EQ(rw.readerCount(), 0);
}
